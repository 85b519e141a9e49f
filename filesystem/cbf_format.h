// cbf_format.h - the CBF archive format: field offsets, constants and the two byte
// transforms, shared by the readers and the writer so that every archive one of them
// writes the other reads.
//
// Layout: a 52-byte header at offset 0, member data, and a directory of records (its
// place and size given by the header). All numbers are little-endian and are read and
// written field by field through the runtime's RT_GetLE / RT_PutLE helpers.
#pragma once

#include <cstdint>

#include "rt.h"

constexpr uint32_t CBF_MAGIC = 0x46474942u;        // "BIGF"
constexpr uint32_t CBF_VERSION_0 = 0x574D5400u;    // 0, "TMW"
constexpr uint32_t CBF_VERSION_1 = 0x574D5401u;    // 1, "TMW": scrambled records
constexpr uint32_t CBF_BLOCK_MAGIC = 0x5D2E2E5Bu;  // "[..]"

// Header fields (offset in the 52-byte header).
constexpr uint32_t CBF_HEADER_SIZE = 52;
constexpr uint32_t CBF_H_MAGIC = 0x00;       // u32
constexpr uint32_t CBF_H_VERSION = 0x04;     // u32
constexpr uint32_t CBF_H_SIZE = 0x08;        // u64 size of the whole file
constexpr uint32_t CBF_H_COUNT = 0x10;       // u32 directory records
constexpr uint32_t CBF_H_DIR_OFFSET = 0x14;  // u64
constexpr uint32_t CBF_H_DIR_SIZE = 0x1C;    // u32
constexpr uint32_t CBF_H_RESERVED = 0x20;    // 3 x u32, carried
constexpr uint32_t CBF_H_STAMP = 0x2C;       // u64

// Record fields (offset in a version-0 record, or in a version-1 record's body).
constexpr uint32_t CBF_R_DATA_OFFSET = 0x00;  // u64
constexpr uint32_t CBF_R_ATTRIBUTES = 0x08;   // u32
constexpr uint32_t CBF_R_WRITE_TIME = 0x0C;   // u64 FILETIME
constexpr uint32_t CBF_R_SIZE = 0x14;         // u64 decoded size
constexpr uint32_t CBF_R_AUX = 0x1C;          // u32, carried
constexpr uint32_t CBF_R_METHOD = 0x20;       // u32
constexpr uint32_t CBF_R_FLAGS = 0x24;        // u32, carried
constexpr uint32_t CBF_R_NAME = 0x28;         // 0-terminated ANSI name
constexpr uint32_t CBF_R_FIXED = 0x28;
constexpr uint32_t CBF_V1_LENGTH = 2;  // u16 body length before each version-1 body

// Block header of LZW members.
constexpr uint32_t CBF_BLOCK_HEADER = 12;
constexpr uint32_t CBF_B_MAGIC = 0x00;     // u32
constexpr uint32_t CBF_B_PACKED = 0x04;    // u32 P
constexpr uint32_t CBF_B_UNPACKED = 0x08;  // u32 U

// Largest unpacked block size the reader accepts. Our writer's blocks hold at most
// 65279 bytes; this leaves room for other writers while keeping a hostile header from
// making the reader allocate without bound.
constexpr uint32_t CBF_MAX_BLOCK = 16u << 20;

// Version-1 record scrambling table and the method-2 constant.
constexpr uint8_t CBF_SCRAMBLE_TABLE[16] = {0x3A, 0x91, 0x5C, 0xE7, 0x08, 0xB4, 0x6F, 0x23,
                                            0xD1, 0x4E, 0x97, 0x1B, 0xC8, 0x75, 0x2D, 0xF0};
constexpr uint8_t CBF_SCRAMBLE_C = 0x5A;

// Version-1 record bodies: key starts at the low nibble of the body length; each byte b
// as stored is XOR-ed with T[key], and the next key is b's low nibble.
inline void CBF_UnscrambleRecord(uint8_t *body, uint32_t length) {
  uint32_t key = length & 15;
  for (uint32_t i = 0; i < length; i++) {
    uint8_t b = body[i];
    body[i] = b ^ CBF_SCRAMBLE_TABLE[key];
    key = b & 15;
  }
}
inline void CBF_ScrambleRecord(uint8_t *body, uint32_t length) {
  uint32_t key = length & 15;
  for (uint32_t i = 0; i < length; i++) {
    uint8_t b = body[i] ^ CBF_SCRAMBLE_TABLE[key];
    body[i] = b;
    key = b & 15;
  }
}

// Method 2: a stored byte s stands for ((s - (C - k)) mod 256) XOR k, with k the low byte
// of the member's size; independent of the byte's position.
inline void CBF_UnscrambleData(uint8_t *data, uint32_t count, uint64_t memberSize) {
  uint8_t k = (uint8_t)memberSize, d = (uint8_t)(CBF_SCRAMBLE_C - k);
  for (uint32_t i = 0; i < count; i++) data[i] = (uint8_t)((uint8_t)(data[i] - d) ^ k);
}
inline void CBF_ScrambleData(uint8_t *data, uint32_t count, uint64_t memberSize) {
  uint8_t k = (uint8_t)memberSize, d = (uint8_t)(CBF_SCRAMBLE_C - k);
  for (uint32_t i = 0; i < count; i++) data[i] = (uint8_t)((data[i] ^ k) + d);
}
