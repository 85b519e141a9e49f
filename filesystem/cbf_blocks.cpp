// cbf_blocks.cpp - reading LZW members: a run of blocks, each a 12-byte header
// ("[..]", packed size P, unpacked size U) and one LZW stream.
//
// There is no block index in the file, so a block is found by walking headers. Each
// open member remembers the headers it has seen (decoded start, packed offset), so a
// read starts from the nearest known block at or before its position instead of the
// first block; the member's last decoded block stays in a one-block cache. Buffers and
// the decoder context are kept with the cache and reused from block to block.
#include <cstring>

#include "bf_internal.h"
#include "cbf_format.h"
#include "lzw.h"

constexpr uint32_t kMaxMarks = 1u << 20;

static BF_BlockCache *cacheOf(BF_File *f) {
  if (!f->cache)
    f->cache = (BF_BlockCache *)RT_AllocZero(sizeof(BF_BlockCache), "Block cache", "CBF ");
  return f->cache;
}

void CBF_FreeCache(BF_File *f) {
  BF_BlockCache *c = f->cache;
  if (!c) return;
  RT_Free(c->buffer);
  RT_Free(c->spare);
  RT_Free(c->packed);
  LZW_Free(c->lzw);
  RT_Free(c->marks);
  RT_Free(c);
  f->cache = nullptr;
}

// The last known block header at or before position; (0, 0) when none.
static BF_BlockMark startMark(const BF_BlockCache *c, uint64_t position) {
  uint32_t lo = 0, hi = c->markCount;
  while (lo < hi) {
    uint32_t mid = lo + (hi - lo) / 2;
    if (c->marks[mid].start <= position)
      lo = mid + 1;
    else
      hi = mid;
  }
  if (lo == 0) return BF_BlockMark{0, 0};
  return c->marks[lo - 1];
}

static void rememberMark(BF_BlockCache *c, uint64_t start, uint64_t packedOffset) {
  if (c->markCount && c->marks[c->markCount - 1].packedOffset >= packedOffset) return;
  if (c->markCount == c->markCapacity) {
    if (c->markCapacity >= kMaxMarks) return;
    uint32_t cap = c->markCapacity ? c->markCapacity * 2 : 64;
    BF_BlockMark *m = (BF_BlockMark *)RT_Alloc(sizeof(BF_BlockMark) * cap, "Block marks", "CBF ");
    if (!m) return;
    if (c->markCount) memcpy(m, c->marks, sizeof(BF_BlockMark) * c->markCount);
    RT_Free(c->marks);
    c->marks = m;
    c->markCapacity = cap;
  }
  c->marks[c->markCount++] = BF_BlockMark{start, packedOffset};
}

// A buffer of at least bytes, reusing *buf when it is large enough; null on failure.
static uint8_t *ensure(uint8_t **buf, uint32_t *capacity, uint64_t bytes, const char *label) {
  if (*buf && *capacity >= bytes) return *buf;
  RT_Free(*buf);
  *buf = (uint8_t *)RT_AllocZero((size_t)bytes, label, "CBF ");
  *capacity = *buf ? (uint32_t)bytes : 0;
  return *buf;
}

uint32_t CBF_ReadBlocks(BF_File *f, uint8_t *dst, uint32_t count) {
  BF_BlockCache *c = f->cache;
  const uint64_t position = f->position;
  if (c && c->buffer && c->offset <= position && position + count <= c->offset + c->size) {
    memcpy(dst, c->buffer + (position - c->offset), count);
    return count;
  }
  c = cacheOf(f);
  if (!c) return 0;

  BF_BlockMark m = startMark(c, position);
  uint64_t blockStart = m.start, packedOffset = m.packedOffset, local = position;
  uint32_t remaining = count;
  uint8_t *decoded = nullptr;  // buffer decoded by this call (taken from spare)
  uint32_t decodedCapacity = 0;
  const uint8_t *last = nullptr;  // block buffer used last
  uint32_t lastSize = 0;
  uint64_t lastOffset = 0;
  bool ok = true;

  while (remaining > 0) {
    uint64_t at = f->dataOffset + packedOffset;
    if (f->limit && (at > f->limit || f->limit - at < CBF_BLOCK_HEADER)) {
      ok = false;
      break;
    }
    uint8_t hdr[CBF_BLOCK_HEADER];
    if (RT_FileSeek(f->file, at) != at ||
        RT_FileRead(f->file, hdr, CBF_BLOCK_HEADER, nullptr) != CBF_BLOCK_HEADER ||
        CBF_Get32(hdr + CBF_B_MAGIC) != CBF_BLOCK_MAGIC) {
      ok = false;
      break;
    }
    const uint32_t packed = CBF_Get32(hdr + CBF_B_PACKED);
    const uint32_t unpacked = CBF_Get32(hdr + CBF_B_UNPACKED);
    if (unpacked > CBF_MAX_BLOCK || (f->limit && packed > f->limit - at - CBF_BLOCK_HEADER)) {
      ok = false;
      break;
    }
    rememberMark(c, blockStart, packedOffset);

    if (local >= blockStart && local - blockStart < unpacked) {
      const uint8_t *block;
      if (c->buffer && c->offset == blockStart && c->size == unpacked) {
        block = c->buffer;
      } else {
        if (!decoded) {
          decoded = c->spare;
          decodedCapacity = c->spareCapacity;
          c->spare = nullptr;
          c->spareCapacity = 0;
        }
        uint8_t *in =
            ensure(&c->packed, &c->packedCapacity, 2 * (uint64_t)packed + 16, "Packed block");
        uint8_t *out =
            ensure(&decoded, &decodedCapacity, 2 * (uint64_t)unpacked + 16, "Decoded block");
        if (!in || !out || RT_FileRead(f->file, in, packed, nullptr) != packed) {
          ok = false;
          break;
        }
        memset(in + packed, 0, LZW_INPUT_SLACK);
        if (!c->lzw)
          c->lzw = LZW_Create(out, unpacked, in, packed);
        else
          LZW_SetBuffers(c->lzw, out, unpacked, in, packed);
        if (!c->lzw || !LZW_Decode(c->lzw)) {
          ok = false;
          break;
        }
        // The block is read from a zero-filled buffer whatever the stream produced.
        if (c->lzw->written < unpacked)
          memset(out + c->lzw->written, 0, unpacked - c->lzw->written);
        block = out;
      }
      uint64_t inBlock = local - blockStart;
      uint32_t n = (uint32_t)((unpacked - inBlock) < remaining ? (unpacked - inBlock) : remaining);
      memcpy(dst, block + inBlock, n);
      dst += n;
      local += n;
      remaining -= n;
      last = block;
      lastSize = unpacked;
      lastOffset = blockStart;
    }
    blockStart += unpacked;
    packedOffset += CBF_BLOCK_HEADER + (uint64_t)packed;
  }

  if (ok && last == decoded && decoded) {
    // The cache takes the block decoded last; its old buffer becomes the spare.
    c->spare = c->buffer;
    c->spareCapacity = c->bufferCapacity;
    c->buffer = decoded;
    c->bufferCapacity = decodedCapacity;
    c->size = lastSize;
    c->offset = lastOffset;
    decoded = nullptr;
  }
  if (decoded) {
    if (!c->spare) {
      c->spare = decoded;
      c->spareCapacity = decodedCapacity;
    } else {
      RT_Free(decoded);
    }
  }
  return ok ? count : 0;
}
