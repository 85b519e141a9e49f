// img_bmp.cpp - BMP decoder: uncompressed 24-bit and 8-bit (palette) files, rows stored
// bottom first and padded to 4 bytes, into red-green-blue rows top first.
//
// Header layout: "BM", three u32 (file size, reserved, data offset: not used), then the
// information header (u32 size, i32 width, i32 height, u16 planes, u16 bit count, u32
// compression, ... u32 colours used at offset 32). Pixel data (or the palette) follow
// the information header.
#include <cstdlib>
#include <cstring>

#include "img.h"
#include "img_internal.h"
#include "rt.h"

namespace {

constexpr uint32_t kInfo = 40;

}  // namespace

int IMG_DecodeBmp(IMG_Reader *rd, IMG_Image *img) {
  if (!img) return 0;
  memset(img, 0, sizeof(*img));
  uint8_t head[14 + kInfo];
  if (!img_ReadAll(rd, head, 2) || head[0] != 'B' || head[1] != 'M') return 0;
  if (!img_ReadAll(rd, head + 2, 12 + kInfo)) return 0;
  const uint8_t *info = head + 14;
  uint32_t infoSize = RT_GetLE32(info);
  uint32_t width = RT_GetLE32(info + 4), height = RT_GetLE32(info + 8);
  uint16_t bits = RT_GetLE16(info + 14);
  uint32_t compression = RT_GetLE32(info + 16), used = RT_GetLE32(info + 32);
  if (compression != 0) return 0;
  if (bits != 24 && bits != 8) return 0;
  // Longer information headers (V4, V5) carry more fields before the palette or pixels.
  if (infoSize > kInfo && infoSize <= 1024 && !img_Skip(rd, infoSize - kInfo)) return 0;
  // A negative height marks a file stored top row first.
  bool topDown = (int32_t)height < 0;
  if (topDown) height = (uint32_t)(-(int64_t)(int32_t)height);
  if ((int32_t)width < 0) return 0;
  uint64_t pixels = (uint64_t)width * height;
  if (pixels > IMG_MAX_PIXELS) return 0;
  uint32_t palette[256] = {};
  if (bits == 8) {
    // The palette holds "colours used" entries, 256 when that field is 0.
    uint32_t n = used == 0 || used > 256 ? 256 : used;
    uint8_t pal[1024];
    if (!img_ReadAll(rd, pal, n * 4)) return 0;
    for (uint32_t i = 0; i < n; i++)
      palette[i] =
          (uint32_t)pal[i * 4 + 2] | (uint32_t)pal[i * 4 + 1] << 8 | (uint32_t)pal[i * 4] << 16;
  }
  uint64_t fileRow = (((uint64_t)width * bits + 31) / 32) * 4;
  if (rd->size != IMG_SIZE_UNKNOWN && fileRow * height > rd->size) return 0;
  uint32_t outRow = width * 3;
  img->width = width;
  img->height = height;
  img->size = (uint32_t)(pixels * 3);
  img->bytesPerPixel = 3;
  if (pixels == 0) return 1;
  uint8_t *out = (uint8_t *)IMG_Alloc(img->size);
  uint8_t *row = (uint8_t *)malloc((size_t)fileRow);
  if (!out || !row) {
    IMG_Free(out);
    free(row);
    memset(img, 0, sizeof(*img));
    return 0;
  }
  int ok = 1;
  for (uint32_t r = 0; r < height && ok; r++) {
    if (!img_ReadAll(rd, row, (uint32_t)fileRow)) {
      ok = 0;
      break;
    }
    uint8_t *dst = out + (size_t)(topDown ? r : height - 1 - r) * outRow;
    if (bits == 24) {
      for (uint32_t x = 0; x < width; x++) {
        dst[x * 3] = row[x * 3 + 2];
        dst[x * 3 + 1] = row[x * 3 + 1];
        dst[x * 3 + 2] = row[x * 3];
      }
    } else {
      for (uint32_t x = 0; x < width; x++) {
        uint32_t c = palette[row[x]];
        dst[x * 3] = (uint8_t)c;
        dst[x * 3 + 1] = (uint8_t)(c >> 8);
        dst[x * 3 + 2] = (uint8_t)(c >> 16);
      }
    }
  }
  free(row);
  if (!ok) {
    IMG_Free(out);
    memset(img, 0, sizeof(*img));
    return 0;
  }
  img->pixels = out;
  return 1;
}
