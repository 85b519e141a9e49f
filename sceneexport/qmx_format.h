// QMX scene file: chunk ids and fixed layout values shared by the scene image builder,
// the writer and the reader. All fields are 32-bit little-endian; reals are IEEE floats.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "rt.h"

enum : uint32_t {
  QMX_NODE = 0x0001,
  QMX_MESH_OBJECT = 0x0030,
  QMX_MESH = 0x0031,
  QMX_VERTICES = 0x0032,
  QMX_FACES = 0x0033,
  QMX_PROPERTIES = 0x0034,
  QMX_TRANSFORM = 0x0035,
  QMX_INSTANCE = 0x0036,
  QMX_BOX = 0x0038,
  QMX_CAMERA = 0x0040,
  QMX_USER_INFO = 0x0070,
  QMX_MATERIALS = 0x1000,
  QMX_STANDARD_MATERIAL = 0x1001,
  QMX_KORVA_MATERIAL = 0x1002,
};

// Fixed sizes and offsets.
inline constexpr size_t kQmxHeaderSize = 16;
inline constexpr size_t kQmxThumbOffset = 16;
inline constexpr size_t kQmxThumbSize = 64 * 64 * 3;
inline constexpr size_t kQmxUserOffset = kQmxHeaderSize + kQmxThumbSize;  // 12304
inline constexpr size_t kQmxUserFixed = 84;                               // chunk without comment
inline constexpr size_t kQmxUserNameField = 64;
inline constexpr size_t kQmxCommentMax = 1023;  // characters, without the zero
inline constexpr uint32_t kQmxTransformSize = 108;
inline constexpr uint32_t kQmxInstanceSize = 12;
inline constexpr uint32_t kQmxBoxSize = 20;
inline constexpr uint32_t kQmxCameraSize = 36;
inline constexpr uint32_t kQmxMaxTexSets = 8;

// Offsets inside the file header.
inline constexpr size_t kQmxHostVersionOffset = 8;
inline constexpr size_t kQmxNodeCountOffset = 12;
// Offset of the face total inside the user-information chunk.
inline constexpr size_t kQmxUserFaceTotal = 16;

// Stride and format of a vertex with n texture coordinate sets.
inline constexpr uint32_t QMX_VertexStride(uint32_t n) { return 24 + 8 * n; }
inline constexpr uint32_t QMX_VertexFormat(uint32_t n) { return 0x012 + 0x100 * n; }

// IEEE float fields on byte buffers (the caller checks the bounds); the integer fields
// use the runtime's RT_GetLE32 / RT_PutLE32.
float QMX_GetF32(const uint8_t *p);
void QMX_PutF32(uint8_t *p, float f);
// Appends a 32-bit little-endian field to a record being built.
inline void QMX_Append32(std::vector<uint8_t> &b, uint32_t v) {
  uint8_t p[4];
  RT_PutLE32(p, v);
  b.insert(b.end(), p, p + 4);
}
