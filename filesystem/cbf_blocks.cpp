// cbf_blocks.cpp - reading LZW members: a run of blocks, each a 12-byte header
// ("[..]", packed size P, unpacked size U) and one LZW stream.
//
// There is no block index in the file, so a block is found by walking headers. Each
// open member remembers the headers it has seen (decoded start, packed offset), so a
// read starts from the nearest known block at or before its position instead of the
// first block; the member's last decoded block stays in a one-block cache. Headers and
// streams are read through a read-ahead window that grows while the member is read in
// order (up to 1 MiB), so a sequential read costs one file read per window, not two per
// block. Buffers and the decoder context are kept with the cache and reused.
#include <cstring>

#include "bf_internal.h"
#include "cbf_format.h"
#include "lzw.h"

constexpr uint32_t kMaxMarks = 1u << 20;
constexpr uint32_t kWindowMax = 256u << 10;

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
  RT_Free(c->window);
  LZW_Free(c->lzw);
  RT_Free(c->marks);
  RT_Free(c);
  f->cache = nullptr;
}

// Index of the last known block header at or before position; markCount when none.
static uint32_t startMark(const BF_BlockCache *c, uint64_t position) {
  uint32_t lo = 0, hi = c->markCount;
  while (lo < hi) {
    uint32_t mid = lo + (hi - lo) / 2;
    if (c->marks[mid].start <= position)
      lo = mid + 1;
    else
      hi = mid;
  }
  return lo == 0 ? c->markCount : lo - 1;
}

static void rememberMark(BF_BlockCache *c, uint64_t start, uint64_t packedOffset, uint32_t packed,
                         uint32_t unpacked) {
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
  c->marks[c->markCount++] = BF_BlockMark{start, packedOffset, packed, unpacked};
}

// A buffer of at least bytes, reusing *buf when it is large enough; null on failure.
static uint8_t *ensure(uint8_t **buf, uint32_t *capacity, uint64_t bytes, const char *label) {
  if (*buf && *capacity >= bytes) return *buf;
  RT_Free(*buf);
  *buf = (uint8_t *)RT_AllocZero((size_t)bytes, label, "CBF ");
  *capacity = *buf ? (uint32_t)bytes : 0;
  return *buf;
}

// Bytes [at, at + n) of the archive (the caller has checked that they lie inside it),
// from the read-ahead window, refilled from the file when they are not all in it; null
// when the file cannot provide them. The window has LZW_INPUT_SLACK spare bytes at its
// end.
static uint8_t *fileBytes(BF_File *f, BF_BlockCache *c, uint64_t at, uint32_t n) {
  const uint64_t end = c->windowStart + c->windowLength;
  if (c->windowLength && at >= c->windowStart && at + n <= end)
    return c->window + (at - c->windowStart);
  const bool sequential = c->windowLength && at >= c->windowStart && at <= end;
  if (!sequential)
    c->windowStep = 0;
  else
    c->windowStep =
        c->windowStep ? (c->windowStep < kWindowMax ? c->windowStep * 2 : kWindowMax) : 65536;
  uint64_t want = n > c->windowStep ? n : c->windowStep;
  if (want > f->limit - at) want = f->limit - at > n ? f->limit - at : n;
  c->windowLength = 0;
  if (!ensure(&c->window, &c->windowCapacity, want + 16, "Read-ahead")) return nullptr;
  if (RT_FileSeek(f->file, at) != at) return nullptr;
  uint32_t got = RT_FileRead(f->file, c->window, (uint32_t)want, nullptr);
  if (got < n) return nullptr;
  c->windowStart = at;
  c->windowLength = got;
  return c->window;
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

  uint32_t mi = startMark(c, position);  // next known header to use
  uint64_t blockStart = 0, packedOffset = 0, local = position;
  if (mi < c->markCount) {
    blockStart = c->marks[mi].start;
    packedOffset = c->marks[mi].packedOffset;
  } else {
    mi = 0;
  }
  uint32_t remaining = count;
  uint8_t *decoded = nullptr;  // buffer decoded by this call (taken from spare)
  uint32_t decodedCapacity = 0;
  const uint8_t *last = nullptr;  // block buffer used last
  uint32_t lastSize = 0;
  uint64_t lastOffset = 0;
  bool ok = true;

  while (remaining > 0) {
    uint64_t at = f->dataOffset + packedOffset;
    if (at > f->limit || f->limit - at < CBF_BLOCK_HEADER) {
      ok = false;
      break;
    }
    uint32_t packed, unpacked;
    if (mi < c->markCount && c->marks[mi].packedOffset == packedOffset) {
      packed = c->marks[mi].packed;  // checked when it was first read
      unpacked = c->marks[mi].unpacked;
      mi++;
    } else {
      const uint8_t *h = fileBytes(f, c, at, CBF_BLOCK_HEADER);
      if (!h || RT_GetLE32(h + CBF_B_MAGIC) != CBF_BLOCK_MAGIC) {
        ok = false;
        break;
      }
      packed = RT_GetLE32(h + CBF_B_PACKED);
      unpacked = RT_GetLE32(h + CBF_B_UNPACKED);
      if (unpacked > CBF_MAX_BLOCK || packed > f->limit - at - CBF_BLOCK_HEADER) {
        ok = false;
        break;
      }
      rememberMark(c, blockStart, packedOffset, packed, unpacked);
      mi = c->markCount;
    }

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
        uint8_t *out =
            ensure(&decoded, &decodedCapacity, 2 * (uint64_t)unpacked + 16, "Decoded block");
        uint8_t *in = out ? fileBytes(f, c, at + CBF_BLOCK_HEADER, packed) : nullptr;
        if (!in) {
          ok = false;
          break;
        }
        // The decoder reads up to 4 bytes past the stream: zeros, as in a zero-filled buffer.
        uint8_t after[LZW_INPUT_SLACK];
        memcpy(after, in + packed, LZW_INPUT_SLACK);
        memset(in + packed, 0, LZW_INPUT_SLACK);
        if (!c->lzw)
          c->lzw = LZW_Create(out, unpacked, in, packed);
        else
          LZW_SetBuffers(c->lzw, out, unpacked, in, packed);
        bool decodedOk = c->lzw && LZW_Decode(c->lzw);
        memcpy(in + packed, after, LZW_INPUT_SLACK);
        if (!decodedOk) {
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
