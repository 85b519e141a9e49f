// guib_picture.cpp - c_GUIB_Picture: an image over a background colour, placed at the
// top-left, tiled, centred, stretched, shrunk to fit, or at its natural size with
// scroll-bar children; or a bitmap that simply becomes the back buffer.
#include "guib_range.h"
#include "rt.h"

// Keeps one picture with its colour and mode flags and paints them into the widget's back buffer.
// SetPicture does the mode's work once (scaling, or building scroll bars through LayoutBars) and
// marks the widget Dirty, so Draw only fills and copies. In scrolled mode the bars report to
// OnBar, while the wheel sets the vertical bar directly; both end in the scroll offsets that Draw
// uses as the source position. In back-buffer mode the bitmap takes the place of m_bitmap, and
// m_picture stays null.
c_GUIB_Picture::c_GUIB_Picture(const GUIB_CreateParams &params) : c_GUIB_Window(params) {
  // The base constructor always adds Focusable, so it has to be taken off again here.
  m_flags &= ~GUIB_F_FOCUSABLE;
  // The background is an alias of fill colour 1, so a colour stored by SetPicture and one set in
  // that table slot are the same value.
  m_background = &m_fillColor[1];
  MarkDirty();
}

c_GUIB_Picture::~c_GUIB_Picture() {
  // The scroll bars go with the child list (base destruction).
  if (m_picture) m_picture->Release();
  m_picture = nullptr;
}

void c_GUIB_Picture::Resize(int32_t width, int32_t height) {
  c_GUIB_Window::Resize(width, height);
  // Nothing would ever draw the new, uninitialised buffer in the back-buffer mode.
  m_picFlags &= ~GUIB_PIC_BACKBUFFER;
}

// The members are cleared before the bars are dropped, so an event that a bar still fires matches
// neither pointer in OnBar and is ignored.
void c_GUIB_Picture::ReleaseBars() {
  c_GUIB_ScrollBar *h = m_hbar, *v = m_vbar;
  m_hbar = m_vbar = nullptr;
  DropChild(h);
  DropChild(v);
}

uint32_t c_GUIB_Picture::SetPicture(uint32_t color, c_GUIB_Bitmap *bitmap, uint32_t flags) {
  const bool had = m_picture != nullptr;
  const bool wasBackBuffer = (m_picFlags & GUIB_PIC_BACKBUFFER) != 0;
  // The new reference first: the bitmap may be the one shown now, whose last reference
  // is the widget's.
  if (bitmap) bitmap->AddRef();
  if (m_picture) m_picture->Release();
  m_picture = nullptr;
  *m_background = color;
  m_picFlags = flags;
  if (wasBackBuffer && !(bitmap && (flags & GUIB_PIC_BACKBUFFER))) {
    // Leaving the back-buffer mode: the caller's bitmap is not drawn over, the widget
    // gets a buffer of its own again.
    if (m_bitmap) m_bitmap->Release();
    // A widget flagged NoBitmap goes back to having no buffer. Otherwise the new one has undefined
    // pixels until the repaint requested below.
    m_bitmap =
        (m_flags & GUIB_F_NOBITMAP) ? nullptr : new c_GUIB_Bitmap(m_client.right, m_client.bottom);
    MarkDirty();
  }
  if (!bitmap) {
    if (had) MarkDirty();
    return 0;
  }
  const uint32_t mode = flags & GUIB_PIC_MODEMASK;
  if (mode != GUIB_PIC_SCROLL && (m_hbar || m_vbar)) {
    // Leaving the scrolled mode: its bars and offsets would otherwise stay behind.
    ReleaseBars();
    m_scrollX = m_scrollY = 0;
  }
  // The old buffer's reference is given up and the caller's bitmap is composed directly. m_picture
  // was cleared above, so GetPicture reports a null bitmap in this mode.
  if (flags & GUIB_PIC_BACKBUFFER) {
    if (m_bitmap) m_bitmap->Release();
    m_bitmap = bitmap;  // the reference taken above
    MarkDirty();
    return 0;
  }
  m_picture = bitmap;  // the reference taken above
  const int32_t w = m_client.right, h = m_client.bottom;
  switch (mode) {
    case GUIB_PIC_TOPLEFT:
    case GUIB_PIC_TILED:
    case GUIB_PIC_CENTRED:
      break;
    case GUIB_PIC_STRETCH:
      // Only a reference was taken, not a copy, so the scaling acts on the caller's own bitmap and
      // other holders share the result.
      bitmap->Stretch(w, h);
      break;
    case GUIB_PIC_SHRINK: {
      const int32_t pw = bitmap->Width(), ph = bitmap->Height();
      // A picture that already fits keeps its size. The tests on w and h keep the divisions below
      // away from zero.
      if ((pw > w || ph > h) && w > 0 && h > 0) {
        const float fw = (float)pw / (float)w, fh = (float)ph / (float)h;
        // The larger ratio rules, so both sides fit and the proportions hold: 400 x 100 in a 200 x
        // 100 client gives ratios 2 and 1, hence 200 x 50.
        const float f = fh > fw ? fh : fw;
        bitmap->Stretch(RT_Round((float)pw / f), RT_Round((float)ph / f));
      }
      break;
    }
    case GUIB_PIC_SCROLL:
      LayoutBars(bitmap->Width(), bitmap->Height());
      break;
    default:
      return RT_ERR_ARG;
  }
  MarkDirty();
  return 0;
}

// The bitmap is handed out without a new reference, so the caller must not release it.
void c_GUIB_Picture::GetPicture(GUIB_PictureInfo *info) const {
  if (!info) return;
  info->color = *m_background;
  info->bitmap = m_picture;
  info->flags = m_picFlags;
}

// Rebuilds the bars from scratch for a picture of pw x ph, carrying the old offsets over as far as
// the new ranges allow.
void c_GUIB_Picture::LayoutBars(int32_t pw, int32_t ph) {
  ReleaseBars();
  const int32_t w = m_client.right, h = m_client.bottom;
  const int32_t t = m_context ? (int32_t)m_context->Prop(GUIB_PROP_SCROLLSIZE) : 16;
  int32_t vw = w, vh = h;
  if (pw > vw) vh = h - t;
  if (ph > vh) vw = w - t;
  // The vertical bar may have narrowed the view enough to need a horizontal one too. With a 100 x
  // 100 client, 16-pixel bars and a 90 x 120 picture, the width fits at first, then vw drops to 84
  // and vh follows to 84.
  if (pw > vw && vh == h) vh = h - t;
  const bool border = (m_flags & GUIB_F_BORDER) != 0;
  int32_t sx = 0, sy = 0;
  if (vw < w) {
    m_vbar = new c_GUIB_ScrollBar(
        GUIB_CreateParams{vw, 0, t, vh, 0, 0, this, m_context, OnBar, (uintptr_t)this});
    // The page leaves out the rows lost to the frame: two without a horizontal bar, one when that
    // bar takes the bottom edge. This matches the rectangle Draw leaves for the picture.
    const int32_t page = vh - (border ? (vh == h ? 2 : 1) : 0);
    m_vbar->SetInfo({0.0f, (float)ph, (float)m_scrollY, (float)page, (float)t, GUIB_RG_VERTICAL});
    // The value is read back because SetInfo limits it to maximum - page: an offset of 250 in a
    // picture 300 high with a page of 100 becomes 200.
    sy = (int32_t)m_vbar->GetValue();
  }
  if (vh < h) {
    m_hbar = new c_GUIB_ScrollBar(
        GUIB_CreateParams{0, vh, vw, t, 0, 0, this, m_context, OnBar, (uintptr_t)this});
    const int32_t page = vw - (border ? (vw == w ? 2 : 1) : 0);
    m_hbar->SetInfo({0.0f, (float)pw, (float)m_scrollX, (float)page, (float)t, GUIB_RG_HORIZONTAL});
    sx = (int32_t)m_hbar->GetValue();
  }
  // Offsets follow the bars (clamped to the new picture); none without a bar.
  m_scrollX = sx < 0 ? 0 : sx;
  m_scrollY = sy < 0 ? 0 : sy;
}

uint32_t c_GUIB_Picture::OnBar(c_GUIB_Window *bar, uintptr_t user, uint32_t event, intptr_t p1,
                               intptr_t) {
  c_GUIB_Picture *self = (c_GUIB_Picture *)user;
  // Both the event fired during a drag and the one fired for a final value are taken, so the
  // picture follows the thumb while it moves.
  if (event != GUIB_EV_SCROLL && event != GUIB_EV_SCROLLING) return 0;
  if (bar == self->m_hbar)
    self->m_scrollX = (int32_t)p1;
  else if (bar == self->m_vbar)
    self->m_scrollY = (int32_t)p1;
  else
    return 0;
  self->MarkDirty();
  return 1;
}

void c_GUIB_Picture::OnInput(uint32_t event, const GUIB_Point *, uint32_t buttons,
                             const GUIB_Rect *) {
  // The wheel scrolls vertically only; without a vertical bar it does nothing.
  if (event != GUIB_IN_WHEEL || !m_vbar) return;
  GUIB_RangeInfo info;
  m_vbar->GetInfo(&info);
  const float old = info.value;
  info.value = old - (float)RT_Round((float)GUIB_WheelStep(buttons) * info.step);
  m_vbar->SetInfo(info);
  // SetInfo fires no event, so OnBar is not called and the offset is updated here. At either end
  // of the range the limited value equals the old one and no repaint is needed.
  if (m_vbar->GetValue() != old) {
    m_scrollY = (int32_t)RT_Trunc(m_vbar->GetValue());
    MarkDirty();
  }
}

// Paints the part of a strip that lies inside r. part is passed by value, so it can also receive
// the intersection.
static void Fill(c_GUIB_Bitmap *b, const GUIB_Rect &r, GUIB_Rect part) {
  if (GUIB_IntersectRect(&part, part, r)) b->FillRect(part);
}

void c_GUIB_Picture::Draw() {
  c_GUIB_Bitmap *b = m_bitmap;
  if (!b) return;
  if (m_picFlags & GUIB_PIC_BACKBUFFER) {
    Invalidate(m_client);
    return;
  }
  const int32_t w = m_client.right, h = m_client.bottom;
  const uint32_t mode = m_picFlags & GUIB_PIC_MODEMASK;
  const bool border = (m_flags & GUIB_F_BORDER) != 0;
  GUIB_Rect r = m_client;
  if (border) r = {1, 1, w - 1, h - 1};
  if (mode == GUIB_PIC_SCROLL) {
    GUIB_Rect hb = {0, 0, 0, 0}, vb = {0, 0, 0, 0};
    b->SetColor(0);
    if (m_hbar) {
      int32_t x, y, bw, bh;
      m_hbar->GetPosition(&x, &y);
      m_hbar->GetSize(&bw, &bh);
      hb = {x, y, x + bw, y + bh};
      b->FillRect(hb);
      // The picture area ends where the bar begins, so the later fills and copies stay off the
      // bar.
      r.bottom = y;
    }
    if (m_vbar) {
      int32_t x, y, bw, bh;
      m_vbar->GetPosition(&x, &y);
      m_vbar->GetSize(&bw, &bh);
      vb = {x, y, x + bw, y + bh};
      b->FillRect(vb);
      r.right = x;
    }
    // With both bars shown, neither covers the square where they meet, so it is filled separately.
    if (m_hbar && m_vbar) {
      b->SetColor(*m_background);
      b->FillRect(vb.left, vb.bottom, vb.right, h);
    }
  }
  b->SetColor(*m_background);
  if (m_picture) {
    const int32_t pw = m_picture->Width(), ph = m_picture->Height();
    if (mode == GUIB_PIC_TILED) {
      // A zero width or height would keep the loops from ever advancing. Their 64-bit counters
      // cannot wrap when a very large tile size is added.
      if (pw > 0 && ph > 0)
        for (int64_t x = r.left; x < r.right; x += pw)
          for (int64_t y = r.top; y < r.bottom; y += ph)
            m_picture->CopyTo(b, (int32_t)x, (int32_t)y, 0, 0, pw, ph);
    } else {
      GUIB_Rect d;
      // Centring uses the whole client, not the area inside the frame: a width of 100 and a
      // picture of 40 give 30 .. 70. A picture 140 wide starts at -20 and is cut on the right
      // below.
      if (mode == GUIB_PIC_CENTRED)
        d = {(w - pw) / 2, (h - ph) / 2, (w - pw) / 2 + pw, (h - ph) / 2 + ph};
      else
        d = {r.left, r.top, r.left + pw, r.top + ph};
      if (d.right > r.right) d.right = r.right;
      if (d.bottom > r.bottom) d.bottom = r.bottom;
      // Four strips surround the picture: left and right over the full height, above and below
      // only across its width. Together with the picture they cover r, so no old pixels remain.
      Fill(b, r, {r.left, r.top, d.left, r.bottom});
      Fill(b, r, {d.left, r.top, d.right, d.top});
      Fill(b, r, {d.right, r.top, r.right, r.bottom});
      Fill(b, r, {d.left, d.bottom, d.right, r.bottom});
      if (d.right > d.left && d.bottom > d.top)
        m_picture->CopyTo(b, d.left, d.top, m_scrollX, m_scrollY, d.right - d.left,
                          d.bottom - d.top);
    }
  } else {
    b->FillRect(r);
  }
  // The frame comes after the picture because tiles are copied at full size and may reach over the
  // right and bottom edges.
  if (border) GUIB_DrawFrame(b, w, h, m_fillColor[3]);
  if (m_flags & GUIB_F_ACTIVE) {
    b->SetColor(border ? m_fillColor[3] : *m_background);
    b->DrawLine(0, 0, w - 1, h - 1);
  }
  Invalidate(m_client);
}
