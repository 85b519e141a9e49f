// Input routing through the virtual host window: Win32 message translation, repeated
// moves, the button word and wheel steps, the widget under the mouse (front-most,
// nested, disabled, hidden, Popup), hover, capture (toolkit and host), activation,
// keyboard focus, key words and tooltips.
#include "desktop_fixture.h"

namespace {

struct Fixture : DeskTest {
  uintptr_t win = 0;
  void SetUp() override {
    DeskTest::SetUp();
    win = Window();
    desk->Update();
  }
  void Mouse(uint32_t message, int32_t x, int32_t y) {
    GUIB_VirtualMouse(win, message, x, y);
    desk->Update();
  }
};

}  // namespace

TEST_F(Fixture, Win32MessagesBecomeInputEvents) {
  Probe *w = Add(0, 0, 200, 100);
  struct Case {
    uint32_t message, event, buttons;
  } cases[] = {
      {GUIB_WM_MOUSEMOVE, 0, 0},     {GUIB_WM_LBUTTONDOWN, 1, 1},   {GUIB_WM_LBUTTONUP, 3, 0},
      {GUIB_WM_LBUTTONDBLCLK, 2, 1}, {GUIB_WM_LBUTTONUP, 3, 0},     {GUIB_WM_RBUTTONDOWN, 4, 2},
      {GUIB_WM_RBUTTONUP, 5, 0},     {GUIB_WM_RBUTTONDBLCLK, 4, 2}, {GUIB_WM_MBUTTONDOWN, 6, 6},
      {GUIB_WM_MBUTTONUP, 7, 2},     {GUIB_WM_RBUTTONUP, 5, 0},
  };
  Mouse(GUIB_WM_MOUSEMOVE, 0, 0);  // enters w
  int i = 0;
  for (const Case &c : cases) {
    w->input.clear();
    Mouse(c.message, 10 + i, 20);  // a new position each time
    ASSERT_EQ(w->input.size(), 1u) << c.message;
    EXPECT_EQ(w->input[0].event, c.event) << c.message;
    EXPECT_EQ(w->input[0].buttons, c.buttons) << c.message;
    EXPECT_EQ(w->input[0].point.x, 10 + i);
    EXPECT_EQ(w->input[0].point.y, 20);
    i++;
  }
  w->input.clear();
  Mouse(GUIB_WM_MBUTTONDBLCLK, 1, 1);  // not translated
  EXPECT_TRUE(w->input.empty());
}

TEST_F(Fixture, RepeatedMoveIsDropped) {
  Probe *w = Add(0, 0, 200, 100);
  Mouse(GUIB_WM_MOUSEMOVE, 5, 5);
  Mouse(GUIB_WM_MOUSEMOVE, 5, 5);
  Mouse(GUIB_WM_LBUTTONDOWN, 5, 5);  // presses at the same spot still count
  Mouse(GUIB_WM_MOUSEMOVE, 5, 5);
  Mouse(GUIB_WM_MOUSEMOVE, 6, 5);
  EXPECT_EQ(w->Events(), (std::vector<uint32_t>{9, 0, 1, 0}));
}

TEST_F(Fixture, WheelStepIsSignAndMagnitudeInTheTopByte) {
  Probe *w = Add(0, 0, 200, 100);
  GUIB_VirtualInfo vi;
  GUIB_VirtualGetInfo(win, &vi);
  struct Case {
    int32_t delta;
    uint32_t top;
  } cases[] = {{-360, 0x83}, {240, 0x02}, {-119, 0x00}, {32760, 127}, {-32760, 0xFF}};
  Mouse(GUIB_WM_LBUTTONDOWN, 3, 4);
  for (const Case &c : cases) {
    w->input.clear();
    GUIB_VirtualWheel(win, c.delta, vi.x + 30, vi.y + 40);  // screen coordinates
    desk->Update();
    ASSERT_EQ(w->input.size(), 1u);
    EXPECT_EQ(w->input[0].event, GUIB_IN_WHEEL);
    EXPECT_EQ(w->input[0].buttons >> 24, c.top) << c.delta;
    EXPECT_EQ(w->input[0].buttons & 0xFFFFFF, GUIB_BTN_LEFT);  // low bits kept
    EXPECT_EQ(w->input[0].point.x, 30);
    EXPECT_EQ(w->input[0].point.y, 40);
  }
  EXPECT_EQ(GUIB_WheelStep(0x83000000u), -3);
  EXPECT_EQ(GUIB_WheelStep(0x7F000001u), 127);
}

TEST_F(Fixture, FrontMostVisibleEnabledWidgetGetsTheMouseInLocalCoordinates) {
  Probe *back = Add(0, 0, 200, 100);
  Probe *box = Add(50, 20, 100, 60);
  Probe *kid = Add(10, 10, 20, 20, box);
  Probe *front = Add(40, 10, 30, 30);  // newest: in front of box's left part
  Mouse(GUIB_WM_LBUTTONDOWN, 65, 35);  // inside kid (local 5, 5), but front is on top
  EXPECT_EQ(front->Events(), (std::vector<uint32_t>{9, 1}));
  EXPECT_TRUE(kid->input.empty());
  front->Show(false);
  Mouse(GUIB_WM_LBUTTONUP, 66, 36);
  ASSERT_EQ(kid->Events(), (std::vector<uint32_t>{9, 3}));
  EXPECT_EQ(kid->input[1].point.x, 6);
  EXPECT_EQ(kid->input[1].point.y, 6);
  kid->Enable(false);
  Mouse(GUIB_WM_MOUSEMOVE, 67, 36);
  ASSERT_EQ(box->Events(), (std::vector<uint32_t>{9, 0}));
  EXPECT_EQ(box->input[1].point.x, 17);
  EXPECT_EQ(kid->input.back().event, GUIB_IN_LEAVE);  // left when box became the hover
  EXPECT_TRUE(back->input.empty());
  EXPECT_EQ(desk->GetHoverWidget(), box);
  // Children are hit only inside their parent: kid sticks out of a small parent.
  Probe *small = Add(0, 0, 10, 10);
  Probe *wide = Add(5, 5, 50, 5, small);
  Mouse(GUIB_WM_MOUSEMOVE, 30, 7);  // inside wide's rectangle, outside small
  EXPECT_TRUE(wide->input.empty());
  EXPECT_EQ(back->Events(), (std::vector<uint32_t>{9, 0}));
}

TEST_F(Fixture, HoverEntersAndLeavesAndTheBareDesktopClearsIt) {
  Probe *a = Add(0, 0, 50, 50), *b = Add(60, 0, 50, 50);
  Mouse(GUIB_WM_MOUSEMOVE, 10, 10);
  EXPECT_EQ(desk->GetHoverWidget(), a);
  EXPECT_TRUE(a->GetFlags() & GUIB_F_HOVER);
  Mouse(GUIB_WM_MOUSEMOVE, 70, 10);
  EXPECT_EQ(desk->GetHoverWidget(), b);
  EXPECT_EQ(a->Events(), (std::vector<uint32_t>{9, 0, 10}));
  Mouse(GUIB_WM_MOUSEMOVE, 150, 80);  // nothing there
  EXPECT_EQ(desk->GetHoverWidget(), nullptr);
  EXPECT_EQ(b->Events(), (std::vector<uint32_t>{9, 0, 10}));
  // A hovered widget that goes away clears the pointer.
  Mouse(GUIB_WM_MOUSEMOVE, 10, 11);
  a->Close();
  desk->Update();
  EXPECT_EQ(desk->GetHoverWidget(), nullptr);
}

TEST_F(Fixture, CaptureKeepsInputWhileDraggingOutsideTheWindow) {
  Probe *other = Add(0, 0, 200, 100);
  Probe *box = Add(100, 50, 60, 40);
  Probe *btn = Add(10, 10, 20, 20, box);
  btn->captureOnPress = true;
  Mouse(GUIB_WM_LBUTTONDOWN, 115, 65);
  EXPECT_EQ(desk->GetCaptureWidget(), btn);
  GUIB_VirtualInfo vi;
  GUIB_VirtualGetInfo(win, &vi);
  EXPECT_TRUE(vi.captured);  // the host capture is taken on a press
  // Over another widget and outside the window: still the button, in its coordinates.
  Mouse(GUIB_WM_MOUSEMOVE, 5, 5);
  Mouse(GUIB_WM_MOUSEMOVE, 300, -20);
  ASSERT_GE(btn->input.size(), 4u);
  EXPECT_EQ(btn->input[btn->input.size() - 2].point.x, 5 - 110);
  EXPECT_EQ(btn->input.back().point.x, 300 - 110);
  EXPECT_EQ(btn->input.back().point.y, -20 - 60);
  EXPECT_TRUE(other->input.empty());
  Mouse(GUIB_WM_LBUTTONUP, 300, -20);
  EXPECT_EQ(btn->input.back().event, GUIB_IN_LUP);
  EXPECT_EQ(desk->GetCaptureWidget(), nullptr);
  GUIB_VirtualGetInfo(win, &vi);
  EXPECT_FALSE(vi.captured);
  // Without the capture, moves outside the window no longer arrive.
  size_t n = btn->input.size();
  Mouse(GUIB_WM_MOUSEMOVE, 310, -20);
  EXPECT_EQ(btn->input.size(), n);
  EXPECT_TRUE(other->input.empty());
}

TEST_F(Fixture, CapturedWidgetIsHitWithoutItsChildrenOrHitTest) {
  Probe *box = Add(20, 20, 50, 50);
  Probe *kid = Add(0, 0, 50, 50, box);
  box->SetCapture();
  Mouse(GUIB_WM_MOUSEMOVE, 30, 30);
  EXPECT_TRUE(kid->input.empty());
  EXPECT_EQ(box->Events(), (std::vector<uint32_t>{9, 0}));
  // A disabled widget gives the capture back and takes no mouse event (only the notice
  // that the mouse left it, from the desktop under the mouse).
  box->Enable(false);
  EXPECT_EQ(desk->GetCaptureWidget(), nullptr);
  Mouse(GUIB_WM_MOUSEMOVE, 31, 30);
  EXPECT_EQ(box->Events(), (std::vector<uint32_t>{9, 0, 10}));
  EXPECT_TRUE(kid->input.empty());
  box->SetCapture();
  // Destroying it clears the pointer.
  box->Close();
  desk->Update();
  EXPECT_EQ(desk->GetCaptureWidget(), nullptr);
  Mouse(GUIB_WM_MOUSEMOVE, 32, 30);
}

TEST_F(Fixture, PopupConsumesOutsideEventsAndSeesOutsidePresses) {
  Probe *under = Add(0, 0, 200, 100);
  Probe *pop = Add(50, 50, 40, 30, nullptr, 0xFF00FF00, GUIB_F_POPUP);
  Mouse(GUIB_WM_MOUSEMOVE, 10, 10);
  Mouse(GUIB_WM_LBUTTONDOWN, 10, 10);
  Mouse(GUIB_WM_LBUTTONUP, 10, 10);
  Mouse(GUIB_WM_RBUTTONDOWN, 11, 10);
  EXPECT_TRUE(under->input.empty());
  ASSERT_EQ(pop->Events(), (std::vector<uint32_t>{11, 11}));
  EXPECT_EQ(pop->input[0].point.x, 10 - 50);
  EXPECT_EQ(pop->input[0].point.y, 10 - 50);
  Mouse(GUIB_WM_MOUSEMOVE, 60, 60);
  EXPECT_EQ(pop->input.back().event, GUIB_IN_MOVE);
}

TEST_F(Fixture, PressActivatesTheActivatableContainer) {
  Probe *a = Add(0, 0, 100, 100, nullptr, 0xFF00FF00, GUIB_F_ACTIVATABLE);
  Probe *b = Add(50, 0, 100, 100, nullptr, 0xFF00FF00, GUIB_F_ACTIVATABLE);
  Probe *inA = Add(5, 5, 10, 10, a);
  Mouse(GUIB_WM_MOUSEMOVE, 10, 10);  // a move activates nothing
  EXPECT_FALSE(a->GetFlags() & GUIB_F_ACTIVE);
  Mouse(GUIB_WM_LBUTTONDOWN, 10, 10);  // on a's child
  EXPECT_TRUE(a->GetFlags() & GUIB_F_ACTIVE);
  EXPECT_TRUE(desk->GetFlags() & GUIB_F_ACTIVE);
  EXPECT_EQ(desk->GetActiveChild(), a);
  // a came to the front: it now gets presses in the overlap.
  Mouse(GUIB_WM_LBUTTONUP, 60, 10);
  EXPECT_EQ(a->input.back().event, GUIB_IN_LUP);
  Mouse(GUIB_WM_RBUTTONDOWN, 140, 10);
  EXPECT_EQ(desk->GetActiveChild(), b);
  EXPECT_FALSE(a->GetFlags() & GUIB_F_ACTIVE);
  (void)inA;
}

TEST_F(Fixture, KeysGoToTheFocusWidget) {
  Probe *a = Add(0, 0, 10, 10), *b = Add(20, 0, 10, 10);
  GUIB_VirtualPost(win, GUIB_WM_KEYDOWN, 'Q', 0);  // no focus: dropped
  desk->Update();
  a->SetFocus();
  EXPECT_EQ(desk->GetFocusWidget(), a);
  b->SetFocus();
  EXPECT_EQ(desk->GetFocusWidget(), b);
  EXPECT_FALSE(a->GetFlags() & GUIB_F_FOCUSED);
  GUIB_VirtualPost(win, GUIB_WM_KEYDOWN, 'Q', 0);
  GUIB_VirtualPost(win, GUIB_WM_KEYUP, 'Q', 0);
  desk->Update();
  EXPECT_TRUE(a->keys.empty());
  EXPECT_EQ(b->keys, std::vector<uint32_t>{GUIB_KEY_CHAR | 'q'});
  EXPECT_EQ(b->keyUps, std::vector<uint32_t>{GUIB_KEY_CHAR | 'q'});
  // Not to the children; a disabled focus widget gets only the key up.
  Probe *kid = Add(0, 0, 5, 5, b);
  b->Enable(false);
  GUIB_VirtualPost(win, GUIB_WM_KEYDOWN, 0x25, 0);
  GUIB_VirtualPost(win, GUIB_WM_KEYUP, 0x25, 0);
  desk->Update();
  EXPECT_EQ(b->keys.size(), 1u);
  EXPECT_EQ(b->keyUps.back(), 0x25u);
  EXPECT_TRUE(kid->keys.empty() && kid->keyUps.empty());
  b->KillFocus();
  EXPECT_EQ(desk->GetFocusWidget(), nullptr);
  a->SetFocus();
  a->Close();
  desk->Update();
  EXPECT_EQ(desk->GetFocusWidget(), nullptr);
}

TEST(KeyWord, TranslationFollowsTheUsLayout) {
  enum { SH = 1, CAPS = 2, NUM = 4, LCTRL = 8, RALT = 16 };
  struct Case {
    uint32_t vk;
    int state;
    uint32_t want;
  } cases[] = {
      {'A', 0, GUIB_KEY_CHAR | 'a'},
      {'A', SH, GUIB_KEY_CHAR | 'A' | GUIB_KEY_SHIFT | GUIB_KEY_LSHIFT},
      {'A', CAPS, GUIB_KEY_CHAR | 'A' | GUIB_KEY_CAPSLOCK},
      {'A', SH | CAPS, GUIB_KEY_CHAR | 'a' | GUIB_KEY_SHIFT | GUIB_KEY_LSHIFT | GUIB_KEY_CAPSLOCK},
      {'0', SH, GUIB_KEY_CHAR | ')' | GUIB_KEY_SHIFT | GUIB_KEY_LSHIFT},
      {'2', SH, GUIB_KEY_CHAR | '@' | GUIB_KEY_SHIFT | GUIB_KEY_LSHIFT},
      {'7', 0, GUIB_KEY_CHAR | '7'},
      {0x6E, 0, 0x2E},
      {0x6E, NUM, GUIB_KEY_CHAR | '.' | GUIB_KEY_NUMLOCK},
      {0x63, NUM, GUIB_KEY_CHAR | '3' | GUIB_KEY_NUMLOCK},
      {0x63, 0, 0x63},
      {0x20, 0, GUIB_KEY_CHAR | ' '},
      {0x6A, 0, GUIB_KEY_CHAR | '*'},
      {0x6B, 0, GUIB_KEY_CHAR | '+'},
      {0x6D, 0, GUIB_KEY_CHAR | '-'},
      {0x6F, 0, GUIB_KEY_CHAR | '/'},
      {0xBA, SH, GUIB_KEY_CHAR | ':' | GUIB_KEY_SHIFT | GUIB_KEY_LSHIFT},
      {0xDC, 0, GUIB_KEY_CHAR | '\\'},
      {0xDE, SH, GUIB_KEY_CHAR | '"' | GUIB_KEY_SHIFT | GUIB_KEY_LSHIFT},
      {0xC0, 0, GUIB_KEY_CHAR | '`'},
      {0x0D, LCTRL | RALT, 0x0D | GUIB_KEY_LCTRL | GUIB_KEY_CTRL | GUIB_KEY_RALT | GUIB_KEY_ALT},
      {0x25, 0, 0x25},
  };
  for (const Case &c : cases) {
    GUIB_VirtualResetKeys();
    GUIB_VirtualSetKey(GUIB_VK_LSHIFT, c.state & SH, 0);
    GUIB_VirtualSetKey(GUIB_VK_CAPITAL, 0, c.state & CAPS);
    GUIB_VirtualSetKey(GUIB_VK_NUMLOCK, 0, c.state & NUM);
    GUIB_VirtualSetKey(GUIB_VK_LCONTROL, c.state & LCTRL, 0);
    GUIB_VirtualSetKey(GUIB_VK_RMENU, c.state & RALT, 0);
    EXPECT_EQ(GUIB_BuildKeyWord(c.vk), c.want) << std::hex << c.vk << " " << c.state;
  }
  GUIB_VirtualResetKeys();
  GUIB_VirtualSetKey(GUIB_VK_RSHIFT, 1, 0);
  GUIB_VirtualSetKey(GUIB_VK_SCROLL, 0, 1);
  EXPECT_EQ(GUIB_ModifierWord(), GUIB_KEY_RSHIFT | GUIB_KEY_SHIFT | GUIB_KEY_SCROLLLOCK);
  GUIB_VirtualResetKeys();
}

static uint32_t TipLog(c_GUIB_Window *w, uintptr_t user, uint32_t ev, intptr_t p1, intptr_t) {
  auto *log = (std::vector<uint32_t> *)user;
  if (ev == GUIB_EV_SHOWTIP || ev == GUIB_EV_HIDETIP) log->push_back(ev);
  return 1;
}

TEST_F(Fixture, TooltipIsShownAfterASecondOfHoverAndHiddenByAKey) {
  std::vector<uint32_t> tips;
  Probe *tip = Add(0, 0, 10, 10);  // the application's tooltip widget listens
  tip->AddHandler(TipLog, (uintptr_t)&tips);
  Probe *w = Add(50, 20, 40, 40);
  w->SetTooltip(u"Help");
  w->SetFocus();
  Mouse(GUIB_WM_MOUSEMOVE, 60, 30);
  GUIB_VirtualSetClock(3000);
  desk->Update();  // hover start
  GUIB_VirtualSetClock(4000);
  desk->Update();  // not more than 1000 ms yet
  EXPECT_FALSE(desk->TooltipVisible());
  GUIB_VirtualSetClock(4001);
  desk->Update();
  EXPECT_TRUE(desk->TooltipVisible());
  EXPECT_TRUE(w->TooltipShown());
  EXPECT_EQ(tips, std::vector<uint32_t>{GUIB_EV_SHOWTIP});
  GUIB_VirtualPost(win, GUIB_WM_KEYDOWN, 'X', 0);
  desk->Update();
  EXPECT_FALSE(desk->TooltipVisible());
  EXPECT_EQ(tips, (std::vector<uint32_t>{GUIB_EV_SHOWTIP, GUIB_EV_HIDETIP}));
  // A hide request while none is shown does nothing.
  w->SendToParent(GUIB_MSG_HIDETIP, 0, 0);
  EXPECT_EQ(tips.size(), 2u);
}

static uint32_t TipCount(c_GUIB_Window *, uintptr_t user, uint32_t ev, intptr_t, intptr_t) {
  int *calls = (int *)user;
  if (ev == GUIB_EV_SHOWTIP) calls[0]++;
  if (ev == GUIB_EV_HIDETIP) calls[1]++;
  return 1;  // "handled": must not stop the tooltip broadcasts
}

TEST_F(Fixture, TooltipReachesEveryHandlerOfEveryWidget) {
  int calls[2] = {0, 0};
  Probe *a = Add(0, 0, 10, 10), *b = Add(20, 0, 10, 10), *kid = Add(0, 0, 5, 5, b);
  for (c_GUIB_Window *w : {(c_GUIB_Window *)a, (c_GUIB_Window *)b, (c_GUIB_Window *)kid}) {
    w->AddHandler(TipCount, (uintptr_t)calls);
    w->AddHandler(TipCount, (uintptr_t)calls);
  }
  GUIB_Point pt = {1, 1};
  EXPECT_EQ(a->SendToParent(GUIB_MSG_SHOWTIP, (uintptr_t)&pt, (uintptr_t)u"x"), 0u);
  EXPECT_EQ(calls[0], 6);
  EXPECT_EQ(a->FireEvent(GUIB_EV_HIDETIP, 0, 0), 0u);
  a->SendToParent(GUIB_MSG_HIDETIP, 0, 0);
  EXPECT_EQ(calls[1], 2 + 6);
  EXPECT_FALSE(desk->TooltipVisible());
}

TEST_F(Fixture, ChildKeptAliveByAnotherHolderLeavesTheRootsPointersWhenItsParentGoes) {
  // The page goes while someone else still holds its child: the child leaves the tree,
  // and the desktop must not keep pointing at it as focus, capture or hover widget.
  Probe *page = Add(0, 0, 100, 50);
  Probe *kid = Add(0, 0, 20, 20, page);
  Probe *grand = Add(0, 0, 5, 5, kid);
  Mouse(GUIB_WM_MOUSEMOVE, 2, 2);
  ASSERT_EQ(desk->GetHoverWidget(), grand);
  kid->SetFocus();
  grand->SetCapture();
  kid->AddRef();
  page->Close();
  desk->Update();
  EXPECT_EQ(kid->GetParent(), nullptr);
  EXPECT_EQ(desk->GetFocusWidget(), nullptr);
  EXPECT_EQ(desk->GetCaptureWidget(), nullptr);
  EXPECT_EQ(desk->GetHoverWidget(), nullptr);
  EXPECT_FALSE(kid->GetFlags() & GUIB_F_FOCUSED);
  EXPECT_FALSE(grand->GetFlags() & (GUIB_F_CAPTURED | GUIB_F_HOVER));
  kid->Release();
  // Input after the child is gone reaches nothing that was freed (ASan watches).
  GUIB_VirtualPost(win, GUIB_WM_KEYDOWN, 'Q', 0);
  Mouse(GUIB_WM_MOUSEMOVE, 3, 3);
  Mouse(GUIB_WM_LBUTTONDOWN, 3, 3);
  Mouse(GUIB_WM_LBUTTONUP, 3, 3);
}

static uint32_t CountEvents(c_GUIB_Window *, uintptr_t user, uint32_t ev, intptr_t, intptr_t) {
  ((std::vector<uint32_t> *)user)->push_back(ev);
  return 0;
}

TEST_F(Fixture, HoveredWidgetWithHandlersIsDestroyedOnce) {
  // Destroying the widget under the mouse makes it leave; the leave event reaches its
  // handlers while the widget is already going, and must not destroy it a second time.
  std::vector<uint32_t> events;
  Probe *p = Add(0, 0, 20, 20);
  p->AddHandler(CountEvents, (uintptr_t)&events);
  Mouse(GUIB_WM_MOUSEMOVE, 5, 5);
  ASSERT_EQ(desk->GetHoverWidget(), p);
  p->Close();
  desk->Update();
  EXPECT_EQ(desk->GetHoverWidget(), nullptr);
  Mouse(GUIB_WM_MOUSEMOVE, 6, 6);
}
