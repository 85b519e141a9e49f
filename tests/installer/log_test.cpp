// patch.log tests through the native virtual host: the log of the demo patch applied by
// clicking through the wizard (start, version record, language, game, pages, buttons, each
// file, shortcuts, exit code); the log of a failed copy and of start-up failures; the
// temporary folder when the program folder cannot be written; and a run whose log cannot
// be written anywhere behaving exactly as one with a log.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "box_recorder.h"
#include "cbf_write.h"
#include "files.h"
#include "gui_fixture.h"
#include "guib_host.h"
#include "os.h"
#include "patcher_rig.h"
#include "ptch_app.h"
#include "ptch_engine.h"
#include "ptch_host.h"
#include "ptch_log.h"
#include "ptch_pages.h"
#include "ptch_start.h"
#include "ptch_wizard.h"
#include "rt.h"
#include "temp_dir.h"

namespace fs = std::filesystem;

namespace {

std::vector<std::string> Lines(const std::string &text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) out.push_back(line);
  return out;
}

// What a run leaves behind, to compare two runs.
struct Outcome {
  std::map<std::string, std::string> files;  // game folder and shell folder, path -> content
  std::string hive;
  std::vector<uint32_t> pages;
  std::vector<std::u16string> boxes;
  uint32_t running = 1;
};

class PatchLog : public PatcherRig {
 protected:
  PatchLog() : PatcherRig("ptch_log") {}
  void SetUp() override {
    PatcherRig::SetUp();
    ASSERT_FALSE(HasFatalFailure());
    temp = root + "/temp/";
    fs::create_directories(temp);
    pt_test::SetEnv("TMPDIR", temp.c_str());
  }
  void TearDown() override {
    if (started) Shutdown();
    PTCH_LogClose(0);
    PTCH_SetFaultHook(nullptr, nullptr);
    pt_test::UnsetEnv("TMPDIR");
    PatcherRig::TearDown();
  }

  void Pack(bool withPatch = true) {
    PackInstallerData();
    if (withPatch) PackPatch();
  }
  // A fresh installed game (folder and version record), no shell folders.
  void FreshGame(uint32_t patchVersion, uint32_t distribution) {
    fs::remove_all(game);
    fs::remove_all(root + "/shell");
    fs::remove(root + "/hive.txt");
    fs::create_directories(game);
    std::ofstream(game + "/Ranmoor.exe") << "game";
    InstallGame(patchVersion, distribution);
  }

  void AfterPump() override { Note(); }
  // Keeps the sequence of pages the wizard shows.
  void Note() {
    if (pages.empty() || pages.back() != g_wizard.currentPage)
      pages.push_back(g_wizard.currentPage);
  }

  // The demo's walk: news and back, licence, options (desktop box cleared), ready, the copy,
  // the finish page and Quit; then shutdown and the exit line.
  void WalkTheDemo() {
    Startup();
    logPath = PTCH_LogPath();
    ASSERT_EQ(g_wizard.currentPage, 0u);
    Button(3);
    Button(1);
    Button(1);
    Button(1);
    ASSERT_EQ(g_wizard.currentPage, 2u);
    int32_t y, h;
    ASSERT_TRUE(((c_PTCH_TextPage *)g_wizard.pages[2])->GetRow(1, &y, &h));
    Click(35 + 4, 104 + y + h / 2);  // the desktop box
    Button(1);
    Button(1);
    ASSERT_TRUE(WaitPage(5));
    Button(1);
    Shutdown();
    PTCH_LogClose(0);
  }
  Outcome Snapshot() {
    Outcome o;
    for (const std::string &dir : {game, root + "/shell"}) {
      if (!fs::exists(dir)) continue;
      for (auto &e : fs::recursive_directory_iterator(dir))
        o.files[e.path().string().substr(root.size())] =
            e.is_regular_file() ? pt_test::ReadText(e.path().string()) : "<folder>";
    }
    o.hive = pt_test::ReadText(root + "/hive.txt");
    o.pages = pages;
    o.boxes = Shown();
    o.running = g_ptch.running;
    return o;
  }

  std::string Log(const std::string &path) { return pt_test::ReadText(path); }

  std::string temp, logPath;
  // The boxes shown, "caption: text".
  std::vector<std::u16string> Shown() const {
    std::vector<std::u16string> out;
    for (auto &b : boxes.boxes) out.push_back(b.caption + u": " + b.text);
    return out;
  }
  std::vector<uint32_t> pages;
};

// Index of the first line at or after `from` that contains text; -1 when none.
int Find(const std::vector<std::string> &lines, const std::string &text, int from = 0) {
  for (int i = from; i < (int)lines.size(); i++)
    if (lines[i].find(text) != std::string::npos) return i;
  return -1;
}

TEST_F(PatchLog, RecordsTheDemoRunStepByStep) {
  Pack();
  FreshGame(101, 794);
  WalkTheDemo();
  ASSERT_EQ(pages, (std::vector<uint32_t>{0, 8, 0, 1, 2, 3, 4, 5}));
  std::string text = Log(prog + "patch.log");
  std::vector<std::string> lines = Lines(text);
  ASSERT_GT(lines.size(), 20u) << text;
  const std::regex shape(R"(\[ *[0-9]+\.[0-9]{3}\] [^\r\n]+\r)");
  for (auto &l : lines) EXPECT_TRUE(std::regex_match(l, shape)) << "[" << l << "]";

  // In order: what start-up found, each page with the button that led to it, the copy of
  // every file, the record written, the shortcuts and the end.
  std::string key = "HKLM\\SOFTWARE\\Korvane\\Ranmoor\\Version Info";
  std::vector<std::string> expected = {
      "patcher run started ",
      "start: program folder " + prog,
      "start: system Linux",
      "start: log file " + prog + "patch.log",
      "version record read from " + key + " (" + RT_RegViewName() + ")" +
          ": Main version name \"Ranmoor\", Main version 0, "
          "Main version time 0 (1950-00-00), Patch version name (none), Patch version 101 (1.01), "
          "Patch version time 0 (1950-00-00), Marketing line 0, "
          "Distribution 794, Language 1",
      "version record: distribution 794 corrected to 805",
      "language: ENG (English mature), the language of the version record (number 1)",
      "language: Languages\\ENG.txt loaded",
      "window: 437 x 320, font Languages\\ENG.fnt",
      "game: found in " + game + " (HKLM\\SOFTWARE\\Korvane\\Ranmoor in the registry's " +
          RT_RegViewName() + ", value \"Install Dir\")",
      "patch: archive " + prog + "patch.cbf mounted",
      "patch: new version \"Ranmoor patch 1.02\", 102 (1.02), dated 2003-11-20",
      "version check: installed version 101 can be patched to 102",
      "shortcuts: 3 defined",
      "page 0 welcome shown: button 1 ",
      "button 3 ",
      "page 8 news shown",
      "document: Languages\\ENG.nws shown",
      "button 1 ",
      "page 0 welcome shown",
      "page 1 licence shown",
      "document: Languages\\ENG.la shown",
      "page 2 options shown",
      "\" off",
      "page 3 ready shown",
      "pressed on page 3 ready",
      "page 4 progress shown: no buttons",
      "copy: 5 files, ",
      "MB free",
      "copy: started",
      "copy: PATCH\\DATA\\MAPS\\HARBOUR.MAP -> " + game + "\\data\\maps\\harbour.map, " +
          std::to_string(
              fs::file_size(Source() + "/examples/demo/patch/patch/Data/Maps/Harbour.map")) +
          " bytes: written",
      "copy: DISTRIBUTIONS\\805\\DATA\\TEXT\\LEGAL.TXT -> " + game + "\\data\\text\\legal.txt",
      "copy: 5 files in place",
      "version record written to " + key + " (" + RT_RegViewName() + ")" +
          ": Main version name (not written), Main version 0, "
          "Main version time 0 (1950-00-00), Patch version name \"Ranmoor patch 1.02\", Patch "
          "version 102 (1.02), Patch version time "
          "84789 (2003-11-20), Marketing line 0, Distribution 805, Language 1",
      "copy: succeeded",
      "shortcuts: the run is not elevated, the links go to the user's desktop and programs",
      "shortcut written: " + root + "/shell/Programs\\Ranmoor\\",
      "shortcut skipped: Ranmoor.lnk on the desktop, switched off on the options page",
      "page 5 finished shown",
      "pressed on page 5 finished",
      "shutdown",
      "exit code 0",
  };
  int at = 0;
  for (auto &e : expected) {
    int found = Find(lines, e, at);
    ASSERT_GE(found, 0) << "after line " << at << " no line with: " << e << "\n" << text;
    at = found + 1;
  }
  EXPECT_EQ(at, (int)lines.size()) << "the exit code is the last line";

  // Every link is logged with all its fields.
  int link = Find(lines, "Programs\\Ranmoor\\Ranmoor.lnk; target " + game + "\\Ranmoor.exe");
  ASSERT_GE(link, 0) << text;
  EXPECT_NE(lines[link].find("; arguments (none); working folder " + game + "\\; icon " + game +
                             "\\Ranmoor.exe,0; description Play Ranmoor"),
            std::string::npos)
      << lines[link];
  // The boxes are the prompts for the pictures the test archive leaves out, each logged.
  for (auto &b : Shown()) EXPECT_EQ(b.substr(0, 16), u"File not found!:");
  EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                          [](const std::string &l) {
                            return l.find("message box \"File not found!\"") != std::string::npos;
                          }),
            (long)boxes.boxes.size());
}

TEST_F(PatchLog, RecordsTheGameStart) {
  Pack();
  FreshGame(101, 805);
  std::ofstream(game + "/Ranmoor.exe") << "#!/bin/sh\nexit 0\n";
  fs::permissions(game + "/Ranmoor.exe", fs::perms::owner_all);
  Startup();
  for (int i = 0; i < 4; i++) Button(1);
  ASSERT_TRUE(WaitPage(5));
  Button(2);  // Play
  EXPECT_EQ(g_ptch.running, 0u);
  Shutdown();
  PTCH_LogClose(0);
  std::string text = Log(prog + "patch.log");
  EXPECT_NE(text.find("button 2 \"Play\" pressed on page 5 finished"), std::string::npos) << text;
  EXPECT_NE(
      text.find("game: " + game + "\\Ranmoor.exe started, arguments \"\", folder " + game + "\\"),
      std::string::npos)
      << text;
}

// Fault hook: the third destination cannot be created.
int FailThird(void *, uint32_t step, uint32_t index) {
  return step == PTCH_STEP_CREATE && index == 2;
}

TEST_F(PatchLog, RecordsAFailedCopyAndTheErrorShown) {
  Pack();
  FreshGame(101, 805);
  PTCH_SetFaultHook(FailThird, nullptr);
  Startup();
  for (int i = 0; i < 4; i++) Button(1);
  ASSERT_TRUE(WaitPage(11));
  for (int i = 0; i < 10; i++) {  // ticks go on: the end is reported once, the page stays
    RT_Sleep(25);
    Pump(1);
  }
  EXPECT_EQ(g_wizard.currentPage, 11u);
  Shutdown();
  PTCH_LogClose(0);
  std::vector<std::string> lines = Lines(Log(prog + "patch.log"));
  std::string text = Log(prog + "patch.log");
  EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                          [](const std::string &l) {
                            return l.find("page 11 error shown") != std::string::npos;
                          }),
            1)
      << text;
  int failed = Find(lines, " bytes: FAILED");
  ASSERT_GE(failed, 0) << text;
  EXPECT_GE(Find(lines, "copy: failed, every change undone", failed), 0) << text;
  int page = Find(lines, "page 11 error shown", failed);
  ASSERT_GE(page, 0) << text;
  // The error page's texts, its line break written as '|'.
  EXPECT_GE(Find(lines, "error shown: ", page), 0) << text;
  EXPECT_GE(Find(lines, "|" + game + "\\", page), 0) << text;
  EXPECT_LT(Find(lines, "version record written"), 0) << text;
}

TEST_F(PatchLog, RecordsStartupFailuresAndTheExitCode) {
  // No patcher.cbf: the message box and -1.
  EXPECT_EQ(PTCH_RunMain(nullptr, ("\"" + prog + "patcher.exe\"").c_str()), -1);
  std::vector<std::string> lines = Lines(Log(prog + "patch.log"));
  int box = Find(lines,
                 "message box \"Fatal error\" (OK): Cannot load installer data file "
                 "(patcher.cbf); answered OK");
  EXPECT_GE(box, 0) << Log(prog + "patch.log");
  ASSERT_FALSE(lines.empty());
  EXPECT_NE(lines.back().find("exit code -1"), std::string::npos);

  // No patch archive: the error page, after a successful start-up.
  Pack(false);
  FreshGame(101, 805);
  ResetGlobals();
  Startup();
  Shutdown();
  PTCH_LogClose(0);
  lines = Lines(Log(prog + "patch.log"));
  int page = Find(lines, "page 11 error shown");
  EXPECT_GE(Find(lines, "patch: the archive " + prog + "patch.cbf cannot be mounted"), 0);
  EXPECT_GE(page, 0);
  EXPECT_GE(Find(lines, "patch.cbf", page + 1), 0);
}

TEST_F(PatchLog, GoesToTheTemporaryFolderWhenTheProgramFolderIsReadOnly) {
  Pack();
  FreshGame(101, 805);
  std::ofstream(prog + "patch.log") << "kept";
  fs::permissions(prog + "patch.log", fs::perms::owner_read);
  Startup();
  EXPECT_EQ(std::string(PTCH_LogPath()), temp + "patch.log");
  Shutdown();
  PTCH_LogClose(0);
  EXPECT_EQ(pt_test::ReadText(prog + "patch.log"), "kept");
  std::string text = Log(temp + "patch.log");
  EXPECT_NE(text.find("start: log file " + temp + "patch.log"), std::string::npos) << text;
  EXPECT_NE(text.find("page 0 welcome shown"), std::string::npos) << text;
}

TEST_F(PatchLog, ALogThatCannotBeWrittenChangesNothing) {
  Pack();
  FreshGame(101, 794);
  WalkTheDemo();
  Outcome withLog = Snapshot();
  ASSERT_NE(pt_test::ReadText(prog + "patch.log").find("exit code 0"), std::string::npos);

  // Neither the program folder nor the temporary folder takes a log now.
  for (const std::string &dir : {prog, temp}) {
    fs::remove(dir + "patch.log");
    std::ofstream(dir + "patch.log") << "kept";
    fs::permissions(dir + "patch.log", fs::perms::owner_read);
  }
  pages.clear();
  boxes.boxes.clear();
  FreshGame(101, 794);
  ResetGlobals();
  WalkTheDemo();
  EXPECT_EQ(logPath, "");
  Outcome withoutLog = Snapshot();
  EXPECT_EQ(pt_test::ReadText(prog + "patch.log"), "kept");
  EXPECT_EQ(pt_test::ReadText(temp + "patch.log"), "kept");
  EXPECT_EQ(withoutLog.pages, withLog.pages);
  EXPECT_EQ(withoutLog.files, withLog.files);
  EXPECT_EQ(withoutLog.hive, withLog.hive);
  EXPECT_EQ(withoutLog.boxes, withLog.boxes);
  EXPECT_EQ(withoutLog.running, withLog.running);
  EXPECT_EQ(withLog.files.count("/game/ranmoor_102.txt"), 1u);
}

}  // namespace
