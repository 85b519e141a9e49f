// guib_scrollbar.cpp - c_GUIB_ScrollBar: a range with arrow buttons whose thumb length
// shows the page, drawn as a filled track with a framed thumb.
#include "guib_range.h"

// Turns the base range into a scroll bar and paints it. Draw only reads the pixel geometry held in
// the track and thumb fields, so Layout must have run after a change to them.
c_GUIB_ScrollBar::c_GUIB_ScrollBar(const GUIB_CreateParams &params) : c_GUIB_Range(params) {
  m_orientation &= ~GUIB_RG_NOARROWS;
  m_kind = GUIB_RK_SCROLLBAR;
  m_page = 10.0f;
  // The base constructor ran before these settings, so the geometry is worked out again.
  Layout();
  MarkDirty();
}

void c_GUIB_ScrollBar::Draw() {
  c_GUIB_Bitmap *b = m_bitmap;
  if (!b) return;
  uint32_t track, thumb;
  if (m_flags & GUIB_F_DISABLED) {
    track = thumb = m_fillColor[6];
  } else {
    track = m_fillColor[2];
    thumb = m_dragging     ? m_fillColor[7]
            : m_thumbHover ? m_fillColor[4]
                           : m_fillColor[0] | 0xFF000000u;
  }
  b->SetColor(track);
  b->FillRect(m_client);
  if (m_thumbLength > 0) {
    // The thumb position counts from the track start: 16 and 10 put the thumb at pixel 26.
    const int32_t start = m_trackStart + m_thumbPos;
    GUIB_Rect r = (m_orientation & GUIB_RG_HORIZONTAL)
                      ? GUIB_Rect{start, 0, start + m_thumbLength, m_client.bottom}
                      : GUIB_Rect{0, start, m_client.right, start + m_thumbLength};
    b->SetColor(m_fillColor[3]);
    b->FrameFillRect(r, thumb);
  }
  if (m_flags & GUIB_F_BORDER) {
    b->SetColor(m_fillColor[3]);
    b->FrameRect(m_client);
  }
  Invalidate(m_client);
}
