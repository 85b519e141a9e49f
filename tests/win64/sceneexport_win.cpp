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
#include "se_export.h"

namespace {

// The process id keeps runs at the same time in separate folders. GetTempPathA ends its result
// with a backslash, so none is added.
std::string TempFolder() {
  char base[MAX_PATH];
  GetTempPathA(MAX_PATH, base);
  std::string dir = std::string(base) + "qmxwin" + std::to_string(GetCurrentProcessId());
  CreateDirectoryA(dir.c_str(), nullptr);
  return dir;
}

// Opens in binary mode so that CR and LF arrive as stored; c is an int so that a 0xFF byte differs
// from EOF.
std::vector<uint8_t> ReadAll(const std::string &path) {
  std::vector<uint8_t> b;
  std::FILE *f = RT_StreamOpen(path.c_str(), "rb");
  if (!f) return b;
  int c;
  while ((c = std::fgetc(f)) != EOF) b.push_back(uint8_t(c));
  std::fclose(f);
  return b;
}

TEST(SceneExportWin, ReadOnlyOutputIsAskedAndCleared) {
  std::string dir = TempFolder(), out = dir + "\\ro.qmx";
  std::FILE *f = RT_StreamOpen(out.c_str(), "wb");
  ASSERT_NE(f, nullptr);
  std::fputs("old", f);
  std::fclose(f);
  ASSERT_TRUE(SetFileAttributesA(out.c_str(), FILE_ATTRIBUTE_READONLY));
  EXPECT_EQ(RT_FileIsReadOnly(out.c_str()), 1);

  MemHost host;
  MemSystem sys;
  // Sends the configuration file into the temporary folder, where it is checked and deleted below.
  host.dirs[kPlugCfgDir] = dir;
  MemNode *n = host.AddNode("props");
  n->object = host.AddObject(kHelperClass);
  n->props = "a=1\r\nb=\n";  // bytes that text mode would change
  // Answering no must make the export return 0 and leave the three bytes of "old" in place.
  sys.answers = {kIdNo};
  QmxExporter e(sys);
  EXPECT_EQ(e.DoExport(out.c_str(), nullptr, &host, 0, 0x300), 0);
  EXPECT_EQ(ReadAll(out).size(), 3u);
  sys.answers = {kIdYes};
  ASSERT_EQ(e.DoExport(out.c_str(), nullptr, &host, 0, 0x300), 1);
  EXPECT_EQ(RT_FileIsReadOnly(out.c_str()), 0);
  std::vector<uint8_t> b = ReadAll(out);
  QmxFile file;
  std::string err;
  ASSERT_EQ(QMX_Read(b.data(), b.size(), &file, &err), 1) << err;
  ASSERT_EQ(file.root.children.size(), 1u);
  // The 8 bytes must come back unchanged; text mode would have written 10, with a CR added before
  // each LF.
  EXPECT_EQ(file.root.children[0].properties, "a=1\r\nb=\n");
  EXPECT_EQ(ReadAll(dir + "\\Meshward.cfg"), (std::vector<uint8_t>{1, 0, 0, 0, 1, 0, 0}));
  // Both files go first, since RemoveDirectoryA removes only an empty folder.
  DeleteFileA(out.c_str());
  DeleteFileA((dir + "\\Meshward.cfg").c_str());
  RemoveDirectoryA(dir.c_str());
}

}  // namespace
