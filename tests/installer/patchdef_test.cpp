// Tests of the patch definition: the is-set rule, numbers, the date entry, and the file
// list over a mounted patch archive (distribution folder versus "Other", lower case,
// order, names that would leave the game folder kept for the copy to refuse).

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "bf.h"
#include "cbf_write.h"
#include "ml.h"
#include "os.h"
#include "ptch_patchdef.h"
#include "ptch_version.h"
#include "temp_dir.h"

namespace {

// Checks how the patch definition is read from the message table and how the copy list is built
// from a mounted archive. The PatchDef tests that need entries put them in the global table
// themselves and empty it before and after, so that no entry leaks from one test into the next.
// The FileList tests work on an archive the fixture packs and mounts afresh for each test. They
// compare sources, destinations and sizes, as well as the byte total the patcher reports.
TEST(PatchDef, IsSet) {
  ML_FreeAll();
  ML_SetString(ML_MAX_ID, "");
  // Only the whole word "none", in whatever case, counts as unset besides a null or empty text. A
  // trailing space, a missing letter or an extra one makes it an ordinary text.
  struct {
    const char *text;
    int set;
  } cases[] = {{nullptr, 0}, {"", 0},      {"none", 0}, {"NoNe", 0}, {"NONE", 0},
               {"NONE ", 1}, {"NONEX", 1}, {"NON", 1},  {"x", 1},    {"nonf", 1}};
  for (auto &c : cases) {
    ML_SetString(7, c.text);
    EXPECT_EQ(PTCH_IsSet(7), c.set) << (c.text ? c.text : "(unset)");
  }
  EXPECT_EQ(PTCH_IsSet(5000), 0);
  ML_FreeAll();
}

TEST(PatchDef, Dates) {
  // A date needs exactly three numeric parts between dots. Empty parts are skipped, so
  // ".2003..09.12." still yields 2003, 9 and 12, while a fourth part or a dash fails.
  struct {
    const char *text;
    int ok;
    int32_t y, m, d;
  } cases[] = {{"2003.09.12", 1, 2003, 9, 12},
               {"2003.9.2", 1, 2003, 9, 2},
               {"2003-09-12", 0, 0, 0, 0},
               {"2003.09", 0, 0, 0, 0},
               {"2003.09.12.1", 0, 0, 0, 0},
               {"2003.x.12", 0, 0, 0, 0},
               {"", 0, 0, 0, 0},
               {".2003..09.12.", 1, 2003, 9, 12}};
  for (auto &c : cases) {
    // Starts non-zero so that a failed parse must store 0 itself; an untouched output would still
    // read 77.
    uint32_t packed = 77;
    EXPECT_EQ(PTCH_ParseDate(c.text, &packed), c.ok) << c.text;
    EXPECT_EQ(packed, c.ok ? PTCH_PackDate(c.y, c.m, c.d) : 0u) << c.text;
  }
}

TEST(PatchDef, NewVersionAndMinimum) {
  ML_FreeAll();
  ML_SetString(ML_MAX_ID, "");
  // Entries 420, 421 and 422 hold the name, the version number and the date; 424 is the one read
  // back below as the minimum version.
  std::string def =
      "#420:\n#ENG Patch 1.01\n#421:\n#ENG 101\n#422:\n#ENG 2003.09.12\n#424:\n#ENG 100";
  ASSERT_EQ(ML_LoadBuffer(def.data(), def.size(), "ENG"), 1);
  PTCH_NewVersion v;
  PTCH_ReadNewVersion(&v);
  EXPECT_STREQ(v.name, "Patch 1.01");
  EXPECT_EQ(v.version, 101u);
  EXPECT_EQ(v.date, PTCH_PackDate(2003, 9, 12));
  int32_t min = -1;
  ASSERT_EQ(PTCH_GetNumber(PTCH_E_MIN_VERSION, &min), 1);
  EXPECT_EQ(min, 100);
  // v still holds the good values from the first read, so the zeros below prove that bad text
  // overwrites them. "1.01" gives 0 rather than 1, because a number must be digits to its end.
  ML_SetString(422, "2003-09-12");
  ML_SetString(421, "1.01");
  PTCH_ReadNewVersion(&v);
  EXPECT_EQ(v.date, 0u);
  EXPECT_EQ(v.version, 0u);
  ML_FreeAll();
}

TEST(PatchDef, SafeDestinations) {
  // The rule looks at the parts of the name, not at where the path ends up: "data/../a" would stay
  // inside the game folder and is refused all the same. A part made only of dots and spaces is
  // refused, dots within a real name are fine, and a colon rules out both drives and streams.
  struct {
    const char *name;
    int safe;
  } cases[] = {{"data\\maps\\a.bin", 1}, {"a.txt", 1},
               {"..\\a.txt", 0},         {"data\\..\\..\\a", 0},
               {"data/../a", 0},         {"c:\\windows\\a", 0},
               {"a:stream", 0},          {"\\root.txt", 0},
               {"/root.txt", 0},         {"", 0},
               {"data\\. .\\a", 0},      {"...\\a", 0},
               {"data\\.hidden", 1},     {"data\\a..b.txt", 1},
               {"data\\a.", 1}};
  for (auto &c : cases) EXPECT_EQ(PTCH_IsSafeDestination(c.name), c.safe) << c.name;
}

TEST(PatchDef, FormatTextsMustFitTheirArguments) {
  // The arguments are all wide strings, so only %s, optionally with l or w, may consume one, and
  // there may be no more of them than texts. A star would consume an integer argument, and %%
  // consumes nothing. "50% off" fails because "% o" reads as a space flag with an octal
  // conversion.
  struct {
    const char16_t *format;
    uint32_t texts;
    int fits;
  } cases[] = {{u"", 0, 1},
               {u"plain", 0, 1},
               {u"%s", 1, 1},
               {u"%s", 0, 0},
               {u"needs %s or newer", 3, 1},  // fewer conversions read nothing missing
               {u"%s %s", 1, 0},
               {u"%s: %s free, %s needed", 3, 1},
               {u"%-8.3s|%ls|%ws", 3, 1},
               {u"100%% of %s", 1, 1},
               {u"%%s %%d", 0, 1},
               {u"%d", 1, 0},
               {u"%hs", 1, 0},
               {u"%S", 1, 0},
               {u"%*s", 1, 0},
               {u"%.*s", 1, 0},
               {u"%c", 1, 0},
               {u"%n", 1, 0},
               {u"%p", 1, 0},
               {u"%lls", 1, 0},
               {u"%", 1, 0},
               {u"50% off", 1, 0}};
  for (auto &c : cases) {
    std::string narrow(c.format, c.format + std::char_traits<char16_t>::length(c.format));
    EXPECT_EQ(PTCH_FormatFits(c.format, c.texts), c.fits) << narrow << " / " << c.texts;
  }
  EXPECT_EQ(PTCH_FormatFits(nullptr, 0), 1);

  ML_FreeAll();
  ML_SetString(ML_MAX_ID, "");
  char16_t out[64];
  ML_SetString(101, "needs %s or newer");
  EXPECT_EQ(PTCH_FormatEntry(out, 64, 101, 1, u"1.00"), 19u);
  EXPECT_EQ(std::u16string(out), u"needs 1.00 or newer");
  ML_SetString(101, "needs %d or %s");  // wrong conversion: the text as it stands
  EXPECT_EQ(PTCH_FormatEntry(out, 64, 101, 1, u"1.00"), 14u);
  EXPECT_EQ(std::u16string(out), u"needs %d or %s");
  // The size counts the terminator: 6 units leave room for the 5 letters of "needs", and the
  // result is the length actually written.
  EXPECT_EQ(PTCH_FormatEntry(out, 6, 101, 1, u"1.00"), 5u);  // cut to fit
  EXPECT_EQ(std::u16string(out), u"needs");
  ML_FreeAll();
}

class FileList : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(dir.empty());
    archive = dir + "/patch.cbf";
    CBF_Writer *w = CBF_WriterCreate(archive.c_str(), 1, 0);
    ASSERT_NE(w, nullptr);
    // The sizes all differ, so a wrong total or item shows which member was taken. "patcher.txt"
    // shares its first letters with the folder "patch" and must not be listed. The literals are
    // split after \x9c because the B and E that follow would be read as more hex digits.
    struct {
      const char *name;
      size_t size;
    } members[] = {{"patch\\Data\\Maps\\A.BIN", 10},
                   {"patch\\Readme.txt", 3},
                   {"patch\\..\\evil.txt", 4},
                   {"Distributions\\805\\Data\\Maps\\A.BIN", 20},
                   {"Distributions\\805\\extra.dat", 5},
                   {"Distributions\\Other\\other.dat", 7},
                   {"Distributions\\806\\\xd0\x9a\xd0\xb0\xd1\x80\xd1\x82\xd0\xb0\\\xc3\x9c"
                    "BER.TXT",
                    6},
                   {"Distributions\\806\\\xe3\x83\x87\xe3\x83\xbc\xe3\x82\xbf\\Caf\xc3\x89.DAT", 2},
                   {"patcher.txt", 1}};
    for (auto &m : members) {
      std::string data(m.size, 'x');
      ASSERT_EQ(CBF_WriterAddData(w, m.name, data.data(), data.size(), CBF_WRITE_LZW, 0x20, 0), 0u)
          << m.name;
    }
    ASSERT_EQ(CBF_WriterFinish(w), 0u);
    BF_Settings s = {"*.cbf", dir.c_str(), nullptr, 0, 0, 0, 0};
    ASSERT_EQ(BF_Init(&s), 1);
    ASSERT_EQ(BF_AddArchive(archive.c_str(), BF_MOUNT_APPEND), 0u);
  }
  void TearDown() override { BF_Done(); }
  struct Item {
    std::string source, destination;
    uint64_t size;
    bool operator==(const Item &o) const {
      return source == o.source && destination == o.destination && size == o.size;
    }
  };
  // Copies the list into plain items, so the results outlive the list destroyed at the end. The
  // checks are EXPECT because ASSERT cannot be used in a function that returns a value.
  std::vector<Item> Build(uint32_t distribution, uint64_t *total) {
    RT_List *list = nullptr;
    EXPECT_EQ(PTCH_BuildFileList("patch", distribution, &list, total), 1);
    std::vector<Item> items;
    uint32_t count = 0;
    RT_ListCount(list, &count);
    for (uint32_t i = 0; i < count; i++) {
      uint32_t key;
      uintptr_t data;
      EXPECT_EQ(RT_ListGetAt(list, (int32_t)i, &key, &data), 0u);
      // Keys are the positions in copy order, counted from 0 without gaps.
      EXPECT_EQ(key, i);
      auto *f = (FileItem *)data;
      items.push_back({f->source, f->destination, f->size});
      RT_ListRelease(list, key);
    }
    RT_ListDestroy(list, 1, 0);
    return items;
  }
  // Must stay ahead of dir, which is initialised from its path: members are initialised in the
  // order they are declared.
  pt_test::TempDir tmp{"ptch_list"};
  std::string dir = tmp.path, archive;
};

TEST_F(FileList, DistributionFolderComesAfterPatchFiles) {
  uint64_t total = 0;
  // The unsafe name is kept: the copy refuses the whole list with a clear error.
  std::vector<Item> expect = {{"PATCH\\..\\EVIL.TXT", "..\\evil.txt", 4},
                              {"PATCH\\DATA\\MAPS\\A.BIN", "data\\maps\\a.bin", 10},
                              {"PATCH\\README.TXT", "readme.txt", 3},
                              {"DISTRIBUTIONS\\805\\DATA\\MAPS\\A.BIN", "data\\maps\\a.bin", 20},
                              {"DISTRIBUTIONS\\805\\EXTRA.DAT", "extra.dat", 5}};
  // The map is listed twice with the same destination; the distribution's copy comes later and so
  // wins. Both count towards the total: 4 + 10 + 3 + 20 + 5 = 42.
  EXPECT_EQ(Build(805, &total), expect);
  EXPECT_EQ(total, 42u);
}

TEST_F(FileList, OtherFolderForAnyOtherDistribution) {
  // 8050 begins with 805, so a folder matched by prefix alone would be caught here. The total is
  // the patch files' 17 bytes plus 7 from "Other".
  for (uint32_t distribution : {0u, 804u, 8050u}) {
    uint64_t total = 0;
    std::vector<Item> items = Build(distribution, &total);
    ASSERT_EQ(items.size(), 4u) << distribution;
    EXPECT_EQ(items[3], (Item{"DISTRIBUTIONS\\OTHER\\OTHER.DAT", "other.dat", 7}));
    EXPECT_EQ(total, 24u);
  }
}

// Names beyond ASCII (UTF-8) keep every byte of their multi-byte letters: the index and
// the destinations change the case of A-Z only.
TEST_F(FileList, Utf8NamesKeepTheirLetters) {
  uint64_t total = 0;
  std::vector<Item> items = Build(806, &total);
  ASSERT_EQ(items.size(), 5u);
  const std::string map = "\xd0\x9a\xd0\xb0\xd1\x80\xd1\x82\xd0\xb0",
                    data = "\xe3\x83\x87\xe3\x83\xbc\xe3\x82\xbf";
  std::vector<Item> own(items.begin() + 3, items.end());
  // Sorted here so that the test does not depend on how the list orders names beyond ASCII.
  // Strings compare by unsigned byte, so 0xd0 comes before 0xe3 and the map folder is first.
  std::sort(own.begin(), own.end(),
            [](const Item &a, const Item &b) { return a.source < b.source; });
  EXPECT_EQ(own[0], (Item{"DISTRIBUTIONS\\806\\" + map +
                              "\\\xc3\x9c"
                              "BER.TXT",
                          map + "\\\xc3\x9c"
                                "ber.txt",
                          6}));
  EXPECT_EQ(own[1], (Item{"DISTRIBUTIONS\\806\\" + data + "\\CAF\xc3\x89.DAT",
                          data + "\\caf\xc3\x89.dat", 2}));
}

TEST_F(FileList, EmptySourceFolder) {
  RT_List *list = nullptr;
  // Starts at 99 to show that the total is set, not added to: 20 + 5 = 25. A source folder without
  // members is no error.
  uint64_t total = 99;
  ASSERT_EQ(PTCH_BuildFileList("nothing\\", 805, &list, &total), 1);
  uint32_t count = 0;
  RT_ListCount(list, &count);
  EXPECT_EQ(count, 2u);  // only the distribution's files
  EXPECT_EQ(total, 25u);
  RT_ListDestroy(list, 1, 0);

  // The longest folder whose pattern (folder, '\', "*.*" and the terminator) fits in 260
  // bytes is searched; one character more is refused.
  for (size_t length : {255u, 256u}) {
    // The earlier list is already destroyed, so the pointer is cleared before each call. Length
    // 255 needs 255 + 1 + 3 + 1 = 260 bytes and succeeds although no such folder exists.
    list = nullptr;
    EXPECT_EQ(PTCH_BuildFileList(std::string(length, 'f').c_str(), 805, &list, &total),
              length == 255 ? 1 : 0)
        << length;
    if (list) RT_ListDestroy(list, 1, 0);
  }
}

}  // namespace
