// guib_listbox.h - c_GUIB_ListBox: a vertical list of text items with an optional
// header line, a vertical scroll bar shown when the items do not fit, three selection
// modes, mouse, wheel and keyboard navigation and optional sorted insertion.
//
// Events: 1282 before a selection change (p1 current index, p2 1 mouse / 2 keyboard; a
// non-zero answer cancels), 1281 after it (p1 new current), 1283 double-click on the
// current item, 11 press outside a Popup list (p1 point, p2 button word). Items are
// never removed; the list grows until it is destroyed.
#pragma once

#include "guib_range.h"

// Selection modes (low 16 bits of the style) and options.
enum : uint32_t {
  GUIB_LB_MULTIPLE = 0,  // ranges with Shift, toggling with Ctrl
  GUIB_LB_NOMARKS = 1,   // only a current item
  GUIB_LB_SINGLE = 2,
  GUIB_LB_MODEMASK = 0xFFFF,
  GUIB_LB_SORTED = 0x10000,
  GUIB_LB_HOVER = 0x20000,
  GUIB_LB_HEADER = 0x80000,
  GUIB_LB_DRAGANCHOR = 0x100000
};

enum : uint32_t {
  GUIB_LB_NONE = 0xEEEEEEEEu,  // no current item
  GUIB_EV_SELCHANGED = 1281,
  GUIB_EV_SELCHANGING = 1282,
  GUIB_EV_DBLCLICK = 1283,
  GUIB_EV_OUTSIDE = 11
};

// Holder of one owned UTF-16 string (null until assigned).
class c_GUIB_WString {
 public:
  c_GUIB_WString() = default;
  explicit c_GUIB_WString(const char *ansi);  // each byte widened
  explicit c_GUIB_WString(const char16_t *text);
  c_GUIB_WString(const c_GUIB_WString &other);
  ~c_GUIB_WString();
  // Deep copy; on allocation failure the holder is empty.
  c_GUIB_WString &operator=(const c_GUIB_WString &other);
  const char16_t *Get() const { return m_text; }
  uint32_t Length() const { return m_length; }
  bool Valid() const { return m_text != nullptr; }

 private:
  char16_t *m_text = nullptr;
  uint32_t m_length = 0;
  void Assign(const char16_t *text, uint32_t length);
};

struct GUIB_ListItem {
  uint32_t flags;  // 0x1 selected
  uintptr_t data;
  c_GUIB_WString text;
  int32_t height;
  uint32_t color;
};

class c_GUIB_ListBox : public c_GUIB_Window {
 public:
  explicit c_GUIB_ListBox(const GUIB_CreateParams &params);
  ~c_GUIB_ListBox() override;
  void Resize(int32_t width, int32_t height) override;
  void OnInput(uint32_t event, const GUIB_Point *point, uint32_t buttons,
               const GUIB_Rect *clip) override;
  void Draw() override;
  uint32_t Message(uint32_t message, uintptr_t p1, uintptr_t p2) override;

  // Inserts a copy (in text order when sorted); the new index, -1 on failure or null.
  int32_t AddItem(const c_GUIB_WString *text);
  int32_t AddItem(const char *text);
  uint32_t GetCount() const { return m_count; }
  uint32_t GetCurrent() const { return m_current; }
  // Previous current index; (uint32_t)-1 for an index at or beyond the count other
  // than GUIB_LB_NONE (nothing changes then).
  uint32_t SetCurrent(uint32_t index, bool select);
  uint32_t IsSelected(uint32_t index) const;  // the bit, or -1 out of range
  // Previous bit; index -1 applies to every item and answers GUIB_LB_NONE; -1 out of
  // range and in mode 1.
  uint32_t SelectItem(uint32_t index, bool on);
  // Items a .. b (either order); 0, or -1 out of range and in modes 1 and 2.
  int32_t SelectRange(uint32_t a, uint32_t b, bool on);
  uintptr_t GetItemData(uint32_t index) const;  // -1 out of range
  uintptr_t SetItemData(uint32_t index, uintptr_t value);
  int32_t GetItemHeight(uint32_t index) const;
  int32_t SetItemHeight(uint32_t index, int32_t height);
  const char16_t *GetItemText(uint32_t index) const;  // null out of range
  uint32_t SetStyle(uint32_t style);                  // the old style
  uint32_t GetStyle() const { return m_style; }
  // -1 for null; else keeps a reference, every item takes the line height, 0.
  int32_t SetFont(c_GUIB_Font *font);
  uint32_t GetTop() const { return m_top; }
  uint32_t SetTop(uint32_t index);  // the old top
  bool ShowBar(bool on);            // the previous state
  bool IsBarShown() const { return m_barShown; }
  uint32_t GetVisibleRows() const;
  uint32_t ItemAt(const GUIB_Point &point) const;  // index or GUIB_LB_NONE
  // Header text (drawn with option 0x80000).
  void SetHeaderText(const char16_t *text);
  c_GUIB_ScrollBar *GetBar() const { return m_bar; }  // not a new reference

 protected:
  uint32_t m_style = 0;
  uint32_t m_current = GUIB_LB_NONE;
  uint32_t m_anchor = 0;
  bool m_dragSelects = true;
  uint32_t m_top = 0;
  bool m_barShown = false;
  int32_t m_headerHeight = 0;
  c_GUIB_WString m_header;
  c_GUIB_Font *m_font = nullptr;
  GUIB_ListItem **m_items = nullptr;
  uint32_t m_capacity = 0;
  uint32_t m_count = 0;
  c_GUIB_ScrollBar *m_bar = nullptr;  // child; the child list owns it

  int32_t m_rowHeight = 15;  // property 22 - 1 at construction

  uint32_t Mode() const { return m_style & GUIB_LB_MODEMASK; }
  void ClearSelection();
  void UpdateBar();  // page = visible rows, maximum = count
  uint32_t Modifiers();
  void OnKey(uint32_t key);
  static uint32_t OnBar(c_GUIB_Window *bar, uintptr_t user, uint32_t event, intptr_t p1,
                        intptr_t p2);
};
