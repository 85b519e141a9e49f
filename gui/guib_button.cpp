// guib_button.cpp - c_GUIB_Button: push button with per-state background images and
// icons, a caption centred together with its icon, click on release over the button
// and auto-repeat on the desktop's tick while it is held (the press is timed with the
// desktop's clock, GUIB_HostTicks, so the two agree).
#include "guib_host.h"
#include "guib_widgets.h"
#include "rt.h"

c_GUIB_Button::c_GUIB_Button(const GUIB_CreateParams &params) : c_GUIB_Window(params) {
  m_flags &= ~GUIB_F_FOCUSABLE;
  MarkDirty();
}

c_GUIB_Button::~c_GUIB_Button() {
  for (uint32_t i = 0; i < GUIB_STATES; i++) {
    if (m_images[i]) m_images[i]->Release();
    if (m_icons[i]) m_icons[i]->Release();
  }
}

static uint32_t Replace(c_GUIB_Bitmap **slot, c_GUIB_Bitmap *bitmap) {
  if (bitmap) bitmap->AddRef();
  if (*slot) (*slot)->Release();
  *slot = bitmap;
  return 0;
}

uint32_t c_GUIB_Button::SetIcon(c_GUIB_Bitmap *bitmap, uint32_t state) {
  if (state >= GUIB_STATES) return GUIB_ERR_RANGE;
  Replace(&m_icons[state], bitmap);
  MarkDirty();
  return 0;
}

uint32_t c_GUIB_Button::SetImage(c_GUIB_Bitmap *bitmap, uint32_t state) {
  if (state >= GUIB_STATES) return GUIB_ERR_RANGE;
  Replace(&m_images[state], bitmap);
  MarkDirty();
  return 0;
}

uint32_t c_GUIB_Button::VisualState() const {
  const bool hover = (m_flags & GUIB_F_HOVER) != 0;
  if (m_flags & GUIB_F_DISABLED) return 6;
  if (m_state & GUIB_BTN_PRESSED) return hover ? 7 : 0;
  return hover ? 4 : 0;
}

void c_GUIB_Button::OnInput(uint32_t event, const GUIB_Point *point, uint32_t, const GUIB_Rect *) {
  switch (event) {
    case GUIB_IN_MOVE:
      if (!(m_state & GUIB_BTN_TRACKING) || !point) return;
      if (HitTest(point->x, point->y))
        m_state |= GUIB_BTN_PRESSED;
      else
        m_state &= ~GUIB_BTN_PRESSED;
      MarkDirty();
      return;
    case GUIB_IN_LDOWN:
    case GUIB_IN_LDOUBLE:
      SetCapture();
      m_state |= GUIB_BTN_TRACKING | GUIB_BTN_PRESSED;
      MarkDirty();
      m_nextRepeat = GUIB_HostTicks() + (uint32_t)Property(GUIB_PROP_REPEATDELAY);
      return;
    case GUIB_IN_LUP: {
      if (!(m_state & GUIB_BTN_TRACKING)) return;
      AddRef();  // a click handler may drop the tree's reference
      ReleaseCapture();
      if (m_state & GUIB_BTN_PRESSED) {
        SetFocus();
        SendFeedback(m_feedback[2]);
        FireEvent(GUIB_EV_CLICKED, 0, 0);
      }
      m_state &= ~(GUIB_BTN_PRESSED | GUIB_BTN_TRACKING);
      MarkDirty();
      Release();
      return;
    }
    case GUIB_IN_ENTER:
      if (m_state & GUIB_BTN_TRACKING) m_state |= GUIB_BTN_PRESSED;
      SendFeedback(m_feedback[0]);
      MarkDirty();
      return;
    case GUIB_IN_LEAVE:
      if (m_state & GUIB_BTN_TRACKING) m_state &= ~GUIB_BTN_PRESSED;
      MarkDirty();
      return;
    default:
      return;
  }
}

uint32_t c_GUIB_Button::Message(uint32_t message, uintptr_t p1, uintptr_t p2) {
  if (message == GUIB_MSG_RELEASECAPTURE && p1 == (uintptr_t)this) {
    // The capture was taken away (disabled or hidden while held): no click, no repeat.
    if (m_state) MarkDirty();
    m_state = 0;
    return 0;
  }
  if (message != GUIB_MSG_TICK) return c_GUIB_Window::Message(message, p1, p2);
  const uint32_t now = (uint32_t)p1;
  // "Due" survives the wrap of the 32-bit tick count.
  if ((m_state & GUIB_BTN_PRESSED) && (m_flags & GUIB_F_HOVER) &&
      (int32_t)(now - m_nextRepeat) > 0) {
    m_nextRepeat = now + (uint32_t)Property(GUIB_PROP_REPEATRATE);
    AddRef();
    FireEvent(GUIB_EV_REPEAT, 0, 0);
    Release();
  }
  return 0;
}

void c_GUIB_Button::Draw() {
  c_GUIB_Bitmap *b = m_bitmap;
  if (!b) return;
  const int32_t w = m_client.right, h = m_client.bottom;
  const uint32_t s = VisualState();
  const bool border = (m_flags & GUIB_F_BORDER) != 0;
  uint32_t textColor = m_textColor[s];
  if (s == 0 && (m_state & GUIB_BTN_PRESSED)) textColor = m_textColor[4];
  if (c_GUIB_Bitmap *image = m_images[s]) {
    image->CopyTo(b, (w - image->Width()) / 2, (h - image->Height()) / 2, 0, 0, image->Width(),
                  image->Height());
    if (border) GUIB_DrawFrame(b, w, h, m_fillColor[3]);
  } else {
    b->SetColor(m_fillColor[s]);
    if (border) {
      b->FillRect(1, 1, w - 1, h - 1);
      GUIB_DrawFrame(b, w, h, m_fillColor[3]);
    } else {
      b->FillRect(m_client);
    }
  }
  c_GUIB_Bitmap *icon = m_icons[s];
  const int32_t iw = icon ? icon->Width() : 0, ih = icon ? icon->Height() : 0;
  int32_t textLeft = (w + iw) / 2;
  c_GUIB_Font *font = (c_GUIB_Font *)m_objects[0];
  if (font && m_text && m_text[0]) {
    // Icon and caption are centred together: the text in a box widened by the icon.
    GUIB_Rect placed = {0, 0, w + iw, h};
    font->PlaceText(m_text, &placed, GUIB_TF_HCENTER | GUIB_TF_VCENTER);
    font->OutText(b, textColor, placed.left, placed.top, m_text);
    textLeft = placed.left;
  }
  if (icon) icon->BlendTo(b, textLeft - iw, (h - ih) / 2, 0, 0, iw, ih);
  Invalidate(m_client);
}
