// crafted_delta.h - hand-made zstd frames and the deltas that carry them, for testing the
// decoder's limits through the delta codec (header only).
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "rt.h"

namespace pt_test {

// A frame with a window of 1 KiB, so that its blocks may hold at most 1 KiB, and one
// compressed block whose literals section regenerates litSize bytes (256..4095), stored
// raw or as a run of one byte, with no sequences: it decodes to those literals.
inline std::vector<uint8_t> SmallWindowFrame(size_t litSize, bool run, uint8_t seed) {
  std::vector<uint8_t> f = {0x28, 0xB5, 0x2F, 0xFD,  // magic number
                            0x40,                    // 2-byte content size, windowed
                            0x00};                   // window 1 KiB
  f.push_back((uint8_t)((litSize - 256) & 0xFF));
  f.push_back((uint8_t)((litSize - 256) >> 8));
  std::vector<uint8_t> block;
  block.push_back((uint8_t)(((litSize & 0xF) << 4) | (1 << 2) | (run ? 1 : 0)));
  block.push_back((uint8_t)(litSize >> 4));
  if (run) {
    block.push_back(seed);
  } else {
    for (size_t i = 0; i < litSize; i++) block.push_back((uint8_t)(seed + i * 7));
  }
  block.push_back(0);                                                // no sequences
  uint32_t header = 1u | (2u << 1) | ((uint32_t)block.size() << 3);  // last, compressed
  f.push_back((uint8_t)header);
  f.push_back((uint8_t)(header >> 8));
  f.push_back((uint8_t)(header >> 16));
  f.insert(f.end(), block.begin(), block.end());
  return f;
}

// What SmallWindowFrame decodes to.
inline std::vector<uint8_t> SmallWindowContent(size_t litSize, bool run, uint8_t seed) {
  std::vector<uint8_t> b(litSize, seed);
  if (!run)
    for (size_t i = 0; i < litSize; i++) b[i] = (uint8_t)(seed + i * 7);
  return b;
}

// A delta against an empty old file whose one piece is frame, decoding to content; its
// header carries content's true hash, so only the decoder can refuse it.
inline std::vector<uint8_t> FrameDelta(const std::vector<uint8_t> &frame,
                                       const std::vector<uint8_t> &content) {
  std::vector<uint8_t> d = {'P', 'D', 'D', 'E', 'L', 'T', 'A', '1'};
  auto le = [&d](uint64_t v, int bytes) {
    for (int i = 0; i < bytes; i++) d.push_back((uint8_t)(v >> (8 * i)));
  };
  le(0, 8);  // old size
  le(content.size(), 8);
  uint8_t sha[RT_SHA256_BYTES];
  RT_Sha256(content.data(), content.size(), sha);
  d.insert(d.end(), sha, sha + RT_SHA256_BYTES);
  d.push_back(2);  // FRAME
  le(0, 8);        // reference offset
  le(0, 8);        // reference length
  le(0, 3);        // flags, keys
  le(content.size(), 8);
  le(frame.size(), 4);
  d.insert(d.end(), frame.begin(), frame.end());
  d.push_back(0);  // END
  return d;
}

}  // namespace pt_test
