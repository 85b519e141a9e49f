// lzw.h - the LZW block codec of CBF archives.
//
// One stream decodes into one block. Codes are packed least-significant bit first and
// start at 9 bits; 0-255 are literals, 256 ends the stream, new strings take 257 up. The
// dictionary is never reset inside a stream. The decoder keeps each string as an
// (offset, length) pair into the output already written, so decoding allocates nothing
// beyond the context and copies no string into the dictionary.
//
// Use: read the packed stream into a buffer that is readable for LZW_INPUT_SLACK bytes
// past its size, LZW_Create over it and the output buffer, LZW_Decode once, LZW_Free.
// A context can be re-aimed at other buffers with LZW_SetBuffers (the block reader
// reuses one context per open member).
//
// The encoder (for tools and tests) writes streams this decoder reads. It refuses blocks
// longer than LZW_MAX_BLOCK so that no stream needs more codes than the table holds.
#pragma once

#include <cstddef>
#include <cstdint>

constexpr uint32_t LZW_TABLE_SIZE = 65536;  // codes a stream may define, end code included
constexpr uint32_t LZW_END_CODE = 256;
constexpr uint32_t LZW_FIRST_CODE = 257;
constexpr uint32_t LZW_MAX_BLOCK = 65279;     // longest block the encoder writes
constexpr uint32_t LZW_INPUT_SLACK = 4;       // readable bytes needed past the input
constexpr uint32_t LZW_TREE_BYTES = 1114128;  // encoder working area of a context
constexpr uint32_t LZW_TREE_MIN = 3328;       // 256 tree nodes of 13 bytes

// A dictionary string: its place in the output buffer (an offset, which keeps the table
// at 8 bytes an entry) and its length.
struct LZW_Entry {
  uint32_t start;
  uint32_t length;
};

struct LZW_Context {
  LZW_Entry *table;  // LZW_TABLE_SIZE entries, indexed by code
  uint8_t *tree;     // encoder working area (unused by the decoder)
  uint32_t treeCapacity;
  uint32_t treeUsed;
  const uint8_t *input;
  uint32_t inputSize;
  uint32_t inputPos;  // bytes
  uint8_t *output;
  uint32_t outputCapacity;
  uint32_t outputPos;
  uint32_t width;     // code width in bits (9 after reset)
  uint32_t bitPos;    // 0-7 inside the current input byte
  uint32_t nextCode;  // next free code (257 after reset)
  uint32_t written;   // bytes written by the last decoding
  uint32_t consumed;  // bytes consumed by the last decoding
  uint32_t mode;      // 1 while decoding (changes the width rule)
};

// A new context over the caller's buffers with both positions at 0, or null when an
// allocation fails. The input must be readable for LZW_INPUT_SLACK bytes past inputSize.
LZW_Context *LZW_Create(uint8_t *output, uint32_t outputCapacity, const uint8_t *input,
                        uint32_t inputSize);

// Points the context at other buffers and sets both positions back to 0.
void LZW_SetBuffers(LZW_Context *ctx, uint8_t *output, uint32_t outputCapacity,
                    const uint8_t *input, uint32_t inputSize);

// Decodes the whole stream into the output. true when the end code was reached without
// an error; false (after a diagnostic line on standard output) when the input ran out,
// a code was not yet defined, the output capacity was exceeded or the stream needed more
// than LZW_TABLE_SIZE codes. The output then holds a partial result. written and
// consumed tell the bytes produced and read. Strings are copied in 16-byte steps, so
// bytes past written (never past the capacity) may be overwritten: a caller that wants
// zeros there clears them itself.
bool LZW_Decode(LZW_Context *ctx);

// Frees the tree area, the string table and the context; null is ignored.
void LZW_Free(LZW_Context *ctx);

// Width 9, bit position 0, next free code 257, entries 0-255 cleared. false when the
// tree area is smaller than LZW_TREE_MIN bytes.
bool LZW_Reset(LZW_Context *ctx);

// Reads the next code at the current width. false when the read position has passed
// the input size.
bool LZW_Input(LZW_Context *ctx, uint32_t *code);

// Writes the string of code at output position pos and stores its length. false when
// the code is not yet defined or the output capacity would be exceeded.
bool LZW_ComposeKey(LZW_Context *ctx, uint32_t code, uint32_t pos, uint32_t *length);

// Defines the next free code as the output bytes [start, start + length) (cut to the
// capacity) and applies the width rule; a length of 1 adds nothing. false when start is
// at or past the output capacity or the table is full.
bool LZW_AddKey(LZW_Context *ctx, uint32_t start, uint32_t length);

// Largest stream LZW_Encode can write for size input bytes.
size_t LZW_EncodeBound(uint32_t size);

// Encodes size bytes (at most LZW_MAX_BLOCK) as one stream ending with the end code.
// Answers the packed length, or 0 when size is too large, capacity (at least
// LZW_EncodeBound(size)) is too small or memory runs out.
size_t LZW_Encode(const uint8_t *input, uint32_t size, uint8_t *output, size_t capacity);
