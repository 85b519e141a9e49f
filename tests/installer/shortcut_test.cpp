// Shortcut tests: the slots of the patch definition become records (kinds, names,
// targets, icons, the double record of "X", skipped "NONE" slots), and the link files that
// the native shell backend writes below PTCH_SHELL_DIR (options, overwrite, names that
// would leave their folder).

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "ml.h"
#include "os.h"
#include "ptch_shortcut.h"
#include "rt.h"
#include "temp_dir.h"

namespace fs = std::filesystem;

namespace {

// Loads a definition made of "#N:" entries with one #ENG line each.
void LoadDefinition(std::initializer_list<std::pair<int, const char *>> entries) {
  // An entry {451, "Ranmoor.exe"} becomes the two lines "#451:" and "#ENG Ranmoor.exe". An id that
  // a test leaves out is absent from the text, which is how the tests below define slots with
  // missing fields.
  std::string text;
  for (auto &e : entries) text += "#" + std::to_string(e.first) + ":\n#ENG " + e.second + "\n";
  ML_FreeAll();
  ML_SetString(1000, "");
  // A failed ASSERT returns from this helper only. The calling test is marked as failed but goes
  // on, so its own check of the LoadLinks count is what stops it.
  ASSERT_EQ(ML_LoadBuffer(text.data(), text.size(), "ENG"), 1) << text;
}

// Keeps the low byte of each unit, so it suits ASCII text only. A null pointer becomes "(null)",
// which lets a test tell an absent field from an empty one.
std::string Narrow(const char16_t *s) {
  if (!s) return "(null)";
  std::string out;
  for (; *s; s++) out += (char)*s;
  return out;
}

// Holds its own copies of the strings, so it stays usable after the list entry it came from is
// released.
struct Rec {
  uint32_t kind;
  std::string name, target, arguments, description, icon;
};

// Walks the list by index from the front. Each entry is fetched, copied into a Rec and then
// released by the key that the fetch returned; the Shortcut pointer is not used after that
// release.
std::vector<Rec> Records(RT_List *list) {
  std::vector<Rec> out;
  uint32_t n = 0;
  RT_ListCount(list, &n);
  for (uint32_t i = 0; i < n; i++) {
    uint32_t key;
    uintptr_t data;
    EXPECT_EQ(RT_ListGetAt(list, (int32_t)i, &key, &data), 0u);
    Shortcut *s = (Shortcut *)data;
    out.push_back({s->kind, Narrow(s->name), Narrow(s->target), Narrow(s->arguments),
                   Narrow(s->description), Narrow(s->iconFile)});
    RT_ListRelease(list, key);
  }
  return out;
}

class ShortcutTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Stops the test when no temporary folder was made. With an empty dir, paths such as dir +
    // "/Desktop" would start at the file system root, and some tests call remove_all on them.
    ASSERT_FALSE(dir.empty());
    pt_test::SetEnv("PTCH_SHELL_DIR", dir.c_str());
    list = PTCH_ShortcutListCreate();
    ASSERT_NE(list, nullptr);
  }
  void TearDown() override {
    RT_ListDestroy(list, 1, 0);
    ML_FreeAll();
    pt_test::UnsetEnv("PTCH_SHELL_DIR");
  }
  // A file that cannot be opened gives an empty string, so comparing the result with the expected
  // text also fails when the link was never written.
  std::string Read(const std::string &rel) {
    std::ifstream f(dir + "/" + rel);
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
  }
  // Must stay declared before dir, because members are initialised in order of declaration and dir
  // copies tmp.path.
  pt_test::TempDir tmp{"ptch_links"};
  std::string dir = tmp.path;
  RT_List *list = nullptr;
};

TEST_F(ShortcutTest, SlotsBecomeRecords) {
  // Slots lie five ids apart: name, target, arguments, description, icon. The first letter of the
  // name picks the kind: D for desktop, M for menu, X for both. Slot 450 is thus "Ranmoor" in both
  // places, and slot 460 is "Manual" on the desktop.
  LoadDefinition({{450, "XRanmoor"},
                  {451, "Ranmoor.exe"},
                  {452, "-window"},
                  {453, "Play"},
                  {454, "Ranmoor.ico"},
                  {455, "NONE"},  // skipped slot; the next ones are still read
                  {460, "DManual"},
                  {461, "NONE"},
                  {462, "C:\\Docs\\manual.pdf"},
                  {463, "NONE"},
                  {464, "0"},
                  {465, "MNotes"},
                  {466, "Notes.txt"},
                  {467, "none"}});
  // The answer counts records, not slots: two for X, none for the NONE slot at 455, one for D and
  // one for M make 4.
  EXPECT_EQ(LoadLinks(list, 450, 5, 10, u"C:\\Games\\Ranmoor"), 4u);
  auto r = Records(list);
  ASSERT_EQ(r.size(), 4u);
  // Front to back: the reverse order of definition; X gives menu then desktop.
  EXPECT_EQ(r[0].kind, PTCH_LINK_MENU);
  // The kind letter is dropped and ".lnk" added, so "MNotes" gives "Notes.lnk". Its relative
  // target is joined to the install folder with one backslash.
  EXPECT_EQ(r[0].name, "Notes.lnk");
  EXPECT_EQ(r[0].target, "C:\\Games\\Ranmoor\\Notes.txt");
  // Entry 467 is "none" in lower case and still means no arguments.
  EXPECT_EQ(r[0].arguments, "(null)");
  EXPECT_EQ(r[1].kind, PTCH_LINK_DESKTOP);
  EXPECT_EQ(r[1].name, "Manual.lnk");
  EXPECT_EQ(r[1].target, "C:\\Docs\\manual.pdf");  // absolute target, no arguments
  EXPECT_EQ(r[1].arguments, "(null)");
  EXPECT_EQ(r[1].icon, "(null)");  // a number gives no icon
  EXPECT_EQ(r[2].kind, PTCH_LINK_DESKTOP);
  EXPECT_EQ(r[3].kind, PTCH_LINK_MENU);
  // The two records made from X differ in kind alone; the other fields are the same in both.
  for (int i : {2, 3}) {
    EXPECT_EQ(r[i].name, "Ranmoor.lnk");
    EXPECT_EQ(r[i].target, "C:\\Games\\Ranmoor\\Ranmoor.exe");
    EXPECT_EQ(r[i].arguments, "-window");
    EXPECT_EQ(r[i].description, "Play");
    EXPECT_EQ(r[i].icon, "C:\\Games\\Ranmoor\\Ranmoor.ico");
  }
}

TEST_F(ShortcutTest, LinksFollowTheOptions) {
  LoadDefinition({{450, "XRanmoor"},
                  {451, "Ranmoor.exe"},
                  {452, "NONE"},
                  {453, "Play"},
                  {454, "0"},
                  {455, "DReadme"},
                  {456, "Readme.txt"}});
  // The install folder ends in a backslash here and has none in the other tests. The
  // WorkingDirectory line checked below must end in exactly one either way.
  ASSERT_EQ(LoadLinks(list, 450, 5, 10, u"C:\\Games\\Ranmoor\\"), 3u);
  struct {
    uint32_t desktop, menu;
    bool deskGame, deskReadme, menuGame;
  } cases[] = {{0, 1, false, false, true}, {1, 0, true, true, false}, {1, 1, true, true, true}};
  for (auto &c : cases) {
    // Links from the previous case would otherwise still exist and make the checks for absent
    // files fail.
    fs::remove_all(dir + "/Desktop");
    fs::remove_all(dir + "/Programs");
    EXPECT_EQ(PTCH_WriteShortcuts(list, c.desktop, c.menu, u"Ranmoor"), 1);
    EXPECT_EQ(fs::exists(dir + "/Desktop/Ranmoor.lnk"), c.deskGame);
    EXPECT_EQ(fs::exists(dir + "/Desktop/Readme.lnk"), c.deskReadme);
    EXPECT_EQ(fs::exists(dir + "/Programs/Ranmoor/Ranmoor.lnk"), c.menuGame);
  }
  // Reads the file left by the last case, so that case must keep the menu option on.
  std::string game = Read("Programs/Ranmoor/Ranmoor.lnk");
  // The arguments entry is "NONE" and the icon entry is "0", so the file has no line for either:
  // absent fields are left out, not written empty.
  EXPECT_EQ(game,
            "[Shortcut]\nTarget=C:\\Games\\Ranmoor\\Ranmoor.exe\nDescription=Play\n"
            "WorkingDirectory=C:\\Games\\Ranmoor\\\n");
}

TEST_F(ShortcutTest, ExistingLinkIsOverwrittenAndEmptyListAnswers0) {
  // Nothing has been loaded yet, so the answer is 0 although both options are on.
  EXPECT_EQ(PTCH_WriteShortcuts(list, 1, 1, u"Ranmoor"), 0);
  // Ids 452 and 453 are not defined at all. The expected text below has no arguments or
  // description line, the same result as "NONE".
  LoadDefinition({{450, "DRanmoor"}, {451, "Ranmoor.exe"}, {454, "Icon.ico"}});
  ASSERT_EQ(LoadLinks(list, 450, 5, 10, u"D:\\G"), 1u);
  fs::create_directories(dir + "/Desktop");
  // The temporary stream closes at the end of this statement, so the old file is complete on disk
  // before the link is written. The exact comparison below would show any remains of it.
  std::ofstream(dir + "/Desktop/Ranmoor.lnk") << "old content that is longer than the link";
  EXPECT_EQ(PTCH_WriteShortcuts(list, 1, 1, u"Ranmoor"), 1);
  EXPECT_EQ(Read("Desktop/Ranmoor.lnk"),
            "[Shortcut]\nTarget=D:\\G\\Ranmoor.exe\nWorkingDirectory=D:\\G\\\n"
            "IconLocation=D:\\G\\Icon.ico,0\n");
}

TEST_F(ShortcutTest, NamesThatLeaveTheirFolderAreRefused) {
  // Link names and the start-menu folder are single names: nothing is written elsewhere.
  struct {
    const char16_t *name, *folder;
  } cases[] = {{u"..\\..\\evil.lnk", u"Ranmoor"}, {u"a/b.lnk", u"Ranmoor"}, {u"ok.lnk", u"..\\.."},
               {u"ok.lnk", u"C:\\Windows"},       {u"..", u"Ranmoor"},      {u"ok.lnk", u"a\\b"}};
  for (auto &c : cases) {
    // A menu link is refused when either the name or the folder is not a plain name. A desktop
    // link has no folder argument, so its answer depends on the name alone and the "ok.lnk" rows
    // can still reach the desktop.
    EXPECT_EQ(PTCH_MenuLink(c.name, c.folder, u"C:\\x.exe", nullptr, nullptr, nullptr, 0, nullptr),
              0);
    EXPECT_EQ(PTCH_DesktopLink(c.name, u"C:\\x.exe", nullptr, nullptr, nullptr, 0, nullptr),
              PTCH_IsPlainName(c.name) ? 1 : 0);
  }
  // Two levels up from Desktop is the parent of dir, and two levels up from Programs/Ranmoor is
  // dir itself. These are the places where "..\..\evil.lnk" would land if it were followed.
  EXPECT_FALSE(fs::exists(fs::path(dir).parent_path() / "evil.lnk"));
  EXPECT_FALSE(fs::exists(fs::path(dir) / "evil.lnk"));
  // The refusal comes before the folder is made: rows with the valid folder "Ranmoor" and a bad
  // link name leave no folder behind.
  EXPECT_FALSE(fs::exists(dir + "/Programs/Ranmoor"));
}

TEST_F(ShortcutTest, MenuFolderThatCannotBeMadeSkipsOnlyItsLinks) {
  LoadDefinition({{450, "XRanmoor"}, {451, "Ranmoor.exe"}, {455, "MNotes"}, {456, "Notes.txt"}});
  ASSERT_EQ(LoadLinks(list, 450, 5, 10, u"C:\\Games\\Ranmoor"), 3u);
  fs::create_directories(dir + "/Programs");
  // A regular file at this path keeps the folder from being created, so both menu links of the
  // list fail while the desktop link is unaffected.
  std::ofstream(dir + "/Programs/Ranmoor") << "a file where the folder belongs";
  EXPECT_EQ(PTCH_WriteShortcuts(list, 1, 1, u"Ranmoor"), 1);
  EXPECT_TRUE(fs::exists(dir + "/Desktop/Ranmoor.lnk"));
  EXPECT_TRUE(fs::is_regular_file(dir + "/Programs/Ranmoor"));
}

TEST_F(ShortcutTest, EmptyMenuFolderIsTheProgramsFolder) {
  // An empty folder name is accepted, unlike "..", and puts the link directly into Programs.
  EXPECT_EQ(PTCH_MenuLink(u"a.lnk", u"", u"C:\\x.exe", nullptr, nullptr, nullptr, 0, nullptr), 1);
  EXPECT_TRUE(fs::exists(dir + "/Programs/a.lnk"));
}

TEST_F(ShortcutTest, NoShellFolderSkipsTheLink) {
  pt_test::UnsetEnv("PTCH_SHELL_DIR");
  EXPECT_EQ(PTCH_DesktopLink(u"a.lnk", u"C:\\x.exe", nullptr, nullptr, nullptr, 0, nullptr), 0);
  EXPECT_EQ(PTCH_MenuLink(u"a.lnk", u"F", u"C:\\x.exe", nullptr, nullptr, nullptr, 0, nullptr), 0);
}

// An elevated run writes for all users; a common folder it cannot use (missing, or a link
// there it cannot replace) sends that link to the user's folder; a run that is not
// elevated never touches the common folders.
TEST_F(ShortcutTest, ElevatedRunWritesForAllUsersElseForTheUser) {
  // The records are loaded once and stay in memory, so the loop can wipe the whole folder tree
  // between cases and write the same list again.
  LoadDefinition({{450, "XRanmoor"}, {451, "Ranmoor.exe"}});
  ASSERT_EQ(LoadLinks(list, 450, 5, 10, u"C:\\Games\\Ranmoor"), 2u);
  const std::string all = dir + "/All Users";
  struct {
    const char *elevated;
    int blockDesktop;  // 1: the common desktop is a file; 2: its link cannot be replaced
    bool deskCommon, menuCommon;
  } cases[] = {{"1", 0, true, true},
               {"1", 1, false, true},
               {"1", 2, false, true},
               {"0", 0, false, false},
               {nullptr, 0, false, false}};
  for (auto &c : cases) {
    // A null elevated value means the variable is unset. It needs a substitute text here, since a
    // std::string cannot be built from a null pointer.
    SCOPED_TRACE(std::string(c.elevated ? c.elevated : "unset") + " " +
                 std::to_string(c.blockDesktop));
    fs::remove_all(dir);
    fs::create_directories(all);
    if (c.blockDesktop == 1) std::ofstream(all + "/Desktop") << "a file where the folder belongs";
    // Makes a directory with the link's own name and a child inside it. A file cannot be written
    // or renamed over a directory that is not empty.
    if (c.blockDesktop == 2) fs::create_directories(all + "/Desktop/Ranmoor.lnk/x");
    if (c.elevated)
      pt_test::SetEnv("PTCH_SHELL_ELEVATED", c.elevated);
    else
      pt_test::UnsetEnv("PTCH_SHELL_ELEVATED");
    EXPECT_EQ(PTCH_WriteShortcuts(list, 1, 1, u"Ranmoor"), 1);
    // The test asks for a regular file, not mere existence, because with blockDesktop 2 a
    // directory already exists under this name.
    EXPECT_EQ(fs::is_regular_file(all + "/Desktop/Ranmoor.lnk"), c.deskCommon);
    EXPECT_EQ(fs::is_regular_file(dir + "/Desktop/Ranmoor.lnk"), !c.deskCommon);
    // The fallback is decided per link: a blocked common desktop sends only the desktop link to
    // the user's folder, and the menu link stays common.
    EXPECT_EQ(fs::is_regular_file(all + "/Programs/Ranmoor/Ranmoor.lnk"), c.menuCommon);
    EXPECT_EQ(fs::is_regular_file(dir + "/Programs/Ranmoor/Ranmoor.lnk"), !c.menuCommon);
  }
  // TearDown does not clear this variable, so a value left here would reach later tests in the
  // same process.
  pt_test::UnsetEnv("PTCH_SHELL_ELEVATED");
}

}  // namespace
