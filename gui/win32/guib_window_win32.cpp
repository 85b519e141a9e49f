// guib_window_win32.cpp - the desktop's host window in the win32 build: window class,
// window creation and placement, the toolkit's window procedure, the message pump,
// mouse capture, key states, WM_PAINT presentation and the window's DPI.
//
// The window procedure finds the desktop in the window's user data (GWLP_USERDATA, a
// pointer-sized slot); without one, or when the desktop answers 0, DefWindowProcA runs.
#include <windows.h>

#include "guib_bitmap.h"
#include "guib_desktop.h"
#include "guib_host.h"
#include "rt.h"

namespace {

LRESULT CALLBACK DesktopProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  c_GUIB_Desktop *d = (c_GUIB_Desktop *)GetWindowLongPtrA(hwnd, GWLP_USERDATA);
  if (d) {
    uintptr_t a = d->WindowMessage(message, (uintptr_t)wParam, (intptr_t)lParam);
    if (a) return (LRESULT)a;
  }
  return DefWindowProcA(hwnd, message, wParam, lParam);
}

void Centre(HWND hwnd, int32_t w, int32_t h) {
  int sw = GetSystemMetrics(SM_CXSCREEN), sh = GetSystemMetrics(SM_CYSCREEN);
  SetWindowPos(hwnd, nullptr, (sw - w) / 2, (sh - h) / 2, w, h, SWP_NOZORDER | SWP_NOACTIVATE);
}

// Outer size that gives a client area of w x h with the window's present frame.
bool OuterFor(HWND hwnd, int32_t w, int32_t h, int32_t *ow, int32_t *oh) {
  RECT wr, cr;
  if (!GetWindowRect(hwnd, &wr) || !GetClientRect(hwnd, &cr)) return false;
  *ow = (wr.right - wr.left) - (cr.right - cr.left) + w;
  *oh = (wr.bottom - wr.top) - (cr.bottom - cr.top) + h;
  return true;
}

int32_t FloorDiv(int32_t v, int32_t d) { return v / d - (v % d < 0 ? 1 : 0); }
int32_t CeilDiv(int32_t v, int32_t d) { return -FloorDiv(-v, d); }

static_assert(sizeof(RECT) == sizeof(GUIB_Rect), "WM_DPICHANGED hands the desktop a RECT");

}  // namespace

uint32_t GUIB_HostTicks() { return GetTickCount(); }

uint32_t GUIB_HostRegisterClass(const char *className) {
  if (!className) return GUIB_ERR_WINDOW;
  WNDCLASSA wc = {};
  wc.style = CS_VREDRAW | CS_HREDRAW | CS_DBLCLKS;
  wc.lpfnWndProc = DesktopProc;
  wc.hInstance = GetModuleHandleA(nullptr);
  wc.hCursor = LoadCursorA(nullptr, (LPCSTR)IDC_ARROW);
  wc.lpszClassName = className;
  if (RegisterClassA(&wc) || GetLastError() == ERROR_CLASS_ALREADY_EXISTS) return 0;
  return GUIB_ERR_WINDOW;
}

void GUIB_HostUnregisterClass(const char *className) {
  if (className) UnregisterClassA(className, GetModuleHandleA(nullptr));
}

uintptr_t GUIB_HostCreateWindow(const char *className, uint32_t style, uint32_t exStyle,
                                int32_t width, int32_t height) {
  int sw = GetSystemMetrics(SM_CXSCREEN), sh = GetSystemMetrics(SM_CYSCREEN);
  HWND h = CreateWindowExA(exStyle, className, nullptr, style, (sw - width) / 2, (sh - height) / 2,
                           width, height, nullptr, nullptr, GetModuleHandleA(nullptr), nullptr);
  return (uintptr_t)h;
}

int GUIB_HostSetTitleW(uintptr_t window, const char16_t *title) {
  return title && SetWindowTextW((HWND)window, (const wchar_t *)title) != 0;
}

int GUIB_HostSetTitleA(uintptr_t window, const char *title) {
  RT_WideArg wide(title);
  return wide.get() && SetWindowTextW((HWND)window, (const wchar_t *)wide.get()) != 0;
}

void GUIB_HostFitClient(uintptr_t window, int32_t width, int32_t height) {
  RECT rc;
  if (!GetClientRect((HWND)window, &rc)) return;
  if (rc.right - rc.left == width && rc.bottom - rc.top == height) return;
  int32_t ow, oh;
  if (OuterFor((HWND)window, width, height, &ow, &oh)) Centre((HWND)window, ow, oh);
}

uint32_t GUIB_HostWindowDpi(uintptr_t window) {
  // GetDpiForWindow (Windows 10 1607) gives the DPI of the window's monitor; older
  // systems have one DPI for the whole screen, read from the window's device context.
  typedef UINT(WINAPI * DpiForWindow)(HWND);
  static DpiForWindow dpiForWindow =
      (DpiForWindow)(void *)GetProcAddress(GetModuleHandleA("user32.dll"), "GetDpiForWindow");
  UINT dpi = 0;
  if (dpiForWindow) dpi = dpiForWindow((HWND)window);
  if (!dpi) {
    if (HDC dc = GetDC((HWND)window)) {
      dpi = (UINT)GetDeviceCaps(dc, LOGPIXELSX);
      ReleaseDC((HWND)window, dc);
    }
  }
  return dpi ? dpi : 96;
}

void GUIB_HostPlaceClient(uintptr_t window, const GUIB_Rect *suggested, int32_t width,
                          int32_t height) {
  HWND h = (HWND)window;
  const UINT flags = SWP_NOZORDER | SWP_NOACTIVATE;
  int32_t ow, oh;
  if (suggested) {
    // The frame may be drawn at the new DPI only once the window has moved: place it at
    // the suggestion first, then size it with the frame it has there.
    SetWindowPos(h, nullptr, suggested->left, suggested->top, suggested->right - suggested->left,
                 suggested->bottom - suggested->top, flags);
  }
  if (OuterFor(h, width, height, &ow, &oh))
    SetWindowPos(h, nullptr, 0, 0, ow, oh, flags | SWP_NOMOVE);
}

void GUIB_HostAttach(uintptr_t window, c_GUIB_Desktop *desktop, uintptr_t icon) {
  HWND h = (HWND)window;
  if (!IsWindow(h)) return;
  SetWindowLongPtrA(h, GWLP_USERDATA, (LONG_PTR)desktop);
  if (!desktop) return;
  EnableWindow(h, TRUE);
  ShowWindow(h, SW_SHOWNA);
  if (icon) {
    SendMessageA(h, WM_SETICON, ICON_SMALL, (LPARAM)icon);
    SendMessageA(h, WM_SETICON, ICON_BIG, (LPARAM)icon);
  }
}

void GUIB_HostDestroyWindow(uintptr_t window) {
  if (window && IsWindow((HWND)window)) DestroyWindow((HWND)window);
}

uintptr_t GUIB_HostGetDC(uintptr_t window) { return (uintptr_t)GetDC((HWND)window); }

void GUIB_HostReleaseDC(uintptr_t window, uintptr_t device) {
  if (device) ReleaseDC((HWND)window, (HDC)device);
}

void GUIB_HostPaint(uintptr_t window, const c_GUIB_Bitmap *backBuffer, int32_t x, int32_t y,
                    int32_t scale) {
  HWND h = (HWND)window;
  RECT u;
  if (!GetUpdateRect(h, &u, FALSE)) return;
  PAINTSTRUCT ps;
  HDC dc = BeginPaint(h, &ps);
  if (scale < 1) scale = 1;
  // The back-buffer pixels that the update rectangle touches, partly covered ones too.
  GUIB_Rect want = {FloorDiv(u.left, scale) - x, FloorDiv(u.top, scale) - y,
                    CeilDiv(u.right, scale) - x, CeilDiv(u.bottom, scale) - y};
  GUIB_Rect src;
  if (dc && backBuffer &&
      GUIB_IntersectRect(&src, want, {0, 0, backBuffer->Width(), backBuffer->Height()}))
    backBuffer->Present((uintptr_t)dc, (src.left + x) * scale, (src.top + y) * scale, src, scale);
  EndPaint(h, &ps);
}

void GUIB_HostWaitInput(uint32_t milliseconds) {
  MsgWaitForMultipleObjects(0, nullptr, TRUE, milliseconds, 0xBF);
}

void GUIB_HostPump(uintptr_t window) {
  MSG m;
  while (PeekMessageA(&m, (HWND)window, 0, 0, PM_REMOVE)) {
    TranslateMessage(&m);
    DispatchMessageA(&m);
  }
}

void GUIB_HostCapture(uintptr_t window, int on) {
  if (on)
    SetCapture((HWND)window);
  else
    ReleaseCapture();
}

void GUIB_HostScreenToClient(uintptr_t window, GUIB_Point *point) {
  POINT p = {point->x, point->y};
  if (ScreenToClient((HWND)window, &p)) {
    point->x = p.x;
    point->y = p.y;
  }
}

uint16_t GUIB_HostKeyState(uint32_t virtualKey) { return (uint16_t)GetKeyState((int)virtualKey); }
