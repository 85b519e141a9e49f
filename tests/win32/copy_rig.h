// copy_rig.h - the set-up shared by the tests that run the patch engine's copy over the
// runtime layer: a game folder below a fresh folder in the temporary folder, the text
// table reset (or loaded from a test table), the application state naming the game and a
// copy state; the patch archive mounted, the copy run to its end and its error text.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "bf.h"
#include "ml.h"
#include "ptch_app.h"
#include "ptch_engine.h"
#include "rt.h"
#include "rt_files.h"

namespace pt_test {

class CopyRig : public ::testing::Test {
 protected:
  // folder: the test's folder in the temporary folder; table: text entries loaded as ENG
  // (none when null).
  explicit CopyRig(const char *folder, const char *table = nullptr, size_t tableBytes = 0)
      : folder_(folder), table_(table), tableBytes_(tableBytes) {}

  void SetUp() override {
    root = RtTempFolder(folder_);
    RtRemoveTree(root);
    ASSERT_EQ(RT_DirCreate(root.c_str()), 0u);
    game = root + "\\game";
    ASSERT_EQ(RT_DirCreate(game.c_str()), 0u);
    ML_FreeAll();
    ML_SetString(ML_MAX_ID, "");
    if (table_) {
      ASSERT_EQ(ML_LoadBuffer(table_, tableBytes_, "ENG"), 1);
    }
    g_ptch = {};
    RT_StrCpy(g_ptch.gameDir, game.c_str());
    ASSERT_EQ(PTCH_CopyStateInit(&cs), 1);
  }
  void TearDown() override {
    PTCH_CopyStateDone(&cs);
    PTCH_SetFaultHook(nullptr, nullptr);
    BF_Done();
    ML_FreeAll();
    RtRemoveTree(root);
  }
  // Mounts the archive (in root) as the patch.
  void MountArchive(const std::string &archive) {
    BF_Settings s = {"*.cbf", root.c_str(), nullptr, 0, 0, 0, 0};
    ASSERT_EQ(BF_Init(&s), 1);
    ASSERT_EQ(BF_AddArchive(archive.c_str(), BF_MOUNT_APPEND), 0u);
  }
  // Polls the started copy to its end: SUCCEEDED or FAILED.
  uint32_t Finish() {
    uint32_t r;
    while ((r = PTCH_PollCopy(&cs, nullptr)) == PTCH_POLL_NONE) RT_Sleep(1);
    return r;
  }
  // Starts the copy of the patch folder (it must start) and polls it to its end.
  uint32_t Run() {
    EXPECT_EQ(PTCH_StartCopy(&cs, "patch"), 1);
    return Finish();
  }
  // The error text the copy left, in the ANSI code page.
  std::string Error() {
    char text[PTCH_ERROR_CHARS];
    RT_WideToAnsi(text, g_ptch.errorText);
    return text;
  }

  std::string root, game;
  CopyState cs;

 private:
  const char *folder_;
  const char *table_;
  size_t tableBytes_;
};

}  // namespace pt_test
