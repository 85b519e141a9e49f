// Builds scene images the way the export run lays them out (one vertex per face corner),
// for writer and reader tests.
#pragma once

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "qmx_format.h"
#include "qmx_image.h"

struct TestVertex {
  float p[3], n[3];
  std::vector<float> uv;  // n pairs
};

class ImageBuilder {
 public:
  ImageBuilder() {
    img.Reserve(1 << 16);
    img.PutBytes(
        "QMX\0"
        "0100",
        8);
    img.Put32(3100);
    img.Put32(0);
    img.Seek(kQmxUserOffset);
    img.Put32(QMX_USER_INFO);
    img.Put32(84);
    img.Put32(0);
    img.Put32(0);
    img.Put32(0);
    uint8_t z[64] = {};
    img.PutBytes(z, 64);
  }
  // Opens a node chunk; returns its offset.
  size_t BeginNode(const std::string &name) {
    size_t at = img.Tell();
    img.Put32(QMX_NODE), img.Put32(0), img.Put32(0);
    img.Put32(uint32_t(name.size() + 1));
    img.PutString(name);
    nodes++;
    return at;
  }
  void EndNode(size_t at, uint32_t children) {
    img.Put32At(at + 8, children);
    img.Put32At(at + 4, uint32_t(img.Tell() - at));
  }
  void EmptyMaterials() { img.Put32(QMX_MATERIALS), img.Put32(12), img.Put32(0); }
  // Transform chunk of a matrix that only translates by t.
  void Transform(float tx = 0, float ty = 0, float tz = 0) {
    img.Put32(QMX_TRANSFORM), img.Put32(108);
    float v[9] = {tx, ty, tz, 0, 0, 0, 1, 1, 1};  // translation, rotation, scale
    for (float f : v) img.PutF32(f);
    float m[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, tx, ty, tz, 1};
    for (float f : m) img.PutF32(f);
  }
  void Properties(const std::string &t) {
    img.Put32(QMX_PROPERTIES), img.Put32(uint32_t(12 + t.size() + 1));
    img.Put32(uint32_t(t.size() + 1));
    img.PutString(t);
  }
  size_t BeginObject(uint32_t meshes, uint32_t instance = 0, float tx = 0) {
    size_t at = img.Tell();
    img.Put32(QMX_MESH_OBJECT), img.Put32(0), img.Put32(meshes);
    Transform(tx);
    Properties("");
    if (instance) img.Put32(QMX_INSTANCE), img.Put32(12), img.Put32(instance);
    return at;
  }
  void EndObject(size_t at) { img.Put32At(at + 4, uint32_t(img.Tell() - at)); }
  // A mesh chunk with one vertex per corner: corners.size() is a multiple of 3.
  void Mesh(const std::vector<TestVertex> &corners, int32_t material = -1) {
    uint32_t n = corners.empty() ? 0 : uint32_t(corners[0].uv.size() / 2);
    uint32_t stride = QMX_VertexStride(n), count = uint32_t(corners.size());
    uint32_t faces = count / 3;
    img.Put32(QMX_MESH);
    img.Put32(12 + (20 + count * stride) + (12 + 12 * faces));
    img.Put32(uint32_t(material));
    img.Put32(QMX_VERTICES), img.Put32(20 + count * stride), img.Put32(count);
    img.Put32(stride), img.Put32(QMX_VertexFormat(n));
    for (const TestVertex &v : corners) {
      for (float f : v.p) img.PutF32(f);
      for (float f : v.n) img.PutF32(f);
      for (uint32_t k = 0; k < 2 * n; k++) img.PutF32(v.uv[k]);
    }
    img.Put32(QMX_FACES), img.Put32(12 + 12 * faces), img.Put32(faces);
    for (uint32_t i = 0; i < count; i++) img.Put32(i);
    faceTotal = faces;
  }
  // Finishes: node count and face total.
  void Finish(uint32_t total) {
    img.Put32At(kQmxNodeCountOffset, nodes);
    img.Put32At(kQmxUserOffset + kQmxUserFaceTotal, total);
  }
  QmxImage img;
  uint32_t nodes = 0;
  uint32_t faceTotal = 0;
};

// Random corners drawn from a small pool of vertices, so that many repeat.
inline std::vector<TestVertex> RandomCorners(std::mt19937 &rng, size_t faces, uint32_t sets,
                                             size_t pool) {
  std::vector<TestVertex> base(pool);
  std::uniform_int_distribution<int> small(0, 3);
  for (TestVertex &v : base) {
    for (float &f : v.p) f = float(small(rng));
    for (float &f : v.n) f = float(small(rng)) * 0.25f;
    v.uv.resize(2 * sets);
    for (float &f : v.uv) f = float(small(rng)) * 0.5f;
  }
  std::vector<TestVertex> c(3 * faces);
  std::uniform_int_distribution<size_t> pick(0, pool - 1);
  for (TestVertex &v : c) v = base[pick(rng)];
  return c;
}
