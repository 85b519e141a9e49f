// The desktop's real host window under Win32 (Wine): class and window creation, client
// size, title and user data, presentation through SetDIBitsToDevice, input messages
// through the pump (mouse capture, wheel, keys), closing, and mode 0.
#include <gtest/gtest.h>
#include <windows.h>

#include <vector>

#include "guib_bitmap.h"
#include "guib_desktop.h"
#include "guib_host.h"

namespace {

// Drives a desktop of 120 by 80 through its real Win32 window and checks both sides: what Windows
// reports about the window and its pixels, and what the widgets inside receive. SetMode(1) creates
// the host window and SetMode(0) destroys it. Tests post messages to that window, Pump lets the
// desktop dispatch them, and Pad widgets record the events that reach them. Posted messages have
// no effect until the desktop updates, so each check of input follows a Pump.
struct Seen {
  uint32_t event;
  GUIB_Point point;
  uint32_t buttons;
};

// A widget of one plain colour that logs its input. The constructor marks it dirty so that a later
// update draws it.
class Pad : public c_GUIB_Window {
 public:
  Pad(const GUIB_CreateParams &p, uint32_t color) : c_GUIB_Window(p), color_(color) { MarkDirty(); }
  std::vector<Seen> input;
  std::vector<uint32_t> keys;
  void OnInput(uint32_t event, const GUIB_Point *pt, uint32_t buttons, const GUIB_Rect *) override {
    input.push_back({event, *pt, buttons});
    // Capture lasts from press to release, which keeps drag events coming to this pad when the
    // pointer leaves it.
    if (event == GUIB_IN_LDOWN) SetCapture();
    if (event == GUIB_IN_LUP) ReleaseCapture();
  }
  void Draw() override {
    GetBitmap()->SetColor(color_);
    GetBitmap()->FillRect(GetClientRect());
    Invalidate(GetClientRect());
  }
  uint32_t Message(uint32_t m, uintptr_t p1, uintptr_t p2) override {
    // Only noted in passing: the message still goes to the base class, so its normal handling is
    // unchanged.
    if (m == GUIB_MSG_KEYDOWN) keys.push_back((uint32_t)p1);
    return c_GUIB_Window::Message(m, p1, p2);
  }

 private:
  uint32_t color_;
};

struct DesktopWin : ::testing::Test {
  c_GUIB_Context *ctx = nullptr;
  c_GUIB_Desktop *desk = nullptr;
  void SetUp() override {
    GUIB_InitOptions o = {0};
    GUIB_Init(&o, &ctx);
    desk = new c_GUIB_Desktop({0, 0, 120, 80, 0, 0, nullptr, ctx, nullptr, 0});
  }
  void TearDown() override {
    // The desktop was built on ctx, so it goes before GUIB_Done ends the library.
    if (desk) desk->Release();
    GUIB_Done();
  }
  void Pump(int n = 3) {
    for (int i = 0; i < n; i++) {
      GUIB_HostWaitInput(1);
      desk->Update();
    }
  }
};

}  // namespace

TEST_F(DesktopWin, WindowHasTheDesktopsClientSizeTitleAndUserData) {
  ASSERT_EQ(desk->SetMode(1, nullptr), 0u);  // caption style: the outer size is fitted
  HWND h = (HWND)desk->GetHostWindow();
  ASSERT_TRUE(IsWindow(h));
  RECT rc;
  GetClientRect(h, &rc);
  // The size asked for is that of the client area; caption and frame come on top of it.
  EXPECT_EQ(rc.right - rc.left, 120);
  EXPECT_EQ(rc.bottom - rc.top, 80);
  wchar_t title[64] = {};
  GetWindowTextW(h, title, 64);
  EXPECT_STREQ(title, L"TMW's GUI desktop");
  char cls[64] = {};
  GetClassNameA(h, cls, 64);
  EXPECT_EQ(strncmp(cls, "Class_", 6), 0) << cls;
  EXPECT_EQ((c_GUIB_Desktop *)GetWindowLongPtrA(h, GWLP_USERDATA), desk);
  EXPECT_TRUE(IsWindowVisible(h));
  WNDCLASSA wc;
  ASSERT_TRUE(GetClassInfoA(GetModuleHandleA(nullptr), cls, &wc));
  EXPECT_EQ(wc.style, (UINT)(CS_VREDRAW | CS_HREDRAW | CS_DBLCLKS));

  GUIB_WindowParams p = {0x80880000u, 0, "GuibDeskTest", "Patch title", nullptr, 0};
  // A second SetMode(1) replaces the window instead of changing it: the old window and its class
  // disappear, and h must be fetched again.
  ASSERT_EQ(desk->SetMode(1, &p), 0u);
  EXPECT_FALSE(IsWindow(h));
  EXPECT_FALSE(GetClassInfoA(GetModuleHandleA(nullptr), cls, &wc));  // old class gone
  h = (HWND)desk->GetHostWindow();
  GetWindowTextW(h, title, 64);
  EXPECT_STREQ(title, L"Patch title");
  GetClientRect(h, &rc);
  EXPECT_EQ(rc.right - rc.left, 120);
  EXPECT_EQ(rc.bottom - rc.top, 80);
  EXPECT_EQ(desk->SetMode(0, nullptr), 0u);
  EXPECT_FALSE(IsWindow(h));
  EXPECT_FALSE(GetClassInfoA(GetModuleHandleA(nullptr), "GuibDeskTest", &wc));
  // An unknown mode is refused with 7.
  EXPECT_EQ(desk->SetMode(5, nullptr), 7u);
}

TEST_F(DesktopWin, PresentsInputsAndCloses) {
  GUIB_WindowParams p = {0x80880000u, 0, nullptr, "Desk", nullptr, 0};
  ASSERT_EQ(desk->SetMode(1, &p), 0u);
  HWND h = (HWND)desk->GetHostWindow();
  Pad *back = new Pad({0, 0, 120, 80, 0, 0, desk, ctx, nullptr, 0}, 0xFF102030);
  // Created after back and thus in front of it. It covers x 20 to 59 and y 10 to 39, so pixel 25,
  // 15 shows the pad and 5, 5 the background.
  Pad *pad = new Pad({20, 10, 40, 30, 0, 0, desk, ctx, nullptr, 0}, 0xFFC08040);
  Pump();
  HDC dc = GetDC(h);
  EXPECT_EQ(GetPixel(dc, 25, 15), RGB(0xC0, 0x80, 0x40));
  EXPECT_EQ(GetPixel(dc, 5, 5), RGB(0x10, 0x20, 0x30));
  ReleaseDC(h, dc);

  // A press takes the Win32 capture; a drag outside keeps reaching the pad.
  PostMessageA(h, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(25, 15));
  Pump(1);
  ASSERT_FALSE(pad->input.empty());
  EXPECT_EQ(pad->input.back().event, GUIB_IN_LDOWN);
  // Points arrive relative to the widget: 25 - 20 and 15 - 10.
  EXPECT_EQ(pad->input.back().point.x, 5);
  EXPECT_EQ(pad->input.back().point.y, 5);
  EXPECT_EQ(GetCapture(), h);
  // Coordinates travel as signed 16-bit halves, so -30 is cast through int16_t to survive the
  // packing. Relative to the pad this gives -30 - 20 = -50 and 200 - 10 = 190, far outside it.
  PostMessageA(h, WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM((WORD)(int16_t)-30, 200));
  Pump(1);
  EXPECT_EQ(pad->input.back().event, GUIB_IN_MOVE);
  EXPECT_EQ(pad->input.back().point.x, -50);
  EXPECT_EQ(pad->input.back().point.y, 190);
  PostMessageA(h, WM_LBUTTONUP, 0, MAKELPARAM(25, 15));
  Pump(1);
  EXPECT_EQ(pad->input.back().event, GUIB_IN_LUP);
  // The pad's ReleaseCapture must give up both the Win32 capture and the desktop's own record of
  // it.
  EXPECT_NE(GetCapture(), h);
  EXPECT_EQ(desk->GetCaptureWidget(), nullptr);

  // The wheel comes in screen coordinates.
  POINT sp = {30, 20};
  ClientToScreen(h, &sp);
  // -240 is two wheel steps of 120 downwards. It arrives in the top byte of buttons as 0x82, the
  // count 2 with the high bit set, not as a two's complement -2, which would be 0xFE.
  PostMessageA(h, WM_MOUSEWHEEL, MAKEWPARAM(0, (WORD)(int16_t)-240), MAKELPARAM(sp.x, sp.y));
  Pump(1);
  EXPECT_EQ(pad->input.back().event, GUIB_IN_WHEEL);
  EXPECT_EQ(pad->input.back().buttons >> 24, 0x82u);
  EXPECT_EQ(pad->input.back().point.x, 10);
  EXPECT_EQ(pad->input.back().point.y, 10);

  // Keys follow the focus, not the pointer: the last mouse events went to pad, yet back must get
  // this one.
  back->SetFocus();
  PostMessageA(h, WM_KEYDOWN, 'A', 0);
  Pump(1);
  ASSERT_EQ(back->keys.size(), 1u);
  // The low bit of GetKeyState is the Caps Lock toggle, which decides between A and a; the test
  // has to pass with either setting.
  EXPECT_EQ(back->keys[0] & 0x1FFFF, GUIB_KEY_CHAR | ((GetKeyState(VK_CAPITAL) & 1) ? 'A' : 'a'));

  PostMessageA(h, WM_CLOSE, 0, 0);
  // The update that handles the close still answers 1; the window is gone by then, and each later
  // update answers 0.
  EXPECT_EQ(desk->Update(), 1u);  // the pump dispatches the close
  EXPECT_FALSE(IsWindow(h));
  EXPECT_EQ(desk->Update(), 0u);
  EXPECT_EQ(desk->Update(), 0u);
}

TEST_F(DesktopWin, DpiChangeScalesTheWindowPresentationAndInput) {
  GUIB_WindowParams p = {0x80880000u, 0, nullptr, "Desk", nullptr, 0};
  ASSERT_EQ(desk->SetMode(1, &p), 0u);
  HWND h = (HWND)desk->GetHostWindow();
  new Pad({0, 0, 120, 80, 0, 0, desk, ctx, nullptr, 0}, 0xFF102030);
  Pad *pad = new Pad({20, 10, 40, 30, 0, 0, desk, ctx, nullptr, 0}, 0xFFC08040);
  Pump();
  ASSERT_EQ(desk->GetScale(), 1u);  // the test program is not DPI-aware: 96 DPI

  // As Windows sends it to a per-monitor aware window moved to a 200 % monitor.
  RECT suggested = {50, 40, 50 + 244, 40 + 164};
  // SendMessageA returns only after the window has handled the message, so the new scale can be
  // checked without a Pump. 192 DPI over the base of 96 gives scale 2.
  SendMessageA(h, 0x02E0 /* WM_DPICHANGED */, MAKEWPARAM(192, 192), (LPARAM)&suggested);
  EXPECT_EQ(desk->GetScale(), 2u);
  RECT rc, wr;
  GetClientRect(h, &rc);
  EXPECT_EQ(rc.right - rc.left, 240);
  EXPECT_EQ(rc.bottom - rc.top, 160);
  // The position comes from the suggested rectangle, while the client area is the desktop's size
  // times the scale: 240 by 160.
  GetWindowRect(h, &wr);
  EXPECT_EQ(wr.left, 50);
  EXPECT_EQ(wr.top, 40);
  Pump();
  HDC dc = GetDC(h);
  EXPECT_EQ(GetPixel(dc, 39, 20), RGB(0x10, 0x20, 0x30));  // the pad covers 40..119, 20..79
  EXPECT_EQ(GetPixel(dc, 40, 20), RGB(0xC0, 0x80, 0x40));
  EXPECT_EQ(GetPixel(dc, 119, 79), RGB(0xC0, 0x80, 0x40));
  EXPECT_EQ(GetPixel(dc, 120, 79), RGB(0x10, 0x20, 0x30));
  EXPECT_EQ(GetPixel(dc, 119, 80), RGB(0x10, 0x20, 0x30));
  EXPECT_EQ(GetPixel(dc, 239, 159), RGB(0x10, 0x20, 0x30));
  ReleaseDC(h, dc);
  // Window pixels are divided by the scale and rounded down: 51, 31 becomes 25, 15 on the desktop,
  // and less the pad's origin 20, 10 that is 5, 5.
  PostMessageA(h, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(51, 31));
  PostMessageA(h, WM_LBUTTONUP, 0, MAKELPARAM(51, 31));
  Pump(1);
  ASSERT_GE(pad->input.size(), 2u);
  EXPECT_EQ(pad->input[pad->input.size() - 2].event, GUIB_IN_LDOWN);
  EXPECT_EQ(pad->input.back().point.x, 5);  // desktop 25, 15
  EXPECT_EQ(pad->input.back().point.y, 5);

  // Back on a 100 % monitor, where the window is.
  SendMessageA(h, 0x02E0, MAKEWPARAM(96, 96), 0);
  EXPECT_EQ(desk->GetScale(), 1u);
  GetClientRect(h, &rc);
  EXPECT_EQ(rc.right - rc.left, 120);
  EXPECT_EQ(rc.bottom - rc.top, 80);
  GetWindowRect(h, &wr);
  // The message carried no rectangle, so the window keeps its place and only its size goes back.
  EXPECT_EQ(wr.left, 50);
}

TEST_F(DesktopWin, ClassThatExistsAlreadyIsAccepted) {
  // The test registers the name first, so that the desktop finds it taken.
  WNDCLASSA wc = {};
  wc.lpfnWndProc = DefWindowProcA;
  wc.hInstance = GetModuleHandleA(nullptr);
  wc.lpszClassName = "GuibTakenClass";
  ASSERT_NE(RegisterClassA(&wc), 0);
  GUIB_WindowParams p = {0x80880000u, 0, "GuibTakenClass", "Taken", nullptr, 0};
  EXPECT_EQ(desk->SetMode(1, &p), 0u);  // registration fails with 1410, which is accepted
  EXPECT_TRUE(IsWindow((HWND)desk->GetHostWindow()));
  EXPECT_EQ(desk->SetMode(0, nullptr), 0u);
  // The test registered this class and removes it, after mode 0, because Windows does not
  // unregister a class that still has a window.
  UnregisterClassA("GuibTakenClass", GetModuleHandleA(nullptr));
}
