// Scene export on real Win32: the read-only attribute of the output file, binary files
// (no CR LF translation) and a full export run over the in-memory host.
#include <gtest/gtest.h>
#include <windows.h>

#include <cstdio>
#include <string>
#include <vector>

#include "memhost/memhost.h"
#include "qmx_read.h"
#include "rt.h"
#include "rt_files.h"
#include "se_export.h"
#include "se_mesh.h"
#include "temp_dir.h"

namespace {

// A face count whose records fit the 32-bit size fields in 64-bit arithmetic but not in a
// 32-bit process (8 x 2^28 words) is refused, not thrown past the export run.
TEST(SceneExportWin, MeshTooLargeForTheProcessIsRefused) {
  for (uint32_t faces : {0x10000000u, 0x1FFFFFFFu, 0xFFFFFFFFu}) {
    SE_WorkMesh w;
    EXPECT_EQ(w.Init(faces), 0) << faces;
    EXPECT_EQ(w.FaceCount(), 0u);
  }
}

TEST(SceneExportWin, ReadOnlyOutputIsAskedAndCleared) {
  pt_test::TempDir tmp("qmxwin");
  ASSERT_FALSE(tmp.path.empty());
  std::string dir = tmp.path, out = dir + "\\ro.qmx";
  std::FILE *f = RT_StreamOpen(out.c_str(), "wb");
  ASSERT_NE(f, nullptr);
  std::fputs("old", f);
  std::fclose(f);
  ASSERT_TRUE(SetFileAttributesA(out.c_str(), FILE_ATTRIBUTE_READONLY));
  EXPECT_EQ(RT_FileIsReadOnly(out.c_str()), 1);

  MemHost host;
  MemSystem sys;
  host.dirs[kPlugCfgDir] = dir;
  MemNode *n = host.AddNode("props");
  n->object = host.AddObject(kHelperClass);
  n->props = "a=1\r\nb=\n";  // bytes that text mode would change
  sys.answers = {kIdNo};
  QmxExporter e(sys);
  EXPECT_EQ(e.DoExport(out.c_str(), nullptr, &host, 0, 0x300), 0);
  EXPECT_EQ(pt_test::RtReadBytes(out).size(), 3u);
  sys.answers = {kIdYes};
  ASSERT_EQ(e.DoExport(out.c_str(), nullptr, &host, 0, 0x300), 1);
  EXPECT_EQ(RT_FileIsReadOnly(out.c_str()), 0);
  std::vector<uint8_t> b = pt_test::RtReadBytes(out);
  QmxFile file;
  std::string err;
  ASSERT_EQ(QMX_Read(b.data(), b.size(), &file, &err), 1) << err;
  ASSERT_EQ(file.root.children.size(), 1u);
  EXPECT_EQ(file.root.children[0].properties, "a=1\r\nb=\n");
  EXPECT_EQ(pt_test::RtReadBytes(dir + "\\Meshward.cfg"),
            (std::vector<uint8_t>{1, 0, 0, 0, 1, 0, 0}));
}

}  // namespace
