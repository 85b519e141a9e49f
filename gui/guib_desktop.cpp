// guib_desktop.cpp - c_GUIB_Desktop: construction, the host window (SetMode), the pump
// iteration (Update), dirty rectangles (collection, adding, merging), composition and
// presentation, and the root's messages. Input is in guib_desktop_input.cpp.
//
// The dirty list is a singly linked list in desktop coordinates. Invalidations (33) are
// turned into the visible parts of the widgets they touch (40 -> 41), so areas no widget
// covers are never recomposed; the flush merges the list, composes each rectangle into
// the back buffer and presents it.
#include "guib_desktop.h"

#include "guib_bitmap.h"
#include "guib_host.h"
#include "rt.h"

namespace {

int64_t Area(const GUIB_Rect &r) {
  return GUIB_RectEmpty(r) ? 0 : (int64_t)(r.right - r.left) * (int64_t)(r.bottom - r.top);
}

GUIB_Rect Bounds(const GUIB_Rect &a, const GUIB_Rect &b) {
  return {a.left < b.left ? a.left : b.left, a.top < b.top ? a.top : b.top,
          a.right > b.right ? a.right : b.right, a.bottom > b.bottom ? a.bottom : b.bottom};
}

bool Contains(const GUIB_Rect &r, int32_t x, int32_t y) {
  return x >= r.left && x < r.right && y >= r.top && y < r.bottom;
}

char *CopyAnsi(const char *s) {
  uint32_t n = RT_StrLen(s);
  char *d = (char *)RT_Alloc((size_t)n + 1, "Class name", "GUIB");
  if (d) RT_StrCpy(d, s ? s : "");
  return d;
}

}  // namespace

c_GUIB_Desktop::c_GUIB_Desktop(const GUIB_CreateParams &params) : c_GUIB_Window(params) {
  m_flags |= GUIB_F_ACTIVATABLE;
  m_creationTick = GUIB_HostTicks();
  m_pending = RT_ListCreate(nullptr, 0);
  // What no opaque widget covers is presented as it is: black, not stale memory.
  if (m_bitmap) {
    m_bitmap->SetColor(0xFF000000u);
    m_bitmap->FillRect(m_client);
  }
  MarkDirty();
}

c_GUIB_Desktop::~c_GUIB_Desktop() {
  if (m_pending) RT_ListDestroy(m_pending, 1, 0);
  m_pending = nullptr;
  FreeDirty();
  DestroyHostWindow();
  if (m_className) {
    GUIB_HostUnregisterClass(m_className);
    RT_Free(m_className);
    m_className = nullptr;
  }
  // The children go in the base destructor; their notices reach the base Message.
  m_capture = m_focus = m_hover = nullptr;
}

// ---------------------------------------------------------------------------
// Host window
// ---------------------------------------------------------------------------
void c_GUIB_Desktop::DestroyHostWindow() {
  if (m_window) {
    GUIB_HostAttach(m_window, nullptr, 0);
    GUIB_HostDestroyWindow(m_window);  // nothing when WM_CLOSE already destroyed it
    m_window = 0;
    if (m_className) GUIB_HostUnregisterClass(m_className);
  }
  m_mode = GUIB_MODE_NONE;
  m_scale = 1;
}

uint32_t c_GUIB_Desktop::SetMode(uint32_t mode, const GUIB_WindowParams *params) {
  if (mode > GUIB_MODE_WINDOW) return GUIB_ERR_RANGE;
  DestroyHostWindow();
  if (mode == GUIB_MODE_NONE) return 0;
  uint32_t rc = CreateHostWindow(params);
  if (rc == 0) m_mode = mode;
  return rc;
}

uint32_t c_GUIB_Desktop::CreateHostWindow(const GUIB_WindowParams *params) {
  if (m_className) {
    GUIB_HostUnregisterClass(m_className);
    RT_Free(m_className);
    m_className = nullptr;
  }
  if (params && params->className) {
    m_className = CopyAnsi(params->className);
  } else {
    char name[32];
    RT_Sprintf(name, "Class_%x", GUIB_HostTicks());
    m_className = CopyAnsi(name);
  }
  if (!m_className) return GUIB_ERR_WINDOW;
  if (GUIB_HostRegisterClass(m_className) != 0) return GUIB_ERR_WINDOW;
  uint32_t style = params ? params->style : 0xCA0000u;
  uint32_t exStyle = params ? params->exStyle : 0;
  int32_t w = m_client.right, h = m_client.bottom;
  uintptr_t win = GUIB_HostCreateWindow(m_className, style, exStyle, w, h);
  if (!win) {
    GUIB_HostUnregisterClass(m_className);
    return GUIB_ERR_WINDOW;
  }
  if (params && params->titleW) {
    if (!GUIB_HostSetTitleW(win, params->titleW)) {
      uint32_t n = RT_WStrLen(params->titleW);
      char *a = (char *)RT_Alloc((size_t)n + 1, "Window title", "GUIB");
      if (a) {
        RT_WideToAnsi(a, params->titleW);  // code units above 0xFF become "?"
        GUIB_HostSetTitleA(win, a);
        RT_Free(a);
      }
    }
  } else if (params && params->title) {
    uint32_t n = RT_StrLen(params->title);
    char16_t *t = (char16_t *)RT_Alloc(((size_t)n + 1) * 2, "Window title", "GUIB");
    int ok = 0;
    if (t) {
      RT_AnsiToWide(t, params->title);
      ok = GUIB_HostSetTitleW(win, t);
      RT_Free(t);
    }
    if (!ok) GUIB_HostSetTitleA(win, params->title);
  } else if (!params) {
    if (!GUIB_HostSetTitleW(win, u"TMW's GUI desktop"))
      GUIB_HostSetTitleA(win, "TMW's GUI desktop");
  }
  // The window's monitor decides the scale; at 1 this is the plain fit of the client.
  m_scale = GUIB_DpiScale(GUIB_HostWindowDpi(win));
  GUIB_HostFitClient(win, w * (int32_t)m_scale, h * (int32_t)m_scale);
  m_window = win;
  GUIB_HostAttach(win, this, params ? params->icon : 0);
  return 0;
}

// ---------------------------------------------------------------------------
// Pump
// ---------------------------------------------------------------------------
void c_GUIB_Desktop::RunPending() {
  uint32_t *ids, n;
  if (!m_pending || RT_ListKeys(m_pending, &ids, &n) != RT_OK) return;
  for (uint32_t i = 0; i < n; i++) {
    if (m_context) {
      if (c_GUIB_Window *w = m_context->Lookup(ids[i])) {
        if (w != this) {
          w->Release();  // the lookup's reference
          w->Release();  // the tree's reference
        } else {
          w->Release();  // the desktop is not destroyed by its own pump
        }
      }
    }
    RT_ListRemove(m_pending, ids[i], 0);
  }
  RT_ListFreeKeys(ids);
}

uint32_t c_GUIB_Desktop::Update() {
  if (m_closed) return 0;
  AddRef();  // a handler may drop the desktop's last reference meanwhile
  RunPending();
  uint32_t now = GUIB_HostTicks();
  uint32_t period = m_context ? (uint32_t)m_context->Prop(GUIB_PROP_TICK) : 20;
  // Elapsed time, so that a wrap of the tick count does not start or stop the ticks.
  if (!m_ticking && now - m_creationTick > period) m_ticking = true;
  if (m_ticking) Broadcast(GUIB_MSG_TICK, now, 0, GUIB_BC_ALL);
  Broadcast(GUIB_MSG_REDRAW, now, 0, 0);
  Flush();
  if (m_window) GUIB_HostPump(m_window);
  Release();
  return 1;
}

uint32_t c_GUIB_Desktop::BroadcastChildren(uint32_t message, uintptr_t p1, uintptr_t p2,
                                           uint32_t flags) {
  c_GUIB_Window **kids;
  uint32_t n, result = 0;
  if (GetChildren(&kids, &n) != 0) return 0;
  for (uint32_t i = 0; i < n; i++) {
    c_GUIB_Window *k = kids[(flags & GUIB_BC_BACKTOFRONT) ? n - 1 - i : i];
    uint32_t a = k->Broadcast(message, p1, p2, flags);
    if (a) {
      result = a;
      if (!(flags & GUIB_BC_ALL)) break;
    }
  }
  GUIB_FreeChildren(kids, n);
  return result;
}

// ---------------------------------------------------------------------------
// Dirty rectangles, composition, presentation
// ---------------------------------------------------------------------------
void c_GUIB_Desktop::CollectDirty(const GUIB_Rect &rect) {
  GUIB_Rect r;
  if (!GUIB_IntersectRect(&r, rect, m_client)) return;
  GUIB_PaintContext pc = {m_bitmap, r, r, {0, 0}};
  BroadcastChildren(GUIB_MSG_COLLECT, (uintptr_t)&pc, 0, GUIB_BC_SKIPHIDDEN | GUIB_BC_BACKTOFRONT);
}

void c_GUIB_Desktop::AddDirty(const GUIB_Rect &a) {
  if (GUIB_RectEmpty(a)) return;
  DirtyRect *tail = nullptr;
  for (DirtyRect *d = m_dirty; d; d = d->next) {
    if (Contains(d->r, a.left, a.top) && Contains(d->r, a.right - 1, a.bottom - 1)) return;
    tail = d;
  }
  DirtyRect *n = (DirtyRect *)RT_Alloc(sizeof(DirtyRect), "Dirty rectangle", "GUIB");
  if (!n) return;
  n->r = a;
  n->next = nullptr;
  if (tail)
    tail->next = n;
  else
    m_dirty = n;
}

void c_GUIB_Desktop::FreeDirty() {
  while (m_dirty) {
    DirtyRect *n = m_dirty->next;
    RT_Free(m_dirty);
    m_dirty = n;
  }
}

void c_GUIB_Desktop::MergeDirty() {
  bool merged = true;
  while (merged) {
    merged = false;
    DirtyRect **pp = &m_dirty;
    while (*pp) {
      DirtyRect *p = *pp;
      bool gone = false;
      for (DirtyRect *q = p->next; q; q = q->next) {
        GUIB_Rect b = Bounds(p->r, q->r);
        if (Area(b) <= Area(p->r) + Area(q->r)) {
          q->r = b;
          *pp = p->next;
          RT_Free(p);
          gone = merged = true;
          break;
        }
      }
      if (!gone) pp = &p->next;
    }
  }
}

uint32_t c_GUIB_Desktop::GetDirtyRects(GUIB_Rect *out, uint32_t max) const {
  uint32_t n = 0;
  for (DirtyRect *d = m_dirty; d; d = d->next, n++)
    if (out && n < max) out[n] = d->r;
  return n;
}

void c_GUIB_Desktop::Compose(c_GUIB_Bitmap *target, const GUIB_Rect &rect) {
  if (!target || GUIB_RectEmpty(rect)) return;
  GUIB_PaintContext pc = {target, rect, rect, {0, 0}};
  BroadcastChildren(GUIB_MSG_COMPOSE, (uintptr_t)&pc, 0, GUIB_BC_SKIPHIDDEN | GUIB_BC_BACKTOFRONT);
}

void c_GUIB_Desktop::Flush() {
  if (!m_dirty) return;
  MergeDirty();
  uintptr_t dc = 0;
  if (m_window && m_bitmap) dc = GUIB_HostGetDC(m_window);
  // Composition may invalidate again (a widget's compose handler); those rectangles wait
  // for the next flush.
  DirtyRect *list = m_dirty;
  m_dirty = nullptr;
  for (DirtyRect *d = list; d; d = d->next) {
    Compose(m_bitmap, d->r);
    if (dc) {
      int32_t s = (int32_t)m_scale;
      m_bitmap->Present(dc, (m_x + d->r.left) * s, (m_y + d->r.top) * s, d->r, s);
    }
  }
  if (dc) GUIB_HostReleaseDC(m_window, dc);
  while (list) {
    DirtyRect *n = list->next;
    RT_Free(list);
    list = n;
  }
}

// ---------------------------------------------------------------------------
// Root messages
// ---------------------------------------------------------------------------
void c_GUIB_Desktop::HideTooltip() {
  BroadcastChildren(GUIB_MSG_HIDETIP, 0, 0, GUIB_BC_SKIPHIDDEN);
  m_tooltipShown = false;
}

uint32_t c_GUIB_Desktop::Message(uint32_t message, uintptr_t p1, uintptr_t p2) {
  c_GUIB_Window *sender = (c_GUIB_Window *)p1;
  switch (message) {
    case GUIB_MSG_MOUSEENTER:
      if (m_hover) m_hover->MouseLeave();
      m_hover = sender;
      if (sender) sender->MouseEnter();
      return 0;
    case GUIB_MSG_MOUSELEAVE:
      if (sender && sender == m_hover) sender->MouseLeave();
      m_hover = nullptr;
      return 0;
    case GUIB_MSG_CAPTURE:
      if (m_capture && m_capture != sender) {
        // One holder at a time: the previous one gives the capture up (its notice 13
        // clears the pointer) and is told about itself, so that it drops its press.
        c_GUIB_Window *old = m_capture;
        old->AddRef();
        old->ReleaseCapture();
        old->Message(GUIB_MSG_RELEASECAPTURE, (uintptr_t)old, 0);
        old->Release();
      }
      m_capture = sender;
      return 0;
    case GUIB_MSG_RELEASECAPTURE:
      m_capture = nullptr;
      return 0;
    case GUIB_MSG_SETFOCUS:
      if (m_focus && m_focus != sender) m_focus->KillFocus();
      m_focus = sender;
      return 0;
    case GUIB_MSG_KILLFOCUS:
      if (sender == m_focus) m_focus = nullptr;
      return 0;
    case GUIB_MSG_MODIFIERS:
      if (p1) *(uint32_t *)p1 = GUIB_ModifierWord();
      return 0;
    case GUIB_MSG_COMPOSE:
      return 0;
    case GUIB_MSG_INVALIDATE:
      if (p2) CollectDirty(*(const GUIB_Rect *)p2);
      return 0;
    case GUIB_MSG_DESTROY:
      if (m_pending) RT_ListAdd(m_pending, (uint32_t)p1, p1, RT_LIST_FIRST);
      return 0;
    case GUIB_MSG_ADDDIRTY:
      if (p2) AddDirty(*(const GUIB_Rect *)p2);
      return 0;
    case GUIB_MSG_SHOWTIP: {
      uint32_t a = BroadcastChildren(GUIB_MSG_SHOWTIP, p1, p2, GUIB_BC_SKIPHIDDEN);
      m_tooltipShown = true;
      return a;
    }
    case GUIB_MSG_HIDETIP:
      if (m_tooltipShown) HideTooltip();
      return 0;
    case GUIB_MSG_FEEDBACK:
      return BroadcastChildren(GUIB_MSG_FEEDBACK, p1, p2, GUIB_BC_SKIPDISABLED);
    case GUIB_MSG_GETROOT:
      if (p1) *(c_GUIB_Window **)p1 = this;
      return 0;
    default:
      return c_GUIB_Window::Message(message, p1, p2);
  }
}
