// The tools end to end: qmxexport on a JSON scene, then qmx check, dump and obj.
#include <gmock/gmock.h>

#include <cstdlib>

#include "export_fixture.h"
#include "image_builder.h"
#include "qmx_write.h"

namespace {

using ::testing::HasSubstr;

// Runs the command-line tools as separate processes and judges them by exit code, printed text and
// the files they leave. Three tests start from the scene that Scene() writes, export it and then
// inspect or damage the result; the last builds a QMX image in memory and needs no export. Inputs,
// outputs and the exporter's settings file share the fixture's dir, which is fresh for each test.
struct Tools : ::testing::Test {
  TempDir dir;
  std::string Scene() {
    // plugcfgDir points at dir, so a test can plant or look for the settings file there. Nodes one
    // and two name the same object, which is what makes dump report a repeated instance.
    std::string s = R"({"host": {"plugcfgDir": ")" + dir.path + R"("},
      "objects": [{"name": "tri", "mesh": {"verts": [[0,0,0],[1,0,0],[0,1,0]], "faces": [[0,1,2]]}}],
      "root": {"children": [
        {"name": "one", "object": "tri", "tm": {"pos": [10, 0, 0]}},
        {"name": "two", "object": "tri"},
        {"name": "line", "object": {"kind": "shape"},
         "children": [{"name": "cam", "object": {"kind": "camera"}}]}]}})";
    std::string path = dir.File("scene.json");
    WriteBytes(path, std::vector<uint8_t>(s.begin(), s.end()));
    return path;
  }
};

TEST_F(Tools, ExportCheckDumpObj) {
  std::string scene = Scene(), out = dir.File("s.qmx"), text;
  ASSERT_EQ(
      pt_test::RunShell(
          std::string(QMXEXPORT_EXE) + " " + scene + " " + out + " --comment 'hi there'", &text),
      0)
      << text;
  EXPECT_THAT(text, HasSubstr("User Error: You have some Shape(s)"));
  ASSERT_EQ(pt_test::RunShell(std::string(QMX_EXE) + " check " + out, &text), 0) << text;
  EXPECT_THAT(text, HasSubstr("consistent"));
  ASSERT_EQ(pt_test::RunShell(std::string(QMX_EXE) + " dump " + out, &text), 0);
  EXPECT_THAT(text, HasSubstr("\"hi there\""));
  EXPECT_THAT(text, HasSubstr("name \"cam\""));
  EXPECT_THAT(text, HasSubstr("(repeated instance)"));
  ASSERT_EQ(
      pt_test::RunShell(std::string(QMX_EXE) + " obj " + out + " " + dir.File("s.obj"), &text), 0);
  EXPECT_GT(ReadBytes(dir.File("s.obj")).size(), 0u);
  // The word gave the settings (0x300): the plug-in's settings file is not made.
  EXPECT_TRUE(ReadBytes(dir.File("Meshward.cfg")).empty());
}

// Settings from the command line: the run neither reads nor rewrites the settings file, so
// one that another plug-in version wrote does not fail it. Without 0x200 the file is used.
TEST_F(Tools, CommandLineSettingsLeaveTheSettingsFileAlone) {
  std::string scene = Scene(), out = dir.File("s.qmx"), cfg = dir.File("Meshward.cfg"), text;
  WriteBytes(cfg, {2, 0, 0, 0, 1, 1, 1});
  ASSERT_EQ(pt_test::RunShell(std::string(QMXEXPORT_EXE) + " " + scene + " " + out, &text), 0)
      << text;
  EXPECT_EQ(ReadBytes(cfg), (std::vector<uint8_t>{2, 0, 0, 0, 1, 1, 1}));
  // 0x100 lacks the 0x200 bit, so this run does read the planted file, and fails with exit code 1.
  EXPECT_EQ(pt_test::RunShell(
                std::string(QMXEXPORT_EXE) + " " + scene + " " + out + " --options 0x100", &text),
            1);
  EXPECT_THAT(text, HasSubstr("Meshward.cfg is unreadable or of a newer version"));
  // With the file gone the same command succeeds and writes a new one, so the failure came from
  // the file's content and not from the options.
  std::filesystem::remove(cfg);
  ASSERT_EQ(pt_test::RunShell(
                std::string(QMXEXPORT_EXE) + " " + scene + " " + out + " --options 0x100", &text),
            0)
      << text;
  EXPECT_EQ(ReadBytes(cfg), (std::vector<uint8_t>{1, 0, 0, 0, 1, 0, 0}));
}

TEST_F(Tools, CheckRejectsDamageAndExportRejectsBadInput) {
  std::string scene = Scene(), out = dir.File("s.qmx"), text;
  ASSERT_EQ(pt_test::RunShell(std::string(QMXEXPORT_EXE) + " " + scene + " " + out), 0);
  std::vector<uint8_t> b = ReadBytes(out);
  // The file now stops three bytes short, and check must say at which offset it gave up.
  b.resize(b.size() - 3);
  WriteBytes(dir.File("bad.qmx"), b);
  EXPECT_EQ(pt_test::RunShell(std::string(QMX_EXE) + " check " + dir.File("bad.qmx"), &text), 1);
  EXPECT_THAT(text, HasSubstr("offset 0x"));
  EXPECT_EQ(pt_test::RunShell(std::string(QMX_EXE) + " check " + dir.File("missing.qmx"), &text),
            1);
  WriteBytes(dir.File("bad.json"), {'{', '"', 'r'});
  EXPECT_EQ(
      pt_test::RunShell(std::string(QMXEXPORT_EXE) + " " + dir.File("bad.json") + " " + out, &text),
      1);
  EXPECT_THAT(text, HasSubstr("not a JSON text"));
  // A malformed command line gives 2, here a bad options word and below no arguments at all, while
  // input that is missing, damaged or not JSON gives 1.
  EXPECT_EQ(pt_test::RunShell(
                std::string(QMXEXPORT_EXE) + " " + scene + " " + out + " --options zz", &text),
            2);
  EXPECT_EQ(pt_test::RunShell(std::string(QMXEXPORT_EXE), &text), 2);
}

TEST_F(Tools, ObjIsInWorldSpaceWithInstances) {
  ImageBuilder b;
  size_t root = b.BeginNode("Scene Root");
  b.EmptyMaterials();
  size_t n1 = b.BeginNode("first one");
  size_t o1 = b.BeginObject(1, 1, 10);
  b.Mesh({{{0, 0, 0}, {0, 0, 1}, {}}, {{1, 0, 0}, {0, 0, 1}, {}}, {{0, 1, 0}, {0, 0, 1}, {}}});
  b.EndObject(o1);
  b.EndNode(n1, 0);
  size_t n2 = b.BeginNode("second");
  // No Mesh call follows: this object carries no geometry of its own and repeats that of the
  // first, placed at x -5.
  size_t o2 = b.BeginObject(0, 1, -5);
  b.EndObject(o2);
  b.EndNode(n2, 0);
  b.EndNode(root, 2);
  b.Finish(1);
  std::vector<uint8_t> file;
  ASSERT_EQ(QMX_WriteImage(b.img.Data(), b.img.Size(), &file), 0);
  WriteBytes(dir.File("i.qmx"), file);
  std::string text;
  ASSERT_EQ(
      pt_test::RunShell(
          std::string(QMX_EXE) + " obj " + dir.File("i.qmx") + " " + dir.File("i.obj"), &text),
      0)
      << text;
  std::vector<uint8_t> obj = ReadBytes(dir.File("i.obj"));
  std::string s(obj.begin(), obj.end());
  // The vertex at x 1, moved by the object's 10, comes out at 11. The space in the node name
  // becomes an underscore.
  EXPECT_THAT(s, HasSubstr("g first_one_0\nv 10 0 0\nvn 0 0 1\nv 11 0 0\n"));
  EXPECT_THAT(s, HasSubstr("g second_0\nv -5 0 0\n"));
  // OBJ indices count through the whole file: the first group used 1 to 3, so the second
  // instance's triangle is 4 to 6.
  EXPECT_THAT(s, HasSubstr("f 4//4 5//5 6//6\n"));
}

}  // namespace
