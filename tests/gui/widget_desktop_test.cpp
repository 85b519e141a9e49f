// The widgets behind the real desktop and its virtual host window: clicks and drags with
// the mouse capture, auto-repeat on the desktop's ticks, keyboard focus and modifier
// keys for the list box, the wheel, and what reaches the screen.
#include "guib_host.h"
#include "widget_fixture.h"

namespace {

constexpr uint32_t kRed = 0xFFFF0000u;

struct DeskWidgets : ::testing::Test {
  c_GUIB_Context *ctx = nullptr;
  c_GUIB_Desktop *desk = nullptr;
  c_GUIB_Font *font = nullptr;
  uintptr_t win = 0;
  EventLog log;
  uint32_t now = 5000;

  void SetUp() override {
    GUIB_VirtualResetKeys();
    GUIB_VirtualSetClock(now);
    GUIB_InitOptions o = {0};
    GUIB_Init(&o, &ctx);
    font = MakeTestFont();
    ctx->SetProperty(GUIB_PROP_FONT, (uintptr_t)font);
    desk = new c_GUIB_Desktop(GUIB_CreateParams{0, 0, 200, 160, 0, 0, nullptr, ctx, nullptr, 0});
    ASSERT_EQ(desk->SetMode(1, nullptr), 0u);
    win = desk->GetHostWindow();
    Step(0);
  }
  void TearDown() override {
    desk->Release();
    font->Release();
    GUIB_Done();
    GUIB_VirtualRealClock();
    GUIB_VirtualResetKeys();
  }
  GUIB_CreateParams At(int32_t x, int32_t y, int32_t w, int32_t h) {
    return GUIB_CreateParams{x, y, w, h, 0, 0, desk, ctx, EventLog::Handler, (uintptr_t)&log};
  }
  // One main-loop iteration, ms later.
  void Step(uint32_t ms) {
    now += ms;
    GUIB_VirtualSetClock(now);
    desk->Update();
  }
  void Mouse(uint32_t message, int32_t x, int32_t y) {
    GUIB_VirtualMouse(win, message, x, y);
    Step(1);
  }
  void Key(uint32_t vk, bool down = true) {
    GUIB_VirtualPost(win, down ? 0x100 : 0x101, vk, 0);  // WM_KEYDOWN / WM_KEYUP
    Step(1);
  }
  uint32_t ScreenPixel(int32_t x, int32_t y) {
    GUIB_Screen *s = GUIB_VirtualScreen(win);
    return s->pixels[y * s->width + x];
  }
};

}  // namespace

TEST_F(DeskWidgets, ButtonClickAndDragOffThroughTheCapture) {
  c_GUIB_Button *b = new c_GUIB_Button(At(10, 10, 60, 20));
  Step(1);
  Mouse(GUIB_WM_MOUSEMOVE, 20, 15);
  Mouse(GUIB_WM_LBUTTONDOWN, 20, 15);
  EXPECT_EQ(desk->GetCaptureWidget(), b);
  Mouse(GUIB_WM_MOUSEMOVE, 150, 100);  // off the button, still captured
  EXPECT_EQ(b->GetButtonState(), (uint32_t)GUIB_BTN_TRACKING);
  Mouse(GUIB_WM_LBUTTONUP, 150, 100);
  EXPECT_EQ(log.Count(GUIB_EV_CLICKED), 0u);
  EXPECT_EQ(desk->GetCaptureWidget(), nullptr);
  Mouse(GUIB_WM_MOUSEMOVE, 21, 15);
  Mouse(GUIB_WM_LBUTTONDOWN, 21, 15);
  Mouse(GUIB_WM_MOUSEMOVE, 150, 100);
  Mouse(GUIB_WM_MOUSEMOVE, 22, 16);  // back in before the release
  Mouse(GUIB_WM_LBUTTONUP, 22, 16);
  EXPECT_EQ(log.Count(GUIB_EV_CLICKED), 1u);
}

TEST_F(DeskWidgets, HeldButtonRepeatsOnTheDesktopsTicks) {
  new c_GUIB_Button(At(10, 10, 60, 20));
  Step(30);  // past the first tick period
  Mouse(GUIB_WM_MOUSEMOVE, 20, 15);
  const uint32_t pressed = now;
  GUIB_VirtualMouse(win, GUIB_WM_LBUTTONDOWN, 20, 15);
  desk->Update();  // the press is dispatched after this iteration's tick
  std::vector<uint32_t> at;
  for (int i = 0; i < 40; i++) {
    size_t n = log.Count(GUIB_EV_REPEAT);
    Step(10);
    if (log.Count(GUIB_EV_REPEAT) != n) at.push_back(now - pressed);
  }
  EXPECT_EQ(at, (std::vector<uint32_t>{260, 320, 380}));  // first tick after 250, then > 50
  Mouse(GUIB_WM_LBUTTONUP, 20, 15);
  EXPECT_EQ(log.Count(GUIB_EV_CLICKED), 1u);
}

TEST_F(DeskWidgets, ScrollBarDragKeepsTheCaptureOutsideTheBar) {
  c_GUIB_ScrollBar *bar = new c_GUIB_ScrollBar(At(180, 0, 16, 100));
  bar->SetInfo({0, 100, 0, 25, 1, 0});
  Step(1);
  Mouse(GUIB_WM_MOUSEMOVE, 188, 20);
  Mouse(GUIB_WM_LBUTTONDOWN, 188, 20);  // on the thumb (track 16 .. 84, thumb 17 long)
  ASSERT_TRUE(bar->IsDragging());
  Mouse(GUIB_WM_MOUSEMOVE, 20, 50);   // far to the left of the bar
  Mouse(GUIB_WM_MOUSEMOVE, 20, 150);  // and below it: the end
  Mouse(GUIB_WM_LBUTTONUP, 20, 150);
  EXPECT_EQ(log.P1(GUIB_EV_SCROLLING), (std::vector<intptr_t>{44, 75}));
  EXPECT_EQ(log.P1(GUIB_EV_SCROLL), std::vector<intptr_t>{75});
  EXPECT_EQ(desk->GetCaptureWidget(), nullptr);
  // The increment arrow at the bottom, clicked through the desktop, is at the end too.
  log.events.clear();
  Mouse(GUIB_WM_MOUSEMOVE, 188, 95);
  Mouse(GUIB_WM_LBUTTONDOWN, 188, 95);
  Mouse(GUIB_WM_LBUTTONUP, 188, 95);
  EXPECT_TRUE(log.events.empty());
  Mouse(GUIB_WM_MOUSEMOVE, 188, 5);
  Mouse(GUIB_WM_LBUTTONDOWN, 188, 5);
  Mouse(GUIB_WM_LBUTTONUP, 188, 5);
  EXPECT_EQ(log.P1(GUIB_EV_SCROLL), std::vector<intptr_t>{74});
}

TEST_F(DeskWidgets, ListBoxTakesFocusKeysAndModifiers) {
  c_GUIB_ListBox *l = new c_GUIB_ListBox(At(0, 0, 120, 150));  // 10 rows
  for (int i = 0; i < 30; i++) l->AddItem(std::string(i % 4 + 1, 'a').c_str());
  l->SetTextColor(4, kRed);
  Step(1);
  Mouse(GUIB_WM_MOUSEMOVE, 10, 15 + 8);
  Mouse(GUIB_WM_LBUTTONDOWN, 10, 15 + 8);  // item 1
  Mouse(GUIB_WM_LBUTTONUP, 10, 15 + 8);
  EXPECT_EQ(desk->GetFocusWidget(), l);
  EXPECT_EQ(l->GetCurrent(), 1u);
  GUIB_VirtualSetKey(GUIB_VK_LSHIFT, 1, 0);
  Mouse(GUIB_WM_LBUTTONDOWN, 10, 45 + 8);  // Shift-click on item 3
  Mouse(GUIB_WM_LBUTTONUP, 10, 45 + 8);
  EXPECT_EQ(l->IsSelected(1) + l->IsSelected(2) + l->IsSelected(3), 3u);
  Key(40);  // Shift+Down: the range grows from the anchor
  EXPECT_EQ(l->GetCurrent(), 4u);
  EXPECT_EQ(l->IsSelected(1), 1u);
  GUIB_VirtualSetKey(GUIB_VK_LSHIFT, 0, 0);
  Key(34);  // Page Down: 4 + 10 - 1
  EXPECT_EQ(l->GetCurrent(), 13u);
  EXPECT_EQ(l->IsSelected(1), 0u);
  EXPECT_EQ(l->GetTop(), 4u);
  // What reaches the screen: rows 4 .. 13, the bar on the right.
  Step(1);
  for (int r = 0; r < 10; r++) {
    int letters = 0, run = 0;
    for (int x = 0; x <= 104; x++) {
      bool ink = x < 104 && ScreenPixel(x, r * 15 + 6) == kRed;
      if (ink) {
        run++;
      } else {
        letters += run == 5;
        run = 0;
      }
    }
    EXPECT_EQ(letters, (4 + r) % 4 + 1) << "row " << r;
  }
  // The wheel over the list moves the current item.
  GUIB_VirtualInfo vi;
  GUIB_VirtualGetInfo(win, &vi);
  GUIB_VirtualWheel(win, 240, vi.x + 10, vi.y + 40);
  Step(1);
  EXPECT_EQ(l->GetCurrent(), 11u);
}

namespace {

// What a handler does to its own widget when it sees `on` (once).
struct Action {
  uint32_t on;
  enum What { Disable, Hide, Release, Close } what;
  bool done = false;
  static uint32_t Handler(c_GUIB_Window *w, uintptr_t user, uint32_t ev, intptr_t, intptr_t) {
    Action *a = (Action *)user;
    if (ev != a->on || a->done) return 0;
    a->done = true;
    Apply(w, a->what);
    return 0;
  }
  static void Apply(c_GUIB_Window *w, What what) {
    switch (what) {
      case Disable:
        w->Enable(false);
        break;
      case Hide:
        w->Show(false);
        break;
      case Release:
        w->Release();
        break;
      case Close:
        w->Close();
        break;
    }
  }
};

}  // namespace

TEST_F(DeskWidgets, ArrowClickWhoseHandlerReleasesTheBar) {
  // The release reaches the arrow through the capture, not through the bar.
  c_GUIB_ScrollBar *bar = new c_GUIB_ScrollBar(At(180, 0, 16, 100));
  bar->SetInfo({0, 100, 0, 25, 1, 0});
  Action release = {GUIB_EV_SCROLL, Action::Release};
  bar->AddHandler(Action::Handler, (uintptr_t)&release);
  const uint32_t id = bar->GetId();
  Step(1);
  Mouse(GUIB_WM_MOUSEMOVE, 188, 95);
  Mouse(GUIB_WM_LBUTTONDOWN, 188, 95);
  ASSERT_EQ(desk->GetCaptureWidget(), bar->GetIncButton());
  Mouse(GUIB_WM_LBUTTONUP, 188, 95);
  EXPECT_TRUE(release.done);
  EXPECT_EQ(log.P1(GUIB_EV_SCROLL), std::vector<intptr_t>{1});
  EXPECT_EQ(ctx->Lookup(id), nullptr);
  EXPECT_EQ(desk->GetCaptureWidget(), nullptr);
  c_GUIB_Window **kids;
  uint32_t n;
  ASSERT_EQ(desk->GetChildren(&kids, &n), 0u);
  EXPECT_EQ(n, 0u);
  GUIB_FreeChildren(kids, n);
  Mouse(GUIB_WM_MOUSEMOVE, 20, 20);
  Step(1);
}

TEST_F(DeskWidgets, HeldWidgetDisabledHiddenOrDestroyedGivesTheCaptureBack) {
  struct Case {
    const char *what;
    bool bar;     // a thumb drag of a scroll bar, else a held button
    uint32_t on;  // the widget's own event whose handler acts; 0: the test acts
    Action::What act;
  } cases[] = {
      {"button disabled by its auto-repeat", false, GUIB_EV_REPEAT, Action::Disable},
      {"button hidden while held", false, 0, Action::Hide},
      {"button closed while held", false, 0, Action::Close},
      {"bar disabled mid-drag", true, GUIB_EV_SCROLLING, Action::Disable},
      {"bar hidden mid-drag", true, GUIB_EV_SCROLLING, Action::Hide},
      {"bar released mid-drag", true, GUIB_EV_SCROLLING, Action::Release},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    EventLog other;
    c_GUIB_Button *probe = new c_GUIB_Button(
        GUIB_CreateParams{100, 120, 60, 20, 0, 0, desk, ctx, EventLog::Handler, (uintptr_t)&other});
    c_GUIB_Window *w;
    if (c.bar) {
      c_GUIB_ScrollBar *bar = new c_GUIB_ScrollBar(At(180, 0, 16, 100));
      bar->SetInfo({0, 100, 0, 25, 1, 0});
      w = bar;
    } else {
      w = new c_GUIB_Button(At(10, 10, 60, 20));
    }
    Action action = {c.on, c.act};
    w->AddHandler(Action::Handler, (uintptr_t)&action);
    const uint32_t id = w->GetId();
    Step(30);
    const int32_t x = c.bar ? 188 : 20, y = c.bar ? 20 : 15;
    Mouse(GUIB_WM_MOUSEMOVE, x, y);
    Mouse(GUIB_WM_LBUTTONDOWN, x, y);
    ASSERT_EQ(desk->GetCaptureWidget(), w);
    if (c.bar) {
      Mouse(GUIB_WM_MOUSEMOVE, x, y + 20);  // the drag handler acts
    } else if (c.on) {
      for (int i = 0; i < 30 && !action.done; i++) Step(10);  // the repeat handler acts
    } else {
      Action::Apply(w, c.act);
    }
    Step(1);
    c_GUIB_Window *alive = ctx->Lookup(id);
    EXPECT_EQ(alive != nullptr, c.act == Action::Disable || c.act == Action::Hide);
    EXPECT_EQ(desk->GetCaptureWidget(), nullptr);
    if (alive) {
      // The press or drag it was tracking is dropped.
      if (c.bar)
        EXPECT_FALSE(((c_GUIB_ScrollBar *)alive)->IsDragging());
      else
        EXPECT_EQ(((c_GUIB_Button *)alive)->GetButtonState(), 0u);
      const size_t repeats = log.Count(GUIB_EV_REPEAT);
      Step(200);
      EXPECT_EQ(log.Count(GUIB_EV_REPEAT), repeats);
    }
    // The window still answers the mouse.
    Mouse(GUIB_WM_MOUSEMOVE, 110, 125);
    Mouse(GUIB_WM_LBUTTONDOWN, 110, 125);
    Mouse(GUIB_WM_LBUTTONUP, 110, 125);
    EXPECT_EQ(other.Count(GUIB_EV_CLICKED), 1u);
    if (alive) {
      alive->Release();  // the lookup's reference
      alive->Release();  // the tree's
    }
    probe->Release();
    log.events.clear();
    Step(1);
  }
}

TEST_F(DeskWidgets, CaptureTakenByAnotherWidgetIsTakenFromTheFirst) {
  EventLog other;
  new c_GUIB_Button(
      GUIB_CreateParams{100, 120, 60, 20, 0, 0, desk, ctx, EventLog::Handler, (uintptr_t)&other});
  c_GUIB_Button *taker = new c_GUIB_Button(At(100, 10, 60, 20));
  c_GUIB_Button *held = new c_GUIB_Button(At(10, 10, 60, 20));  // front-most
  Step(30);
  Mouse(GUIB_WM_MOUSEMOVE, 20, 15);
  Mouse(GUIB_WM_LBUTTONDOWN, 20, 15);
  ASSERT_EQ(desk->GetCaptureWidget(), held);
  taker->SetCapture();
  EXPECT_EQ(desk->GetCaptureWidget(), taker);
  // The first holder no longer counts as captured and drops the press it was tracking.
  EXPECT_FALSE(held->GetFlags() & GUIB_F_CAPTURED);
  EXPECT_EQ(held->GetButtonState(), 0u);
  Step(400);
  EXPECT_EQ(log.Count(GUIB_EV_REPEAT), 0u);
  Mouse(GUIB_WM_LBUTTONUP, 20, 15);
  taker->ReleaseCapture();
  EXPECT_EQ(desk->GetCaptureWidget(), nullptr);
  // The widget behind gets its clicks: the first holder is hit only where it lies.
  Mouse(GUIB_WM_MOUSEMOVE, 110, 125);
  Mouse(GUIB_WM_LBUTTONDOWN, 110, 125);
  Mouse(GUIB_WM_LBUTTONUP, 110, 125);
  EXPECT_EQ(other.Count(GUIB_EV_CLICKED), 1u);
  EXPECT_EQ(log.Count(GUIB_EV_CLICKED), 0u);
  // A release by the first holder leaves a later holder's capture alone.
  Mouse(GUIB_WM_LBUTTONDOWN, 20, 15);
  taker->SetCapture();
  held->ReleaseCapture();
  EXPECT_EQ(desk->GetCaptureWidget(), taker);
  taker->ReleaseCapture();
}
