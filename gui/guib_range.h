// guib_range.h - range controls: c_GUIB_Range maps a floating-point value in
// minimum .. maximum - page onto a thumb moving along a track between two optional
// arrow buttons; c_GUIB_ScrollBar sizes the thumb by the page and draws track and thumb.
//
// Pixel geometry is along the control: x when horizontal, y when vertical. The value is
// always kept within minimum .. maximum - page. A scroll bar fires 1025 when the value is
// set (track click, arrow, wheel, end of a drag) and 1026 while the thumb is dragged; a
// slider (kind 1) fires 2305 / 2306; a plain range (kind 0) fires nothing. p1 is the
// value truncated towards zero.
#pragma once

#include "guib_widgets.h"

// Range orientation bits.
enum : uint32_t { GUIB_RG_HORIZONTAL = 0x1, GUIB_RG_VERTICAL = 0x2, GUIB_RG_NOARROWS = 0x4 };

// Range kinds.
enum : uint32_t { GUIB_RK_PLAIN = 0, GUIB_RK_SLIDER = 1, GUIB_RK_SCROLLBAR = 2 };

enum : uint32_t { GUIB_EV_SLIDE = 2305, GUIB_EV_SLIDING = 2306 };

// SetInfo / GetInfo record; flags: 0x1 horizontal, 0x2 vertical (0 keeps the current).
struct GUIB_RangeInfo {
  float minimum;
  float maximum;
  float value;
  float page;
  float step;
  uint32_t flags;
};

class c_GUIB_Range : public c_GUIB_Window {
 public:
  explicit c_GUIB_Range(const GUIB_CreateParams &params);
  ~c_GUIB_Range() override;
  // When the size changes: the base Resize, then the layout.
  void Resize(int32_t width, int32_t height) override;
  void OnInput(uint32_t event, const GUIB_Point *point, uint32_t buttons,
               const GUIB_Rect *clip) override;
  // Message 13 about itself (the capture taken away: disabled or hidden mid-drag) ends
  // a drag where the thumb is, without an event; the rest to the base.
  uint32_t Message(uint32_t message, uintptr_t p1, uintptr_t p2) override;

  // 5 when minimum > maximum (nothing changes). Otherwise stores the record with the
  // value clamped to minimum, then to maximum - page; new orientation bits make the
  // arrow images pending; lays out, marks Dirty, 0.
  uint32_t SetInfo(const GUIB_RangeInfo &info);
  void GetInfo(GUIB_RangeInfo *info) const;
  float GetValue() const { return m_value; }
  uint32_t GetKind() const { return m_kind; }
  uint32_t GetOrientation() const { return m_orientation; }
  int32_t GetArrowSize() const { return m_arrowSize; }
  int32_t GetTrackStart() const { return m_trackStart; }
  int32_t GetTrackLength() const { return m_trackLength; }
  int32_t GetThumbLength() const { return m_thumbLength; }
  int32_t GetThumbPos() const { return m_thumbPos; }
  bool IsDragging() const { return m_dragging; }
  c_GUIB_Button *GetDecButton() const { return m_dec; }  // not new references
  c_GUIB_Button *GetIncButton() const { return m_inc; }

 protected:
  c_GUIB_Button *m_dec = nullptr;  // children; the child list owns them
  c_GUIB_Button *m_inc = nullptr;
  float m_minimum = 0.0f;
  float m_maximum = 99.0f;
  float m_value = 0.0f;
  float m_step = 1.0f;
  float m_page = 0.0f;
  int32_t m_arrowSize = 0;
  int32_t m_trackStart = 0;
  int32_t m_trackLength = 0;
  int32_t m_thumbLength = 0;
  int32_t m_thumbPos = 0;
  int32_t m_dragOffset = 0;
  uint32_t m_kind = GUIB_RK_PLAIN;
  uint32_t m_orientation = 0;
  bool m_thumbHover = false;
  bool m_dragging = false;
  bool m_imagesPending = true;

  // Arrow buttons, track and thumb from the size and the values.
  void Layout();
  void ThumbFromValue();
  // Thumb at pixel p (clamped), value from it; true when the value changed.
  bool ValueFromThumb(int32_t p);
  void FireSet();   // 1025 / 2305
  void FireDrag();  // 1026 / 2306
  void Arrow(bool increment);
  void ReleaseArrows();
  static uint32_t OnArrow(c_GUIB_Window *button, uintptr_t user, uint32_t event, intptr_t p1,
                          intptr_t p2);
};

// Scroll bar: arrows on, kind 2, page 10. Draw: track FillColor[2], thumb FillColor[0]
// made opaque (FillColor[4] under the mouse, FillColor[7] while dragged, FillColor[6]
// for both when Disabled), framed in FillColor[3]. No thumb while the page covers the
// whole range.
class c_GUIB_ScrollBar : public c_GUIB_Range {
 public:
  explicit c_GUIB_ScrollBar(const GUIB_CreateParams &params);
  void Draw() override;
};
