// guib_desktop.h - c_GUIB_Desktop, the root widget of a GUI: it owns the host window,
// turns the window's input into toolkit input (mouse capture, keyboard focus, hover),
// collects dirty rectangles, composes the widget tree into its back buffer and presents
// the dirty parts to the window.
//
// Use: create it with the context and its size, SetMode(1, params) for a host window,
// then call Update() once per main-loop iteration until it answers 0 (window closed).
// Update runs the deferred destructions (Close), the tick (37) and redraw (38)
// broadcasts, composes and presents the dirty rectangles, then dispatches the window's
// queued messages, so input shows on the screen in the next iteration.
//
// The host window comes from the platform backend (guib_host.h): a Win32 window in the
// win32 build, a virtual window with an in-memory screen and an input queue in the posix
// build. Everything runs on the thread that created the window.
//
// High-DPI screens: the toolkit always works in desktop pixels (96 DPI). The host window
// shows each of them as scale × scale screen pixels, scale = floor(DPI / 96) of the
// window's monitor (read at creation and on WM_DPICHANGED): its client area is the
// scaled size, presentation repeats pixels (nearest neighbour, so text and lines stay
// sharp) and mouse positions are divided back before the toolkit sees them.
#pragma once

#include "guib_object.h"

struct RT_List;

// Window parameters of SetMode.
struct GUIB_WindowParams {
  uint32_t style;          // Win32 window style
  uint32_t exStyle;        // extended window style
  const char *className;   // or null: "Class_%x" from the tick count
  const char *title;       // ANSI title or null
  const char16_t *titleW;  // UTF-16 title or null (wins over the ANSI one)
  uintptr_t icon;          // icon handle or 0
};

// Desktop modes.
enum : uint32_t { GUIB_MODE_NONE = 0, GUIB_MODE_WINDOW = 1 };

// SetMode results besides 0 and 7 (GUIB_ERR_RANGE, unknown mode).
enum : uint32_t { GUIB_ERR_WINDOW = 4 };

// Mouse input events (the code given to OnInput).
enum : uint32_t {
  GUIB_IN_MOVE = 0,
  GUIB_IN_LDOWN = 1,
  GUIB_IN_LDOUBLE = 2,
  GUIB_IN_LUP = 3,
  GUIB_IN_RDOWN = 4,
  GUIB_IN_RUP = 5,
  GUIB_IN_MDOWN = 6,
  GUIB_IN_MUP = 7,
  GUIB_IN_WHEEL = 8,
  GUIB_IN_ENTER = 9,
  GUIB_IN_LEAVE = 10,
  GUIB_IN_OUTSIDE = 11  // a press outside a Popup widget
};

// Button word: held buttons in the low bits, the last wheel step in the top byte as sign
// and magnitude (bit 31 sign, bits 24..30 magnitude).
enum : uint32_t { GUIB_BTN_LEFT = 0x1, GUIB_BTN_RIGHT = 0x2, GUIB_BTN_MIDDLE = 0x4 };
// Wheel step of a button word, -127..127.
inline int32_t GUIB_WheelStep(uint32_t buttons) {
  int32_t m = (int32_t)((buttons >> 24) & 0x7F);
  return (buttons & 0x80000000u) ? -m : m;
}

// Key word of messages 16 and 17 (p1) and of the modifier query 20.
enum : uint32_t {
  GUIB_KEY_CODE = 0x0000FFFF,  // virtual-key code, or the character with GUIB_KEY_CHAR
  GUIB_KEY_CHAR = 0x00010000,
  GUIB_KEY_ALT = 0x00020000,
  GUIB_KEY_CTRL = 0x00040000,
  GUIB_KEY_SHIFT = 0x00080000,
  GUIB_KEY_SCROLLLOCK = 0x00200000,
  GUIB_KEY_NUMLOCK = 0x00400000,
  GUIB_KEY_CAPSLOCK = 0x00800000,
  GUIB_KEY_RALT = 0x04000000,
  GUIB_KEY_LALT = 0x08000000,
  GUIB_KEY_RCTRL = 0x10000000,
  GUIB_KEY_LCTRL = 0x20000000,
  GUIB_KEY_RSHIFT = 0x40000000,
  GUIB_KEY_LSHIFT = 0x80000000
};

// Whole presentation scale for a DPI: floor(dpi / 96), 1 to GUIB_MAX_SCALE.
inline uint32_t GUIB_DpiScale(uint32_t dpi) {
  uint32_t s = dpi / 96;
  return s < 1 ? 1 : s > (uint32_t)GUIB_MAX_SCALE ? (uint32_t)GUIB_MAX_SCALE : s;
}

// Key word for a virtual-key code from the current key states (host key state table):
// side, summary and lock bits, and the US-layout character translation.
uint32_t GUIB_BuildKeyWord(uint32_t virtualKey);
// The modifier word: GUIB_BuildKeyWord without a key.
uint32_t GUIB_ModifierWord();

class c_GUIB_Desktop : public c_GUIB_Window {
 public:
  // As c_GUIB_Window, plus Activatable; no window, last mouse position -1, -1, creation
  // tick = now, no capture, focus or hover widget, empty dirty and pending lists.
  explicit c_GUIB_Desktop(const GUIB_CreateParams &params);
  // Destroys the pending list, frees the dirty list, leaves mode 1 (window destroyed,
  // class unregistered), frees the class name, then the widget destruction.
  ~c_GUIB_Desktop() override;

  // Mode 0: no window; mode 1: a host window of the desktop's size, centred on the
  // screen (params may be null). An existing window is destroyed first. Answers 0, 4
  // when the window class or window cannot be made (the desktop stays without window),
  // 7 for another mode. The mode is stored only on success.
  uint32_t SetMode(uint32_t mode, const GUIB_WindowParams *params);
  uint32_t GetMode() const { return m_mode; }
  // One main-loop iteration. 0 once the host window was closed (nothing else is done
  // then), else 1.
  uint32_t Update();

  // Any event other than 9 and 10 that reaches the desktop itself makes the hover
  // widget leave.
  void OnInput(uint32_t event, const GUIB_Point *point, uint32_t buttons,
               const GUIB_Rect *clip) override;
  // The root's messages: hover (9, 10), capture (12, 13; a new holder takes the capture
  // from the previous one, which gets 13 about itself), focus (18, 19), modifier query
  // (20), composition (32 answers 0), invalidation (33), deferred destruction (35),
  // dirty rectangles (41), tooltips (42, 43), feedback (44), root query (45); others go
  // to the base.
  uint32_t Message(uint32_t message, uintptr_t p1, uintptr_t p2) override;

  // Window procedure body, called by the host backend for the desktop's window: Win32
  // message code and parameters in, answer out (0 = let the default procedure run).
  // Handles mouse, wheel and key messages (positions divided by the scale), WM_PAINT,
  // WM_ERASEBKGND, WM_DPICHANGED (new scale, window resized to the scaled size) and
  // WM_CLOSE; after WM_CLOSE it answers 0 for everything.
  uintptr_t WindowMessage(uint32_t message, uintptr_t wParam, intptr_t lParam);
  // Mouse entry: event (GUIB_IN_*), position in window client coordinates, wheel step
  // (event 8). Takes / releases the host capture on presses / releases, keeps the
  // button word, drops repeated moves and dispatches to the capture widget or the tree.
  void MouseInput(uint32_t event, int32_t x, int32_t y, int32_t wheel);
  // Key entry (WM_KEYDOWN / WM_KEYUP): hides a shown tooltip on a press, builds the key
  // word and sends 16 / 17 to the focus widget; dropped without one.
  void KeyInput(bool down, uint32_t virtualKey);

  // Composes the visible children into target inside rect (desktop coordinates), back
  // to front with alpha blending. The flush does this into the back buffer.
  void Compose(c_GUIB_Bitmap *target, const GUIB_Rect &rect);
  // Merges the dirty list in place (bounding box when it costs no more area than the
  // two rectangles apart). Update does it before composing.
  void MergeDirty();
  // Copies up to max dirty rectangles (list order) into out; answers how many are listed.
  uint32_t GetDirtyRects(GUIB_Rect *out, uint32_t max) const;

  uintptr_t GetHostWindow() const { return m_window; }
  // Screen pixels per desktop pixel along each axis (1 without a window).
  uint32_t GetScale() const { return m_scale; }
  c_GUIB_Window *GetCaptureWidget() const { return m_capture; }
  c_GUIB_Window *GetFocusWidget() const { return m_focus; }
  c_GUIB_Window *GetHoverWidget() const { return m_hover; }
  uint32_t GetButtons() const { return m_buttons; }
  bool IsClosed() const { return m_closed; }
  bool TooltipVisible() const { return m_tooltipShown; }
  uint32_t GetCreationTick() const { return m_creationTick; }

 private:
  struct DirtyRect {
    GUIB_Rect r;
    DirtyRect *next;
  };

  uintptr_t m_window = 0;
  uint32_t m_mode = GUIB_MODE_NONE;
  GUIB_Point m_lastPos = {-1, -1};  // window client coordinates of the last move
  uint32_t m_creationTick = 0;
  uint32_t m_buttons = 0;
  c_GUIB_Window *m_capture = nullptr;
  c_GUIB_Window *m_focus = nullptr;
  c_GUIB_Window *m_hover = nullptr;
  DirtyRect *m_dirty = nullptr;
  bool m_closed = false;
  RT_List *m_pending = nullptr;
  bool m_tooltipShown = false;
  char *m_className = nullptr;
  bool m_ticking = false;  // the first tick period has passed
  uint32_t m_scale = 1;    // presentation scale of the host window

  void DestroyHostWindow();
  uint32_t CreateHostWindow(const GUIB_WindowParams *params);
  void AddDirty(const GUIB_Rect &rect);
  void CollectDirty(const GUIB_Rect &rect);
  void FreeDirty();
  void Flush();
  void RunPending();
  uint32_t BroadcastChildren(uint32_t message, uintptr_t p1, uintptr_t p2, uint32_t flags);
  void HideTooltip();
};
