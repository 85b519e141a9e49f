// Reader and checker: accepts written files, rejects damaged ones with the offset and
// chunk named, never reads outside the buffer (truncations and corruptions run under the
// sanitizers, each in a buffer of its own size).
#include <gtest/gtest.h>

#include <functional>
#include <random>

#include "image_builder.h"
#include "qmx_read.h"
#include "qmx_write.h"

namespace {

// A file with a material list of one standard and one KorvaMat record, a mesh node with a
// child, a camera and a helper.
std::vector<uint8_t> SampleFile() {
  std::mt19937 rng(3);
  ImageBuilder b;
  size_t root = b.BeginNode("Scene Root");
  size_t ml = b.img.Tell();
  b.img.Put32(QMX_MATERIALS), b.img.Put32(0), b.img.Put32(2);
  // standard: name "ab", diffuse map "wall.tga"
  b.img.Put32(QMX_STANDARD_MATERIAL), b.img.Put32(20 + 8 + 9), b.img.Put32(1);
  b.img.PutBytes("ab\0\0", 4);
  b.img.Put32(0x001);
  b.img.Put32(9), b.img.Put32(3);
  b.img.PutString("wall.tga");
  // KorvaMat: name "rock", one texture entry of kind 0x010000
  b.img.Put32(QMX_KORVA_MATERIAL), b.img.Put32(32 + 5 + 8 + 6), b.img.Put32(0);
  b.img.Put32(0x010000);
  b.img.PutBytes("ROCK", 4), b.img.PutBytes("NONE", 4);
  b.img.PutBytes("g\0\0\0", 4);
  b.img.Put32(5);
  b.img.PutString("rock");
  b.img.Put32(0x010013), b.img.Put32(6);
  b.img.PutString("r.tga");
  b.img.Put32At(ml + 4, uint32_t(b.img.Tell() - ml));
  size_t a = b.BeginNode("mesh");
  size_t o = b.BeginObject(2);
  b.Mesh(RandomCorners(rng, 8, 1, 5), 0);
  b.Mesh(RandomCorners(rng, 4, 0, 3), 1);
  b.EndObject(o);
  size_t c = b.BeginNode("cam");
  b.img.Put32(QMX_CAMERA), b.img.Put32(36);
  for (int i = 0; i < 7; i++) b.img.PutF32(0.5f);
  b.EndNode(c, 0);
  b.EndNode(a, 1);
  size_t h = b.BeginNode("helper");
  b.Transform();
  b.Properties("a=1");
  b.img.Put32(QMX_BOX), b.img.Put32(20);
  for (int i = 0; i < 3; i++) b.img.PutF32(2);
  b.EndNode(h, 0);
  b.EndNode(root, 2);
  b.Finish(4);
  std::vector<uint8_t> out;
  QMX_WriteImage(b.img.Data(), b.img.Size(), &out);
  return out;
}

std::string ReadError(const std::vector<uint8_t> &bytes) {
  QmxFile f;
  std::string err;
  std::vector<uint8_t> copy(bytes);  // exact size, so a sanitizer sees any overrun
  EXPECT_EQ(QMX_Read(copy.data(), copy.size(), &f, &err), 0);
  return err;
}

TEST(QmxRead, ReadsTheSampleTree) {
  std::vector<uint8_t> file = SampleFile();
  QmxFile f;
  std::string err;
  ASSERT_EQ(QMX_Read(file.data(), file.size(), &f, &err), 1) << err;
  ASSERT_EQ(f.materials.size(), 2u);
  EXPECT_EQ(f.materials[0].name, "ab");
  EXPECT_EQ(f.materials[0].maps.at(0).file, "wall.tga");
  EXPECT_EQ(f.materials[1].name, "rock");
  EXPECT_EQ(std::string(f.materials[1].collision), "ROCK");
  EXPECT_EQ(f.root.children.at(0).mesh.meshes.size(), 2u);
  EXPECT_EQ(f.root.children[0].children.at(0).kind, QmxNodeKind::Camera);
  EXPECT_EQ(f.root.children.at(1).kind, QmxNodeKind::Helper);
  EXPECT_EQ(f.root.children[1].properties, "a=1");
  EXPECT_EQ(f.root.children[1].box[1], 2.0f);
}

TEST(QmxRead, RejectsEveryTruncation) {
  std::vector<uint8_t> file = SampleFile();
  for (size_t n = 0; n < file.size(); n++) {
    std::vector<uint8_t> prefix(file.begin(), file.begin() + long(n));
    QmxFile f;
    std::string err;
    ASSERT_EQ(QMX_Read(prefix.data(), prefix.size(), &f, &err), 0) << n;
    ASSERT_FALSE(err.empty());
  }
}

TEST(QmxRead, SurvivesSingleByteCorruptions) {
  std::vector<uint8_t> file = SampleFile();
  size_t rejected = 0, tried = 0;
  for (size_t at = kQmxUserOffset; at < file.size(); at++) {
    for (uint8_t x : {uint8_t(0x01), uint8_t(0x80), uint8_t(0xFF)}) {
      std::vector<uint8_t> bad(file);
      bad[at] ^= x;
      QmxFile f;
      std::string err;
      tried++;
      if (!QMX_Read(bad.data(), bad.size(), &f, &err)) rejected++;
    }
  }
  // Float data may change freely; structure fields may not.
  EXPECT_GT(rejected, tried / 4);
}

struct Damage {
  const char *what;
  std::function<void(std::vector<uint8_t> &, const QmxFile &)> apply;
  const char *expect;
};

TEST(QmxRead, NamesOffsetAndChunkOfTheFault) {
  std::vector<uint8_t> file = SampleFile();
  QmxFile f;
  ASSERT_EQ(QMX_Read(file.data(), file.size(), &f, nullptr), 1);
  const QmxMeshChunk &m0 = f.root.children[0].mesh.meshes[0];
  size_t faces0 = size_t(m0.faces - file.data());
  size_t root = f.root.offset;
  const Damage cases[] = {
      {"magic", [](auto &b, auto &) { b[1] = 'X'; }, "magic"},
      {"version", [](auto &b, auto &) { b[7] = '1'; }, "version"},
      {"face index", [&](auto &b, auto &) { QMX_Put32(&b[faces0 + 4], m0.vertexCount); },
       "face chunk (id 0x0033): face 0 uses vertex"},
      {"material index", [&](auto &b, auto &) { QMX_Put32(&b[m0.offset + 8], 2); },
       "material index 2 outside"},
      {"child count", [&](auto &b, auto &) { QMX_Put32(&b[root + 8], 3); }, "child count 3 but 2"},
      {"name terminator", [&](auto &b, auto &) { b[root + 16 + 10] = 'x'; }, "not terminated"},
      {"mesh count",
       [&](auto &b, auto &fl) { QMX_Put32(&b[fl.root.children[0].mesh.offset + 8], 1); },
       "mesh count 1 but 2"},
      {"face total", [](auto &b, auto &) { QMX_Put32(&b[kQmxUserOffset + 16], 5); },
       "face total 5"},
      {"node count", [](auto &b, auto &) { QMX_Put32(&b[12], 2); }, "node count 2"},
      {"trailing bytes", [](auto &b, auto &) { b.push_back(0); }, "follow the root node"},
      // Found by fuzzing: the writer ends a node at id 0, so the reader must not skip it.
      {"chunk id 0",
       [](auto &b, auto &fl) { QMX_Put32(&b[fl.root.children[1].offset + 16 + 7 + 108 + 16], 0); },
       "id 0 is no chunk"},
      // Found by fuzzing: after a box the writer ends the node, so nothing else may follow.
      {"chunk after box",
       [](auto &b, auto &fl) { QMX_Put32(&b[fl.root.children[1].offset + 16 + 7], 0x0777); },
       "follows the completed content"},
      {"map name", [&](auto &b, auto &fl) { b[fl.materials[0].offset + 28 + 8] = 'x'; },
       "map file name"},
  };
  for (const Damage &d : cases) {
    std::vector<uint8_t> bad(file);
    d.apply(bad, f);
    std::string err = ReadError(bad);
    EXPECT_NE(err.find(d.expect), std::string::npos) << d.what << ": " << err;
    EXPECT_EQ(err.rfind("offset 0x", 0), 0u) << d.what << ": " << err;
  }
}

TEST(QmxRead, DeepNestingIsRefused) {
  ImageBuilder b;
  std::vector<size_t> open;
  open.push_back(b.BeginNode("r"));
  b.EmptyMaterials();
  for (int i = 0; i < 1100; i++) open.push_back(b.BeginNode("n"));
  for (size_t i = open.size(); i-- > 0;) b.EndNode(open[i], i + 1 < open.size() ? 1 : 0);
  b.Finish(0);
  std::vector<uint8_t> bytes(b.img.Data(), b.img.Data() + b.img.Size());
  EXPECT_NE(ReadError(bytes).find("nested deeper"), std::string::npos);
}

}  // namespace
