// guib_range.cpp - c_GUIB_Range: the value, its mapping onto the thumb, the arrow
// buttons and the mouse handling shared by scroll bars and sliders.
//
// Geometry runs along the control (x when horizontal, y when vertical): the decrement
// arrow, the track (where the thumb moves) and the increment arrow.
#include "guib_range.h"

#include <initializer_list>

#include "rt.h"

// Holds a value between minimum and maximum - page and keeps it in step with a thumb on a track.
// Layout derives arrows, track and thumb length from the size and range; ThumbFromValue and
// ValueFromThumb convert between value and thumb position. Wheel, arrows and mouse change the
// value, mark the control Dirty and fire an event as their last step, because a handler may
// release the control. SetInfo changes the value without firing.
c_GUIB_Range::c_GUIB_Range(const GUIB_CreateParams &params) : c_GUIB_Window(params) {
  // A square control counts as vertical. Arrows are off until this bit is cleared.
  m_orientation =
      (params.width <= params.height ? GUIB_RG_VERTICAL : GUIB_RG_HORIZONTAL) | GUIB_RG_NOARROWS;
}

c_GUIB_Range::~c_GUIB_Range() {
  // The child list releases the arrows (base destruction). One that outlives the control
  // as an orphan (held by input) must not call back into it.
  for (c_GUIB_Button *b : {m_dec, m_inc})
    if (b) b->RemoveHandler(OnArrow);
  m_dec = m_inc = nullptr;
}

// Clearing the members first makes OnArrow reject events from a button that is on its way out.
void c_GUIB_Range::ReleaseArrows() {
  c_GUIB_Button *dec = m_dec, *inc = m_inc;
  m_dec = m_inc = nullptr;
  DropChild(dec);
  DropChild(inc);
}

uint32_t c_GUIB_Range::SetInfo(const GUIB_RangeInfo &info) {
  // Bad limits are refused before anything is stored, so the control keeps its old state.
  if (info.minimum > info.maximum) return RT_ERR_ARG;
  float value = info.value;
  if (value < info.minimum) value = info.minimum;
  // The page takes up the end of the range: with maximum 100 and page 20, a value of 95 becomes
  // 80.
  if (value > info.maximum - info.page) value = info.maximum - info.page;
  m_minimum = info.minimum;
  m_maximum = info.maximum;
  m_page = info.page;
  m_value = value;
  m_step = info.step;
  const uint32_t bits = info.flags & (GUIB_RG_HORIZONTAL | GUIB_RG_VERTICAL);
  // Zero direction bits keep the present direction, and if both are given horizontal wins. The
  // other flag bits are not taken over, so the arrow setting is untouched.
  if (bits && bits != (m_orientation & (GUIB_RG_HORIZONTAL | GUIB_RG_VERTICAL))) {
    // The arrow icons depend on the direction. The request stays pending until a Layout that has
    // arrows.
    m_imagesPending = true;
    if (bits & GUIB_RG_HORIZONTAL)
      m_orientation = (m_orientation & ~GUIB_RG_VERTICAL) | GUIB_RG_HORIZONTAL;
    else
      m_orientation = (m_orientation & ~GUIB_RG_HORIZONTAL) | GUIB_RG_VERTICAL;
  }
  Layout();
  MarkDirty();
  return 0;
}

void c_GUIB_Range::GetInfo(GUIB_RangeInfo *info) const {
  if (!info) return;
  *info = {m_minimum, m_maximum, m_value, m_page, m_step, m_orientation};
}

void c_GUIB_Range::Resize(int32_t width, int32_t height) {
  // An unchanged size returns early, since the base Resize would replace the back buffer with an
  // uninitialised one.
  if (width == m_client.right && height == m_client.bottom) return;
  c_GUIB_Window::Resize(width, height);
  Layout();
}

// Arrow icons by direction: {normal key, mouse-over key}.
static void AssignIcons(c_GUIB_Context *ctx, c_GUIB_Button *button, uint32_t normalKey) {
  static const uint32_t normalStates[] = {0, 6}, overStates[] = {4, 7};
  for (uint32_t k = 0; k < 2; k++) {
    c_GUIB_Bitmap *icon = nullptr;
    // A missing context or picture leaves a null icon, which is still assigned so that no icon of
    // the former direction remains.
    if (ctx && ctx->GetPicture(normalKey + k, &icon) != 0) icon = nullptr;
    for (uint32_t s : k == 0 ? normalStates : overStates) button->SetIcon(icon, s);
    if (icon) icon->Release();
  }
}

// Recomputes all geometry from the client size, the direction and the range. It must run after
// each change to one of these, and it ends by placing the thumb for the current value.
void c_GUIB_Range::Layout() {
  const bool horizontal = (m_orientation & GUIB_RG_HORIZONTAL) != 0;
  const int32_t length = horizontal ? m_client.right : m_client.bottom;
  const int32_t thickness = horizontal ? m_client.bottom : m_client.right;
  if (m_orientation & GUIB_RG_NOARROWS) {
    ReleaseArrows();
    m_arrowSize = m_trackStart = 0;
    m_trackLength = length;
  } else {
    int32_t a = m_context ? (int32_t)m_context->Prop(GUIB_PROP_SCROLLSIZE) : 16;
    if (a > thickness) a = thickness;
    // Each arrow gets at most half the length, so the two never overlap: a length of 20 cuts a
    // size of 16 to 10 and leaves a track of 0.
    if (a > length / 2) a = length / 2;
    if (a < 0) a = 0;
    const int32_t bw = horizontal ? a : thickness, bh = horizontal ? thickness : a;
    const int32_t ix = horizontal ? length - a : 0, iy = horizontal ? 0 : length - a;
    c_GUIB_Button **slots[2] = {&m_dec, &m_inc};
    const int32_t xs[2] = {0, ix}, ys[2] = {0, iy};
    for (int i = 0; i < 2; i++) {
      c_GUIB_Button *&btn = *slots[i];
      // Existing arrows are only resized and moved; new ones are made when there are none.
      if (btn) {
        btn->Resize(bw, bh);
        btn->Move(xs[i], ys[i]);
      } else {
        btn = new c_GUIB_Button(GUIB_CreateParams{xs[i], ys[i], bw, bh, 0, 0, this, m_context,
                                                  OnArrow, (uintptr_t)this});
        if (m_context) btn->SetFeedback(2, (uint32_t)m_context->Prop(29));
      }
    }
    // Done after the loop because both buttons must exist by now.
    if (m_imagesPending) {
      AssignIcons(m_context, m_dec, horizontal ? 5 : 1);
      AssignIcons(m_context, m_inc, horizontal ? 7 : 3);
      m_imagesPending = false;
    }
    m_arrowSize = m_trackStart = a;
    m_trackLength = length - 2 * a;
  }
  const float span = m_maximum - m_minimum;
  m_thumbLength = 0;
  // The thumb is to the track as the page is to the range: track 168, page 25 and range 100 give
  // 42. When everything fits the length stays 0, and OnInput then ignores moves and presses.
  if (m_kind == GUIB_RK_SCROLLBAR && span > m_page)
    m_thumbLength = RT_Round((float)m_trackLength * m_page / span);
  ThumbFromValue();
}

// Places the thumb in the room it has left: track 168 and thumb 42 leave 126, so value 25 in 0 ..
// 100 with page 25 gives 126 * 25 / 75 = 42.
void c_GUIB_Range::ThumbFromValue() {
  const float d = m_maximum - m_minimum - m_page;
  if (d == 0.0f)
    m_thumbPos = 0;
  else
    m_thumbPos = RT_Round((float)(m_trackLength - m_thumbLength) * ((m_value - m_minimum) / d));
}

// The inverse of ThumbFromValue: position 63 of 126 in 0 .. 100 with page 25 gives 37.5. The
// answer tells whether the value changed, which callers use to skip needless repaints and events.
bool c_GUIB_Range::ValueFromThumb(int32_t p) {
  const int32_t room = m_trackLength - m_thumbLength;
  if (p > room) p = room;
  if (p < 0) p = 0;
  // A thumb that fills the track cannot move: the value stays.
  if (room <= 0) return false;
  m_thumbPos = p;
  const float old = m_value;
  m_value = (float)p / (float)room * (m_maximum - m_minimum - m_page) + m_minimum;
  return m_value != old;
}

// The handlers may release the control: nothing of it is read once the event is fired.
void c_GUIB_Range::FireSet() {
  uint32_t event = 0;
  if (m_kind == GUIB_RK_SCROLLBAR) event = GUIB_EV_SCROLL;
  if (m_kind == GUIB_RK_SLIDER) event = GUIB_EV_SLIDE;
  // Handlers get the value without its fraction, 37 for 37.5, while m_value keeps it.
  if (event) FireEvent(event, (intptr_t)RT_Trunc(m_value), 0);
}

void c_GUIB_Range::FireDrag() {
  uint32_t event = 0;
  if (m_kind == GUIB_RK_SCROLLBAR) event = GUIB_EV_SCROLLING;
  if (m_kind == GUIB_RK_SLIDER) event = GUIB_EV_SLIDING;
  if (event) FireEvent(event, (intptr_t)RT_Trunc(m_value), 0);
}

void c_GUIB_Range::OnInput(uint32_t event, const GUIB_Point *point, uint32_t buttons,
                           const GUIB_Rect *) {
  if (event == GUIB_IN_LEAVE) {
    if (m_thumbHover) {
      m_thumbHover = false;
      MarkDirty();
    }
    return;
  }
  // Handled before the thumb test, so the wheel does not depend on a thumb. The minimum is applied
  // last and wins when the page exceeds the range.
  if (event == GUIB_IN_WHEEL) {
    float v = m_value - (float)GUIB_WheelStep(buttons) * m_step;
    if (v > m_maximum - m_page) v = m_maximum - m_page;
    if (v < m_minimum) v = m_minimum;
    if (v != m_value) {
      m_value = v;
      ThumbFromValue();
      MarkDirty();
      FireSet();
    }
    return;
  }
  if (m_thumbLength == 0 || !point) return;
  // The position is counted from the start of the track, so it is negative over the decrement
  // arrow.
  const int32_t p = ((m_orientation & GUIB_RG_HORIZONTAL) ? point->x : point->y) - m_trackStart;
  const bool onThumb = p >= m_thumbPos && p < m_thumbPos + m_thumbLength;
  switch (event) {
    case GUIB_IN_MOVE:
      if (!m_dragging) {
        if (onThumb != m_thumbHover) {
          m_thumbHover = onThumb;
          MarkDirty();
        }
      } else if (ValueFromThumb(p - m_dragOffset)) {
        MarkDirty();
        FireDrag();
      }
      return;
    case GUIB_IN_LDOWN:
    case GUIB_IN_LDOUBLE:
      if (onThumb) {
        SetCapture();
        m_dragging = true;
        // Remembers where the thumb was gripped so that it does not jump: gripped 10 pixels in, a
        // move to 70 puts it at 60.
        m_dragOffset = p - m_thumbPos;
        MarkDirty();
      } else if (p >= 0 && p < m_trackLength && ValueFromThumb(p - m_thumbLength / 2)) {
        MarkDirty();
        FireSet();
      }
      return;
    case GUIB_IN_LUP:
      if (!m_dragging) return;
      ReleaseCapture();
      m_dragging = false;
      ValueFromThumb(p - m_dragOffset);
      MarkDirty();
      // The end of a drag is reported even if this last position changed nothing, as the moves
      // before it fired only the dragging event.
      FireSet();
      return;
    default:
      return;
  }
}

uint32_t c_GUIB_Range::Message(uint32_t message, uintptr_t p1, uintptr_t p2) {
  // Losing the capture ends the drag as well, otherwise later moves would still pull the thumb.
  // The value stays where it was and no final event is fired.
  if (message == GUIB_MSG_RELEASECAPTURE && p1 == (uintptr_t)this && m_dragging) {
    m_dragging = false;
    MarkDirty();
  }
  return c_GUIB_Window::Message(message, p1, p2);
}

void c_GUIB_Range::Arrow(bool increment) {
  // When the page covers the whole range there is nowhere to scroll.
  if (m_maximum - m_minimum <= m_page) return;
  float v = m_value;
  if (increment) {
    v += m_step;
    if (v > m_maximum - m_page) v = m_maximum - m_page;
  } else {
    v -= m_step;
    if (v < m_minimum) v = m_minimum;
  }
  // A step is cut at the limits, so 70 plus 10 with a limit of 75 gives 75. A further click there
  // changes nothing and fires nothing.
  if (v == m_value) return;
  m_value = v;
  ThumbFromValue();
  MarkDirty();
  FireSet();
}

uint32_t c_GUIB_Range::OnArrow(c_GUIB_Window *button, uintptr_t user, uint32_t event, intptr_t,
                               intptr_t) {
  c_GUIB_Range *self = (c_GUIB_Range *)user;
  if (event != GUIB_EV_CLICKED && event != GUIB_EV_REPEAT) return 0;
  if (button != self->m_dec && button != self->m_inc) return 0;
  // Nothing of self is read after this call, since the handlers it runs may release the control.
  self->Arrow(button == self->m_inc);
  return 1;
}
