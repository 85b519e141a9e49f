// guib_bitmap.cpp - c_GUIB_Bitmap: construction, pixel access, fills, frames, the
// clipped line, copies, blending and recolouring. Stretching is in guib_stretch.cpp,
// presentation and store chunks in guib_bitmap_io.cpp.
//
// Rows are exactly width pixels; fills and copies work row by row with block moves and
// blending takes the three shortcuts of GUIB_BlendPixel.
#include "guib_bitmap.h"

#include <cstring>
#include <utility>

#include "rt.h"

// Keeps one owned block of 32-bit pixels per bitmap and draws into it. The sized constructors and
// SetPicture obtain that block through Allocate, which sets the size fields even when it fails, so
// the drawing code tests the pixel pointer and not just the size. Rectangles exclude their right
// and bottom edges and are cut to the bitmap by GUIB_IntersectRect before a row is touched. Lines
// are clipped separately and plotted through SetPixel, while CopyTo and BlendTo share ClipBlock.
int GUIB_IntersectRect(GUIB_Rect *out, const GUIB_Rect &a, const GUIB_Rect &b) {
  // Built apart from out, because out may be the same object as a, as it is in FillClipped.
  GUIB_Rect r = {a.left > b.left ? a.left : b.left, a.top > b.top ? a.top : b.top,
                 a.right < b.right ? a.right : b.right, a.bottom < b.bottom ? a.bottom : b.bottom};
  // Rectangles that merely touch share nothing: {0,0,4,4} and {4,0,8,4} give left 4 and right 4,
  // so out is zeroed.
  if (r.left >= r.right || r.top >= r.bottom) {
    *out = {0, 0, 0, 0};
    return 0;
  }
  *out = r;
  return 1;
}

c_GUIB_Bitmap::c_GUIB_Bitmap() = default;

c_GUIB_Bitmap::c_GUIB_Bitmap(int32_t width, int32_t height) { Allocate(width, height); }

c_GUIB_Bitmap::c_GUIB_Bitmap(const char *fileName) { LoadPicture(fileName); }

c_GUIB_Bitmap::c_GUIB_Bitmap(const c_GUIB_Bitmap &other) : c_GUIB_BasicObject() {
  // A source whose own allocation failed has a size but no pixels. If the block can be had here,
  // it is zeroed instead of staying uninitialised.
  if (Allocate(other.m_width, other.m_height) && other.m_pixels)
    memcpy(m_pixels, other.m_pixels, (size_t)m_width * m_height * 4);
  else if (m_pixels)
    memset(m_pixels, 0, (size_t)m_width * m_height * 4);
  m_color = other.m_color;
}

c_GUIB_Bitmap::c_GUIB_Bitmap(c_GUIB_Store *store, uint32_t chunkId) {
  LoadFromStore(store, chunkId);
}

c_GUIB_Bitmap::~c_GUIB_Bitmap() { FreePixels(); }

void c_GUIB_Bitmap::FreePixels() {
  RT_Free(m_pixels);
  // Allocate can return without a new block, and the destructor frees again, so the old pointer
  // must not survive.
  m_pixels = nullptr;
}

int c_GUIB_Bitmap::Allocate(int32_t width, int32_t height) {
  FreePixels();
  if (width < 0) width = 0;
  if (height < 0) height = 0;
  m_width = width;
  m_height = height;
  // Multiplied in 64 bits: 65536 x 65536 would wrap to 0 in 32 bits and pass for an empty bitmap.
  uint64_t n = (uint64_t)width * (uint64_t)height;
  // An empty bitmap counts as success although its pixels are null.
  if (n == 0) return 1;
  if (n > GUIB_MAX_PIXELS) return 0;
  m_pixels = (uint32_t *)RT_Alloc((size_t)n * 4, "Bitmap data", "GUIB");
  return m_pixels != nullptr;
}

void c_GUIB_Bitmap::GetSize(int32_t *width, int32_t *height) const {
  if (width) *width = m_width;
  if (height) *height = m_height;
}

bool c_GUIB_Bitmap::SetPicture(uint32_t width, uint32_t height, uint32_t flags, uint32_t bpp,
                               const uint8_t *src) {
  // These checks run before Allocate, which frees the old pixels, so a picture they refuse leaves
  // the bitmap as it was. The caller guarantees that src holds width * height * bpp bytes.
  if (bpp != 3 && bpp != 4) return false;
  uint64_t n = (uint64_t)width * height;
  if (width > 0x7FFFFFFF || height > 0x7FFFFFFF || n > GUIB_MAX_PIXELS) return false;
  if (n && !src) return false;
  if (!Allocate((int32_t)width, (int32_t)height)) return false;
  // Without flag bit 0 the fourth byte is skipped over and the pixel becomes opaque.
  bool alpha = bpp == 4 && (flags & 1);
  for (uint64_t i = 0; i < n; i++) {
    const uint8_t *p = src + i * bpp;
    uint32_t a = alpha ? p[3] : 255;
    // Source bytes 10 20 30 (hex) without alpha become 0xFF102030.
    m_pixels[i] = (a << 24) | ((uint32_t)p[0] << 16) | ((uint32_t)p[1] << 8) | p[2];
  }
  return true;
}

void c_GUIB_Bitmap::SetPixel(int32_t x, int32_t y, uint32_t color) {
  if (!m_pixels || x < 0 || y < 0 || x >= m_width || y >= m_height) return;
  m_pixels[(size_t)y * m_width + x] = color;
}

uint32_t c_GUIB_Bitmap::GetPixel(int32_t x, int32_t y) const {
  if (!m_pixels || x < 0 || y < 0 || x >= m_width || y >= m_height) return 0xFF000000u;
  return m_pixels[(size_t)y * m_width + x];
}

static void FillClipped(uint32_t *pixels, int32_t w, int32_t h, GUIB_Rect r, uint32_t color) {
  if (!pixels) return;
  GUIB_Rect bounds = {0, 0, w, h};
  if (!GUIB_IntersectRect(&r, r, bounds)) return;
  int32_t n = r.right - r.left;
  uint32_t *row = pixels + (size_t)r.top * w + r.left;
  // The first row is written pixel by pixel and is then the source for the rows below. The
  // successful intersection guarantees at least one row and one column.
  for (int32_t x = 0; x < n; x++) row[x] = color;
  for (int32_t y = r.top + 1; y < r.bottom; y++)
    memcpy(pixels + (size_t)y * w + r.left, row, (size_t)n * 4);
}

void c_GUIB_Bitmap::FillRect(const GUIB_Rect &rect) {
  FillClipped(m_pixels, m_width, m_height, rect, m_color);
}

void c_GUIB_Bitmap::FillRect(int32_t left, int32_t top, int32_t right, int32_t bottom) {
  FillRect(GUIB_Rect{left, top, right, bottom});
}

void c_GUIB_Bitmap::FrameRect(const GUIB_Rect &r) {
  // DrawLine includes both ends, hence the - 1: {0,0,4,3} is framed on columns 0 to 3 and rows 0
  // to 2.
  DrawLine(r.left, r.top, r.right - 1, r.top);
  DrawLine(r.right - 1, r.top, r.right - 1, r.bottom - 1);
  DrawLine(r.right - 1, r.bottom - 1, r.left, r.bottom - 1);
  DrawLine(r.left, r.bottom - 1, r.left, r.top);
}

void c_GUIB_Bitmap::FrameFillRect(const GUIB_Rect &r, uint32_t fillColor) {
  FrameRect(r);
  // An interior needs a side of at least 3, one pixel between two borders. The 64-bit subtraction
  // keeps far-apart edges from overflowing.
  if ((int64_t)r.right - r.left >= 3 && (int64_t)r.bottom - r.top >= 3)
    FillClipped(m_pixels, m_width, m_height, {r.left + 1, r.top + 1, r.right - 1, r.bottom - 1},
                fillColor);
}

// Truncation of a single-precision value to an int, saturated so that huge
// intermediate values of far-away end points stay defined.
static int32_t TruncF(float v) {
  // NaN is the one value that differs from itself.
  if (!(v == v)) return 0;
  // 2147483520 is the largest float below 2^31, so the cast further down stays within int range.
  if (v >= 2147483520.0f) return 0x7FFFFF80;
  if (v <= -2147483520.0f) return -0x7FFFFF80;
  return (int32_t)v;
}

// One bit per side the point lies beyond: 1 left, 2 right, 4 above, 8 below. In a 10 x 4 bitmap
// (-3, 5) gives 9.
static uint32_t OutCode(int64_t x, int64_t y, int32_t w, int32_t h) {
  uint32_t c = 0;
  if (x < 0) c |= 1;
  if (x >= w) c |= 2;
  if (y < 0) c |= 4;
  if (y >= h) c |= 8;
  return c;
}

void c_GUIB_Bitmap::DrawLine(int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
  if (!m_pixels || m_width <= 0 || m_height <= 0) return;
  // Cohen-Sutherland: move the first end that lies outside, one edge bit per step in
  // the order 1, 4, 2, 8. Each step clears a bit, so a few rounds suffice; the bound
  // only guards against rounding that would bring a bit back.
  int64_t px[2] = {x1, x2}, py[2] = {y1, y2};
  for (int round = 0;; round++) {
    uint32_t c0 = OutCode(px[0], py[0], m_width, m_height);
    uint32_t c1 = OutCode(px[1], py[1], m_width, m_height);
    if (!c0 && !c1) break;
    // A shared bit means both ends lie beyond the same side, so the line cannot cross the bitmap.
    if ((c0 & c1) || round > 16) return;
    int m = c0 ? 0 : 1, o = 1 - m;
    uint32_t c = m == 0 ? c0 : c1;
    uint32_t bit = (c & 1) ? 1 : (c & 4) ? 4 : (c & 2) ? 2 : 8;
    float dx = (float)(px[m] - px[o]), dy = (float)(py[m] - py[o]);
    if (bit == 1 || bit == 2) {
      // The crossing is computed at m_width but the end is put on the last column. With width 10
      // and height 20, (0,0)-(20,10) has its far end moved to (9,5).
      int64_t e = bit == 1 ? 0 : m_width;
      py[m] = py[o] + TruncF(dy / dx * (float)(e - px[o]));
      px[m] = bit == 1 ? 0 : m_width - 1;
    } else {
      int64_t e = bit == 4 ? 0 : m_height;
      px[m] = px[o] + TruncF(dx / dy * (float)(e - py[o]));
      py[m] = bit == 4 ? 0 : m_height - 1;
    }
  }
  // Both ends are inside the bitmap now, so narrowing loses nothing.
  int32_t ax = (int32_t)px[0], ay = (int32_t)py[0], bx = (int32_t)px[1], by = (int32_t)py[1];
  int32_t dx = ax < bx ? bx - ax : ax - bx, dy = ay < by ? by - ay : ay - by;
  // Steep lines plot one pixel per row, from top to bottom. A single point also comes here, with
  // dx and dy 0, and takes one pass with step 0.
  if (dx <= dy) {
    if (ay > by) {
      std::swap(ax, bx);
      std::swap(ay, by);
    }
    int32_t step = bx > ax ? 1 : (bx < ax ? -1 : 0), x = ax, err = 0;
    for (int32_t y = ay; y <= by; y++) {
      SetPixel(x, y, m_color);
      // err gathers dx per row and moves x once it reaches dy, so x arrives exactly at bx.
      // (0,0)-(2,4) plots x = 0, 0, 1, 1, 2.
      err += dx;
      if (err >= dy) {
        x += step;
        err -= dy;
      }
    }
  } else {
    // The same scheme with the axes exchanged, one pixel per column from left to right:
    // (0,0)-(3,1) plots y = 0, 0, 0, 1.
    if (ax > bx) {
      std::swap(ax, bx);
      std::swap(ay, by);
    }
    int32_t step = by > ay ? 1 : (by < ay ? -1 : 0), y = ay, err = 0;
    for (int32_t x = ax; x <= bx; x++) {
      SetPixel(x, y, m_color);
      err += dy;
      if (err >= dx) {
        y += step;
        err -= dx;
      }
    }
  }
}

void c_GUIB_Bitmap::Recolor(int32_t left, int32_t top, int32_t right, int32_t bottom,
                            uint32_t color) {
  if (!m_pixels) return;
  GUIB_Rect r;
  if (!GUIB_IntersectRect(&r, {left, top, right, bottom}, {0, 0, m_width, m_height})) return;
  // The alpha of color is dropped: 0x80112233 recoloured with 0xFF445566 becomes 0x80445566.
  uint32_t rgb = color & 0x00FFFFFFu;
  for (int32_t y = r.top; y < r.bottom; y++) {
    uint32_t *row = m_pixels + (size_t)y * m_width;
    for (int32_t x = r.left; x < r.right; x++) row[x] = (row[x] & 0xFF000000u) | rgb;
  }
}

// Clipping shared by CopyTo and BlendTo: 1 with the block's corners and size.
static int ClipBlock(const c_GUIB_Bitmap *src, const c_GUIB_Bitmap *dst, int32_t x, int32_t y,
                     int32_t sx, int32_t sy, int32_t w, int32_t h, GUIB_Rect *s, GUIB_Rect *d,
                     int32_t *bw, int32_t *bh) {
  if (!dst || !src->GetPixels() || !dst->GetPixels()) return 0;
  // Sums are taken in 64 bits so that a start plus a large size cannot overflow before clamping.
  int64_t sl = sx, st = sy, sr = (int64_t)sx + w, sb = (int64_t)sy + h;
  // Columns cut off at the target's left edge are skipped in the source too: x = -3, sx = 2, w =
  // 10 reads columns 5 to 11 into 0 to 6.
  if (x < 0) sl -= x;
  if (y < 0) st -= y;
  auto clamp = [](int64_t v, int64_t lo, int64_t hi) { return v < lo ? lo : (v > hi ? hi : v); };
  sl = clamp(sl, 0, src->Width());
  sr = clamp(sr, 0, src->Width());
  st = clamp(st, 0, src->Height());
  sb = clamp(sb, 0, src->Height());
  int64_t dl = clamp(x, 0, dst->Width()), dr = clamp((int64_t)x + w, 0, dst->Width());
  int64_t dt = clamp(y, 0, dst->Height()), db = clamp((int64_t)y + h, 0, dst->Height());
  // Both rectangles are non-empty past this test, but may differ in size. The block takes the
  // smaller extent: 5 columns placed at x = 8 of a 10-wide target copy 2.
  if (sl >= sr || st >= sb || dl >= dr || dt >= db) return 0;
  *s = {(int32_t)sl, (int32_t)st, (int32_t)sr, (int32_t)sb};
  *d = {(int32_t)dl, (int32_t)dt, (int32_t)dr, (int32_t)db};
  *bw = (int32_t)((sr - sl) < (dr - dl) ? (sr - sl) : (dr - dl));
  *bh = (int32_t)((sb - st) < (db - dt) ? (sb - st) : (db - dt));
  return 1;
}

void c_GUIB_Bitmap::CopyTo(c_GUIB_Bitmap *target, int32_t x, int32_t y, int32_t srcX, int32_t srcY,
                           int32_t width, int32_t height) const {
  GUIB_Rect s, d;
  int32_t bw, bh;
  if (!ClipBlock(this, target, x, y, srcX, srcY, width, height, &s, &d, &bw, &bh)) return;
  const uint32_t *sp = m_pixels + (size_t)s.top * m_width + s.left;
  uint32_t *dp = target->m_pixels + (size_t)d.top * target->m_width + d.left;
  // memmove, because source and target rows may overlap when target is this same bitmap.
  for (int32_t r = 0; r < bh; r++)
    memmove(dp + (size_t)r * target->m_width, sp + (size_t)r * m_width, (size_t)bw * 4);
}

void c_GUIB_Bitmap::BlendTo(c_GUIB_Bitmap *target, int32_t x, int32_t y, int32_t srcX, int32_t srcY,
                            int32_t width, int32_t height) const {
  if (m_width <= 0 || m_height <= 0) return;
  GUIB_Rect s, d;
  int32_t bw, bh;
  if (!ClipBlock(this, target, x, y, srcX, srcY, width, height, &s, &d, &bw, &bh)) return;
  for (int32_t r = 0; r < bh; r++) {
    const uint32_t *sp = m_pixels + (size_t)(s.top + r) * m_width + s.left;
    uint32_t *dp = target->m_pixels + (size_t)(d.top + r) * target->m_width + d.left;
    // The rule of GUIB_BlendPixel written without branches, so that the compiler can
    // blend several pixels at once; the shortcuts become selects.
    for (int32_t i = 0; i < bw; i++) {
      uint32_t sv = sp[i], tv = dp[i];
      // The weights add up to 257, so equal channels keep their value: 255 * 257 = 65535, and >> 8
      // gives 255.
      uint32_t a = sv >> 24, ia = 256 - a, sa = a + 1;
      uint32_t rb = (((tv & 0x00FF00FFu) * ia + (sv & 0x00FF00FFu) * sa) >> 8) & 0x00FF00FFu;
      uint32_t g = ((((tv >> 8) & 0xFFu) * ia + ((sv >> 8) & 0xFFu) * sa) >> 8) & 0xFFu;
      uint32_t mixed = (tv & 0xFF000000u) | rb | (g << 8);
      uint32_t out = (a == 255 || (tv >> 24) == 0) ? sv : mixed;
      // This select comes last so that a transparent source leaves even a transparent target
      // unchanged, where out would be sv.
      dp[i] = a == 0 ? tv : out;
    }
  }
}
