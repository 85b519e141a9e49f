// guib_listbox.cpp - c_GUIB_ListBox: items in a growable array of records, the current
// item and selection bits, a vertical scroll bar child that follows the item count, and
// the mouse, wheel and keyboard navigation with events that let handlers veto changes.
#include "guib_listbox.h"

#include <new>

#include "rt.h"

// ---------------------------------------------------------------------------
// c_GUIB_WString
// ---------------------------------------------------------------------------

void c_GUIB_WString::Assign(const char16_t *text, uint32_t length) {
  // The old text goes first, so text must not point into this object's own buffer. Length and
  // pointer are reset before the allocation, which leaves an empty object when text is null or
  // memory runs out.
  RT_Free(m_text);
  m_text = nullptr;
  m_length = 0;
  if (!text) return;
  // One extra unit holds the terminator: a length of 5 takes (5 + 1) * 2 = 12 bytes.
  m_text = (char16_t *)RT_Alloc(((size_t)length + 1) * 2, "WString", "GUIB");
  if (!m_text) return;
  for (uint32_t i = 0; i < length; i++) m_text[i] = text[i];
  m_text[length] = 0;
  m_length = length;
}

c_GUIB_WString::c_GUIB_WString(const char *ansi) {
  if (!ansi) return;
  const uint32_t n = RT_StrLen(ansi);
  m_text = (char16_t *)RT_Alloc(((size_t)n + 1) * 2, "WString", "GUIB");
  if (!m_text) return;
  // The cast through unsigned char stops sign extension: byte 0xE9 becomes 0x00E9, not 0xFFE9.
  for (uint32_t i = 0; i < n; i++) m_text[i] = (char16_t)(unsigned char)ansi[i];
  m_text[n] = 0;
  m_length = n;
}

c_GUIB_WString::c_GUIB_WString(const char16_t *text) { Assign(text, RT_WStrLen(text)); }

c_GUIB_WString::c_GUIB_WString(const c_GUIB_WString &other) {
  Assign(other.m_text, other.m_length);
}

c_GUIB_WString::~c_GUIB_WString() { RT_Free(m_text); }

c_GUIB_WString &c_GUIB_WString::operator=(const c_GUIB_WString &other) {
  // Assign frees the target's buffer before copying, so assigning an object to itself would read
  // freed memory without this test.
  if (this != &other) Assign(other.m_text, other.m_length);
  return *this;
}

// UTF-16 code units, unsigned, case-sensitive; a prefix sorts first; null as empty.
static int CompareText(const char16_t *a, const char16_t *b) {
  static const char16_t empty[1] = {0};
  if (!a) a = empty;
  if (!b) b = empty;
  // The terminator takes part in the comparison: for "ab" and "abc" the third units are 0 and 'c',
  // so the shorter text answers -1.
  for (;; a++, b++) {
    if (*a != *b) return *a < *b ? -1 : 1;
    if (!*a) return 0;
  }
}

// ---------------------------------------------------------------------------
// Construction
// ---------------------------------------------------------------------------

static constexpr uint32_t kInitialCapacity = 4096;
// Answer for a bad index or a refused call; as an argument to SelectItem it addresses the whole
// list.
static constexpr uint32_t kBad = 0xFFFFFFFFu;

c_GUIB_ListBox::c_GUIB_ListBox(const GUIB_CreateParams &params) : c_GUIB_Window(params) {
  // Scroll bar width, which also sets the initial row height: a width of 16 gives rows of 15
  // pixels.
  const int32_t t = m_context ? (int32_t)m_context->Prop(GUIB_PROP_SCROLLSIZE) : 16;
  m_rowHeight = t - 1;
  m_items = (GUIB_ListItem **)RT_Alloc(sizeof(GUIB_ListItem *) * kInitialCapacity, "ListBox items",
                                       "GUIB");
  if (m_items) {
    RT_Zero(m_items, sizeof(GUIB_ListItem *) * kInitialCapacity);
    m_capacity = kInitialCapacity;
  }
  m_headerHeight = m_rowHeight;
  if (m_context) {
    uintptr_t font = 0;
    if (m_context->GetProperty(GUIB_PROP_FONT, &font) == 0 && font) {
      // SetFont takes a reference of its own, so the one obtained from GetProperty is given back
      // right after.
      SetFont((c_GUIB_Font *)font);
      ((c_GUIB_Font *)font)->Release();
    }
  }
  const int32_t w = m_client.right, h = m_client.bottom;
  // The bar is a child along the right edge and reports to OnBar, with this list box as the user
  // value. It stays hidden until the items no longer fit.
  m_bar = new c_GUIB_ScrollBar(
      GUIB_CreateParams{w - t, 0, t, h, 0, 0, this, m_context, OnBar, (uintptr_t)this});
  m_bar->SetInfo({0.0f, 0.0f, 0.0f, 0.0f, 1.0f, GUIB_RG_VERTICAL});
  m_bar->Show(false);
  MarkDirty();
}

c_GUIB_ListBox::~c_GUIB_ListBox() {
  // Items are built with placement new in RT_Alloc memory, so each needs an explicit destructor
  // call, which frees its text, before RT_Free.
  for (uint32_t i = 0; i < m_count; i++) {
    if (!m_items[i]) continue;
    m_items[i]->~GUIB_ListItem();
    RT_Free(m_items[i]);
  }
  if (m_font) m_font->Release();
  RT_Free(m_items);
  // The scroll bar goes with the child list.
}

uint32_t c_GUIB_ListBox::OnBar(c_GUIB_Window *, uintptr_t user, uint32_t event, intptr_t p1,
                               intptr_t) {
  // The bar already holds the new position when it reports, so m_top just follows it and nothing
  // is written back. Negative positions count as 0.
  if (event != GUIB_EV_SCROLL && event != GUIB_EV_SCROLLING) return 0;
  c_GUIB_ListBox *self = (c_GUIB_ListBox *)user;
  self->m_top = p1 < 0 ? 0 : (uint32_t)p1;
  self->MarkDirty();
  return 1;
}

// ---------------------------------------------------------------------------
// Items
// ---------------------------------------------------------------------------

uint32_t c_GUIB_ListBox::GetVisibleRows() const {
  // Counts whole rows of m_rowHeight; heights set on single items are ignored. A client height of
  // 100 with a 15 pixel header and 15 pixel rows gives 85 / 15 = 5.
  int32_t h = m_client.bottom;
  if (m_style & GUIB_LB_HEADER) h -= m_headerHeight;
  if (h <= 0 || m_rowHeight <= 0) return 0;
  return (uint32_t)(h / m_rowHeight);
}

// Page and maximum are counted in rows, not pixels. The bar's value is handed back as read, so
// m_top is not changed here.
void c_GUIB_ListBox::UpdateBar() {
  if (!m_bar) return;
  GUIB_RangeInfo info;
  m_bar->GetInfo(&info);
  info.page = (float)GetVisibleRows();
  info.maximum = (float)m_count;
  m_bar->SetInfo(info);
}

// Replaces the pointer array by one with room for by more entries. On failure the old array and
// capacity stay as they were, so the caller can try again or give up.
static bool Grow(GUIB_ListItem ***items, uint32_t *capacity, uint32_t count, uint32_t by) {
  // Keeps the 32-bit sum below from wrapping for the increments AddItem uses.
  if (*capacity > 0x0FFFFFFFu) return false;
  const uint32_t n = *capacity + by;
  GUIB_ListItem **a =
      (GUIB_ListItem **)RT_Alloc(sizeof(GUIB_ListItem *) * n, "ListBox items", "GUIB");
  if (!a) return false;
  RT_Zero(a, sizeof(GUIB_ListItem *) * n);
  // Pointers move, the items themselves do not, so an item keeps its address when the array grows.
  for (uint32_t i = 0; i < count; i++) a[i] = (*items)[i];
  RT_Free(*items);
  *items = a;
  *capacity = n;
  return true;
}

// Answers the index of the new item, or -1. The item is completed and room is secured before the
// array is touched, so a failure leaves the list unchanged.
int32_t c_GUIB_ListBox::AddItem(const c_GUIB_WString *text) {
  if (!text) return -1;
  void *mem = RT_Alloc(sizeof(GUIB_ListItem), "ListBox item", "GUIB");
  if (!mem) return -1;
  GUIB_ListItem *item = new (mem) GUIB_ListItem{0, 0, *text, m_rowHeight, m_fillColor[2]};
  // A copy constructor cannot report failure: a valid source with an invalid copy means the text's
  // allocation failed.
  if (text->Valid() && !item->text.Valid()) {
    item->~GUIB_ListItem();
    RT_Free(item);
    return -1;
  }
  uint32_t index = m_count;
  // Inserts before the first item that is strictly greater, so equal texts keep their order of
  // arrival: "b" added to a, b, c lands at index 2.
  if ((m_style & GUIB_LB_SORTED) && m_count >= 1) {
    for (uint32_t i = 0; i < m_count; i++)
      if (CompareText(m_items[i]->text.Get(), item->text.Get()) > 0) {
        index = i;
        break;
      }
  }
  if (m_count >= m_capacity && !Grow(&m_items, &m_capacity, m_count, 64) &&
      !Grow(&m_items, &m_capacity, m_count, 4096)) {
    item->~GUIB_ListItem();
    RT_Free(item);
    return -1;
  }
  // Runs from the end down so that no pointer is overwritten before it has moved. With 3 items and
  // index 1, slot 3 takes item 2, then slot 2 takes item 1.
  for (uint32_t i = m_count; i > index; i--) m_items[i] = m_items[i - 1];
  m_items[index] = item;
  m_count++;
  if (GetVisibleRows() < m_count) {
    UpdateBar();
    ShowBar(true);
  }
  // This concerns sorted insertion: an appended item gets the old count as its index, which is
  // above any current index.
  if (m_current != GUIB_LB_NONE && m_current >= index) {
    // The current item moved up by one: keep it current.
    const uint32_t moved = m_current + 1;
    SelectItem(m_current, false);
    SetCurrent(moved, true);
  }
  MarkDirty();
  return (int32_t)index;
}

int32_t c_GUIB_ListBox::AddItem(const char *text) {
  if (!text) return -1;
  c_GUIB_WString holder(text);
  if (!holder.Valid()) return -1;
  // The new item copies the text, so the temporary holder can go when this returns.
  return AddItem(&holder);
}

// Makes an item current and scrolls it into view; answers the previous index, or kBad for an index
// outside the list. Other items keep their selection, so callers wanting a single mark call
// ClearSelection first. No event is fired here; that is left to the input code.
uint32_t c_GUIB_ListBox::SetCurrent(uint32_t index, bool select) {
  const uint32_t previous = m_current;
  if (index == GUIB_LB_NONE) {
    ClearSelection();
    m_current = GUIB_LB_NONE;
    MarkDirty();
    return previous;
  }
  if (index >= m_count) return kBad;
  if (Mode() != GUIB_LB_NOMARKS) {
    if (select)
      m_items[index]->flags |= 1;
    else
      m_items[index]->flags &= ~1u;
  }
  // With select false the item is unmarked and the list has no current item, yet the view still
  // scrolls to the index.
  m_current = select ? index : GUIB_LB_NONE;
  GUIB_RangeInfo info = {};
  if (m_bar) m_bar->GetInfo(&info);
  const uint32_t p = info.page > 0 ? (uint32_t)RT_Trunc(info.page) : 0;
  uint32_t top = m_top;
  // Scrolls just far enough. With top 0 and page 5, index 7 gives top 7 - 5 + 1 = 3, so rows 3 to
  // 7 show. The 64-bit sum cannot wrap, and a page of 0 never scrolls down.
  if (index < m_top)
    top = index;
  else if ((uint64_t)index >= (uint64_t)m_top + p && p != 0)
    top = index - p + 1;
  // The bar gets the new top as its value, otherwise thumb and rows would disagree.
  if (top != m_top) {
    m_top = top;
    if (m_bar) {
      info.value = (float)top;
      m_bar->SetInfo(info);
    }
  }
  MarkDirty();
  return previous;
}

uint32_t c_GUIB_ListBox::IsSelected(uint32_t index) const {
  if (index >= m_count) return kBad;
  return m_items[index]->flags & 1;
}

void c_GUIB_ListBox::ClearSelection() {
  for (uint32_t i = 0; i < m_count; i++) m_items[i]->flags &= ~1u;
}

// Changes the selection bit alone: current item, anchor and scroll position stay. Answers the
// previous bit for a single item.
uint32_t c_GUIB_ListBox::SelectItem(uint32_t index, bool on) {
  if (Mode() == GUIB_LB_NOMARKS) return kBad;
  // Must come before the range test, which would refuse this value.
  if (index == kBad) {
    for (uint32_t i = 0; i < m_count; i++)
      m_items[i]->flags = on ? (m_items[i]->flags | 1) : (m_items[i]->flags & ~1u);
    MarkDirty();
    return GUIB_LB_NONE;
  }
  if (index >= m_count) return kBad;
  const uint32_t previous = m_items[index]->flags & 1;
  m_items[index]->flags = on ? (m_items[index]->flags | 1) : (m_items[index]->flags & ~1u);
  MarkDirty();
  return previous;
}

int32_t c_GUIB_ListBox::SelectRange(uint32_t a, uint32_t b, bool on) {
  // The input code calls this in any mode and ignores the answer: outside multiple selection
  // nothing changes here, and the SetCurrent that follows marks the one item.
  if (Mode() != GUIB_LB_MULTIPLE || a >= m_count || b >= m_count) return -1;
  // The anchor may lie below the other end: 7 and 3 select rows 3 to 7.
  if (a > b) {
    const uint32_t t = a;
    a = b;
    b = t;
  }
  for (uint32_t i = a; i <= b; i++)
    m_items[i]->flags = on ? (m_items[i]->flags | 1) : (m_items[i]->flags & ~1u);
  MarkDirty();
  return 0;
}

uintptr_t c_GUIB_ListBox::GetItemData(uint32_t index) const {
  return index < m_count ? m_items[index]->data : (uintptr_t)-1;
}

uintptr_t c_GUIB_ListBox::SetItemData(uint32_t index, uintptr_t value) {
  if (index >= m_count) return (uintptr_t)-1;
  const uintptr_t old = m_items[index]->data;
  m_items[index]->data = value;
  return old;
}

int32_t c_GUIB_ListBox::GetItemHeight(uint32_t index) const {
  return index < m_count ? m_items[index]->height : -1;
}

int32_t c_GUIB_ListBox::SetItemHeight(uint32_t index, int32_t height) {
  if (index >= m_count) return -1;
  const int32_t old = m_items[index]->height;
  // Drawing and hit testing use this height, while the page size still counts rows of m_rowHeight.
  m_items[index]->height = height;
  MarkDirty();
  return old;
}

const char16_t *c_GUIB_ListBox::GetItemText(uint32_t index) const {
  return index < m_count ? m_items[index]->text.Get() : nullptr;
}

uint32_t c_GUIB_ListBox::SetStyle(uint32_t style) {
  const uint32_t old = m_style;
  m_style = style;
  if (old != style) MarkDirty();
  return old;
}

int32_t c_GUIB_ListBox::SetFont(c_GUIB_Font *font) {
  if (!font) return -1;
  // The new reference is taken before the old one is released, so setting the same font again
  // cannot destroy it in between.
  font->AddRef();
  if (m_font) m_font->Release();
  m_font = font;
  const int32_t lh = font->GetLineHeight();
  // Overwrites heights given through SetItemHeight.
  for (uint32_t i = 0; i < m_count; i++) m_items[i]->height = lh;
  // The bar appears once the items outnumber the fitting lines by at least two: with 6 lines, 8
  // items show it and 7 do not. The 64-bit difference may be negative for short lists.
  if (lh > 0 && (int64_t)m_count - m_client.bottom / lh >= 2) {
    UpdateBar();
    ShowBar(true);
  }
  MarkDirty();
  return 0;
}

uint32_t c_GUIB_ListBox::SetTop(uint32_t index) {
  const uint32_t old = m_top;
  if (m_bar) {
    // Top and bar agree: the bar, brought up to the list (page = visible rows, maximum =
    // count), clamps the index to 0 .. count - visible rows.
    UpdateBar();
    GUIB_RangeInfo info;
    m_bar->GetInfo(&info);
    info.value = (float)index;
    m_bar->SetInfo(info);
    // Reads the value back instead of using index, because the bar may have clamped it.
    const float v = m_bar->GetValue();
    m_top = v > 0.0f ? (uint32_t)RT_Trunc(v) : 0;
  } else {
    // Same clamp without a bar: 20 items and 6 visible rows allow a top of at most 14.
    const uint32_t rows = GetVisibleRows();
    const uint32_t last = m_count > rows ? m_count - rows : 0;
    m_top = index < last ? index : last;
  }
  MarkDirty();
  return old;
}

bool c_GUIB_ListBox::ShowBar(bool on) {
  const bool old = m_barShown;
  m_barShown = on;
  if (m_bar) m_bar->Show(on);
  if (old != on) MarkDirty();
  return old;
}

// The list keeps its own copy of the text, which is drawn only while the style has GUIB_LB_HEADER.
void c_GUIB_ListBox::SetHeaderText(const char16_t *text) {
  m_header = c_GUIB_WString(text);
  MarkDirty();
}

uint32_t c_GUIB_ListBox::ItemAt(const GUIB_Point &point) const {
  const bool header = (m_style & GUIB_LB_HEADER) != 0;
  if (point.y <= (header ? m_headerHeight : 0)) return GUIB_LB_NONE;
  int64_t start = header ? m_headerHeight : 1;
  // Adds up the heights from the first visible item, since rows may differ in height. The x
  // coordinate is not looked at.
  for (uint32_t i = m_top; i < m_count && start < m_client.bottom; i++) {
    const int64_t end = start + m_items[i]->height;
    // Both ends count, so a shared edge belongs to the upper row: without a header and with 15
    // pixel rows, y = 16 hits the first row and 17 the second.
    if (point.y >= start && point.y <= end) return i;
    start = end;
  }
  return GUIB_LB_NONE;
}

void c_GUIB_ListBox::Resize(int32_t width, int32_t height) {
  // The base class goes first because the row count below is read from m_client.
  c_GUIB_Window::Resize(width, height);
  UpdateBar();
  // When everything fits, a leftover scroll offset would hide the first items, so the top returns
  // to 0.
  if (m_count <= GetVisibleRows()) {
    m_top = 0;
    ShowBar(false);
  } else {
    ShowBar(true);
  }
  if (m_bar) {
    // The bar keeps its width, takes the new height and stays at the right edge.
    int32_t bw = 0;
    m_bar->GetSize(&bw, nullptr);
    m_bar->Resize(bw, height);
    m_bar->Move(width - bw, 0);
  }
}

// ---------------------------------------------------------------------------
// Input
// ---------------------------------------------------------------------------

uint32_t c_GUIB_ListBox::Modifiers() {
  // The parent writes its answer through the pointer; the word stays 0 when nothing is written.
  uint32_t word = 0;
  SendToParent(GUIB_MSG_MODIFIERS, (uintptr_t)&word, 0);
  return word;
}

// These bits are tested both in the modifier word from the parent and in the key word of OnKey.
enum : uint32_t { kCtrl = 0x40000, kShift = 0x80000 };

void c_GUIB_ListBox::OnInput(uint32_t event, const GUIB_Point *point, uint32_t buttons,
                             const GUIB_Rect *) {
  if (event == GUIB_IN_ENTER || event == GUIB_IN_LEAVE) return;
  const uint32_t mods = Modifiers();
  AddRef();  // handlers may drop the tree's reference
  // Cases leave with break, never return, so that the Release after the switch balances the
  // AddRef. A nonzero answer to GUIB_EV_SELCHANGING vetoes the change; the last event argument is
  // 1 for mouse and wheel and 2 for keys.
  switch (event) {
    case GUIB_IN_MOVE: {
      if (!point) break;
      if ((buttons & 1) && (m_flags & GUIB_F_CAPTURED)) {
        const uint32_t i = ItemAt(*point);
        // Moves within the current row end here, so handlers are not called again for each pixel.
        if (i == GUIB_LB_NONE || i == m_current) break;
        if (FireEvent(GUIB_EV_SELCHANGING, (intptr_t)m_current, 1)) break;
        // The range is rebuilt from the anchor on each step, so it can shrink: from anchor 2,
        // dragging to 6 and back to 4 leaves 2 to 4 selected.
        if (!(mods & kCtrl)) ClearSelection();
        if (!(m_style & GUIB_LB_DRAGANCHOR))
          SelectRange(m_anchor, i, m_dragSelects);
        else
          m_anchor = i;
        SetCurrent(i, true);
        FireEvent(GUIB_EV_SELCHANGED, (intptr_t)i, 1);
      } else if (!(buttons & 1) && (m_style & GUIB_LB_HOVER)) {
        // Hovering asks before the hit test, so handlers also hear of moves that change nothing,
        // and no GUIB_EV_SELCHANGED follows.
        if (FireEvent(GUIB_EV_SELCHANGING, (intptr_t)m_current, 1)) break;
        const uint32_t i = ItemAt(*point);
        if (i == GUIB_LB_NONE || i == m_current) break;
        ClearSelection();
        SetCurrent(i, true);
      }
      break;
    }
    case GUIB_IN_LDOWN: {
      if (!point) break;
      SetFocus();
      // Taken before the hit test and the veto, so a press on empty space or a refused one also
      // holds the capture until the button goes up.
      SetCapture();
      const uint32_t i = ItemAt(*point);
      if (i == GUIB_LB_NONE) break;
      if (FireEvent(GUIB_EV_SELCHANGING, (intptr_t)m_current, 1)) break;
      m_dragSelects = true;
      bool state = true;
      // The anchor stays put, so repeated Shift clicks pivot around the same item.
      if (mods & kShift) {
        ClearSelection();
        SelectRange(m_anchor, i, true);
      } else if (mods & kCtrl) {
        if (Mode() == GUIB_LB_MULTIPLE) {
          m_anchor = i;
          // Ctrl toggles the item, and a drag that follows applies the same state to the rows it
          // covers.
          state = (m_items[i]->flags & 1) == 0;
          SelectItem(i, state);
          m_dragSelects = state;
        } else {
          ClearSelection();
          SelectItem(i, true);
        }
      } else {
        ClearSelection();
        m_anchor = i;
      }
      SetCurrent(i, state);
      // Reports m_current rather than i: after Ctrl has deselected the item it is GUIB_LB_NONE.
      FireEvent(GUIB_EV_SELCHANGED, (intptr_t)m_current, 1);
      break;
    }
    case GUIB_IN_LDOUBLE: {
      if (!point) break;
      const uint32_t i = ItemAt(*point);
      // Counts only on the item that is already current.
      if (i == GUIB_LB_NONE || i != m_current) break;
      FireEvent(GUIB_EV_DBLCLICK, (intptr_t)i, 0);
      break;
    }
    case GUIB_IN_LUP:
      ReleaseCapture();
      break;
    case GUIB_IN_WHEEL: {
      if (m_count == 0) break;
      // Without a current item the wheel counts from the first one.
      const int64_t cur = m_current == GUIB_LB_NONE ? 0 : m_current;
      // The wheel moves the current item, not just the view, and a positive step goes up. The
      // signed 64-bit value may drop below 0 first: item 2 with a step of 3 gives -1, then 0.
      int64_t n = cur - GUIB_WheelStep(buttons);
      if (n > (int64_t)m_count - 1) n = (int64_t)m_count - 1;
      if (n < 0) n = 0;
      ClearSelection();
      SetCurrent((uint32_t)n, true);
      FireEvent(GUIB_EV_SELCHANGED, (intptr_t)n, 1);
      break;
    }
    case GUIB_IN_OUTSIDE:
      FireEvent(GUIB_EV_OUTSIDE, (intptr_t)point, (intptr_t)buttons);
      break;
    default:
      break;
  }
  Release();
}

void c_GUIB_ListBox::OnKey(uint32_t key) {
  const uint32_t code = key & 0xFFFF;
  if (m_count == 0) return;
  // Asked before anything changes, so a veto leaves selection, anchor and view alone.
  if (FireEvent(GUIB_EV_SELCHANGING, (intptr_t)m_current, 2)) return;
  ClearSelection();
  GUIB_RangeInfo info = {};
  if (m_bar) m_bar->GetInfo(&info);
  const int64_t p = info.page > 0 ? (int64_t)RT_Trunc(info.page) : 0;
  const int64_t last = (int64_t)m_count - 1;
  // Without a current item the keys count from the first one.
  const int64_t cur = m_current == GUIB_LB_NONE ? 0 : m_current;
  int64_t n = cur;
  bool anchorMoves = true;
  switch (code) {
    case 33:  // Page Up
      // Paging keeps one row of overlap: from item 10 with a page of 5 it goes up to 6 or down to
      // 14. Without a page it jumps to the first or last item.
      n = p == 0 ? 0 : cur + 1 - p;
      if (n < 0) n = 0;
      break;
    case 34:  // Page Down
      n = p == 0 ? (int64_t)m_count : cur + p - 1;
      if (n > last) n = last;
      break;
    case 35:  // End
      n = last;
      // End and Home leave the anchor, so a later Shift selection still starts from the earlier
      // one.
      anchorMoves = false;
      break;
    case 36:  // Home
      n = 0;
      anchorMoves = false;
      break;
    case 37:  // Left
    case 38:  // Up
      if (cur - 1 >= 0) n = cur - 1;
      break;
    default:  // 39 Right, 40 Down
      if (cur + 1 < (int64_t)m_count) n = cur + 1;
      break;
  }
  if (n > last) n = last;
  // With Shift the range runs from the unmoved anchor: from item 3, two steps down select 3 to 5.
  // Without Shift the single new item is selected.
  if (key & kShift) {
    SelectRange(m_anchor, (uint32_t)n, true);
    SetCurrent((uint32_t)n, true);
  } else {
    SetCurrent((uint32_t)n, true);
    if (anchorMoves) m_anchor = (uint32_t)n;
  }
  FireEvent(GUIB_EV_SELCHANGED, (intptr_t)n, 2);
}

uint32_t c_GUIB_ListBox::Message(uint32_t message, uintptr_t p1, uintptr_t p2) {
  // Navigation keys are key codes 33..40 (Page Up .. Down), not the characters "!" .. "(".
  if (message == GUIB_MSG_KEYDOWN && !(p1 & 0x10000) && (p1 & 0xFFFF) >= 33 &&
      (p1 & 0xFFFF) <= 40) {
    AddRef();  // a handler may drop the tree's reference
    OnKey((uint32_t)p1);
    // The base class still receives the key. Its answer is kept in a local because Release may
    // destroy this object.
    const uint32_t result = c_GUIB_Window::Message(message, p1, p2);
    Release();
    return result;
  }
  return c_GUIB_Window::Message(message, p1, p2);
}

// ---------------------------------------------------------------------------
// Drawing
// ---------------------------------------------------------------------------

void c_GUIB_ListBox::Draw() {
  c_GUIB_Bitmap *b = m_bitmap;
  if (!b) return;
  const int32_t w = m_client.right, h = m_client.bottom;
  int32_t bw = 0;
  if (m_bar) m_bar->GetSize(&bw, nullptr);
  // Without a font neither header nor rows are painted, just the border.
  if (m_font) {
    // Right limit of the rows, leaving out a visible bar: 200 wide with a 16 pixel bar gives 184,
    // with the bar hidden 199.
    const int32_t R = m_barShown ? w - bw : w - 1;
    b->SetColor(0);
    b->FillRect(w - bw, 0, w, h);
    const bool grid = (m_flags & GUIB_F_GRID) != 0;
    const int32_t lh = m_font->GetLineHeight();
    int32_t y = 0;
    if (m_style & GUIB_LB_HEADER) {
      b->SetColor(m_fillColor[1]);
      b->FillRect(1, 1, R, m_headerHeight);
      if (m_header.Valid()) {
        // Placing the text in an empty rectangle serves to measure it; its width and height are
        // used, not its position.
        GUIB_Rect placed = {0, 0, 0, 0};
        m_font->PlaceText(m_header.Get(), &placed, GUIB_TF_LEFT | GUIB_TF_TOP);
        const int32_t ty = (m_headerHeight - lh) >> 1;
        m_font->iOutTextRect(b, m_fillColor[8], m_header.Get(),
                             {3, ty, w, ty + (placed.bottom - placed.top)});
      }
      b->SetColor(m_fillColor[3]);
      b->DrawLine(0, m_headerHeight, R, m_headerHeight);
      y = m_headerHeight;
    }
    GUIB_RangeInfo info = {};
    if (m_bar) m_bar->GetInfo(&info);
    const uint32_t p = info.page > 0 ? (uint32_t)RT_Trunc(info.page) : 0;
    uint32_t end = m_count;
    // Stops after one page: top 3 and page 5 end before item 8. With a page of 0 the client height
    // ends the loop.
    if (p != 0 && (uint64_t)m_top + p < end) end = m_top + p;
    const int32_t b2 = m_barShown ? bw - 1 : 0;
    bool currentDrawn = false;
    int32_t currentY = 0, currentH = 0;
    for (uint32_t i = m_top; i < end && y < h; i++) {
      const GUIB_ListItem *item = m_items[i];
      const int32_t ih = item->height;
      GUIB_Rect placed = {0, 0, 0, 0};
      m_font->PlaceText(item->text.Get(), &placed, GUIB_TF_LEFT | GUIB_TF_TOP);
      const int32_t tw = placed.right - placed.left, th = placed.bottom - placed.top;
      // Default is left and vertically centred: height 15 and text height 12 give an offset of (15
      // - 12 - 1) >> 1 = 1. The tests below override it, the later one winning.
      int32_t tx = 2, ty = y + ((ih - th - 1) >> 1);
      if (m_textFormat & GUIB_TF_RIGHT) tx = w - tw - b2 - 2;
      if (m_textFormat & GUIB_TF_HCENTER) tx = (w - tw - b2 - 2) / 2;
      if (m_textFormat & GUIB_TF_TOP) ty = y;
      if (m_textFormat & GUIB_TF_BOTTOM) ty = y + ih - th - 1;
      if (item->flags & 1) {
        b->SetColor(m_fillColor[4]);
        b->FillRect(1, y + 1, R, y + ih);
      } else {
        b->SetColor(m_fillColor[2]);
        // With a grid the fill starts one pixel lower, sparing the line the previous row drew at
        // y.
        b->FillRect(1, grid ? y + 1 : y, R, y + ih);
      }
      if (item->text.Valid())
        m_font->iOutTextRect(b, m_textColor[4], item->text.Get(), {tx + 2, ty, R, ty + ih});
      // Only remembered here; lines drawn now could be painted over by the next row's fill.
      if (i == m_current) {
        currentDrawn = true;
        currentY = y;
        currentH = ih;
      }
      if (grid) {
        b->SetColor(m_fillColor[3]);
        b->DrawLine(0, y + ih, R, y + ih);
      }
      y += ih;
    }
    if (currentDrawn) {
      b->SetColor(m_fillColor[3]);
      b->DrawLine(1, currentY, R - 1, currentY);
      b->DrawLine(1, currentY + currentH, R - 1, currentY + currentH);
    }
    const bool lastIsCurrent = m_count > 0 && m_current == m_count - 1;
    b->SetColor(m_fillColor[2]);
    // Fills the space below the last row. The extra pixel spares a grid line, or the current
    // item's lower line, that lies at y.
    b->FillRect(0, (grid || lastIsCurrent) ? y + 1 : y, R, h);
  }
  // Comes last so that row and background fills cannot cover the border.
  if (m_flags & GUIB_F_BORDER) {
    b->SetColor(m_fillColor[3]);
    b->DrawLine(0, 0, w, 0);
    b->DrawLine(0, 0, 0, h);
    b->DrawLine(w - 1, 0, w - 1, h);
    b->DrawLine(0, h - 1, w, h - 1);
  }
  Invalidate(m_client);
}
