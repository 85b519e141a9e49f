// guib_window.cpp - c_GUIB_Window: construction and destruction, flags, colours and
// objects, focus, activation, capture, event handlers, and the two message paths:
// SendToParent (routed up the parent chain by message code) and Broadcast (down a
// subtree, including the paint walks of messages 32 and 40).
//
// Children and handlers live in RT_Lists keyed by serial numbers (pointers do not fit
// a 32-bit key). Every walk over them takes a snapshot of the keys first and holds each
// element while it calls out, so handlers and children may disappear meanwhile.
#include <cstring>
#include <initializer_list>

#include "guib_bitmap.h"
#include "guib_font.h"
#include "guib_object.h"
#include "rt.h"

namespace {

// Keeps a tree of widgets alive and lets its members talk to each other. A widget joins its
// parent's child list when it is constructed and leaves it in its destructor or when it is
// orphaned. State changes edit m_flags or a table, then mark the widget dirty or send a rectangle
// or message upwards; a later Broadcast draws the dirty widgets and walks the paint messages down.
// Child lists run from front to back, and GetChildren hands out counted snapshots that the walker
// must give back. Anything that has to reach the root must be sent while m_parent is still set,
// because SendToParent without a parent does nothing.
struct HandlerRecord {
  GUIB_Handler function;
  uintptr_t user;
};

// The handler list owns its records once RT_ListAdd has succeeded, and frees them through this
// function. AddHandler frees the record itself when the add fails.
void HandlerDestructor(uint32_t, uintptr_t data) { RT_Free((void *)data); }

uint32_t g_serial = 0;  // list keys of widgets; the toolkit runs on one thread

// Returns null for an empty text as well as for a failed allocation, so callers treat null as "no
// text". The size counts the terminator: 5 characters take 12 bytes.
char16_t *CopyWide(const char16_t *s) {
  uint32_t n = RT_WStrLen(s);
  if (!n) return nullptr;
  char16_t *d = (char16_t *)RT_Alloc(((size_t)n + 1) * 2, "Window text", "GUIB");
  if (d) RT_WStrCpy(d, s);
  return d;
}

// A widget that leaves the tree while another holder keeps it alive: it and its subtree
// hand back what the root points at (active child, capture, focus, hover) while they can
// still reach the root.
void LeaveRoot(c_GUIB_Window *w) {
  // Must run before the widget's m_parent is cleared, since each of these steps travels up through
  // SendToParent.
  if (w->GetFlags() & GUIB_F_ACTIVATABLE) w->SendToParent(GUIB_MSG_DEACTIVATED, (uintptr_t)w, 0);
  w->ReleaseCapture();
  w->KillFocus();
  if (w->GetFlags() & GUIB_F_HOVER) w->SendToParent(GUIB_MSG_MOUSELEAVE, (uintptr_t)w, 0);
  c_GUIB_Window **kids;
  uint32_t n;
  if (w->GetChildren(&kids, &n) != 0) return;
  for (uint32_t i = 0; i < n; i++) LeaveRoot(kids[i]);
  GUIB_FreeChildren(kids, n);
}

// Takes the mouse capture away from w or a widget of its subtree. The holder is told with
// message 13 about itself, so that it drops the press or drag it was tracking.
void DropCapture(c_GUIB_Window *w) {
  // The capture flag is already off when the widget hears about its loss, so code reacting to
  // message 13 sees the final state. The subtree is searched as well, because the holder may be a
  // descendant of the widget being disabled or hidden.
  if (w->GetFlags() & GUIB_F_CAPTURED) {
    w->ReleaseCapture();
    w->Message(GUIB_MSG_RELEASECAPTURE, (uintptr_t)w, 0);
  }
  c_GUIB_Window **kids;
  uint32_t n;
  if (w->GetChildren(&kids, &n) != 0) return;
  for (uint32_t i = 0; i < n; i++) DropCapture(kids[i]);
  GUIB_FreeChildren(kids, n);
}

}  // namespace

// Gives back the references GetChildren took, then the array. This Release may destroy a child
// whose tree reference went away during the walk. Null, the result for a widget without children,
// is accepted.
void GUIB_FreeChildren(c_GUIB_Window **children, uint32_t count) {
  if (!children) return;
  for (uint32_t i = 0; i < count; i++)
    if (children[i]) children[i]->Release();
  RT_Free(children);
}

// The initial count of 1 is the reference the tree lives on: adding the widget to the parent's
// list takes no further one. The parent pointer is not counted either.
c_GUIB_Window::c_GUIB_Window(const GUIB_CreateParams &p) {
  m_x = p.x;
  m_y = p.y;
  m_client = {0, 0, p.width, p.height};
  m_refs = 1;
  // Visible and focusable are forced on whatever the style says, so a widget that should start
  // hidden or unfocusable has to drop the flag after construction.
  m_flags = p.style | GUIB_F_VISIBLE | GUIB_F_FOCUSABLE;
  m_parent = p.parent;
  m_context = p.context;
  if (!(m_flags & GUIB_F_NOBITMAP)) m_bitmap = new c_GUIB_Bitmap(p.width, p.height);
  m_children = RT_ListCreate(nullptr, 0);
  m_handlers = RT_ListCreate(HandlerDestructor, 0);
  m_listKey = ++g_serial;
  m_id = p.id;
  if (m_context) {
    // An id of 0 asks the context for the next free number; it has to be settled before the widget
    // is registered.
    if (!m_id) m_id = m_context->NextId();
    m_context->Register(this);
  }
  // New children go to the front of the list, which is the top of the stacking order:
  // back-to-front walks start at the other end.
  if (m_parent && m_parent->m_children)
    RT_ListAdd(m_parent->m_children, m_listKey, (uintptr_t)this, RT_LIST_FIRST);
  if (m_context) {
    const c_GUIB_Context *c = m_context;
    // Property ids by visual state; -1 means the state has no property and its colour is 0. State
    // 3, for example, takes its fill from property 15 and has text colour 0.
    static const int8_t fill[GUIB_STATES] = {8, 9, 10, 15, 11, -1, 13, 14, 16};
    static const int8_t text[GUIB_STATES] = {0, 6, 7, -1, 1, -1, 3, 4, 5};
    for (uint32_t i = 0; i < GUIB_STATES; i++) {
      m_fillColor[i] = fill[i] < 0 ? 0 : (uint32_t)c->Prop((uint32_t)fill[i]);
      m_textColor[i] = text[i] < 0 ? 0 : (uint32_t)c->Prop((uint32_t)text[i]);
    }
    c_GUIB_BasicObject *font = (c_GUIB_Font *)c->Prop(GUIB_PROP_FONT);
    if (font) {
      // Each of the three entries holds its own reference to the same font, matching the
      // destructor, which releases entry by entry.
      for (uint32_t i : {0u, 4u, 7u}) {
        font->AddRef();
        m_objects[i] = font;
      }
    }
    static const uint8_t fb[5] = {26, 27, 28, 32, 33};
    for (uint32_t i = 0; i < 5; i++) m_feedback[i] = (uint32_t)c->Prop(fb[i]);
    m_auxColor = (uint32_t)c->Prop(GUIB_PROP_AUXCOLOR);
    m_textFormat = (uint32_t)c->Prop(GUIB_PROP_TEXTFORMAT);
  }
  if (p.handler) AddHandler(p.handler, p.user);
}

// The notices to the root come first, while the parent link and the list entry still exist.
// Virtual calls made from here, such as Message inside KillFocus, reach this class's versions,
// because the derived parts are already destroyed.
c_GUIB_Window::~c_GUIB_Window() {
  m_refs = GUIB_REFS_DYING;  // also when deleted directly
  if (m_flags & GUIB_F_ACTIVATABLE) SendToParent(GUIB_MSG_DEACTIVATED, (uintptr_t)this, 0);
  ReleaseCapture();
  KillFocus();
  if (m_flags & GUIB_F_HOVER) SendToParent(GUIB_MSG_MOUSELEAVE, (uintptr_t)this, 0);
  Invalidate(m_client);
  c_GUIB_Window **kids = nullptr;
  uint32_t n = 0;
  if (GetChildren(&kids, &n) == 0) {
    // The snapshot holds one reference of its own; the tree's reference goes first.
    for (uint32_t i = 0; i < n; i++) kids[i]->Release();
    // A child held by the tree alone had count 2 with the snapshot and has 1 now, so the Release
    // below destroys it and it unlinks itself. With one outside holder the count went from 3 to 2:
    // the child is orphaned here and survives with 1. Clearing its m_parent keeps it from later
    // reaching into this destroyed widget.
    for (uint32_t i = 0; i < n; i++) {
      c_GUIB_Window *k = kids[i];
      if (k->GetRefCount() > 1) {
        // Someone else still holds the child: it leaves the tree as an orphan.
        LeaveRoot(k);
        RT_ListRemove(m_children, k->m_listKey, 0);
        k->m_parent = nullptr;
      }
      k->Release();
    }
    // Just the array is freed; the loops above have already given back the references, so
    // GUIB_FreeChildren would release them twice.
    RT_Free(kids);
  }
  if (m_flags & GUIB_F_CAPTURED) ReleaseCapture();
  for (uint32_t i = 0; i < GUIB_STATES; i++) {
    if (m_objects[i]) m_objects[i]->Release();
    m_objects[i] = nullptr;
  }
  if (m_parent) {
    if (m_parent->m_activeChild == this) m_parent->m_activeChild = nullptr;
    if (m_parent->m_children) RT_ListRemove(m_parent->m_children, m_listKey, 0);
  }
  if (m_activeChild) m_activeChild = nullptr;
  if (m_context) m_context->Unregister(this);
  if (m_bitmap) m_bitmap->Release();
  m_bitmap = nullptr;
  RT_Free(m_text);
  RT_Free(m_tooltip);
  if (m_handlers) RT_ListDestroy(m_handlers, 1, 0);
  if (m_children) RT_ListDestroy(m_children, 1, 0);
}

// Gives up the tree's reference to a child. If others still hold it, it is detached first, with
// the repaint request and the root notices sent before m_parent is cleared. A pointer whose parent
// is not this widget simply loses one reference.
void c_GUIB_Window::DropChild(c_GUIB_Window *child) {
  if (!child) return;
  if (child->m_parent == this && child->GetRefCount() > 1) {
    child->Invalidate(child->m_client);
    LeaveRoot(child);
    if (m_children) RT_ListRemove(m_children, child->m_listKey, 0);
    child->m_parent = nullptr;
  }
  // Alone, the child unlinks itself in its destruction.
  child->Release();
}

uintptr_t c_GUIB_Window::Property(uint32_t id) const {
  return m_context ? m_context->Prop(id) : GUIB_DefaultProperty(id);
}

void c_GUIB_Window::Release() {
  if (--m_refs != 0) return;
  // From here on (derived destructors included) the widget is going: references taken
  // meanwhile never bring the count back to 0.
  m_refs = GUIB_REFS_DYING;
  delete this;
}

// Invalidate adds the current position, so the same call before and after the change covers both
// places. A 10 x 10 widget moved from (0, 0) to (30, 0) reports {0, 0, 10, 10} and {30, 0, 40,
// 10}.
void c_GUIB_Window::Move(int32_t x, int32_t y) {
  if (x == m_x && y == m_y) return;
  Invalidate(m_client);
  m_x = x;
  m_y = y;
  Invalidate(m_client);
}

void c_GUIB_Window::Resize(int32_t width, int32_t height) {
  // If either side shrinks, the old area must be reported while m_client still has the old size,
  // or the uncovered strip would keep its old pixels. Going from 100 x 20 to 80 x 30 qualifies
  // because of the width.
  if (width < m_client.right || height < m_client.bottom) Invalidate(m_client);
  m_client = {0, 0, width, height};
  if (!(m_flags & GUIB_F_NOBITMAP)) {
    if (m_bitmap) m_bitmap->Release();
    // The new buffer does not carry over the old picture, which is why the widget is marked dirty
    // below.
    m_bitmap = new c_GUIB_Bitmap(width, height);
  }
  MarkDirty();
}

// A nonzero answer from a handler vetoes the closing and is returned. With 0 the root is asked to
// destroy the widget, which is named by its id and not by pointer.
uint32_t c_GUIB_Window::Close() {
  AddRef();  // a handler may drop the tree's reference
  uint32_t veto = FireEvent(GUIB_EV_CLOSE, (intptr_t)this, 0);
  if (!veto) SendToParent(GUIB_MSG_DESTROY, m_id, 0);
  Release();
  return veto;
}

void c_GUIB_Window::OnInput(uint32_t, const GUIB_Point *, uint32_t, const GUIB_Rect *) {}

void c_GUIB_Window::Draw() {}

uint32_t c_GUIB_Window::Message(uint32_t message, uintptr_t p1, uintptr_t p2) {
  switch (message) {
    case GUIB_MSG_COMPOSE: {
      // p1: paint context whose origin is this widget's top-left; p2: the area to draw.
      const GUIB_PaintContext *pc = (const GUIB_PaintContext *)p1;
      const GUIB_Rect *a = (const GUIB_Rect *)p2;
      if (!pc || !a || !m_bitmap || GUIB_RectEmpty(*a)) return 0;
      // Subtracting the origin turns target coordinates into back buffer coordinates. With the
      // widget at (50, 40) and the area {60, 45, 80, 60}, a 20 x 15 block is read from (10, 5).
      m_bitmap->BlendTo(pc->target, a->left, a->top, a->left - pc->origin.x, a->top - pc->origin.y,
                        a->right - a->left, a->bottom - a->top);
      return 0;
    }
    case GUIB_MSG_TICK: {
      if (!(m_flags & GUIB_F_HOVER) || m_tipShown || !m_tooltip) return 0;
      uint32_t now = (uint32_t)p1;
      // A start of 0 means the hover time is not running yet, and the first tick sets it. Started
      // at 5000, the tip is still withheld at 6000 and shown at 6001; m_tipShown then stops
      // repeats.
      if (m_hoverStart == 0) {
        m_hoverStart = now;
      } else if (now > m_hoverStart + 1000) {
        // The point is in the parent's coordinates here; SendToParent adds the positions of the
        // ancestors on the way to the root.
        GUIB_Point pt = {m_x + m_lastMouse.x, m_y + m_lastMouse.y};
        SendToParent(GUIB_MSG_SHOWTIP, (uintptr_t)&pt, (uintptr_t)m_tooltip);
        m_tipShown = true;
      }
      return 0;
    }
    case GUIB_MSG_SHOWTIP:
    case GUIB_MSG_HIDETIP:
      return FireEvent(message, (intptr_t)p1, (intptr_t)p2);
    default:
      return 0;
  }
}

// Coordinates are relative to the widget itself, and the far edges are outside: a width of 10 is
// hit from 0 to 9.
bool c_GUIB_Window::HitTest(int32_t x, int32_t y) {
  return x >= 0 && y >= 0 && x < m_client.right && y < m_client.bottom;
}

void c_GUIB_Window::GetPosition(int32_t *x, int32_t *y) const {
  if (x) *x = m_x;
  if (y) *y = m_y;
}

void c_GUIB_Window::GetSize(int32_t *width, int32_t *height) const {
  if (width) *width = m_client.right;
  if (height) *height = m_client.bottom;
}

void c_GUIB_Window::ChangeFlags(uint32_t bits, bool set) {
  uint32_t b = bits & GUIB_PUBLIC_FLAGS, old = m_flags;
  if (set)
    m_flags |= b;
  else
    m_flags &= ~b;
  // The disabled-by-self bit is bookkeeping for Enable and does not change the look, so setting it
  // alone causes no repaint.
  if (m_flags == old || b == GUIB_F_DISABLEDBYSELF) return;
  MarkDirty();
  const uint32_t gone = old & ~m_flags, came = m_flags & ~old;
  if ((came & GUIB_F_DISABLED) || (gone & GUIB_F_VISIBLE)) {
    // A disabled or hidden widget gets no mouse input, so a capture held in its subtree
    // would swallow every later mouse event: it is given back.
    AddRef();
    DropCapture(this);
    Release();
  }
  // Hidden widgets are not skipped in these walks, so hiding also reports the area that has to be
  // repainted with what lies beneath. The test is on the requested bits, so it also passes when
  // another bit of the same call was the one that changed.
  if (b & GUIB_F_VISIBLE) {
    Broadcast(GUIB_MSG_INVALIDATEALL, 0, 0, GUIB_BC_BACKTOFRONT | GUIB_BC_ALL);
    Broadcast(GUIB_MSG_SHOWN, set ? 1 : 0, 0, GUIB_BC_ALL);
  }
}

void c_GUIB_Window::SetFlags(uint32_t bits) { ChangeFlags(bits, true); }

void c_GUIB_Window::ClearFlags(uint32_t bits) { ChangeFlags(bits, false); }

void c_GUIB_Window::Show(bool on) {
  if (on)
    SetFlags(GUIB_F_VISIBLE);
  else
    ClearFlags(GUIB_F_VISIBLE);
}

void c_GUIB_Window::Enable(bool on) {
  bool enabled = !(m_flags & GUIB_F_DISABLED);
  // This return also protects the marks set below: disabling an already disabled parent again
  // would find all its children disabled and mark them as disabled by themselves.
  if (enabled == on) return;
  if (on)
    ClearFlags(GUIB_F_DISABLED);
  else
    SetFlags(GUIB_F_DISABLED);
  c_GUIB_Window **kids;
  uint32_t n;
  if (GetChildren(&kids, &n) != 0) return;
  // Disabling remembers which children were already off, so that enabling leaves them off. With A
  // enabled and B disabled, disabling the parent disables A and marks B; enabling it again
  // restores A and skips B because of the mark.
  for (uint32_t i = 0; i < n; i++) {
    c_GUIB_Window *k = kids[i];
    if (on) {
      if (!(k->m_flags & GUIB_F_DISABLEDBYSELF)) k->Enable(true);
    } else if (!(k->m_flags & GUIB_F_DISABLED)) {
      k->ClearFlags(GUIB_F_DISABLEDBYSELF);
      k->Enable(false);
    } else {
      k->SetFlags(GUIB_F_DISABLEDBYSELF);
    }
  }
  GUIB_FreeChildren(kids, n);
}

void c_GUIB_Window::SetFocus() {
  if ((m_flags & GUIB_F_FOCUSED) || !(m_flags & GUIB_F_FOCUSABLE)) return;
  SendToParent(GUIB_MSG_SETFOCUS, (uintptr_t)this, 0);
  m_flags |= GUIB_F_FOCUSED;
  Message(GUIB_MSG_FOCUSCHANGED, 1, 0);
  MarkDirty();
}

void c_GUIB_Window::KillFocus() {
  if (!(m_flags & GUIB_F_FOCUSED)) return;
  SendToParent(GUIB_MSG_KILLFOCUS, (uintptr_t)this, 0);
  m_flags &= ~GUIB_F_FOCUSED;
  Message(GUIB_MSG_FOCUSCHANGED, 0, 0);
  MarkDirty();
}

// The upward message makes the nearest activatable ancestor deactivate its former active child and
// record this one. The widget then reactivates the child it remembers from last time and is raised
// together with its ancestors.
void c_GUIB_Window::Activate() {
  if (!(m_flags & GUIB_F_ACTIVATABLE) || (m_flags & GUIB_F_ACTIVE)) return;
  SendToParent(GUIB_MSG_ACTIVATE, (uintptr_t)this, 0);
  m_flags |= GUIB_F_ACTIVE;
  if (m_activeChild) m_activeChild->Activate();
  BringToFront();
  Message(GUIB_MSG_ACTIVATE, 1, 0);
  MarkDirty();
}

void c_GUIB_Window::Deactivate() {
  if (!(m_flags & GUIB_F_ACTIVATABLE) || !(m_flags & GUIB_F_ACTIVE)) return;
  m_flags &= ~GUIB_F_ACTIVE;
  // m_activeChild is kept, not cleared, so the next Activate can bring the same child back.
  if (m_activeChild) m_activeChild->Deactivate();
  Message(GUIB_MSG_ACTIVATE, 0, 0);
  MarkDirty();
}

void c_GUIB_Window::BringToFront() { SendToParent(GUIB_MSG_TOFRONT, (uintptr_t)this, 0); }

void c_GUIB_Window::SetCapture() {
  if (m_flags & GUIB_F_CAPTURED) return;
  m_flags |= GUIB_F_CAPTURED;
  SendToParent(GUIB_MSG_CAPTURE, (uintptr_t)this, 0);
}

void c_GUIB_Window::ReleaseCapture() {
  if (!(m_flags & GUIB_F_CAPTURED)) return;
  // The flag goes off before the message is sent, so a nested call caused by that message returns
  // at once.
  m_flags &= ~GUIB_F_CAPTURED;
  SendToParent(GUIB_MSG_RELEASECAPTURE, (uintptr_t)this, 0);
}

void c_GUIB_Window::SetText(const char *text) {
  bool had = m_text != nullptr;
  RT_Free(m_text);
  m_text = nullptr;
  uint32_t n = RT_StrLen(text);
  if (n) {
    m_text = (char16_t *)RT_Alloc(((size_t)n + 1) * 2, "Window text", "GUIB");
    if (m_text) RT_AnsiToWide(m_text, text);
  }
  if (had || m_text) MarkDirty();
}

// The old text is freed before the new one is copied, so the argument must not point into the
// widget's own text. Replacing nothing with nothing leaves the widget unmarked.
void c_GUIB_Window::SetText(const char16_t *text) {
  bool had = m_text != nullptr;
  RT_Free(m_text);
  m_text = CopyWide(text);
  if (had || m_text) MarkDirty();
}

void c_GUIB_Window::SetTooltip(const char16_t *text) {
  RT_Free(m_tooltip);
  m_tooltip = CopyWide(text);
}

uint32_t c_GUIB_Window::SetFillColor(uint32_t i, uint32_t color) {
  if (i >= GUIB_STATES) return GUIB_ERR_RANGE;
  if (m_fillColor[i] != color) {
    m_fillColor[i] = color;
    MarkDirty();
  }
  return 0;
}

uint32_t c_GUIB_Window::SetTextColor(uint32_t i, uint32_t color) {
  if (i >= GUIB_STATES) return GUIB_ERR_RANGE;
  if (m_textColor[i] != color) {
    m_textColor[i] = color;
    MarkDirty();
  }
  return 0;
}

uint32_t c_GUIB_Window::GetFillColor(uint32_t i, uint32_t *color) const {
  if (i >= GUIB_STATES) return GUIB_ERR_RANGE;
  *color = m_fillColor[i];
  return 0;
}

uint32_t c_GUIB_Window::GetTextColor(uint32_t i, uint32_t *color) const {
  if (i >= GUIB_STATES) return GUIB_ERR_RANGE;
  *color = m_textColor[i];
  return 0;
}

// On success the caller receives a new reference and must release it. An empty slot stores null
// and returns 12; an index out of range leaves the output untouched.
uint32_t c_GUIB_Window::GetObject(uint32_t i, c_GUIB_BasicObject **object) const {
  if (i >= GUIB_STATES) return GUIB_ERR_RANGE;
  *object = m_objects[i];
  if (!*object) return GUIB_ERR_EMPTY;
  (*object)->AddRef();
  return 0;
}

uint32_t c_GUIB_Window::SetFeedback(uint32_t i, uint32_t value) {
  if (i >= 5) return GUIB_ERR_RANGE;
  m_feedback[i] = value;
  return 0;
}

void c_GUIB_Window::SetAuxColor(uint32_t color) {
  if (m_auxColor == color) return;
  m_auxColor = color;
  MarkDirty();
}

void c_GUIB_Window::SetTextFormat(uint32_t format) {
  if (m_textFormat == format) return;
  m_textFormat = format;
  MarkDirty();
}

c_GUIB_Window *c_GUIB_Window::GetParent() {
  if (m_parent) m_parent->AddRef();
  return m_parent;
}

// Works on a local copy because SendToParent shifts the rectangle in place while routing it. On a
// widget without a parent the request goes nowhere.
void c_GUIB_Window::Invalidate(const GUIB_Rect &rect) {
  GUIB_Rect r = {rect.left + m_x, rect.top + m_y, rect.right + m_x, rect.bottom + m_y};
  SendToParent(GUIB_MSG_INVALIDATE, 0, (uintptr_t)&r);
}

void c_GUIB_Window::SendFeedback(uint32_t value) {
  if (value) SendToParent(GUIB_MSG_FEEDBACK, value, 0);
}

uint32_t c_GUIB_Window::AddHandler(GUIB_Handler function, uintptr_t user) {
  if (!m_handlers) return GUIB_ERR_NOMEM;
  HandlerRecord *r = (HandlerRecord *)RT_Alloc(sizeof(HandlerRecord), "Handler", "GUIB");
  if (!r) return GUIB_ERR_NOMEM;
  r->function = function;
  r->user = user;
  // Handlers are put in front, so the one added last is called first and can stop the older ones
  // with a nonzero answer.
  uint32_t rc = RT_ListAdd(m_handlers, ++m_nextHandlerKey, (uintptr_t)r, RT_LIST_FIRST);
  if (rc) RT_Free(r);
  return rc;
}

// Removes one registration per call, the newest with this function; the user value is not
// compared. The element is released before it is removed, and failure is returned when nothing
// matches.
uint32_t c_GUIB_Window::RemoveHandler(GUIB_Handler function) {
  uint32_t *keys, n;
  if (!m_handlers || RT_ListKeys(m_handlers, &keys, &n) != RT_OK) return RT_ERR_FAIL;
  uint32_t rc = RT_ERR_FAIL;
  for (uint32_t i = 0; i < n && rc; i++) {
    uintptr_t d;
    if (RT_ListGet(m_handlers, keys[i], &d) != RT_OK) continue;
    bool hit = ((HandlerRecord *)d)->function == function;
    RT_ListRelease(m_handlers, keys[i]);
    if (hit) rc = RT_ListRemove(m_handlers, keys[i], 0);
  }
  RT_ListFreeKeys(keys);
  return rc;
}

// Asks the handlers in list order until one answers nonzero, and that answer becomes the result.
// One removed during the event is skipped because its key is no longer found; one added during the
// event is not in the snapshot and waits for the next.
uint32_t c_GUIB_Window::FireEvent(uint32_t event, intptr_t p1, intptr_t p2) {
  uint32_t *keys, n;
  if (!m_handlers || RT_ListKeys(m_handlers, &keys, &n) != RT_OK || n == 0) return 0;
  uint32_t result = 0;
  AddRef();  // a handler may release the widget
  for (uint32_t i = 0; i < n; i++) {
    uintptr_t d;
    if (RT_ListGet(m_handlers, keys[i], &d) != RT_OK) continue;
    HandlerRecord *r = (HandlerRecord *)d;
    uint32_t a = r->function(this, r->user, event, p1, p2);
    RT_ListRelease(m_handlers, keys[i]);
    // The tooltip events reach every handler; their answers are ignored.
    if (event == GUIB_EV_SHOWTIP || event == GUIB_EV_HIDETIP) a = 0;
    if (a) {
      result = a;
      break;
    }
  }
  RT_ListFreeKeys(keys);
  Release();
  return result;
}

// The check concerns the receiver, not the sender: a disabled ancestor ignores what is sent up to
// it and answers 0. Broadcast calls Message directly and relies on its own skip flags instead.
uint32_t c_GUIB_Window::Deliver(uint32_t message, uintptr_t p1, uintptr_t p2) {
  if (m_flags & GUIB_F_DISABLED) return 0;
  return Message(message, p1, p2);
}

c_GUIB_Window *c_GUIB_Window::FindChild(uint32_t key) {
  uintptr_t d;
  if (!m_children || RT_ListGet(m_children, key, &d) != RT_OK) return nullptr;
  c_GUIB_Window *w = (c_GUIB_Window *)d;
  // A child in its destructor is still listed until it unlinks itself; it is not
  // handed out any more.
  const bool dying = w->IsDying();
  if (!dying) w->AddRef();
  RT_ListRelease(m_children, key);
  return dying ? nullptr : w;
}

// The result runs from front to back and holds one reference per child, to be returned with
// GUIB_FreeChildren. The count can be below the list's length, as children in destruction are left
// out. No children is a success with a null array.
uint32_t c_GUIB_Window::GetChildren(c_GUIB_Window ***children, uint32_t *count) {
  *children = nullptr;
  *count = 0;
  uint32_t *keys, n;
  if (!m_children) return GUIB_ERR_NOMEM;
  uint32_t rc = RT_ListKeys(m_children, &keys, &n);
  if (rc) return rc;
  if (n == 0) return 0;
  c_GUIB_Window **out =
      (c_GUIB_Window **)RT_Alloc((size_t)n * sizeof(c_GUIB_Window *), "Children", "GUIB");
  if (!out) {
    RT_ListFreeKeys(keys);
    return GUIB_ERR_NOMEM;
  }
  uint32_t k = 0;
  for (uint32_t i = 0; i < n; i++)
    if (c_GUIB_Window *w = FindChild(keys[i])) out[k++] = w;
  RT_ListFreeKeys(keys);
  *children = out;
  *count = k;
  return 0;
}

// Sums the positions from this widget up to, but not including, the root. A widget at (10, 5) in a
// panel at (20, 30) directly under the root adds (30, 35). The returned root is not a new
// reference.
c_GUIB_Window *c_GUIB_Window::RootOffset(int32_t *dx, int32_t *dy) {
  c_GUIB_Window *r = this;
  for (; r->m_parent; r = r->m_parent) {
    *dx += r->m_x;
    *dy += r->m_y;
  }
  return r;
}

void c_GUIB_Window::ClientToRoot(GUIB_Point *point) { RootOffset(&point->x, &point->y); }

uint32_t c_GUIB_Window::SendToParent(uint32_t message, uintptr_t p1, uintptr_t p2) {
  c_GUIB_Window *r = m_parent;
  if (!r) {
    // Only the offset query is meaningful on a widget without parent (see ClientToRoot).
    return 0;
  }
  // The message code picks the receiver: the root, the nearest activatable ancestor or, by
  // default, the direct parent. Points and rectangles arrive in the parent's coordinates and are
  // changed in the caller's memory.
  switch (message) {
    case GUIB_MSG_OFFSET:
    case GUIB_MSG_SHOWTIP: {
      // The point moves by the positions of the ancestors below the root.
      GUIB_Point *pt = (GUIB_Point *)p1;
      int32_t dx = 0, dy = 0;
      r = r->RootOffset(&dx, &dy);
      if (pt) {
        pt->x += dx;
        pt->y += dy;
      }
      break;
    }
    case GUIB_MSG_TOFRONT: {
      c_GUIB_Window *child = (c_GUIB_Window *)p1;
      uint32_t key = 0;
      // A child already in front is not moved or marked, but the climb goes on, so each ancestor
      // is raised among its own siblings too. This message is handled completely here and is not
      // delivered to a Message method.
      if (child && RT_ListGetAt(r->m_children, RT_LIST_FIRST, &key, nullptr) == RT_OK &&
          key != child->m_listKey) {
        RT_ListMove(r->m_children, child->m_listKey, RT_LIST_FIRST, 0);
        child->MarkDirty();
      }
      if (r->m_parent) return r->SendToParent(GUIB_MSG_TOFRONT, (uintptr_t)r, 0);
      return 0;
    }
    case GUIB_MSG_INVALIDATE: {
      GUIB_Rect *rc = (GUIB_Rect *)p2;
      int32_t dx = 0, dy = 0;
      r = r->RootOffset(&dx, &dy);
      if (rc) {
        rc->left += dx;
        rc->right += dx;
        rc->top += dy;
        rc->bottom += dy;
      }
      break;
    }
    case GUIB_MSG_ACTIVATE:
    case GUIB_MSG_DEACTIVATED: {
      c_GUIB_Window *child = (c_GUIB_Window *)p1;
      // Ancestors without the activatable flag are passed over. If none has it, the loop ends with
      // r at the root, which then receives the message like any other.
      for (;; r = r->m_parent) {
        if (r->m_flags & GUIB_F_ACTIVATABLE) {
          if (message == GUIB_MSG_ACTIVATE) {
            // The former active child is deactivated before the new one is recorded. A child
            // reactivated by its own parent is already recorded and is left alone.
            if (r->m_activeChild && r->m_activeChild != child) r->m_activeChild->Deactivate();
            r->m_activeChild = child;
          } else if (r->m_activeChild == child) {
            r->m_activeChild = nullptr;
          }
          return 1;
        }
        if (!r->m_parent) break;
      }
      break;
    }
    case GUIB_MSG_MOUSEENTER:
    case GUIB_MSG_MOUSELEAVE:
    case GUIB_MSG_CAPTURE:
    case GUIB_MSG_RELEASECAPTURE:
    case GUIB_MSG_SETFOCUS:
    case GUIB_MSG_KILLFOCUS:
    case GUIB_MSG_MODIFIERS:
    case GUIB_MSG_DESTROY:
    case GUIB_MSG_ADDDIRTY:
    case GUIB_MSG_HIDETIP:
    case GUIB_MSG_FEEDBACK:
    case GUIB_MSG_GETROOT:
      while (r->m_parent) r = r->m_parent;
      break;
    default:
      break;
  }
  return r->Deliver(message, p1, p2);
}

// The skip flags cut off the whole subtree, not just this widget. Drawing happens before the
// children are visited, while Message runs after them, so a parent hears a broadcast last.
uint32_t c_GUIB_Window::Broadcast(uint32_t message, uintptr_t p1, uintptr_t p2, uint32_t flags) {
  if ((flags & GUIB_BC_SKIPDISABLED) && (m_flags & GUIB_F_DISABLED)) return 0;
  if ((flags & GUIB_BC_SKIPHIDDEN) && !(m_flags & GUIB_F_VISIBLE)) return 0;
  if (message == GUIB_MSG_COMPOSE || message == GUIB_MSG_COLLECT)
    return BroadcastPaint(message, (GUIB_PaintContext *)p1, flags);
  AddRef();  // Draw, a handler or a child may drop the tree's reference meanwhile
  if (message == GUIB_MSG_REDRAW && (m_flags & GUIB_F_DIRTY) && m_bitmap) {
    // Cleared before Draw, so that a mark set while drawing survives for the next walk.
    m_flags &= ~GUIB_F_DIRTY;
    Draw();
  }
  if (message == GUIB_MSG_INVALIDATEALL) Invalidate(m_client);
  if (!(flags & GUIB_BC_NODESCEND)) {
    c_GUIB_Window **kids;
    uint32_t n;
    if (GetChildren(&kids, &n) == 0) {
      for (uint32_t i = 0; i < n; i++) {
        c_GUIB_Window *k = kids[(flags & GUIB_BC_BACKTOFRONT) ? n - 1 - i : i];
        // A nonzero answer stops the remaining siblings unless all are wanted. It is not passed
        // on: this widget still gets the message, and its own answer is the one returned.
        if (k->Broadcast(message, p1, p2, flags) && !(flags & GUIB_BC_ALL)) break;
      }
      GUIB_FreeChildren(kids, n);
    }
  }
  uint32_t result = Message(message, p1, p2);
  Release();
  return result;
}

// Paint walks. pc->origin is where this widget's parent has its (0, 0) in target
// coordinates and pc->clip the parent's clip. 32 blends this widget's back buffer over
// the target inside the dirty rectangle; 40 reports the visible part of the dirty
// rectangle that this widget covers to the root (message 41).
uint32_t c_GUIB_Window::BroadcastPaint(uint32_t message, GUIB_PaintContext *pc, uint32_t flags) {
  if (!pc) return 0;
  // With the parent's origin at (100, 50), a 40 x 20 widget at (10, 5) covers {110, 55, 150, 75}.
  // A parent clip ending at x = 130 cuts this to {110, 55, 130, 75}, and a dirty rectangle {120,
  // 0, 200, 60} leaves the area {120, 55, 130, 60}. Without overlap with the parent's clip the
  // subtree is skipped, since children are confined to it.
  GUIB_Rect r = {pc->origin.x + m_x, pc->origin.y + m_y, pc->origin.x + m_x + m_client.right,
                 pc->origin.y + m_y + m_client.bottom};
  GUIB_PaintContext mine = {pc->target, pc->dirty, {0, 0, 0, 0}, {r.left, r.top}};
  if (!GUIB_IntersectRect(&mine.clip, pc->clip, r)) return 0;
  GUIB_Rect area;
  bool drawn = GUIB_IntersectRect(&area, mine.clip, pc->dirty);
  AddRef();
  if (message == GUIB_MSG_COMPOSE) {
    if (drawn) Message(GUIB_MSG_COMPOSE, (uintptr_t)&mine, (uintptr_t)&area);
  } else if (drawn && m_bitmap) {
    // The receiver gets a writable pointer, so it is given a copy. The rectangle is already in
    // target coordinates and is not shifted on the way; a root has no parent to send to and takes
    // the message itself.
    GUIB_Rect add = area;
    if (m_parent)
      SendToParent(GUIB_MSG_ADDDIRTY, 0, (uintptr_t)&add);
    else
      Message(GUIB_MSG_ADDDIRTY, 0, (uintptr_t)&add);
  }
  if (!(flags & GUIB_BC_NODESCEND)) {
    c_GUIB_Window **kids;
    uint32_t n;
    if (GetChildren(&kids, &n) == 0) {
      // The widget itself was handled before its children, so in a back-to-front composition each
      // one is painted over its parent and the frontmost child comes last.
      for (uint32_t i = 0; i < n; i++) {
        c_GUIB_Window *k = kids[(flags & GUIB_BC_BACKTOFRONT) ? n - 1 - i : i];
        k->Broadcast(message, (uintptr_t)&mine, 0, flags);
      }
      GUIB_FreeChildren(kids, n);
    }
  }
  Release();
  return 0;
}

void c_GUIB_Window::MouseEnter() {
  if (!(m_flags & GUIB_F_HOVER)) m_flags |= GUIB_F_HOVER;
  GUIB_Point zero = {0, 0};
  GUIB_Rect none = {0, 0, 0, 0};
  // The widget's own reaction runs before the handlers, so they find its state already updated.
  OnInput(GUIB_EV_MOUSEENTER, &zero, 0, &none);
  FireEvent(GUIB_EV_MOUSEENTER, 0, 0);
}

// A leave without a matching enter is ignored. An open tip is withdrawn first, and the hover flag
// is off before OnInput runs, so a visual state worked out there no longer counts as hovered.
void c_GUIB_Window::MouseLeave() {
  if (!(m_flags & GUIB_F_HOVER)) return;
  if (m_tipShown) {
    SendToParent(GUIB_MSG_HIDETIP, 0, 0);
    m_tipShown = false;
  }
  m_flags &= ~GUIB_F_HOVER;
  GUIB_Point zero = {0, 0};
  GUIB_Rect none = {0, 0, 0, 0};
  OnInput(GUIB_EV_MOUSELEAVE, &zero, 0, &none);
  FireEvent(GUIB_EV_MOUSELEAVE, 0, 0);
}
