// The patch engine over real Win32 (under Wine): the read-only attribute of destination
// files (cleared when overwritten, put back when a failed copy is undone), a patch
// applied with Win32 renames, the free-space query on a drive and on a network path,
// and the game start through CreateProcessW with its working folder and quoted command
// line (a batch file stands in for the game and reports what it received).
#include <gtest/gtest.h>

#include <string>

#include "bf.h"
#include "cbf_write.h"
#include "copy_rig.h"
#include "ml.h"
#include "ptch_app.h"
#include "ptch_engine.h"
#include "ptch_version.h"
#include "rt.h"
#include "rt_files.h"

namespace {

const char kTable[] = "#192:\n#ENG Cannot create file\n#193:\n#ENG Cannot write file\n";

class EngineWin : public pt_test::CopyRig {
 protected:
  EngineWin() : CopyRig("ptch_engine_win", kTable, sizeof kTable - 1) {}
  void Mount(const char *const (*members)[2], int count) {
    std::string archive = root + "\\patch.cbf";
    CBF_Writer *w = CBF_WriterCreate(archive.c_str(), 1, 0);
    ASSERT_NE(w, nullptr);
    for (int i = 0; i < count; i++)
      ASSERT_EQ(CBF_WriterAddData(w, members[i][0], members[i][1], RT_StrLen(members[i][1]),
                                  CBF_WRITE_LZW, 0x20, 0),
                0u);
    ASSERT_EQ(CBF_WriterFinish(w), 0u);
    MountArchive(archive);
  }
};

int FailReplace(void *context, uint32_t step, uint32_t index) {
  return step == PTCH_STEP_REPLACE && index == *(uint32_t *)context;
}

TEST_F(EngineWin, ReadOnlyOriginalsAreReplacedOrPutBack) {
  static const char *const members[][2] = {
      {"patch\\a.txt", "new a"}, {"patch\\b.txt", "new b"}, {"patch\\Deep\\Er\\c.txt", "new c"}};
  pt_test::RtWriteFile(game + "\\a.txt", "old a");
  pt_test::RtWriteFile(game + "\\b.txt", "old b");
  ASSERT_EQ(RT_SetAttributes((game + "\\a.txt").c_str(), RT_ATTR_READONLY), 0u);
  Mount(members, 3);

  // The third replacement fails: a.txt and b.txt were replaced and are put back.
  uint32_t failAt = 2;
  PTCH_SetFaultHook(FailReplace, &failAt);
  EXPECT_EQ(Run(), PTCH_POLL_FAILED);
  EXPECT_EQ(pt_test::RtReadAll(game + "\\a.txt", "<missing>"), "old a");
  EXPECT_EQ(pt_test::RtReadAll(game + "\\b.txt", "<missing>"), "old b");
  EXPECT_NE(RT_GetAttributes((game + "\\a.txt").c_str()) & RT_ATTR_READONLY, 0u);
  EXPECT_EQ(RT_GetAttributes((game + "\\deep").c_str()), RT_ATTR_INVALID);
  RT_FindData d;
  int entries = 0;
  if (RT_Handle f = RT_FindOpen(game.c_str(), &d)) {
    do entries++;
    while (RT_FindNext(f, &d));
    RT_FindClose(f);
  }
  EXPECT_EQ(entries, 2);  // no temporary or backup file left

  PTCH_SetFaultHook(nullptr, nullptr);
  EXPECT_EQ(Run(), PTCH_POLL_SUCCEEDED);
  EXPECT_EQ(pt_test::RtReadAll(game + "\\a.txt", "<missing>"), "new a");
  EXPECT_EQ(RT_GetAttributes((game + "\\a.txt").c_str()) & RT_ATTR_READONLY, 0u);
  EXPECT_EQ(pt_test::RtReadAll(game + "\\deep\\er\\c.txt", "<missing>"), "new c");
}

TEST_F(EngineWin, OpenDestFileClearsReadOnlyAndMakesFolders) {
  std::string ro = game + "\\ro.txt";
  pt_test::RtWriteFile(ro, "old");
  ASSERT_EQ(RT_SetAttributes(ro.c_str(), RT_ATTR_READONLY | RT_ATTR_ARCHIVE), 0u);
  for (const std::string &path : {ro, game + "\\x\\y\\z\\deep.bin"}) {
    RT_Handle f = PTCH_OpenDestFile(path.c_str());
    ASSERT_NE(f, nullptr) << path;
    EXPECT_EQ(RT_FileWrite(f, "new", 3), 0u);
    RT_FileClose(f);
    EXPECT_EQ(pt_test::RtReadAll(path, "<missing>"), "new");
  }
  uint32_t attributes = RT_GetAttributes(ro.c_str());
  EXPECT_EQ(attributes & RT_ATTR_READONLY, 0u);
  EXPECT_NE(attributes & RT_ATTR_ARCHIVE, 0u);  // the other attributes stay
}

TEST(EngineWinSystem, FreeSpace) {
  uint64_t mb = 0;
  EXPECT_EQ(PTCH_GetDiskFreeMB("C:\\windows", &mb), 1);
  EXPECT_GT(mb, 0u);
  EXPECT_EQ(PTCH_GetDiskFreeMB("\\\\nosuchserver\\share\\game", &mb), 0);
}

// The "game" is a batch file in a folder with a blank in its name: it writes its working
// folder, its own name and its arguments as it received them into child.txt there.
TEST(EngineWinSystem, RunProgramPassesFolderAndQuotedCommandLine) {
  std::string folder = pt_test::RtTempFolder("ptch engine game");
  RT_DirCreate(folder.c_str());
  std::string game = folder + "\\game.bat";
  std::string report = folder + "\\child.txt";
  RT_FileDelete(report.c_str(), 0);
  pt_test::RtWriteFile(game, "@echo off\r\ncd > child.txt\r\necho %0 %* >> child.txt\r\n");
  const char *args = "-level \"two words\"";
  ASSERT_EQ(PTCH_RunProgram(game.c_str(), args), 1);
  std::string text;
  for (int i = 0; i < 1000 && (text = pt_test::RtReadAll(report, "<missing>")).find("level") ==
                                  std::string::npos;
       i++)
    RT_Sleep(20);
  EXPECT_EQ(text, folder + "\r\n\"" + game + "\" " + args + " \r\n");
  RT_FileDelete(report.c_str(), 0);
  RT_FileDelete(game.c_str(), 0);
  RT_DirRemove(folder.c_str());
  EXPECT_EQ(PTCH_RunProgram((folder + "\\missing.exe").c_str(), ""), 0);
}

}  // namespace
