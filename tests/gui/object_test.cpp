// Object model: ids and registry, child order, message routing, broadcast flags,
// enabling, handlers, focus, capture, tooltips, properties, pictures, composition and
// the toolkit's start-up.
#include <gtest/gtest.h>

#include "gui_fixture.h"
#include "guib_text.h"

namespace {

constexpr uint32_t kProbe = 100;  // a message without toolkit meaning

// A widget that logs the probe message and answers it as told.
class Rec : public c_GUIB_Window {
 public:
  Rec(const GUIB_CreateParams &p, std::string name, std::vector<std::string> *log)
      : c_GUIB_Window(p), name_(std::move(name)), log_(log) {}
  uint32_t answer = 0;
  int draws = 0;
  uint32_t lastFocus = 99;
  uint32_t Message(uint32_t m, uintptr_t p1, uintptr_t p2) override {
    if (m == kProbe || m == GUIB_MSG_SHOWN) {
      if (log_) log_->push_back(name_ + (m == GUIB_MSG_SHOWN ? ":shown" + std::to_string(p1) : ""));
      return m == kProbe ? answer : 0;
    }
    if (m == GUIB_MSG_FOCUSCHANGED) lastFocus = (uint32_t)p1;
    return c_GUIB_Window::Message(m, p1, p2);
  }
  void Draw() override {
    draws++;
    if (GetBitmap()) {
      GetBitmap()->SetColor(GetAuxColor());
      GetBitmap()->FillRect(GetClientRect());
    }
  }

 private:
  std::string name_;
  std::vector<std::string> *log_;
};

struct ObjectTest : ::testing::Test {
  c_GUIB_Context *ctx = nullptr;
  TestRoot *root = nullptr;
  std::vector<std::string> log;
  void SetUp() override {
    ctx = new c_GUIB_Context();
    root = new TestRoot(ctx, 100, 100);
  }
  void TearDown() override {
    root->Release();
    delete ctx;
  }
  Rec *Make(c_GUIB_Window *parent, const char *name, int x = 0, int y = 0, int w = 10, int h = 10,
            uint32_t style = 0) {
    return new Rec(Params(ctx, parent, x, y, w, h, style), name, &log);
  }
};

std::vector<std::string> g_handlerLog;
GUIB_Handler g_victim;

uint32_t H1(c_GUIB_Window *, uintptr_t user, uint32_t ev, intptr_t, intptr_t) {
  g_handlerLog.push_back("h1:" + std::to_string(ev));
  return (uint32_t)user;
}
uint32_t H2(c_GUIB_Window *, uintptr_t user, uint32_t ev, intptr_t, intptr_t) {
  g_handlerLog.push_back("h2:" + std::to_string(ev));
  return (uint32_t)user;
}
uint32_t Remover(c_GUIB_Window *w, uintptr_t, uint32_t ev, intptr_t, intptr_t) {
  g_handlerLog.push_back("remover");
  w->RemoveHandler(g_victim);
  return 0;
}

}  // namespace

TEST_F(ObjectTest, IdsAndRegistry) {
  EXPECT_EQ(root->GetId(), 1u);  // counter starts at 0, the first automatic id is 1
  Rec *a = Make(root, "a");
  EXPECT_EQ(a->GetId(), 2u);
  Rec *dup = new Rec(Params(ctx, root, 0, 0, 5, 5, 0, 2), "dup", &log);  // id 2 is taken
  EXPECT_EQ(dup->GetId(), 2u);
  c_GUIB_Window *w = ctx->Lookup(2);
  EXPECT_EQ(w, a);  // the registry keeps the first
  w->Release();
  dup->Show(false);  // but the duplicate works
  EXPECT_FALSE(dup->GetFlags() & GUIB_F_VISIBLE);
  dup->Release();
  w = ctx->Lookup(2);
  EXPECT_EQ(w, a);  // destroying the duplicate did not unregister the original
  w->Release();
  a->Release();
  EXPECT_EQ(ctx->Lookup(2), nullptr);
  EXPECT_EQ(ctx->NextId(), 3u);
}

TEST_F(ObjectTest, NewestChildIsFrontMostAndComposedLast) {
  Rec *back = Make(root, "back", 0, 0, 4, 4), *front = Make(root, "front", 2, 2, 4, 4);
  back->GetBitmap()->SetColor(0xFFFF0000);
  back->GetBitmap()->FillRect(0, 0, 4, 4);
  front->GetBitmap()->SetColor(0x80FFFFFF);
  front->GetBitmap()->FillRect(0, 0, 4, 4);
  c_GUIB_Window **kids;
  uint32_t n;
  ASSERT_EQ(root->GetChildren(&kids, &n), 0u);
  ASSERT_EQ(n, 2u);
  EXPECT_EQ(kids[0], front);
  GUIB_FreeChildren(kids, n);
  c_GUIB_Bitmap *target = new c_GUIB_Bitmap(10, 10);
  target->SetColor(0xFF000000);
  target->FillRect(0, 0, 10, 10);
  root->Compose(target, {0, 0, 10, 10});
  EXPECT_EQ(target->GetPixel(0, 0), 0xFFFF0000u);
  // front (white at 128) over back (red) at the overlap, over black elsewhere.
  EXPECT_EQ(target->GetPixel(3, 3), GUIB_BlendPixel(0x80FFFFFF, 0xFFFF0000));
  EXPECT_EQ(target->GetPixel(5, 5), GUIB_BlendPixel(0x80FFFFFF, 0xFF000000));
  EXPECT_EQ(target->GetPixel(7, 7), 0xFF000000u);
  // Only the dirty rectangle is composed; children are clipped to their parents.
  target->FillRect(0, 0, 10, 10);
  Rec *inner = Make(back, "inner", 3, 3, 5, 5);  // sticks out of back
  inner->GetBitmap()->SetColor(0xFF00FF00);
  inner->GetBitmap()->FillRect(0, 0, 5, 5);
  root->Compose(target, {0, 0, 2, 10});
  EXPECT_EQ(target->GetPixel(1, 1), 0xFFFF0000u);
  EXPECT_EQ(target->GetPixel(3, 1), 0xFF000000u);  // outside the dirty rectangle
  target->FillRect(0, 0, 10, 10);
  front->Show(false);
  root->Compose(target, {0, 0, 10, 10});
  EXPECT_EQ(target->GetPixel(3, 3), 0xFF00FF00u);  // inner inside back
  EXPECT_EQ(target->GetPixel(4, 4), 0xFF000000u);  // clipped by back's edge
  // Collecting dirty rectangles: the visible parts of the rectangle that widgets cover.
  root->dirty.clear();
  GUIB_PaintContext pc = {target, {2, 2, 50, 50}, {2, 2, 50, 50}, {0, 0}};
  ASSERT_EQ(root->GetChildren(&kids, &n), 0u);
  for (uint32_t i = n; i-- > 0;)
    kids[i]->Broadcast(GUIB_MSG_COLLECT, (uintptr_t)&pc, 0,
                       GUIB_BC_SKIPHIDDEN | GUIB_BC_BACKTOFRONT);
  GUIB_FreeChildren(kids, n);
  ASSERT_EQ(root->dirty.size(), 2u);  // back and inner (front is hidden)
  EXPECT_EQ(root->dirty[0].left, 2);
  EXPECT_EQ(root->dirty[0].right, 4);
  EXPECT_EQ(root->dirty[1].left, 3);
  EXPECT_EQ(root->dirty[1].right, 4);  // inner clipped to back
  target->Release();
  inner->Release();
  back->Release();
  front->Release();
}

TEST_F(ObjectTest, SendToParentRouting) {
  Rec *mid = Make(root, "mid", 10, 20, 50, 50);
  Rec *leaf = Make(mid, "leaf", 3, 4, 10, 10);
  // Messages that travel to the root unchanged.
  for (uint32_t m : {9u, 10u, 12u, 13u, 18u, 19u, 20u, 35u, 41u, 43u, 44u, 45u}) {
    root->got.clear();
    leaf->SendToParent(m, 77, 0);
    ASSERT_EQ(root->Count(m), 1u) << m;
    EXPECT_EQ(root->got.back().p1, 77u);
  }
  // Others are delivered to the parent at once.
  log.clear();
  mid->answer = 5;
  EXPECT_EQ(leaf->SendToParent(kProbe, 0, 0), 5u);
  EXPECT_EQ(log, std::vector<std::string>{"mid"});
  // A disabled receiver answers 0 without seeing the message.
  mid->SetFlags(GUIB_F_DISABLED);
  log.clear();
  EXPECT_EQ(leaf->SendToParent(kProbe, 0, 0), 0u);
  EXPECT_TRUE(log.empty());
  mid->ClearFlags(GUIB_F_DISABLED);
  // Invalidation arrives in root coordinates.
  root->got.clear();
  leaf->Invalidate({1, 1, 3, 3});
  ASSERT_EQ(root->Count(GUIB_MSG_INVALIDATE), 1u);
  EXPECT_EQ(root->got.back().rect.left, 1 + 3 + 10);
  EXPECT_EQ(root->got.back().rect.top, 1 + 4 + 20);
  EXPECT_EQ(root->got.back().rect.bottom, 3 + 4 + 20);
  GUIB_Point pt = {1, 1};
  leaf->ClientToRoot(&pt);
  EXPECT_EQ(pt.x, 14);
  EXPECT_EQ(pt.y, 25);
  pt = {0, 0};
  leaf->SendToParent(GUIB_MSG_OFFSET, (uintptr_t)&pt, 0);
  EXPECT_EQ(pt.x, 10);  // only the ancestors below the root
  EXPECT_EQ(leaf->SendToParent(0, 0, 0), 0u);
  EXPECT_EQ(root->SendToParent(kProbe, 0, 0), 0u);  // no parent
  // Bring to front moves the sender and its ancestors to the heads of their lists.
  Rec *other = Make(root, "other");
  Rec *sib = Make(mid, "sib");
  leaf->BringToFront();
  c_GUIB_Window **kids;
  uint32_t n;
  mid->GetChildren(&kids, &n);
  EXPECT_EQ(kids[0], leaf);
  GUIB_FreeChildren(kids, n);
  root->GetChildren(&kids, &n);
  EXPECT_EQ(kids[0], mid);
  GUIB_FreeChildren(kids, n);
  EXPECT_TRUE(leaf->GetFlags() & GUIB_F_DIRTY);
  sib->Release();
  other->Release();
  leaf->Release();
  mid->Release();
}

TEST_F(ObjectTest, BroadcastFlags) {
  //  root: c (front), b, a (back); b has b1 (front), b2.
  Rec *a = Make(root, "a"), *b = Make(root, "b"), *c = Make(root, "c");
  Rec *b2 = Make(b, "b2"), *b1 = Make(b, "b1");
  b2->SetFlags(GUIB_F_DISABLED);
  c->Show(false);
  log.clear();
  struct Case {
    uint32_t flags;
    std::vector<std::string> want;
  } cases[] = {
      {0, {"c", "b1", "b2", "b", "a"}},
      {GUIB_BC_BACKTOFRONT, {"a", "b2", "b1", "b", "c"}},
      {GUIB_BC_SKIPDISABLED, {"c", "b1", "b", "a"}},
      {GUIB_BC_SKIPHIDDEN, {"b1", "b2", "b", "a"}},
      {GUIB_BC_NODESCEND, {}},
  };
  for (auto &k : cases) {
    log.clear();
    root->Broadcast(kProbe, 0, 0, k.flags);
    EXPECT_EQ(log, k.want) << k.flags;
  }
  // A non-zero answer stops the loop unless flag 8; the children's answers only decide
  // where the loop stops: the result is W's own answer.
  b1->answer = 3;
  log.clear();
  EXPECT_EQ(b->Broadcast(kProbe, 0, 0, 0), 0u);
  EXPECT_EQ(log, (std::vector<std::string>{"b1", "b"}));
  log.clear();
  root->Broadcast(kProbe, 0, 0, 0);
  EXPECT_EQ(log, (std::vector<std::string>{"c", "b1", "b", "a"}));  // b answered 0
  b->answer = 4;
  log.clear();
  root->Broadcast(kProbe, 0, 0, 0);
  EXPECT_EQ(log, (std::vector<std::string>{"c", "b1", "b"}));
  log.clear();
  root->Broadcast(kProbe, 0, 0, GUIB_BC_ALL);
  EXPECT_EQ(log, (std::vector<std::string>{"c", "b1", "b2", "b", "a"}));
  // Redraw: Draw runs once for Dirty widgets with a back buffer.
  a->MarkDirty();
  root->Broadcast(GUIB_MSG_REDRAW, 0, 0, 0);
  root->Broadcast(GUIB_MSG_REDRAW, 0, 0, 0);
  EXPECT_EQ(a->draws, 1);
  EXPECT_FALSE(a->GetFlags() & GUIB_F_DIRTY);
  for (Rec *r : {b1, b2, a, b, c}) r->Release();
}

TEST_F(ObjectTest, EnableNesting) {
  Rec *p = Make(root, "p"), *c1 = Make(p, "c1"), *c2 = Make(p, "c2"), *g = Make(c1, "g");
  c2->Enable(false);
  p->Enable(false);
  for (Rec *r : {p, c1, c2, g}) EXPECT_TRUE(r->GetFlags() & GUIB_F_DISABLED);
  EXPECT_TRUE(c2->GetFlags() & GUIB_F_DISABLEDBYSELF);
  EXPECT_FALSE(c1->GetFlags() & GUIB_F_DISABLEDBYSELF);
  p->Enable(true);
  EXPECT_FALSE(p->GetFlags() & GUIB_F_DISABLED);
  EXPECT_FALSE(c1->GetFlags() & GUIB_F_DISABLED);
  EXPECT_FALSE(g->GetFlags() & GUIB_F_DISABLED);
  EXPECT_TRUE(c2->GetFlags() & GUIB_F_DISABLED);  // it was disabled on its own
  // Enabling it by itself and disabling the parent again treats it like the others.
  c2->Enable(true);
  p->Enable(false);
  EXPECT_FALSE(c2->GetFlags() & GUIB_F_DISABLEDBYSELF);
  p->Enable(true);
  EXPECT_FALSE(c2->GetFlags() & GUIB_F_DISABLED);
  for (Rec *r : {g, c1, c2, p}) r->Release();
}

TEST_F(ObjectTest, FlagsAndColours) {
  Rec *w = Make(root, "w");
  EXPECT_EQ(w->GetFlags() & (GUIB_F_VISIBLE | GUIB_F_FOCUSABLE), GUIB_F_VISIBLE | GUIB_F_FOCUSABLE);
  w->ClearFlags(GUIB_F_DIRTY);
  w->SetFlags(GUIB_F_FOCUSED | GUIB_F_CAPTURED);  // not public
  EXPECT_FALSE(w->GetFlags() & (GUIB_F_FOCUSED | GUIB_F_CAPTURED));
  struct Case {
    uint32_t index, color, rc;
    bool dirty;
  } cases[] = {
      {3, 0xFF000000, 0, false},  // property 15's value: unchanged
      {3, 0xFF000001, 0, true},
      {9, 0x12345678, 7, false},
  };
  for (auto &c : cases) {
    // Clearing Dirty through the toolkit: a redraw pass.
    root->Broadcast(GUIB_MSG_REDRAW, 0, 0, 0);
    EXPECT_EQ(w->SetFillColor(c.index, c.color), c.rc);
    EXPECT_EQ((w->GetFlags() & GUIB_F_DIRTY) != 0, c.dirty) << c.index << " " << c.color;
  }
  uint32_t col;
  EXPECT_EQ(w->GetFillColor(0, &col), 0u);
  EXPECT_EQ(col, 0xD8A3BA69u);
  EXPECT_EQ(w->GetFillColor(9, &col), 7u);
  EXPECT_EQ(w->GetTextColor(6, &col), 0u);
  EXPECT_EQ(col, 0xFF738447u);
  EXPECT_EQ(w->SetTextColor(9, 0), 7u);
  EXPECT_EQ(w->SetFeedback(5, 1), 7u);
  root->Broadcast(GUIB_MSG_REDRAW, 0, 0, 0);
  EXPECT_EQ(w->SetFeedback(2, 9), 0u);
  EXPECT_FALSE(w->GetFlags() & GUIB_F_DIRTY);
  c_GUIB_BasicObject *o;
  EXPECT_EQ(w->GetObject(0, &o), 12u);  // no default font in this context
  EXPECT_EQ(o, nullptr);
  EXPECT_EQ(w->GetObject(9, &o), 7u);
  // Showing and hiding broadcast 34 (invalidation) and 194 to the subtree.
  Rec *kid = Make(w, "kid");
  log.clear();
  root->got.clear();
  w->Show(false);
  EXPECT_EQ(log, (std::vector<std::string>{"kid:shown0", "w:shown0"}));
  EXPECT_EQ(root->Count(GUIB_MSG_INVALIDATE), 2u);
  log.clear();
  w->Show(false);  // no change: nothing
  EXPECT_TRUE(log.empty());
  // The text: stored as UTF-16, marks Dirty when there was or is one.
  root->Broadcast(GUIB_MSG_REDRAW, 0, 0, 0);
  w->SetText((const char *)nullptr);
  EXPECT_FALSE(w->GetFlags() & GUIB_F_DIRTY);
  w->SetText("Ok\xE9");
  EXPECT_EQ(std::u16string(w->GetText()), u"Ok\u00E9");
  w->SetText(u"");
  EXPECT_EQ(w->GetText(), nullptr);
  kid->Release();
  w->Release();
}

TEST_F(ObjectTest, HandlersAndEvents) {
  Rec *w = Make(root, "w");
  g_handlerLog.clear();
  w->AddHandler(H1, 0);
  w->AddHandler(H2, 7);  // newest first
  EXPECT_EQ(w->FireEvent(257, 0, 0), 7u);
  EXPECT_EQ(g_handlerLog, std::vector<std::string>{"h2:257"});
  // Event 42 reaches every handler and answers 0.
  g_handlerLog.clear();
  EXPECT_EQ(w->FireEvent(42, 0, 0), 0u);
  EXPECT_EQ(g_handlerLog, (std::vector<std::string>{"h2:42", "h1:42"}));
  // A handler that removes another while the event is fired: the removed one is skipped.
  w->RemoveHandler(H2);
  w->AddHandler(Remover, 0);  // called before H1
  g_victim = H1;
  g_handlerLog.clear();
  EXPECT_EQ(w->FireEvent(257, 0, 0), 0u);
  EXPECT_EQ(g_handlerLog, std::vector<std::string>{"remover"});
  EXPECT_EQ(w->RemoveHandler(H1), 3u);
  // Close: a non-zero answer to event 35 vetoes.
  w->AddHandler(H2, 9);
  root->got.clear();
  EXPECT_EQ(w->Close(), 9u);
  EXPECT_EQ(root->Count(GUIB_MSG_DESTROY), 0u);
  w->RemoveHandler(H2);
  EXPECT_EQ(w->Close(), 0u);
  ASSERT_EQ(root->Count(GUIB_MSG_DESTROY), 1u);
  EXPECT_EQ(root->got.back().p1, w->GetId());
  // The tooltip message reaches the handlers through Message.
  w->AddHandler(H1, 5);
  g_handlerLog.clear();
  root->Broadcast(GUIB_MSG_SHOWTIP, 0, 0, 0);
  EXPECT_EQ(g_handlerLog, (std::vector<std::string>{"h1:42", "remover"}));
  w->Release();
}

TEST_F(ObjectTest, FocusCaptureActivationHover) {
  Rec *a = Make(root, "a"), *b = Make(root, "b");
  a->SetFocus();
  EXPECT_EQ(root->focus, a);
  EXPECT_EQ(a->lastFocus, 1u);
  b->SetFocus();  // the root takes the focus from a
  EXPECT_EQ(root->focus, b);
  EXPECT_FALSE(a->GetFlags() & GUIB_F_FOCUSED);
  EXPECT_EQ(a->lastFocus, 0u);
  b->ClearFlags(GUIB_F_FOCUSABLE);
  a->ClearFlags(GUIB_F_FOCUSABLE);
  a->SetFocus();  // not focusable: nothing
  EXPECT_EQ(root->focus, b);
  b->KillFocus();
  EXPECT_EQ(root->focus, nullptr);
  a->SetCapture();
  a->SetCapture();
  EXPECT_EQ(root->Count(GUIB_MSG_CAPTURE), 1u);
  EXPECT_EQ(root->capture, a);
  a->ReleaseCapture();
  EXPECT_EQ(root->capture, nullptr);
  // Activation inside an Activatable container.
  Rec *box = Make(root, "box", 0, 0, 50, 50, GUIB_F_ACTIVATABLE);
  Rec *p1 = Make(box, "p1", 0, 0, 5, 5, GUIB_F_ACTIVATABLE),
      *p2 = Make(box, "p2", 0, 0, 5, 5, GUIB_F_ACTIVATABLE);
  p1->Activate();
  EXPECT_EQ(box->GetActiveChild(), p1);
  EXPECT_TRUE(p1->GetFlags() & GUIB_F_ACTIVE);
  p2->Activate();
  EXPECT_EQ(box->GetActiveChild(), p2);
  EXPECT_FALSE(p1->GetFlags() & GUIB_F_ACTIVE);
  p2->Release();  // destruction tells the container
  EXPECT_EQ(box->GetActiveChild(), nullptr);
  // Hover and the tooltip's timing.
  Rec *t = Make(root, "t", 10, 20, 10, 10);
  t->SetTooltip(u"tip");
  t->MouseEnter();
  EXPECT_TRUE(t->GetFlags() & GUIB_F_HOVER);
  t->NoteMouse({2, 3});
  root->got.clear();
  root->Broadcast(GUIB_MSG_TICK, 5000, 0, GUIB_BC_ALL);  // starts the count
  root->Broadcast(GUIB_MSG_TICK, 6000, 0, GUIB_BC_ALL);  // not yet beyond 1000 ms
  EXPECT_EQ(root->Count(GUIB_MSG_SHOWTIP), 0u);
  root->Broadcast(GUIB_MSG_TICK, 6001, 0, GUIB_BC_ALL);
  ASSERT_EQ(root->Count(GUIB_MSG_SHOWTIP), 1u);
  EXPECT_TRUE(t->TooltipShown());
  root->Broadcast(GUIB_MSG_TICK, 9000, 0, GUIB_BC_ALL);
  EXPECT_EQ(root->Count(GUIB_MSG_SHOWTIP), 1u);
  t->MouseLeave();
  EXPECT_EQ(root->Count(GUIB_MSG_HIDETIP), 1u);
  EXPECT_FALSE(t->GetFlags() & GUIB_F_HOVER);
  for (Rec *r : {t, p1, box, a, b}) r->Release();
}

TEST_F(ObjectTest, TooltipPointInRootCoordinates) {
  // The shown point is the last mouse position moved into root coordinates.
  class Catch : public TestRoot {
   public:
    using TestRoot::TestRoot;
    GUIB_Point pt = {-1, -1};
    uint32_t Message(uint32_t m, uintptr_t p1, uintptr_t p2) override {
      if (m == GUIB_MSG_SHOWTIP) pt = *(GUIB_Point *)p1;
      return TestRoot::Message(m, p1, p2);
    }
  };
  Catch *r = new Catch(ctx, 200, 200);
  Rec *mid = Make(r, "mid", 30, 40, 100, 100), *t = Make(mid, "t", 5, 6, 10, 10);
  t->SetTooltip(u"x");
  t->MouseEnter();
  t->NoteMouse({1, 2});
  r->Broadcast(GUIB_MSG_TICK, 10, 0, GUIB_BC_ALL);
  r->Broadcast(GUIB_MSG_TICK, 2000, 0, GUIB_BC_ALL);
  EXPECT_EQ(r->pt.x, 30 + 5 + 1);
  EXPECT_EQ(r->pt.y, 40 + 6 + 2);
  t->Release();
  mid->Release();
  r->Release();
}

TEST_F(ObjectTest, DestructionReleasesTheSubtree) {
  Rec *p = Make(root, "p", 5, 5, 20, 20);
  Rec *kid = Make(p, "kid");
  uint32_t kidId = kid->GetId();
  Rec *held = Make(p, "held");
  held->AddRef();  // someone else keeps this child alive
  kid->SetFocus();
  kid->SetCapture();
  root->got.clear();
  p->Release();
  EXPECT_EQ(ctx->Lookup(kidId), nullptr);
  EXPECT_EQ(root->focus, nullptr);
  EXPECT_EQ(root->capture, nullptr);
  EXPECT_GE(root->Count(GUIB_MSG_INVALIDATE), 1u);
  c_GUIB_Window **kids;
  uint32_t n;
  root->GetChildren(&kids, &n);
  EXPECT_EQ(n, 0u);
  GUIB_FreeChildren(kids, n);
  // The orphan survives without a parent.
  EXPECT_EQ(held->GetParent(), nullptr);
  held->Release();
}

TEST_F(ObjectTest, PropertiesAndPictures) {
  uintptr_t v = 0;
  EXPECT_EQ(ctx->GetProperty(2, &v), 7u);
  EXPECT_EQ(ctx->GetProperty(36, &v), 7u);
  EXPECT_EQ(ctx->GetProperty(17, &v), 9u);  // no font yet
  EXPECT_EQ(ctx->GetProperty(4, &v), 0u);
  EXPECT_EQ(v, 0xFFE0E0E0u);
  EXPECT_EQ(ctx->SetProperty(4, 1), 7u);
  EXPECT_EQ(ctx->SetProperty(2, 1), 7u);
  EXPECT_EQ(ctx->SetProperty(36, 1), 7u);
  struct {
    uint32_t id, value;
  } defaults[] = {{0, 0xFF000000},  {8, 0xD8A3BA69}, {12, 0xD8004000}, {20, 20}, {22, 16},
                  {24, 0x80000000}, {25, 5},         {34, 250},        {35, 50}};
  for (auto &d : defaults) {
    ASSERT_EQ(ctx->GetProperty(d.id, &v), 0u);
    EXPECT_EQ(v, d.value) << d.id;
  }
  // Widgets copy the properties at construction only.
  Rec *before = Make(root, "before");
  ctx->SetProperty(8, 0xFF010203);
  Rec *after = Make(root, "after");
  uint32_t c;
  before->GetFillColor(0, &c);
  EXPECT_EQ(c, 0xD8A3BA69u);
  after->GetFillColor(0, &c);
  EXPECT_EQ(c, 0xFF010203u);
  // Fonts: 17 keeps a reference, 18 a private deep copy.
  c_GUIB_Font *f = MakeTestFont();
  ASSERT_EQ(ctx->SetProperty(17, (uintptr_t)f), 0u);
  ASSERT_EQ(ctx->SetProperty(18, (uintptr_t)f), 0u);
  ASSERT_EQ(ctx->GetProperty(17, &v), 0u);
  EXPECT_EQ((c_GUIB_Font *)v, f);
  ((c_GUIB_Font *)v)->Release();
  ASSERT_EQ(ctx->GetProperty(18, &v), 0u);
  c_GUIB_Font *copy = (c_GUIB_Font *)v;
  EXPECT_NE(copy, f);
  EXPECT_EQ(copy->GetGlyphCount(), f->GetGlyphCount());
  copy->Release();
  Rec *withFont = Make(root, "withFont");
  c_GUIB_BasicObject *o;
  ASSERT_EQ(withFont->GetObject(4, &o), 0u);
  EXPECT_EQ(o, f);
  o->Release();
  EXPECT_EQ(withFont->GetObject(1, &o), 12u);
  EXPECT_EQ(f->GetRefCount(), 1u + 1 + 3);  // ours, property 17, entries 0, 4, 7
  withFont->Release();
  f->Release();
  // Pictures: a private copy, replaced by key.
  c_GUIB_Bitmap *pic = new c_GUIB_Bitmap(2, 2);
  pic->SetColor(0xFF0000FF);
  pic->FillRect(0, 0, 2, 2);
  ASSERT_EQ(ctx->AddPicture(7, pic), 0u);
  pic->SetPixel(0, 0, 0);
  c_GUIB_Bitmap *got;
  ASSERT_EQ(ctx->GetPicture(7, &got), 0u);
  EXPECT_NE(got, pic);
  EXPECT_EQ(got->GetPixel(0, 0), 0xFF0000FFu);
  got->Release();
  ASSERT_EQ(ctx->AddPicture(7, pic), 0u);
  ASSERT_EQ(ctx->GetPicture(7, &got), 0u);
  EXPECT_EQ(got->GetPixel(0, 0), 0u);
  got->Release();
  EXPECT_NE(ctx->GetPicture(8, &got), 0u);
  EXPECT_EQ(got, nullptr);
  pic->Release();
  before->Release();
  after->Release();
}

TEST(Toolkit, InitAndStandardTexts) {
  c_GUIB_Context *ctx = nullptr, *again = nullptr;
  GUIB_InitOptions noFont = {0};
  ASSERT_EQ(GUIB_Init(&noFont, &ctx), 0u);
  ASSERT_NE(ctx, nullptr);
  EXPECT_EQ(GUIB_Init(nullptr, &again), 1u);
  EXPECT_EQ(again, ctx);
  EXPECT_STREQ(GUIB_GetStandardText(1), "Ok");
  EXPECT_EQ(std::u16string(GUIB_GetStandardTextW(261)), u"CD_ROM");
  EXPECT_EQ(GUIB_GetStandardTextLength(9), 7u);
  EXPECT_STREQ(GUIB_GetStandardText(10), "");
  SetStandardText(10, "Ten");
  SetStandardText(1001, "ignored");
  EXPECT_STREQ(GUIB_GetStandardText(10), "Ten");
  SetStandardText(10, nullptr);
  EXPECT_STREQ(GUIB_GetStandardText(10), "");
  uintptr_t v;
  EXPECT_EQ(ctx->GetProperty(17, &v), 9u);
  GUIB_Done();
  EXPECT_STREQ(GUIB_GetStandardText(1), "");
  // With the default font (the machine's rasteriser; a scalable face is needed).
  ASSERT_EQ(GUIB_Init(nullptr, &ctx), 0u);
  if (ctx->GetProperty(17, &v) == 0) {
    c_GUIB_Font *f = (c_GUIB_Font *)v;
    EXPECT_GT(f->GetGlyphCount(), 0u);
    EXPECT_LE(f->GetGlyphCount(), 96u);
    f->Release();
  }
  GUIB_Done();
  GUIB_Done();
}
