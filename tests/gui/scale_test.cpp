// The desktop on high-DPI monitors of the virtual host: the whole scale floor(DPI / 96)
// sizes the window, every desktop pixel is presented as a scale × scale block, mouse
// positions are divided back (a click at the scaled place of a button presses it), and
// WM_DPICHANGED rescales a window that exists.
#include "desktop_fixture.h"
#include "guib_widgets.h"

namespace {

// A widget with detail down to single pixels: a colour per column band, a diagonal line
// and a frame, so that a shifted or smeared presentation shows.
class Pattern : public c_GUIB_Window {
 public:
  explicit Pattern(const GUIB_CreateParams &p) : c_GUIB_Window(p) { MarkDirty(); }
  void Draw() override {
    c_GUIB_Bitmap *b = GetBitmap();
    GUIB_Rect r = GetClientRect();
    for (int32_t x = 0; x < r.right; x++) {
      b->SetColor(0xFF000000u | (uint32_t)(x * 37 % 256) << 16 | (uint32_t)(x * 11 % 256));
      b->FillRect(x, 0, x + 1, r.bottom);
    }
    b->SetColor(0xFFFFFFFFu);
    b->DrawLine(0, 0, r.right - 1, r.bottom - 1);
    b->SetColor(0xFF00FF00u);
    b->FrameRect(r);
    Invalidate(r);
  }
};

uint32_t CountClicks(c_GUIB_Window *, uintptr_t user, uint32_t event, intptr_t, intptr_t) {
  if (event == GUIB_EV_CLICKED) ++*(int *)user;
  return 0;
}

struct Scaled : DeskTest {
  int clicks = 0;
  c_GUIB_Button *button = nullptr;
  Probe *marker = nullptr;  // opaque: recomposing it gives the same pixels

  void TearDown() override {
    DeskTest::TearDown();
    GUIB_VirtualSetDpi(96);
  }
  // The scene of every test: a pattern over most of the desktop, a button at 120, 60,
  // a plain block at 150, 10.
  void Build(c_GUIB_Desktop *d) {
    new Pattern(Params(10, 5, 100, 80, d));
    marker = new Probe(Params(150, 11, 31, 21, d), 0xFF2040C0u);
    GUIB_CreateParams p = Params(120, 60, 60, 16, d);
    p.handler = CountClicks;
    p.user = (uintptr_t)&clicks;
    button = new c_GUIB_Button(p);
    button->SetText("Ok");
  }
  // The frame the same scene shows at 96 DPI, one value per desktop pixel.
  std::vector<uint32_t> Frame96() {
    GUIB_VirtualSetDpi(96);
    c_GUIB_Desktop *d = new c_GUIB_Desktop(Params(0, 0, 200, 100, nullptr));
    Build(d);
    EXPECT_EQ(d->SetMode(1, nullptr), 0u);
    d->Update();
    d->Update();
    GUIB_Screen *s = GUIB_VirtualScreen(d->GetHostWindow());
    std::vector<uint32_t> f(s->pixels, s->pixels + 200 * 100);
    d->Release();
    return f;
  }
  // Number of screen pixels that are not the 96-DPI frame's pixel (x / k, y / k).
  int Mismatches(const std::vector<uint32_t> &frame, int32_t k) {
    GUIB_Screen *s = GUIB_VirtualScreen(desk->GetHostWindow());
    EXPECT_EQ(s->width, 200 * k);
    EXPECT_EQ(s->height, 100 * k);
    if (s->width != 200 * k || s->height != 100 * k) return -1;
    int bad = 0;
    for (int32_t y = 0; y < s->height; y++)
      for (int32_t x = 0; x < s->width; x++)
        bad += s->pixels[y * s->width + x] != frame[(y / k) * 200 + x / k];
    return bad;
  }
  void Click(int32_t x, int32_t y) {
    uintptr_t w = desk->GetHostWindow();
    GUIB_VirtualMouse(w, GUIB_WM_MOUSEMOVE, x, y);
    GUIB_VirtualMouse(w, GUIB_WM_LBUTTONDOWN, x, y);
    desk->Update();
    GUIB_VirtualMouse(w, GUIB_WM_LBUTTONUP, x, y);
    desk->Update();
  }
};

}  // namespace

TEST_F(Scaled, WindowPresentationAndClicksFollowTheWholeScale) {
  std::vector<uint32_t> frame = Frame96();
  struct Case {
    uint32_t dpi;
    int32_t scale;
  } cases[] = {{96, 1}, {120, 1}, {143, 1}, {144, 1}, {192, 2}, {288, 3}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.dpi);
    desk->Release();
    desk = new c_GUIB_Desktop(Params(0, 0, 200, 100, nullptr));
    Build(desk);
    marker->SetColor(0xFFFFFF00u);
    GUIB_VirtualSetDpi(c.dpi);
    uintptr_t win = Window();
    EXPECT_EQ(desk->GetScale(), (uint32_t)c.scale);
    GUIB_VirtualInfo vi;
    ASSERT_TRUE(GUIB_VirtualGetInfo(win, &vi));
    EXPECT_EQ(vi.width, 200 * c.scale);
    EXPECT_EQ(vi.height, 100 * c.scale);
    EXPECT_EQ(vi.x, (1024 - 200 * c.scale) / 2);  // centred at its scaled size
    EXPECT_EQ(vi.y, (768 - 100 * c.scale) / 2);
    desk->Update();
    desk->Update();  // the first WM_PAINT has shown the whole window
    marker->SetColor(0xFF2040C0u);
    desk->Update();  // the change reaches the screen through the dirty rectangles only
    EXPECT_EQ(Mismatches(frame, c.scale), 0);

    // The button covers desktop x 120..179, y 60..75: the last screen pixel before it
    // misses, its first and last screen pixels hit.
    clicks = 0;
    Click(120 * c.scale - 1, 60 * c.scale + 5);
    EXPECT_EQ(clicks, 0);
    Click(120 * c.scale, 60 * c.scale);
    EXPECT_EQ(clicks, 1);
    Click(180 * c.scale - 1, 76 * c.scale - 1);
    EXPECT_EQ(clicks, 2);
    Click(180 * c.scale, 70 * c.scale);
    EXPECT_EQ(clicks, 2);
  }
}

TEST_F(Scaled, MousePositionsReachWidgetsInDesktopPixels) {
  GUIB_VirtualSetDpi(192);
  Probe *p = Add(50, 20, 40, 30);
  p->captureOnPress = true;
  uintptr_t win = Window();
  desk->Update();
  GUIB_VirtualMouse(win, GUIB_WM_MOUSEMOVE, 121, 43);  // desktop 60, 21
  GUIB_VirtualMouse(win, GUIB_WM_MOUSEMOVE, 120, 42);  // the same desktop pixel: dropped
  GUIB_VirtualMouse(win, GUIB_WM_LBUTTONDOWN, 121, 43);
  desk->Update();
  // A captured drag beyond the window's left edge: screen -1 is desktop -1, not 0.
  GUIB_VirtualMouse(win, GUIB_WM_MOUSEMOVE, -1, -3);
  GUIB_VirtualMouse(win, GUIB_WM_LBUTTONUP, -1, -3);
  GUIB_VirtualInfo vi;
  GUIB_VirtualGetInfo(win, &vi);
  GUIB_VirtualWheel(win, 120, vi.x + 179, vi.y + 99);  // screen coordinates: desktop 89, 49
  desk->Update();
  ASSERT_EQ(p->Events(), (std::vector<uint32_t>{9, 0, 1, 0, 3, 8}));
  EXPECT_EQ(p->input[1].point.x, 10);
  EXPECT_EQ(p->input[1].point.y, 1);
  EXPECT_EQ(p->input[3].point.x, -51);
  EXPECT_EQ(p->input[3].point.y, -22);
  EXPECT_EQ(p->input[5].point.x, 39);
  EXPECT_EQ(p->input[5].point.y, 29);
}

TEST_F(Scaled, PaintRestoresEveryScreenPixelOfTheUpdateRectangle) {
  GUIB_VirtualSetDpi(192);
  Build(desk);
  uintptr_t win = Window();
  desk->Update();
  desk->Update();
  GUIB_Screen *s = GUIB_VirtualScreen(win);
  std::vector<uint32_t> shown(s->pixels, s->pixels + s->width * s->height);
  // Odd edges: the update rectangle splits desktop pixels.
  GUIB_Rect u = {21, 13, 57, 31};
  for (int32_t y = u.top; y < u.bottom; y++)
    for (int32_t x = u.left; x < u.right; x++) s->pixels[y * s->width + x] = 0x12345678;
  GUIB_VirtualInvalidate(win, u);
  desk->Update();
  int bad = 0;
  for (size_t i = 0; i < shown.size(); i++) bad += s->pixels[i] != shown[i];
  EXPECT_EQ(bad, 0);
}

TEST_F(Scaled, DpiChangeRescalesTheWindowWhereTheSystemSuggests) {
  std::vector<uint32_t> frame = Frame96();
  desk->Release();
  desk = new c_GUIB_Desktop(Params(0, 0, 200, 100, nullptr));
  Build(desk);
  uintptr_t win = Window();
  desk->Update();
  desk->Update();
  GUIB_VirtualInfo before, vi;
  GUIB_VirtualGetInfo(win, &before);
  ASSERT_EQ(desk->GetScale(), 1u);

  GUIB_VirtualChangeDpi(win, 192);
  EXPECT_EQ(desk->GetScale(), 2u);
  GUIB_VirtualGetInfo(win, &vi);
  EXPECT_EQ(vi.width, 400);
  EXPECT_EQ(vi.height, 200);
  EXPECT_EQ(vi.x, before.x);  // the suggested top-left, not centred again
  EXPECT_EQ(vi.y, before.y);
  desk->Update();  // nothing is dirty: the WM_PAINT of the resize shows everything
  EXPECT_EQ(Mismatches(frame, 2), 0);

  // 144 DPI: the suggestion is 1.5 times as large, the window takes the whole scale 1.
  GUIB_VirtualChangeDpi(win, 144);
  EXPECT_EQ(desk->GetScale(), 1u);
  GUIB_VirtualGetInfo(win, &vi);
  EXPECT_EQ(vi.width, 200);
  EXPECT_EQ(vi.height, 100);
  desk->Update();
  EXPECT_EQ(Mismatches(frame, 1), 0);
  clicks = 0;
  Click(150, 68);
  EXPECT_EQ(clicks, 1);

  GUIB_VirtualChangeDpi(win, 192);
  Click(2 * 150, 2 * 68);
  EXPECT_EQ(clicks, 2);
}
