// lzw_encode.cpp - the LZW stream encoder, for tools and tests.
//
// Writes one stream per block in the form lzw_decode.cpp reads: the dictionary grows by
// one string per code after the first, and the code width follows the decoder's rule, so
// code number j of the stream (1-based, end code included) is max(9, bits(256 + j)) wide.
// Blocks are limited to LZW_MAX_BLOCK bytes, which keeps every code below the table size.
#include <cstring>

#include "lzw.h"
#include "rt.h"

namespace {

constexpr uint32_t kSlots = 1u << 17;  // twice the codes a block can define

struct BitWriter {
  uint8_t *out;
  size_t cap, pos;
  uint64_t acc;
  uint32_t bits;
  bool overflow;
  void put(uint32_t code, uint32_t width) {
    acc |= (uint64_t)code << bits;
    bits += width;
    while (bits >= 8) {
      if (pos < cap)
        out[pos++] = (uint8_t)acc;
      else
        overflow = true;
      acc >>= 8;
      bits -= 8;
    }
  }
  void flush() {
    if (bits) put(0, 8 - bits);
  }
};

uint32_t widthFor(uint32_t codeNumber) {
  uint32_t x = 256 + codeNumber, w = 0;
  while (x >> w) w++;
  return w < 9 ? 9 : w;
}

}  // namespace

size_t LZW_EncodeBound(uint32_t size) { return ((size_t)size + 2) * 17 / 8 + 8; }

size_t LZW_Encode(const uint8_t *input, uint32_t size, uint8_t *output, size_t capacity) {
  if (size > LZW_MAX_BLOCK || capacity < LZW_EncodeBound(size)) return 0;
  BitWriter bw{output, capacity, 0, 0, 0, false};
  uint32_t n = 1;  // number of the next code in the stream
  if (size == 0) {
    bw.put(LZW_END_CODE, widthFor(n));
    bw.flush();
    return bw.pos;
  }
  // Open addressing: key (prefix code << 8 | byte) + 1, value the string's code.
  uint32_t *keys = (uint32_t *)RT_AllocZero(sizeof(uint32_t) * kSlots, "LZW keys", "LZW ");
  uint16_t *codes = (uint16_t *)RT_Alloc(sizeof(uint16_t) * kSlots, "LZW codes", "LZW ");
  if (!keys || !codes) {
    RT_Free(keys);
    RT_Free(codes);
    return 0;
  }
  uint32_t next = LZW_FIRST_CODE;
  uint32_t w = input[0];
  for (uint32_t i = 1; i < size; i++) {
    uint32_t key = ((w << 8) | input[i]) + 1;
    uint32_t slot = (key * 2654435761u) >> 15;
    for (;;) {
      if (keys[slot] == key) break;
      if (keys[slot] == 0) break;
      slot = (slot + 1) & (kSlots - 1);
    }
    if (keys[slot] == key) {
      w = codes[slot];
      continue;
    }
    bw.put(w, widthFor(n++));
    keys[slot] = key;
    codes[slot] = (uint16_t)next++;
    w = input[i];
  }
  bw.put(w, widthFor(n++));
  bw.put(LZW_END_CODE, widthFor(n++));
  bw.flush();
  RT_Free(keys);
  RT_Free(codes);
  return bw.overflow ? 0 : bw.pos;
}
