// The cbf tool, run as a program: packing real folders and extracting them byte for
// byte, the listing, verification failures, refused member names and usage errors.
#include "cbf.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

#include "files.h"
#include "fixture.h"
#include "os.h"

namespace fs = std::filesystem;

namespace {

// Runs the cbf program through the shell and judges it by exit status, captured output and the
// files it leaves. Each test builds a folder or an archive inside the fixture's own folder, passes
// quoted paths to run and checks the ToolRun it gets back. Archives with unusual names or damage
// are made with the fixture's writeArchive instead of the tool's pack command. Status 0 stands for
// success, 1 for a job that failed at least in part and 2 for a wrong command line.
struct ToolRun {
  int status;
  std::string out, err;
};

class CbfToolTest : public BfTest {
 protected:
  // Both streams go to fixed files that the next run overwrites, so their contents are copied into
  // the result before returning. The files lie in the test's folder and show up when that folder
  // is listed. Arguments are pasted in as they are, so paths need q around them.
  ToolRun run(const std::string &args) {
    std::string out = path("stdout.txt"), err = path("stderr.txt");
    std::string cmd =
        std::string("\"") + CBF_TOOL + "\" " + args + " >\"" + out + "\" 2>\"" + err + "\"";
    ToolRun r;
    r.status = pt_test::RunShell(cmd);
    r.out = pt_test::ReadText(out);
    r.err = pt_test::ReadText(err);
    return r;
  }
  std::string q(const std::string &name) { return "\"" + path(name) + "\""; }

  // A real folder: nested folders, an empty file, text, noise and a file of several blocks.
  void makeTree(const std::string &root) {
    fs::create_directories(root + "/Data/Sub/Deeper");
    fs::create_directories(root + "/Languages");
    // Has to be packed without trouble, but whether it comes back is not checked: expectSameTree
    // looks at regular files only.
    fs::create_directories(root + "/empty folder");
    writeFile(root + "/readme.txt", textBytes(5000, 1));
    writeFile(root + "/Data/level.map", textBytes(300000, 2));
    writeFile(root + "/Data/Sub/pic.tga", noiseBytes(70000, 3));
    // Has no bytes to compare, so only the list of names can show that it was lost.
    writeFile(root + "/Data/Sub/Deeper/zero.bin", {});
    writeFile(root + "/Languages/ENG.txt", textBytes(65279, 4));
    writeFile(root + "/Languages/GER.txt", textBytes(65280, 5));
  }
};

void expectSameTree(const fs::path &a, const fs::path &b) {
  std::vector<std::string> fa, fb;
  for (auto &e : fs::recursive_directory_iterator(a))
    if (e.is_regular_file()) fa.push_back(fs::relative(e.path(), a).string());
  for (auto &e : fs::recursive_directory_iterator(b))
    if (e.is_regular_file()) fb.push_back(fs::relative(e.path(), b).string());
  // Folder iteration has no fixed order, so two equal trees could give different lists without
  // sorting.
  std::sort(fa.begin(), fa.end());
  std::sort(fb.begin(), fb.end());
  // The contents are compared only if the names agree. A failure ends this function, not the
  // calling test.
  ASSERT_EQ(fa, fb);
  for (const auto &f : fa) EXPECT_EQ(pt_test::ReadText(a / f), pt_test::ReadText(b / f)) << f;
}

TEST_F(CbfToolTest, PackExtractRoundTripsEveryVersionAndMethod) {
  makeTree(path("src"));
  for (const char *version : {"0", "1"})
    for (const char *method : {"stored", "lzw", "scrambled"}) {
      // Gives each of the six combinations its own archive and output folder, such as "1lzw.cbf"
      // and "out1lzw", so nothing extracted earlier can hide a missing file.
      std::string tag = std::string(version) + method;
      ToolRun r = run("pack " + q(tag + ".cbf") + " " + q("src") + " --version " + version +
                      " --method " + method + " --stamp 12345");
      ASSERT_EQ(r.status, 0) << tag << r.err;
      EXPECT_TRUE(r.err.empty()) << r.err;  // no progress bar when stderr is not a terminal
      r = run("verify " + q(tag + ".cbf"));
      EXPECT_EQ(r.status, 0) << tag << r.err;
      r = run("extract " + q(tag + ".cbf") + " " + q("out" + tag));
      ASSERT_EQ(r.status, 0) << tag << r.err;
      expectSameTree(path("src"), path("out" + tag));
      // The archive also mounts in the file system with the stamp given.
      uint64_t stamp = 0;
      std::u16string wide;
      // Each byte of the path becomes one wide character. The cast to uint8_t matters where char
      // is signed: byte E9 would otherwise widen to FFE9 instead of 00E9.
      for (char c : path(tag + ".cbf")) wide.push_back((char16_t)(uint8_t)c);
      EXPECT_EQ(CBF_ReadStamp(wide.c_str(), &stamp), 0u);
      EXPECT_EQ(stamp, 12345u);
    }
}

TEST_F(CbfToolTest, ListShowsRecordsInFileOrderAsTheReaderReadsThem) {
  for (uint32_t version : {0u, 1u}) {
    // The names are out of alphabetical order, and two differ only in case, so the list shows that
    // the tool neither sorts nor merges records.
    ASSERT_EQ(writeArchive(path("l.cbf"), version,
                           {{"b\\second.txt", {'1', '2'}, CBF_WRITE_STORED},
                            {"a.txt", {'x'}, CBF_WRITE_LZW},
                            {"A.TXT", {}, CBF_WRITE_SCRAMBLED}}),
              0u);
    ToolRun r = run("list " + q("l.cbf"));
    EXPECT_EQ(r.status, 0);
    // In version 1 a member written as stored is listed as scrambled; the other two methods read
    // the same in both versions.
    std::string stored = version ? "scrambled" : "stored";
    EXPECT_EQ(r.out, "b\\second.txt\t2\t" + stored + "\na.txt\t1\tlzw\nA.TXT\t0\tscrambled\n");
  }
}

TEST_F(CbfToolTest, DamagedArchivesExitWithOneAndNameTheMember) {
  Bytes data = textBytes(200000, 9);
  ASSERT_EQ(writeArchive(path("d.cbf"), 0,
                         {{"good.txt", {'g'}, CBF_WRITE_STORED}, {"bad.bin", data, CBF_WRITE_LZW}}),
            0u);
  Bytes b = readFile(path("d.cbf"));
  size_t block = 52 + 1;  // the LZW member follows the one stored byte
  // Overwrites bytes 165 to 172 of the file, near the start of the LZW member. That is early
  // enough for the very first read to fail, hence "byte 0 of 200000" below, and good.txt is not
  // touched.
  memset(&b[block + 12 + 100], 0xFF, 8);
  ASSERT_TRUE(writeFile(path("d.cbf"), b));
  ToolRun r = run("verify " + q("d.cbf"));
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find(path("d.cbf") + ": bad.bin: read failed at byte 0 of 200000"),
            std::string::npos)
      << r.err;
  r = run("extract " + q("d.cbf") + " " + q("out"));
  EXPECT_EQ(r.status, 1);
  EXPECT_FALSE(fs::exists(path("out/bad.bin")));  // no partial file left behind

  // Spoils the first byte of the file, so the archive is turned down as a whole before the damaged
  // member matters.
  b[0] = 'X';
  ASSERT_TRUE(writeFile(path("d.cbf"), b));
  for (const char *cmd : {"list", "verify"}) {
    r = run(std::string(cmd) + " " + q("d.cbf"));
    EXPECT_EQ(r.status, 1) << cmd;
    EXPECT_NE(r.err.find("not a CBF archive"), std::string::npos) << r.err;
  }
  // An archive that cannot be found is a failed job, not a wrong command line, so the status is 1
  // here too.
  r = run("list " + q("missing.cbf"));
  EXPECT_EQ(r.status, 1);
}

TEST_F(CbfToolTest, VerifyFailsAMemberThatNamesAFileOnDisk) {
  // An absolute member name is opened from the disk by the file system, never from the
  // archive: verify must not report the disk file's bytes as the member.
  ASSERT_TRUE(writeFile(path("host.txt"), {'h'}));
  // The member and the disk file are both one byte long, so a size check could not tell them
  // apart; only the content differs, 'm' against 'h'.
  ASSERT_EQ(writeArchive(path("abs.cbf"), 0, {{path("host.txt"), {'m'}, CBF_WRITE_STORED}}), 0u);
  ToolRun r = run("verify " + q("abs.cbf"));
  EXPECT_EQ(r.status, 1) << r.out;
  EXPECT_NE(r.err.find(path("host.txt") + ": name is absolute"), std::string::npos) << r.err;
}

TEST_F(CbfToolTest, ExtractNeverWritesOutsideTheDestination) {
  ASSERT_EQ(writeArchive(path("evil.cbf"), 1,
                         {{"ok\\fine.txt", {'f'}, CBF_WRITE_STORED},
                          {"..\\escape.txt", {'e'}, CBF_WRITE_STORED},
                          {"ok\\..\\..\\escape2.txt", {'e'}, CBF_WRITE_LZW},
                          {"\\rooted.txt", {'r'}, CBF_WRITE_STORED},
                          {"/rooted2.txt", {'r'}, CBF_WRITE_STORED},
                          {"C:\\drive.txt", {'d'}, CBF_WRITE_STORED},
                          {"ok/../../slash.txt", {'s'}, CBF_WRITE_STORED},
                          {"ok\\dup.txt", {'1'}, CBF_WRITE_STORED},
                          {"OK\\DUP.TXT", {'2'}, CBF_WRITE_STORED}}),
            0u);
  // The tool is given a folder one level further down. A name that climbs one level too far, such
  // as ..\escape.txt, would then land in dest, still within the test's folder, where the listing
  // below finds it.
  fs::create_directories(path("dest"));
  ToolRun r = run("extract " + q("evil.cbf") + " " + q("dest/inner"));
  // Refused members make the status 1, yet the others are still extracted.
  EXPECT_EQ(r.status, 1);
  for (const char *n : {"..\\escape.txt", "ok\\..\\..\\escape2.txt", "\\rooted.txt", "/rooted2.txt",
                        "C:\\drive.txt", "ok/../../slash.txt"})
    EXPECT_NE(r.err.find(std::string(n) + ": refused"), std::string::npos) << n << r.err;
  // The backslash in the member name becomes a folder level on disk.
  EXPECT_EQ(pt_test::ReadText(path("dest/inner/ok/fine.txt")), "f");
  EXPECT_EQ(pt_test::ReadText(path("dest/inner/ok/dup.txt")), "1");  // the first record of the name
  std::vector<std::string> written;
  // Lists everything under the test's folder, not just the destination, so a file written beside
  // or above it appears as an extra entry.
  for (auto &e : fs::recursive_directory_iterator(dir))
    if (e.is_regular_file()) written.push_back(fs::relative(e.path(), dir).string());
  std::sort(written.begin(), written.end());
  // Must be given in sorted order. The two text files at the end come from run itself.
  EXPECT_EQ(written, (std::vector<std::string>{"dest/inner/ok/dup.txt", "dest/inner/ok/fine.txt",
                                               "evil.cbf", "stderr.txt", "stdout.txt"}));
}

TEST_F(CbfToolTest, ExtractNeverOverwritesAnEarlierMember) {
  // Members with different names to the file system that land on the same file.
  ASSERT_EQ(writeArchive(path("two.cbf"), 0,
                         {{"a\\b.txt", {'1'}, CBF_WRITE_STORED},
                          {"a/b.txt", {'2'}, CBF_WRITE_STORED},
                          {"a\\\\b.txt", {'3'}, CBF_WRITE_STORED}}),
            0u);
  // The three names are different strings, but each leads to out/a/b.txt once both slashes
  // separate folders and a doubled one counts as one. The first member wins and the later two are
  // refused.
  ToolRun r = run("extract " + q("two.cbf") + " " + q("out"));
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("a/b.txt: refused, the same file as an earlier member"), std::string::npos)
      << r.err;
  EXPECT_NE(r.err.find("a\\\\b.txt: refused, the same file"), std::string::npos) << r.err;
  EXPECT_EQ(pt_test::ReadText(path("out/a/b.txt")), "1");
}

TEST_F(CbfToolTest, UsageErrorsExitWithTwo) {
  EXPECT_EQ(run("").status, 2);
  EXPECT_EQ(run("frobnicate x").status, 2);
  EXPECT_EQ(run("list").status, 2);
  EXPECT_EQ(run("pack " + q("a.cbf")).status, 2);
  EXPECT_EQ(run("pack " + q("a.cbf") + " " + q("") + " --method zip").status, 2);
  EXPECT_EQ(run("pack " + q("a.cbf") + " " + q("") + " --version 2").status, 2);
  EXPECT_EQ(run("pack " + q("a.cbf") + " " + q("") + " --stamp -1").status, 2);
  // This is 2^64, one more than a 64-bit unsigned number can hold; it must be refused, not wrapped
  // to 0.
  EXPECT_EQ(run("pack " + q("a.cbf") + " " + q("") + " --stamp 18446744073709551616").status, 2);
  ToolRun r = run("--help");
  // Asking for help is no error: the text goes to standard output and the status is 0.
  EXPECT_EQ(r.status, 0);
  EXPECT_NE(r.out.find("cbf pack ARCHIVE DIR"), std::string::npos);
  // The command line itself is well formed and only the folder is missing, so this counts as a
  // failed job and not as a usage error.
  EXPECT_EQ(run("pack " + q("a.cbf") + " " + q("no such folder")).status, 1);
}

}  // namespace
