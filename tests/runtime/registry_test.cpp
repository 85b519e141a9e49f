// The file-backed registry hive: round trips, names without regard to case, missing keys
// and values, reloads of a changed file, and the atomic save.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "os.h"
#include "rt.h"
#include "temp_dir.h"

namespace {

// Drives the registry calls against a text hive in a temporary directory. SetUp names the hive
// file through RT_REGISTRY_FILE before a test makes its first call, and TearDown clears the
// variable. Some tests work only through the calls; others write the file themselves and expect
// the next call to see the new content. Read returns the raw file, so that what was stored can be
// checked as well as what is returned.
class Registry : public ::testing::Test {
 protected:
  void SetUp() override {
    // A fatal failure in SetUp keeps the test body from running without a directory.
    ASSERT_FALSE(dir.empty());
    path = dir + "/hive.txt";
    pt_test::SetEnv("RT_REGISTRY_FILE", path.c_str());
  }
  void TearDown() override { pt_test::UnsetEnv("RT_REGISTRY_FILE"); }
  // Gives an empty string when the file does not exist.
  std::string Read() {
    std::ifstream f(path, std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
  }
  // Declared before dir, which is initialised from it: members are built in the order of their
  // declaration.
  pt_test::TempDir tmp{"rt_reg"};
  std::string dir = tmp.path, path;
};

TEST_F(Registry, RoundTripCaseInsensitive) {
  RT_Handle k = RT_RegCreateKey("SOFTWARE\\Ranmoor\\Version Info");
  ASSERT_NE(k, nullptr);
  EXPECT_EQ(RT_RegSetString(k, "Install Dir", "C:\\Games\\Ranmoor"), 0u);
  EXPECT_EQ(RT_RegSetDword(k, "Version", 0x01020304), 0u);
  EXPECT_EQ(RT_RegCloseKey(k), 0u);

  RT_Handle o = RT_RegOpenKey("software\\RANMOOR\\version info");
  ASSERT_NE(o, nullptr);
  uint32_t size = 0, type = 0;
  EXPECT_EQ(RT_RegQuerySize(o, "INSTALL DIR", &size), 0u);
  EXPECT_EQ(size, 17u);  // text plus its terminator
  EXPECT_EQ(RT_RegQueryType(o, "install dir", &type), 0u);
  EXPECT_EQ(type, (uint32_t)RT_REG_SZ);
  char buf[64];
  EXPECT_EQ(RT_RegQuery(o, "Install Dir", buf, sizeof buf), 0u);
  EXPECT_STREQ(buf, "C:\\Games\\Ranmoor");
  // The text needs 17 bytes. The code is the same 255 that an absent value gives.
  EXPECT_EQ(RT_RegQuery(o, "Install Dir", buf, 5), 255u);  // too small: refused, no overrun
  uint8_t d[4];
  EXPECT_EQ(RT_RegQuery(o, "version", d, 4), 0u);
  // A dword is returned lowest byte first: 0x01020304 starts with 4 and ends with 1.
  EXPECT_EQ(d[0], 4);
  EXPECT_EQ(d[3], 1);
  EXPECT_EQ(RT_RegQueryType(o, "VERSION", &type), 0u);
  EXPECT_EQ(type, (uint32_t)RT_REG_DWORD);
  // Overwriting under another case keeps one value.
  EXPECT_EQ(RT_RegSetDword(o, "VERSION", 7), 0u);
  EXPECT_EQ(RT_RegQuery(o, "Version", d, 4), 0u);
  EXPECT_EQ(d[0], 7);
  RT_RegCloseKey(o);
  EXPECT_EQ(Read().find("\"VERSION\""), std::string::npos);  // the first name's case stays
}

TEST_F(Registry, MissingKeyAndValue) {
  EXPECT_EQ(RT_RegOpenKey("SOFTWARE\\Nothing"), nullptr);
  RT_Handle k = RT_RegCreateKey("SOFTWARE\\Here");
  ASSERT_NE(k, nullptr);
  uint32_t size;
  char b[8];
  EXPECT_EQ(RT_RegQuerySize(k, "absent", &size), 255u);
  EXPECT_EQ(RT_RegQuery(k, "absent", b, sizeof b), 255u);
  // A null name is refused with 5, whereas null text is stored as an empty string, whose size is 1
  // for the terminator.
  EXPECT_EQ(RT_RegSetString(k, nullptr, "x"), 5u);
  EXPECT_EQ(RT_RegSetDword(k, nullptr, 1), 5u);
  EXPECT_EQ(RT_RegSetString(k, "empty", nullptr), 0u);
  EXPECT_EQ(RT_RegQuerySize(k, "empty", &size), 0u);
  EXPECT_EQ(size, 1u);
  EXPECT_EQ(RT_RegCreateKey(nullptr), nullptr);
  EXPECT_EQ(RT_RegCloseKey(nullptr), 255u);
  RT_RegCloseKey(k);
}

TEST_F(Registry, DeleteKeyOnlyWithoutSubkeys) {
  RT_Handle k = RT_RegCreateKey("SOFTWARE\\A\\B");
  ASSERT_NE(k, nullptr);
  // Refused while B exists below it. The same call succeeds at the end, once B is gone.
  EXPECT_EQ(RT_RegDeleteKey("SOFTWARE\\A"), 255u);
  EXPECT_EQ(RT_RegDeleteKey("software\\a\\b"), 0u);
  // An open handle does not keep a deleted key alive, but it still has to be closed.
  EXPECT_EQ(RT_RegSetDword(k, "x", 1), 255u);  // the open key is gone
  RT_RegCloseKey(k);
  EXPECT_EQ(RT_RegOpenKey("SOFTWARE\\A\\B"), nullptr);
  EXPECT_EQ(RT_RegDeleteKey("SOFTWARE\\A\\B"), 255u);
  EXPECT_EQ(RT_RegDeleteKey("SOFTWARE\\A"), 0u);
}

TEST_F(Registry, AnyNameAndTextRoundTripsThroughTheFile) {
  // Quotes, backslashes, line ends, control and high bytes would break a line-based file of quoted
  // names unless they were escaped on writing and restored on reading.
  const std::string name = "q\"uo\\te\n\t\x01\xff end";
  const std::string text = "line1\r\nline2 \"x\" \\\\ \x7f\x80";
  RT_Handle k = RT_RegCreateKey("SOFTWARE\\Odd \"Key\"\\\x01");
  ASSERT_NE(k, nullptr);
  ASSERT_EQ(RT_RegSetString(k, name.c_str(), text.c_str()), 0u);
  // An empty name is valid, unlike a null one, and names a value of its own.
  ASSERT_EQ(RT_RegSetString(k, "", "default"), 0u);
  RT_RegCloseKey(k);
  // Another "process": touch the file so the hive is read again from disk.
  std::string saved = Read();
  // Opening a key while the file is gone empties the hive in memory, so the later lookups can
  // succeed only by parsing the restored text.
  std::filesystem::remove(path);
  RT_Handle none = RT_RegOpenKey("SOFTWARE");
  EXPECT_EQ(none, nullptr);  // file gone: empty hive
  { std::ofstream(path, std::ios::binary) << saved; }
  RT_Handle o = RT_RegOpenKey("SOFTWARE\\ODD \"KEY\"\\\x01");
  ASSERT_NE(o, nullptr);
  char buf[128] = {0};
  EXPECT_EQ(RT_RegQuery(o, name.c_str(), buf, sizeof buf), 0u);
  EXPECT_EQ(std::string(buf), text);
  EXPECT_EQ(RT_RegQuery(o, "", buf, sizeof buf), 0u);
  EXPECT_STREQ(buf, "default");
  RT_RegCloseKey(o);
}

TEST_F(Registry, ReloadsWhenTheFileChanges) {
  RT_Handle k = RT_RegCreateKey("SOFTWARE\\R");
  RT_RegSetDword(k, "v", 1);
  { std::ofstream(path) << "RTHIVE 1\nkey \"SOFTWARE\" \"R\"\ndword \"v\" 99\nsz \"s\" \"t\"\n"; }
  uint8_t d[4];
  // The handle was opened before the file was rewritten, yet it reads the new value 99 in place of
  // 1.
  EXPECT_EQ(RT_RegQuery(k, "v", d, 4), 0u);
  EXPECT_EQ(d[0], 99);
  char s[4];
  EXPECT_EQ(RT_RegQuery(k, "S", s, 4), 0u);
  EXPECT_STREQ(s, "t");
  RT_RegCloseKey(k);
}

TEST_F(Registry, MalformedLinesAreSkipped) {
  {
    // Only the second key line and value b are well formed. The others have an open quote, a
    // number one above the 32-bit maximum, an escape with one hex digit, a missing text and an
    // unknown word. The temporary stream closes the file at the end of the statement, before the
    // hive is read.
    std::ofstream(path) << "RTHIVE 1\nkey \"K\nkey \"K\"\ndword \"a\" 4294967296\n"
                           "dword \"b\" 12\nsz \"c\" \"\\x4\"\nsz \"d\"\ngarbage\n";
  }
  RT_Handle k = RT_RegOpenKey("K");
  ASSERT_NE(k, nullptr);
  uint32_t size;
  EXPECT_EQ(RT_RegQuerySize(k, "a", &size), 255u);
  EXPECT_EQ(RT_RegQuerySize(k, "b", &size), 0u);
  EXPECT_EQ(RT_RegQuerySize(k, "c", &size), 255u);
  EXPECT_EQ(RT_RegQuerySize(k, "d", &size), 255u);
  RT_RegCloseKey(k);
}

TEST_F(Registry, SaveIsAtomicAndLeavesNoTemporaryFiles) {
  RT_Handle k = RT_RegCreateKey("SOFTWARE\\S");
  // Each store rewrites the same file, so a temporary file left behind by any of them would show
  // up in the listing below.
  for (int i = 0; i < 20; i++) ASSERT_EQ(RT_RegSetDword(k, "n", (uint32_t)i), 0u);
  RT_RegCloseKey(k);
  EXPECT_NE(Read().find("dword \"n\" 19"), std::string::npos);
  RT_FindData fd;
  RT_Handle f = RT_FindOpen(dir.c_str(), &fd);
  ASSERT_NE(f, nullptr);
  // Starts at 1 because opening the search already delivers the first entry. The directory's own
  // dot entries are not reported, or the total could not stay 1.
  int entries = 1;
  EXPECT_STREQ(fd.name, "hive.txt");
  while (RT_FindNext(f, &fd)) entries++;
  RT_FindClose(f);
  EXPECT_EQ(entries, 1);
}

TEST_F(Registry, FailedSaveReportsFailureAndChangesNothing) {
  pt_test::SetEnv("RT_REGISTRY_FILE", "/proc/rt_no_such_hive");  // nothing can be written there
  // A key that cannot be saved is not created, and the failed attempt leaves nothing in memory for
  // the next open to find.
  EXPECT_EQ(RT_RegCreateKey("SOFTWARE\\X"), nullptr);
  EXPECT_EQ(RT_RegOpenKey("SOFTWARE\\X"), nullptr);
}

TEST_F(Registry, KeysDeeperThanWindowsAllowsAreRefused) {
  // Windows keeps at most 512 levels; a hive file with a deeper key line is read without
  // it (no deep recursion on reading, saving or freeing), and deeper keys are not created.
  {
    std::string line = "RTHIVE 1\nkey";
    for (int i = 0; i < 200000; i++) line += " \"k\"";
    std::ofstream(path) << line << "\ndword \"deep\" 1\nkey \"ok\"\ndword \"v\" 7\n";
  }
  RT_Handle k = RT_RegOpenKey("ok");
  ASSERT_NE(k, nullptr);
  ASSERT_EQ(RT_RegSetDword(k, "w", 8), 0u);  // saves the hive
  RT_RegCloseKey(k);
  // The deep line is dropped as a whole: not even its first level exists.
  EXPECT_EQ(RT_RegOpenKey("k"), nullptr);

  std::string deep, ok;
  // The first level is one character and each further one adds two, so cutting the last two
  // characters leaves exactly one level fewer.
  for (int i = 0; i < 513; i++) deep += (i ? "\\d" : "d");
  ok = deep.substr(0, deep.size() - 2);  // 512 levels
  EXPECT_EQ(RT_RegCreateKey(deep.c_str()), nullptr);
  RT_Handle o = RT_RegCreateKey(ok.c_str());
  ASSERT_NE(o, nullptr);
  RT_RegCloseKey(o);
}

}  // namespace
