// pd_delta.h - binary deltas: a new file made from an installed old file and a small delta.
//
// A delta is a run of pieces that write the new file from its first byte to its last:
// COPY takes a range of the old file as it is; FRAME decodes one zstd frame with a slice
// of the old file as reference prefix. A frame makes at most PD_DELTA_MAX_OUT bytes and its
// reference is at most PD_DELTA_MAX_REF bytes, so applying holds at most one reference, one
// output and one frame at a time (well under 600 MiB) whatever the file's size; a large file
// is cut into segments, each against the slice of the old file around the same relative
// place. CBF archives are taken apart member by member: an unchanged member is copied, a
// changed stored member is delta'd on its plain bytes (the reference unscrambled with the
// old member's key, the output scrambled with the new one), so the new archive comes out
// byte-exact.
//
// Layout (little-endian, field by field):
//   header: "PDDELTA1", u64 old size, u64 new size, 32-byte SHA-256 of the new content
//   pieces: u8 kind, then
//     1 COPY : u64 old offset, u64 length
//     2 FRAME: u64 ref offset, u64 ref length, u8 flags (1 unscramble ref, 2 scramble out),
//              u8 ref key, u8 out key, u64 out length, u32 frame length, the frame
//     0 END  : nothing follows
// Applying checks every field against the old size, the limits and the bytes written so
// far, checks each frame's own checksum and the SHA-256 of the whole output, so a damaged
// delta ends as PD_ERR_DELTA_DAMAGED, never as a wrong file.
#pragma once

#include <cstddef>
#include <cstdint>

#include "pd_manifest.h"

constexpr uint64_t PD_DELTA_MAX_OUT = 64u << 20;   // new bytes per frame
constexpr uint64_t PD_DELTA_MAX_REF = 112u << 20;  // reference bytes per frame
constexpr uint32_t PD_DELTA_HEADER = 8 + 8 + 8 + RT_SHA256_BYTES;

enum : uint32_t {
  PD_ERR_DELTA_DAMAGED = 0x30000002u,  // the delta is not well formed or does not decode
  PD_ERR_DELTA_BASE = 0x30000003u,     // the old file is not the one the delta was made for
  PD_ERR_IO = 0x30000004u,             // reading the old file or the delta, or writing, failed
};

// Where applying reads and writes. Every callback answers 1 on success, 0 on failure.
struct PD_DeltaIO {
  void *context;
  uint64_t oldSize;  // bytes of the old file
  // count bytes of the old file at offset
  int (*readOld)(void *context, uint64_t offset, void *buffer, size_t count);
  // the next count bytes of the delta
  int (*readDelta)(void *context, void *buffer, size_t count);
  // the next count bytes of the new file
  int (*writeNew)(void *context, const void *buffer, size_t count);
  // optional: after each piece, new bytes written so far and the new file's size
  void (*progress)(void *context, uint64_t done, uint64_t total);
};

// Reads the header only: the sizes and the new content's hash. PD_OK or
// PD_ERR_DELTA_DAMAGED (not a delta).
uint32_t PD_DeltaParseHeader(const uint8_t header[PD_DELTA_HEADER], uint64_t *oldSize,
                             uint64_t *newSize, uint8_t newSha256[RT_SHA256_BYTES]);

// Writes the new file through io. PD_OK; PD_ERR_DELTA_BASE when io->oldSize is not the
// delta's old size; PD_ERR_DELTA_DAMAGED; PD_ERR_IO; PD_ERR_NOMEM. A one-line reason goes
// to error (cap bytes, terminated; may be null). On failure part of the new file may have
// been written: the caller discards it.
uint32_t PD_DeltaApply(const PD_DeltaIO *io, char *error, size_t errorCap);

// PD_DeltaApply from the files oldPath and deltaPath into newPath (created or truncated;
// removed again on failure).
uint32_t PD_DeltaApplyFiles(const char *oldPath, const char *deltaPath, const char *newPath,
                            char *error, size_t errorCap);

struct PD_DeltaOptions {
  int level;         // zstd level, 1..22 (19 by default)
  uint64_t segment;  // new bytes per frame, at most PD_DELTA_MAX_OUT
  int members;       // 1: take CBF archives apart member by member
  void (*progress)(void *context, uint64_t done, uint64_t total);  // optional
  void *context;
};
void PD_DeltaDefaults(PD_DeltaOptions *options);

struct PD_DeltaStats {
  uint64_t deltaSize;  // bytes of the delta written
  uint32_t copied;     // COPY pieces
  uint32_t frames;     // FRAME pieces
  int members;         // 1 when the archives were taken apart member by member
};

// Makes the delta that turns oldPath into newPath and writes it to deltaPath (created or
// truncated). PD_OK; PD_ERR_IO when a file cannot be read or written; PD_ERR_NOMEM;
// PD_ERR_ARG for options out of range. stats may be null.
uint32_t PD_DeltaMake(const char *oldPath, const char *newPath, const char *deltaPath,
                      const PD_DeltaOptions *options, PD_DeltaStats *stats, char *error,
                      size_t errorCap);
