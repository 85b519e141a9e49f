// Wizard tests through the native virtual host: the demo patch (examples/demo, packed by
// the test with the archive writer, with a test font) applied to a fake game in the native
// registry hive by clicking through the pages; the first page chosen by the version checks;
// the language dialog; closing the window; start-up failures; the text page layout.

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "bf.h"
#include "cbf_write.h"
#include "gui_test_util.h"
#include "guib_host.h"
#include "ml.h"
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

namespace fs = std::filesystem;

namespace {

// Win32 message numbers, spelled out because the test does not include windows.h. The literal
// 0x0200 used further down is the mouse move.
constexpr uint32_t WM_LBUTTONDOWN = 0x0201, WM_LBUTTONUP = 0x0202, WM_LBUTTONDBLCLK = 0x0203,
                   WM_CLOSE = 0x0010;

// Without the variable the demo files are looked up from the current directory, so the test then
// has to run in the source root.
std::string Source() {
  const char *s = getenv("PT_SOURCE_DIR");
  return s ? s : ".";
}

std::string ReadFile(const std::string &path) {
  std::ifstream f(path, std::ios::binary);
  std::stringstream ss;
  ss << f.rdbuf();
  return ss.str();
}

// Messages shown, recorded; every box answers its default (Cancel for prompts).
struct Boxes {
  // Text first, caption second; Errors() filters on the caption.
  std::vector<std::pair<std::u16string, std::u16string>> shown;
};
uint32_t RecordBox(void *context, const char16_t *text, const char16_t *caption, uint32_t flags) {
  ((Boxes *)context)->shown.push_back({text, caption});
  // The low four bits of the flags select the set of buttons. A box with only OK gets OK, and any
  // other set is answered with Cancel.
  return (flags & 0xF) == RT_MB_OK ? RT_IDOK : RT_IDCANCEL;
}

// Keeps the low byte of each character, which is enough for the ASCII messages compared here.
std::string Narrow(const std::u16string &s) {
  std::string out;
  for (char16_t c : s) out += (char)c;
  return out;
}

// Each test gets a temporary tree with a program and a game folder. The usual order is to pack the
// archives, write the game's registry record, call Startup, click through the pages and call
// Shutdown. The archives and the record must exist before Startup, because the wizard picks its
// first page from them.
class Wizard : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "ptch_app_XXXXXX").string();
    // mkdtemp replaces the X characters in place, so pattern holds the real folder name
    // afterwards.
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    root = pattern;
    prog = root + "/prog/";
    game = root + "/game";
    fs::create_directories(prog);
    fs::create_directories(game);
    std::ofstream(game + "/Ranmoor.exe") << "game";
    // Registry and shell folders are redirected into the temporary tree before anything uses them,
    // so that InstallGame and the shortcuts stay off the user's own settings.
    setenv("RT_REGISTRY_FILE", (root + "/hive.txt").c_str(), 1);
    setenv("PTCH_SHELL_DIR", (root + "/shell").c_str(), 1);
    RT_SetMessageBoxHook(RecordBox, &boxes);
    GUIB_VirtualRealClock();
    // The global state outlives a test, so it is cleared here and only the fields that start-up
    // needs are filled in again.
    g_ptch = {};
    RT_StrCpy(g_ptch.programDir, prog.c_str());
    g_ptch.programDirLength = RT_StrLen(g_ptch.programDir);
    g_ptch.platformNT = 1;
  }
  void TearDown() override {
    // Has to come before the variables are unset and the tree is removed, since shutdown can still
    // write the version record to the redirected registry. It is skipped when the test has already
    // shut down itself.
    if (started) Shutdown();
    PTCH_SetLanguageDialogHook(nullptr, nullptr);
    RT_SetMessageBoxHook(nullptr, nullptr);
    unsetenv("RT_REGISTRY_FILE");
    unsetenv("PTCH_SHELL_DIR");
    fs::remove_all(root);
  }

  // patcher.cbf from examples/demo/patcher plus a test font (and extra members).
  // skip: members of the demo left out (replaced by extra ones of the same name).
  void PackInstallerData(const std::vector<std::pair<std::string, std::string>> &extra = {},
                         const std::vector<std::string> &skip = {}) {
    // The font is generated, saved to a file in the temporary tree and packed from there under the
    // name the wizard loads it by.
    c_GUIB_Store *store = new c_GUIB_Store();
    WriteTestFont(store, 0, StandardGlyphs(), 13, 10);
    ASSERT_EQ(store->SaveToFile((root + "/ENG.fnt").c_str()), 0u);
    store->Release();
    CBF_Writer *w = CBF_WriterCreate((prog + "patcher.cbf").c_str(), 1, 0);
    ASSERT_NE(w, nullptr);
    AddTree(w, Source() + "/examples/demo/patcher", skip);
    ASSERT_EQ(
        CBF_WriterAddFile(w, "Languages\\ENG.fnt", (root + "/ENG.fnt").c_str(), CBF_WRITE_STORED),
        0u);
    // Nothing here replaces a demo member of the same name, so a caller that overrides one must
    // also list it in skip.
    for (auto &e : extra)
      ASSERT_EQ(CBF_WriterAddData(w, e.first.c_str(), e.second.data(), e.second.size(),
                                  CBF_WRITE_STORED, 0x20, 0),
                0u);
    ASSERT_EQ(CBF_WriterFinish(w), 0u);
  }
  void PackPatch() {
    CBF_Writer *w = CBF_WriterCreate((prog + "patch.cbf").c_str(), 1, 0);
    ASSERT_NE(w, nullptr);
    AddTree(w, Source() + "/examples/demo/patch");
    ASSERT_EQ(CBF_WriterFinish(w), 0u);
  }
  void AddTree(CBF_Writer *w, const std::string &dir, const std::vector<std::string> &skip = {}) {
    for (auto &e : fs::recursive_directory_iterator(dir)) {
      if (!e.is_regular_file()) continue;
      std::string name = fs::relative(e.path(), dir).string();
      for (char &c : name)
        if (c == '/') c = '\\';
      // The comparison comes after the change to backslashes, so entries in skip are written as in
      // the archive, for instance Languages\ENG.nws.
      if (std::find(skip.begin(), skip.end(), name) != skip.end()) continue;
      ASSERT_EQ(CBF_WriterAddFile(w, name.c_str(), e.path().c_str(), CBF_WRITE_LZW), 0u) << name;
    }
  }
  // The installed game: install folder and a version record.
  void InstallGame(uint32_t patchVersion, uint32_t distribution, uint32_t language = 1) {
    RT_Handle k = RT_RegCreateKey("SOFTWARE\\Korvane\\Ranmoor");
    ASSERT_NE(k, nullptr);
    RT_RegSetString(k, "Install Dir", game.c_str());
    RT_RegCloseKey(k);
    k = RT_RegCreateKey("SOFTWARE\\Korvane\\Ranmoor\\Version Info");
    RT_RegSetString(k, "Main version name", "Ranmoor");
    RT_RegSetDword(k, "Patch version", patchVersion);
    RT_RegSetDword(k, "Distribution", distribution);
    RT_RegSetDword(k, "Language", language);
    RT_RegCloseKey(k);
  }
  uint32_t RegDword(const char *name) {
    RT_Handle k = RT_RegOpenKey("SOFTWARE\\Korvane\\Ranmoor\\Version Info");
    // Stays 0xFFFFFFFF when the key cannot be opened, a value no test expects.
    uint32_t v = 0xFFFFFFFF;
    if (k) {
      RT_RegQuery(k, name, &v, 4);
      RT_RegCloseKey(k);
    }
    return v;
  }

  void Startup() {
    ASSERT_EQ(PTCH_Init(nullptr), 1);
    // Set directly after PTCH_Init, so that TearDown still shuts down when a later step here
    // fails. An ASSERT in this helper leaves only the helper, not the calling test.
    started = true;
    ASSERT_EQ(PTCH_InitGUI(), 1);
    PTCH_Start();
    window = PTCH_DesktopWindow(g_wizard.desktop);
    ASSERT_NE(window, 0u);
    Pump(3);
  }
  void Shutdown() {
    PTCH_ReleaseLists();
    PTCH_Done();
    started = false;
  }
  // Ends early once the wizard has stopped: a zero from PTCH_Pump clears the running flag, which
  // the tests then check.
  void Pump(int n = 2) {
    for (int i = 0; i < n && g_ptch.running; i++)
      if (!PTCH_Pump()) g_ptch.running = 0;
  }
  void Click(int32_t x, int32_t y, uint32_t down = WM_LBUTTONDOWN) {
    // The pointer is moved to the spot first, and each message is pumped before the next is sent,
    // so the window handles move, press and release as separate steps.
    GUIB_VirtualMouse(window, 0x0200, x, y);
    Pump();
    GUIB_VirtualMouse(window, down, x, y);
    Pump();
    GUIB_VirtualMouse(window, WM_LBUTTONUP, x, y);
    Pump();
  }
  // Buttons 1 (bottom), 2 and 3 (top) of the column.
  void Button(int n) {
    // Top edges of the buttons in window pixels. Button(1) clicks at x = 349 + 7 + 37 = 393 and y
    // = 297 + 8 = 305.
    static const int32_t ys[3] = {297, 274, 7};
    Click(349 + 7 + 37, ys[n - 1] + 8);
  }
  // Pumps until the page is current (or a few seconds passed).
  bool WaitPage(uint32_t page) {
    // The page changes when the worker thread is done, so the loop sleeps a millisecond per round
    // to give it time. At most 5000 rounds keep a stuck copy from hanging the test.
    for (int i = 0; i < 5000 && g_wizard.currentPage != page; i++) {
      Pump(1);
      RT_Sleep(1);
    }
    return g_wizard.currentPage == page;
  }
  // The boxes shown, without the file prompts of pictures the test archive leaves out.
  std::vector<std::pair<std::u16string, std::u16string>> Errors() {
    std::vector<std::pair<std::u16string, std::u16string>> out;
    for (auto &b : boxes.shown)
      if (b.second != u"File not found!") out.push_back(b);
    return out;
  }
  bool Shown(int n) {
    // Buttons are numbered from 1 but stored from 0; one that does not exist counts as not shown.
    c_GUIB_Window *b = (c_GUIB_Window *)g_wizard.button[n - 1];
    return b && (b->GetFlags() & GUIB_F_VISIBLE);
  }

  std::string root, prog, game;
  Boxes boxes;
  bool started = false;
  uintptr_t window = 0;
};

// Takes a game at patch 101, distribution 794, through the pages 0, 8, 0, 1, 2, 3 and 5 and
// expects patch 102, distribution 805 afterwards.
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
  // GetRow counts from the top of the page, so 104 is added to get window coordinates, and half
  // the row height aims at its middle.
  Click(35 + 4, 104 + y + h / 2);  // the desktop box
  EXPECT_EQ(g_ptch.shortcutDesktop, 0u);
  EXPECT_EQ(g_ptch.shortcutMenu, 1u);
  Button(1);
  ASSERT_EQ(g_wizard.currentPage, 3u);
  Button(1);
  EXPECT_FALSE(Shown(1) || Shown(2) || Shown(3));  // no way out while copying
  ASSERT_TRUE(WaitPage(5)) << Narrow(g_ptch.errorText);

  // Files of "patch" and of Distributions\805 (the corrected 794) are in place.
  EXPECT_EQ(ReadFile(game + "/data/maps/harbour.map"),
            ReadFile(Source() + "/examples/demo/patch/patch/Data/Maps/Harbour.map"));
  EXPECT_EQ(ReadFile(game + "/data/text/legal.txt"),
            ReadFile(Source() + "/examples/demo/patch/Distributions/805/Data/Text/Legal.txt"));
  EXPECT_EQ(RegDword("Patch version"), 102u);
  EXPECT_EQ(RegDword("Distribution"), 805u);
  // Start-menu links only (the desktop option was cleared).
  EXPECT_FALSE(fs::exists(root + "/shell/Desktop"));
  EXPECT_TRUE(fs::exists(root + "/shell/Programs/Ranmoor/Ranmoor.lnk"));
  std::string link = ReadFile(root + "/shell/Programs/Ranmoor/Ranmoor.lnk");
  // The link file made under the test host holds readable text, so its target can be found with a
  // plain search.
  EXPECT_NE(link.find("Target=" + game + "\\Ranmoor.exe"), std::string::npos) << link;

  Button(1);  // quit
  EXPECT_EQ(g_ptch.running, 0u);
  // Called here rather than left to TearDown so that the next line also sees boxes raised during
  // shutdown.
  Shutdown();
  EXPECT_TRUE(Errors().empty());
}

TEST_F(Wizard, FirstPageFollowsTheVersionChecks) {
  PackInstallerData();
  PackPatch();
  struct {
    uint32_t installed;
    bool game;
    // The demo patch leads to version 102. An installed 103 gives page 9, 99 gives page 10, and
    // 100 and 102 both start on page 0. The last case installs no game and gives page 6; its 101
    // only labels a failure.
    uint32_t page;
  } cases[] = {{103, true, 9}, {102, true, 0}, {99, true, 10}, {100, true, 0}, {101, false, 6}};
  for (auto &c : cases) {
    // The record of the previous round must go, or the case without a game would still find one.
    fs::remove(root + "/hive.txt");
    if (c.game) InstallGame(c.installed, 805);
    Startup();
    EXPECT_EQ(g_wizard.currentPage, c.page) << c.installed;
    EXPECT_TRUE(Shown(1));
    EXPECT_EQ(Shown(2), c.page == 0);
    Button(1);
    // On page 0 the bottom button leads on and the loop keeps running; on the other first pages it
    // quits.
    EXPECT_EQ(g_ptch.running, c.page == 0 ? 1u : 0u);
    Shutdown();
  }
}

TEST_F(Wizard, WithoutNewsAndShortcutsTheWizardSkipsTheirPages) {
  std::string def = ReadFile(Source() + "/examples/demo/patcher/patcher.txt");
  for (const char *name : {"X$GAME$\n", "S$GAME$ 1.02 notes\n"}) {
    size_t at = def.find(name);
    ASSERT_NE(at, std::string::npos) << name;
    // The line is replaced rather than deleted, so the definition keeps its number of lines and
    // those after it keep their places.
    def.replace(at, strlen(name), "NONE\n");
  }
  // The changed definition takes the place of the demo's own, while the news file is left out with
  // no substitute.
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
  // Going back has to skip the missing options page as well: from 3 straight to 1.
  Button(2);
  EXPECT_EQ(g_wizard.currentPage, 1u);
}

TEST_F(Wizard, MissingPatchArchiveShowsTheErrorPage) {
  PackInstallerData();
  InstallGame(101, 805);
  Startup();
  // The missing archive is reported on a page of the wizard, not in a message box.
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
  // The loop has ended but the record still reads 795; only Shutdown turns it into 806.
  EXPECT_EQ(RegDword("Distribution"), 795u);  // written at shutdown
  Shutdown();
  EXPECT_EQ(RegDword("Distribution"), 806u);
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
  // A file with known text in the game folder, to show at the end that the stopped copy left it
  // alone.
  std::ofstream(game + "/ranmoor_102.txt") << "before";
  PTCH_SetFaultHook(SlowSteps, nullptr);
  Startup();
  // Four clicks lead from page 0 over 1, 2 and 3 to page 4, where the copy runs.
  for (int page = 0; page < 4; page++) Button(1);
  ASSERT_EQ(g_wizard.currentPage, 4u);
  ASSERT_NE(g_ptch.workerThread, nullptr);
  GUIB_VirtualPost(window, WM_CLOSE, 0, 0);
  Pump(3);
  EXPECT_EQ(g_ptch.running, 0u);
  Shutdown();  // stops and joins the worker before the file system goes
  // TearDown does not reset this hook, so it is cleared here, and only after Shutdown has joined
  // the worker that may still call it.
  PTCH_SetFaultHook(nullptr, nullptr);
  EXPECT_EQ(g_ptch.workerThread, nullptr);
  EXPECT_EQ(ReadFile(game + "/ranmoor_102.txt"), "before");
  EXPECT_EQ(RegDword("Patch version"), 101u);
}

TEST_F(Wizard, StartupFailuresShowTheirMessage) {
  // Without patcher.cbf; then without the font file.
  EXPECT_EQ(PTCH_RunMain(nullptr, (std::string("\"") + prog + "patcher.exe\"").c_str()), -1);
  ASSERT_EQ(Errors().size(), 1u);
  EXPECT_EQ(Narrow(Errors()[0].first), "Cannot load installer data file (patcher.cbf)");
  EXPECT_EQ(Narrow(Errors()[0].second), "Fatal error");

  CBF_Writer *w = CBF_WriterCreate((prog + "patcher.cbf").c_str(), 1, 0);
  // Packed directly instead of through PackInstallerData, which would add the font that has to be
  // missing here.
  AddTree(w, Source() + "/examples/demo/patcher");
  ASSERT_EQ(CBF_WriterFinish(w), 0u);
  boxes.shown.clear();
  // The first run left its state behind; the second must start from a cleared one, with no boxes
  // recorded.
  g_ptch = {};
  EXPECT_EQ(PTCH_RunMain(nullptr, (std::string("\"") + prog + "patcher.exe\" x").c_str()), -1);
  ASSERT_EQ(Errors().size(), 1u);
  EXPECT_EQ(Narrow(Errors()[0].first), "Cannot load font file. (Languages\\ENG.fnt)");
}

// Hook that double-clicks the second row of the language dialog (at scale times its
// place in dialog pixels); a dialog that has not ended 200 iterations later is closed.
struct DialogDriver {
  // Counts the calls of the hook, so 0 at the end proves that the dialog did not open.
  int iterations = 0;
  int32_t scale = 1;
  GUIB_VirtualInfo info = {};
};
void DoubleClickSecond(c_GUIB_Window *desktop, void *context) {
  DialogDriver *d = (DialogDriver *)context;
  uintptr_t w = PTCH_DesktopWindow(desktop);
  if (d->iterations == 202) GUIB_VirtualPost(w, WM_CLOSE, 0, 0);
  // Acts on the third call, when the counter is 2, and only once, as the counter moves on each
  // time.
  if (d->iterations++ == 2) {
    GUIB_VirtualGetInfo(w, &d->info);
    int32_t L = 16, x = 40 * d->scale;
    // With L = 16 this is 32 + 15 + 7 = 54, and 108 at scale 2.
    int32_t y = (2 * L + (L - 1) + (L - 1) / 2) * d->scale;  // second row of the list
    GUIB_VirtualMouse(w, WM_LBUTTONDOWN, x, y);
    GUIB_VirtualMouse(w, WM_LBUTTONUP, x, y);
    // Windows reports a double click as press, release, double click, release; the same order is
    // posted here.
    GUIB_VirtualMouse(w, WM_LBUTTONDBLCLK, x, y);
    GUIB_VirtualMouse(w, WM_LBUTTONUP, x, y);
  }
}

std::string GermanTexts() {
  std::string t = ReadFile(Source() + "/examples/demo/patcher/Languages/ENG.txt");
  // Ends because the replacement does not contain the text searched for.
  for (size_t at; (at = t.find("#ENG")) != std::string::npos;) t.replace(at, 4, "#GER");
  return t;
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
  // Seven lines of 16 pixels for two languages; the test with three candidates expects eight, one
  // line more per language.
  EXPECT_EQ(d.info.height, 7 * 16);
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
  // Reset before the result is asserted, so that a failure cannot leave the doubled scale to later
  // tests.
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
    // With three candidates the height is 128, which puts the click at y = 104.
    int32_t y = d->info.height - 16 - 16 + 8;
    GUIB_VirtualMouse(w, 0x0200, 123 + 37, y);
    GUIB_VirtualMouse(w, WM_LBUTTONDOWN, 123 + 37, y);
    GUIB_VirtualMouse(w, WM_LBUTTONUP, 123 + 37, y);
  }
}

TEST_F(Wizard, QuitInTheLanguageDialogEndsStartupQuietly) {
  PackInstallerData({{"Languages\\GER.txt", GermanTexts()}, {"Languages\\FRE.txt", "x"}});
  DialogDriver d;
  PTCH_SetLanguageDialogHook(ClickQuit, &d);
  // PTCH_Init has to clean up after itself when it returns 0: started stays false, so TearDown
  // does not call Shutdown.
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
  // These tests build pages directly on a bare root window with a test font, without archives or
  // the wizard's start-up.
  void SetUp() override {
    context = new c_GUIB_Context();
    font = MakeTestFont();
    context->SetProperty(GUIB_PROP_FONT, (uintptr_t)font);
    root = new TestRoot(context, 400, 400);
  }
  void TearDown() override {
    // The context goes last because the root window was created on it.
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
  // A row of 12 pixels in a page of 200 starts at 94.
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
  // The bottom row sits one pixel lower than flush: a height of 12 would give 189.
  EXPECT_EQ(y[4], 200 - h[4] + 1);
  EXPECT_EQ(y[2], y[1] + h[1]);
  EXPECT_EQ(y[3], y[2] + h[2]);
  // Space between the pinned top row and the first box, against that between the last box and the
  // pinned bottom row.
  int32_t above = y[1] - (h[0] + 1), below = y[4] - (y[3] + h[3]);
  EXPECT_GE(above, 0);
  EXPECT_LE(below - above, 2);  // equal gaps up to the integer division's rest
  EXPECT_EQ(page->GetCheckCount(), 3u);
}

TEST_F(TextPageLayout, LongDocumentScrollsThroughItsBitmap) {
  std::string dir = (fs::temp_directory_path() / "ptch_doc_XXXXXX").string();
  ASSERT_NE(mkdtemp(dir.data()), nullptr);
  fs::create_directories(dir + "/Languages");
  std::ofstream la(dir + "/Languages/ENG.la");
  for (int i = 0; i < 80; i++) la << "line " << i << " of the licence\n";
  la.close();
  // The licence is served as a plain file below dir, so the file system must be running before the
  // page is created.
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
  // One line height less than the page, plus one pixel: 201 - 16 + 1 = 186.
  EXPECT_EQ(h, 201 - 16 + 1);
  c_GUIB_Bitmap *full = page->GetFullText();
  ASSERT_NE(full, nullptr);
  // 80 lines of at least 10 pixels exceed 800, far more than the page height of 201, hence the
  // scroll bar.
  EXPECT_GT(full->Height(), 80 * 10);
  bar->FireEvent(GUIB_EV_SCROLL, 300, 0);
  GUIB_PictureInfo info;
  page->GetPanel()->GetPicture(&info);
  ASSERT_NE(info.bitmap, nullptr);
  // After scrolling to 300, panel row 50 must equal row 350 of the full text. A sample of rows and
  // columns is enough to catch a wrong offset.
  for (int32_t row : {0, 7, 50})
    for (int32_t col = 0; col < 60; col += 3)
      EXPECT_EQ(info.bitmap->GetPixel(col, row), full->GetPixel(col, 300 + row))
          << row << "," << col;
  // The file system is stopped before the folder it reads from is removed.
  BF_Done();
  fs::remove_all(dir);
}

}  // namespace
