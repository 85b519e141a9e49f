// Material record and mesh chunk builders.
#include "qmx_chunks.h"

#include <gmock/gmock.h>

#include "image_builder.h"
#include "qmx_read.h"
#include "qmx_write.h"

namespace {

using ::testing::ElementsAre;

// Builds material records and a mesh chunk as raw bytes and checks their sizes and fields at fixed
// offsets. Two tests then place those bytes in an ImageBuilder tree, run it through QMX_WriteImage
// and read the result with QMX_Read, so builder, writer and reader must agree on the layout. Short
// text fields are cut or zero-padded to a fixed width, and equal vertices are merged by the
// writer, not by the chunk builder.
TEST(QmxChunks, StandardRecordNameField) {
  struct Case {
    std::string name;
    std::vector<uint8_t> field;
  } cases[] = {{"ab", {'a', 'b', 0, 0}},
               {"Mat1a", {'M', 'a', 't', '1'}},
               {"", {0, 0, 0, 0}},
               {"wxyz", {'w', 'x', 'y', 'z'}}};
  for (const Case &c : cases) {
    std::vector<uint8_t> r = QMX_StandardRecord(0, c.name, 0, {});
    // Without maps a record is five 4-byte words: id, size, shading, name field, map mask. The
    // slice below relies on this size.
    ASSERT_EQ(r.size(), 20u);
    EXPECT_EQ(std::vector<uint8_t>(r.begin() + 12, r.begin() + 16), c.field) << c.name;
  }
  // Mat1a and Mat1b with equal maps give equal bytes.
  EXPECT_EQ(QMX_StandardRecord(1, "Mat1a", 1, {{3, "a.tga"}}),
            QMX_StandardRecord(1, "Mat1b", 1, {{3, "a.tga"}}));
}

TEST(QmxChunks, RecordsReadBack) {
  ImageBuilder b;
  size_t root = b.BeginNode("Scene Root");
  std::vector<uint8_t> s = QMX_StandardRecord(2, "wall", 0x001, {{0x13, "wall.tga"}});
  EXPECT_EQ(s.size(), 37u);
  std::vector<uint8_t> k =
      QMX_KorvaRecord(1, "ROCKY", "AL", "grow", "", "Korva", {{0x010003, "a.tga"}, {0x080010, ""}});
  // 32 fixed bytes, "Korva" with its zero, then per texture 8 bytes plus the name with its zero.
  // An empty name still takes one byte, so the record has 61.
  EXPECT_EQ(k.size(), 32u + 6 + (8 + 6) + (8 + 1));
  // The mask joins the kind bits of both entries: 0x010000 | 0x080000 = 0x090000. Their low bits
  // 0x03 and 0x10 are left out.
  EXPECT_EQ(RT_GetLE32(k.data() + 12), 0x090000u);
  b.img.Put32(QMX_MATERIALS), b.img.Put32(uint32_t(12 + s.size() + k.size())), b.img.Put32(2);
  b.img.PutBytes(s.data(), s.size());
  b.img.PutBytes(k.data(), k.size());
  b.EndNode(root, 0);
  b.Finish(0);
  std::vector<uint8_t> out;
  // The writer returns 0 on success, the reader 1.
  ASSERT_EQ(QMX_WriteImage(b.img.Data(), b.img.Size(), &out), 0);
  QmxFile f;
  std::string err;
  ASSERT_EQ(QMX_Read(out.data(), out.size(), &f, &err), 1) << err;
  ASSERT_EQ(f.materials.size(), 2u);
  EXPECT_EQ(f.materials[0].shading, 2u);
  EXPECT_EQ(f.materials[0].maps.at(0).file, "wall.tga");
  EXPECT_EQ(std::string(f.materials[1].collision), "ROCK");
  EXPECT_EQ(std::string(f.materials[1].transparency), "AL");
  EXPECT_EQ(f.materials[1].grow, 'g');
  EXPECT_EQ(f.materials[1].grass, 0);
  EXPECT_EQ(f.materials[1].name, "Korva");
  EXPECT_EQ(f.materials[1].maps.at(1).file, "");
}

TEST(QmxChunks, MeshChunkMergesOnWrite) {
  ImageBuilder b;
  size_t root = b.BeginNode("Scene Root");
  b.EmptyMaterials();
  size_t n = b.BeginNode("quad");
  size_t o = b.BeginObject(1);
  float q[4][8] = {{0, 0, 0, 0, 0, 1, 0, 0},
                   {1, 0, 0, 0, 0, 1, 1, 0},
                   {1, 1, 0, 0, 0, 1, 1, 1},
                   {0, 1, 0, 0, 0, 1, 0, 1}};
  int corners[6] = {0, 1, 2, 0, 2, 3};
  std::vector<uint8_t> bytes;
  for (int c : corners) {
    const uint8_t *p = reinterpret_cast<const uint8_t *>(q[c]);
    bytes.insert(bytes.end(), p, p + 32);
  }
  // Still six unmerged corners: 12 + 20 + 192 + 12 + 24 = 260 bytes, the last 24 being six 4-byte
  // indices.
  EXPECT_EQ(QMX_PutMeshChunk(b.img, -1, 1, bytes.data(), 2), 12u + 20 + 6 * 32 + 12 + 24);
  b.EndObject(o);
  b.EndNode(n, 0);
  b.EndNode(root, 1);
  b.Finish(2);
  std::vector<uint8_t> out;
  ASSERT_EQ(QMX_WriteImage(b.img.Data(), b.img.Size(), &out), 0);
  QmxFile f;
  std::string err;
  ASSERT_EQ(QMX_Read(out.data(), out.size(), &f, &err), 1) << err;
  const QmxMeshChunk &m = f.root.children.at(0).mesh.meshes.at(0);
  EXPECT_EQ(m.vertexCount, 4u);
  std::vector<uint32_t> idx;
  for (int i = 0; i < 6; i++) idx.push_back(RT_GetLE32(m.faces + 4 * i));
  // Corners 0, 1, 2 are new, 0 and 2 then match kept vertices, and 3 becomes the fourth.
  EXPECT_THAT(idx, ElementsAre(0, 1, 2, 0, 2, 3));
}

}  // namespace
