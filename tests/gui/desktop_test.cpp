// Desktop and host window: SetMode (class, placement, titles, icon, failures), the pump
// iteration (closing, deferred destructions, tick timing), WM_PAINT and the root's
// query messages.
#include "desktop_fixture.h"

TEST_F(DeskTest, DefaultWindowIsCentredWithTheDefaultTitleAndClass) {
  EXPECT_EQ(desk->GetMode(), GUIB_MODE_NONE);
  EXPECT_TRUE(desk->GetFlags() & GUIB_F_ACTIVATABLE);
  GUIB_VirtualSetClock(0xBEEF);
  ASSERT_EQ(desk->SetMode(1, nullptr), 0u);
  EXPECT_EQ(desk->GetMode(), GUIB_MODE_WINDOW);
  GUIB_VirtualInfo vi;
  ASSERT_TRUE(GUIB_VirtualGetInfo(desk->GetHostWindow(), &vi));
  EXPECT_STREQ(vi.className, "Class_beef");
  EXPECT_EQ(std::u16string(vi.title), u"TMW's GUI desktop");
  EXPECT_EQ(vi.style, 0xCA0000u);
  EXPECT_EQ(vi.x, (1024 - 200) / 2);
  EXPECT_EQ(vi.y, (768 - 100) / 2);
  EXPECT_EQ(vi.width, 200);
  EXPECT_EQ(vi.height, 100);
  EXPECT_TRUE(vi.visible && vi.enabled && !vi.activated);
  EXPECT_EQ(vi.userData, desk);
  EXPECT_TRUE(GUIB_VirtualClassRegistered("CLASS_BEEF"));

  // Mode 0 destroys the window and unregisters its class.
  uintptr_t old = desk->GetHostWindow();
  EXPECT_EQ(desk->SetMode(0, nullptr), 0u);
  EXPECT_FALSE(GUIB_VirtualGetInfo(old, nullptr));
  EXPECT_FALSE(GUIB_VirtualClassRegistered("Class_beef"));
  EXPECT_EQ(desk->GetHostWindow(), 0u);
}

TEST_F(DeskTest, ParametersGiveClassStyleTitleAndIcon) {
  GUIB_VirtualSetScreenSize(801, 601);  // odd sizes: the division rounds towards zero
  GUIB_WindowParams p = {0x80880000u, 0x8, "PatchWnd", "Ranmoor patch", nullptr, 0x1234};
  ASSERT_EQ(desk->SetMode(1, &p), 0u);
  GUIB_VirtualInfo vi;
  ASSERT_TRUE(GUIB_VirtualGetInfo(desk->GetHostWindow(), &vi));
  EXPECT_STREQ(vi.className, "PatchWnd");
  EXPECT_EQ(std::u16string(vi.title), u"Ranmoor patch");
  EXPECT_EQ(vi.style, 0x80880000u);
  EXPECT_EQ(vi.exStyle, 0x8u);
  EXPECT_EQ(vi.x, 300);
  EXPECT_EQ(vi.y, 250);
  EXPECT_EQ(vi.smallIcon, 0x1234u);
  EXPECT_EQ(vi.bigIcon, 0x1234u);
  // A second SetMode replaces the window; the UTF-16 title wins over the ANSI one.
  uintptr_t first = desk->GetHostWindow();
  p.titleW = u"\u0416 patch";
  ASSERT_EQ(desk->SetMode(1, &p), 0u);
  EXPECT_FALSE(GUIB_VirtualGetInfo(first, nullptr));
  ASSERT_TRUE(GUIB_VirtualGetInfo(desk->GetHostWindow(), &vi));
  EXPECT_EQ(std::u16string(vi.title), u"\u0416 patch");
  EXPECT_EQ(GUIB_VirtualWindowCount(), 1u);
  // Without UTF-16 titles the title goes in ANSI, "?" for what does not fit a byte.
  GUIB_VirtualFailNext(3);
  ASSERT_EQ(desk->SetMode(1, &p), 0u);
  ASSERT_TRUE(GUIB_VirtualGetInfo(desk->GetHostWindow(), &vi));
  EXPECT_EQ(std::u16string(vi.title), u"? patch");
  p.titleW = nullptr;
  GUIB_VirtualFailNext(3);
  ASSERT_EQ(desk->SetMode(1, &p), 0u);
  ASSERT_TRUE(GUIB_VirtualGetInfo(desk->GetHostWindow(), &vi));
  EXPECT_EQ(std::u16string(vi.title), u"Ranmoor patch");
  GUIB_VirtualSetScreenSize(1024, 768);
}

TEST_F(DeskTest, FailuresLeaveTheDesktopWithoutWindow) {
  struct Case {
    uint32_t mode, fail, want;
  } cases[] = {{2, 0, 7}, {1, 1, 4}, {1, 2, 4}};
  for (const Case &c : cases) {
    ASSERT_EQ(desk->SetMode(1, nullptr), 0u);
    GUIB_VirtualFailNext(c.fail);
    GUIB_VirtualSetClock(0x77);
    EXPECT_EQ(desk->SetMode(c.mode, nullptr), c.want) << c.mode << " " << c.fail;
    if (c.mode == 2) {
      // An unknown mode changes nothing.
      EXPECT_EQ(desk->GetMode(), GUIB_MODE_WINDOW);
      EXPECT_NE(desk->GetHostWindow(), 0u);
      desk->SetMode(0, nullptr);
      continue;
    }
    EXPECT_EQ(desk->GetMode(), GUIB_MODE_NONE);
    EXPECT_EQ(desk->GetHostWindow(), 0u);
    EXPECT_EQ(GUIB_VirtualWindowCount(), 0u);
    EXPECT_FALSE(GUIB_VirtualClassRegistered("Class_77"));
    // The pump still runs; nothing is presented.
    Probe *w = Add(0, 0, 10, 10);
    EXPECT_EQ(desk->Update(), 1u);
    EXPECT_EQ(w->draws, 1);
    w->Release();
  }
}

TEST_F(DeskTest, AnExistingClassIsAccepted) {
  GUIB_WindowParams p = {0x80880000u, 0, "Shared", "a", nullptr, 0};
  ASSERT_EQ(GUIB_HostRegisterClass("Shared"), 0u);
  EXPECT_EQ(desk->SetMode(1, &p), 0u);
  desk->SetMode(0, nullptr);
  EXPECT_FALSE(GUIB_VirtualClassRegistered("Shared"));
}

TEST_F(DeskTest, CloseEndsThePumpWithoutComposing) {
  uintptr_t win = Window();
  Probe *w = Add(0, 0, 50, 50);
  EXPECT_EQ(desk->Update(), 1u);
  // The close request is dispatched by the pump; the default procedure destroys the
  // window and the desktop is no longer reached.
  GUIB_VirtualPost(win, GUIB_WM_CLOSE, 0, 0);
  EXPECT_EQ(desk->Update(), 1u);
  EXPECT_TRUE(desk->IsClosed());
  EXPECT_FALSE(GUIB_VirtualGetInfo(win, nullptr));
  w->SetColor(0xFF0000FF);
  w->Close();
  EXPECT_EQ(desk->Update(), 0u);
  EXPECT_EQ(desk->Update(), 0u);
  EXPECT_EQ(w->draws, 1);                      // no redraw
  c_GUIB_Window *l = ctx->Lookup(w->GetId());  // no pending destruction either
  EXPECT_EQ(l, w);
  if (l) l->Release();
  EXPECT_EQ(desk->WindowMessage(GUIB_WM_LBUTTONDOWN, 0, 0), 0u);  // default procedure
  EXPECT_TRUE(w->input.empty());
}

TEST_F(DeskTest, ClosedWidgetGoesBeforeTheRedrawPass) {
  Probe *a = new Probe(Params(0, 0, 20, 20, desk), 0xFF112233, &log, "a");
  Probe *b = new Probe(Params(30, 0, 20, 20, desk), 0xFF112233, &log, "b");
  Probe *kid = new Probe(Params(0, 0, 5, 5, b), 0xFF112233, &log, "kid");
  desk->Update();
  log.clear();
  a->MarkDirty();
  uint32_t id = b->GetId();
  EXPECT_EQ(b->Close(), 0u);
  EXPECT_EQ(b->Close(), 0u);  // a second request for the same id is dropped later
  c_GUIB_Window *l = ctx->Lookup(id);
  ASSERT_EQ(l, b);
  l->Release();
  EXPECT_EQ(desk->Update(), 1u);
  EXPECT_EQ(log, (std::vector<std::string>{"b:gone", "kid:gone", "a:draw"}));
  EXPECT_EQ(ctx->Lookup(id), nullptr);
  (void)kid;
}

static uint32_t Veto(c_GUIB_Window *, uintptr_t, uint32_t ev, intptr_t, intptr_t) {
  return ev == GUIB_EV_CLOSE ? 9 : 0;
}

TEST_F(DeskTest, VetoedCloseKeepsTheWidget) {
  Probe *w = Add(0, 0, 10, 10);
  w->AddHandler(Veto, 0);
  EXPECT_EQ(w->Close(), 9u);
  desk->Update();
  c_GUIB_Window *l = ctx->Lookup(w->GetId());
  EXPECT_EQ(l, w);
  l->Release();
}

static uint32_t ReleaseOnClose(c_GUIB_Window *w, uintptr_t, uint32_t ev, intptr_t, intptr_t) {
  if (ev == GUIB_EV_CLOSE) w->Release();
  return 0;
}

TEST_F(DeskTest, CloseWhoseHandlerReleasesTheWidget) {
  Probe *w = Add(0, 0, 10, 10);
  const uint32_t id = w->GetId();
  w->AddHandler(ReleaseOnClose, 0);
  EXPECT_EQ(w->Close(), 0u);
  EXPECT_EQ(ctx->Lookup(id), nullptr);
  desk->Update();  // the pending id finds nothing
  EXPECT_EQ(desk->Update(), 1u);
}

TEST_F(DeskTest, TicksStartAfterThePeriodAndComeEveryIteration) {
  Probe *w = Add(0, 0, 10, 10);
  desk->Update();
  GUIB_VirtualSetClock(1020);  // created at 1000: 20 ms are not more than the period
  desk->Update();
  EXPECT_TRUE(w->ticks.empty());
  GUIB_VirtualSetClock(1021);
  desk->Update();
  desk->Update();
  GUIB_VirtualSetClock(5000);
  desk->Update();
  EXPECT_EQ(w->ticks, (std::vector<uint32_t>{1021, 1021, 5000}));
  // Hidden and disabled widgets get the tick too.
  w->Show(false);
  w->Enable(false);
  desk->Update();
  EXPECT_EQ(w->ticks.size(), 4u);
}

TEST_F(DeskTest, TicksSurviveAWrapOfTheTickCount) {
  desk->Release();
  GUIB_VirtualSetClock(0xFFFFFFF0u);
  desk = new c_GUIB_Desktop(Params(0, 0, 200, 100, nullptr));
  Probe *w = Add(0, 0, 10, 10);
  GUIB_VirtualSetClock(0xFFFFFFFFu);  // 15 ms after creation
  desk->Update();
  EXPECT_TRUE(w->ticks.empty());
  GUIB_VirtualSetClock(0x10);  // 32 ms after creation
  desk->Update();
  GUIB_VirtualSetClock(0xFFFFFFF5u);  // much later, elapsed wraps: ticks go on
  desk->Update();
  EXPECT_EQ(w->ticks, (std::vector<uint32_t>{0x10, 0xFFFFFFF5u}));
}

TEST_F(DeskTest, PaintPresentsTheUpdateRectangleFromTheBackBuffer) {
  uintptr_t win = Window();
  Probe *w = Add(0, 0, 200, 100, nullptr, 0xFF445566);
  desk->Update();  // composed, presented, and the first WM_PAINT of the shown window
  GUIB_Screen *s = GUIB_VirtualScreen(win);
  EXPECT_EQ(ScreenPixel(199, 99), 0xFF445566u);
  // Spoil the screen, then let the window ask for a repaint of a part.
  for (int i = 0; i < s->width * s->height; i++) s->pixels[i] = 0;
  GUIB_VirtualInfo before, after;
  GUIB_VirtualGetInfo(win, &before);
  GUIB_VirtualInvalidate(win, {10, 20, 30, 40});
  desk->Update();
  GUIB_VirtualGetInfo(win, &after);
  EXPECT_EQ(after.paints, before.paints + 1);
  EXPECT_EQ(ScreenPixel(10, 20), 0xFF445566u);
  EXPECT_EQ(ScreenPixel(29, 39), 0xFF445566u);
  EXPECT_EQ(ScreenPixel(30, 39), 0u);
  EXPECT_EQ(ScreenPixel(9, 20), 0u);
  EXPECT_EQ(desk->WindowMessage(GUIB_WM_ERASEBKGND, 0, 0), 1u);
  (void)w;
}

TEST_F(DeskTest, DesktopPositionOffsetsPresentation) {
  desk->Release();
  desk = new c_GUIB_Desktop(Params(5, 7, 40, 30, nullptr));
  uintptr_t win = Window();
  Add(0, 0, 40, 30, nullptr, 0xFF0A0B0C);
  desk->Update();
  EXPECT_EQ(ScreenPixel(5, 7), 0xFF0A0B0Cu);
  EXPECT_NE(ScreenPixel(4, 7), 0xFF0A0B0Cu);
  (void)win;
}

TEST_F(DeskTest, RootQueriesAndFeedback) {
  Probe *a = Add(0, 0, 10, 10), *b = Add(0, 0, 10, 10), *c = Add(0, 0, 10, 10);
  b->Enable(false);
  c_GUIB_Window *root = nullptr;
  a->SendToParent(GUIB_MSG_GETROOT, (uintptr_t)&root, 0);
  EXPECT_EQ(root, desk);
  GUIB_VirtualSetKey(GUIB_VK_RCONTROL, 1, 0);
  GUIB_VirtualSetKey(GUIB_VK_CAPITAL, 0, 1);
  uint32_t mods = 0;
  a->SendToParent(GUIB_MSG_MODIFIERS, (uintptr_t)&mods, 0);
  EXPECT_EQ(mods, GUIB_KEY_RCTRL | GUIB_KEY_CTRL | GUIB_KEY_CAPSLOCK);
  a->SendFeedback(77);
  EXPECT_EQ(a->feedback, std::vector<uint32_t>{77});
  EXPECT_TRUE(b->feedback.empty());  // disabled widgets are skipped
  EXPECT_EQ(c->feedback, std::vector<uint32_t>{77});
  EXPECT_EQ(desk->Message(GUIB_MSG_COMPOSE, 0, 0), 0u);
}

TEST_F(DeskTest, DestroyingTheDesktopReleasesTheTreeAndTheWindow) {
  GUIB_WindowParams p = {0x80880000u, 0, "Gone", "t", nullptr, 0};
  ASSERT_EQ(desk->SetMode(1, &p), 0u);
  Probe *a = new Probe(Params(0, 0, 20, 20, desk), 0xFF112233, &log, "a");
  a->SetFocus();
  a->SetCapture();
  desk->Update();
  log.clear();
  a->Close();
  desk->Release();
  desk = nullptr;
  EXPECT_EQ(log, std::vector<std::string>{"a:gone"});
  EXPECT_EQ(GUIB_VirtualWindowCount(), 0u);
  EXPECT_FALSE(GUIB_VirtualClassRegistered("Gone"));
}

TEST_F(DeskTest, BareDesktopIsPresentedBlack) {
  uintptr_t win = Window();
  desk->Update();
  EXPECT_EQ(ScreenPixel(0, 0), 0xFF000000u);
  EXPECT_EQ(ScreenPixel(199, 99), 0xFF000000u);
  (void)win;
}

TEST_F(DeskTest, ReleasingAChildRecomposesWhatLiesBehindIt) {
  uintptr_t win = Window();
  Add(0, 0, 200, 100, nullptr, 0xFF0000FF);
  Probe *top = Add(10, 10, 20, 20, nullptr, 0xFFFF0000);
  desk->Update();
  EXPECT_EQ(ScreenPixel(15, 15), 0xFFFF0000u);
  // The destructor's invalidation walks the desktop's children while top is still
  // listed among them.
  top->Release();
  desk->Update();
  EXPECT_EQ(ScreenPixel(15, 15), 0xFF0000FFu);
  (void)win;
}

TEST_F(DeskTest, MainLoopEndsWhenTheWindowIsClosed) {
  uintptr_t win = Window();
  Probe *w = Add(0, 0, 10, 10);
  int iterations = 0;
  for (bool running = true; running; iterations++) {
    if (iterations == 3) GUIB_VirtualPost(win, GUIB_WM_CLOSE, 0, 0);
    GUIB_HostWaitInput(iterations == 3 ? 60000 : 1);  // queued input ends the wait at once
    if (!desk->Update()) running = false;
  }
  EXPECT_EQ(iterations, 5);  // the close is dispatched in the fourth, the fifth answers 0
  EXPECT_EQ(w->draws, 1);
}
