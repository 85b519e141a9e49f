// The version store on the real registry (HKEY_LOCAL_MACHINE under Wine): the start-up
// correction of distribution 794 written back as 805 at close, and a missing
// "Version Info" subkey created at close with every number 0.

#include <gtest/gtest.h>

#include <string>

#include "ptch_version.h"
#include "rt.h"

namespace {

// Runs the version store against real registry keys and judges it by what lies in the registry
// afterwards. Each test prepares the keys through the RT_ calls, opens the store, works on a
// VersionRecord and closes the store, because the numbers reach the registry at close. Only then
// does it read them back through Dword. Both product keys are removed before and after each test,
// so nothing left by one run can satisfy another.
class VersionStoreWin : public ::testing::Test {
 protected:
  void SetUp() override { Clean(); }
  void TearDown() override {
    // Closing comes before cleaning: the close writes values, so a store closed after Clean could
    // put the keys back.
    PTCH_VersionClose();
    Clean();
  }
  void Clean() {
    for (uint32_t product : {0u, 1u}) {
      std::string key = PTCH_ProductKey(product);
      // The subkey goes first, since RT_RegDeleteKey refuses a key that still has subkeys.
      RT_RegDeleteKey((key + "\\Version Info").c_str());
      RT_RegDeleteKey(key.c_str());
    }
  }
  static uint32_t Dword(const std::string &key, const char *name) {
    RT_Handle k = RT_RegOpenKey(key.c_str());
    // Stays in v when the key or the value is missing, so an absent number cannot pass for a
    // stored 0.
    uint32_t v = 0xDEADBEEF;
    if (k) {
      RT_RegQuery(k, name, &v, 4);
      RT_RegCloseKey(k);
    }
    return v;
  }
};

TEST_F(VersionStoreWin, Distribution794IsWrittenBackAs805) {
  std::string info = std::string(PTCH_ProductKey(0)) + "\\Version Info";
  RT_Handle k = RT_RegCreateKey(info.c_str());
  ASSERT_NE(k, nullptr);
  RT_RegSetString(k, "Main version name", "Ranmoor");
  RT_RegSetDword(k, "Patch version", 101);
  RT_RegSetDword(k, "Distribution", 794);
  RT_RegSetDword(k, "Language", 1);
  RT_RegCloseKey(k);

  ASSERT_EQ(PTCH_VersionOpen(PTCH_ProductKey(0)), 1);
  VersionRecord r;
  ASSERT_EQ(PTCH_VersionGet(&r), 1);
  EXPECT_STREQ(r.mainVersionName, "Ranmoor");
  EXPECT_EQ(r.patchVersionName, nullptr);
  EXPECT_EQ(r.distribution, 794u);
  // This changes only the record r; PTCH_VersionSet hands it to the store, and the close writes it
  // out.
  ASSERT_EQ(PTCH_CorrectDistribution(&r), 1);
  ASSERT_EQ(PTCH_VersionSet(&r), 1);
  PTCH_VersionFree(&r);
  PTCH_VersionClose();

  EXPECT_EQ(Dword(info, "Distribution"), 805u);
  EXPECT_EQ(Dword(info, "Patch version"), 101u);
  EXPECT_EQ(Dword(info, "Language"), 1u);
  RT_Handle check = RT_RegOpenKey(info.c_str());
  ASSERT_NE(check, nullptr);
  char name[32] = {};
  EXPECT_EQ(RT_RegQuery(check, "Main version name", name, sizeof name - 1), 0u);
  EXPECT_STREQ(name, "Ranmoor");
  uint32_t size = 0;
  EXPECT_NE(RT_RegQuerySize(check, "Patch version name", &size), 0u);  // null: not written
  RT_RegCloseKey(check);
}

TEST_F(VersionStoreWin, MissingVersionInfoIsCreatedWithZeros) {
  std::string product = PTCH_ProductKey(1);
  RT_Handle k = RT_RegCreateKey(product.c_str());
  ASSERT_NE(k, nullptr);
  RT_RegSetString(k, "Install Dir", "C:\\Games\\Ranmoor Demo");
  RT_RegCloseKey(k);

  char dir[PTCH_PATH_BYTES];
  ASSERT_EQ(PTCH_ReadGameDir(product.c_str(), "Install Dir", dir), 1);
  EXPECT_STREQ(dir, "C:\\Games\\Ranmoor Demo");
  char program[PTCH_PATH_BYTES];
  ASSERT_EQ(PTCH_MakeGameProgramPath(program, dir, "Ranmoor.exe"), 1);

  ASSERT_EQ(PTCH_VersionOpen(product.c_str()), 1);
  VersionRecord r;
  EXPECT_EQ(PTCH_VersionGet(&r), 0);
  PTCH_Fixup101(&r, program);  // no 1.01 archive there: stays 0
  PTCH_VersionClose();

  std::string info = product + "\\Version Info";
  for (const char *n : {"Main version", "Main version time", "Patch version", "Patch version time",
                        "Marketing line", "Distribution", "Language"})
    EXPECT_EQ(Dword(info, n), 0u) << n;
}

}  // namespace
