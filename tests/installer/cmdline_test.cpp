// PTCH_ParseCommandLine: quoted and bare program tokens, drive, network and bare names,
// the single trailing '\', and folders too long for the 260-byte buffer.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "os.h"
#include "ptch_cmdline.h"
#include "rt.h"
#include "temp_dir.h"

namespace {

class CommandLine : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(dir.empty());
    ASSERT_GT(RT_GetCurrentDir(old, sizeof old), 0u);
    ASSERT_EQ(RT_SetCurrentDir(dir.c_str()), 0u);
  }
  void TearDown() override { RT_SetCurrentDir(old); }
  pt_test::TempDir tmp{"ptch_cmd"};
  std::string dir = tmp.path;
  char old[4096];
};

TEST_F(CommandLine, Table) {
  const std::string cwd = dir + "\\";
  const struct {
    const char *line;
    std::string expected;
  } cases[] = {
      {"\"C:\\Games\\Ranmoor Patch\\patcher.exe\"", "C:\\Games\\Ranmoor Patch\\"},
      {"\"C:\\Games\\Ranmoor Patch\\patcher.exe\" -x \"y z\"", "C:\\Games\\Ranmoor Patch\\"},
      {"C:\\Patch\\patcher.exe -x", "C:\\Patch\\"},
      {"C:\\Patch\\patcher.exe", "C:\\Patch\\"},
      {"\"C:\\Patch\\patcher.exe", "C:\\Patch\\"},  // no closing quote: to the end
      {"\\\\server\\share\\patcher.exe", "\\\\server\\share\\"},
      {"C:\\patcher.exe", "C:\\"},
      {"patcher.exe", cwd},  // a bare name from a command prompt
      {"patcher", cwd},
      {"\"patcher.exe\" arg", cwd},
      {"", cwd},
      {"sub\\patcher.exe", cwd},  // second character not ':' or '\'
      {"a\\patcher.exe", "a\\"},  // second character '\': its folder, as written
      {"C:patcher.exe", cwd},     // a drive but no folder: the current directory
      {"C:\\Patch\\ x", "C:\\Patch\\"},
      {"/opt/patch/patcher", "/opt/patch/"},  // posix absolute path
  };
  for (auto &c : cases) {
    EXPECT_EQ(PTCH_ParseCommandLine(c.line), 1) << c.line;
    EXPECT_EQ(std::string(PTCH_GetProgramDir()), c.expected) << c.line;
    EXPECT_EQ(PTCH_GetProgramDirLength(), c.expected.size()) << c.line;
  }
  EXPECT_EQ(PTCH_ParseCommandLine(nullptr), 1);
  EXPECT_EQ(std::string(PTCH_GetProgramDir()), cwd);
}

TEST_F(CommandLine, LongFoldersAreRefusedNotCut) {
  // 259 characters of folder (with its '\') still fit with the terminator.
  std::string fits = "C:\\" + std::string(255, 'a') + "\\";
  ASSERT_EQ(fits.size(), 259u);
  EXPECT_EQ(PTCH_ParseCommandLine(("\"" + fits + "patcher.exe\"").c_str()), 1);
  EXPECT_EQ(PTCH_GetProgramDirLength(), 259u);
  EXPECT_EQ(std::string(PTCH_GetProgramDir()), fits);
  for (size_t extra : {1u, 2u, 1000u}) {
    std::string longer = "C:\\" + std::string(255 + extra, 'a') + "\\";
    EXPECT_EQ(PTCH_ParseCommandLine((longer + "patcher.exe").c_str()), 0) << extra;
    EXPECT_EQ(PTCH_GetProgramDirLength(), 0u);
    EXPECT_STREQ(PTCH_GetProgramDir(), "");
  }
  // A long file name in a short folder is fine: only the folder is kept.
  EXPECT_EQ(PTCH_ParseCommandLine(("C:\\p\\" + std::string(5000, 'x')).c_str()), 1);
  EXPECT_STREQ(PTCH_GetProgramDir(), "C:\\p\\");
}

TEST_F(CommandLine, DirectoryAlreadyEndingInBackslashGetsNoSecond) {
  ASSERT_EQ(RT_SetCurrentDir("/"), 0u);
  EXPECT_EQ(PTCH_ParseCommandLine("patcher.exe"), 1);
  EXPECT_STREQ(PTCH_GetProgramDir(), "/");
  EXPECT_EQ(PTCH_GetProgramDirLength(), 1u);
  ASSERT_EQ(RT_SetCurrentDir(dir.c_str()), 0u);
}

}  // namespace
