// guib_checkbox.cpp - c_GUIB_CheckBox: a square box of property 21 pixels beside a
// one-line text, toggled by a click; states 0 unchecked, 1 checked, 2 neither.
#include "guib_widgets.h"

// Draws and runs a small box with a text beside it, on top of the window base class. Layout turns
// client size, font, text and style into m_boxRect and m_textRect; HitTest and Draw only read
// these, so whatever changes the text or style must call Layout again. A press takes the capture
// and sets m_pressed; the release toggles m_checkState, fires the event and marks the widget for
// redraw. Losing the capture in between drops the press.
c_GUIB_CheckBox::c_GUIB_CheckBox(const GUIB_CreateParams &params) : c_GUIB_Window(params) {
  m_feedback[2] = (uint32_t)Property(29);
  m_font = (c_GUIB_Font *)Property(GUIB_PROP_FONT);
  if (m_font) m_font->AddRef();
  Layout();
  MarkDirty();
}

c_GUIB_CheckBox::~c_GUIB_CheckBox() {
  if (m_font) m_font->Release();
}

void c_GUIB_CheckBox::SetState(uint32_t state) {
  if (state > GUIB_CB_NEITHER || state == m_checkState) return;
  m_checkState = state;
  MarkDirty();
}

void c_GUIB_CheckBox::SetStyle(uint32_t style) {
  if (style == m_style) return;
  m_style = style;
  Layout();
  MarkDirty();
}

void c_GUIB_CheckBox::SetText(const char16_t *text) {
  c_GUIB_Window::SetText(text);
  Layout();
}

void c_GUIB_CheckBox::SetText(const char *text) {
  c_GUIB_Window::SetText(text);
  Layout();
}

// With a box of 10 pixels g is 15, the box plus a gap of half its size. In a client 100 wide with
// a text of 40, the box spans 0 to 10 and the text 15 to 55; with GUIB_CB_RIGHT the box spans 90
// to 100 and the text 45 to 85.
void c_GUIB_CheckBox::Layout() {
  const int32_t w = m_client.right, h = m_client.bottom;
  const int32_t s = (int32_t)Property(GUIB_PROP_CHECKSIZE);
  const int32_t g = s / 2 + s;
  int32_t tw = 0;
  if (m_font && m_text) {
    GUIB_Rect placed = {0, 0, w - g, h};
    m_font->PlaceText(m_text, &placed, GUIB_TF_LEFT | GUIB_TF_TOP);
    tw = placed.right - placed.left;
  }
  // In a client narrower than g this makes tw negative; m_textRect is then empty, so it takes no
  // hits and Draw skips the text.
  if (tw > w - g) tw = w - g;
  int32_t boxLeft = 0, textLeft = g;
  if (m_style & GUIB_CB_RIGHT) {
    boxLeft = w - s;
    textLeft = w - tw - g;
  }
  const int32_t lineHeight = m_font ? m_font->GetLineHeight() : 0;
  const int32_t boxTop = (m_style & GUIB_CB_VCENTRE) ? (h - s) / 2 : (lineHeight - s + 1) >> 1;
  m_boxRect = {boxLeft, boxTop, boxLeft + s, boxTop + s};
  m_textRect = {textLeft, 0, textLeft + tw, h};
}

uint32_t c_GUIB_CheckBox::Message(uint32_t message, uintptr_t p1, uintptr_t p2) {
  // The capture was taken away (disabled or hidden while held): the press is dropped.
  if (message == GUIB_MSG_RELEASECAPTURE && p1 == (uintptr_t)this) m_pressed = 0;
  return c_GUIB_Window::Message(message, p1, p2);
}

static bool Inside(const GUIB_Rect &r, int32_t x, int32_t y) {
  return x >= r.left && x < r.right && y >= r.top && y < r.bottom;
}

bool c_GUIB_CheckBox::HitTest(int32_t x, int32_t y) {
  return Inside(m_client, x, y) && (Inside(m_boxRect, x, y) || Inside(m_textRect, x, y));
}

void c_GUIB_CheckBox::OnInput(uint32_t event, const GUIB_Point *, uint32_t, const GUIB_Rect *) {
  switch (event) {
    case GUIB_IN_LDOWN:
    case GUIB_IN_LDOUBLE:
      SetCapture();
      m_pressed = 1;
      return;
    case GUIB_IN_LUP:
      AddRef();  // the toggle handler may drop the tree's reference
      ReleaseCapture();
      if (m_pressed) {
        // GUIB_CB_NEITHER goes to unchecked just as checked does; a click never sets it.
        m_checkState = m_checkState == GUIB_CB_UNCHECKED ? GUIB_CB_CHECKED : GUIB_CB_UNCHECKED;
        SendFeedback(m_feedback[2]);
        FireEvent(GUIB_EV_TOGGLED, (intptr_t)m_checkState, 0);
        MarkDirty();
        m_pressed = 0;
      }
      // May delete this object, so no member may be touched after it.
      Release();
      return;
    case GUIB_IN_ENTER:
      SendFeedback(m_feedback[0]);
      MarkDirty();
      return;
    case GUIB_IN_LEAVE:
      MarkDirty();
      return;
    default:
      return;
  }
}

void c_GUIB_CheckBox::Draw() {
  c_GUIB_Bitmap *b = m_bitmap;
  if (!b) return;
  const bool disabled = (m_flags & GUIB_F_DISABLED) != 0, hover = (m_flags & GUIB_F_HOVER) != 0;
  b->SetColor(m_fillColor[1]);
  b->FillRect(m_client);
  const uint32_t boxFill = m_fillColor[disabled ? 6 : hover ? 4 : 0];
  const uint32_t textColor = m_textColor[disabled ? 6 : hover ? 7 : 0];
  const GUIB_Rect &r = m_boxRect;
  b->SetColor(m_fillColor[3]);
  b->FrameFillRect(r, boxFill);
  if (m_checkState == GUIB_CB_CHECKED) {
    // The diagonals stay 2 pixels inside the box: for one spanning 0 to 10 they run between 2 and
    // 7.
    b->DrawLine(r.right - 3, r.top + 2, r.left + 2, r.bottom - 3);
    b->DrawLine(r.left + 2, r.top + 2, r.right - 3, r.bottom - 3);
  }
  if (m_font && m_text && m_textRect.right - m_textRect.left > 1)
    m_font->OutText(b, textColor, m_textRect.left, m_textRect.top, m_text);
  if (m_flags & GUIB_F_BORDER) GUIB_DrawFrame(b, m_client.right, m_client.bottom, m_fillColor[3]);
  Invalidate(m_client);
}
