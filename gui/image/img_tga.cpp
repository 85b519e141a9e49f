// img_tga.cpp - TGA decoder: colour-mapped (1, 9), true-colour (2, 10) and grey (3, 11)
// images, raw or run-length packed, flipped unless descriptor bit 5 says the first
// stored row is the top row.
//
// Header (18 bytes): id length u8, colour map type u8, image type u8, map first index
// u16, map length u16, map entry bits u8, x and y origin u16 each, width u16, height
// u16, depth u8, descriptor u8 (bits 0-3 alpha bits, bit 5 top row first).
//
// The data are read into one buffer; every read from it is checked against its end and
// the decoding simply stops there, leaving the remaining pixels 0. Packets run on
// across row ends.
#include <cstdlib>
#include <cstring>

#include "img.h"
#include "img_internal.h"
#include "rt.h"

namespace {

struct Tga {
  const uint8_t *data, *end, *pos;
  const uint8_t *map;
  uint32_t mapBytes, entryBytes, pixelBytes, depth, outBytes;
  bool alpha;
};

// Expands one colour-map index into out.
void MapColour(const Tga &t, uint32_t index, uint8_t *out) {
  uint64_t at = (uint64_t)index * t.entryBytes;
  if (t.entryBytes >= 3 && at + 3 <= t.mapBytes) {
    out[0] = t.map[at + 2];
    out[1] = t.map[at + 1];
    out[2] = t.map[at];
  } else if (t.entryBytes == 2 && at + 2 <= t.mapBytes) {
    uint32_t v = RT_GetLE16(t.map + at);
    out[0] = (uint8_t)(((v >> 10) & 31) << 3);
    out[1] = (uint8_t)(((v >> 5) & 31) << 3);
    out[2] = (uint8_t)((v & 31) << 3);
  } else {
    out[0] = out[1] = out[2] = 0;
  }
}

// Expands one stored value (pixelBytes at p) by image kind: 1 mapped, 2 true colour, 3 grey.
void Expand(const Tga &t, int kind, const uint8_t *p, uint8_t *out) {
  if (kind == 1) {
    MapColour(t, t.pixelBytes ? p[0] : 0, out);
  } else if (kind == 3) {
    out[0] = out[1] = out[2] = t.pixelBytes ? p[0] : 0;
  } else if (t.depth < 24) {
    uint32_t v = t.pixelBytes >= 2 ? RT_GetLE16(p) : (t.pixelBytes ? p[0] : 0);
    out[0] = (uint8_t)(((v >> 10) & 31) << 3);
    out[1] = (uint8_t)(((v >> 5) & 31) << 3);
    out[2] = (uint8_t)((v & 31) << 3);
  } else {
    out[0] = p[2];
    out[1] = p[1];
    out[2] = p[0];
    // A 24-bit pixel has no alpha byte of its own: opaque.
    if (t.outBytes == 4) out[3] = t.pixelBytes >= 4 ? p[3] : 255;
  }
}

bool Fetch(Tga &t, uint32_t n, const uint8_t **p) {
  if ((size_t)(t.end - t.pos) < n) return false;
  *p = t.pos;
  t.pos += n;
  return true;
}

void DecodeRaw(Tga &t, int kind, uint8_t *out, uint64_t count) {
  for (uint64_t i = 0; i < count; i++) {
    const uint8_t *p;
    if (!Fetch(t, t.pixelBytes, &p)) return;
    Expand(t, kind, p, out + i * t.outBytes);
  }
}

void DecodeRle(Tga &t, int kind, uint8_t *out, uint64_t count) {
  uint64_t i = 0;
  while (i < count) {
    const uint8_t *h, *p;
    if (!Fetch(t, 1, &h)) return;
    uint32_t n = (h[0] & 127) + 1;
    if (h[0] & 128) {
      if (!Fetch(t, t.pixelBytes, &p)) return;
      uint8_t px[4];
      Expand(t, kind, p, px);
      for (uint32_t k = 0; k < n && i < count; k++, i++)
        memcpy(out + i * t.outBytes, px, t.outBytes);
    } else {
      for (uint32_t k = 0; k < n && i < count; k++, i++) {
        if (!Fetch(t, t.pixelBytes, &p)) return;
        Expand(t, kind, p, out + i * t.outBytes);
      }
    }
  }
}

}  // namespace

int IMG_DecodeTga(IMG_Reader *rd, IMG_Image *img) {
  if (!img) return 0;
  memset(img, 0, sizeof(*img));
  uint8_t h[18];
  if (!img_ReadAll(rd, h, 18)) return 0;
  uint32_t idLength = h[0], type = h[2];
  uint32_t mapLength = RT_GetLE16(h + 5), entryBits = h[7];
  uint32_t width = RT_GetLE16(h + 12), height = RT_GetLE16(h + 14);
  uint32_t depth = h[16], desc = h[17];
  if (type != 1 && type != 2 && type != 3 && type != 9 && type != 10 && type != 11) return 0;
  int kind = (int)(type & 7);
  if (type == 10 && depth < 24) return 0;
  uint64_t pixels = (uint64_t)width * height;
  uint64_t dataBytes = (depth * pixels + 7) / 8;
  uint32_t mapBytes = mapLength * entryBits / 8;
  if (kind == 1 && mapBytes == 0) return 0;
  if (!img_Skip(rd, idLength)) return 0;
  // A packet of one header byte and one value stands for up to 128 pixels, so a source
  // that cannot hold the picture even at that rate is refused before allocating.
  uint64_t avail = rd->size;
  if (pixels == 0 || pixels > IMG_MAX_PIXELS) return 0;
  if (avail != IMG_SIZE_UNKNOWN && pixels > (avail + 1) * 128) return 0;
  // Packed data may be longer than the unpacked pixels (a header byte per packet): read
  // up to the worst case, one packet per pixel, so the end of a valid picture is kept.
  if (type >= 9) dataBytes = pixels * ((depth + 7) / 8 + 1);
  if (avail != IMG_SIZE_UNKNOWN && dataBytes > avail) dataBytes = avail;
  if (dataBytes > 0xFFFFFFFFu) dataBytes = 0xFFFFFFFFu;
  bool alpha = (desc & 15) != 0 && (type == 2 || type == 10) && depth >= 24;
  uint32_t outBytes = alpha ? 4 : 3;
  uint64_t outSize = pixels * outBytes;
  uint8_t *map = mapBytes ? (uint8_t *)calloc(1, mapBytes) : nullptr;
  uint8_t *data = (uint8_t *)malloc(dataBytes ? (size_t)dataBytes : 1);
  uint8_t *out = (uint8_t *)IMG_Alloc((uint32_t)outSize);
  if ((mapBytes && !map) || !data || !out) {
    free(map);
    free(data);
    IMG_Free(out);
    return 0;
  }
  memset(out, 0, (size_t)outSize);
  if (mapBytes) img_ReadSome(rd, map, mapBytes);
  uint32_t got = img_ReadSome(rd, data, (uint32_t)dataBytes);
  Tga t = {data, data + got, data, map, mapBytes, entryBits / 8, depth / 8, depth, outBytes, alpha};
  if (type <= 3)
    DecodeRaw(t, kind, out, pixels);
  else
    DecodeRle(t, kind, out, pixels);
  if (!(desc & 0x20) && height > 1) {
    size_t row = (size_t)width * outBytes;
    uint8_t *tmp = (uint8_t *)malloc(row ? row : 1);
    if (tmp) {
      for (uint32_t i = 0; i < height / 2; i++) {
        uint8_t *a = out + (size_t)i * row, *b = out + (size_t)(height - 1 - i) * row;
        memcpy(tmp, a, row);
        memcpy(a, b, row);
        memcpy(b, tmp, row);
      }
      free(tmp);
    }
  }
  free(map);
  free(data);
  img->width = width;
  img->height = height;
  img->size = (uint32_t)outSize;
  img->bytesPerPixel = outBytes;
  img->flags = alpha ? (uint32_t)IMG_HAS_ALPHA : 0u;
  img->pixels = out;
  return 1;
}
