// engine_rig.h - the set-up shared by the tests that run the patch engine's copy on the
// native side: a game folder in a fresh temporary folder, the native registry hive there,
// the text table loaded, the application state naming the game and the new version, the
// version record open and a copy state; patch.log when a test asks for it.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "bf.h"
#include "files.h"
#include "ml.h"
#include "os.h"
#include "ptch_app.h"
#include "ptch_engine.h"
#include "ptch_log.h"
#include "ptch_version.h"
#include "rt.h"
#include "temp_dir.h"

namespace {

class EngineRig : public ::testing::Test {
 protected:
  // prefix: of the temporary folder; table: the text entries loaded as ENG.
  EngineRig(const char *prefix, const char *table, size_t tableBytes)
      : tmp(prefix), root(tmp.path), table_(table), tableBytes_(tableBytes) {}

  void SetUp() override {
    ASSERT_FALSE(root.empty());
    game = root + "/game";
    pt_test::SetEnv("RT_REGISTRY_FILE", (root + "/hive.txt").c_str());
    LoadTable(table_, tableBytes_);
    g_ptch = {};
    RT_StrCpy(g_ptch.gameDir, game.c_str());
    g_ptch.newVersion = {"Patch 1.01", 101, PTCH_PackDate(2003, 9, 12)};
    ASSERT_EQ(PTCH_VersionOpen(PTCH_ProductKey(0)), 1);
    ASSERT_EQ(PTCH_CopyStateInit(&cs), 1);
  }
  void TearDown() override {
    PTCH_CopyStateDone(&cs);
    PTCH_SetFaultHook(nullptr, nullptr);
    PTCH_SetDiskFreeHook(nullptr);
    BF_Done();
    if (logOpen_) PTCH_LogClose(0);
    PTCH_VersionClose();
    ML_FreeAll();
    pt_test::UnsetEnv("RT_REGISTRY_FILE");
  }
  void LoadTable(const char *table, size_t size) {
    ML_FreeAll();
    ML_SetString(ML_MAX_ID, "");
    ASSERT_EQ(ML_LoadBuffer(table, size, "ENG"), 1);
  }
  // patch.log in root.
  void OpenLog() {
    logOpen_ = true;
    ASSERT_EQ(PTCH_LogOpen((root + "/").c_str(), "patch.log"), 1);
  }
  // Mounts the archive (in root) as the patch.
  void MountArchive(const std::string &archive) {
    BF_Settings s = {"*.cbf", root.c_str(), nullptr, 0, 0, 0, 0};
    ASSERT_EQ(BF_Init(&s), 1);
    ASSERT_EQ(BF_AddArchive(archive.c_str(), BF_MOUNT_APPEND), 0u);
  }

  // Starts the copy of the patch folder (it must start) and polls it to its end.
  uint32_t Run() {
    EXPECT_EQ(PTCH_StartCopy(&cs, "patch"), 1);
    uint32_t result;
    while ((result = PTCH_PollCopy(&cs, nullptr)) == PTCH_POLL_NONE) RT_Sleep(1);
    return result;
  }
  // The error text the copy left, in the ANSI code page.
  std::string Error() {
    char text[PTCH_ERROR_CHARS];
    RT_WideToAnsi(text, g_ptch.errorText);
    return text;
  }
  // patch.log as written so far.
  std::string Log() { return pt_test::ReadText(root + "/patch.log"); }

  pt_test::TempDir tmp;
  std::string root, game;
  CopyState cs;

 private:
  const char *table_;
  size_t tableBytes_;
  bool logOpen_ = false;
};

}  // namespace
