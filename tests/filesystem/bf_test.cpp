// Virtual file system: lookup orders, mounting and precedence, handles, reading,
// seeking, the file prompt and searches.
#include <algorithm>
#include <cstring>

#include "fixture.h"

namespace {

std::vector<Member> sampleMembers() {
  return {{"readme.txt", textBytes(1000, 1), CBF_WRITE_STORED},
          {"Data\\level1.map", textBytes(200000, 2), CBF_WRITE_LZW},
          {"Data\\Sub\\pic.tga", noiseBytes(70000, 3), CBF_WRITE_SCRAMBLED},
          {"Data\\noext", textBytes(10, 4), CBF_WRITE_STORED},
          {"Data\\two.dots.txt", textBytes(10, 5), CBF_WRITE_LZW},
          {"empty.bin", {}, CBF_WRITE_LZW}};
}

TEST_F(BfTest, ReadsEveryMethodOfBothVersions) {
  start();
  for (uint32_t version : {0u, 1u}) {
    std::string name = "v" + std::to_string(version) + ".cbf";
    ASSERT_EQ(writeArchive(path(name), version, sampleMembers()), 0u);
    ASSERT_EQ(mount(name, BF_MOUNT_FIRST), 0u);
    for (const auto &m : sampleMembers()) {
      EXPECT_EQ(read(m.name.c_str()), m.data) << name << " " << m.name;
      EXPECT_EQ(read(m.name.c_str(), 4097), m.data) << name << " " << m.name;
      BF_Handle h = BF_OpenEx(m.name.c_str(), 0, 0);
      uint32_t attributes = 0, method = 9;
      uint64_t time = 0;
      ASSERT_TRUE(BF_GetFileInfo(h, &attributes, &time, &method));
      EXPECT_EQ(attributes, 0x21u);
      EXPECT_EQ(time, 0x01D0000012345678ull);
      // Version 1 reads a stored member as scrambled.
      uint32_t expected = (version == 1 && m.method == 0) ? 2u : m.method;
      EXPECT_EQ(method, expected);
      EXPECT_EQ(BF_GetSize(h), m.data.size());
      BF_Close(h);
    }
  }
  EXPECT_TRUE(prompts.boxes.empty());
}

TEST_F(BfTest, NamesIgnoreCaseInArchivesAndPassUnchangedToFiles) {
  start();
  ASSERT_EQ(writeArchive(path("a.cbf"), 0, sampleMembers()), 0u);
  ASSERT_EQ(mount("a.cbf"), 0u);
  EXPECT_EQ(read("DATA\\LEVEL1.MAP"), read("data\\level1.map"));
  EXPECT_TRUE(BF_Exists("README.TXT"));
  // Missing from the archives: opened from the base directory.
  ASSERT_TRUE(writeFile(path("plain.txt"), textBytes(50, 9)));
  EXPECT_EQ(read("plain.txt"), textBytes(50, 9));
  // A name longer than the lookup limit is refused, not cut to an existing name.
  std::string longName = "readme.txt" + std::string(300, 'x');
  EXPECT_FALSE(BF_Exists(longName.c_str()));
  EXPECT_EQ(BF_GetFileSize("Data\\level1.map"), 200000u);
  EXPECT_EQ(BF_GetFileSize("missing"), BF_BAD_SIZE);
}

TEST_F(BfTest, PrecedenceOfMountModes) {
  start();
  // Every archive holds "same.txt" with its own name as content.
  auto make = [&](const char *name, uint64_t stamp) {
    Bytes id(name, name + strlen(name));
    ASSERT_EQ(writeArchive(path(name), 1,
                           {{"same.txt", id, CBF_WRITE_STORED},
                            {std::string("only_") + name, id, CBF_WRITE_LZW}},
                           stamp),
              0u);
  };
  auto provider = [&]() {
    Bytes b = read("same.txt");
    return std::string(b.begin(), b.end());
  };
  make("a.cbf", 5);
  make("b.cbf", 5);
  make("c.cbf", 5);
  make("d.cbf", 4);
  make("e.cbf", 9);
  make("f.cbf", 1);
  ASSERT_EQ(mount("a.cbf", BF_MOUNT_APPEND), 0u);
  EXPECT_EQ(provider(), "a.cbf");
  ASSERT_EQ(mount("b.cbf", BF_MOUNT_APPEND), 0u);  // appended: old one wins
  EXPECT_EQ(provider(), "a.cbf");
  ASSERT_EQ(mount("c.cbf", BF_MOUNT_FIRST), 0u);  // put first: new one wins
  EXPECT_EQ(provider(), "c.cbf");
  ASSERT_EQ(mount("d.cbf", BF_MOUNT_APPEND_FAST), 0u);  // merged behind
  EXPECT_EQ(provider(), "c.cbf");
  EXPECT_EQ(read("only_d.cbf"), Bytes({'d', '.', 'c', 'b', 'f'}));
  // By stamp: placed before the first archive of mode 3 or mode 2 with a stamp not
  // greater; the list is c(1) a(0) b(0) d(3).
  ASSERT_EQ(mount("e.cbf", BF_MOUNT_BY_STAMP), 0u);  // before d only
  EXPECT_EQ(provider(), "c.cbf");
  ASSERT_EQ(mount("f.cbf", BF_MOUNT_BY_STAMP), 0u);  // lower than e: c a b e f d
  EXPECT_EQ(provider(), "c.cbf");
  for (const char *n : {"a", "b", "c", "d", "e", "f"})
    EXPECT_TRUE(BF_Exists((std::string("only_") + n + ".cbf").c_str())) << n;
}

TEST_F(BfTest, StampPlacementWithEqualStampsPutsTheNewArchiveFirst) {
  start();
  auto make = [&](const char *name, uint64_t stamp) {
    Bytes id(name, name + strlen(name));
    ASSERT_EQ(writeArchive(path(name), 0, {{"same.txt", id, CBF_WRITE_STORED}}, stamp), 0u);
  };
  make("old.cbf", 7);
  make("new.cbf", 7);
  make("low.cbf", 6);
  ASSERT_EQ(mount("old.cbf", BF_MOUNT_BY_STAMP), 0u);
  ASSERT_EQ(mount("low.cbf", BF_MOUNT_BY_STAMP), 0u);  // lower stamp: after old
  EXPECT_EQ(read("same.txt"), Bytes({'o', 'l', 'd', '.', 'c', 'b', 'f'}));
  ASSERT_EQ(mount("new.cbf", BF_MOUNT_BY_STAMP), 0u);  // equal stamp: before old
  EXPECT_EQ(read("same.txt"), Bytes({'n', 'e', 'w', '.', 'c', 'b', 'f'}));
  EXPECT_EQ(mount("missing.cbf", BF_MOUNT_BY_STAMP), BF_ERR_OPEN);
  EXPECT_EQ(read("same.txt"), Bytes({'n', 'e', 'w', '.', 'c', 'b', 'f'}));
}

TEST_F(BfTest, FirstRecordOfADuplicatedNameWins) {
  start();
  ASSERT_EQ(writeArchive(path("dup.cbf"), 1,
                         {{"x.txt", {'1'}, CBF_WRITE_STORED},
                          {"X.TXT", {'2'}, CBF_WRITE_STORED},
                          {"x.txt", {'3'}, CBF_WRITE_LZW}}),
            0u);
  ASSERT_EQ(mount("dup.cbf"), 0u);
  EXPECT_EQ(read("x.txt"), Bytes({'1'}));
}

TEST_F(BfTest, MountFailuresLeaveTheIndexIntact) {
  start();
  ASSERT_EQ(writeArchive(path("good.cbf"), 0, sampleMembers()), 0u);
  ASSERT_EQ(mount("good.cbf"), 0u);
  ASSERT_EQ(writeArchive(path("bad.cbf"), 0, {{"other.txt", {'o'}, CBF_WRITE_STORED}}), 0u);
  Bytes b = readFile(path("bad.cbf"));
  b.push_back(0);  // size field now one byte short of the file
  ASSERT_TRUE(writeFile(path("bad.cbf"), b));
  EXPECT_EQ(mount("bad.cbf", BF_MOUNT_APPEND_FAST), BF_ERR_BAD_ARCHIVE);
  EXPECT_EQ(mount("bad.cbf", BF_MOUNT_FIRST), BF_ERR_BAD_ARCHIVE);
  EXPECT_EQ(mount("nothere.cbf"), BF_ERR_OPEN);
  EXPECT_FALSE(BF_Exists("other.txt"));
  EXPECT_EQ(read("readme.txt"), sampleMembers()[0].data);
  BF_Done();
  EXPECT_EQ(BF_AddArchive(path("good.cbf").c_str(), 0), BF_ERR_NOT_STARTED);
}

// A rebuild that fails at an old archive ends the mount with that archive's code: the
// archives read before it stay indexed, the failing one and the new one are not.
TEST_F(BfTest, RebuildFailingPartWayKeepsWhatWasReadBefore) {
  start();
  for (const char *n : {"a", "b", "c"})
    ASSERT_EQ(writeArchive(path(std::string(n) + ".cbf"), 0,
                           {{std::string(n) + ".txt", {(uint8_t)n[0]}, CBF_WRITE_STORED}}),
              0u);
  ASSERT_EQ(mount("a.cbf"), 0u);
  ASSERT_EQ(mount("b.cbf"), 0u);
  Bytes b = readFile(path("b.cbf"));
  b.push_back(0);  // b's size field no longer matches its file
  ASSERT_TRUE(writeFile(path("b.cbf"), b));
  EXPECT_EQ(mount("c.cbf"), BF_ERR_BAD_ARCHIVE);
  EXPECT_TRUE(BF_Exists("a.txt"));
  EXPECT_FALSE(BF_Exists("b.txt"));
  EXPECT_FALSE(BF_Exists("c.txt"));
}

TEST_F(BfTest, RequiredVersionRefusesOtherVersions) {
  settings.RequiredVersion = 0x574D5401;
  start();
  ASSERT_EQ(writeArchive(path("v0.cbf"), 0, sampleMembers()), 0u);
  ASSERT_EQ(writeArchive(path("v1.cbf"), 1, sampleMembers()), 0u);
  EXPECT_EQ(mount("v0.cbf"), BF_ERR_BAD_ARCHIVE);
  EXPECT_EQ(mount("v1.cbf"), 0u);
}

TEST_F(BfTest, FilePromptRetriesUntilCancelled) {
  start();
  // First prompt: the user puts the file in place and retries.
  prompts.answers = {RT_IDRETRY};
  prompts.onBox = [&] { writeFile(path("late.txt"), {'L'}); };
  BF_Handle h = BF_Open("late.txt", 0);
  ASSERT_NE(h, 0u);
  BF_Close(h);
  ASSERT_EQ(prompts.boxes.size(), 1u);
  EXPECT_EQ(prompts.boxes[0].text, u"late.txt");
  EXPECT_EQ(prompts.boxes[0].caption, u"File not found!");
  EXPECT_EQ(prompts.boxes[0].flags, (uint32_t)(RT_MB_RETRYCANCEL | RT_MB_TASKMODAL));
  prompts.onBox = nullptr;
  prompts.boxes.clear();
  prompts.answers = {RT_IDRETRY, RT_IDRETRY};
  EXPECT_EQ(BF_Open("never.txt", 0), 0u);
  EXPECT_EQ(prompts.boxes.size(), 3u);
  prompts.boxes.clear();
  EXPECT_EQ(BF_OpenEx("never.txt", 0, 0), 0u);
  EXPECT_FALSE(BF_Exists("never.txt"));
  EXPECT_TRUE(prompts.boxes.empty());
  prompts.answers = {RT_IDRETRY, RT_IDCANCEL, RT_IDOK};
  EXPECT_EQ(BF_Prompt("x"), BF_PROMPT_RETRY);
  EXPECT_EQ(BF_Prompt("x"), BF_PROMPT_CANCEL);
  EXPECT_EQ(BF_Prompt("x"), BF_PROMPT_CANCEL);
}

TEST_F(BfTest, ReadsAtTheEndAndFailedReads) {
  start();
  Bytes data = textBytes(150000, 11);
  ASSERT_EQ(writeArchive(path("a.cbf"), 0, {{"m.bin", data, CBF_WRITE_LZW}}), 0u);
  // Damage the second block's stream (its header stays valid).
  Bytes b = readFile(path("a.cbf"));
  uint32_t p1 = b[52 + 4] | (b[52 + 5] << 8) | (b[52 + 6] << 16);
  size_t second = 52 + 12 + p1;
  for (size_t i = second + 12; i < second + 40; i++) b[i] = 0xFF;
  ASSERT_TRUE(writeFile(path("a.cbf"), b));
  ASSERT_EQ(mount("a.cbf"), 0u);
  BF_Handle h = BF_OpenEx("m.bin", 0, 0);
  ASSERT_NE(h, 0u);
  uint8_t buf[100];
  EXPECT_EQ(BF_Seek(h, 0, BF_SEEK_END), 150000u);
  EXPECT_EQ(BF_Read(h, buf, 100), 0u);  // at the end: no prompt
  EXPECT_EQ(BF_Seek(h, 70000, BF_SEEK_SET), 70000u);
  EXPECT_EQ(BF_Read(h, buf, 100), 0u);  // inside the damaged block: prompt, cancel
  ASSERT_EQ(prompts.boxes.size(), 1u);
  EXPECT_EQ(prompts.boxes[0].text, u"");
  EXPECT_EQ(prompts.boxes[0].caption, u"File not found!");
  EXPECT_EQ(BF_Seek(h, 0, BF_SEEK_CUR), 70000u);
  prompts.answers = {RT_IDRETRY, RT_IDCANCEL};
  prompts.boxes.clear();
  EXPECT_EQ(BF_Read(h, buf, 100), 0u);  // Retry once, then Cancel
  EXPECT_EQ(prompts.boxes.size(), 2u);
  EXPECT_EQ(BF_Seek(h, 0, BF_SEEK_SET), 0u);
  EXPECT_EQ(BF_Read(h, buf, 100), 100u);  // the first block is intact
  EXPECT_EQ(0, memcmp(buf, data.data(), 100));
  EXPECT_EQ(BF_Read(h, nullptr, 10), 0u);
  EXPECT_EQ(BF_Read(h, buf, 0), 0u);
  BF_Close(h);
}

// A plain file that comes up short at the operating system: the empty-text prompt; Retry
// after the file is put back reads the bytes at the same position again.
TEST_F(BfTest, FailedPlainReadIsRetriedAtItsPosition) {
  start();
  Bytes data = textBytes(5000, 3);
  ASSERT_TRUE(writeFile(path("p.bin"), data));
  BF_Handle h = BF_OpenEx("p.bin", 0, 0);
  ASSERT_NE(h, 0u);
  ASSERT_TRUE(writeFile(path("p.bin"), Bytes(10, 'z')));  // now shorter than its size
  uint8_t buf[100];
  EXPECT_EQ(BF_Seek(h, 1000, BF_SEEK_SET), 1000u);
  EXPECT_EQ(BF_Read(h, buf, 100), 0u);  // Cancel
  ASSERT_EQ(prompts.boxes.size(), 1u);
  EXPECT_EQ(prompts.boxes[0].text, u"");
  EXPECT_EQ(prompts.boxes[0].caption, u"File not found!");
  prompts.boxes.clear();
  prompts.answers = {RT_IDRETRY};
  prompts.onBox = [&] { writeFile(path("p.bin"), data); };
  EXPECT_EQ(BF_Read(h, buf, 100), 100u);
  EXPECT_EQ(0, memcmp(buf, data.data() + 1000, 100));
  EXPECT_EQ(prompts.boxes.size(), 1u);
  EXPECT_EQ(BF_Seek(h, 0, BF_SEEK_CUR), 1100u);
  BF_Close(h);
}

TEST_F(BfTest, SeekRules) {
  start();
  ASSERT_TRUE(writeFile(path("f.bin"), textBytes(100, 1)));
  BF_Handle h = BF_OpenEx("f.bin", 0, 0);
  ASSERT_NE(h, 0u);
  EXPECT_EQ(BF_Seek(h, 0, BF_SEEK_END), 100u);
  EXPECT_EQ(BF_Seek(h, 30, BF_SEEK_SET), 30u);
  EXPECT_EQ(BF_Seek(h, 101, BF_SEEK_END), BF_BAD_SIZE);
  EXPECT_EQ(BF_Seek(h, 5, BF_SEEK_CUR), 35u);  // position unchanged by the refusal
  EXPECT_EQ(BF_Seek(h, 0, 3), BF_BAD_SIZE);
  EXPECT_EQ(BF_Seek(h, 500, BF_SEEK_SET), 500u);  // past the end is accepted
  uint8_t buf[4];
  EXPECT_EQ(BF_Read(h, buf, 4), 0u);
  BF_Close(h);
  EXPECT_EQ(BF_Seek(h, 0, BF_SEEK_SET), BF_BAD_SIZE);
  EXPECT_EQ(BF_GetSize(h), BF_BAD_SIZE);
  BF_Close(h);  // second close: nothing
  EXPECT_EQ(BF_GetSize(0), BF_BAD_SIZE);
}

TEST_F(BfTest, HandlesSharedAndPrivate) {
  start();
  Bytes a = textBytes(300000, 21), b = noiseBytes(300000, 22);
  ASSERT_EQ(
      writeArchive(path("a.cbf"), 1, {{"a.bin", a, CBF_WRITE_LZW}, {"b.bin", b, CBF_WRITE_STORED}}),
      0u);
  ASSERT_EQ(mount("a.cbf"), 0u);
  BF_Handle ha = BF_OpenEx("a.bin", 0, 0);
  BF_Handle hb = BF_OpenEx("b.bin", BF_ACCESS_PRIVATE, 0);
  BF_Handle hc = BF_OpenEx("a.bin", 0, 0);
  ASSERT_TRUE(ha && hb && hc);
  EXPECT_NE(ha, hc);
  EXPECT_EQ(hc, ha + 2);  // each open takes the next counter value
  // Interleaved reads through the shared and the private handle.
  Bytes ra, rb;
  std::vector<uint8_t> buf(7000);
  for (;;) {
    uint32_t n1 = BF_Read(ha, buf.data(), 7000);
    ra.insert(ra.end(), buf.begin(), buf.begin() + n1);
    uint32_t n2 = BF_Read(hb, buf.data(), 7000);
    rb.insert(rb.end(), buf.begin(), buf.begin() + n2);
    if (!n1 && !n2) break;
  }
  EXPECT_EQ(ra, a);
  EXPECT_EQ(rb, b);
  BF_Close(ha);
  BF_Close(hb);
  EXPECT_EQ(readAll(hc), a);  // the archive stays open after closing a pseudo handle
  BF_Close(hc);
  // More handles than the initial table holds.
  std::vector<BF_Handle> many;
  for (int i = 0; i < 1200; i++) many.push_back(BF_OpenEx("a.bin", 0, 0));
  for (BF_Handle h : many) ASSERT_NE(h, 0u);
  uint8_t x;
  EXPECT_EQ(BF_Read(many.back(), &x, 1), 1u);
  EXPECT_EQ(x, a[0]);
  for (BF_Handle h : many) BF_Close(h);
}

TEST_F(BfTest, MemberThatCannotBeReopenedPrivatelyFailsTheOpen) {
  start();
  ASSERT_EQ(writeArchive(path("a.cbf"), 0, {{"x.txt", {'A'}, CBF_WRITE_STORED}}), 0u);
  ASSERT_TRUE(writeFile(path("x.txt"), {'F'}));
  ASSERT_EQ(mount("a.cbf"), 0u);
  // The archive file goes away while mounted: its shared handle still reads, a private
  // handle cannot be had, and that ends the open (no other source, no prompt).
  std::filesystem::rename(path("a.cbf"), path("moved.cbf"));
  EXPECT_EQ(read("x.txt"), Bytes({'A'}));
  EXPECT_EQ(BF_OpenEx("x.txt", BF_ACCESS_PRIVATE, 1), 0u);
  EXPECT_TRUE(prompts.boxes.empty());
}

TEST_F(BfTest, LookupOrderOfTheSettings) {
  ASSERT_EQ(writeArchive(path("a.cbf"), 0, {{"both.txt", {'A'}, CBF_WRITE_STORED}}), 0u);
  ASSERT_TRUE(writeFile(path("both.txt"), {'F'}));
  std::string abs = path("both.txt");
  struct Case {
    uint32_t searchPlain, dirsFirst;
    uint8_t relative;  // what "both.txt" reads as
  } cases[] = {{0, 0, 'A'}, {1, 0, 'A'}, {1, 1, 'F'}, {0, 1, 'A'}};
  for (const Case &c : cases) {
    settings.SearchPlainFiles = c.searchPlain;
    settings.DirectoriesFirst = c.dirsFirst;
    start();
    ASSERT_EQ(mount("a.cbf"), 0u);
    EXPECT_EQ(read("both.txt"), Bytes({c.relative})) << c.searchPlain << c.dirsFirst;
    EXPECT_EQ(read(abs.c_str()), Bytes({'F'}));  // absolute: the file itself
    BF_Done();
  }
}

TEST_F(BfTest, InitChecksItsDirectories) {
  std::string missing = dir + "/nothere";
  settings.BaseDir = missing.c_str();
  EXPECT_EQ(BF_Init(&settings), 0);
  settings.BaseDir = dir.c_str();
  settings.SecondDir = missing.c_str();
  EXPECT_EQ(BF_Init(&settings), 0);
  settings.SecondDir = nullptr;
  EXPECT_EQ(BF_Init(&settings), 1);
  EXPECT_EQ(BF_Init(&settings), 0);  // already started
  BF_Done();
  // A directory fits when it takes at most 260 bytes with its '\' and the terminator.
  std::string deep = dir;
  while (deep.size() < 258) {
    deep += "/" + std::string(std::min<size_t>(100, 257 - deep.size()), 'd');
    ASSERT_EQ(RT_DirCreate(deep.c_str()), 0u) << deep;
  }
  ASSERT_EQ(deep.size(), 258u);
  ASSERT_NE(deep.back(), '/');
  for (const std::string &base : {deep, deep + "/"}) {
    settings.BaseDir = base.c_str();
    EXPECT_EQ(BF_Init(&settings), 1) << base.size();
    BF_Done();
  }
  deep += "/e";
  ASSERT_EQ(RT_DirCreate(deep.c_str()), 0u);
  settings.BaseDir = deep.c_str();  // 260 characters and a '\' do not fit
  EXPECT_EQ(BF_Init(&settings), 0);
}

TEST(BfMatch, WildcardRule) {
  struct {
    const char *name, *pattern;
    int match;
  } cases[] = {
      {"A.TXT", "*.*", 1},
      {"NOEXT", "*.*", 0},
      {"A.B.C", "*.*", 0},
      {"NOEXT", "*", 1},
      {"A.TXT", "*", 0},
      {"A.TXT", "*.TXT", 1},
      {"A.B.TXT", "*.TXT", 0},
      {"ab.txt", "*.TXT", 1},
      {"AB", "AB?", 1},
      {"ABC", "AB?", 1},
      {"ABCD", "AB?", 0},
      {"D\\A.TXT", "D\\*.TXT", 1},
      {"E\\A.TXT", "D\\*.TXT", 0},
      {"D\\S\\A.TXT", "D\\*.TXT", 0},
      {"A", "????", 0},
      {"A", "???", 1},
      {"X.TXT", "X.TXT", 1},
      {"X.TX", "X.TXT", 0},
  };
  for (const auto &c : cases)
    EXPECT_EQ(BF_MatchName(c.name, c.pattern), c.match) << c.name << " ~ " << c.pattern;
}

std::vector<std::string> findAll(const char *pattern, int recurse) {
  std::vector<std::string> out;
  BF_FindState st;
  for (const char *n = BF_FindFirst(pattern, recurse, &st); n; n = BF_FindNext(&st))
    out.push_back(n);
  return out;
}

TEST_F(BfTest, SearchesArchives) {
  start();
  ASSERT_EQ(writeArchive(path("a.cbf"), 0, sampleMembers()), 0u);
  ASSERT_EQ(mount("a.cbf"), 0u);
  using V = std::vector<std::string>;
  EXPECT_EQ(findAll("*.*", 1), (V{"DATA\\LEVEL1.MAP", "DATA\\NOEXT", "DATA\\SUB\\PIC.TGA",
                                  "DATA\\TWO.DOTS.TXT", "EMPTY.BIN", "README.TXT"}));
  EXPECT_EQ(findAll("*.*", 0), (V{"EMPTY.BIN", "README.TXT"}));
  EXPECT_EQ(findAll("data\\*.*", 0), (V{"DATA\\LEVEL1.MAP"}));
  EXPECT_EQ(findAll("Data\\*", 0), (V{"DATA\\NOEXT"}));
  EXPECT_EQ(findAll("DATA\\*.TGA", 1), (V{"DATA\\SUB\\PIC.TGA"}));
  EXPECT_EQ(findAll("*.txt", 1), (V{"README.TXT"}));
  EXPECT_TRUE(findAll("nothing\\*.*", 1).empty());
  // Plain files are never listed with SearchPlainFiles off.
  ASSERT_TRUE(writeFile(path("plain.txt"), {'p'}));
  EXPECT_EQ(findAll("*.TXT", 0), (V{"README.TXT"}));
  // A search abandoned early can be released.
  BF_FindState st;
  ASSERT_NE(BF_FindFirst("*.*", 1, &st), nullptr);
  BF_FindClose(&st);
  EXPECT_EQ(BF_FindNext(&st), nullptr);
}

TEST_F(BfTest, SearchesDirectoriesAndDuplicates) {
  std::filesystem::create_directories(dir + "/Languages");
  ASSERT_TRUE(writeFile(path("Languages/ENG.txt"), {'e'}));
  ASSERT_TRUE(writeFile(path("Languages/GER.txt"), {'g'}));
  ASSERT_EQ(writeArchive(path("a.cbf"), 0,
                         {{"Languages\\ENG.txt", {'E'}, CBF_WRITE_STORED},
                          {"Languages\\FRA.txt", {'F'}, CBF_WRITE_STORED}}),
            0u);
  using V = std::vector<std::string>;
  settings.SearchPlainFiles = 1;
  for (uint32_t keep : {0u, 1u}) {
    settings.KeepDuplicates = keep;
    start();
    ASSERT_EQ(mount("a.cbf"), 0u);
    V found = findAll("Languages\\*.txt", 0);
    // Archives first (index order), then the directories (the base directory here).
    if (keep) {
      std::sort(found.begin(), found.end());
      EXPECT_EQ(found, (V{"LANGUAGES\\ENG.TXT", "LANGUAGES\\ENG.TXT", "LANGUAGES\\FRA.TXT",
                          "LANGUAGES\\GER.TXT"}));
    } else {
      EXPECT_EQ(found, (V{"LANGUAGES\\ENG.TXT", "LANGUAGES\\FRA.TXT", "LANGUAGES\\GER.TXT"}));
    }
    BF_Done();
  }
}

TEST_F(BfTest, OverlongDirectoryPatternsListNothing) {
  settings.SearchPlainFiles = 1;
  start();
  // Patterns within the lookup limit whose folder part is longer than any listed name.
  for (size_t dirLen : {256u, 257u, 258u}) {
    std::string pattern = std::string(dirLen - 1, 'D') + "\\" + "*";
    BF_FindState st{};
    EXPECT_EQ(BF_FindFirst(pattern.c_str(), 0, &st), nullptr) << dirLen;
    EXPECT_EQ(BF_FindFirst(pattern.c_str(), 1, &st), nullptr) << dirLen;
  }
}

TEST(BfNames, GetFileName) {
  char out[64];
  EXPECT_EQ(BF_GetFileName(out, "Languages\\ENG.txt"), 7u);
  EXPECT_STREQ(out, "ENG.txt");
  EXPECT_EQ(BF_GetFileName(out, "plain"), 5u);
  EXPECT_STREQ(out, "plain");
  EXPECT_EQ(BF_GetFileName(out, "dir\\"), 0u);
}

}  // namespace
