// Wizard tests through the native virtual host: the demo patch (examples/demo, packed by
// the test with the archive writer, with a test font) applied to a fake game in the native
// registry hive by clicking through the pages; every way out of the wizard as one table
// run through the program's main loop (failure pages, Back, Play); the first page chosen
// by the version checks; the language dialog; closing the window, also after the copy
// ended; start-up failures; the text page layout and cut documents.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "bf.h"
#include "box_recorder.h"
#include "cbf_write.h"
#include "files.h"
#include "gui_fixture.h"
#include "guib_host.h"
#include "guib_listbox.h"
#include "ml.h"
#include "os.h"
#include "patcher_rig.h"
#include "ptch_app.h"
#include "ptch_engine.h"
#include "ptch_host.h"
#include "ptch_langdlg.h"
#include "ptch_pages.h"
#include "ptch_shortcut.h"
#include "ptch_start.h"
#include "ptch_version.h"
#include "ptch_wizard.h"
#include "rt.h"
#include "temp_dir.h"

namespace fs = std::filesystem;

namespace {

std::string Narrow(const std::u16string &s) {
  std::string out;
  for (char16_t c : s) out += (char)c;
  return out;
}

class Wizard : public PatcherRig {
 protected:
  Wizard() : PatcherRig("ptch_app") {}
  void SetUp() override {
    PatcherRig::SetUp();
    ASSERT_FALSE(HasFatalFailure());
    fs::create_directories(game);
    std::ofstream(game + "/Ranmoor.exe") << "game";
  }
  void TearDown() override {
    if (started) Shutdown();
    PTCH_SetLanguageDialogHook(nullptr, nullptr);
    PTCH_SetMainLoopHook(nullptr, nullptr);
    PTCH_SetDiskFreeHook(nullptr);
    PatcherRig::TearDown();
  }

  uint32_t RegDword(const char *name) {
    RT_Handle k = RT_RegOpenKey("SOFTWARE\\Korvane\\Ranmoor\\Version Info");
    uint32_t v = 0xFFFFFFFF;
    if (k) {
      RT_RegQuery(k, name, &v, 4);
      RT_RegCloseKey(k);
    }
    return v;
  }

  // The boxes shown, without the file prompts of pictures the test archive leaves out.
  std::vector<std::pair<std::u16string, std::u16string>> Errors() {
    std::vector<std::pair<std::u16string, std::u16string>> out;
    for (auto &b : boxes.boxes)
      if (b.caption != u"File not found!") out.push_back({b.text, b.caption});
    return out;
  }
  // The texts of the current page's widgets, top to bottom.
  std::vector<std::u16string> PageTexts() {
    std::vector<std::pair<int32_t, std::u16string>> rows;
    c_GUIB_Window *page =
        g_wizard.currentPage < PTCH_PAGES ? g_wizard.pages[g_wizard.currentPage] : nullptr;
    c_GUIB_Window **kids = nullptr;
    uint32_t n = 0;
    if (page && page->GetChildren(&kids, &n) == 0) {
      for (uint32_t i = 0; i < n; i++) {
        int32_t x, y;
        kids[i]->GetPosition(&x, &y);
        const char16_t *t = kids[i]->GetText();
        rows.push_back({y, t ? t : u""});
      }
      GUIB_FreeChildren(kids, n);
    }
    std::stable_sort(rows.begin(), rows.end(), [](auto &a, auto &b) { return a.first < b.first; });
    std::vector<std::u16string> out;
    for (auto &r : rows) out.push_back(r.second);
    return out;
  }
  // Captions of the visible buttons, 1 to 3.
  std::vector<std::u16string> Buttons() {
    std::vector<std::u16string> out;
    for (int n = 1; n <= 3; n++)
      if (Shown(n)) out.push_back(((c_GUIB_Window *)g_wizard.button[n - 1])->GetText());
    return out;
  }
  bool Shown(int n) {
    c_GUIB_Window *b = (c_GUIB_Window *)g_wizard.button[n - 1];
    return b && (b->GetFlags() & GUIB_F_VISIBLE);
  }
};

TEST_F(Wizard, DemoPatchIsAppliedEndToEnd) {
  PackInstallerData();
  PackPatch();
  InstallGame(101, 794);
  Startup();
  EXPECT_TRUE(Errors().empty());
  EXPECT_STREQ(g_ptch.languageCode, "ENG");
  ASSERT_EQ(g_wizard.currentPage, 0u);
  EXPECT_TRUE(Shown(1) && Shown(2) && Shown(3));
  EXPECT_FALSE(((c_GUIB_Window *)g_wizard.button[2])->GetFlags() & GUIB_F_DISABLED);  // news exists
  GUIB_VirtualInfo info;
  ASSERT_EQ(GUIB_VirtualGetInfo(window, &info), 1);
  EXPECT_EQ(info.width, 437);
  EXPECT_EQ(info.height, 320);
  EXPECT_EQ(info.style, 0x80880000u);

  Button(3);  // news and back
  EXPECT_EQ(g_wizard.currentPage, 8u);
  Button(1);
  EXPECT_EQ(g_wizard.currentPage, 0u);
  Button(1);
  ASSERT_EQ(g_wizard.currentPage, 1u);  // licence: a short text needs no scroll bar
  c_PTCH_DocPage *licence = (c_PTCH_DocPage *)g_wizard.pages[1];
  EXPECT_EQ(licence->GetScrollBar(), nullptr);
  Button(1);
  ASSERT_EQ(g_wizard.currentPage, 2u);  // options: two check boxes
  c_PTCH_TextPage *options = (c_PTCH_TextPage *)g_wizard.pages[2];
  EXPECT_EQ(options->GetCheckCount(), 2u);
  int32_t y, h;
  ASSERT_TRUE(options->GetRow(1, &y, &h));
  Click(35 + 4, 104 + y + h / 2);  // the desktop box
  EXPECT_EQ(g_ptch.shortcutDesktop, 0u);
  EXPECT_EQ(g_ptch.shortcutMenu, 1u);
  Button(1);
  ASSERT_EQ(g_wizard.currentPage, 3u);
  Button(1);
  EXPECT_FALSE(Shown(1) || Shown(2) || Shown(3));  // no way out while copying
  ASSERT_TRUE(WaitPage(5)) << Narrow(g_ptch.errorText);

  // Files of "patch" and of Distributions\805 (the corrected 794) are in place.
  EXPECT_EQ(pt_test::ReadText(game + "/data/maps/harbour.map"),
            pt_test::ReadText(Source() + "/examples/demo/patch/patch/Data/Maps/Harbour.map"));
  EXPECT_EQ(
      pt_test::ReadText(game + "/data/text/legal.txt"),
      pt_test::ReadText(Source() + "/examples/demo/patch/Distributions/805/Data/Text/Legal.txt"));
  EXPECT_EQ(RegDword("Patch version"), 102u);
  EXPECT_EQ(RegDword("Distribution"), 805u);
  // Start-menu links only (the desktop option was cleared).
  EXPECT_FALSE(fs::exists(root + "/shell/Desktop"));
  EXPECT_TRUE(fs::exists(root + "/shell/Programs/Ranmoor/Ranmoor.lnk"));
  std::string link = pt_test::ReadText(root + "/shell/Programs/Ranmoor/Ranmoor.lnk");
  EXPECT_NE(link.find("Target=" + game + "\\Ranmoor.exe"), std::string::npos) << link;

  Button(1);  // quit
  EXPECT_EQ(g_ptch.running, 0u);
  Shutdown();
  EXPECT_TRUE(Errors().empty());
}

// The game folder: relative path -> "D" for a folder, else the file's contents.
std::map<std::string, std::string> Snapshot(const std::string &dir) {
  std::map<std::string, std::string> t;
  for (auto &e : fs::recursive_directory_iterator(dir))
    t[fs::relative(e.path(), dir).generic_string()] =
        e.is_directory() ? "D" : pt_test::ReadText(e.path().string());
  return t;
}

uint32_t NoRoom(const char *, uint64_t *bytes) {
  *bytes = 1048575;  // 0 MB
  return RT_OK;
}

void RunHook(void *context) { (*(std::function<void()> *)context)(); }

std::u16string U(const std::string &s) { return std::u16string(s.begin(), s.end()); }

// Every way out of the wizard, each run as the program runs (PTCH_RunMain, the walk driven
// from its main loop): the page reached with its texts, hint and buttons; the game folder,
// the registry and the links as they must be afterwards; the file prompts; the exit code.
TEST_F(Wizard, EveryWayOutOfTheWizard) {
  constexpr uint32_t kEnded = 2000;  // the step ends the main loop
  struct Step {
    int button;
    uint32_t page;
  };
  struct Row {
    const char *name;
    std::function<void()> arrange;
    std::vector<Step> toPage;
    uint32_t page;
    std::vector<std::u16string> texts, buttons;
    std::u16string hint;
    std::vector<Step> leave;
    bool patched;
    int readPrompts;  // "File not found!" prompts of a failed read (empty text)
  };
  const std::vector<Step> toCopy = {{1, 1}, {1, 2}, {1, 3}};
  auto then = [](std::vector<Step> steps, Step last) {
    steps.push_back(last);
    return steps;
  };
  const std::u16string error = u"An error occurred.",
                       errorHint = u"The patch could not be installed.";
  const std::vector<std::u16string> quitOnly = {u"Quit"};
  const std::vector<std::u16string> finished = {u"Ranmoor has been updated to patch 1.02.",
                                                u"Press Play to start the game, or Quit to leave."};
  const std::string harbour = game + "\\data\\maps\\harbour.map";
  std::string badMinimum = pt_test::ReadText(Source() + "/examples/demo/patcher/Languages/ENG.txt");
  size_t at = badMinimum.find("version %s or");
  ASSERT_NE(at, std::string::npos);
  badMinimum.replace(at, 13, "version %d or");

  const std::vector<Row> rows = {
      {"a destination that cannot be created",
       [&] {
         InstallGame(101, 805);
         fs::create_directories(game + "/data");
         std::ofstream(game + "/data/maps") << "a file where the folder belongs";
       },
       then(toCopy, {1, 11}),
       11,
       {error, u"This file cannot be created:\n" + U(harbour)},
       quitOnly,
       errorHint,
       {{1, kEnded}},
       false,
       0},
      {"no room on the disk",
       [&] {
         InstallGame(101, 805);
         PTCH_SetDiskFreeHook(NoRoom);
       },
       then(toCopy, {1, 11}),
       11,
       {error, u"There is not enough free space on drive /: (0 MB free, 0 MB needed)."},
       quitOnly,
       errorHint,
       {{1, kEnded}},
       false,
       0},
      {"a damaged archive member, the file prompt cancelled",
       [&] {
         InstallGame(101, 805);
         PackPatch("patch\\Data\\Maps\\Harbour.map");
       },
       then(toCopy, {1, 11}),
       11,
       {error, u"Writing this file failed:\n" + U(harbour)},
       quitOnly,
       errorHint,
       {{1, kEnded}},
       false,
       1},
      {"the game not installed",
       [] {},
       {},
       6,
       {u"Ranmoor is not installed on this computer. Please install the game first."},
       quitOnly,
       u"Ranmoor was not found.",
       {{1, kEnded}},
       false,
       0},
      {"a newer version installed",
       [&] { InstallGame(103, 805, 1, "Ranmoor patch 1.03", PTCH_PackDate(2004, 1, 2)); },
       {},
       9,
       {u"A newer version of Ranmoor is already installed.",
        u"Installed version\nName: Ranmoor patch 1.03\nVersion: 1.03\nDate: 2004-01-02",
        u"This patch\nName: Ranmoor patch 1.02\nVersion: 1.02\nDate: 2003-11-20"},
       quitOnly,
       u"Nothing to do.",
       {{1, kEnded}},
       false,
       0},
      {"an installed version below the minimum",
       [&] { InstallGame(99, 805, 1, "Ranmoor 0.99", PTCH_PackDate(2002, 5, 6)); },
       {},
       10,
       {u"The installed version of Ranmoor is too old for this patch.",
        u"Please install version 1.00 or newer first.",
        u"Installed version\nName: Ranmoor 0.99\nVersion: 0.99\nDate: 2002-05-06"},
       quitOnly,
       u"This patch cannot be installed.",
       {{1, kEnded}},
       false,
       0},
      {"a minimum text whose translation has a wrong conversion",
       [&] {
         InstallGame(99, 805, 1, "Ranmoor 0.99", PTCH_PackDate(2002, 5, 6));
         PackInstallerData({{"Languages\\ENG.txt", badMinimum}}, {"Languages\\ENG.txt"});
       },
       {},
       10,
       {u"The installed version of Ranmoor is too old for this patch.",
        u"Please install version %d or newer first.",
        u"Installed version\nName: Ranmoor 0.99\nVersion: 0.99\nDate: 2002-05-06"},
       quitOnly,
       u"This patch cannot be installed.",
       {{1, kEnded}},
       false,
       0},
      {"no patch archive",
       [&] {
         InstallGame(101, 805);
         fs::remove(prog + "patch.cbf");
       },
       {},
       11,
       {error, u"The patch archive cannot be opened:\n" + U(prog + "patch.cbf")},
       quitOnly,
       errorHint,
       {{1, kEnded}},
       false,
       0},
      {"back from pages 1, 2 and 3, then quit on the welcome page",
       [&] { InstallGame(101, 805); },
       {{1, 1}, {2, 0}, {1, 1}, {1, 2}, {2, 1}, {1, 2}, {1, 3}, {2, 2}, {2, 1}, {2, 0}},
       0,
       {u"Welcome to the installer of Ranmoor patch 1.02.",
        u"This program brings your copy of Ranmoor up to date. Please close the game before you "
        u"go on."},
       {u"Next", u"Quit", u"News"},
       u"Press Next to continue.",
       {{2, kEnded}},
       false,
       0},
      {"Play fails: the finish page stays, then quit",
       [&] { InstallGame(101, 805); },
       then(toCopy, {1, 5}),
       5,
       finished,
       {u"Quit", u"Play"},
       u"The patch is installed.",
       {{2, 5}, {1, kEnded}},
       true,
       0},
      {"Play starts the game",
       [&] {
         InstallGame(101, 805);
         std::ofstream(game + "/Ranmoor.exe") << "#!/bin/sh\necho started > started.txt\n";
         fs::permissions(game + "/Ranmoor.exe", fs::perms::owner_all);
       },
       then(toCopy, {1, 5}),
       5,
       finished,
       {u"Quit", u"Play"},
       u"The patch is installed.",
       {{2, kEnded}},
       true,
       0},
  };

  for (const Row &r : rows) {
    SCOPED_TRACE(r.name);
    fs::remove_all(game);
    fs::remove_all(root + "/shell");
    fs::remove(root + "/hive.txt");
    fs::create_directories(game);
    std::ofstream(game + "/Ranmoor.exe") << "game";
    PTCH_SetDiskFreeHook(nullptr);
    PackInstallerData();
    PackPatch();
    r.arrange();
    boxes.boxes.clear();
    auto gameBefore = Snapshot(game);
    bool hadHive = fs::exists(root + "/hive.txt");
    std::string hiveBefore = pt_test::ReadText(root + "/hive.txt");

    bool walked = false;
    std::function<void()> walk = [&] {
      if (walked) {  // the walk did not end the loop
        ADD_FAILURE() << "the main loop was still running after the walk";
        g_ptch.running = 0;
        return;
      }
      walked = true;
      window = PTCH_DesktopWindow(g_wizard.desktop);
      Pump(3);
      for (const Step &s : r.toPage) {
        Button(s.button);
        ASSERT_TRUE(WaitPage(s.page))
            << "button " << s.button << " led to " << g_wizard.currentPage << ", not " << s.page;
      }
      EXPECT_EQ(g_wizard.currentPage, r.page);
      EXPECT_EQ(PageTexts(), r.texts);
      EXPECT_EQ(Buttons(), r.buttons);
      EXPECT_EQ(std::u16string(g_wizard.hint->GetText()), r.hint);
      for (const Step &s : r.leave) {
        Button(s.button);
        if (s.page == kEnded) {
          EXPECT_EQ(g_ptch.running, 0u) << "button " << s.button;
        } else {
          EXPECT_EQ(g_ptch.running, 1u) << "button " << s.button;
          EXPECT_EQ(g_wizard.currentPage, s.page);
        }
      }
    };
    PTCH_SetMainLoopHook(RunHook, &walk);
    g_ptch = {};
    int code = PTCH_RunMain(nullptr, ("\"" + prog + "patcher.exe\"").c_str());
    PTCH_SetMainLoopHook(nullptr, nullptr);
    EXPECT_TRUE(walked);
    EXPECT_EQ(code, 0);

    EXPECT_TRUE(Errors().empty()) << Narrow(Errors().empty() ? u"" : Errors()[0].first);
    int readPrompts = 0;
    for (auto &b : boxes.boxes) readPrompts += b.caption == u"File not found!" && b.text.empty();
    EXPECT_EQ(readPrompts, r.readPrompts);
    if (!r.patched) {
      EXPECT_EQ(Snapshot(game), gameBefore);
      EXPECT_EQ(fs::exists(root + "/hive.txt"), hadHive);
      EXPECT_EQ(pt_test::ReadText(root + "/hive.txt"), hiveBefore);
      EXPECT_FALSE(fs::exists(root + "/shell"));
      continue;
    }
    EXPECT_EQ(pt_test::ReadText(game + "/data/maps/harbour.map"),
              pt_test::ReadText(Source() + "/examples/demo/patch/patch/Data/Maps/Harbour.map"));
    EXPECT_EQ(RegDword("Patch version"), 102u);
    for (const char *link : {"Programs/Ranmoor/Ranmoor.lnk",
                             "Programs/Ranmoor/Ranmoor 1.02 notes.lnk", "Desktop/Ranmoor.lnk"})
      EXPECT_TRUE(fs::exists(root + "/shell/" + link)) << link;
    if (r.leave.back().button == 2) {  // the game was started
      for (int i = 0; i < 500 && !fs::exists(game + "/started.txt"); i++) RT_Sleep(10);
      EXPECT_TRUE(fs::exists(game + "/started.txt"));
    }
  }
}

TEST_F(Wizard, FirstPageFollowsTheVersionChecks) {
  PackInstallerData();
  PackPatch();
  struct {
    uint32_t installed;
    bool game;
    uint32_t page;
  } cases[] = {{103, true, 9}, {102, true, 0}, {99, true, 10}, {100, true, 0}, {101, false, 6}};
  for (auto &c : cases) {
    fs::remove(root + "/hive.txt");
    if (c.game) InstallGame(c.installed, 805);
    Startup();
    EXPECT_EQ(g_wizard.currentPage, c.page) << c.installed;
    EXPECT_TRUE(Shown(1));
    EXPECT_EQ(Shown(2), c.page == 0);
    Button(1);
    EXPECT_EQ(g_ptch.running, c.page == 0 ? 1u : 0u);
    Shutdown();
  }
}

// Installed version 100 (or no record at all, version 0) with and without the 1.01 archive
// in the game folder, against a patch of version 1.00 with no minimum: the archive makes
// the game count and show as 1.01, newer than the patch; the record is written at the end
// of the run either way, a missing one with every number 0 but that version.
TEST_F(Wizard, The101ArchiveMakesAnOldGameCountAs101) {
  std::string def = pt_test::ReadText(Source() + "/examples/demo/patcher/patcher.txt");
  for (auto [from, to] : {std::pair<std::string, std::string>{"#421:\n#ENG 102", "#421:\n#ENG 100"},
                          {"// minimum installed patch version\n#ENG 100",
                           "// minimum installed patch version\n#ENG 0"}}) {
    size_t at = def.find(from);
    ASSERT_NE(at, std::string::npos) << from;
    def.replace(at, from.size(), to);
  }
  PackInstallerData({{"patcher.txt", def}}, {"patcher.txt"});
  PackPatch();
  struct {
    bool record, archive;
    uint32_t page, written;
  } cases[] = {
      {true, true, 9, 101}, {true, false, 0, 100}, {false, true, 9, 101}, {false, false, 0, 0}};
  for (auto &c : cases) {
    SCOPED_TRACE(std::string(c.record ? "record 100" : "no record") +
                 (c.archive ? ", archive" : ", no archive"));
    fs::remove(root + "/hive.txt");
    fs::remove(game + "/Ranmoor_101.cbf");
    if (c.record) {
      InstallGame(100, 805, 1, "Ranmoor 1.00", PTCH_PackDate(2002, 3, 4));
    } else {
      RT_Handle k = RT_RegCreateKey("SOFTWARE\\Korvane\\Ranmoor");
      RT_RegSetString(k, "Install Dir", game.c_str());
      RT_RegCloseKey(k);
    }
    if (c.archive) std::ofstream(game + "/Ranmoor_101.cbf") << "1.01";
    Startup();
    EXPECT_EQ(g_wizard.currentPage, c.page);
    if (c.page == 9) {
      std::vector<std::u16string> texts = PageTexts();
      ASSERT_EQ(texts.size(), 3u);
      EXPECT_EQ(Narrow(texts[1]),
                std::string("Installed version\nName: ") + (c.record ? "Ranmoor 1.00" : "") +
                    "\nVersion: 1.01\nDate: " + (c.record ? "2002-03-04" : "1950-00-00"));
    }
    Shutdown();
    EXPECT_EQ(RegDword("Patch version"), c.written);
    for (const char *n : {"Main version", "Main version time", "Marketing line"})
      EXPECT_EQ(RegDword(n), 0u) << n;
    EXPECT_EQ(RegDword("Distribution"), c.record ? 805u : 0u);
    EXPECT_EQ(RegDword("Language"), c.record ? 1u : 0u);
  }
}

TEST_F(Wizard, WithoutNewsAndShortcutsTheWizardSkipsTheirPages) {
  std::string def = pt_test::ReadText(Source() + "/examples/demo/patcher/patcher.txt");
  for (const char *name : {"X$GAME$\n", "S$GAME$ 1.02 notes\n"}) {
    size_t at = def.find(name);
    ASSERT_NE(at, std::string::npos) << name;
    def.replace(at, strlen(name), "NONE\n");
  }
  PackInstallerData({{"patcher.txt", def}}, {"patcher.txt", "Languages\\ENG.nws"});
  PackPatch();
  InstallGame(101, 805);
  Startup();
  ASSERT_EQ(g_wizard.currentPage, 0u);
  EXPECT_TRUE(Shown(3));
  EXPECT_TRUE(((c_GUIB_Window *)g_wizard.button[2])->GetFlags() & GUIB_F_DISABLED);
  Button(3);
  EXPECT_EQ(g_wizard.currentPage, 0u);  // disabled: no news page
  Button(1);
  EXPECT_EQ(g_wizard.currentPage, 1u);
  Button(1);
  EXPECT_EQ(g_wizard.currentPage, 3u);  // no options page
  Button(2);
  EXPECT_EQ(g_wizard.currentPage, 1u);
}

// A patch archive without files for the game: the copy still runs, its bars stay at 0,
// and the wizard reaches the finish page with the version recorded.
TEST_F(Wizard, PatchWithoutFilesReachesTheFinishPage) {
  PackInstallerData();
  CBF_Writer *w = CBF_WriterCreate((prog + "patch.cbf").c_str(), 1, 0);
  ASSERT_NE(w, nullptr);
  ASSERT_EQ(CBF_WriterAddData(w, "readme.txt", "x", 1, CBF_WRITE_STORED, 0x20, 0), 0u);
  ASSERT_EQ(CBF_WriterFinish(w), 0u);
  InstallGame(101, 805);
  auto before = Snapshot(game);
  Startup();
  for (uint32_t page : {1u, 2u, 3u, 5u}) {
    Button(1);
    ASSERT_TRUE(WaitPage(page)) << page;
  }
  c_PTCH_ProgressPage *progress = PTCH_GetProgressPage();
  ASSERT_NE(progress, nullptr);
  EXPECT_EQ(progress->GetFileBar()->GetValue(), 0);
  EXPECT_EQ(progress->GetTotalBar()->GetValue(), 0);
  EXPECT_EQ(Snapshot(game), before);
  EXPECT_EQ(RegDword("Patch version"), 102u);
}

TEST_F(Wizard, MissingPatchArchiveShowsTheErrorPage) {
  PackInstallerData();
  InstallGame(101, 805);
  Startup();
  EXPECT_TRUE(Errors().empty());
  EXPECT_EQ(g_wizard.currentPage, 11u);
  EXPECT_NE(Narrow(g_ptch.errorText).find("patch.cbf"), std::string::npos);
}

TEST_F(Wizard, ClosingTheWindowEndsTheLoopAndWritesTheRecord) {
  PackInstallerData();
  PackPatch();
  InstallGame(101, 795);
  Startup();
  GUIB_VirtualPost(window, WM_CLOSE, 0, 0);
  Pump(3);
  EXPECT_EQ(g_ptch.running, 0u);
  EXPECT_EQ(RegDword("Distribution"), 795u);  // written at shutdown
  Shutdown();
  EXPECT_EQ(RegDword("Distribution"), 806u);
}

// The program's own loop: the window closed on the welcome page ends it, and the shortcut
// list and the corrected record are dealt with before PTCH_RunMain returns.
TEST_F(Wizard, ClosingTheWindowEndsTheProgramsLoop) {
  PackInstallerData();
  PackPatch();
  InstallGame(101, 794);
  int iterations = 0;
  std::function<void()> close = [&] {
    if (iterations++ == 0) {
      EXPECT_EQ(g_wizard.currentPage, 0u);
      EXPECT_NE(g_ptchShortcuts, nullptr);
      GUIB_VirtualPost(PTCH_DesktopWindow(g_wizard.desktop), WM_CLOSE, 0, 0);
    } else if (iterations > 20) {
      ADD_FAILURE() << "the loop went on after the window was closed";
      g_ptch.running = 0;
    }
  };
  PTCH_SetMainLoopHook(RunHook, &close);
  EXPECT_EQ(PTCH_RunMain(nullptr, ("\"" + prog + "patcher.exe\"").c_str()), 0);
  EXPECT_LE(iterations, 2);
  EXPECT_EQ(g_ptchShortcuts, nullptr);
  EXPECT_EQ(RegDword("Distribution"), 805u);
  EXPECT_FALSE(BF_Exists("patcher.txt"));
}

// Fault hook that slows every step of the copy down, so that the window can be closed
// while the worker still runs.
int SlowSteps(void *, uint32_t, uint32_t) {
  RT_Sleep(30);
  return 0;
}

TEST_F(Wizard, ClosingDuringTheCopyStopsTheWorkerAndLeavesTheGame) {
  PackInstallerData();
  PackPatch();
  InstallGame(101, 805);
  std::ofstream(game + "/ranmoor_102.txt") << "before";
  PTCH_SetFaultHook(SlowSteps, nullptr);
  Startup();
  for (int page = 0; page < 4; page++) Button(1);
  ASSERT_EQ(g_wizard.currentPage, 4u);
  ASSERT_NE(g_ptch.workerThread, nullptr);
  GUIB_VirtualPost(window, WM_CLOSE, 0, 0);
  Pump(3);
  EXPECT_EQ(g_ptch.running, 0u);
  Shutdown();  // stops and joins the worker before the file system goes
  PTCH_SetFaultHook(nullptr, nullptr);
  EXPECT_EQ(g_ptch.workerThread, nullptr);
  EXPECT_EQ(pt_test::ReadText(game + "/ranmoor_102.txt"), "before");
  EXPECT_EQ(RegDword("Patch version"), 101u);
}

TEST_F(Wizard, ClosedAfterTheCopyFinishedButBeforeItsEndWasReported) {
  PackInstallerData();
  PackPatch();
  InstallGame(101, 805);
  Startup();
  for (int page = 0; page < 3; page++) Button(1);
  ASSERT_EQ(g_wizard.currentPage, 3u);
  // Button 1 of the ready page, pumped only until the click has started the copy.
  const int32_t x = 349 + 7 + 37, y = 297 + 8;
  for (uint32_t m : {0x0200u, WM_LBUTTONDOWN, WM_LBUTTONUP}) {
    GUIB_VirtualMouse(window, m, x, y);
    Pump(1);
  }
  ASSERT_EQ(g_wizard.currentPage, 4u);
  CopyState *cs = PTCH_GetProgressPage()->GetCopyState();
  uint32_t state = PTCH_COPY_RUNNING;
  for (int i = 0; i < 20000 && state == PTCH_COPY_RUNNING; i++) {
    RT_Sleep(1);
    RT_MutexWait(cs->lock, RT_INFINITE);
    state = cs->state;
    RT_MutexRelease(cs->lock);
  }
  ASSERT_EQ(state, PTCH_COPY_FINISHED);
  g_ptch.running = 0;  // the window closed before a tick saw the end
  Shutdown();
  EXPECT_EQ(RegDword("Patch version"), 102u);
  EXPECT_TRUE(fs::exists(root + "/shell/Programs/Ranmoor/Ranmoor.lnk"));
  EXPECT_TRUE(fs::exists(root + "/shell/Programs/Ranmoor/Ranmoor 1.02 notes.lnk"));
  EXPECT_TRUE(fs::exists(root + "/shell/Desktop/Ranmoor.lnk"));
}

TEST_F(Wizard, StartupFailuresShowTheirMessage) {
  // A program folder too long for the installer's paths.
  std::string longDir = root + "/" + std::string(300, 'd') + "/";
  EXPECT_EQ(PTCH_RunMain(nullptr, ("\"" + longDir + "patcher.exe\"").c_str()), -1);
  ASSERT_EQ(Errors().size(), 1u);
  EXPECT_EQ(Narrow(Errors()[0].first),
            "The installer's folder path is too long. Move the installer to a folder with a "
            "shorter path.");
  EXPECT_EQ(Narrow(Errors()[0].second), "Fatal error");

  // Without patcher.cbf; then without the font file.
  boxes.boxes.clear();
  g_ptch = {};
  EXPECT_EQ(PTCH_RunMain(nullptr, (std::string("\"") + prog + "patcher.exe\"").c_str()), -1);
  ASSERT_EQ(Errors().size(), 1u);
  EXPECT_EQ(Narrow(Errors()[0].first), "Cannot load installer data file (patcher.cbf)");
  EXPECT_EQ(Narrow(Errors()[0].second), "Fatal error");

  CBF_Writer *w = CBF_WriterCreate((prog + "patcher.cbf").c_str(), 1, 0);
  AddTree(w, Source() + "/examples/demo/patcher");
  ASSERT_EQ(CBF_WriterFinish(w), 0u);
  InstallGame(101, 794);
  boxes.boxes.clear();
  g_ptch = {};
  EXPECT_EQ(PTCH_RunMain(nullptr, (std::string("\"") + prog + "patcher.exe\" x").c_str()), -1);
  ASSERT_EQ(Errors().size(), 1u);
  EXPECT_EQ(Narrow(Errors()[0].first), "Cannot load font file. (Languages\\ENG.fnt)");
  // The window step failed after a good start-up: PTCH_Done has run, writing the corrected
  // record and stopping the file system.
  EXPECT_EQ(RegDword("Distribution"), 805u);
  EXPECT_FALSE(BF_Exists("patcher.txt"));
}

// What the language dialog's hooks note, and the dialog's scale.
struct DialogDriver {
  int iterations = 0;
  int32_t scale = 1;
  GUIB_VirtualInfo info = {};
  std::vector<std::pair<std::u16string, uintptr_t>> items;  // the list: name, item data
  uint32_t current = 0xFFFFFFFF;                            // the list's current item
};
// Counts the hook's iterations and closes a dialog that has not ended 200 after the third;
// at the third, notes the window's size and its list (items, current item) and answers
// true.
bool NoteDialog(c_GUIB_Window *desktop, DialogDriver *d, uintptr_t w) {
  if (d->iterations == 202) GUIB_VirtualPost(w, WM_CLOSE, 0, 0);
  if (d->iterations++ != 2) return false;
  GUIB_VirtualGetInfo(w, &d->info);
  c_GUIB_Window **kids = nullptr;
  uint32_t n = 0;
  if (desktop->GetChildren(&kids, &n) == 0) {
    for (uint32_t i = 0; i < n; i++)
      if (auto *list = dynamic_cast<c_GUIB_ListBox *>(kids[i])) {
        d->current = list->GetCurrent();
        for (uint32_t k = 0; k < list->GetCount(); k++)
          d->items.push_back({list->GetItemText(k), list->GetItemData(k)});
      }
    GUIB_FreeChildren(kids, n);
  }
  return true;
}

// Hook that double-clicks the second row of the language dialog (at scale times its
// place in dialog pixels).
void DoubleClickSecond(c_GUIB_Window *desktop, void *context) {
  DialogDriver *d = (DialogDriver *)context;
  uintptr_t w = PTCH_DesktopWindow(desktop);
  if (NoteDialog(desktop, d, w)) {
    int32_t L = 16, x = 40 * d->scale;
    int32_t y = (2 * L + (L - 1) + (L - 1) / 2) * d->scale;  // second row of the list
    GUIB_VirtualMouse(w, WM_LBUTTONDOWN, x, y);
    GUIB_VirtualMouse(w, WM_LBUTTONUP, x, y);
    GUIB_VirtualMouse(w, WM_LBUTTONDBLCLK, x, y);
    GUIB_VirtualMouse(w, WM_LBUTTONUP, x, y);
  }
}

std::string GermanTexts() {
  std::string t = pt_test::ReadText(Source() + "/examples/demo/patcher/Languages/ENG.txt");
  for (size_t at; (at = t.find("#ENG")) != std::string::npos;) t.replace(at, 4, "#GER");
  return t;
}

// Start-up failures of the patch definition, the language files and the windows, each
// ending the run with -1 after its message, if any (no version record, so the language
// comes from the files).
TEST_F(Wizard, StartupFailuresOfTheDefinitionLanguagesAndWindows) {
  const struct {
    const char *name;
    std::vector<std::pair<std::string, std::string>> extra;
    std::vector<std::string> skip;
    uint32_t failWindow;                                     // the next window fails
    std::vector<std::pair<std::string, std::string>> shown;  // text, caption
  } cases[] = {
      {"no patch definition",
       {},
       {"patcher.txt"},
       0,
       {{"Patch definition CBF file missing or corrupted(patcher.txt)", "Fatal error"}}},
      {"no language file",
       {},
       {"Languages\\ENG.txt"},
       0,
       {{"No language definition file found.", "Critical error"}}},
      {"no known language file",
       {{"Languages\\XYZ.txt", "#1:\n#XYZ x\n"}, {"Languages\\eng.old", "x"}},
       {"Languages\\ENG.txt"},
       0,
       {{"No supported language definition file found.", "Critical error"}}},
      {"a language file that does not load",
       {{"Languages\\ENG.txt", "#ENG before the first id line\n"}},
       {"Languages\\ENG.txt"},
       0,
       {{"Text of \"ENG\" before the first id line. (line 1)",
         "Error loading multi-language database"},
        {"Cannot load language file (Languages\\ENG.txt)", "Fatal error"}}},
      {"the main window cannot be created", {}, {}, 2, {}},
      {"the language dialog cannot be created", {{"Languages\\GER.txt", GermanTexts()}}, {}, 2, {}},
  };
  for (auto &c : cases) {
    SCOPED_TRACE(c.name);
    PackInstallerData(c.extra, c.skip);
    boxes.boxes.clear();
    g_ptch = {};
    uint32_t windows = GUIB_VirtualWindowCount();
    if (c.failWindow) GUIB_VirtualFailNext(c.failWindow);
    EXPECT_EQ(PTCH_RunMain(nullptr, ("\"" + prog + "patcher.exe\"").c_str()), -1);
    std::vector<std::pair<std::string, std::string>> shown;
    for (auto &e : Errors()) shown.push_back({Narrow(e.first), Narrow(e.second)});
    EXPECT_EQ(shown, c.shown);
    EXPECT_FALSE(BF_Exists("Languages\\ENG.la"));  // everything started was stopped again
    EXPECT_EQ(GUIB_VirtualWindowCount(), windows);
  }
}

// A runtime layer that is already running: PTCH_Init fails without a message and leaves
// the layer to its owner.
TEST_F(Wizard, StartupWithTheRuntimeAlreadyRunningFailsQuietly) {
  PackInstallerData();
  RT_Settings rs = {0, nullptr, nullptr};
  ASSERT_EQ(RT_Start(&rs), 0u);
  EXPECT_EQ(PTCH_Init(nullptr), 0);
  EXPECT_TRUE(Errors().empty());
  EXPECT_EQ(RT_Start(&rs), 1u);  // still running
  RT_Stop();
}

TEST_F(Wizard, LanguageDialogWithTwoLanguagesAndNoRecord) {
  std::string ger = GermanTexts();
  PackInstallerData({{"Languages\\GER.txt", ger}});
  PackPatch();
  DialogDriver d;
  PTCH_SetLanguageDialogHook(DoubleClickSecond, &d);
  ASSERT_EQ(PTCH_Init(nullptr), 1);
  started = true;
  EXPECT_EQ(d.info.width, 214);
  EXPECT_EQ(d.info.height, 7 * 16);
  // The display names, each with its row of the language table as item data.
  std::vector<std::pair<std::u16string, uintptr_t>> items = {{u"English mature", 0},
                                                             {u"Deutch", 2}};
  EXPECT_EQ(d.items, items);
  EXPECT_STREQ(g_ptch.languageCode, "GER");
  EXPECT_TRUE(Errors().empty());
}

TEST_F(Wizard, LanguageDialogAt192DpiIsDoubledAndWorksByMouse) {
  PackInstallerData({{"Languages\\GER.txt", GermanTexts()}});
  PackPatch();
  DialogDriver d;
  d.scale = 2;
  PTCH_SetLanguageDialogHook(DoubleClickSecond, &d);
  GUIB_VirtualSetDpi(192);
  int ok = PTCH_Init(nullptr);
  GUIB_VirtualSetDpi(96);
  ASSERT_EQ(ok, 1);
  started = true;
  EXPECT_EQ(d.info.width, 2 * 214);
  EXPECT_EQ(d.info.height, 2 * 7 * 16);
  EXPECT_STREQ(g_ptch.languageCode, "GER");
}

void ClickQuit(c_GUIB_Window *desktop, void *context) {
  DialogDriver *d = (DialogDriver *)context;
  uintptr_t w = PTCH_DesktopWindow(desktop);
  if (d->iterations++ == 2) {
    GUIB_VirtualGetInfo(w, &d->info);
    int32_t y = d->info.height - 16 - 16 + 8;
    GUIB_VirtualMouse(w, 0x0200, 123 + 37, y);
    GUIB_VirtualMouse(w, WM_LBUTTONDOWN, 123 + 37, y);
    GUIB_VirtualMouse(w, WM_LBUTTONUP, 123 + 37, y);
  }
}

// Hook that notes the list's items and current item, then clicks "Ok".
void ClickOk(c_GUIB_Window *desktop, void *context) {
  DialogDriver *d = (DialogDriver *)context;
  uintptr_t w = PTCH_DesktopWindow(desktop);
  if (NoteDialog(desktop, d, w)) {
    int32_t y = d->info.height - 16 - 16 + 8;
    GUIB_VirtualMouse(w, 0x0200, 16 + 37, y);
    GUIB_VirtualMouse(w, WM_LBUTTONDOWN, 16 + 37, y);
    GUIB_VirtualMouse(w, WM_LBUTTONUP, 16 + 37, y);
  }
}

TEST_F(Wizard, LanguageDialogStartsOnTheFirstCandidateAndOkTakesIt) {
  std::string fre = GermanTexts();
  for (size_t at; (at = fre.find("#GER")) != std::string::npos;) fre.replace(at, 4, "#FRE");
  PackInstallerData({{"Languages\\GER.txt", GermanTexts()}, {"Languages\\FRE.txt", fre}});
  PackPatch();
  DialogDriver d;
  PTCH_SetLanguageDialogHook(ClickOk, &d);
  ASSERT_EQ(PTCH_Init(nullptr), 1);
  started = true;
  EXPECT_EQ(d.info.width, 214);
  EXPECT_EQ(d.info.height, 8 * 16);  // three candidates
  ASSERT_EQ(d.items.size(), 3u);
  EXPECT_EQ(d.current, 0u);
  EXPECT_STREQ(g_ptch.languageCode, PTCH_Languages[d.items[0].second].code);
  EXPECT_TRUE(Errors().empty());
}

TEST_F(Wizard, QuitInTheLanguageDialogEndsStartupQuietly) {
  PackInstallerData({{"Languages\\GER.txt", GermanTexts()}, {"Languages\\FRE.txt", "x"}});
  DialogDriver d;
  PTCH_SetLanguageDialogHook(ClickQuit, &d);
  EXPECT_EQ(PTCH_Init(nullptr), 0);
  EXPECT_EQ(d.info.height, 8 * 16);  // three candidates
  EXPECT_TRUE(Errors().empty());
  EXPECT_FALSE(BF_Exists("patcher.txt"));  // the file system was stopped again
}

TEST_F(Wizard, RecordLanguageSkipsTheDialog) {
  std::string ger = GermanTexts();
  PackInstallerData({{"Languages\\GER.txt", ger}});
  InstallGame(101, 805, 2);  // GER
  DialogDriver d;
  PTCH_SetLanguageDialogHook(DoubleClickSecond, &d);
  ASSERT_EQ(PTCH_Init(nullptr), 1);
  started = true;
  EXPECT_EQ(d.iterations, 0);
  EXPECT_STREQ(g_ptch.languageCode, "GER");
}

// ---------------------------------------------------------------------------
// Text page layout
// ---------------------------------------------------------------------------

class TextPageLayout : public ::testing::Test {
 protected:
  void SetUp() override {
    context = new c_GUIB_Context();
    font = MakeTestFont();
    context->SetProperty(GUIB_PROP_FONT, (uintptr_t)font);
    root = new TestRoot(context, 400, 400);
  }
  void TearDown() override {
    root->Release();
    font->Release();
    delete context;
  }
  c_PTCH_TextPage *Page(std::vector<PTCH_PageItem> items) {
    GUIB_CreateParams p = PTCH_Params(root, 0, 0, 300, 200, nullptr, 0);
    return new c_PTCH_TextPage(p, items.data(), (uint32_t)items.size());
  }
  c_GUIB_Context *context;
  c_GUIB_Font *font;
  TestRoot *root;
};

TEST_F(TextPageLayout, SingleRowIsCentred) {
  c_PTCH_TextPage *page = Page({{PTCH_ITEM_TEXT, u"one line", 0, nullptr, 0}});
  int32_t y, h;
  ASSERT_TRUE(page->GetRow(0, &y, &h));
  EXPECT_EQ(h, 10 + 2);
  EXPECT_EQ(y, (200 - h) / 2);
}

TEST_F(TextPageLayout, CheckBoxesStackWithoutGaps) {
  uint32_t a = 1, b = 0, c = 1;
  c_PTCH_TextPage *page = Page({{PTCH_ITEM_TEXT, u"top", PTCH_PIN_TOP, nullptr, 0},
                                {PTCH_ITEM_CHECK, u"a", 0, &a, 0},
                                {PTCH_ITEM_CHECK, u"b", 0, &b, 0},
                                {PTCH_ITEM_CHECK, u"c", 0, &c, 0},
                                {PTCH_ITEM_TEXT, u"bottom", PTCH_PIN_BOTTOM, nullptr, 0}});
  int32_t y[5], h[5];
  for (uint32_t i = 0; i < 5; i++) ASSERT_TRUE(page->GetRow(i, &y[i], &h[i]));
  EXPECT_EQ(y[0], 0);
  EXPECT_EQ(y[4], 200 - h[4] + 1);
  EXPECT_EQ(y[2], y[1] + h[1]);
  EXPECT_EQ(y[3], y[2] + h[2]);
  int32_t above = y[1] - (h[0] + 1), below = y[4] - (y[3] + h[3]);
  EXPECT_GE(above, 0);
  EXPECT_LE(below - above, 2);  // equal gaps up to the integer division's rest
  EXPECT_EQ(page->GetCheckCount(), 3u);
}

TEST_F(TextPageLayout, LongDocumentScrollsThroughItsBitmap) {
  pt_test::TempDir tmp("ptch_doc");
  ASSERT_FALSE(tmp.path.empty());
  const std::string &dir = tmp.path;
  fs::create_directories(dir + "/Languages");
  std::ofstream la(dir + "/Languages/ENG.la");
  for (int i = 0; i < 80; i++) la << "line " << i << " of the licence\n";
  la.close();
  BF_Settings s = {"*.cbf", dir.c_str(), nullptr, 1, 0, 0, 0};
  ASSERT_EQ(BF_Init(&s), 1);
  g_ptch.languageCode = "ENG";
  GUIB_CreateParams p = PTCH_Params(root, 0, 104, 350, 201, nullptr, 0);
  c_PTCH_DocPage *page = new c_PTCH_DocPage(p, PTCH_DOC_LICENCE);
  c_GUIB_ScrollBar *bar = page->GetScrollBar();
  ASSERT_NE(bar, nullptr);
  int32_t x, y, w, h;
  bar->GetPosition(&x, &y);
  bar->GetSize(&w, &h);
  EXPECT_EQ(x, 350 - 16);
  EXPECT_EQ(w, 16);
  EXPECT_EQ(h, 201 - 16 + 1);
  c_GUIB_Bitmap *full = page->GetFullText();
  ASSERT_NE(full, nullptr);
  EXPECT_GT(full->Height(), 80 * 10);
  bar->FireEvent(GUIB_EV_SCROLL, 300, 0);
  GUIB_PictureInfo info;
  page->GetPanel()->GetPicture(&info);
  ASSERT_NE(info.bitmap, nullptr);
  for (int32_t row : {0, 7, 50})
    for (int32_t col = 0; col < 60; col += 3)
      EXPECT_EQ(info.bitmap->GetPixel(col, row), full->GetPixel(col, 300 + row))
          << row << "," << col;
  BF_Done();
}

TEST_F(TextPageLayout, MissingDocumentShowsItsMessageAfterThePrompt) {
  pt_test::TempDir tmp("ptch_doc");
  ASSERT_FALSE(tmp.path.empty());
  BF_Settings s = {"*.cbf", tmp.path.c_str(), nullptr, 1, 0, 0, 0};
  ASSERT_EQ(BF_Init(&s), 1);
  g_ptch.languageCode = "ENG";
  // Every printable character, of widths that tell most neighbours apart: the drawn text
  // then shows which characters it is made of.
  std::vector<TestGlyph> glyphs;
  for (uint32_t c = 32; c < 127; c++) glyphs.push_back({c, (int32_t)(2 + c % 11), 10, 0});
  c_GUIB_Font *distinct = MakeTestFont(glyphs);
  context->SetProperty(GUIB_PROP_FONT, (uintptr_t)distinct);
  const struct {
    uint32_t kind;
    const char *message;
  } cases[] = {
      {PTCH_DOC_LICENCE, "Cannot show license agreement. Languages\\ENG.la file missing!"},
      {PTCH_DOC_NEWS, "Cannot show readme file. Maybe, this file missing! (Languages\\ENG.nws)"}};
  for (auto &c : cases) {
    SCOPED_TRACE(c.message);
    pt_test::BoxRecorder boxes;  // the file prompt is cancelled
    GUIB_CreateParams p = PTCH_Params(root, 0, 104, 350, 201, nullptr, 0);
    c_PTCH_DocPage *page = new c_PTCH_DocPage(p, c.kind);
    EXPECT_EQ(boxes.Count(u"File not found!"), 1);
    EXPECT_EQ(page->GetScrollBar(), nullptr);
    // The text bitmap holds exactly the message, drawn as the page draws a document.
    c_GUIB_Bitmap *full = page->GetFullText();
    ASSERT_NE(full, nullptr);
    c_GUIB_Bitmap *expect = new c_GUIB_Bitmap(full->Width(), full->Height());
    expect->SetColor(full->GetPixel(0, 0));
    expect->FillRect(0, 0, full->Width(), full->Height());
    distinct->iOutTextRect(expect, 0xFF000000u, c.message,
                           GUIB_Rect{3, 2, full->Width() - 3, full->Height()});
    int differ = 0, ink = 0;
    for (int32_t y = 0; y < full->Height(); y++)
      for (int32_t x = 0; x < full->Width(); x++) {
        differ += full->GetPixel(x, y) != expect->GetPixel(x, y);
        ink += full->GetPixel(x, y) != full->GetPixel(0, 0);
      }
    EXPECT_EQ(differ, 0);
    EXPECT_GT(ink, 0);
    expect->Release();
  }
  context->SetProperty(GUIB_PROP_FONT, (uintptr_t)font);
  distinct->Release();
  BF_Done();
}

TEST_F(TextPageLayout, DocumentsTooLongAreCutWithANotice) {
  pt_test::TempDir tmp("ptch_doc");
  ASSERT_FALSE(tmp.path.empty());
  const std::string &dir = tmp.path;
  fs::create_directories(dir + "/Languages");
  std::string text;
  for (int i = 0; text.size() <= PTCH_DOC_MAX_BYTES; i++)
    text += "line " + std::to_string(i) + " of the licence agreement text here\n";
  // Line breaks only: the bitmap of the whole text would be far too tall.
  std::string breaks(PTCH_DOC_MAX_BYTES - 1, '\n');
  BF_Settings s = {"*.cbf", dir.c_str(), nullptr, 1, 0, 0, 0};
  ASSERT_EQ(BF_Init(&s), 1);
  g_ptch.languageCode = "ENG";
  for (const std::string *doc : {&text, &breaks}) {
    std::ofstream(dir + "/Languages/ENG.la", std::ios::binary) << *doc;
    GUIB_CreateParams p = PTCH_Params(root, 0, 104, 350, 201, nullptr, 0);
    c_PTCH_DocPage *page = new c_PTCH_DocPage(p, PTCH_DOC_LICENCE);
    EXPECT_TRUE(page->WasCut());
    c_GUIB_Bitmap *full = page->GetFullText();
    ASSERT_NE(full, nullptr);
    EXPECT_LE((uint64_t)full->Width() * full->Height(), PTCH_DOC_MAX_PIXELS);
    if (doc == &text) {
      // The text up to the last whole line that fits the cap, then the notice.
      std::string shown = text.substr(0, text.rfind('\n', PTCH_DOC_MAX_BYTES - 1) + 1);
      shown += PTCH_DOC_CUT_NOTICE;
      ASSERT_LT((uint64_t)font->GetTextRectHeight(shown.c_str(), 350 - 16 - 5) * full->Width(),
                PTCH_DOC_MAX_PIXELS);  // the fixture's text fits the bitmap's bound
      EXPECT_EQ(full->Height(), (int32_t)font->GetTextRectHeight(shown.c_str(), 350 - 16 - 5) + 4);
    }
  }
  BF_Done();
}

}  // namespace
