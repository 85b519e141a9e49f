// guib_bitmap.h - c_GUIB_Bitmap, the toolkit's only image type: a 32-bit pixel buffer
// (0xAARRGGBB per pixel, bytes B, G, R, A in memory, rows top to bottom, no padding)
// with a current drawing colour, and the drawing primitives over it.
//
// All drawing is clipped to the bitmap. A bitmap whose pixel allocation failed keeps its
// size fields but has no pixels; every operation then draws, copies and reads nothing
// (GetPixel answers opaque black).
#pragma once

#include "guib_object.h"

class c_GUIB_Bitmap : public c_GUIB_BasicObject {
 public:
  c_GUIB_Bitmap();
  c_GUIB_Bitmap(int32_t width, int32_t height);  // uninitialised pixels; negative = 0
  explicit c_GUIB_Bitmap(const char *fileName);  // picture file; empty on failure
  explicit c_GUIB_Bitmap(const c_GUIB_Bitmap &other);
  c_GUIB_Bitmap(c_GUIB_Store *store, uint32_t chunkId);  // bitmap chunk; empty on failure
  ~c_GUIB_Bitmap() override;
  c_GUIB_Bitmap &operator=(const c_GUIB_Bitmap &) = delete;

  // Frees the old pixels and allocates new uninitialised ones. Answers 1, or 0 when the
  // allocation failed (the size fields keep the request, the pixels are null).
  int Allocate(int32_t width, int32_t height);
  // Replaces the contents by a picture file; false (contents kept) on failure.
  bool LoadPicture(const char *fileName);
  // The same from a decoded picture (red, green, blue[, alpha] bytes, top row first).
  bool SetPicture(uint32_t width, uint32_t height, uint32_t flags, uint32_t bytesPerPixel,
                  const uint8_t *pixels);
  void GetSize(int32_t *width, int32_t *height) const;
  int32_t Width() const { return m_width; }
  int32_t Height() const { return m_height; }
  uint32_t *GetPixels() const { return m_pixels; }
  void SetColor(uint32_t color) { m_color = color; }
  uint32_t GetColor() const { return m_color; }
  void SetPixel(int32_t x, int32_t y, uint32_t color);
  uint32_t GetPixel(int32_t x, int32_t y) const;
  void FillRect(const GUIB_Rect &rect);
  void FillRect(int32_t left, int32_t top, int32_t right, int32_t bottom);
  void FrameRect(const GUIB_Rect &rect);
  void FrameFillRect(const GUIB_Rect &rect, uint32_t fillColor);
  // Clipped line in the current colour, both end points included.
  void DrawLine(int32_t x1, int32_t y1, int32_t x2, int32_t y2);
  // New red, green, blue inside the clipped rectangle; alpha kept.
  void Recolor(int32_t left, int32_t top, int32_t right, int32_t bottom, uint32_t color);
  // Copies (all four bytes) / blends the source rectangle into target at (x, y).
  void CopyTo(c_GUIB_Bitmap *target, int32_t x, int32_t y, int32_t srcX, int32_t srcY,
              int32_t width, int32_t height) const;
  void BlendTo(c_GUIB_Bitmap *target, int32_t x, int32_t y, int32_t srcX, int32_t srcY,
               int32_t width, int32_t height) const;
  // Area-weighted resampling to the new size; nothing for non-positive sizes, no
  // pixels or the same size. On allocation failure the bitmap is left unchanged.
  void Stretch(int32_t width, int32_t height);
  // Copies the rectangle (clipped to the bitmap) to the device at (x, y). The device is
  // an HDC in the win32 build and a GUIB_Screen* in the posix build. With a scale of 2
  // to GUIB_MAX_SCALE every pixel becomes a block of scale × scale device pixels
  // (nearest neighbour): the device receives (width × scale) × (height × scale) pixels
  // at (x, y). Other scales present nothing.
  void Present(uintptr_t device, int32_t x, int32_t y, const GUIB_Rect &rect,
               int32_t scale = 1) const;
  // Bitmap chunk (type 4097) of a record store.
  uint32_t SaveToStore(c_GUIB_Store *store, uint32_t chunkId) const;
  uint32_t LoadFromStore(c_GUIB_Store *store, uint32_t chunkId);

 private:
  uint32_t *m_pixels = nullptr;
  uint32_t m_color = 0xFF000000u;
  int32_t m_width = 0;
  int32_t m_height = 0;

  void FreePixels();
};

// Blend rule of one pixel (source over target): transparent sources leave the target,
// opaque sources and transparent targets take the source; otherwise each of blue, green
// and red becomes (t * (256 - a) + s * (a + 1)) >> 8 and the target keeps its alpha.
// Red and blue are computed side by side in one word (each sum stays below 65536).
inline uint32_t GUIB_BlendPixel(uint32_t s, uint32_t t) {
  uint32_t a = s >> 24;
  if (a == 0) return t;
  if (a == 255 || (t >> 24) == 0) return s;
  uint32_t ia = 256 - a, sa = a + 1;
  uint32_t rb = (((t & 0x00FF00FFu) * ia + (s & 0x00FF00FFu) * sa) >> 8) & 0x00FF00FFu;
  uint32_t g = ((((t >> 8) & 0xFFu) * ia + ((s >> 8) & 0xFFu) * sa) >> 8) & 0xFFu;
  return (t & 0xFF000000u) | rb | (g << 8);
}

// Writes the bitmap as a 32-bit bottom-up BMP file (alpha kept in the fourth byte).
// 0, 3 when the file cannot be written, 5 for a bitmap without pixels.
uint32_t GUIB_SaveBmp(const c_GUIB_Bitmap *bitmap, const char *path);
// The same into memory: *data is an RT_Alloc block the caller frees with RT_Free.
uint32_t GUIB_EncodeBmp(const c_GUIB_Bitmap *bitmap, uint8_t **data, uint32_t *size);

// Largest pixel count a bitmap allocates (larger requests fail as allocation failures).
constexpr uint64_t GUIB_MAX_PIXELS = 64ull * 1024 * 1024;
