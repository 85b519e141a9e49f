// Tests of the repair after a copy that ended hard: a child process runs the copy and is
// killed at every step the fault hook sees (each create, chunk, journal write, move
// aside, rename, commit delete), also once more during the repair itself; the next run
// must leave the game folder byte for byte as a clean run does, with the version record
// written and no temporary file, moved-aside original or journal left. Journals that are
// damaged, foreign or point outside the game folder must make the repair touch nothing.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "bf.h"
#include "box_recorder.h"
#include "cbf_write.h"
#include "files.h"
#include "ml.h"
#include "os.h"
#include "ptch_app.h"
#include "ptch_engine.h"
#include "ptch_journal.h"
#include "ptch_log.h"
#include "ptch_version.h"
#include "rt.h"
#include "temp_dir.h"

namespace fs = std::filesystem;

namespace {

const char kTable[] =
    "#192:\n#ENG Cannot create file\n"
    "#193:\n#ENG Cannot write file\n"
    "#194:\n#ENG Not enough room on %s: %s free, %s needed\n";

std::string Bytes(size_t size, uint32_t seed) {
  std::string s(size, 0);
  uint32_t x = seed * 2654435761u + 1;
  for (size_t i = 0; i < size; i++) {
    x = x * 1103515245u + 12345u;
    s[i] = (char)(x >> 16);
  }
  return s;
}

// Every entry below dir: relative path -> "D", or the read-only flag and the bytes.
using Tree = std::map<std::string, std::string>;
Tree Snapshot(const std::string &dir) {
  Tree t;
  for (auto &e : fs::recursive_directory_iterator(dir)) {
    std::string rel = fs::relative(e.path(), dir).generic_string();
    if (e.is_directory()) {
      t[rel] = "D";
      continue;
    }
    bool ro = (fs::status(e.path()).permissions() & fs::perms::owner_write) == fs::perms::none;
    t[rel] = (ro ? "r:" : "w:") + pt_test::ReadText(e.path());
  }
  return t;
}

// The names in which two trees differ, for a readable failure.
std::string Diff(const Tree &a, const Tree &b) {
  std::string out;
  for (auto &[k, v] : a)
    if (!b.count(k) || b.at(k) != v) out += " " + k;
  for (auto &[k, v] : b)
    if (!a.count(k)) out += " +" + k;
  return out;
}

struct Step {
  uint32_t step, index;
};

// The hook of a run: notes every step and kills the process at the step numbered killAt.
struct Recorder {
  std::vector<Step> steps;
  long killAt = -1;
};

int RecordOrKill(void *context, uint32_t step, uint32_t index) {
  auto *r = (Recorder *)context;
  if ((long)r->steps.size() == r->killAt) raise(SIGKILL);
  r->steps.push_back({step, index});
  return 0;
}

const char *StepName(uint32_t step) {
  static const char *const names[] = {"?",      "create",  "write",  "replace",
                                      "rename", "journal", "commit", "repair"};
  return step < 8 ? names[step] : "?";
}

class Repair : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(root.empty());
    game = root + "/game";
    hive = root + "/hive.txt";
    pt_test::SetEnv("RT_REGISTRY_FILE", hive.c_str());
    // Chunk boundaries inside and at the end of files, a read-only original, new deep
    // folders, an empty file and a destination listed twice (the later copy wins).
    members = {{"patch\\Game.exe", Bytes(70000, 1)},
               {"patch\\Data\\Maps\\A.BIN", Bytes(700, 2)},
               {"patch\\Data\\New\\Deep\\b.dat", Bytes(1400, 3)},
               {"patch\\empty.txt", ""},
               {"patch\\Sounds\\s.wav", Bytes(65536, 4)},
               {"Distributions\\805\\Data\\Maps\\A.BIN", Bytes(900, 5)}};
    WriteArchive();
  }
  void WriteArchive() {
    archive = root + "/patch.cbf";
    CBF_Writer *w = CBF_WriterCreate(archive.c_str(), 1, 0);
    ASSERT_NE(w, nullptr);
    for (auto &[name, data] : members)
      ASSERT_EQ(
          CBF_WriterAddData(w, name.c_str(), data.data(), data.size(), CBF_WRITE_LZW, 0x20, 0), 0u);
    ASSERT_EQ(CBF_WriterFinish(w), 0u);
  }
  void TearDown() override {
    PTCH_SetFaultHook(nullptr, nullptr);
    pt_test::UnsetEnv("RT_REGISTRY_FILE");
  }

  // The installed game before the patch, without a version record.
  void ResetGame() {
    std::error_code ec;
    if (fs::exists(game))
      for (auto &e : fs::recursive_directory_iterator(game))
        fs::permissions(e.path(), fs::perms::owner_all, fs::perm_options::add, ec);
    fs::remove_all(game);
    fs::remove(hive);
    pt_test::WriteFile(game + "/game.exe", "old exe");
    pt_test::WriteFile(game + "/data/keep.txt", "untouched");
    pt_test::WriteFile(game + "/data/maps/a.bin", "old map");
    RT_SetAttributes((game + "/data/maps/a.bin").c_str(), RT_ATTR_READONLY);
    pt_test::WriteFile(game + "/sounds/s.wav", "old sound");
  }

  // The game folder as saved (read-only flags included), without a version record.
  void RestoreGame(const std::string &from) {
    std::error_code ec;
    for (auto &e : fs::recursive_directory_iterator(game))
      fs::permissions(e.path(), fs::perms::owner_all, fs::perm_options::add, ec);
    fs::remove_all(game);
    fs::remove(hive);
    fs::copy(from, game, fs::copy_options::recursive);
  }

  // One run of the patcher's copy as the progress page drives it, the version record
  // included. The poll result.
  uint32_t RunCopy() {
    ML_FreeAll();
    ML_SetString(ML_MAX_ID, "");
    EXPECT_EQ(ML_LoadBuffer(kTable, sizeof kTable - 1, "ENG"), 1);
    g_ptch = {};
    RT_StrCpy(g_ptch.gameDir, game.c_str());
    g_ptch.installed.distribution = 805;
    g_ptch.newVersion = {"Patch 1.01", 101, PTCH_PackDate(2003, 9, 12)};
    BF_Settings s = {"*.cbf", root.c_str(), nullptr, 0, 0, 0, 0};
    EXPECT_EQ(BF_Init(&s), 1);
    EXPECT_EQ(BF_AddArchive(archive.c_str(), BF_MOUNT_APPEND), 0u);
    EXPECT_EQ(PTCH_VersionOpen(PTCH_ProductKey(0)), 1);
    CopyState cs;
    EXPECT_EQ(PTCH_CopyStateInit(&cs), 1);
    uint32_t result = PTCH_POLL_FAILED;
    if (PTCH_StartCopy(&cs, "patch"))
      while ((result = PTCH_PollCopy(&cs, nullptr)) == PTCH_POLL_NONE) RT_Sleep(0);
    PTCH_CopyStateDone(&cs);
    PTCH_VersionClose();
    BF_Done();
    ML_FreeAll();
    return result;
  }

  // Runs the copy in a child process killed at the hook's step killAt (never for -1).
  // Answers 1 when the child was killed, 0 when it ran to its end; the steps it saw
  // go to *steps.
  int RunChild(long killAt, std::vector<Step> *steps = nullptr) {
    int pipeFds[2];
    EXPECT_EQ(pipe(pipeFds), 0);
    pid_t pid = fork();
    if (pid == 0) {
      close(pipeFds[0]);
      Recorder r;
      r.killAt = killAt;
      PTCH_SetFaultHook(RecordOrKill, &r);
      uint32_t result = RunCopy();
      for (Step s : r.steps) (void)!write(pipeFds[1], &s, sizeof s);
      _exit(result == PTCH_POLL_SUCCEEDED ? 0 : 3);
    }
    close(pipeFds[1]);
    Step s;
    while (read(pipeFds[0], &s, sizeof s) == (ssize_t)sizeof s)
      if (steps) steps->push_back(s);
    close(pipeFds[0]);
    int status = 0;
    EXPECT_EQ(waitpid(pid, &status, 0), pid);
    if (WIFSIGNALED(status)) {
      EXPECT_EQ(WTERMSIG(status), SIGKILL);
      return 1;
    }
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the child's copy failed";
    return 0;
  }

  uint32_t PatchVersion() {
    EXPECT_EQ(PTCH_VersionOpen(PTCH_ProductKey(0)), 1);
    VersionRecord r = {};
    uint32_t v = PTCH_VersionGet(&r) ? r.patchVersion : 0;
    PTCH_VersionFree(&r);
    PTCH_VersionClose();
    return v;
  }

  pt_test::TempDir tmp{"ptch_repair"};
  std::string root = tmp.path, game, hive, archive, saved = root + "/saved";
  std::vector<std::pair<std::string, std::string>> members;
  pt_test::BoxRecorder prompts{RT_IDCANCEL};
};

TEST_F(Repair, RunKilledAtEveryStepIsRepairedByTheNextRun) {
  ResetGame();
  Tree before = Snapshot(game);
  std::vector<Step> plan;
  ASSERT_EQ(RunChild(-1, &plan), 0);  // the clean run: its steps and its result
  Tree clean = Snapshot(game);
  ASSERT_EQ(PatchVersion(), 101u);
  ASSERT_NE(clean, before);
  ASSERT_EQ(clean["game.exe"], "w:" + members[0].second);
  ASSERT_EQ(clean["data/maps/a.bin"], "w:" + members[5].second);
  ASSERT_GT(plan.size(), 20u);

  size_t committed = 0;  // steps from here on come after the commit journal
  while (committed < plan.size() &&
         !(plan[committed].step == PTCH_STEP_JOURNAL && plan[committed].index == 3))
    committed++;
  ASSERT_LT(committed, plan.size());
  committed++;

  size_t repairs = 0, killedDuringRepair = 0;
  for (size_t k = 0; k < plan.size(); k++) {
    std::string where = "killed at step " + std::to_string(k) + " (" + StepName(plan[k].step) +
                        " " + std::to_string(plan[k].index) + ")";
    ResetGame();
    ASSERT_EQ(RunChild((long)k), 1) << where;
    EXPECT_NE(PatchVersion(), 101u) << where;
    Tree left = Snapshot(game);
    fs::remove_all(saved);
    fs::copy(game, saved, fs::copy_options::recursive);
    std::vector<Step> second;
    ASSERT_EQ(RunChild(-1, &second), 0) << where;
    EXPECT_TRUE(Snapshot(game) == clean) << where << ":" << Diff(Snapshot(game), clean);
    EXPECT_EQ(PatchVersion(), 101u) << where;
    // The repair's actions and the journal's removal come before the run's first journal.
    size_t actions = 0;
    while (actions < second.size() &&
           !(second[actions].step == PTCH_STEP_JOURNAL && second[actions].index == 1))
      actions++;
    if (actions) repairs++;
    // Right after its repair the game is as before the ended run, or, when that run got
    // past its commit, as a clean run leaves it.
    RestoreGame(saved);
    ASSERT_TRUE(Snapshot(game) == left) << where;
    ASSERT_EQ(RunChild((long)actions), 1) << where;
    const Tree &repaired = k >= committed ? clean : before;
    EXPECT_TRUE(Snapshot(game) == repaired) << where << ":" << Diff(Snapshot(game), repaired);
    // The repair itself ended at each of its actions (a chunk leaves the state its file's
    // create left, so those are not repeated), then a run to the end.
    if (plan[k].step == PTCH_STEP_WRITE) continue;
    for (size_t j = 0; j < actions; j++) {
      RestoreGame(saved);
      ASSERT_EQ(RunChild((long)j), 1) << where << ", repair killed at " << j;
      killedDuringRepair++;
      ASSERT_EQ(RunChild(-1), 0) << where << ", repair killed at " << j;
      EXPECT_TRUE(Snapshot(game) == clean)
          << where << ", repair killed at " << j << ":" << Diff(Snapshot(game), clean);
      EXPECT_EQ(PatchVersion(), 101u) << where;
    }
  }
  // Every kill after the first file was created left something to repair.
  EXPECT_GT(repairs, plan.size() / 2);
  EXPECT_GT(killedDuringRepair, plan.size() / 2);
}

TEST_F(Repair, KilledAfterTheCopyBeforeTheRecordIsPatchedAgain) {
  // The files are in place and the journal gone, but the record still tells the old
  // version: the next run copies again and writes it.
  ResetGame();
  ASSERT_EQ(RunChild(-1), 0);
  Tree clean = Snapshot(game);
  ResetGame();
  pid_t pid = fork();
  if (pid == 0) {
    ML_FreeAll();
    ML_SetString(ML_MAX_ID, "");
    ML_LoadBuffer(kTable, sizeof kTable - 1, "ENG");
    g_ptch = {};
    RT_StrCpy(g_ptch.gameDir, game.c_str());
    g_ptch.installed.distribution = 805;
    g_ptch.newVersion = {"Patch 1.01", 101, PTCH_PackDate(2003, 9, 12)};
    BF_Settings s = {"*.cbf", root.c_str(), nullptr, 0, 0, 0, 0};
    BF_Init(&s);
    BF_AddArchive(archive.c_str(), BF_MOUNT_APPEND);
    PTCH_VersionOpen(PTCH_ProductKey(0));  // as in the program: the record is open
    CopyState cs;
    PTCH_CopyStateInit(&cs);
    PTCH_StartCopy(&cs, "patch");
    for (;;) {  // the worker's end, never reported
      RT_MutexWait(cs.lock, RT_INFINITE);
      uint32_t state = cs.state;
      RT_MutexRelease(cs.lock);
      if (state == PTCH_COPY_FINISHED) raise(SIGKILL);
      if (state != PTCH_COPY_RUNNING) _exit(3);
      RT_Sleep(1);
    }
  }
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFSIGNALED(status));
  EXPECT_TRUE(Snapshot(game) == clean) << Diff(Snapshot(game), clean);
  EXPECT_EQ(PatchVersion(), 0u);
  ASSERT_EQ(RunChild(-1), 0);
  EXPECT_TRUE(Snapshot(game) == clean) << Diff(Snapshot(game), clean);
  EXPECT_EQ(PatchVersion(), 101u);
}

TEST_F(Repair, PatchLogTellsWhatWasLeftAndDone) {
  // Killed in the replace phase after game.exe (the fourth destination in list order) was
  // moved aside: a.bin, b.dat and empty.txt are in place already.
  ResetGame();
  std::vector<Step> plan;
  ASSERT_EQ(RunChild(-1, &plan), 0);
  long at = -1;
  for (size_t k = 0; k < plan.size() && at < 0; k++)
    if (plan[k].step == PTCH_STEP_RENAME && plan[k].index == 3) at = (long)k;
  ASSERT_GE(at, 0);
  ResetGame();
  ASSERT_EQ(RunChild(at), 1);
  ASSERT_TRUE(fs::exists(game + "/data/maps/a.bin.~old"));
  ASSERT_TRUE(fs::exists(game + "/game.exe.~old"));
  ASSERT_TRUE(fs::exists(game + "/patcher.~journal"));
  ASSERT_EQ(PTCH_LogOpen((root + "/").c_str(), "patch.log"), 1);
  EXPECT_EQ(RunCopy(), PTCH_POLL_SUCCEEDED);
  PTCH_LogClose(0);
  std::string log = pt_test::ReadText(root + "/patch.log");
  for (const std::string &line : std::vector<std::string>{
           std::string(
               "repair: an earlier run ended in its replace phase (5 files, 2 new folders); "
               "undoing it"),
           "repair: original " + game + "\\data\\maps\\a.bin.~old put back as " + game +
               "\\data\\maps\\a.bin",
           "repair: " + game + "\\data\\maps\\a.bin read-only again",
           "repair: original " + game + "\\game.exe.~old put back as " + game + "\\game.exe",
           "repair: new file " + game + "\\data\\new\\deep\\b.dat removed (there was none before)",
           "repair: " + game + "\\game.exe.~new (a temporary file of the ended run) deleted",
           "repair: " + game + "\\sounds\\s.wav.~new (a temporary file of the ended run) deleted",
           "repair: folder " + game + "\\data\\new\\deep made by the ended run removed",
           "repair: done"})
    EXPECT_NE(log.find(line), std::string::npos) << line << "\n" << log;
}

// Journals that must not be acted on: each names files that exist, and the repair must
// leave every file under root as it was.
TEST_F(Repair, DamagedOrForeignJournalTouchesNothing) {
  std::string prefix = game + "\\";
  std::string outside = root + "\\outside.txt";
  struct Case {
    const char *what;
    std::string journalPrefix;        // written for this folder
    std::vector<std::string> finals;  // destination paths as the copy would name them
    const char *tempSuffix, *backupSuffix;
    int cut;  // bytes cut off the end; -1 flips a byte, -2 drops the check line
  } cases[] = {
      {"another game folder", root + "\\other\\", {root + "\\other\\a.txt"}, ".~new", ".~old", 0},
      {"a name above the game folder", prefix, {prefix + "..\\outside.txt"}, ".~new", ".~old", 0},
      {"an absolute name", prefix, {outside}, ".~new", ".~old", 0},
      {"a suffix the copy never makes", prefix, {prefix + "a.txt"}, ".bak", ".~old", 0},
      {"a backup suffix the copy never makes", prefix, {prefix + "a.txt"}, ".~new", ".orig", 0},
      {"a number the copy never makes", prefix, {prefix + "a.txt"}, ".~new1", ".~old", 0},
      {"a device name", prefix, {prefix + "con"}, ".~new", ".~old", 0},
      {"the journal itself", prefix, {prefix + "patcher.~journal"}, ".~new", ".~old", 0},
      {"cut short", prefix, {prefix + "a.txt"}, ".~new", ".~old", 12},
      {"without its check line",
       prefix,
       {prefix + "a.txt", prefix + "b.txt"},
       ".~new",
       ".~old",
       -2},
      {"a changed size", prefix, {prefix + "a.txt"}, ".~new", ".~old", -1},
  };
  for (auto &c : cases) {
    fs::remove_all(root + "/other");
    fs::remove_all(game);
    fs::create_directories(game);
    for (const char *name : {"a.txt", "a.txt.bak", "a.txt.~new", "a.txt.~new1", "a.txt.~old",
                             "a.txt.orig", "b.txt", "b.txt.~new", "b.txt.~old"})
      pt_test::WriteFile(game + "/" + name, name);
    pt_test::WriteFile(root + "/outside.txt", "outside");
    pt_test::WriteFile(root + "/outside.txt.~new", "outside new");
    pt_test::WriteFile(root + "/outside.txt.~old", "outside old");
    std::vector<std::string> temps, backups;
    std::vector<PTCH_JournalFile> files;
    for (auto &f : c.finals) {
      temps.push_back(f + c.tempSuffix);
      backups.push_back(f + c.backupSuffix);
    }
    for (size_t i = 0; i < c.finals.size(); i++)
      files.push_back({c.finals[i].c_str(), temps[i].c_str(), backups[i].c_str(), 0x20, 4});
    fs::create_directories(root + "/other");
    ASSERT_EQ(PTCH_JournalWrite(c.journalPrefix.c_str(), PTCH_JOURNAL_REPLACE, files.data(),
                                (uint32_t)files.size(), nullptr, 0),
              1)
        << c.what;
    std::string written =
        c.journalPrefix == prefix ? game + "/patcher.~journal" : root + "/other/patcher.~journal";
    std::string text = pt_test::ReadText(written);
    if (c.cut > 0) text.resize(text.size() - (size_t)c.cut);
    if (c.cut == -1) text[text.find("\t4\r\n") + 1] = '5';  // still well formed
    if (c.cut == -2) text.resize(text.find("check\t"));
    fs::remove(written);
    pt_test::WriteFile(game + "/patcher.~journal", text);
    Tree before = Snapshot(root);
    EXPECT_EQ(PTCH_JournalRepair(game.c_str(), prefix.c_str()), 1) << c.what;
    EXPECT_TRUE(Snapshot(root) == before) << c.what << ":" << Diff(Snapshot(root), before);
  }
  // The same journal unharmed is acted on: a.txt's original comes back over a.txt, the
  // temporary file goes.
  fs::remove_all(game);
  for (const char *name : {"a.txt", "a.txt.~new", "a.txt.~old"})
    pt_test::WriteFile(game + "/" + name, name);
  std::string final = prefix + "a.txt", temp = final + ".~new", backup = final + ".~old";
  PTCH_JournalFile f = {final.c_str(), temp.c_str(), backup.c_str(), 0x20, 5};
  ASSERT_EQ(PTCH_JournalWrite(prefix.c_str(), PTCH_JOURNAL_REPLACE, &f, 1, nullptr, 0), 1);
  EXPECT_EQ(PTCH_JournalRepair(game.c_str(), prefix.c_str()), 1);
  EXPECT_EQ(Snapshot(game), (Tree{{"a.txt", "w:a.txt.~old"}}));
}

TEST_F(Repair, NewFileOfAnotherSizeIsKept) {
  // The journal says there was no original; a file of another size than the ended run
  // wrote is someone else's and stays, one of that size is removed.
  std::string prefix = game + "\\";
  for (auto [size, kept] : {std::pair<uint64_t, bool>{3, false}, {4, true}}) {
    fs::remove_all(game);
    pt_test::WriteFile(game + "/n.txt", "new");
    std::string final = prefix + "n.txt", temp = final + ".~new";
    PTCH_JournalFile f = {final.c_str(), temp.c_str(), nullptr, RT_ATTR_INVALID, size};
    ASSERT_EQ(PTCH_JournalWrite(prefix.c_str(), PTCH_JOURNAL_REPLACE, &f, 1, nullptr, 0), 1);
    EXPECT_EQ(PTCH_JournalRepair(game.c_str(), prefix.c_str()), 1);
    EXPECT_EQ(fs::exists(game + "/n.txt"), kept) << size;
    EXPECT_FALSE(fs::exists(game + "/patcher.~journal"));
  }
}

TEST_F(Repair, RepairThatCannotPutAnOriginalBackKeepsTheJournalAndFailsTheCopy) {
  ResetGame();
  std::vector<Step> plan;
  ASSERT_EQ(RunChild(-1, &plan), 0);
  Tree clean = Snapshot(game);
  long at = -1;
  for (size_t k = 0; k < plan.size() && at < 0; k++)
    if (plan[k].step == PTCH_STEP_RENAME && plan[k].index == 0) at = (long)k;
  ASSERT_GE(at, 0);
  ResetGame();
  ASSERT_EQ(RunChild(at), 1);
  std::string aside;
  for (auto &[name, what] : Snapshot(game))
    if (name.size() > 5 && name.substr(name.size() - 5) == ".~old") aside = name;
  ASSERT_NE(aside, "");
  // Every repair action fails: the original stays aside, named in the error, and the
  // journal stays for the run after.
  struct Refuse {
    static int Hook(void *, uint32_t step, uint32_t) { return step == PTCH_STEP_REPAIR; }
  };
  PTCH_SetFaultHook(Refuse::Hook, nullptr);
  EXPECT_EQ(RunCopy(), PTCH_POLL_FAILED);
  char text[PTCH_ERROR_CHARS];
  RT_WideToAnsi(text, g_ptch.errorText);
  EXPECT_EQ(std::string(text).rfind("Cannot create file\n" + game + "\\", 0), 0u) << text;
  EXPECT_TRUE(fs::exists(game + "/" + aside));
  EXPECT_TRUE(fs::exists(game + "/patcher.~journal"));
  PTCH_SetFaultHook(nullptr, nullptr);
  EXPECT_EQ(RunCopy(), PTCH_POLL_SUCCEEDED);
  EXPECT_TRUE(Snapshot(game) == clean) << Diff(Snapshot(game), clean);
}

TEST_F(Repair, DestinationNamedLikeTheJournalIsRefused) {
  // The journal would take its place: the copy refuses before it writes anything.
  members = {{"patch\\a.txt", "a"}, {"patch\\PATCHER.~journal", "j"}};
  WriteArchive();
  ResetGame();
  Tree before = Snapshot(game);
  Recorder r;
  PTCH_SetFaultHook(RecordOrKill, &r);
  EXPECT_EQ(RunCopy(), PTCH_POLL_FAILED);
  EXPECT_EQ(r.steps.size(), 0u) << "first step: " << StepName(r.steps[0].step);
  char text[PTCH_ERROR_CHARS];
  RT_WideToAnsi(text, g_ptch.errorText);
  EXPECT_STRCASEEQ(text, ("Cannot create file\n" + game + "\\patcher.~journal").c_str());
  EXPECT_TRUE(Snapshot(game) == before) << Diff(Snapshot(game), before);
}

}  // namespace
