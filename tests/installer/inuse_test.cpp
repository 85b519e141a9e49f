// Files held by another program: the Retry/Cancel box at each step that can meet one
// (creating a temporary file, moving an original aside, putting the new file in place, and
// the game's program before the copy), what Retry and Cancel do, the texts (English for old
// patch definitions, the definition's own when it has them), patch.log, and the whole run
// through the wizard. The fault hook stands in for the other program; a running program
// file (the test program itself) is the real thing.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "bf.h"
#include "box_recorder.h"
#include "cbf_write.h"
#include "engine_rig.h"
#include "files.h"
#include "ml.h"
#include "os.h"
#include "patcher_rig.h"
#include "ptch_app.h"
#include "ptch_engine.h"
#include "ptch_inuse.h"
#include "ptch_log.h"
#include "ptch_version.h"
#include "rt.h"
#include "temp_dir.h"

namespace fs = std::filesystem;

namespace {

const char kOldTable[] =
    "#192:\n#ENG Cannot create file\n"
    "#193:\n#ENG Cannot write file\n"
    "#400:\n#ENG Ranmoor.exe\n";

// The game folder: relative path -> contents ("<dir>" for a folder, "r:" leads a read-only
// file's contents).
using Tree = std::map<std::string, std::string>;

Tree Snapshot(const std::string &dir) {
  Tree t;
  for (auto &e : fs::recursive_directory_iterator(dir)) {
    std::string rel = fs::relative(e.path(), dir).generic_string();
    if (e.is_directory()) {
      t[rel] = "<dir>";
      continue;
    }
    std::ifstream in(e.path(), std::ios::binary);
    std::string data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    bool ro = (fs::status(e.path()).permissions() & fs::perms::owner_write) == fs::perms::none;
    t[rel] = (ro ? "r:" : "") + data;
  }
  return t;
}

std::string Text(const char16_t *s) { return pt_test::Utf8(s); }

// Fault hook: the step (step, index) meets a held file the first `times` times it is asked.
struct Holder {
  uint32_t step, index;
  int times;
  int answer = PTCH_FAULT_IN_USE;
  int asked = 0;
};

int Held(void *context, uint32_t step, uint32_t index) {
  auto *h = (Holder *)context;
  if (step != h->step || index != h->index) return 0;
  return h->asked++ < h->times ? h->answer : 0;
}

class InUse : public EngineRig {
 protected:
  InUse() : EngineRig("ptch_inuse", kOldTable, sizeof kOldTable - 1) {}
  void SetUp() override {
    EngineRig::SetUp();
    if (HasFatalFailure()) return;
    pt_test::WriteFile(game + "/ranmoor.exe", "old exe");
    pt_test::WriteFile(game + "/a.txt", "old a");
    pt_test::WriteFile(game + "/data/b.bin", "old b");
    RT_SetAttributes((game + "/data/b.bin").c_str(), RT_ATTR_READONLY);
    RT_StrCpy(g_ptch.gameProgram, (game + "\\ranmoor.exe").c_str());
    Mount();
    before = Snapshot(game);
    after = before;
    after["a.txt"] = "new a";
    after["data/b.bin"] = "new b";
    after["c.txt"] = "new c";
  }
  // The patch replaces a.txt and the read-only data\b.bin and adds c.txt; the list has
  // a.txt, c.txt, data\b.bin.
  void Mount() {
    std::string archive = root + "/patch.cbf";
    CBF_Writer *w = CBF_WriterCreate(archive.c_str(), 1, 0);
    ASSERT_NE(w, nullptr);
    const char *const members[][2] = {
        {"patch\\a.txt", "new a"}, {"patch\\Data\\b.bin", "new b"}, {"patch\\c.txt", "new c"}};
    for (auto &m : members)
      ASSERT_EQ(CBF_WriterAddData(w, m[0], m[1], RT_StrLen(m[1]), CBF_WRITE_LZW, 0x20, 0), 0u);
    ASSERT_EQ(CBF_WriterFinish(w), 0u);
    MountArchive(archive);
  }
  // Starts the copy and polls to its end: SUCCEEDED, FAILED, or NONE when it did not start.
  uint32_t Run() {
    if (!PTCH_StartCopy(&cs, "patch")) return PTCH_POLL_NONE;
    uint32_t r;
    while ((r = PTCH_PollCopy(&cs, nullptr)) == PTCH_POLL_NONE) RT_Sleep(1);
    return r;
  }
  uint32_t PatchVersion() {
    VersionRecord r;
    if (!PTCH_VersionGet(&r)) return 0;
    uint32_t v = r.patchVersion;
    PTCH_VersionFree(&r);
    return v;
  }

  Tree before, after;
};

// Each step that can meet a held file, with the path its box names.
struct StepCase {
  uint32_t step, index;
  const char *file;
};
const StepCase kSteps[] = {{PTCH_STEP_GAME_RUNNING, 0, "ranmoor.exe"},
                           {PTCH_STEP_CREATE, 1, "c.txt"},
                           {PTCH_STEP_MOVE_ASIDE, 0, "a.txt"},
                           {PTCH_STEP_MOVE_ASIDE, 2, "data\\b.bin"},
                           {PTCH_STEP_REPLACE, 2, "data\\b.bin"}};

TEST_F(InUse, RetryTriesAgainUntilTheFileIsFree) {
  for (const StepCase &c : kSteps) {
    for (int times : {1, 3}) {
      SCOPED_TRACE(std::string(c.file) + " step " + std::to_string(c.step) + " held " +
                   std::to_string(times));
      fs::remove_all(game);
      for (auto &[rel, data] : before) {
        if (data == "<dir>") continue;
        bool ro = data.rfind("r:", 0) == 0;
        pt_test::WriteFile(game + "/" + rel, ro ? data.substr(2) : data);
        if (ro) RT_SetAttributes((game + "/" + rel).c_str(), RT_ATTR_READONLY);
      }
      ASSERT_EQ(Snapshot(game), before);
      Holder h = {c.step, c.index, times};
      PTCH_SetFaultHook(Held, &h);
      pt_test::BoxRecorder boxes(RT_IDRETRY);
      ASSERT_EQ(Run(), PTCH_POLL_SUCCEEDED);
      EXPECT_EQ(Snapshot(game), after);  // no temporary file stays
      EXPECT_EQ(h.asked, times + 1);
      ASSERT_EQ(boxes.boxes.size(), (size_t)times);
      for (const pt_test::Box &b : boxes.boxes) {
        EXPECT_EQ(pt_test::Utf8(b.text), game + "\\" + c.file +
                                             " is in use by another program. Close Ranmoor "
                                             "and press Retry.");
        EXPECT_EQ(b.caption, u"File in use");
        EXPECT_EQ(b.flags & 0xF, RT_MB_RETRYCANCEL);
        EXPECT_EQ(b.flags & 0xF00, 0u);  // Retry is the default button
      }
    }
  }
  EXPECT_EQ(PatchVersion(), 101u);
}

TEST_F(InUse, CancelLeavesTheGameAsItWas) {
  for (const StepCase &c : kSteps) {
    SCOPED_TRACE(c.file + std::string(" step ") + std::to_string(c.step));
    Holder h = {c.step, c.index, 1000};
    PTCH_SetFaultHook(Held, &h);
    pt_test::BoxRecorder boxes(RT_IDCANCEL);
    uint32_t result = Run();
    // Before the copy nothing starts; in it the copy fails and is undone.
    EXPECT_EQ(result, c.step == PTCH_STEP_GAME_RUNNING ? PTCH_POLL_NONE : PTCH_POLL_FAILED);
    EXPECT_EQ(Snapshot(game), before);
    EXPECT_EQ(boxes.boxes.size(), 1u);
    EXPECT_EQ(h.asked, 1);
    EXPECT_EQ(Text(g_ptch.errorText),
              game + "\\" + c.file + " is in use by another program. The game was not changed.");
    EXPECT_EQ(PatchVersion(), 0u);
  }
}

TEST_F(InUse, OtherFailuresAskNothing) {
  for (const StepCase &c : kSteps) {
    if (c.step == PTCH_STEP_GAME_RUNNING) continue;  // no copy failure, it only asks
    SCOPED_TRACE(c.file + std::string(" step ") + std::to_string(c.step));
    Holder h = {c.step, c.index, 1, PTCH_FAULT_FAIL};
    PTCH_SetFaultHook(Held, &h);
    pt_test::BoxRecorder boxes(RT_IDRETRY);
    EXPECT_EQ(Run(), PTCH_POLL_FAILED);
    EXPECT_TRUE(boxes.boxes.empty());
    EXPECT_EQ(Snapshot(game), before);
    EXPECT_EQ(Text(g_ptch.errorText), "Cannot create file\n" + game + "\\" + c.file);
  }
}

TEST_F(InUse, TextsComeFromThePatchDefinitionWhenItHasThem) {
  const char table[] =
      "#185:\n#ENG Die Datei %s wird benutzt. Beenden Sie %s.\n"
      "#186:\n#ENG Datei belegt\n"
      "#187:\n#ENG %s wird benutzt.\n"
      "#301:\n#ENG Ranmoor Gold\n"
      "#400:\n#ENG bin\\Ranmoor.exe\n";
  LoadTable(table, sizeof table - 1);
  Holder h = {PTCH_STEP_MOVE_ASIDE, 0, 1000};
  PTCH_SetFaultHook(Held, &h);
  pt_test::BoxRecorder boxes(RT_IDCANCEL);
  EXPECT_EQ(Run(), PTCH_POLL_FAILED);
  ASSERT_EQ(boxes.boxes.size(), 1u);
  EXPECT_EQ(Text(boxes.boxes[0].text.c_str()),
            "Die Datei " + game + "\\a.txt wird benutzt. Beenden Sie Ranmoor Gold.");
  EXPECT_EQ(boxes.boxes[0].caption, u"Datei belegt");
  EXPECT_EQ(Text(g_ptch.errorText), game + "\\a.txt wird benutzt.");

  // Names and formats that do not fit fall back: the program's name (entry 400 without
  // folder and extension), then "the game"; a format that would read a number, English.
  struct {
    const char *table, *text;
  } cases[] = {
      {"#185:\n#ENG %d %s\n#400:\n#ENG bin\\Ranmoor.exe\n",
       "P is in use by another program. Close Ranmoor and press Retry."},
      {"#301:\n#ENG NONE\n#400:\n#ENG Ranmoor\n",
       "P is in use by another program. Close Ranmoor and press Retry."},
      {"#400:\n#ENG NONE\n", "P is in use by another program. Close the game and press Retry."},
      {"#185:\n#ENG %s: close %s%%\n#301:\n#ENG R\n", "P: close R%"},
  };
  for (auto &c : cases) {
    LoadTable(c.table, RT_StrLen(c.table));
    char16_t text[512];
    PTCH_InUseText(text, 512, "P");
    EXPECT_EQ(Text(text), c.text) << c.table;
  }
}

// The running program file is held for writing by the system itself (ETXTBSY): the test
// program stands in for a running game.
TEST_F(InUse, ARunningGameProgramIsAskedFor) {
  char self[PTCH_PATH_BYTES];
  ASSERT_GT(RT_GetProgramPath(self, sizeof self), 0u);
  RT_StrCpy(g_ptch.gameProgram, self);
  pt_test::BoxRecorder boxes(RT_IDCANCEL);
  EXPECT_EQ(Run(), PTCH_POLL_NONE);
  ASSERT_EQ(boxes.boxes.size(), 1u);
  EXPECT_EQ(pt_test::Utf8(boxes.boxes[0].text),
            std::string(self) + " is in use by another program. Close Ranmoor and press Retry.");
  EXPECT_EQ(Snapshot(game), before);

  // A read-only program file cannot be opened for writing either, but that is no sign of a
  // running game: the copy goes ahead (and replaces it as any read-only file).
  RT_StrCpy(g_ptch.gameProgram, (game + "\\data\\b.bin").c_str());
  boxes.boxes.clear();
  EXPECT_EQ(Run(), PTCH_POLL_SUCCEEDED);
  EXPECT_TRUE(boxes.boxes.empty());
  EXPECT_EQ(Snapshot(game), after);
}

// The whole run through the wizard, with patch.log: Retry ends on the finish page, Cancel on
// the error page; the log has each box, its answer and the outcome.
class InUseWizard : public PatcherRig {
 protected:
  InUseWizard() : PatcherRig("ptch_inuse_wizard") {}
  void TearDown() override {
    PTCH_SetFaultHook(nullptr, nullptr);
    PatcherRig::TearDown();
  }
  // The in-use box gets inUseAnswer; every other box its default (Cancel for prompts).
  static uint32_t AnswerInUse(void *context, const char16_t *, const char16_t *caption,
                              uint32_t flags) {
    auto *self = (InUseWizard *)context;
    if (std::u16string(caption) == u"File in use") {
      self->inUseBoxes++;
      return self->inUseAnswer;
    }
    return (flags & 0xF) == RT_MB_OK ? RT_IDOK : RT_IDCANCEL;
  }
  uint32_t inUseAnswer = RT_IDCANCEL;
  int inUseBoxes = 0;
  std::string Log() {
    std::ifstream in(prog + "patch.log", std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  }
};

TEST_F(InUseWizard, RetryFinishesCancelShowsTheError) {
  for (uint32_t answer : {RT_IDRETRY, RT_IDCANCEL}) {
    SCOPED_TRACE(answer);
    fs::remove_all(root);
    SetUp();
    PackInstallerData();
    PackPatch();
    InstallGame(101, 805);
    pt_test::WriteFile(game + "/ranmoor_102.txt", "before");
    Holder h = {PTCH_STEP_REPLACE, 0, 2};
    PTCH_SetFaultHook(Held, &h);
    inUseAnswer = answer;
    inUseBoxes = 0;
    RT_SetMessageBoxHook(AnswerInUse, this);
    Startup();
    for (int page = 0; page < 4; page++) Button(1);
    ASSERT_TRUE(WaitPage(answer == RT_IDRETRY ? 5 : 11)) << g_wizard.currentPage;
    Shutdown();
    PTCH_LogClose(0);
    PTCH_SetFaultHook(nullptr, nullptr);
    std::string log = Log();
    size_t box = log.find("message box \"File in use\" (Retry, Cancel): ");
    ASSERT_NE(box, std::string::npos) << log;
    if (answer == RT_IDRETRY) {
      EXPECT_EQ(inUseBoxes, 2);
      EXPECT_NE(log.find("answered Retry", box), std::string::npos) << log;
      EXPECT_NE(log.find("is free now, attempt 3 succeeded", box), std::string::npos) << log;
      EXPECT_NE(log.find("files in place", box), std::string::npos) << log;
      EXPECT_NE(pt_test::ReadText(game + "/ranmoor_102.txt"), "before");
    } else {
      EXPECT_EQ(inUseBoxes, 1);
      EXPECT_NE(log.find("answered Cancel", box), std::string::npos) << log;
      EXPECT_NE(log.find("the player cancelled at", box), std::string::npos) << log;
      EXPECT_NE(log.find("every change undone", box), std::string::npos) << log;
      EXPECT_NE(log.find("is in use by another program. The game was not changed."),
                std::string::npos)
          << log;  // the error page's text
      EXPECT_EQ(pt_test::ReadText(game + "/ranmoor_102.txt"), "before");
    }
  }
}

}  // namespace
