// mkpatch's parts: the tree difference and the archive layout (distribution folders, the
// "Other" fallback), the names the patcher cannot install, the bad-input table of a whole
// run (nothing left in OUT_FOLDER), the proof catching a wrong archive, the version entries
// of a studio's texts, and the generated assets (font within the toolkit's line height,
// TGA pictures the decoder reads back).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "bf.h"
#include "cbf_write.h"
#include "files.h"
#include "guib_bitmap.h"
#include "guib_font.h"
#include "guib_store.h"
#include "img.h"
#include "ml.h"
#include "os.h"
#include "patchkit_rig.h"
#include "pk_assets.h"
#include "pk_build.h"
#include "pk_check.h"
#include "pk_proof.h"
#include "pk_texts.h"
#include "pk_tree.h"
#include "ptch_patchdef.h"
#include "rt.h"
#include "temp_dir.h"

namespace fs = std::filesystem;

namespace {

std::string Noise(size_t n, uint32_t seed) {
  std::mt19937 rng(seed);
  std::string s(n, 0);
  for (auto &c : s) c = (char)rng();
  return s;
}

class Patchkit : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(root.empty());
    oldTree = root + "/old";
    newTree = root + "/new";
    distTree = root + "/new805";
    out = root + "/out";
  }

  // The two trees of a typical patch: nested folders, a changed file of the same size
  // (only the contents tell), a changed size, a new file, an unchanged file larger than
  // the comparison buffer, a removed file, names whose case changed, and a file that
  // differs between distributions.
  void TypicalTrees() {
    big = Noise(3 * 1024 * 1024 + 17, 1);
    for (const std::string &t : {oldTree, newTree, distTree}) {
      pt_test::WriteFile(t + "/Ranmoor.exe", "game program");
      pt_test::WriteFile(t + "/Data/Sounds/Big.wav", big);
    }
    pt_test::WriteFile(oldTree + "/Data/Maps/Harbour.map", "old map A");
    pt_test::WriteFile(oldTree + "/Data/Text/Credits.txt", "credits");
    pt_test::WriteFile(oldTree + "/Data/Text/Legal.txt", "legal");
    pt_test::WriteFile(oldTree + "/Data/Old.txt", "removed in the new build");
    for (const std::string &t : {newTree, distTree}) {
      pt_test::WriteFile(t + "/DATA/maps/HARBOUR.MAP",
                         "new map B");  // same size, new contents, new case
      pt_test::WriteFile(t + "/Data/Text/Credits.txt", "credits, longer");
      pt_test::WriteFile(t + "/Data/Deep/Er/New.dat", "a new file");
    }
    pt_test::WriteFile(newTree + "/Data/Text/Legal.txt", "legal");
    pt_test::WriteFile(distTree + "/Data/Text/Legal.txt", "legal of 805");
  }

  std::set<std::string> Names(const PK_Layout &l) {
    std::set<std::string> s;
    for (auto &m : l.members) s.insert(m.name);
    return s;
  }

  PK_Options Options() { return TypicalOptions(oldTree, newTree, out); }

  pt_test::TempDir tmp{"patchkit"};
  std::string root = tmp.path, oldTree, newTree, distTree, out, big;
};

TEST_F(Patchkit, LayoutTakesNewAndChangedFilesOnly) {
  TypicalTrees();
  PK_Layout l;
  std::string error;
  ASSERT_TRUE(PK_MakeLayout(oldTree, newTree, {}, &l, &error)) << error;
  EXPECT_EQ(Names(l), (std::set<std::string>{"patch\\DATA\\maps\\HARBOUR.MAP",
                                             "patch\\Data\\Deep\\Er\\New.dat",
                                             "patch\\Data\\Text\\Credits.txt"}));
  ASSERT_EQ(l.summaries.size(), 1u);
  const PK_TreeSummary &s = l.summaries[0];
  EXPECT_EQ(s.label, "all");
  EXPECT_EQ(s.added, 1u);
  EXPECT_EQ(s.changed, 2u);
  EXPECT_EQ(s.unchanged, 3u);  // Ranmoor.exe, Big.wav, Legal.txt
  EXPECT_EQ(s.removed, 1u);
  EXPECT_EQ(s.removedNames, std::vector<std::string>{"Data\\Old.txt"});
  EXPECT_EQ(l.patchBytes, 9u + 10u + 15u);
}

TEST_F(Patchkit, LayoutSplitsWhatDiffersBetweenDistributions) {
  TypicalTrees();
  PK_Layout l;
  std::string error;
  ASSERT_TRUE(PK_MakeLayout(oldTree, newTree, {{805, distTree}}, &l, &error)) << error;
  EXPECT_EQ(Names(l),
            (std::set<std::string>{
                "patch\\DATA\\maps\\HARBOUR.MAP", "patch\\Data\\Deep\\Er\\New.dat",
                "patch\\Data\\Text\\Credits.txt", "Distributions\\Other\\Data\\Text\\Legal.txt",
                "Distributions\\805\\Data\\Text\\Legal.txt"}));
  // "patch" before the distribution folders: a file in both ends as the distribution's.
  EXPECT_EQ(l.members.front().name.rfind("patch\\", 0), 0u);
  ASSERT_EQ(l.summaries.size(), 2u);
  EXPECT_EQ(l.summaries[0].label, "Other");
  EXPECT_EQ(l.summaries[1].label, "805");
  EXPECT_EQ(l.summaries[0].installFiles, 4u);
  EXPECT_EQ(l.summaries[1].changed, 3u);  // its Legal.txt changed too
}

// The patcher installs "Distributions\Other" for a distribution whose folder is empty, so
// a distribution that lacks what "Other" has gets a folder of its own.
TEST_F(Patchkit, ADistributionWithoutOwnFilesStillGetsItsFolder) {
  for (const std::string &t : {oldTree, newTree, distTree})
    pt_test::WriteFile(t + "/Game.exe", "same");
  pt_test::WriteFile(newTree + "/Extra.txt", "only the main build has this");
  pt_test::WriteFile(distTree + "/Map.dat", "x");
  pt_test::WriteFile(newTree + "/Map.dat", "x");
  PK_Layout l;
  std::string error;
  ASSERT_TRUE(PK_MakeLayout(oldTree, newTree, {{805, distTree}}, &l, &error)) << error;
  std::set<std::string> names = Names(l);
  EXPECT_TRUE(names.count("Distributions\\Other\\Extra.txt"));
  bool own = false;
  for (auto &n : names) own |= n.rfind("Distributions\\805\\", 0) == 0;
  EXPECT_TRUE(own);
  // patch\Map.dat, and the smallest file of its tree again in its own folder.
  EXPECT_TRUE(names.count("Distributions\\805\\Map.dat"));
  EXPECT_EQ(l.summaries[1].installFiles, 2u);
  EXPECT_EQ(l.summaries[1].installBytes, 2u);
}

// Names that would not reach a player as written: each refused with the name and why.
TEST_F(Patchkit, NamesWindowsRefusesOrChangesStopTheLayout) {
  struct Case {
    std::string name;
    const char *why;
  } cases[] = {{"Readme", "exactly one '.'"},
               {"Data/archive.tar.gz", "exactly one '.'"},
               {"CON.txt", "keeps for a device"},
               {"Data/aux.dat", "keeps for a device"},
               {"com1.log", "keeps for a device"},
               {"LPT9.x", "keeps for a device"},
               {"Con .txt", "keeps for a device"},
               {"Data/bad|name.txt", "the character |"},
               {"a<b.txt", "the character <"},
               {"why?.txt", "the character ?"},
               {"star*.txt", "the character *"},
               {"quote\".txt", "the character \""},
               {"colon:x.txt", "the character :"},
               {"bell\x07.txt", "control character"},
               {"notes.txt ", "ends in a blank or a dot"},
               {"Maps./a.txt", "ends in a blank or a dot"},
               {"caf\xE9.txt", "not UTF-8"}};
  pt_test::WriteFile(oldTree + "/Game.exe", "x");
  for (auto &c : cases) {
    fs::remove_all(newTree);
    pt_test::WriteFile(newTree + "/Game.exe", "x");
    pt_test::WriteFile(newTree + "/" + c.name, "new");
    PK_Layout l;
    std::string error;
    EXPECT_FALSE(PK_MakeLayout(oldTree, newTree, {}, &l, &error)) << c.name;
    ASSERT_EQ(l.problems.size(), 1u) << c.name;
    EXPECT_NE(l.problems[0].find(fs::path(c.name).filename().string()), std::string::npos)
        << l.problems[0];
    EXPECT_NE(l.problems[0].find(c.why), std::string::npos) << l.problems[0];
  }
  // Two names that are one file on Windows: case beyond ASCII (Latin-1, Latin Extended,
  // Greek, Cyrillic) and trailing blanks; both names are named.
  struct Pair {
    std::string a, b;
  } pairs[] = {{"Data/Map.dat", "data/map.DAT"},
               {"\xC3\x84rger.txt", "\xC3\xA4rger.txt"},                          // Ärger, ärger
               {"\xC5\x92uvre.txt", "\xC5\x93uvre.txt"},                          // Œuvre, œuvre
               {"\xCE\xA3\xCF\x84.txt", "\xCF\x83\xCF\x84.txt"},                  // Στ, στ
               {"\xD0\x94\xD0\xBE\xD0\xBC.txt", "\xD0\xB4\xD0\xBE\xD0\xBC.txt"},  // Дом, дом
               {"notes.txt", "notes.txt "},
               {"Maps.txt", "maps.TXT/a.dat"}};  // a file and a folder of one name
  for (auto &p : pairs) {
    fs::remove_all(newTree);
    pt_test::WriteFile(newTree + "/Game.exe", "x");
    pt_test::WriteFile(newTree + "/" + p.a, "a");
    pt_test::WriteFile(newTree + "/" + p.b, "b");
    PK_Layout l;
    std::string error;
    EXPECT_FALSE(PK_MakeLayout(oldTree, newTree, {}, &l, &error)) << p.a;
    std::string all;
    for (auto &m : l.problems) all += m + "\n";
    EXPECT_NE(all.find("one "), std::string::npos) << all;
    for (std::string n : {p.a, p.b}) {  // each file's name, or the folder's
      if (n.size() > 5 && (n.rfind("Data/", 0) == 0 || n.rfind("data/", 0) == 0)) n = n.substr(5);
      EXPECT_NE(all.find(n.substr(0, n.find('/'))), std::string::npos) << n << ": " << all;
    }
  }
  // Names Windows keeps apart pass: ß is not ss, and UTF-8 names go through.
  fs::remove_all(newTree);
  pt_test::WriteFile(newTree + "/Game.exe", "x");
  pt_test::WriteFile(newTree +
                         "/Data/stra\xC3\x9F"
                         "e.txt",
                     "a");
  pt_test::WriteFile(newTree + "/Data/strasse.txt", "b");
  pt_test::WriteFile(newTree + "/Data/\xE6\x97\xA5\xE6\x9C\xAC.txt", "c");  // 日本
  PK_Layout l;
  std::string error;
  EXPECT_TRUE(PK_MakeLayout(oldTree, newTree, {}, &l, &error))
      << (l.problems.empty() ? error : l.problems[0]);
}

// A new empty folder, a file where the old game has a folder, and a folder where it has
// a file: the patcher can make none of them, so the layout refuses each.
TEST_F(Patchkit, FoldersThePatcherCannotMakeStopTheLayout) {
  struct Case {
    const char *what;
    std::function<void()> trees;
    const char *why;
  } cases[] = {
      {"new empty folder", [&] { fs::create_directories(newTree + "/Data/Saves/Slots"); },
       "Slots is a new empty folder"},
      {"file becomes folder",
       [&] {
         pt_test::WriteFile(oldTree + "/Data/Maps", "a file");
         pt_test::WriteFile(newTree + "/Data/Maps/a.map", "now a folder");
       },
       "is a folder where the old game has the file"},
      {"folder becomes file",
       [&] {
         pt_test::WriteFile(oldTree + "/Data/Foo.pak/x.txt", "in a folder");
         pt_test::WriteFile(newTree + "/Data/Foo.pak", "now a file");
       },
       "is a file where the old game has the folder"},
  };
  for (auto &c : cases) {
    fs::remove_all(oldTree);
    fs::remove_all(newTree);
    pt_test::WriteFile(oldTree + "/Game.exe", "x");
    pt_test::WriteFile(newTree + "/Game.exe", "y");
    c.trees();
    PK_Layout l;
    std::string error;
    EXPECT_FALSE(PK_MakeLayout(oldTree, newTree, {}, &l, &error)) << c.what;
    std::string all;
    for (auto &m : l.problems) all += m + "\n";
    EXPECT_NE(all.find(c.why), std::string::npos) << c.what << ": " << all;
  }
  // An empty folder the old game has already is no loss.
  fs::remove_all(oldTree);
  fs::remove_all(newTree);
  for (const std::string &t : {oldTree, newTree}) fs::create_directories(t + "/Saves");
  pt_test::WriteFile(oldTree + "/Game.exe", "x");
  pt_test::WriteFile(newTree + "/Game.exe", "y");
  PK_Layout l;
  std::string error;
  EXPECT_TRUE(PK_MakeLayout(oldTree, newTree, {}, &l, &error)) << error;
}

// The proof's scratch copy holds what of the old game stands where the patch writes, so
// an archive that bypasses the layout's refusal fails the proof instead of passing it.
TEST_F(Patchkit, ProofSeesWhatStandsInTheWay) {
  std::string cbf = root + "/patch.cbf";
  struct Case {
    const char *what, *oldFile, *newFile, *member;
  } cases[] = {
      {"file in the way of a folder", "Data/Maps", "Data/Maps/a.map", "patch\\Data\\Maps\\a.map"},
      {"folder in the way of a file", "Data/Foo.pak/x.txt", "Data/Foo.pak",
       "patch\\Data\\Foo.pak"}};
  for (auto &c : cases) {
    fs::remove_all(oldTree);
    fs::remove_all(newTree);
    pt_test::WriteFile(oldTree + "/" + c.oldFile, "old");
    pt_test::WriteFile(newTree + "/" + c.newFile, "new");
    CBF_Writer *w = CBF_WriterCreate(cbf.c_str(), 1, 0);
    ASSERT_NE(w, nullptr);
    ASSERT_EQ(CBF_WriterAddFile(w, c.member, (newTree + "/" + c.newFile).c_str(), 0), 0u);
    ASSERT_EQ(CBF_WriterFinish(w), 0u);
    std::vector<std::string> diff;
    std::string error;
    EXPECT_FALSE(PK_Proof(cbf, oldTree, newTree, 0, root + "/scratch", &diff, &error)) << c.what;
    EXPECT_FALSE(fs::exists(root + "/scratch")) << c.what;
  }
}

// Path lengths count against the player's install folder, not the studio's folders: a
// deep OUT_FOLDER proves a patch that fits C:\Games\Ranmoor, and a name too long below
// the default install folder is refused with the option to set.
TEST_F(Patchkit, PathLengthCountsAgainstTheInstallFolder) {
  pt_test::WriteFile(oldTree + "/Game.exe", "x");
  pt_test::WriteFile(newTree + "/Game.exe", "x");
  std::string longName = "Data/" + std::string(120, 'd') + "/" + std::string(70, 'n') + ".dat";
  pt_test::WriteFile(newTree + "/" + longName, "deep");
  PK_Options o = Options();
  o.out = root + "/" + std::string(60, 'o') + "/" + std::string(60, 'p') + "/out";
  o.installFolder = "C:\\Games\\Ranmoor";
  PK_Result r;
  EXPECT_EQ(PK_Build(o, &r), PK_OK) << (r.problems.empty() ? "" : r.problems[0]);
  EXPECT_TRUE(fs::is_regular_file(o.out + "/patch.cbf"));
  fs::remove_all(o.out);
  o.installFolder = PK_INSTALL_FOLDER;
  EXPECT_EQ(PK_Build(o, &r), PK_FAILED);
  ASSERT_EQ(r.problems.size(), 1u);
  EXPECT_NE(r.problems[0].find("--install-folder"), std::string::npos) << r.problems[0];
  EXPECT_NE(r.problems[0].find(std::string(70, 'n')), std::string::npos) << r.problems[0];
}

// What a tree may not hold is refused at once in one line naming it: nothing is opened
// that could block, and a loop of links is named, not followed.
TEST_F(Patchkit, TreesWithEntriesThatAreNotFilesAreRefused) {
  struct Case {
    const char *what;
    std::function<void()> make;
    const char *entry, *why;
  } cases[] = {
      {"FIFO", [&] { ASSERT_EQ(pt_test::RunShell("mkfifo '" + newTree + "/Data/pipe.dat'"), 0); },
       "pipe.dat", "FIFO"},
      {"dangling link",
       [&] { fs::create_symlink(root + "/nowhere.txt", newTree + "/Data/gone.txt"); }, "gone.txt",
       "target does not exist"},
      {"link loop", [&] { fs::create_directory_symlink(newTree, newTree + "/Data/again"); },
       "again", "loop"},
      {"backslash", [&] { pt_test::WriteFile(newTree + "/Data/a\\b.txt", "x"); }, "a\\b.txt",
       "backslash"},
  };
  for (auto &c : cases) {
    fs::remove_all(newTree);
    pt_test::WriteFile(newTree + "/Data/ok.txt", "x");
    c.make();
    PK_Tree t;
    std::string error;
    EXPECT_FALSE(PK_ReadTree(newTree, &t, &error)) << c.what;
    EXPECT_NE(error.find(c.entry), std::string::npos) << c.what << ": " << error;
    EXPECT_NE(error.find(c.why), std::string::npos) << c.what << ": " << error;
    EXPECT_EQ(error.find('\n'), std::string::npos) << error;
    EXPECT_LT(error.size(), newTree.size() + 120) << error;
  }
}

// A whole run: the result holds both archives, passes the check, and its font fits the
// toolkit's line height; what the trees miss is reported.
TEST_F(Patchkit, BuildMakesACheckedPatchWithDefaultTexts) {
  TypicalTrees();
  PK_Options o = Options();
  o.distributions = {{805, distTree}};
  PK_Result r;
  ASSERT_EQ(PK_Build(o, &r), PK_OK) << (r.problems.empty() ? "" : r.problems[0]);
  EXPECT_TRUE(fs::is_regular_file(out + "/patcher.cbf"));
  EXPECT_TRUE(fs::is_regular_file(out + "/patch.cbf"));
  EXPECT_FALSE(fs::exists(out + "/patcher.exe"));
  bool warned = false;
  for (auto &w : r.warnings) warned |= w.find("Data\\Old.txt") != std::string::npos;
  EXPECT_TRUE(warned);
  // Nothing of the work folder is left beside the result.
  for (auto &e : fs::directory_iterator(root))
    EXPECT_EQ(e.path().filename().string().find(".mkpatch-"), std::string::npos) << e.path();
  EXPECT_EQ(PK_CheckPatch(out, nullptr), 0);
  // The font, read through the file system as the patcher reads it.
  BF_Settings s = {"*.cbf", out.c_str(), nullptr, 0, 0, 0, 0};
  ASSERT_EQ(BF_Init(&s), 1);
  ASSERT_EQ(BF_AddArchive((out + "/patcher.cbf").c_str(), BF_MOUNT_APPEND), 0u);
  c_GUIB_Font *font = new c_GUIB_Font("Languages\\ENG.fnt");
  EXPECT_GT(font->GetGlyphCount(), 150u);
  EXPECT_GT(font->GetLineHeight(), 8);
  EXPECT_LE(font->GetLineHeight(), PK_LINE_HEIGHT);
  // The progress page's headline: a label two toolkit lines high and 280 pixels wide
  // (the page's width less two tenths) holds both lines of the default text, no "...".
  const char *headline = "Copying the files of the patch into the game folder.";
  c_GUIB_Bitmap *label = new c_GUIB_Bitmap(280, 2 * PK_LINE_HEIGHT);
  label->SetColor(0);
  label->FillRect(0, 0, 280, 2 * PK_LINE_HEIGHT);
  font->iOutTextRect(label, 0xFFFFFFFF, headline, {0, 0, 280, 2 * PK_LINE_HEIGHT});
  int inkRows = 0;
  for (int y = PK_LINE_HEIGHT; y < 2 * PK_LINE_HEIGHT; y++)
    for (int x = 0; x < 280; x++)
      if (label->GetPixel(x, y) >> 24) {
        inkRows++;
        break;
      }
  EXPECT_GT(inkRows, 4) << "the second line of the headline is not drawn";
  EXPECT_LE(font->GetTextRectHeight(headline, 280), 2u * PK_LINE_HEIGHT);
  label->Release();
  font->Release();
  // Every icon of the wizard's picture table, and the banners.
  for (const char *icon : PK_ICON_FILES)
    EXPECT_TRUE(BF_Exists((std::string("Icons\\") + icon).c_str())) << icon;
  c_GUIB_Bitmap *banner = new c_GUIB_Bitmap(PK_BANNER);
  EXPECT_EQ(banner->Width(), 350);
  EXPECT_EQ(banner->Height(), 105);
  banner->Release();
  BF_Done();
}

// Bad input: a clear message, the exit code, and nothing written in OUT_FOLDER.
TEST_F(Patchkit, BadInputLeavesNothingInTheOutputFolder) {
  TypicalTrees();
  struct Case {
    const char *what;
    std::function<void(PK_Options &)> change;
    int rc;
    const char *message;
  } cases[] = {
      {"missing old", [&](PK_Options &o) { o.oldRoot = root + "/none"; }, PK_USAGE,
       "is not a folder"},
      {"missing new", [&](PK_Options &o) { o.newRoot = root + "/none"; }, PK_USAGE,
       "is not a folder"},
      {"same folder", [&](PK_Options &o) { o.newRoot = oldTree + "/."; }, PK_USAGE,
       "old game folder itself"},
      {"identical trees", [&](PK_Options &o) { o.newRoot = root + "/copy"; }, PK_FAILED,
       "nothing to patch"},
      {"out inside new", [&](PK_Options &o) { o.out = newTree + "/Patch"; }, PK_USAGE,
       "inside the game tree"},
      {"out inside old", [&](PK_Options &o) { o.out = oldTree + "/../old/x"; }, PK_USAGE,
       "inside the game tree"},
      {"tree inside out", [&](PK_Options &o) { o.out = root; }, PK_USAGE, "inside OUT_FOLDER"},
      {"out not empty", [&](PK_Options &o) { pt_test::WriteFile(out + "/keep.txt", "k"); },
       PK_USAGE, "not empty"},
      {"bad date", [&](PK_Options &o) { o.version.date = "2003-11-20"; }, PK_USAGE, "--date"},
      {"no such day", [&](PK_Options &o) { o.version.date = "2003.02.30"; }, PK_USAGE,
       "--date 2003.02.30: month 2 of 2003 has 28 days"},
      {"no leap day", [&](PK_Options &o) { o.version.date = "1900.2.29"; }, PK_USAGE,
       "years 1950 to 2205"},
      {"not a leap year", [&](PK_Options &o) { o.version.date = "2100.2.29"; }, PK_USAGE,
       "has 28 days"},
      {"no such month", [&](PK_Options &o) { o.version.date = "2003.13.01"; }, PK_USAGE,
       "no month 13"},
      {"year beyond the record", [&](PK_Options &o) { o.version.date = "2206.01.01"; }, PK_USAGE,
       "years 1950 to 2205"},
      {"two parts", [&](PK_Options &o) { o.version.date = "2003.11"; }, PK_USAGE, "year.month.day"},
      {"sign in the date", [&](PK_Options &o) { o.version.date = "2003.+1.20"; }, PK_USAGE,
       "year.month.day"},
      {"out inside new through a link",
       [&](PK_Options &o) {
         fs::create_directory_symlink(newTree, root + "/alias");
         o.out = root + "/alias/Patch";
       },
       PK_USAGE, "through a link"},
      {"new inside out through a link",
       [&](PK_Options &o) {
         fs::create_directories(root + "/outside");
         fs::create_directory_symlink(root + "/outside", root + "/alias");
         fs::rename(newTree, root + "/outside/new");
         fs::create_directory_symlink(root + "/outside/new", newTree);
         o.out = root + "/alias";
       },
       PK_USAGE, "through a link"},
      {"unclosed comment in the texts",
       [&](PK_Options &o) {
         pt_test::WriteFile(root + "/texts/patcher.txt",
                            "// fine\n#400:\n#ENG Ranmoor.exe /* runs on\n\n#420:\n");
         o.texts = root + "/texts";
       },
       PK_USAGE, "patcher.txt: the comment \"/*\" opened on line 3 is never closed"},
      {"unclosed comment in a language",
       [&](PK_Options &o) {
         pt_test::WriteFile(root + "/texts/patcher.txt", "#400:\n#ENG Ranmoor.exe\n");
         pt_test::WriteFile(root + "/texts/Languages/GER.txt",
                            "#10:\n/* Weiter */\n#GER Weiter\n/*\n");
         o.texts = root + "/texts";
       },
       PK_USAGE, "GER.txt: the comment \"/*\" opened on line 4"},
      {"problem the archive check finds",
       [&](PK_Options &o) {
         pt_test::WriteFile(root + "/texts/patcher.txt", "#400:\n#ENG Ranmoor.exe\n");
         pt_test::WriteFile(root + "/texts/Languages/GER.txt", "#10:\n#GER Weiter\n");
         o.texts = root + "/texts";
       },
       PK_FAILED, "check: language GER: Languages\\GER.la is missing"},
      {"empty install folder", [&](PK_Options &o) { o.installFolder = ""; }, PK_USAGE,
       "--install-folder"},
      {"no name", [&](PK_Options &o) { o.version.name = ""; }, PK_USAGE, "--name"},
      {"min above version", [&](PK_Options &o) { o.version.minVersion = 103; }, PK_USAGE,
       "--min-version"},
      {"dollar in name", [&](PK_Options &o) { o.version.name = "1$2"; }, PK_USAGE, "'$'"},
      {"uninstallable name", [&](PK_Options &o) { pt_test::WriteFile(newTree + "/NUL.txt", "x"); },
       PK_FAILED, "NUL.txt"},
      {"missing patcher.exe", [&](PK_Options &o) { o.patcher = root + "/patcher.exe"; }, PK_USAGE,
       "--patcher"},
      {"texts without patcher.txt", [&](PK_Options &o) { o.texts = oldTree; }, PK_USAGE,
       "patcher.txt"},
      {"conflicting version",
       [&](PK_Options &o) {
         pt_test::WriteFile(root + "/texts/patcher.txt", "#421:\n#ENG 103\n");
         o.texts = root + "/texts";
       },
       PK_USAGE, "--texts patcher.txt: entry 421 is \"103\" but the options say \"102\""},
  };
  fs::copy(oldTree, root + "/copy", fs::copy_options::recursive);
  for (auto &c : cases) {
    PK_Options o = Options();
    c.change(o);
    PK_Result r;
    EXPECT_EQ(PK_Build(o, &r), c.rc) << c.what;
    std::string all;
    for (auto &p : r.problems) all += p + "\n";
    EXPECT_NE(all.find(c.message), std::string::npos) << c.what << ": " << all;
    if (fs::exists(out)) {
      std::set<std::string> left;
      for (auto &e : fs::directory_iterator(out)) left.insert(e.path().filename().string());
      EXPECT_TRUE(left.empty() || left == std::set<std::string>{"keep.txt"}) << c.what;
    }
    for (auto &e : fs::directory_iterator(root))
      EXPECT_EQ(e.path().filename().string().find(".mkpatch-"), std::string::npos) << c.what;
    fs::remove_all(out);
    fs::remove_all(newTree + "/NUL.txt");
    fs::remove_all(newTree + "/Patch");
    fs::remove_all(root + "/texts");
    fs::remove(root + "/alias");
    if (fs::is_symlink(newTree)) {
      fs::remove(newTree);
      fs::rename(root + "/outside/new", newTree);
    }
    fs::remove_all(root + "/outside");
  }
}

// The proof catches an archive that does not give the new tree: a member with other
// bytes, and a changed file left out. Each difference names the file.
TEST_F(Patchkit, ProofNamesTheFileThatComesOutWrong) {
  TypicalTrees();
  PK_Layout l;
  std::string error;
  ASSERT_TRUE(PK_MakeLayout(oldTree, newTree, {}, &l, &error)) << error;
  std::string cbf = root + "/patch.cbf";
  auto pack = [&](const std::vector<PK_Member> &members) {
    CBF_Writer *w = CBF_WriterCreate(cbf.c_str(), 1, 0);
    ASSERT_NE(w, nullptr);
    for (auto &m : members)
      ASSERT_EQ(CBF_WriterAddFile(w, m.name.c_str(), m.source.c_str(), CBF_WRITE_SMALLEST), 0u);
    ASSERT_EQ(CBF_WriterFinish(w), 0u);
  };
  std::vector<std::string> diff;
  pack(l.members);
  ASSERT_TRUE(PK_Proof(cbf, oldTree, newTree, 0, root + "/scratch", &diff, &error)) << error;
  EXPECT_TRUE(diff.empty());
  EXPECT_FALSE(fs::exists(root + "/scratch"));
  EXPECT_EQ(pt_test::ReadText(oldTree + "/Data/Maps/Harbour.map"),
            "old map A");  // old tree untouched

  std::vector<PK_Member> wrong = l.members;
  for (auto &m : wrong)
    if (m.name.find("Credits") != std::string::npos) m.source = oldTree + "/Data/Old.txt";
  pack(wrong);
  diff.clear();
  EXPECT_FALSE(PK_Proof(cbf, oldTree, newTree, 0, root + "/scratch", &diff, &error));
  ASSERT_EQ(diff.size(), 1u);
  EXPECT_NE(diff[0].find("Credits.txt"), std::string::npos) << diff[0];

  std::vector<PK_Member> missing;
  for (auto &m : l.members)
    if (m.name.find("New.dat") == std::string::npos) missing.push_back(m);
  pack(missing);
  diff.clear();
  EXPECT_FALSE(PK_Proof(cbf, oldTree, newTree, 0, root + "/scratch", &diff, &error));
  ASSERT_EQ(diff.size(), 1u);
  EXPECT_NE(diff[0].find("New.dat"), std::string::npos) << diff[0];
}

TEST_F(Patchkit, StudioTextsGetTheVersionEntriesOrMustAgree) {
  std::string def = "// studio\n#400:\n#ENG Ranmoor.exe\n#420:\n#ENG Ranmoor patch 1.02\n";
  PK_Version v;
  v.name = "Ranmoor patch 1.02";
  v.version = 102;
  v.date = "2003.11.20";
  v.minVersion = 100;
  std::vector<std::string> problems;
  ASSERT_TRUE(PK_MergeVersion(&def, v, &problems));
  EXPECT_TRUE(problems.empty());
  ASSERT_EQ(ML_LoadBuffer(def.data(), def.size(), "ENG"), 1);
  EXPECT_STREQ(ML_GetText(420), "Ranmoor patch 1.02");
  EXPECT_STREQ(ML_GetText(421), "102");
  EXPECT_STREQ(ML_GetText(422), "2003.11.20");
  EXPECT_STREQ(ML_GetText(424), "100");
  ML_FreeAll();
  std::string again = def;
  ASSERT_TRUE(PK_MergeVersion(&again, v, &problems));
  EXPECT_EQ(again, def);  // nothing to add a second time
  v.date = "2003.11.21";
  ASSERT_TRUE(PK_MergeVersion(&again, v, &problems));
  ASSERT_EQ(problems.size(), 1u);
  EXPECT_NE(problems[0].find("entry 422"), std::string::npos);
}

// The default set fills every entry the wizard reads.
TEST_F(Patchkit, DefaultTextsSetEveryEntryTheWizardUses) {
  PK_Version v;
  v.name = "Ranmoor patch 1.02 / with \\ and /";
  v.version = 102;
  v.date = "2003.11.20";
  auto files = PK_DefaultTexts(v);
  ASSERT_EQ(files.size(), 4u);
  ML_FreeAll();
  ML_SetString(ML_MAX_ID, "");
  ASSERT_EQ(ML_LoadBuffer(files[0].contents.data(), files[0].contents.size(), "ENG"), 1);
  ASSERT_EQ(ML_LoadBuffer(files[1].contents.data(), files[1].contents.size(), "ENG"), 1);
  const uint32_t ids[] = {10,  11,  13,  14,  16,  17,  18,  19,  20,  21,  29,  30,  31,  32,
                          39,  40,  49,  60,  61,  69,  70,  79,  80,  89,  90,  91,  92,  94,
                          95,  96,  99,  100, 101, 102, 104, 105, 106, 109, 110, 111, 119, 120,
                          121, 122, 129, 190, 191, 192, 193, 194, 199, 200, 201, 203, 204, 205,
                          206, 207, 208, 209, 219, 300, 400, 413, 414, 420, 421, 422, 423, 424};
  for (uint32_t id : ids) EXPECT_TRUE(PTCH_IsSet(id)) << id;
  EXPECT_STREQ(ML_GetText(420), "Ranmoor patch 1.02 / with \\ and /");
  EXPECT_STREQ(ML_GetText(200), PK_BACKGROUND);
  EXPECT_FALSE(PTCH_IsSet(401));
  ML_FreeAll();
}

TEST_F(Patchkit, TgaPicturesReadBackWithAlphaTopRowFirst) {
  c_GUIB_Bitmap *b = new c_GUIB_Bitmap(3, 2);
  const uint32_t px[6] = {0xFF102030, 0x80405060, 0x00000000, 0xFFFFFFFF, 0x01020304, 0xFE000000};
  memcpy(b->GetPixels(), px, sizeof px);
  std::string path = root + "/p.tga";
  ASSERT_TRUE(PK_WriteTga(b, path));
  b->Release();
  std::string data = pt_test::ReadText(path);
  IMG_Image img = {};
  ASSERT_EQ(IMG_LoadTgaMem(data.data(), (uint32_t)data.size(), &img), 1);
  ASSERT_EQ(img.width, 3u);
  ASSERT_EQ(img.height, 2u);
  ASSERT_EQ(img.bytesPerPixel, 4u);
  for (int i = 0; i < 6; i++) {
    const uint8_t *p = img.pixels + 4 * i;
    uint32_t argb = (uint32_t)p[3] << 24 | p[0] << 16 | p[1] << 8 | p[2];
    EXPECT_EQ(argb, px[i]) << i;
  }
  IMG_Free(img.pixels);
  for (const char *icon : PK_ICON_FILES) {
    c_GUIB_Bitmap *i = PK_DrawIcon(icon);
    ASSERT_NE(i, nullptr) << icon;
    EXPECT_EQ(i->Width(), 16);
    i->Release();
  }
  EXPECT_EQ(PK_DrawIcon("unknown.tga"), nullptr);
}

// examples/demo/patch (packed directly by other tests) is exactly the layout mkpatch makes
// from the demo's game trees.
TEST_F(Patchkit, DemoPatchFolderIsTheLayoutOfTheDemoTrees) {
  const char *src = getenv("PT_SOURCE_DIR");
  if (!src) GTEST_SKIP() << "PT_SOURCE_DIR is not set";
  std::string demo = std::string(src) + "/examples/demo";
  PK_Layout l;
  std::string error;
  ASSERT_TRUE(PK_MakeLayout(demo + "/game/1.01", demo + "/game/1.02",
                            {{805, demo + "/game/1.02-805"}}, &l, &error))
      << error;
  std::map<std::string, std::string> made, kept;
  for (auto &m : l.members) made[m.name] = pt_test::ReadText(m.source);
  for (auto &e : fs::recursive_directory_iterator(demo + "/patch")) {
    if (!e.is_regular_file()) continue;
    std::string name = fs::relative(e.path(), demo + "/patch").string();
    std::replace(name.begin(), name.end(), '/', '\\');
    kept[name] = pt_test::ReadText(e.path());
  }
  EXPECT_EQ(made, kept);
}

#ifdef PK_MKPATCH
// The front end: usage errors exit 2 with the usage text, a run exits 0 with a summary.
TEST_F(Patchkit, FrontEndExitCodesAndSummary) {
  TypicalTrees();
  auto run = [&](const std::string &args) {
    std::string log = root + "/log.txt";
    int rc = pt_test::RunShell(std::string(PK_MKPATCH) + " " + args + " >" + log + " 2>&1");
    return std::make_pair(rc, pt_test::ReadText(log));
  };
  auto [rc, text] = run(oldTree + " " + newTree);
  EXPECT_EQ(rc, 2);
  EXPECT_NE(text.find("usage:"), std::string::npos);
  std::tie(rc, text) =
      run(oldTree + " " + newTree + " " + out + " --name N --version 1.02 --date 2003.1.1");
  EXPECT_EQ(rc, 2) << text;
  std::tie(rc, text) =
      run(oldTree + " " + newTree + " " + out +
          " --name 'Ranmoor patch 1.02' --version 102 --date 2003.11.20 --patcher " + oldTree +
          "/Ranmoor.exe");
  EXPECT_EQ(rc, 0) << text;
  EXPECT_NE(text.find("1 new, 2 changed, 3 unchanged, 1 removed"), std::string::npos) << text;
  EXPECT_NE(text.find("Data\\Old.txt"), std::string::npos) << text;
  EXPECT_EQ(pt_test::ReadText(out + "/patcher.exe"), "game program");
}

// Refusals of the front end: one line on standard error naming the option or file and
// the cause, nothing on standard output, before any work.
TEST_F(Patchkit, FrontEndRefusesInOneLineOnStandardError) {
  TypicalTrees();
  fs::create_directories(root + "/blocked");
  ASSERT_EQ(pt_test::RunShell("mkfifo '" + root + "/blocked/pipe.dat'"), 0);
  struct Case {
    std::string args, line;
  } cases[] = {
      {oldTree + " " + newTree + " " + out + " --date 2003.02.30",
       "mkpatch: --date 2003.02.30: month 2 of 2003 has 28 days"},
      // The date is refused before the new tree (with a FIFO) is read.
      {oldTree + " " + root + "/blocked " + out + " --date 2003.13.1",
       "mkpatch: --date 2003.13.1: there is no month 13"},
      {oldTree + " " + root + "/blocked " + out + " --date 2003.11.20",
       "mkpatch: " + root +
           "/blocked/pipe.dat: neither a file nor a folder (a FIFO, device or "
           "socket); it is not read"},
  };
  for (auto &c : cases) {
    std::string errors = root + "/errors.txt", output = root + "/output.txt";
    int rc = pt_test::RunShell("timeout 60 " + std::string(PK_MKPATCH) + " " + c.args +
                               " --name N --version 102 >" + output + " 2>" + errors);
    std::string text = pt_test::ReadText(errors);
    EXPECT_NE(rc, 0) << c.args;
    EXPECT_NE(rc, 124) << "timed out: " << c.args;
    EXPECT_EQ(text, c.line + "\n") << c.args;
    EXPECT_EQ(pt_test::ReadText(output), "") << c.args;
  }
}

// Ended by a signal while it works, the run leaves neither its work folder nor OUT_FOLDER,
// and ends as the signal would.
TEST_F(Patchkit, FrontEndInterruptedLeavesNothingBehind) {
  pt_test::WriteFile(oldTree + "/Game.exe", "x");
  for (int i = 0; i < 3; i++)
    pt_test::WriteFile(newTree + "/Data/Big" + std::to_string(i) + ".dat",
                       Noise(24u << 20, 10 + i));
  pt_test::WriteFile(newTree + "/Game.exe", "x");
  for (const char *sig : {"INT", "TERM", "HUP"}) {
    // Job control, so that a job in the background still takes SIGINT.
    std::string script = "set -m; " + std::string(PK_MKPATCH) + " " + oldTree + " " + newTree +
                         " " + out +
                         " --name N --version 102 --date 2003.11.20 >/dev/null 2>&1 & "
                         "pid=$!; n=0; until ls -d " +
                         out +
                         ".mkpatch-*/result >/dev/null 2>&1; "
                         "do kill -0 $pid 2>/dev/null || break; sleep 0.01; n=$((n+1)); [ $n -gt "
                         "3000 ] && break; done; "
                         "kill -" +
                         sig + " $pid; wait $pid; echo $?";
    std::string status;
    pt_test::RunShell("bash -c '" + script + "'", &status);
    int expected = 128 + (std::string(sig) == "INT" ? 2 : std::string(sig) == "TERM" ? 15 : 1);
    // The last line; the shell may report the job's end before it.
    status = status.substr(status.find_last_of('\n', status.size() - 2) + 1);
    EXPECT_EQ(status, std::to_string(expected) + "\n") << sig;
    EXPECT_FALSE(fs::exists(out)) << sig;
    for (auto &e : fs::directory_iterator(root))
      EXPECT_EQ(e.path().filename().string().find(".mkpatch-"), std::string::npos)
          << sig << ": " << e.path();
  }
}

// A file or folder the studio cannot read is named as such, never taken as empty (run as
// an unprivileged user, for whom permissions hold).
TEST_F(Patchkit, FrontEndRefusesWhatItCannotRead) {
  std::string as;
  if (pt_test::RunShell("[ \"$(id -u)\" = 0 ]") == 0) {
    if (pt_test::RunShell("command -v setpriv >/dev/null") != 0)
      GTEST_SKIP() << "skipped: running as root without setpriv to drop the rights";
    as = "setpriv --reuid=65534 --regid=65534 --clear-groups ";
  }
  fs::permissions(root, fs::perms::all);
  struct Case {
    const char *what, *entry, *line;
  } cases[] = {{"unreadable folder", "Data/Locked", "the folder cannot be read"},
               {"unreadable file", "Data/Secret.dat", "the file cannot be read"}};
  for (auto &c : cases) {
    fs::remove_all(oldTree);
    fs::remove_all(newTree);
    pt_test::WriteFile(oldTree + "/Game.exe", "x");
    pt_test::WriteFile(newTree + "/Game.exe", "y");
    pt_test::WriteFile(newTree + "/Data/Locked/Inner.dat", "z");
    pt_test::WriteFile(newTree + "/Data/Secret.dat", "s");
    for (auto &e : fs::recursive_directory_iterator(root))
      fs::permissions(e.path(), fs::perms::all);
    fs::permissions(newTree + "/" + c.entry, fs::perms::none);
    std::string errors = root + "/errors.txt";
    int rc =
        pt_test::RunShell(as + std::string(PK_MKPATCH) + " " + oldTree + " " + newTree + " " + out +
                          " --name N --version 102 --date 2003.11.20 2>" + errors + " >/dev/null");
    std::string text = pt_test::ReadText(errors);
    EXPECT_EQ(rc, 1) << c.what << ": " << text;
    EXPECT_NE(text.find(c.entry), std::string::npos) << c.what << ": " << text;
    EXPECT_NE(text.find(c.line), std::string::npos) << c.what << ": " << text;
    fs::permissions(newTree + "/" + c.entry, fs::perms::all);
    EXPECT_FALSE(fs::exists(out)) << c.what;
  }
}
#endif

}  // namespace
