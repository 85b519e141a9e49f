// The virtual file system over real Win32 (under Wine): archives written and mounted
// through Win32 files, shared and private member handles, plain files from the base
// directory with Win32 attributes, directory searches with FindFirstFile, the prompt.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "bf.h"
#include "box_recorder.h"
#include "cbf_write.h"
#include "rt.h"
#include "rt_files.h"

namespace {

using Bytes = std::vector<uint8_t>;

// The standard fixes the sequence of mt19937, so a seed gives the same bytes with every library.
// The inner loop also checks the length, which cuts the last word at exactly n bytes.
Bytes Text(size_t n, uint32_t seed) {
  std::mt19937 rng(seed);
  static const char *w[] = {"Ranmoor ", "patch ", "the ", "Block\r\n", "of "};
  Bytes b;
  while (b.size() < n)
    for (const char *p = w[rng() % 5]; *p && b.size() < n; p++) b.push_back((uint8_t)*p);
  return b;
}

// Reads a whole member in requests of piece bytes, which must be above zero. A failed open returns
// a single '?', which differs from an empty member and from all contents used here. A read that
// stops early shows up as a shorter result in the caller's comparison.
Bytes ReadMember(const char *name, uint32_t access, uint32_t piece) {
  Bytes out, buf(piece);
  BF_Handle h = BF_OpenEx(name, access, 0);
  if (!h) return Bytes{'?'};
  while (uint32_t n = BF_Read(h, buf.data(), piece))
    out.insert(out.end(), buf.begin(), buf.begin() + n);
  BF_Close(h);
  return out;
}

TEST(FilesystemWin, ArchivesOfBothVersionsReadThroughWin32Files) {
  std::string dir = pt_test::RtTempFolder("bf_win_arch");
  Bytes text = Text(200000, 1), small = Text(300, 2);
  // Each version is mounted alone and closed by BF_Done before the next, so the equal member names
  // of the two archives cannot hide one another.
  for (uint32_t version : {0u, 1u}) {
    std::string archive = dir + "\\v" + std::to_string(version) + ".cbf";
    CBF_Writer *w = CBF_WriterCreate(archive.c_str(), version, 3);
    ASSERT_NE(w, nullptr);
    ASSERT_EQ(
        CBF_WriterAddData(w, "Data\\big.txt", text.data(), text.size(), CBF_WRITE_LZW, 0x20, 0),
        0u);
    ASSERT_EQ(CBF_WriterAddData(w, "Data\\small.txt", small.data(), small.size(), CBF_WRITE_STORED,
                                0x20, 0),
              0u);
    ASSERT_EQ(
        CBF_WriterAddData(w, "s.bin", small.data(), small.size(), CBF_WRITE_SCRAMBLED, 0x20, 0),
        0u);
    ASSERT_EQ(CBF_WriterFinish(w), 0u);

    BF_Settings s{};
    s.BaseDir = dir.c_str();
    ASSERT_EQ(BF_Init(&s), 1);
    ASSERT_EQ(BF_AddArchive(archive.c_str(), 0), 0u);
    // The changed case of the names checks that lookup ignores it. The piece sizes cover different
    // ends: 200000 bytes are exactly 40 pieces of 5000, while 300 bytes in pieces of 7 end with a
    // partial read of 6.
    EXPECT_EQ(ReadMember("data\\BIG.TXT", 0, 65536), text);
    EXPECT_EQ(ReadMember("Data\\big.txt", BF_ACCESS_PRIVATE, 5000), text);
    EXPECT_EQ(ReadMember("Data\\small.txt", 0, 7), small);
    EXPECT_EQ(ReadMember("S.BIN", BF_ACCESS_PRIVATE, 64), small);
    // A shared and a private handle read the same member interleaved.
    BF_Handle a = BF_OpenEx("Data\\big.txt", 0, 0), b = BF_OpenEx("Data\\big.txt", 2, 0);
    uint8_t x[1000], y[1000];
    // The 50 rounds take 50000 of the 200000 bytes, so every read must come back full. If the
    // handles shared one position, y would hold the 1000 bytes after x and the comparison would
    // fail.
    for (int i = 0; i < 50; i++) {
      ASSERT_EQ(BF_Read(a, x, 1000), 1000u);
      ASSERT_EQ(BF_Read(b, y, 1000), 1000u);
      ASSERT_EQ(0, memcmp(x, y, 1000));
    }
    BF_Close(a);
    BF_Close(b);
    BF_Done();
  }
}

TEST(FilesystemWin, PlainFilesSearchesAndThePrompt) {
  std::string dir = pt_test::RtTempFolder("bf_win_plain");
  RT_DirCreate((dir + "\\Languages").c_str());
  // The .fnt file is there to be left out by the *.txt search below.
  for (const char *n : {"\\Languages\\ENG.txt", "\\Languages\\GER.txt", "\\Languages\\x.fnt"}) {
    RT_Handle h = RT_FileCreate((dir + n).c_str());
    ASSERT_NE(h, nullptr);
    RT_FileWrite(h, "abc", 3);
    RT_FileClose(h);
  }
  RT_SetAttributes((dir + "\\Languages\\GER.txt").c_str(), RT_ATTR_READONLY);
  BF_Settings s{};
  s.BaseDir = dir.c_str();
  // Opening a plain file by name does not depend on this setting: the sharing test below leaves it
  // zero and still reads held.txt.
  s.SearchPlainFiles = 1;
  ASSERT_EQ(BF_Init(&s), 1);
  BF_Handle h = BF_OpenEx("languages\\ger.TXT", 0, 0);  // Win32 names ignore case
  ASSERT_NE(h, 0u);
  uint32_t attributes = 0;
  uint64_t time = 0;
  ASSERT_TRUE(BF_GetFileInfo(h, &attributes, &time, nullptr));
  EXPECT_TRUE(attributes & RT_ATTR_READONLY);
  EXPECT_NE(time, 0u);
  EXPECT_EQ(BF_GetSize(h), 3u);
  BF_Close(h);
  std::vector<std::string> found;
  BF_FindState st;
  // Each name is copied into a string before the search moves on, so the list does not rely on the
  // returned pointer staying valid.
  for (const char *n = BF_FindFirst("Languages\\*.txt", 0, &st); n; n = BF_FindNext(&st))
    found.push_back(n);
  // Win32 promises no order for search results, so they are sorted before the comparison. The
  // expected names are in upper case although the files were created in mixed case.
  std::sort(found.begin(), found.end());
  EXPECT_EQ(found, (std::vector<std::string>{"LANGUAGES\\ENG.TXT", "LANGUAGES\\GER.TXT"}));
  {
    // The recorder answers with Cancel, so the missing file must bring up exactly one box and the
    // open must then give up with 0.
    pt_test::BoxRecorder prompts(RT_IDCANCEL);
    EXPECT_EQ(BF_Open("Languages\\none.txt", 0), 0u);
    EXPECT_EQ(prompts.boxes.size(), 1u);
  }
  BF_Done();
  // Win32 refuses to overwrite or delete a read-only file, so the attribute is cleared to let a
  // later run create GER.txt again.
  RT_SetAttributes((dir + "\\Languages\\GER.txt").c_str(), RT_ATTR_NORMAL);
}

// Files another program holds open for writing (sharing reading and writing) are still
// mounted and read: the layer opens plain files and archives shared for reading and
// writing. The runtime's own opens share for reading only.
TEST(FilesystemWin, FilesAnotherWriterHoldsOpenAreRead) {
  std::string dir = pt_test::RtTempFolder("bf_win_share");
  std::string archive = dir + "\\held.cbf", plain = dir + "\\held.txt";
  Bytes text = Text(100000, 3), small = Text(500, 4);
  CBF_Writer *w = CBF_WriterCreate(archive.c_str(), 1, 0);
  ASSERT_NE(w, nullptr);
  ASSERT_EQ(CBF_WriterAddData(w, "m.txt", text.data(), text.size(), CBF_WRITE_LZW, 0x20, 0), 0u);
  ASSERT_EQ(CBF_WriterFinish(w), 0u);
  // This second archive is mounted first, so the mount by stamp below happens with another archive
  // already in place.
  w = CBF_WriterCreate((dir + "\\other.cbf").c_str(), 1, 0);
  ASSERT_NE(w, nullptr);
  ASSERT_EQ(CBF_WriterAddData(w, "o.txt", small.data(), small.size(), CBF_WRITE_LZW, 0x20, 0), 0u);
  ASSERT_EQ(CBF_WriterFinish(w), 0u);
  RT_Handle f = RT_FileCreate(plain.c_str());
  ASSERT_NE(f, nullptr);
  ASSERT_EQ(RT_FileWrite(f, small.data(), (uint32_t)small.size()), 0u);
  RT_FileClose(f);

  // Index 0 holds the archive and index 1 the plain file. Both handles stay open until after
  // BF_Done, so every mount and read in between meets a live writer.
  RT_Handle writers[2];
  for (int i = 0; i < 2; i++) {
    writers[i] = RT_FileOpen((i ? plain : archive).c_str(), RT_FILE_WRITE | RT_FILE_SHARE_WRITE);
    ASSERT_NE(writers[i], nullptr);
  }
  // This open does not share writing, so Win32 must refuse it while the writer exists. It proves
  // the writer really is in the way; otherwise the reads below would show nothing.
  EXPECT_EQ(RT_FileOpen(plain.c_str(), RT_FILE_READ), nullptr);  // sharing violation
  BF_Settings s{};
  s.BaseDir = dir.c_str();
  ASSERT_EQ(BF_Init(&s), 1);
  ASSERT_EQ(BF_AddArchive((dir + "\\other.cbf").c_str(), 0), 0u);
  EXPECT_EQ(BF_AddArchive(archive.c_str(), BF_MOUNT_BY_STAMP), 0u);  // its stamp read first
  EXPECT_EQ(ReadMember("m.txt", 0, 65536), text);
  EXPECT_EQ(ReadMember("m.txt", BF_ACCESS_PRIVATE, 65536), text);
  EXPECT_EQ(ReadMember("held.txt", 0, 100), small);
  EXPECT_EQ(ReadMember("held.txt", BF_ACCESS_PRIVATE, 100), small);
  // The full path must reach the same file as the name relative to the base directory.
  EXPECT_EQ(ReadMember(plain.c_str(), 0, 100), small);
  BF_Done();
  for (RT_Handle h : writers) RT_FileClose(h);
}

}  // namespace
