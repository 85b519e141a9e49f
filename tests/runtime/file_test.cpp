// Files and folders through Windows-style paths on the posix backend: '\' separators,
// case-insensitive matching, read-only attributes, enumeration, times and free space.
#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>

#include "os.h"
#include "rt.h"
#include "temp_dir.h"

namespace {

class Files : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_FALSE(dir.empty()); }
  std::string P(const char *rel) { return dir + "\\" + rel; }
  void Write(const char *rel, const std::string &text) {
    RT_Handle f = RT_FileCreate(P(rel).c_str());
    ASSERT_NE(f, nullptr) << rel;
    ASSERT_EQ(RT_FileWrite(f, text.data(), (uint32_t)text.size()), 0u);
    ASSERT_EQ(RT_FileClose(f), 0u);
  }
  pt_test::TempDir tmp{"rt_files"};
  std::string dir = tmp.path;
};

TEST_F(Files, BackslashesAndCaseInsensitiveComponents) {
  ASSERT_EQ(RT_DirCreate(P("Data").c_str()), 0u);
  EXPECT_EQ(RT_DirCreate(P("Data").c_str()), 0u);  // exists: fine
  Write("Data\\Patcher.TXT", "hello");
  RT_Handle f = RT_FileOpen(P("DATA\\patcher.txt").c_str(), RT_FILE_READ);
  ASSERT_NE(f, nullptr);
  char buf[16] = {0};
  int failed = 1;
  EXPECT_EQ(RT_FileRead(f, buf, sizeof buf, &failed), 5u);
  EXPECT_EQ(failed, 0);
  EXPECT_STREQ(buf, "hello");
  EXPECT_EQ(RT_FileRead(f, buf, sizeof buf, &failed), 0u);  // end of file
  EXPECT_EQ(failed, 0);
  EXPECT_EQ(RT_FileSize(f), 5u);
  EXPECT_EQ(RT_FileSeek(f, 1), 1u);
  EXPECT_EQ(RT_FileRead(f, buf, 2, nullptr), 2u);
  EXPECT_EQ(std::string(buf, 2), "el");
  RT_FileClose(f);
  // Creating under another case replaces the existing file, as Windows does.
  Write("data\\PATCHER.txt", "x");
  std::set<std::string> names;
  RT_FindData fd;
  RT_Handle h = RT_FindOpen(P("data").c_str(), &fd);
  ASSERT_NE(h, nullptr);
  do names.insert(fd.name);
  while (RT_FindNext(h, &fd));
  RT_FindClose(h);
  EXPECT_EQ(names, (std::set<std::string>{"Patcher.TXT"}));
  // Wide paths too.
  char16_t wp[512];
  RT_Utf8ToUtf16(wp, 512, P("dAtA\\pAtChEr.TxT").c_str());
  f = RT_FileOpenW(wp, RT_FILE_READ);
  ASSERT_NE(f, nullptr);
  RT_FileClose(f);
  EXPECT_EQ(RT_FileOpen(P("missing\\x").c_str(), RT_FILE_READ), nullptr);
  EXPECT_EQ(RT_FileOpen(P("data").c_str(), RT_FILE_READ), nullptr);  // a folder
}

// The queries, streams and whole-file replacement that the export side and the tools use,
// under the same path rule as every other file call.
TEST_F(Files, ExportSideQueriesFollowThePathRule) {
  ASSERT_EQ(RT_DirCreate(P("Cfg").c_str()), 0u);
  ASSERT_EQ(RT_FileReplace(P("cfg\\Meshward.cfg").c_str(), "abc", 3), 0u);
  EXPECT_EQ(RT_FileReplace(P("CFG\\meshward.CFG").c_str(), "xy", 2), 0u);  // the same file
  std::FILE *s = RT_StreamOpen(P("cFg\\MESHWARD.cfg").c_str(), "rb");
  ASSERT_NE(s, nullptr);
  char buf[8] = {0};
  EXPECT_EQ(std::fread(buf, 1, sizeof buf, s), 2u);
  std::fclose(s);
  EXPECT_STREQ(buf, "xy");
  struct Case {
    std::string path;
    int exists, readOnly;
  };
  RT_SetAttributes(P("Cfg\\Meshward.cfg").c_str(), RT_ATTR_READONLY);
  for (const Case &c : {Case{P("CFG\\MESHWARD.CFG"), 1, 1}, Case{P("cfg"), 0, 0},
                        Case{P("cfg\\none"), 0, 0}, Case{"/dev/null", 0, 0}}) {
    EXPECT_EQ(RT_FileExists(c.path.c_str()), c.exists) << c.path;
    EXPECT_EQ(RT_FileIsReadOnly(c.path.c_str()), c.readOnly) << c.path;
  }
  // A read-only file is not replaced, and no new file stays beside it.
  EXPECT_EQ(RT_FileReplace(P("cfg\\Meshward.cfg").c_str(), "z", 1), (uint32_t)RT_ERR_FAIL);
  EXPECT_EQ(RT_FileReplace(P("no\\such\\a.bin").c_str(), "z", 1), (uint32_t)RT_ERR_FAIL);
  RT_FindData fd;
  RT_Handle h = RT_FindOpen(P("cfg").c_str(), &fd);
  ASSERT_NE(h, nullptr);
  EXPECT_STREQ(fd.name, "Meshward.cfg");
  EXPECT_EQ(RT_FindNext(h, &fd), 0);
  RT_FindClose(h);
  EXPECT_EQ(RT_SameFile(P("CFG\\meshward.cfg").c_str(), P("Cfg/Meshward.cfg").c_str()), 1);
  EXPECT_EQ(RT_SameFile(P("Cfg\\Meshward.cfg").c_str(), P("Cfg").c_str()), 0);
  EXPECT_EQ(RT_SameFile(P("none").c_str(), P("none").c_str()), 0);
}

TEST(Environment, LookupIsBounded) {
  setenv("RT_TEST_ENV", "value", 1);
  unsetenv("RT_TEST_UNSET");
  char buf[4];
  EXPECT_EQ(RT_GetEnv("RT_TEST_ENV", buf, sizeof buf), 5u);
  EXPECT_STREQ(buf, "val");
  EXPECT_EQ(RT_GetEnv("RT_TEST_UNSET", buf, sizeof buf), 0u);
  EXPECT_EQ(RT_IsTerminal(3), 0);
  EXPECT_EQ(RT_IsTerminal(-1), 0);
}

TEST_F(Files, ReadOnlyAttribute) {
  Write("ro.bin", "abc");
  std::string p = P("ro.bin");
  EXPECT_EQ(RT_GetAttributes(p.c_str()) & RT_ATTR_READONLY, 0u);
  EXPECT_EQ(RT_SetAttributes(p.c_str(), RT_ATTR_READONLY), 0u);
  EXPECT_EQ(RT_GetAttributes(p.c_str()) & (RT_ATTR_READONLY | RT_ATTR_DIRECTORY),
            (uint32_t)RT_ATTR_READONLY);
  // Read-only holds whoever runs the test (root included), as on Windows.
  EXPECT_EQ(RT_FileOpen(p.c_str(), RT_FILE_WRITE), nullptr);
  EXPECT_EQ(RT_FileCreate(p.c_str()), nullptr);
  EXPECT_EQ(RT_FileDelete(p.c_str(), 0), 255u);
  RT_Handle f = RT_FileOpen(p.c_str(), RT_FILE_READ);
  EXPECT_NE(f, nullptr);
  RT_FileClose(f);
  EXPECT_EQ(RT_SetAttributes(p.c_str(), RT_ATTR_NORMAL), 0u);
  EXPECT_EQ(RT_GetAttributes(p.c_str()) & RT_ATTR_READONLY, 0u);
  EXPECT_EQ(RT_FileDelete(p.c_str(), 0), 0u);
  EXPECT_EQ(RT_FileDelete(p.c_str(), 0), 14u);
  EXPECT_EQ(RT_GetAttributes(p.c_str()), RT_ATTR_INVALID);
  EXPECT_EQ(RT_GetAttributes(dir.c_str()), (uint32_t)RT_ATTR_DIRECTORY);
}

// A delete removes what DeleteFile removes: a file, or a link itself (never its target).
// A folder, a pipe or a device node is no file: refused with 255 and left in place.
TEST_F(Files, DeleteRemovesFilesAndLinksOnly) {
  namespace fs = std::filesystem;
  Write("target.txt", "keep");
  fs::create_symlink(fs::path(dir) / "target.txt", fs::path(dir) / "file.lnk");
  fs::create_symlink("/dev/null", fs::path(dir) / "null.lnk");
  ASSERT_EQ(pt_test::RunShell("mkfifo '" + dir + "/pipe'"), 0);
  ASSERT_EQ(RT_DirCreate(P("Folder").c_str()), 0u);
  EXPECT_EQ(RT_FileDelete(P("FILE.LNK").c_str(), 0), 0u);
  EXPECT_EQ(RT_FileDelete(P("null.lnk").c_str(), 0), 0u);
  EXPECT_FALSE(fs::is_symlink(fs::path(dir) / "file.lnk"));
  EXPECT_FALSE(fs::is_symlink(fs::path(dir) / "null.lnk"));
  EXPECT_TRUE(fs::is_regular_file(fs::path(dir) / "target.txt"));
  EXPECT_TRUE(fs::is_character_file("/dev/null"));
  EXPECT_EQ(RT_FileDelete(P("Pipe").c_str(), 0), 255u);
  EXPECT_TRUE(fs::is_fifo(fs::path(dir) / "pipe"));
  EXPECT_EQ(RT_FileDelete(P("folder").c_str(), 0), 255u);
  EXPECT_TRUE(fs::is_directory(fs::path(dir) / "Folder"));
  EXPECT_EQ(RT_FileDelete(P("target.txt").c_str(), 0), 0u);
}

// A device node (made beside the test's files, where that is allowed) is never unlinked,
// also not for a caller that could unlink it.
TEST_F(Files, DeleteLeavesDeviceNodes) {
  namespace fs = std::filesystem;
  if (pt_test::RunShell("mknod '" + dir + "/null' c 1 3 2>/dev/null") != 0)
    GTEST_SKIP() << "skipped: this user cannot make a device node";
  ASSERT_TRUE(fs::is_character_file(fs::path(dir) / "null"));
  EXPECT_EQ(RT_FileDelete(P("NULL").c_str(), 0), 255u);
  EXPECT_TRUE(fs::is_character_file(fs::path(dir) / "null"));
}

TEST_F(Files, FindPatternSizesAndTimes) {
  Write("a.txt", "12345");
  Write("B.TXT", "");
  Write("c.dat", "z");
  RT_DirCreate(P("sub").c_str());
  ASSERT_EQ(RT_SetFileTime(P("a.txt").c_str(), 132000000000000000ULL), 0u);
  RT_FindData fd;
  int txt = 0;
  RT_Handle h = RT_FindOpen(P("*.txt").c_str(), &fd);
  ASSERT_NE(h, nullptr);
  do {
    txt++;
    if (std::string(fd.name) == "a.txt") {
      EXPECT_EQ(fd.size, 5u);
      EXPECT_EQ(fd.writeTime, 132000000000000000ULL);
    }
  } while (RT_FindNext(h, &fd));
  RT_FindClose(h);
  EXPECT_EQ(txt, 2);
  int all = 0, dirs = 0;
  h = RT_FindOpen(dir.c_str(), &fd);
  do {
    all++;
    if (fd.attributes & RT_ATTR_DIRECTORY) dirs++;
  } while (RT_FindNext(h, &fd));
  RT_FindClose(h);
  EXPECT_EQ(all, 4);
  EXPECT_EQ(dirs, 1);
  EXPECT_EQ(RT_FindOpen(P("sub").c_str(), &fd), nullptr);  // empty folder
  EXPECT_EQ(RT_FindOpen(P("nope").c_str(), &fd), nullptr);
  RT_Handle f = RT_FileOpen(P("a.txt").c_str(), RT_FILE_READ);
  EXPECT_EQ(RT_FileGetTime(f), 132000000000000000ULL);
  RT_FileClose(f);
  EXPECT_EQ(RT_DirRemove(P("sub").c_str()), 0u);
  EXPECT_EQ(RT_DirRemove(dir.c_str()), 3u);  // not empty
}

TEST_F(Files, RenameReplaceAndRefuse) {
  Write("one", "1");
  Write("two", "2");
  EXPECT_EQ(RT_FileRename(P("one").c_str(), P("two").c_str(), 0), 3u);
  EXPECT_EQ(RT_FileRename(P("one").c_str(), P("two").c_str(), 1), 0u);
  RT_Handle f = RT_FileOpen(P("TWO").c_str(), RT_FILE_READ);
  char c = 0;
  RT_FileRead(f, &c, 1, nullptr);
  RT_FileClose(f);
  EXPECT_EQ(c, '1');
  EXPECT_EQ(RT_GetAttributes(P("one").c_str()), RT_ATTR_INVALID);
}

TEST_F(Files, CurrentDirFreeSpaceTemp) {
  char old[4096];
  ASSERT_GT(RT_GetCurrentDir(old, sizeof old), 0u);
  ASSERT_EQ(RT_SetCurrentDir(dir.c_str()), 0u);
  char cur[4096];
  uint32_t n = RT_GetCurrentDir(cur, sizeof cur);
  EXPECT_EQ(n, RT_StrLen(cur));
  EXPECT_EQ(RT_GetCurrentDir(cur, n), 0u);  // no room for the terminator
  EXPECT_EQ(RT_GetCurrentDir(cur, n + 1), n);
  char16_t wcur[4096];
  EXPECT_EQ(RT_GetCurrentDirW(wcur, 4096), n);
  Write("rel.txt", "r");
  EXPECT_NE(RT_GetAttributes("REL.TXT"), RT_ATTR_INVALID);  // relative to the new folder
  ASSERT_EQ(RT_SetCurrentDir(old), 0u);
  uint64_t freeBytes = 0;
  EXPECT_EQ(RT_GetDiskFree(dir.c_str(), &freeBytes), 0u);
  EXPECT_GT(freeBytes, 0u);
  EXPECT_EQ(RT_GetDiskFree(P("nope").c_str(), &freeBytes), 3u);
  char tmp[512];
  uint32_t t = RT_GetTempDir(tmp, sizeof tmp);
  ASSERT_GT(t, 0u);
  EXPECT_EQ(tmp[t - 1], '/');
  EXPECT_EQ(RT_IsAbsolutePath("C:\\x"), 1);
  EXPECT_EQ(RT_IsAbsolutePath("\\\\srv\\x"), 1);
  EXPECT_EQ(RT_IsAbsolutePath("/x"), 1);
  EXPECT_EQ(RT_IsAbsolutePath("x\\y"), 0);
}

}  // namespace

// Why a file operation failed: a program being run cannot be opened for writing (ETXTBSY,
// the test program itself), which counts as in use; a missing or read-only file is another
// failure; every call that succeeds clears the kind.
TEST_F(Files, LastFailureTellsInUseFromOtherFailures) {
  char self[1024];
  ASSERT_GT(RT_GetProgramPath(self, sizeof self), 0u);
  Write("ro.txt", "x");
  ASSERT_EQ(RT_SetAttributes(P("ro.txt").c_str(), RT_ATTR_READONLY), 0u);
  struct {
    std::string path;
    uint32_t mode, kind;
  } cases[] = {{self, RT_FILE_READ | RT_FILE_WRITE, RT_FAILURE_IN_USE},
               {self, RT_FILE_WRITE, RT_FAILURE_IN_USE},
               {P("missing.txt"), RT_FILE_READ, RT_FAILURE_OTHER},
               {P("ro.txt"), RT_FILE_READ | RT_FILE_WRITE, RT_FAILURE_OTHER}};
  for (auto &c : cases) {
    RT_Handle ok = RT_FileOpen(P("ro.txt").c_str(), RT_FILE_READ);
    ASSERT_NE(ok, nullptr);
    RT_FileClose(ok);
    EXPECT_EQ(RT_FileLastFailure(), RT_FAILURE_NONE);
    EXPECT_EQ(RT_FileOpen(c.path.c_str(), c.mode), nullptr) << c.path;
    EXPECT_EQ(RT_FileLastFailure(), c.kind) << c.path;
  }
  EXPECT_NE(RT_FileRename(P("missing.txt").c_str(), P("other.txt").c_str(), 0), 0u);
  EXPECT_EQ(RT_FileLastFailure(), RT_FAILURE_OTHER);
  EXPECT_EQ(RT_FileRename(P("ro.txt").c_str(), P("other.txt").c_str(), 0), 0u);
  EXPECT_EQ(RT_FileLastFailure(), RT_FAILURE_NONE);
}
