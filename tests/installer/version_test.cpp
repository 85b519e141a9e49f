// Tests of the installed-version record: packed dates, product keys, the language table,
// the distribution correction, and the version store over the native registry hive
// (start-up correction written at close, a missing subkey created by the fix-up, the
// update after a copy, strings without a terminator, the install folder's size limit).

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "os.h"
#include "ptch_version.h"
#include "rt.h"
#include "temp_dir.h"

namespace {

TEST(PackedDate, LayoutAndRoundTrip) {
  // The year is stored as its distance from 1950 in bits 0 to 7, the month in bits 8 to 11 and the
  // day in bits 12 to 16. For 2003-09-12 that is 53 + 9 * 256 + 12 * 4096 = 51509.
  uint32_t p = PTCH_PackDate(1950 + 53, 9, 12);
  EXPECT_EQ(p & 0xFF, 53u);
  EXPECT_EQ((p >> 8) & 0xF, 9u);
  EXPECT_EQ((p >> 12) & 0x1F, 12u);
  EXPECT_EQ(p >> 17, 0u);
  // Eight bits hold 256 years, 1950 to 2205. The years just outside do not come back as
  // themselves, but they must not spill into the month or day.
  for (int32_t year : {1950, 1999, 2003, 2205, 1949, 2206}) {
    int32_t y, m, d;
    PTCH_UnpackDate(PTCH_PackDate(year, 12, 31), &y, &m, &d);
    bool inRange = year >= 1950 && year <= 2205;
    EXPECT_EQ(y == year, inRange) << year;
    EXPECT_EQ(m, 12);
    EXPECT_EQ(d, 31);
  }
}

TEST(ProductKeys, ByIndex) {
  EXPECT_STREQ(PTCH_ProductKey(0), "SOFTWARE\\Korvane\\Ranmoor");
  EXPECT_STREQ(PTCH_ProductKey(1), "SOFTWARE\\Korvane\\Ranmoor Demo");
  EXPECT_STREQ(PTCH_ProductKey(2), "SOFTWARE\\Korvane\\Ranmoor preview");
  EXPECT_STREQ(PTCH_ProductKey(4), "SOFTWARE\\Korvane\\Ranmoor SP Demo");
  // Index 3 lies between known products but has no key of its own. It gets the same fallback text
  // as an index far out of range, never a null pointer.
  EXPECT_STREQ(PTCH_ProductKey(3), "SOFTWARE\\Korvane\\Ranmoor - unknown version");
  EXPECT_STREQ(PTCH_ProductKey(0xFFFFFFFF), "SOFTWARE\\Korvane\\Ranmoor - unknown version");
}

TEST(Languages, TableLookups) {
  // The result is a row index of the table, not the language number less one: number 4 is in row
  // 7. Row 0 is a valid hit, so a miss has to be tested as -1.
  EXPECT_EQ(PTCH_FindLanguageNumber(1), 0);
  EXPECT_EQ(PTCH_FindLanguageNumber(11), 10);
  EXPECT_EQ(PTCH_FindLanguageNumber(4), 7);
  EXPECT_EQ(PTCH_FindLanguageNumber(0), -1);
  // Codes are found in lower and in upper case.
  EXPECT_EQ(PTCH_FindLanguageCode("ger"), 2);
  EXPECT_EQ(PTCH_FindLanguageCode("TAI"), 10);
  EXPECT_EQ(PTCH_FindLanguageCode("XXX"), -1);
  EXPECT_STREQ(PTCH_Languages[2].displayName, "Deutch");
}

TEST(Distribution, Correction) {
  struct {
    // The corrected numbers move up by 11, as in 794 to 805, while the neighbours 792 and 797
    // stay. 805 is left alone, so correcting that record a second time changes nothing and answers
    // 0.
    uint32_t in, out;
  } cases[] = {{792, 792}, {793, 804}, {794, 805}, {796, 807}, {797, 797}, {805, 805}};
  for (auto &c : cases) {
    VersionRecord r = {};
    r.distribution = c.in;
    EXPECT_EQ(PTCH_CorrectDistribution(&r), c.in != c.out);
    EXPECT_EQ(r.distribution, c.out);
  }
}

TEST(VersionBlock, Text) {
  VersionRecord r = {};
  char name[] = "Patch 1.01";
  r.patchVersionName = name;
  r.patchVersion = 101;
  r.patchVersionTime = PTCH_PackDate(2003, 9, 2);
  char16_t out[200];
  int n = PTCH_FormatVersionBlock(out, 200, u"Installed", u"Name", u"Version", u"Date", &r);
  // Version 101 is printed as 1.01, with the last two digits as the fraction, and the packed date
  // as year-month-day. The returned length leaves out the terminator.
  std::u16string expect = u"Installed\nName: Patch 1.01\nVersion: 1.01\nDate: 2003-09-02";
  EXPECT_EQ(std::u16string(out), expect);
  EXPECT_EQ(n, (int)expect.size());
  r.patchVersionName = nullptr;
  // A size of 8 leaves room for seven characters and the terminator, so "Installed" is cut to
  // "Install". The null name must be accepted as well.
  PTCH_FormatVersionBlock(out, 8, u"Installed", u"N", u"V", u"D", &r);
  EXPECT_EQ(std::u16string(out), u"Install");  // cut, terminated
}

// Points the native registry at a hive file in a temporary folder of its own, so tests share no
// stored values. The version store is global state that stays open between calls; TearDown closes
// it even when a test stops early.
class VersionStore : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(dir.empty());
    hive = dir + "/hive.txt";
    pt_test::SetEnv("RT_REGISTRY_FILE", hive.c_str());
  }
  void TearDown() override {
    // Closing can still write pending changes, so it has to come before the variable that names
    // the hive file is removed.
    PTCH_VersionClose();
    pt_test::UnsetEnv("RT_REGISTRY_FILE");
  }
  // The store is opened with the product key; its values live in the "Version Info" subkey, which
  // the helpers open directly.
  static constexpr const char *kKey = "SOFTWARE\\Korvane\\Ranmoor";
  static constexpr const char *kInfo = "SOFTWARE\\Korvane\\Ranmoor\\Version Info";

  // Reads through a handle of its own, so it sees what is in the registry and not what the open
  // store holds in memory. A missing key gives 0xDEAD, which cannot be mistaken for a stored 0.
  uint32_t Dword(const char *name) {
    RT_Handle k = RT_RegOpenKey(kInfo);
    uint32_t v = 0xDEAD;
    if (k) {
      EXPECT_EQ(RT_RegQuery(k, name, &v, 4), 0u) << name;
      RT_RegCloseKey(k);
    }
    return v;
  }
  std::string String(const char *name) {
    RT_Handle k = RT_RegOpenKey(kInfo);
    // The buffer is zeroed and its last byte is kept out of the query, so the text ends even when
    // the stored value has no terminator.
    char buf[300] = {};
    std::string s = "<missing>";
    if (k && RT_RegQuery(k, name, buf, sizeof buf - 1) == 0) s = buf;
    if (k) RT_RegCloseKey(k);
    return s;
  }
  // Leaves out both time values on purpose: a test relies on a missing number being read as 0.
  void WriteRecord(uint32_t distribution, uint32_t patchVersion) {
    RT_Handle k = RT_RegCreateKey(kInfo);
    ASSERT_NE(k, nullptr);
    RT_RegSetString(k, "Main version name", "Ranmoor");
    RT_RegSetDword(k, "Main version", 100);
    RT_RegSetString(k, "Patch version name", "old");
    RT_RegSetDword(k, "Patch version", patchVersion);
    RT_RegSetDword(k, "Marketing line", 77);
    RT_RegSetDword(k, "Distribution", distribution);
    RT_RegSetDword(k, "Language", 2);
    RT_RegCloseKey(k);
  }
  pt_test::TempDir tmp{"ptch_ver"};
  std::string dir = tmp.path, hive;
};

TEST_F(VersionStore, StartUpCorrectionIsWrittenAtClose) {
  WriteRecord(794, 100);
  ASSERT_EQ(PTCH_VersionOpen(kKey), 1);
  VersionRecord r;
  ASSERT_EQ(PTCH_VersionGet(&r), 1);
  EXPECT_STREQ(r.mainVersionName, "Ranmoor");
  EXPECT_STREQ(r.patchVersionName, "old");
  EXPECT_EQ(r.mainVersionTime, 0u);  // missing value reads as 0
  EXPECT_EQ(r.marketingLine, 77u);
  EXPECT_EQ(r.language, 2u);
  ASSERT_EQ(PTCH_CorrectDistribution(&r), 1);
  ASSERT_EQ(PTCH_VersionSet(&r), 1);
  // The record can be freed before the close because the store took its own copies in
  // PTCH_VersionSet. The main name is still written correctly afterwards.
  PTCH_VersionFree(&r);
  EXPECT_EQ(Dword("Distribution"), 794u);  // nothing written before the close
  PTCH_VersionClose();
  EXPECT_EQ(Dword("Distribution"), 805u);
  EXPECT_EQ(Dword("Marketing line"), 77u);
  EXPECT_EQ(String("Main version name"), "Ranmoor");
}

TEST_F(VersionStore, LoadInstalledVersionCorrects795) {
  WriteRecord(795, 101);
  VersionRecord r;
  // Takes a product index and does open, read, correction and set in one call. The new number is
  // in the record at once but reaches the registry only with the close below.
  ASSERT_EQ(PTCH_LoadInstalledVersion(0, &r), 1);
  EXPECT_EQ(r.distribution, 806u);  // used as 806 from then on
  EXPECT_EQ(PTCH_FindLanguageNumber(r.language), 2);
  PTCH_VersionFree(&r);
  PTCH_VersionClose();
  EXPECT_EQ(Dword("Distribution"), 806u);

  // A product without a record answers 0 and clears the record. The close that follows must not
  // create the missing key, which the last check confirms.
  ASSERT_EQ(PTCH_LoadInstalledVersion(1, &r), 0);  // no record for the demo product
  EXPECT_EQ(r.distribution, 0u);
  PTCH_VersionClose();
  EXPECT_EQ(RT_RegOpenKey("SOFTWARE\\Korvane\\Ranmoor Demo\\Version Info"), nullptr);
}

TEST_F(VersionStore, CopiesAreTheCallersOwn) {
  WriteRecord(805, 101);
  ASSERT_EQ(PTCH_VersionOpen(kKey), 1);
  VersionRecord a, b;
  ASSERT_EQ(PTCH_VersionGet(&a), 1);
  // Copies the pointers only, so a and b share the main name. Just one of them may be passed to
  // PTCH_VersionFree, and b also points to a local array that must not be freed.
  b = a;
  char other[] = "new";
  b.patchVersionName = other;
  ASSERT_EQ(PTCH_VersionSet(&b), 1);
  PTCH_VersionClose();
  EXPECT_STREQ(a.patchVersionName, "old");  // still valid after set and close
  PTCH_VersionFree(&a);
  EXPECT_EQ(String("Patch version name"), "new");
  EXPECT_EQ(PTCH_VersionGet(&a), 0);  // closed
  EXPECT_EQ(PTCH_VersionSet(&b), 0);
}

TEST_F(VersionStore, MissingSubkeyIsCreatedByTheFixup) {
  // Creates the product key and closes it at once, which leaves a product without the "Version
  // Info" subkey.
  RT_RegCloseKey(RT_RegCreateKey(kKey));
  ASSERT_EQ(PTCH_VersionOpen(kKey), 1);
  VersionRecord r;
  // Opening succeeds without the subkey, but reading answers 0 and clears the record, so it can go
  // straight to the fix-up.
  EXPECT_EQ(PTCH_VersionGet(&r), 0);
  EXPECT_EQ(r.patchVersion, 0u);
  EXPECT_EQ(r.patchVersionName, nullptr);
  // The folder of the program path holds no 1.01 archive here, so the patch version stays 0. The
  // fix-up still hands the record to the store, and the close then creates the subkey.
  PTCH_Fixup101(&r, (dir + "\\game.exe").c_str());
  EXPECT_EQ(r.patchVersion, 0u);
  PTCH_VersionClose();
  for (const char *n : {"Main version", "Main version time", "Patch version", "Patch version time",
                        "Marketing line", "Distribution", "Language"})
    EXPECT_EQ(Dword(n), 0u) << n;
  EXPECT_EQ(String("Main version name"), "<missing>");  // null names are not written
  EXPECT_EQ(String("Patch version name"), "<missing>");
}

TEST_F(VersionStore, FixupFindsThe101Archive) {
  // An empty file is enough: the fix-up goes by the archive's presence beside the program and not
  // by its content.
  RT_FileClose(RT_FileCreate((dir + "/Ranmoor_101.cbf").c_str()));
  WriteRecord(805, 100);
  ASSERT_EQ(PTCH_VersionOpen(kKey), 1);
  VersionRecord r;
  ASSERT_EQ(PTCH_VersionGet(&r), 1);
  // Raises 100 to 101 in the caller's record and in the store as well; the test makes no
  // PTCH_VersionSet call, yet the close writes 101.
  PTCH_Fixup101(&r, (dir + "\\game.exe").c_str());
  EXPECT_EQ(r.patchVersion, 101u);
  PTCH_VersionFree(&r);
  PTCH_VersionClose();
  EXPECT_EQ(Dword("Patch version"), 101u);
}

TEST_F(VersionStore, UpdateAfterCopyKeepsMainName) {
  WriteRecord(805, 100);
  ASSERT_EQ(PTCH_VersionOpen(kKey), 1);
  // Replaces only the patch name, number and date. The other values come from the record already
  // in the store, so the main name and the distribution survive.
  EXPECT_EQ(PTCH_UpdateVersionInfo("Patch 1.02", 102, PTCH_PackDate(2004, 1, 5)), 1);
  // flushed at once, before the close
  EXPECT_EQ(Dword("Patch version"), 102u);
  EXPECT_EQ(Dword("Patch version time"), PTCH_PackDate(2004, 1, 5));
  EXPECT_EQ(String("Patch version name"), "Patch 1.02");
  EXPECT_EQ(String("Main version name"), "Ranmoor");
  EXPECT_EQ(Dword("Distribution"), 805u);
  EXPECT_EQ(PTCH_VersionFlush(), 1);  // nothing left to write
}

TEST_F(VersionStore, StringsAreTerminatedWhateverIsStored) {
  RT_Handle k = RT_RegCreateKey(kInfo);
  // The registry file keeps numbers with the low byte first, so 0x44434241 is the bytes 41 42 43
  // 44, "ABCD". Reading them as a string must add the missing terminator.
  RT_RegSetDword(k, "Patch version name", 0x44434241);  // 4 bytes, no terminator
  // Eight characters and a terminator do not fit into a 4-byte number. Such a value is read as 0,
  // not as its first four bytes, and the rest of the record still loads.
  RT_RegSetString(k, "Patch version", "12345678");      // too long for a number
  RT_RegCloseKey(k);
  ASSERT_EQ(PTCH_VersionOpen(kKey), 1);
  VersionRecord r;
  ASSERT_EQ(PTCH_VersionGet(&r), 1);
  EXPECT_STREQ(r.patchVersionName, "ABCD");
  EXPECT_EQ(r.patchVersion, 0u);
  PTCH_VersionFree(&r);
}

TEST_F(VersionStore, GameDirectory) {
  RT_Handle k = RT_RegCreateKey(kKey);
  // 259 characters and the terminator make 260 bytes, the largest folder accepted; one character
  // more is refused.
  std::string d259(259, 'd'), d260(260, 'd');
  RT_RegSetString(k, "Fits", d259.c_str());
  RT_RegSetString(k, "TooLong", d260.c_str());
  RT_RegSetString(k, "Empty", "");
  RT_RegSetDword(k, "Raw", 0x5C3A43);  // "C:\" and a 0 byte
  RT_RegSetString(k, "Dir", "C:\\Games\\Ranmoor");
  RT_RegCloseKey(k);
  char dirOut[PTCH_PATH_BYTES];
  EXPECT_EQ(PTCH_ReadGameDir(kKey, "Fits", dirOut), 1);
  EXPECT_EQ(std::string(dirOut), d259);
  EXPECT_EQ(PTCH_ReadGameDir(kKey, "TooLong", dirOut), 0);
  // A failed read empties the output, so the folder left by the successful call before it cannot
  // be used by mistake.
  EXPECT_STREQ(dirOut, "");
  // An empty value counts as a failure, just like a missing one.
  EXPECT_EQ(PTCH_ReadGameDir(kKey, "Empty", dirOut), 0);
  EXPECT_EQ(PTCH_ReadGameDir(kKey, "Missing", dirOut), 0);
  EXPECT_EQ(PTCH_ReadGameDir("SOFTWARE\\Korvane\\Ranmoor Demo", "Dir", dirOut), 0);
  EXPECT_EQ(PTCH_ReadGameDir(kKey, "Raw", dirOut), 1);
  EXPECT_STREQ(dirOut, "C:\\");
  ASSERT_EQ(PTCH_ReadGameDir(kKey, "Dir", dirOut), 1);

  char path[PTCH_PATH_BYTES];
  // A backslash is added only when the folder does not end in one, so "C:\" gives "C:\r.exe" and
  // not a doubled separator.
  ASSERT_EQ(PTCH_MakeGameProgramPath(path, dirOut, "ranmoor.exe"), 1);
  EXPECT_STREQ(path, "C:\\Games\\Ranmoor\\ranmoor.exe");
  ASSERT_EQ(PTCH_MakeGameProgramPath(path, "C:\\", "r.exe"), 1);
  EXPECT_STREQ(path, "C:\\r.exe");
  // The folder is acceptable by itself, but with the separator and "r.exe" the path would have 265
  // characters, so it is refused.
  EXPECT_EQ(PTCH_MakeGameProgramPath(path, d259.c_str(), "r.exe"), 0);
}

}  // namespace
