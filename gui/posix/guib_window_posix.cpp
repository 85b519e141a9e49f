// guib_window_posix.cpp - the desktop's host window in the posix build: a virtual host.
// Windows live in memory (state, an in-memory screen of the client size, a message
// queue); classes are a name table; key states and the clock are tables that tests set.
// The window procedure and the default procedure follow Win32: the desktop is found in
// the user data, a 0 answer runs the default (WM_CLOSE destroys the window), mouse input
// outside the client area arrives only while the window holds the capture. Each window
// sits on a virtual monitor of some DPI (GUIB_VirtualSetDpi, GUIB_VirtualChangeDpi).
//
// Handles are serial numbers, never reused, so a stale handle is simply unknown.
#include <strings.h>

#include <cstdlib>
#include <cstring>
#include <deque>
#include <map>
#include <string>
#include <vector>

#include "guib_bitmap.h"
#include "guib_desktop.h"
#include "guib_host.h"
#include "rt.h"

namespace {

struct Msg {
  uint32_t message;
  uintptr_t wParam;
  intptr_t lParam;
};

struct VWindow {
  GUIB_VirtualInfo info;
  std::vector<uint32_t> pixels;
  GUIB_Screen screen;
  std::deque<Msg> queue;
  GUIB_Rect update;  // pending update rectangle (client), empty when none
};

struct Host {
  std::map<uintptr_t, VWindow *> windows;
  std::vector<std::string> classes;
  uintptr_t nextHandle = 1;
  uint16_t keys[256] = {};
  bool virtualClock = false;
  uint32_t now = 0;
  int32_t screenW = 1024, screenH = 768;
  uint32_t dpi = 96;
  uint32_t failNext = 0;
  uintptr_t captured = 0;
};

Host &H() {
  static Host h;
  return h;
}

VWindow *Find(uintptr_t window) {
  auto it = H().windows.find(window);
  return it == H().windows.end() ? nullptr : it->second;
}

int FindClass(const char *name) {
  for (size_t i = 0; i < H().classes.size(); i++)
    if (strcasecmp(H().classes[i].c_str(), name) == 0) return (int)i;
  return -1;
}

void Union(GUIB_Rect *u, const GUIB_Rect &r) {
  if (GUIB_RectEmpty(r)) return;
  if (GUIB_RectEmpty(*u)) {
    *u = r;
    return;
  }
  if (r.left < u->left) u->left = r.left;
  if (r.top < u->top) u->top = r.top;
  if (r.right > u->right) u->right = r.right;
  if (r.bottom > u->bottom) u->bottom = r.bottom;
}

void Destroy(uintptr_t window);

// The toolkit's window procedure with the default procedure behind it.
intptr_t WindowProc(uintptr_t window, uint32_t message, uintptr_t wParam, intptr_t lParam) {
  VWindow *w = Find(window);
  if (!w) return 0;
  if (c_GUIB_Desktop *d = w->info.userData) {
    uintptr_t a = d->WindowMessage(message, wParam, lParam);
    if (a) return (intptr_t)a;
  }
  w = Find(window);  // the desktop may have destroyed it
  if (!w) return 0;
  switch (message) {
    case GUIB_WM_CLOSE:
      Destroy(window);
      return 0;
    case GUIB_WM_PAINT:
      w->update = {0, 0, 0, 0};
      return 0;  // validated
    default:
      return 0;
  }
}

void Destroy(uintptr_t window) {
  VWindow *w = Find(window);
  if (!w) return;
  WindowProc(window, GUIB_WM_DESTROY, 0, 0);
  if (H().captured == window) H().captured = 0;
  H().windows.erase(window);
  delete w;
}

bool IsMouse(uint32_t m) { return m >= GUIB_WM_MOUSEMOVE && m <= GUIB_WM_MBUTTONDBLCLK; }

// New client size (virtual windows have no frame); the screen starts black and the
// whole window waits for a WM_PAINT, as after a Win32 resize with CS_HREDRAW | CS_VREDRAW.
bool Resize(VWindow *w, int32_t width, int32_t height) {
  if (width < 0 || height < 0 || (uint64_t)width * (uint64_t)height > GUIB_MAX_PIXELS) return false;
  w->info.width = width;
  w->info.height = height;
  w->pixels.assign((size_t)width * (size_t)height, 0);
  w->screen.width = width;
  w->screen.height = height;
  w->screen.pixels = w->pixels.empty() ? nullptr : w->pixels.data();
  w->update = {0, 0, width, height};
  return true;
}

int32_t FloorDiv(int32_t v, int32_t d) { return v / d - (v % d < 0 ? 1 : 0); }
int32_t CeilDiv(int32_t v, int32_t d) { return -FloorDiv(-v, d); }

}  // namespace

uint32_t GUIB_HostTicks() { return H().virtualClock ? H().now : RT_GetTicks(); }

uint32_t GUIB_HostRegisterClass(const char *className) {
  if (!className) return GUIB_ERR_WINDOW;
  if (H().failNext == 1) {
    H().failNext = 0;
    return GUIB_ERR_WINDOW;
  }
  if (FindClass(className) >= 0) return 0;  // ERROR_CLASS_ALREADY_EXISTS is accepted
  H().classes.push_back(className);
  return 0;
}

void GUIB_HostUnregisterClass(const char *className) {
  if (!className) return;
  int i = FindClass(className);
  if (i < 0) return;
  for (auto &kv : H().windows)  // Win32 refuses while windows of the class exist
    if (strcasecmp(kv.second->info.className, className) == 0) return;
  H().classes.erase(H().classes.begin() + i);
}

uintptr_t GUIB_HostCreateWindow(const char *className, uint32_t style, uint32_t exStyle,
                                int32_t width, int32_t height) {
  if (H().failNext == 2) {
    H().failNext = 0;
    return 0;
  }
  if (!className || FindClass(className) < 0 || width < 0 || height < 0) return 0;
  if ((uint64_t)width * (uint64_t)height > GUIB_MAX_PIXELS) return 0;
  VWindow *w = new VWindow();
  memset(&w->info, 0, sizeof w->info);
  strncpy(w->info.className, className, sizeof w->info.className - 1);
  w->info.style = style;
  w->info.exStyle = exStyle;
  w->info.width = width;
  w->info.height = height;
  w->info.x = (H().screenW - width) / 2;
  w->info.y = (H().screenH - height) / 2;
  w->info.enabled = 1;
  w->info.dpi = H().dpi;
  w->pixels.assign((size_t)width * (size_t)height, 0);
  w->screen = {width, height, w->pixels.empty() ? nullptr : w->pixels.data(), 0};
  w->update = {0, 0, 0, 0};
  uintptr_t h = H().nextHandle++;
  H().windows[h] = w;
  return h;
}

int GUIB_HostSetTitleW(uintptr_t window, const char16_t *title) {
  VWindow *w = Find(window);
  if (!w || !title) return 0;
  if (H().failNext == 3) {  // as SetWindowTextW on a system without it
    H().failNext = 0;
    return 0;
  }
  size_t i = 0;
  for (; title[i] && i < 127; i++) w->info.title[i] = title[i];
  w->info.title[i] = 0;
  return 1;
}

int GUIB_HostSetTitleA(uintptr_t window, const char *title) {
  VWindow *w = Find(window);
  if (!w || !title) return 0;
  size_t i = 0;
  for (; title[i] && i < 127; i++) w->info.title[i] = (uint8_t)title[i];
  w->info.title[i] = 0;
  return 1;
}

void GUIB_HostFitClient(uintptr_t window, int32_t width, int32_t height) {
  // Virtual windows have no frame: the client area is the outer rectangle.
  VWindow *w = Find(window);
  if (!w || (w->info.width == width && w->info.height == height)) return;
  if (!Resize(w, width, height)) return;
  w->info.x = (H().screenW - width) / 2;
  w->info.y = (H().screenH - height) / 2;
}

uint32_t GUIB_HostWindowDpi(uintptr_t window) {
  VWindow *w = Find(window);
  return w && w->info.dpi ? w->info.dpi : 96;
}

void GUIB_HostPlaceClient(uintptr_t window, const GUIB_Rect *suggested, int32_t width,
                          int32_t height) {
  VWindow *w = Find(window);
  if (!w) return;
  if (suggested) {
    w->info.x = suggested->left;
    w->info.y = suggested->top;
  }
  Resize(w, width, height);
}

void GUIB_HostAttach(uintptr_t window, c_GUIB_Desktop *desktop, uintptr_t icon) {
  VWindow *w = Find(window);
  if (!w) return;
  w->info.userData = desktop;
  if (!desktop) return;
  w->info.enabled = 1;
  w->info.visible = 1;  // SW_SHOWNA: shown, not activated
  w->update = {0, 0, w->info.width, w->info.height};
  if (icon) w->info.smallIcon = w->info.bigIcon = icon;
}

void GUIB_HostDestroyWindow(uintptr_t window) { Destroy(window); }

uintptr_t GUIB_HostGetDC(uintptr_t window) {
  VWindow *w = Find(window);
  return w ? (uintptr_t)&w->screen : 0;
}

void GUIB_HostReleaseDC(uintptr_t, uintptr_t) {}

void GUIB_HostPaint(uintptr_t window, const c_GUIB_Bitmap *backBuffer, int32_t x, int32_t y,
                    int32_t scale) {
  VWindow *w = Find(window);
  if (!w || GUIB_RectEmpty(w->update)) return;
  GUIB_Rect u = w->update;
  w->update = {0, 0, 0, 0};
  w->info.paints++;
  if (scale < 1) scale = 1;
  GUIB_Rect want = {FloorDiv(u.left, scale) - x, FloorDiv(u.top, scale) - y,
                    CeilDiv(u.right, scale) - x, CeilDiv(u.bottom, scale) - y};
  GUIB_Rect src;
  if (backBuffer &&
      GUIB_IntersectRect(&src, want, {0, 0, backBuffer->Width(), backBuffer->Height()}))
    backBuffer->Present((uintptr_t)&w->screen, (src.left + x) * scale, (src.top + y) * scale, src,
                        scale);
}

void GUIB_HostWaitInput(uint32_t milliseconds) {
  for (auto &kv : H().windows)
    if (!kv.second->queue.empty() || !GUIB_RectEmpty(kv.second->update)) return;
  RT_Sleep(milliseconds);
}

void GUIB_HostPump(uintptr_t window) {
  // As a PeekMessage loop: until the queue is empty (messages posted meanwhile included),
  // then the WM_PAINT of a pending update rectangle.
  VWindow *w;
  while ((w = Find(window)) && !w->queue.empty()) {
    Msg m = w->queue.front();
    w->queue.pop_front();
    WindowProc(window, m.message, m.wParam, m.lParam);
  }
  if (w && w->queue.empty() && !GUIB_RectEmpty(w->update)) WindowProc(window, GUIB_WM_PAINT, 0, 0);
}

void GUIB_HostCapture(uintptr_t window, int on) {
  if (on) {
    if (Find(window)) H().captured = window;
  } else {
    H().captured = 0;
  }
  for (auto &kv : H().windows) kv.second->info.captured = kv.first == H().captured;
}

void GUIB_HostScreenToClient(uintptr_t window, GUIB_Point *point) {
  VWindow *w = Find(window);
  if (!w || !point) return;
  point->x -= w->info.x;
  point->y -= w->info.y;
}

uint16_t GUIB_HostKeyState(uint32_t virtualKey) {
  return virtualKey < 256 ? H().keys[virtualKey] : 0;
}

// ---------------------------------------------------------------------------
// Test controls
// ---------------------------------------------------------------------------
int GUIB_VirtualGetInfo(uintptr_t window, GUIB_VirtualInfo *info) {
  VWindow *w = Find(window);
  if (!w) return 0;
  if (info) *info = w->info;
  return 1;
}

GUIB_Screen *GUIB_VirtualScreen(uintptr_t window) {
  VWindow *w = Find(window);
  return w ? &w->screen : nullptr;
}

int GUIB_VirtualPost(uintptr_t window, uint32_t message, uintptr_t wParam, intptr_t lParam) {
  VWindow *w = Find(window);
  if (!w) return 0;
  if (IsMouse(message)) {
    int32_t x = (int16_t)(lParam & 0xFFFF), y = (int16_t)((lParam >> 16) & 0xFFFF);
    bool inside = x >= 0 && y >= 0 && x < w->info.width && y < w->info.height;
    if (!inside && H().captured != window) return 1;  // goes to whatever lies there
  }
  w->queue.push_back({message, wParam, lParam});
  return 1;
}

int GUIB_VirtualMouse(uintptr_t window, uint32_t message, int32_t x, int32_t y) {
  intptr_t l = (intptr_t)(((uint32_t)(uint16_t)y << 16) | (uint16_t)x);
  return GUIB_VirtualPost(window, message, 0, l);
}

int GUIB_VirtualWheel(uintptr_t window, int32_t delta, int32_t screenX, int32_t screenY) {
  uintptr_t wp = (uintptr_t)((uint32_t)(uint16_t)(int16_t)delta << 16);
  intptr_t l = (intptr_t)(((uint32_t)(uint16_t)screenY << 16) | (uint16_t)screenX);
  VWindow *w = Find(window);
  if (!w) return 0;
  w->queue.push_back({GUIB_WM_MOUSEWHEEL, wp, l});  // the wheel goes to the focus window
  return 1;
}

intptr_t GUIB_VirtualSend(uintptr_t window, uint32_t message, uintptr_t wParam, intptr_t lParam) {
  return WindowProc(window, message, wParam, lParam);
}

void GUIB_VirtualInvalidate(uintptr_t window, const GUIB_Rect &rect) {
  VWindow *w = Find(window);
  if (!w) return;
  GUIB_Rect r;
  if (GUIB_IntersectRect(&r, rect, {0, 0, w->info.width, w->info.height})) Union(&w->update, r);
}

void GUIB_VirtualSetKey(uint32_t virtualKey, int down, int toggled) {
  if (virtualKey < 256) H().keys[virtualKey] = (uint16_t)((down ? 0x8000 : 0) | (toggled ? 1 : 0));
}

void GUIB_VirtualResetKeys() { memset(H().keys, 0, sizeof H().keys); }

void GUIB_VirtualSetClock(uint32_t now) {
  H().virtualClock = true;
  H().now = now;
}

void GUIB_VirtualRealClock() { H().virtualClock = false; }

void GUIB_VirtualSetScreenSize(int32_t width, int32_t height) {
  H().screenW = width;
  H().screenH = height;
}

void GUIB_VirtualSetDpi(uint32_t dpi) { H().dpi = dpi ? dpi : 96; }

intptr_t GUIB_VirtualChangeDpi(uintptr_t window, uint32_t dpi) {
  VWindow *w = Find(window);
  if (!w || !dpi) return 0;
  uint32_t old = w->info.dpi ? w->info.dpi : 96;
  w->info.dpi = dpi;
  GUIB_Rect suggested = {w->info.x, w->info.y,
                         w->info.x + (int32_t)((int64_t)w->info.width * dpi / old),
                         w->info.y + (int32_t)((int64_t)w->info.height * dpi / old)};
  return WindowProc(window, GUIB_WM_DPICHANGED, (uintptr_t)(dpi | (dpi << 16)),
                    (intptr_t)&suggested);
}

void GUIB_VirtualFailNext(uint32_t what) { H().failNext = what; }

int GUIB_VirtualClassRegistered(const char *className) {
  return className && FindClass(className) >= 0;
}

uint32_t GUIB_VirtualWindowCount() { return (uint32_t)H().windows.size(); }
