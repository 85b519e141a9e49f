// lzw_decode.cpp - the LZW stream decoder of CBF blocks.
//
// Each dictionary string is an (offset, length) pair into the output already written:
// a new string is always the previous string plus the first byte of the next one, and
// those bytes lie next to each other in the output. LZW_Decode runs the whole stream in
// one tight loop; the single-step functions (LZW_Input, LZW_ComposeKey, LZW_AddKey) keep
// the same rules for callers and tests that drive a context step by step.
#include <cstdio>
#include <cstring>

#include "lzw.h"
#include "rt.h"

static inline uint32_t load32(const uint8_t *p) {
  return (uint32_t)p[0] | ((uint32_t)p[1] << 8) | ((uint32_t)p[2] << 16) | ((uint32_t)p[3] << 24);
}

// Copies a dictionary string that lies wholly before dst (src + len <= dst). Copies in
// 16-byte steps when the rounded length stays inside the output; each step loads before
// it stores, so a short string whose source ends right at dst is still copied correctly.
static inline void copyString(uint8_t *out, uint32_t pos, uint32_t cap, const uint8_t *src,
                              uint32_t len) {
  uint8_t *dst = out + pos;
  if (cap - pos >= ((len + 15) & ~15u)) {
    for (;;) {
      uint64_t a, b;
      memcpy(&a, src, 8);
      memcpy(&b, src + 8, 8);
      memcpy(dst, &a, 8);
      memcpy(dst + 8, &b, 8);
      if (len <= 16) break;
      len -= 16;
      src += 16;
      dst += 16;
    }
  } else {
    for (uint32_t i = 0; i < len; i++) dst[i] = src[i];
  }
}

LZW_Context *LZW_Create(uint8_t *output, uint32_t outputCapacity, const uint8_t *input,
                        uint32_t inputSize) {
  LZW_Context *ctx = (LZW_Context *)RT_AllocZero(sizeof(LZW_Context), "LZW context", "LZW ");
  if (!ctx) return nullptr;
  // Zeroed: entries 256 and up hold no string until they are defined.
  ctx->table =
      (LZW_Entry *)RT_AllocZero(sizeof(LZW_Entry) * LZW_TABLE_SIZE, "LZW table", "LZW ");
  ctx->tree = (uint8_t *)RT_Alloc(LZW_TREE_BYTES, "LZW tree", "LZW ");
  if (!ctx->table || !ctx->tree) {
    LZW_Free(ctx);
    return nullptr;
  }
  ctx->treeCapacity = LZW_TREE_BYTES;
  LZW_SetBuffers(ctx, output, outputCapacity, input, inputSize);
  ctx->width = 9;
  ctx->nextCode = LZW_FIRST_CODE;
  return ctx;
}

void LZW_SetBuffers(LZW_Context *ctx, uint8_t *output, uint32_t outputCapacity,
                    const uint8_t *input, uint32_t inputSize) {
  ctx->input = input;
  ctx->inputSize = inputSize;
  ctx->inputPos = 0;
  ctx->bitPos = 0;
  ctx->output = output;
  ctx->outputCapacity = outputCapacity;
  ctx->outputPos = 0;
  ctx->written = 0;
  ctx->consumed = 0;
}

void LZW_Free(LZW_Context *ctx) {
  if (!ctx) return;
  RT_Free(ctx->tree);
  RT_Free(ctx->table);
  RT_Free(ctx);
}

bool LZW_Reset(LZW_Context *ctx) {
  if (ctx->treeCapacity < LZW_TREE_MIN) return false;
  ctx->width = 9;
  ctx->bitPos = 0;
  ctx->nextCode = LZW_FIRST_CODE;
  ctx->treeUsed = 0;
  memset(ctx->table, 0, sizeof(LZW_Entry) * 256);
  return true;
}

bool LZW_Input(LZW_Context *ctx, uint32_t *code) {
  if (ctx->inputPos > ctx->inputSize) return false;
  uint32_t word = load32(ctx->input + ctx->inputPos);
  *code = (word >> ctx->bitPos) & ((1u << ctx->width) - 1);
  uint32_t bits = ctx->width + ctx->bitPos;
  ctx->inputPos += bits >> 3;
  ctx->bitPos = bits & 7;
  return true;
}

bool LZW_ComposeKey(LZW_Context *ctx, uint32_t code, uint32_t pos, uint32_t *length) {
  if (code >= ctx->nextCode) return false;
  if (code < 256) {
    if (pos >= ctx->outputCapacity) return false;
    ctx->output[pos] = (uint8_t)code;
    *length = 1;
    return true;
  }
  const LZW_Entry &e = ctx->table[code];
  if (pos > ctx->outputCapacity || e.length > ctx->outputCapacity - pos) return false;
  uint8_t *dst = ctx->output + pos;
  const uint8_t *src = ctx->output + e.start;
  for (uint32_t i = 0; i < e.length; i++) dst[i] = src[i];  // front to back
  *length = e.length;
  return true;
}

bool LZW_AddKey(LZW_Context *ctx, uint32_t start, uint32_t length) {
  if (start >= ctx->outputCapacity) return false;
  if (length == 1) return true;
  if (ctx->nextCode >= LZW_TABLE_SIZE) return false;  // no entry past the table
  if (length > ctx->outputCapacity - start) length = ctx->outputCapacity - start;
  ctx->table[ctx->nextCode].start = start;
  ctx->table[ctx->nextCode].length = length;
  ctx->nextCode++;
  if ((ctx->nextCode + ctx->mode) >> ctx->width) ctx->width++;
  return true;
}

bool LZW_Decode(LZW_Context *ctx) {
  ctx->mode = 1;
  if (!LZW_Reset(ctx)) return false;

  const uint8_t *in = ctx->input;
  const uint32_t inSize = ctx->inputSize;
  uint8_t *out = ctx->output;
  const uint32_t cap = ctx->outputCapacity;
  LZW_Entry *table = ctx->table;
  const uint32_t startIn = ctx->inputPos, startOut = ctx->outputPos;
  uint32_t ipos = startIn, bit = 0, opos = startOut;
  uint32_t next = LZW_FIRST_CODE, width = 9, mask = 511;
  uint32_t prevStart = 0, prevLen = 0;
  bool ok = false;

  for (;;) {
    if (ipos > inSize) {
      fputs("\n Selhala funkce LZW_Input\n", stdout);
      break;
    }
    uint32_t code = (load32(in + ipos) >> bit) & mask;
    uint32_t bits = width + bit;
    ipos += bits >> 3;
    bit = bits & 7;
    if (code == LZW_END_CODE) {
      ok = true;
      break;
    }

    uint32_t len;
    if (code != next) {
      // The code's string, then the entry (previous string + its first byte).
      if (code < 256) {
        if (opos >= cap) {
          printf("Selhala funkce LZW_ComposeKey ( KeyCount = %d Key = %d )\n", (int)next,
                 (int)code);
          fputs("\n Selhala funkce LZW_AddKey\n", stdout);
          break;
        }
        out[opos] = (uint8_t)code;
        len = 1;
      } else {
        if (code > next || table[code].length > cap - opos) {
          printf("Selhala funkce LZW_ComposeKey ( KeyCount = %d Key = %d )\n", (int)next,
                 (int)code);
          fputs("\n Selhala funkce LZW_AddKey\n", stdout);
          break;
        }
        len = table[code].length;
        copyString(out, opos, cap, out + table[code].start, len);
      }
      if (prevLen != 0) {
        if (next >= LZW_TABLE_SIZE) {
          fputs("\n Selhala funkce LZW_AddKey\n", stdout);
          break;
        }
        uint32_t elen = prevLen + 1;
        if (elen > cap - prevStart) elen = cap - prevStart;
        table[next].start = prevStart;
        table[next].length = elen;
        next++;
        if ((next + 1) >> width) {
          width++;
          mask = (1u << width) - 1;
        }
      }
    } else {
      // The code being defined by this very code: the previous string and its own first
      // byte. The previous string lies right before opos.
      if (prevLen == 0 || next >= LZW_TABLE_SIZE || prevLen + 1 > cap - opos) {
        fputs("Selhala funkce LZW_ComposeKey\n", stdout);
        break;
      }
      len = prevLen + 1;
      memcpy(out + opos, out + prevStart, prevLen);
      out[opos + prevLen] = out[opos];
      table[next].start = prevStart;
      table[next].length = len;
      next++;
      if ((next + 1) >> width) {
        width++;
        mask = (1u << width) - 1;
      }
    }
    prevLen = len;
    prevStart = opos;
    opos += len;
  }

  if (bit) {
    ipos++;
    bit = 0;
  }
  ctx->inputPos = ipos;
  ctx->bitPos = bit;
  ctx->outputPos = opos;
  ctx->width = width;
  ctx->nextCode = next;
  ctx->written = opos - startOut;
  ctx->consumed = ipos - startIn;
  return ok;
}
