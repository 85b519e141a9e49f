// guib_host.h - what the portable toolkit needs from its platform backend: copying a
// block of pixels to a device, and the desktop's host window (class, window, window
// procedure, message pump, mouse capture, key states, ticks).
//
// win32: the device is an HDC and the pixels go through SetDIBitsToDevice; the window is
// a user32 window. posix: a virtual host; the device is a GUIB_Screen, an in-memory
// screen, and each window has one plus an input queue that tests drive.
#pragma once

#include <cstdint>

#include "guib_types.h"

// The virtual host's screen (posix build): width × height pixels, 0xAARRGGBB, top row
// first. The caller owns the pixel buffer.
struct GUIB_Screen {
  int32_t width;
  int32_t height;
  uint32_t *pixels;
  uint32_t presents;  // number of blocks presented so far
};

// Presents a width × height block whose rows are given bottom row first (a bottom-up
// device-independent bitmap) at (x, y) of the device. Answers 1, or 0 on failure.
int GUIB_HostPresent(uintptr_t device, int32_t x, int32_t y, int32_t width, int32_t height,
                     const uint32_t *bottomUpRows);

// ---------------------------------------------------------------------------
// Host window (used by c_GUIB_Desktop). A window is an opaque uintptr_t, 0 for none:
// an HWND in the win32 build, a virtual window in the posix build. The backend's window
// procedure finds the desktop in the window's user data and passes each message to
// c_GUIB_Desktop::WindowMessage; a null desktop or a 0 answer runs the default
// procedure (which destroys the window on WM_CLOSE).
// ---------------------------------------------------------------------------
class c_GUIB_Desktop;
class c_GUIB_Bitmap;

// Win32 message codes the desktop understands (the same numbers in both builds).
enum : uint32_t {
  GUIB_WM_DESTROY = 0x0002,
  GUIB_WM_PAINT = 0x000F,
  GUIB_WM_CLOSE = 0x0010,
  GUIB_WM_ERASEBKGND = 0x0014,
  GUIB_WM_KEYDOWN = 0x0100,
  GUIB_WM_KEYUP = 0x0101,
  GUIB_WM_MOUSEMOVE = 0x0200,
  GUIB_WM_LBUTTONDOWN = 0x0201,
  GUIB_WM_LBUTTONUP = 0x0202,
  GUIB_WM_LBUTTONDBLCLK = 0x0203,
  GUIB_WM_RBUTTONDOWN = 0x0204,
  GUIB_WM_RBUTTONUP = 0x0205,
  GUIB_WM_RBUTTONDBLCLK = 0x0206,
  GUIB_WM_MBUTTONDOWN = 0x0207,
  GUIB_WM_MBUTTONUP = 0x0208,
  GUIB_WM_MBUTTONDBLCLK = 0x0209,
  GUIB_WM_MOUSEWHEEL = 0x020A,
  GUIB_WM_DPICHANGED = 0x02E0  // wParam: new DPI (low word x); lParam: suggested GUIB_Rect *
};

// Virtual-key codes the key word reads.
enum : uint32_t {
  GUIB_VK_CAPITAL = 0x14,
  GUIB_VK_NUMLOCK = 0x90,
  GUIB_VK_SCROLL = 0x91,
  GUIB_VK_LSHIFT = 0xA0,
  GUIB_VK_RSHIFT = 0xA1,
  GUIB_VK_LCONTROL = 0xA2,
  GUIB_VK_RCONTROL = 0xA3,
  GUIB_VK_LMENU = 0xA4,
  GUIB_VK_RMENU = 0xA5
};

// Tick count in milliseconds (wrapping at 32 bits). The posix build can be given a
// virtual clock (GUIB_VirtualSetClock).
uint32_t GUIB_HostTicks();
// Registers the desktop's window class (CS_VREDRAW | CS_HREDRAW | CS_DBLCLKS, the
// toolkit's window procedure, the arrow cursor, no icon, brush or menu). 0, also when
// the class already exists; 4 on any other failure.
uint32_t GUIB_HostRegisterClass(const char *className);
void GUIB_HostUnregisterClass(const char *className);
// Creates a window of the class with the outer size width × height centred on the
// screen ((screen - size) / 2), no title. 0 on failure.
uintptr_t GUIB_HostCreateWindow(const char *className, uint32_t style, uint32_t exStyle,
                                int32_t width, int32_t height);
// Sets the title; 1, or 0 when it could not be set.
int GUIB_HostSetTitleW(uintptr_t window, const char16_t *title);
int GUIB_HostSetTitleA(uintptr_t window, const char *title);
// When the client area is not exactly width × height, makes the outer size the
// window's current outer size plus the difference and centres the window again.
void GUIB_HostFitClient(uintptr_t window, int32_t width, int32_t height);
// DPI of the monitor the window is on (96 = 100 %); 96 when the system cannot say or the
// program runs unaware of DPI (the system then stretches the window itself).
uint32_t GUIB_HostWindowDpi(uintptr_t window);
// After a DPI change: gives the window a client area of width × height with its outer
// top-left corner at the suggested rectangle's (left, top), or where it is when
// suggested is null.
void GUIB_HostPlaceClient(uintptr_t window, const GUIB_Rect *suggested, int32_t width,
                          int32_t height);
// Stores the desktop as the window's user data (null detaches it); with a desktop the
// window is also enabled, shown without activation and given the icon (when not 0) as
// small and big icon.
void GUIB_HostAttach(uintptr_t window, c_GUIB_Desktop *desktop, uintptr_t icon);
// Destroys the window when it still exists.
void GUIB_HostDestroyWindow(uintptr_t window);
// Device of the window for GUIB_HostPresent / c_GUIB_Bitmap::Present; 0 on failure.
uintptr_t GUIB_HostGetDC(uintptr_t window);
void GUIB_HostReleaseDC(uintptr_t window, uintptr_t device);
// WM_PAINT: when the window has an update rectangle U, presents the part of the back
// buffer shown in U (the back buffer lies at (x, y) and each of its pixels covers
// scale × scale window pixels) and validates U.
void GUIB_HostPaint(uintptr_t window, const c_GUIB_Bitmap *backBuffer, int32_t x, int32_t y,
                    int32_t scale);
// The main loop's wait between two Update calls: at most milliseconds for any input or
// posted message of the thread (win32: MsgWaitForMultipleObjects on no handles, wake mask
// 0xBF, wait-all). posix: at once when a virtual window has something queued, else a sleep.
void GUIB_HostWaitInput(uint32_t milliseconds);
// Takes every queued message of this window and dispatches it to its window procedure.
void GUIB_HostPump(uintptr_t window);
// Takes (on) or releases the host mouse capture for the window.
void GUIB_HostCapture(uintptr_t window, int on);
// Screen to client coordinates of the window.
void GUIB_HostScreenToClient(uintptr_t window, GUIB_Point *point);
// Key state as GetKeyState answers it: 0x8000 down, 0x1 toggled.
uint16_t GUIB_HostKeyState(uint32_t virtualKey);

// ---------------------------------------------------------------------------
// Virtual host (posix build only): the state of the virtual windows and the input queue
// that tests drive. Messages posted here are dispatched by the next GUIB_HostPump of the
// window (the desktop's Update). As on Win32, mouse messages outside the client area
// reach the window only while it holds the capture.
// ---------------------------------------------------------------------------
struct GUIB_VirtualInfo {
  char className[64];
  char16_t title[128];
  uint32_t style, exStyle;
  int32_t x, y, width, height;  // outer rectangle on the virtual screen (= client)
  int visible, enabled, activated, captured;
  uintptr_t smallIcon, bigIcon;
  c_GUIB_Desktop *userData;
  uint32_t paints;  // WM_PAINT messages delivered
  uint32_t dpi;     // DPI of the window's (virtual) monitor
};

// 1 and the window's state, or 0 when the window does not exist (any more).
int GUIB_VirtualGetInfo(uintptr_t window, GUIB_VirtualInfo *info);
// The window's client pixels (top row first), or null when it does not exist.
GUIB_Screen *GUIB_VirtualScreen(uintptr_t window);
// Queues a message for the window; 0 when the window does not exist.
int GUIB_VirtualPost(uintptr_t window, uint32_t message, uintptr_t wParam, intptr_t lParam);
// Mouse message at client (x, y) (lParam packed as Win32 does).
int GUIB_VirtualMouse(uintptr_t window, uint32_t message, int32_t x, int32_t y);
// Wheel message: delta in wheel units (120 per notch) at screen (x, y).
int GUIB_VirtualWheel(uintptr_t window, int32_t delta, int32_t screenX, int32_t screenY);
// Sends a message at once through the window procedure (SendMessage); its answer.
intptr_t GUIB_VirtualSend(uintptr_t window, uint32_t message, uintptr_t wParam, intptr_t lParam);
// Adds rect (client coordinates) to the window's update rectangle (a WM_PAINT follows
// when the queue is empty).
void GUIB_VirtualInvalidate(uintptr_t window, const GUIB_Rect &rect);
// Key state table of GUIB_HostKeyState: down / toggled per virtual-key code.
void GUIB_VirtualSetKey(uint32_t virtualKey, int down, int toggled);
void GUIB_VirtualResetKeys();
// Virtual clock for GUIB_HostTicks; GUIB_VirtualRealClock returns to the real one.
void GUIB_VirtualSetClock(uint32_t now);
void GUIB_VirtualRealClock();
// Size of the virtual screen (1024 × 768 by default).
void GUIB_VirtualSetScreenSize(int32_t width, int32_t height);
// DPI of the virtual monitor for windows created from now on (96 by default).
void GUIB_VirtualSetDpi(uint32_t dpi);
// Moves the window to a monitor of another DPI: as Windows does for a per-monitor aware
// window, WM_DPICHANGED is sent at once with the DPI in both words of wParam and the
// window's rectangle scaled by new / old DPI (top-left kept) as the suggestion. The
// window procedure's answer, 0 when the window does not exist.
intptr_t GUIB_VirtualChangeDpi(uintptr_t window, uint32_t dpi);
// Makes the next class registration (what 1), window creation (what 2) or UTF-16 title
// (what 3) fail.
void GUIB_VirtualFailNext(uint32_t what);
// 1 when a class of that name is registered (names compare without case).
int GUIB_VirtualClassRegistered(const char *className);
// Number of windows that exist.
uint32_t GUIB_VirtualWindowCount();
