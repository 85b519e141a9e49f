// guib_progress.cpp - c_GUIB_ProgressBar: a filled length over minimum .. maximum with
// a centred percentage text ("  5 %"), horizontal or vertical, optionally reversed.
#include "guib_widgets.h"
#include "rt.h"

// Shows a value as a filled length and a percentage. SetValue, SetRange and SetStyle store their
// input and then call Recompute, which caches the filled length, the percentage and its text; Draw
// only reads those caches. A change to anything the caches depend on therefore needs Recompute
// before the repaint.
c_GUIB_ProgressBar::c_GUIB_ProgressBar(const GUIB_CreateParams &params) : c_GUIB_Window(params) {
  MarkDirty();
}

void c_GUIB_ProgressBar::Recompute() {
  // The 64-bit difference keeps a range such as -2000000000 .. 2000000000 from overflowing, as
  // well as the products below.
  const int64_t done = (int64_t)m_value - m_minimum;
  m_percent = m_range > 0 ? (int32_t)(done * 100 / m_range) : 0;
  if (!(m_style & GUIB_PB_NOBAR)) {
    // Draw's inner rectangle ends one pixel before the client edge when there is a border. With
    // width 101, range 0 .. 200 and value 50, the length is 100 and 25 pixels are filled.
    const int32_t border = (m_flags & GUIB_F_BORDER) ? 1 : 0;
    const int64_t length =
        (int64_t)((m_style & GUIB_PB_VERTICAL) ? m_client.bottom : m_client.right) - border;
    m_filled = m_range > 0 ? (int32_t)(length * done / m_range) : 0;
  }
  // The cap matters when SetRange had to limit m_range: the value can then lie further from the
  // minimum than m_range, giving more than 100.
  RT_Sprintf(m_barText, "%3d %%", m_percent >= 100 ? 100 : m_percent);
}

void c_GUIB_ProgressBar::SetValue(int32_t value, uint32_t options) {
  if (value < m_minimum) value = m_minimum;
  if (value > m_maximum) value = m_maximum;
  if (value == m_value) return;
  m_value = value;
  Recompute();
  // With GUIB_PB_NODIRTY the caches are up to date but the repaint is left to the caller.
  if (!(options & GUIB_PB_NODIRTY)) MarkDirty();
}

uint32_t c_GUIB_ProgressBar::SetRange(int32_t minimum, int32_t maximum) {
  if (minimum > maximum) return RT_ERR_ARG;
  m_minimum = minimum;
  m_maximum = maximum;
  // The span is tested in 64 bits first, so the 32-bit subtraction runs only when its result fits.
  // Equal limits give 0, which Recompute treats as empty.
  m_range = (int32_t)((int64_t)maximum - minimum > INT32_MAX ? INT32_MAX : maximum - minimum);
  if (m_value < minimum) m_value = minimum;
  if (m_value > maximum) m_value = maximum;
  Recompute();
  MarkDirty();
  return 0;
}

void c_GUIB_ProgressBar::SetStyle(uint32_t style) {
  if (style == m_style) return;
  m_style = style;
  Recompute();
  MarkDirty();
}

void c_GUIB_ProgressBar::Draw() {
  c_GUIB_Bitmap *b = m_bitmap;
  if (!b) return;
  const int32_t w = m_client.right, h = m_client.bottom;
  GUIB_Rect r = m_client;
  if (m_flags & GUIB_F_BORDER) r = {1, 1, w - 1, h - 1};
  if (!(m_style & GUIB_PB_NOBAR)) {
    const bool vertical = (m_style & GUIB_PB_VERTICAL) != 0;
    int32_t n = m_filled;
    uint32_t first = m_fillColor[4], second = m_fillColor[0];
    if (m_style & GUIB_PB_REVERSED) {
      // Reversing swaps the colours and measures the unfilled part instead: with a right edge of
      // 100 and 25 filled, 0 .. 75 gets colour 0 and 75 .. 100 colour 4.
      n = (vertical ? r.bottom : r.right) - m_filled;
      first = m_fillColor[0];
      second = m_fillColor[4];
    }
    if (vertical) {
      b->SetColor(first);
      if (n > 0) b->FillRect(r.left, r.bottom - n, r.right, r.bottom);
      b->SetColor(second);
      if (n < r.bottom) b->FillRect(r.left, 0, r.right, r.bottom - n);
    } else {
      b->SetColor(first);
      if (n > 0) b->FillRect(0, 0, n, r.bottom);
      b->SetColor(second);
      if (n < r.right) b->FillRect(n, 0, r.right, r.bottom);
    }
  }
  // The fills above start at 0, over the frame's place, so the frame has to be drawn after them.
  if (m_flags & GUIB_F_BORDER) GUIB_DrawFrame(b, w, h, m_fillColor[3]);
  c_GUIB_Font *font = (c_GUIB_Font *)m_objects[0];
  if (!(m_style & GUIB_PB_NOTEXT) && font) {
    GUIB_Rect placed = m_client;
    font->PlaceText(m_barText, &placed, GUIB_TF_HCENTER | GUIB_TF_VCENTER);
    font->OutText(b, m_textColor[0], placed.left, placed.top, m_barText);
  }
  Invalidate(m_client);
}
