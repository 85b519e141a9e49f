// guib_desktop_input.cpp - input of c_GUIB_Desktop: the window procedure body, mouse
// entry (host capture, button word, repeated moves) and mouse dispatch down the tree
// (capture, Popup widgets, hover, activation), keyboard routing to the focus widget and
// the key word with its fixed US-layout character translation.
#include "guib_desktop.h"
#include "guib_host.h"

namespace {

// Input travels from WindowMessage, which scales window pixels to desktop pixels, into MouseInput
// or KeyInput. MouseInput updates the shared button word m_buttons, then hands the event to the
// recursive Dispatch, starting at the desktop or, while m_capture is set, directly at that window.
// Dispatch offers the event to children before their parent, so an event reaches the desktop's own
// OnInput only when no child took it. Keys bypass the tree walk: GUIB_BuildKeyWord packs modifiers
// and character into one word, which goes to m_focus.
bool IsPress(uint32_t event) {
  return event == GUIB_IN_LDOWN || event == GUIB_IN_RDOWN || event == GUIB_IN_MDOWN;
}

// A double click counts as a press here because Windows sends it in place of the second
// button-down; a popup must notice it like any other press outside.
bool IsPopupPress(uint32_t event) { return IsPress(event) || event == GUIB_IN_LDOUBLE; }

GUIB_Rect Offset(const GUIB_Rect &r, int32_t dx, int32_t dy) {
  return {r.left + dx, r.top + dy, r.right + dx, r.bottom + dy};
}

// C++ division truncates toward zero, so a negative remainder needs one step down: with d = 2, -1
// gives q = 0 and remainder -1, hence -1, while -4 gives exactly -2.
int32_t FloorDiv(int32_t v, uint32_t d) {
  int32_t q = v / (int32_t)d;
  return (v % (int32_t)d < 0) ? q - 1 : q;
}

// Dispatch of a mouse event to w; point and clip are in w's parent's coordinates.
// 1 when the event was taken.
uint32_t Dispatch(c_GUIB_Window *w, uint32_t event, GUIB_Point point, const GUIB_Rect &clip,
                  uint32_t buttons) {
  uint32_t f = w->GetFlags();
  if ((f & GUIB_F_DISABLED) || !(f & GUIB_F_VISIBLE)) return 0;
  int32_t x, y;
  w->GetPosition(&x, &y);
  GUIB_Point local = {point.x - x, point.y - y};
  GUIB_Rect lclip;
  // The clip shrinks at each level to the part of w inside its ancestors, so a widget can't be hit
  // where its parent cuts it off.
  GUIB_IntersectRect(&lclip, Offset(clip, -x, -y), w->GetClientRect());
  // Handlers called below may drop the last other reference to w, so it is held until the final
  // flag checks are done.
  w->AddRef();
  uint32_t taken = 1;
  // A captured window skips both its children and the hit test, so it receives events wherever the
  // pointer is, even outside its own area.
  if (!(f & GUIB_F_CAPTURED)) {
    c_GUIB_Window **kids;
    uint32_t n, child = 0;
    if (w->GetChildren(&kids, &n) == 0) {
      // The first child that takes the event ends the loop, so the array order decides between
      // overlapping siblings.
      for (uint32_t i = 0; i < n && !child; i++)
        child = Dispatch(kids[i], event, local, lclip, buttons);
      GUIB_FreeChildren(kids, n);
    }
    if (child) {
      // Activation happens as the recursion unwinds: the innermost activatable window first, then
      // its activatable ancestors. Flags are read again because the handlers may have changed
      // them.
      if ((w->GetFlags() & GUIB_F_ACTIVATABLE) && IsPress(event)) w->Activate();
      w->Release();
      return 1;
    }
    bool hit = !GUIB_RectEmpty(lclip) && local.x >= lclip.left && local.x < lclip.right &&
               local.y >= lclip.top && local.y < lclip.bottom && w->HitTest(local.x, local.y);
    if (!hit) {
      // A popup takes events that miss it as well, so nothing after it in the sibling order, nor
      // its parent, sees them. Only presses are reported to it as GUIB_IN_OUTSIDE; moves, releases
      // and the wheel are swallowed silently.
      if (w->GetFlags() & GUIB_F_POPUP) {
        if (IsPopupPress(event)) w->OnInput(GUIB_IN_OUTSIDE, &local, buttons, &clip);
      } else {
        taken = 0;
      }
      w->Release();
      return taken;
    }
  }
  // The parent hears of the entry before w gets the event itself, and only if w isn't already
  // marked as hovered.
  if (!(w->GetFlags() & GUIB_F_HOVER)) w->SendToParent(GUIB_MSG_MOUSEENTER, (uintptr_t)w, 0);
  w->NoteMouse(local);
  w->OnInput(event, &local, buttons, &clip);
  if ((w->GetFlags() & GUIB_F_ACTIVATABLE) && IsPress(event)) w->Activate();
  w->Release();
  return 1;
}

bool Down(uint32_t vk) { return (GUIB_HostKeyState(vk) & 0x8000) != 0; }
bool Toggled(uint32_t vk) { return (GUIB_HostKeyState(vk) & 0x1) != 0; }

const char kShiftedDigits[] = ")!@#$%^&*(";

struct OemKey {
  uint8_t vk;
  char plain, shifted;
};
const OemKey kOem[] = {{0xBA, ';', ':'},  {0xBB, '=', '+'}, {0xBC, ',', '<'}, {0xBD, '-', '_'},
                       {0xBE, '.', '>'},  {0xBF, '/', '?'}, {0xC0, '`', '~'}, {0xDB, '[', '{'},
                       {0xDC, '\\', '|'}, {0xDD, ']', '}'}, {0xDE, '\'', '"'}};

}  // namespace

uint32_t GUIB_ModifierWord() {
  uint32_t w = 0;
  if (Down(GUIB_VK_LSHIFT)) w |= GUIB_KEY_LSHIFT;
  if (Down(GUIB_VK_RSHIFT)) w |= GUIB_KEY_RSHIFT;
  if (Down(GUIB_VK_LCONTROL)) w |= GUIB_KEY_LCTRL;
  if (Down(GUIB_VK_RCONTROL)) w |= GUIB_KEY_RCTRL;
  if (Down(GUIB_VK_LMENU)) w |= GUIB_KEY_LALT;
  if (Down(GUIB_VK_RMENU)) w |= GUIB_KEY_RALT;
  if (Toggled(GUIB_VK_CAPITAL)) w |= GUIB_KEY_CAPSLOCK;
  if (Toggled(GUIB_VK_NUMLOCK)) w |= GUIB_KEY_NUMLOCK;
  if (Toggled(GUIB_VK_SCROLL)) w |= GUIB_KEY_SCROLLLOCK;
  // The side-independent bits are derived from the left and right ones, so callers can test either
  // form.
  if (w & (GUIB_KEY_LSHIFT | GUIB_KEY_RSHIFT)) w |= GUIB_KEY_SHIFT;
  if (w & (GUIB_KEY_LCTRL | GUIB_KEY_RCTRL)) w |= GUIB_KEY_CTRL;
  if (w & (GUIB_KEY_LALT | GUIB_KEY_RALT)) w |= GUIB_KEY_ALT;
  return w;
}

uint32_t GUIB_BuildKeyWord(uint32_t vk) {
  uint32_t mods = GUIB_ModifierWord();
  vk &= GUIB_KEY_CODE;
  bool shift = (mods & GUIB_KEY_SHIFT) != 0;
  bool num = (mods & GUIB_KEY_NUMLOCK) != 0;
  // Stays -1 for keys without a character, which are then reported by their key code.
  int ch = -1;
  if (vk >= 0x30 && vk <= 0x39) {
    ch = shift ? kShiftedDigits[vk - 0x30] : (int)vk;
  } else if (vk >= 0x41 && vk <= 0x5A) {
    // Shift and Caps Lock cancel each other: with exactly one active, 0x41 stays 'A'; with both or
    // neither, it becomes 0x61, 'a'.
    ch = (shift != ((mods & GUIB_KEY_CAPSLOCK) != 0)) ? (int)vk : (int)vk + 0x20;
  } else if (vk >= 0x60 && vk <= 0x69) {
    if (num) ch = '0' + (int)(vk - 0x60);
  } else if (vk == 0x6E) {
    vk = 0x2E;  // without Num Lock: the Delete key
    if (num) ch = '.';
  } else if (vk == 0x20) {
    ch = ' ';
  } else if (vk == 0x6A) {
    ch = '*';
  } else if (vk == 0x6B) {
    ch = '+';
  } else if (vk == 0x6D) {
    ch = '-';
  } else if (vk == 0x6F) {
    ch = '/';
  } else {
    for (const OemKey &k : kOem)
      if (k.vk == vk) ch = shift ? k.shifted : k.plain;
  }
  // The character replaces the key code in the low bits, and GUIB_KEY_CHAR tells them apart. The
  // keypad's decimal key yields 0x2E both ways: with the flag it is '.', without it Delete.
  if (ch >= 0) return mods | GUIB_KEY_CHAR | (uint32_t)(uint8_t)ch;
  return mods | vk;
}

void c_GUIB_Desktop::OnInput(uint32_t event, const GUIB_Point *point, uint32_t buttons,
                             const GUIB_Rect *clip) {
  if (event != GUIB_IN_ENTER && event != GUIB_IN_LEAVE && m_hover) {
    c_GUIB_Window *h = m_hover;
    // Cleared before the call, so code run by MouseLeave no longer finds the old hover window.
    m_hover = nullptr;
    h->MouseLeave();
  }
  c_GUIB_Window::OnInput(event, point, buttons, clip);
}

void c_GUIB_Desktop::MouseInput(uint32_t event, int32_t x, int32_t y, int32_t wheel) {
  if (event > GUIB_IN_WHEEL) return;
  if (m_window) {
    if (IsPopupPress(event))
      GUIB_HostCapture(m_window, 1);
    else if (event == GUIB_IN_LUP || event == GUIB_IN_RUP || event == GUIB_IN_MUP)
      GUIB_HostCapture(m_window, 0);
  }
  switch (event) {
    case GUIB_IN_MOVE:
      // A move to the position already stored carries no news and is dropped before any dispatch.
      if (x == m_lastPos.x && y == m_lastPos.y) return;
      m_lastPos = {x, y};
      break;
    case GUIB_IN_LDOWN:
    case GUIB_IN_LDOUBLE:
      m_buttons |= GUIB_BTN_LEFT;
      break;
    case GUIB_IN_LUP:
      m_buttons &= ~GUIB_BTN_LEFT;
      break;
    case GUIB_IN_RDOWN:
      m_buttons |= GUIB_BTN_RIGHT;
      break;
    case GUIB_IN_RUP:
      m_buttons &= ~GUIB_BTN_RIGHT;
      break;
    case GUIB_IN_MDOWN:
      m_buttons |= GUIB_BTN_MIDDLE;
      break;
    case GUIB_IN_MUP:
      m_buttons &= ~GUIB_BTN_MIDDLE;
      break;
    case GUIB_IN_WHEEL: {
      // The wheel step is stored as sign and magnitude in the top byte: 3 becomes 0x03, -2 becomes
      // 0x82. Clamping to 127 keeps the magnitude out of the sign bit.
      int32_t s = wheel < -127 ? -127 : wheel > 127 ? 127 : wheel;
      uint32_t top = s >= 0 ? (uint32_t)s : (uint32_t)(-s) | 0x80u;
      m_buttons = (m_buttons & 0x00FFFFFFu) | (top << 24);
      break;
    }
  }
  AddRef();
  if (!m_capture) {
    Dispatch(this, event, {x, y}, Offset(m_client, m_x, m_y), m_buttons);
  } else {
    c_GUIB_Window *c = m_capture;
    c->AddRef();
    GUIB_Point off = {0, 0};
    if (c_GUIB_Window *parent = c->GetParent()) {
      parent->ClientToRoot(&off);
      parent->Release();
    }
    // Dispatch expects coordinates of the window's parent. With the desktop at (0, 0) and the
    // parent's origin at (40, 30), a pointer at (100, 50) becomes (60, 20); the clip is shifted by
    // the same offset.
    GUIB_Point pt = {x - (m_x + off.x), y - (m_y + off.y)};
    Dispatch(c, event, pt, Offset(m_client, -off.x, -off.y), m_buttons);
    c->Release();
  }
  Release();
}

void c_GUIB_Desktop::KeyInput(bool down, uint32_t virtualKey) {
  // Done before the focus check, so a key press hides the tooltip even when no widget has the
  // focus.
  if (down && m_tooltipShown) HideTooltip();
  uint32_t key = GUIB_BuildKeyWord(virtualKey);
  if (!m_focus) return;
  c_GUIB_Window *f = m_focus;
  f->AddRef();
  if (down)
    f->Broadcast(GUIB_MSG_KEYDOWN, key, 0,
                 GUIB_BC_SKIPDISABLED | GUIB_BC_SKIPHIDDEN | GUIB_BC_NODESCEND);
  else
    f->Broadcast(GUIB_MSG_KEYUP, key, 0, GUIB_BC_NODESCEND);
  f->Release();
}

uintptr_t c_GUIB_Desktop::WindowMessage(uint32_t message, uintptr_t wParam, intptr_t lParam) {
  if (m_closed) return 0;
  // Window client pixels to desktop pixels (floor, so that a captured drag left of or
  // above the window stays negative).
  int32_t x = FloorDiv((int16_t)(lParam & 0xFFFF), m_scale);
  int32_t y = FloorDiv((int16_t)((lParam >> 16) & 0xFFFF), m_scale);
  switch (message) {
    case GUIB_WM_MOUSEMOVE:
      MouseInput(GUIB_IN_MOVE, x, y, 0);
      return 0;
    case GUIB_WM_LBUTTONDOWN:
      MouseInput(GUIB_IN_LDOWN, x, y, 0);
      return 0;
    case GUIB_WM_LBUTTONDBLCLK:
      MouseInput(GUIB_IN_LDOUBLE, x, y, 0);
      return 0;
    case GUIB_WM_LBUTTONUP:
      MouseInput(GUIB_IN_LUP, x, y, 0);
      return 0;
    case GUIB_WM_RBUTTONDOWN:
    case GUIB_WM_RBUTTONDBLCLK:
      MouseInput(GUIB_IN_RDOWN, x, y, 0);
      return 0;
    case GUIB_WM_RBUTTONUP:
      MouseInput(GUIB_IN_RUP, x, y, 0);
      return 0;
    case GUIB_WM_MBUTTONDOWN:
      MouseInput(GUIB_IN_MDOWN, x, y, 0);
      return 0;
    case GUIB_WM_MBUTTONUP:
      MouseInput(GUIB_IN_MUP, x, y, 0);
      return 0;
    case GUIB_WM_MOUSEWHEEL: {
      // Wheel messages carry screen coordinates, unlike the other mouse messages, so x and y
      // computed above don't apply and the point is converted first.
      GUIB_Point p = {(int16_t)(lParam & 0xFFFF), (int16_t)((lParam >> 16) & 0xFFFF)};
      if (m_window) GUIB_HostScreenToClient(m_window, &p);
      // One wheel notch is 120 units. The high word is signed, so -240 gives -2, and movements
      // smaller than a notch give 0.
      int32_t step = (int16_t)((wParam >> 16) & 0xFFFF) / 120;
      MouseInput(GUIB_IN_WHEEL, FloorDiv(p.x, m_scale), FloorDiv(p.y, m_scale), step);
      return 0;
    }
    case GUIB_WM_KEYDOWN:
      KeyInput(true, (uint32_t)wParam);
      return 0;
    case GUIB_WM_KEYUP:
      KeyInput(false, (uint32_t)wParam);
      return 0;
    case GUIB_WM_PAINT:
      if (m_window) GUIB_HostPaint(m_window, m_bitmap, m_x, m_y, (int32_t)m_scale);
      return 1;
    case GUIB_WM_DPICHANGED:
      // The window moved to a monitor of another DPI (or the DPI changed): new scale,
      // client area of the scaled size where the system suggests; the resize repaints
      // the whole window from the back buffer.
      m_scale = GUIB_DpiScale((uint32_t)(wParam & 0xFFFF));
      if (m_window)
        GUIB_HostPlaceClient(m_window, (const GUIB_Rect *)lParam, m_client.right * (int32_t)m_scale,
                             m_client.bottom * (int32_t)m_scale);
      return 1;
    // Claiming the erase as handled keeps the system from filling the background before the paint
    // draws the bitmap.
    case GUIB_WM_ERASEBKGND:
      return 1;
    case GUIB_WM_CLOSE:
      if (m_window) GUIB_HostAttach(m_window, nullptr, 0);
      m_closed = true;  // the default procedure destroys the window now
      return 0;
    default:
      return 0;
  }
}
