// guib_label.cpp - c_GUIB_Label, static text over a filled background, and the frame
// helper that every standard widget draws for its Border flag.
#include "guib_widgets.h"

void GUIB_DrawFrame(c_GUIB_Bitmap *b, int32_t w, int32_t h, uint32_t color) {
  if (!b) return;
  b->SetColor(color);
  b->DrawLine(0, 0, w - 1, 0);
  b->DrawLine(w - 1, 1, w - 1, h - 2);
  b->DrawLine(w - 1, h - 1, 0, h - 1);
  b->DrawLine(0, h - 2, 0, 1);
}

c_GUIB_Label::c_GUIB_Label(const GUIB_CreateParams &params) : c_GUIB_Window(params) { MarkDirty(); }

void c_GUIB_Label::Draw() {
  c_GUIB_Bitmap *b = m_bitmap;
  if (!b) return;
  const int32_t w = m_client.right, h = m_client.bottom;
  const bool disabled = (m_flags & GUIB_F_DISABLED) != 0;
  b->SetColor(m_fillColor[disabled ? 6 : 1]);
  b->FillRect(m_client);
  const uint32_t color = m_textColor[disabled ? 6 : 0];
  GUIB_Rect tr = m_client;
  if (m_flags & GUIB_F_BORDER) {
    GUIB_DrawFrame(b, w, h, m_fillColor[3]);
    tr = {3, 1, w - 4, h - 1};
  }
  c_GUIB_Font *font = (c_GUIB_Font *)m_objects[0];
  if (font && m_text && m_text[0]) {
    if (m_textFormat == GUIB_TF_WRAPPED) {
      font->iOutTextRect(b, color, m_text, tr);
    } else {
      uint32_t format = m_textFormat;
      // A font taller than the box: centre vertically whatever the format says.
      if (font->GetLineHeight() > tr.bottom - tr.top)
        format = (format & ~(GUIB_TF_TOP | GUIB_TF_BOTTOM)) | GUIB_TF_VCENTER;
      GUIB_Rect placed = tr;
      font->PlaceText(m_text, &placed, format);
      font->OutText(b, color, placed.left, placed.top, m_text);
    }
  }
  Invalidate(m_client);
}
