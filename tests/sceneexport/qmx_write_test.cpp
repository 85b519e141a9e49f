// Writer: file layout, vertex merging by the first-match rule, size patching.
#include "qmx_write.h"

#include <gtest/gtest.h>

#include <random>

#include "image_builder.h"
#include "qmx_read.h"

namespace {

std::vector<uint8_t> Write(const QmxImage &img, QmxMerge merge = QmxMerge::Hashed) {
  std::vector<uint8_t> out;
  EXPECT_EQ(QMX_WriteImage(img.Data(), img.Size(), &out, merge), 0);
  return out;
}

QmxFile ReadOk(const std::vector<uint8_t> &bytes) {
  QmxFile f;
  std::string err;
  EXPECT_EQ(QMX_Read(bytes.data(), bytes.size(), &f, &err), 1) << err;
  return f;
}

TestVertex V(float x, float y, float z, float nx, float ny, float nz, float u, float v) {
  return {{x, y, z}, {nx, ny, nz}, {u, v}};
}

// A cube of 12 triangles: each face flat (own normal), uv per face corner.
std::vector<TestVertex> Cube() {
  std::vector<TestVertex> c;
  const float n[6][3] = {{0, 0, -1}, {0, 0, 1}, {0, -1, 0}, {1, 0, 0}, {0, 1, 0}, {-1, 0, 0}};
  for (int f = 0; f < 6; f++) {
    float p[4][3];
    for (int k = 0; k < 4; k++)
      for (int a = 0; a < 3; a++) p[k][a] = float((f * 7 + k * 3 + a) % 2);
    float uv[4][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
    int tri[6] = {0, 1, 2, 0, 2, 3};
    for (int k : tri)
      c.push_back(V(p[k][0], p[k][1], p[k][2], n[f][0], n[f][1], n[f][2], uv[k][0], uv[k][1]));
  }
  return c;
}

TEST(QmxWrite, RootOnlySceneLayout) {
  ImageBuilder b;
  size_t root = b.BeginNode("Scene Root");
  b.EmptyMaterials();
  b.EndNode(root, 0);
  b.Finish(0);
  std::vector<uint8_t> out = Write(b.img);
  ASSERT_EQ(out.size(), kQmxUserOffset + 84 + 16 + 11 + 12);
  EXPECT_EQ(std::memcmp(out.data(),
                        "QMX\0"
                        "0100",
                        8),
            0);
  const uint8_t *r = out.data() + kQmxUserOffset + 84;
  EXPECT_EQ(RT_GetLE32(r), QMX_NODE);
  EXPECT_EQ(RT_GetLE32(r + 4), 16u + 11 + 12);
  EXPECT_EQ(RT_GetLE32(r + 8), 0u);
  EXPECT_EQ(RT_GetLE32(r + 27), QMX_MATERIALS);
  EXPECT_EQ(RT_GetLE32(r + 31), 12u);
  EXPECT_EQ(RT_GetLE32(r + 35), 0u);
  ReadOk(out);
}

TEST(QmxWrite, BoxKeepsOneVertexPerDistinctCombination) {
  ImageBuilder b;
  size_t root = b.BeginNode("Scene Root");
  b.EmptyMaterials();
  size_t node = b.BeginNode("Box");
  size_t obj = b.BeginObject(1);
  std::vector<TestVertex> cube = Cube();
  // One corner differs from its twin only in v: it must stay separate.
  cube[3].uv[1] += 0.5f;
  b.Mesh(cube);
  b.EndObject(obj);
  b.EndNode(node, 0);
  b.EndNode(root, 1);
  b.Finish(12);
  std::vector<uint8_t> bytes = Write(b.img);
  QmxFile f = ReadOk(bytes);
  const QmxMeshChunk &m = f.root.children.at(0).mesh.meshes.at(0);
  // Per face 4 distinct corners; the changed corner adds one.
  EXPECT_EQ(m.vertexCount, 6u * 4 + 1);
  EXPECT_EQ(m.faceCount, 12u);
  // Every face corner points at a vertex with the original bytes.
  for (size_t i = 0; i < cube.size(); i++) {
    const uint8_t *v = m.vertices + size_t(RT_GetLE32(m.faces + 4 * i)) * m.stride;
    EXPECT_EQ(QMX_GetF32(v + 28), cube[i].uv[1]) << i;
    EXPECT_EQ(QMX_GetF32(v + 12), cube[i].n[0]) << i;
  }
  // Kept in order of first use: the first face's corners are 0, 1, 2.
  EXPECT_EQ(RT_GetLE32(m.faces), 0u);
  EXPECT_EQ(RT_GetLE32(m.faces + 4), 1u);
  EXPECT_EQ(RT_GetLE32(m.faces + 8), 2u);
}

// Every node and mesh object size equals its bytes in the file, in a tree with nested
// nodes, several meshes, a repeated instance and a helper after the merge.
TEST(QmxWrite, SizesConsistentAfterWriting) {
  std::mt19937 rng(7);
  ImageBuilder b;
  size_t root = b.BeginNode("Scene Root");
  b.EmptyMaterials();
  size_t a = b.BeginNode("A");
  size_t oa = b.BeginObject(2, 1);
  b.Mesh(RandomCorners(rng, 50, 1, 20));
  b.Mesh(RandomCorners(rng, 30, 2, 10));
  b.EndObject(oa);
  size_t c = b.BeginNode("A child");
  size_t oc = b.BeginObject(1);
  b.Mesh(RandomCorners(rng, 10, 0, 4));
  b.EndObject(oc);
  b.EndNode(c, 0);
  b.EndNode(a, 1);
  size_t r = b.BeginNode("repeat");
  size_t orp = b.BeginObject(0, 1);
  b.EndObject(orp);
  b.EndNode(r, 0);
  b.EndNode(root, 2);
  b.Finish(30 + 10);
  std::vector<uint8_t> out = Write(b.img);
  QmxFile f = ReadOk(out);  // the reader checks every size against its contents
  ASSERT_EQ(f.root.children.size(), 2u);
  EXPECT_LT(out.size(), b.img.Size());
  EXPECT_EQ(f.root.children[1].mesh.instance, 1u);
  // A repeated instance: 12 + 108 + (12 + 1) + 12 bytes.
  EXPECT_EQ(RT_GetLE32(out.data() + f.root.children[1].mesh.offset + 4), 12u + 108 + 13 + 12);
}

TEST(QmxWrite, HashedAndLinearMergeGiveIdenticalFiles) {
  std::mt19937 rng(1234);
  for (int round = 0; round < 20; round++) {
    ImageBuilder b;
    size_t root = b.BeginNode("Scene Root");
    b.EmptyMaterials();
    int nodes = 1 + round % 4;
    uint32_t total = 0;
    for (int i = 0; i < nodes; i++) {
      size_t n = b.BeginNode(std::to_string(i).insert(0, 1, 'n'));
      uint32_t meshes = 1 + uint32_t(rng() % 3);
      size_t o = b.BeginObject(meshes);
      for (uint32_t k = 0; k < meshes; k++)
        b.Mesh(RandomCorners(rng, 1 + rng() % 200, uint32_t(rng() % 9), 1 + rng() % 64));
      total += b.faceTotal;
      b.EndObject(o);
      b.EndNode(n, 0);
    }
    b.EndNode(root, uint32_t(nodes));
    b.Finish(total);
    std::vector<uint8_t> hashed = Write(b.img, QmxMerge::Hashed);
    std::vector<uint8_t> linear = Write(b.img, QmxMerge::Linear);
    ASSERT_EQ(hashed, linear) << "round " << round;
    ReadOk(hashed);
  }
}

TEST(QmxWrite, MergeFunctionsAgreeOnEdgeCases) {
  // Bytes decide, not values: 0.0 and -0.0 stay apart; equal NaN bytes merge.
  float data[][2] = {{0.0f, 1}, {-0.0f, 1}, {0.0f, 1}, {NAN, 2}, {NAN, 2}};
  uint32_t r1[5], r2[5];
  size_t k1 = QMX_MergeVertices(reinterpret_cast<uint8_t *>(data), 5, 8, r1);
  size_t k2 = QMX_MergeVerticesLinear(reinterpret_cast<uint8_t *>(data), 5, 8, r2);
  EXPECT_EQ(k1, 3u);
  EXPECT_EQ(k1, k2);
  for (int i = 0; i < 5; i++) EXPECT_EQ(r1[i], r2[i]);
  EXPECT_EQ(r1[2], 0u);
  EXPECT_EQ(QMX_MergeVertices(nullptr, 0, 24, nullptr), 0u);
}

TEST(QmxWrite, RefusesImageWithoutMagicOrVersion) {
  ImageBuilder b;
  size_t root = b.BeginNode("Scene Root");
  b.EmptyMaterials();
  b.EndNode(root, 0);
  for (size_t at : {size_t(0), size_t(4), size_t(7)}) {
    std::vector<uint8_t> img(b.img.Data(), b.img.Data() + b.img.Size());
    img[at] ^= 0x20;
    std::vector<uint8_t> out(5, 1);
    EXPECT_EQ(QMX_WriteImage(img.data(), img.size(), &out), 1);
    EXPECT_TRUE(out.empty());
  }
}

TEST(QmxWrite, PassesUnknownChunksThrough) {
  ImageBuilder b;
  size_t root = b.BeginNode("Scene Root");
  b.EmptyMaterials();
  size_t n = b.BeginNode("odd");
  b.img.Put32(0x0777), b.img.Put32(12), b.img.Put32(0xABCD);
  b.EndNode(n, 0);
  b.EndNode(root, 1);
  b.Finish(0);
  std::vector<uint8_t> out = Write(b.img);
  ASSERT_EQ(out.size(), b.img.Size());
  EXPECT_EQ(0, std::memcmp(out.data(), b.img.Data(), out.size()));
  QmxFile f = ReadOk(out);
  ASSERT_EQ(f.root.children.at(0).unknown.size(), 1u);
  EXPECT_EQ(f.root.children[0].unknown[0].id, 0x0777u);
}

// A mesh chunk without its vertex and face chunks is passed through unchanged (dropping it
// would leave the sizes of its object and node counting bytes the file does not hold).
TEST(QmxWrite, MalformedMeshChunkPassesThroughWithSizesKept) {
  ImageBuilder b;
  size_t root = b.BeginNode("Scene Root");
  b.EmptyMaterials();
  size_t n = b.BeginNode("odd mesh");
  size_t o = b.BeginObject(1);
  size_t mesh = b.img.Tell();
  b.Mesh({V(0, 0, 0, 0, 0, 1, 0, 0), V(1, 0, 0, 0, 0, 1, 0, 0), V(0, 1, 0, 0, 0, 1, 0, 0)});
  b.img.Put32At(mesh + 12, 0x0039);  // the vertex chunk's id
  b.EndObject(o);
  b.EndNode(n, 0);
  b.EndNode(root, 1);
  b.Finish(0);
  std::vector<uint8_t> out = Write(b.img);
  ASSERT_EQ(out.size(), b.img.Size());
  EXPECT_EQ(0, std::memcmp(out.data(), b.img.Data(), out.size()));
}

TEST(QmxImage, GrowsPastItsReserveAndClearsWithdrawnBytes) {
  QmxImage img;
  ASSERT_EQ(img.Reserve(64), 1);
  for (uint32_t i = 0; i < 100000; i++) img.Put32(i);
  EXPECT_FALSE(img.Failed());
  EXPECT_EQ(img.Size(), 400000u);
  EXPECT_EQ(img.Get32At(4 * 99999), 99999u);
  img.Seek(8);
  EXPECT_EQ(img.Get32At(8), 0u);
  EXPECT_EQ(img.Get32At(4 * 99999), 0u);
  EXPECT_EQ(img.Get32At(4), 1u);
}

TEST(QmxImage, BytesNeverWrittenReadAsZero) {
  // A fresh block may hold anything (the sanitizer's allocator fills it): what a write
  // skips over must still read as zero, in the reserve and past it.
  QmxImage img;
  ASSERT_EQ(img.Reserve(4096), 1);
  img.Put32At(64, 7);
  img.Put32At(1 << 20, 5);
  ASSERT_FALSE(img.Failed());
  for (size_t at = 0; at < (1 << 20); at += 4)
    if (at != 64) ASSERT_EQ(img.Get32At(at), 0u) << at;
  EXPECT_EQ(img.Get32At(64), 7u);
  EXPECT_EQ(img.Get32At(1 << 20), 5u);
}

}  // namespace
