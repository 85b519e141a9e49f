// A JSON scene with every material kind through qmxexport: the file passes qmx check, and
// qmx dump shows the material records with their texture entries.
#include <gmock/gmock.h>

#include <fstream>
#include <sstream>

#include "os.h"
#include "stage_fixture.h"

namespace {

using ::testing::HasSubstr;

// Output comes back as the return value and the exit code through status, so a caller can check st
// first and stream the text into a failed assertion.
std::string Shell(const std::string &cmd, int *status) {
  std::string out;
  *status = pt_test::RunShell(cmd, &out);
  return out;
}

TEST(SceneJson, EveryMaterialKindExportsAndChecks) {
  pt_test::TempDir dir;
  std::string scene = std::string(STAGES_SCENES) + "/all_materials.json";
  std::string out = dir.File("all.qmx");
  int st = -1;
  std::string log = Shell("cd '" + dir.path + "' && " + std::string(QMXEXPORT_EXE) + " '" + scene +
                              "' '" + out + "' --options 0xF00 2>&1",
                          &st);
  ASSERT_EQ(st, 0) << log;
  EXPECT_THAT(log, HasSubstr("Texture noise is not a bitmap !"));
  EXPECT_THAT(log, HasSubstr("Material \"Glass\" has not 'Standart' or 'KorvaMat' type."));
  EXPECT_THAT(log, HasSubstr("Something is wrong"));
  std::string check = Shell(std::string(QMX_EXE) + " check '" + out + "' 2>&1", &st);
  EXPECT_EQ(st, 0) << check;
  std::string dump = Shell(std::string(QMX_EXE) + " dump '" + out + "' 2>&1", &st);
  ASSERT_EQ(st, 0) << dump;
  EXPECT_THAT(dump, HasSubstr("material list (0x1000): 4 records"));
  EXPECT_THAT(dump, HasSubstr("standard (0x1001)"));
  EXPECT_THAT(dump, HasSubstr("KorvaMat (0x1002)"));
  EXPECT_THAT(dump, HasSubstr("\"wall.tga\""));
  EXPECT_THAT(dump, HasSubstr("\"light.dds\""));
  EXPECT_THAT(dump, HasSubstr("\"STON\""));

  // The mesh chunks read below keep pointers into this buffer, so bytes has to outlive f and stay
  // unmodified.
  std::vector<uint8_t> bytes = pt_test::ReadBytes(out);
  QmxFile f;
  std::string err;
  ASSERT_EQ(QMX_Read(bytes.data(), bytes.size(), &f, &err), 1) << err;
  ASSERT_EQ(f.materials.size(), 4u);  // Brick, Floor, Plain, NoGen
  EXPECT_EQ(f.materials[0].name, "Bric");
  EXPECT_EQ(f.materials[0].mapMask, 0x007u);
  EXPECT_EQ(f.materials[1].name, "Floor");
  // Five distinct bits joined by OR, 0xE30000 in total, so a missing or an extra texture entry
  // fails the comparison.
  EXPECT_EQ(f.materials[1].mapMask, 0x010000u | 0x020000u | 0x800000u | 0x200000u | 0x400000u);
  const QmxNode &wall = f.root.children.at(0);
  // faces with ids 0..4 over four slots: Brick, empty, Floor, Glass (no record), Brick
  std::vector<int32_t> mats;
  // One chunk is expected per material index, in order of first use. Id 4 wraps over the four
  // slots to slot 0, so faces 0 and 4 share index 0; the empty slot 1 and Glass in slot 3 both
  // fall under -1; Floor gives 1.
  for (const QmxMeshChunk &m : wall.mesh.meshes) mats.push_back(m.material);
  EXPECT_EQ(mats, (std::vector<int32_t>{0, -1, 1}));
  bool thumb = false;
  // A single nonzero byte is enough; the picture itself is not compared.
  for (size_t i = 0; i < kQmxThumbSize; i++) thumb |= f.thumbnail[i] != 0;
  EXPECT_TRUE(thumb);
}

}  // namespace
