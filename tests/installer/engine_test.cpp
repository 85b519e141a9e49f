// Tests of the patch engine over a real patch archive and a test game folder: a full
// apply (stored and LZW members, deep folders, read-only originals, a file listed twice),
// the free-space check, the destination check, failures injected at the n-th file or
// replacement, a truncated member, a stop mid-copy, and the progress the poll sees.
// After every failure the game folder must be byte-identical to what it was before.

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
#include "ptch_app.h"
#include "ptch_engine.h"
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
    s[i] = (char)((x >> 16) & (seed % 3 ? 0xFF : 0x0F));  // some members compress well
  }
  return s;
}

struct Member {
  std::string name, data;
  uint32_t method;
};

// The tree below a folder: relative path -> "D", or "F", the read-only flag, the size and
// a hash of the contents.
using Tree = std::map<std::string, std::string>;

std::string Describe(const std::string &data, bool readOnly = false) {
  uint64_t h = 1469598103934665603ull;
  for (unsigned char c : data) h = (h ^ c) * 1099511628211ull;
  return std::string("F") + (readOnly ? "r " : "w ") + std::to_string(data.size()) + " " +
         std::to_string(h);
}

Tree Snapshot(const std::string &dir) {
  Tree t;
  for (auto &e : fs::recursive_directory_iterator(dir)) {
    std::string rel = fs::relative(e.path(), dir).generic_string();
    if (e.is_directory()) {
      t[rel] = "D";
      continue;
    }
    std::ifstream in(e.path(), std::ios::binary);
    std::string data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    bool ro = (fs::status(e.path()).permissions() & fs::perms::owner_write) == fs::perms::none;
    t[rel] = Describe(data, ro);
  }
  return t;
}

struct Blocker {
  uint32_t step, index;
  RT_Handle reached, go;
  int fail;  // fail the step instead of blocking
};

int BlockOrFail(void *context, uint32_t step, uint32_t index) {
  auto *b = (Blocker *)context;
  if (step != b->step || index != b->index) return 0;
  if (b->fail) return 1;
  RT_EventSet(b->reached, 1);
  RT_Wait(b->go, RT_INFINITE);
  return 0;
}

uint64_t g_freeBytes;
uint32_t FakeFree(const char *root, uint64_t *bytes) {
  *bytes = g_freeBytes;
  return RT_OK;
}
uint32_t NoFree(const char *, uint64_t *) { return RT_ERR_FAIL; }
std::string g_root;
uint32_t SeenRoot(const char *root, uint64_t *bytes) {
  g_root = root;
  *bytes = (7ull << 20) + 5;
  return RT_OK;
}

class Engine : public EngineRig {
 protected:
  Engine() : EngineRig("ptch_engine", kTable, sizeof kTable - 1) {}
  void SetUp() override {
    EngineRig::SetUp();
    if (HasFatalFailure()) return;
    fs::create_directories(game);
    g_ptch.installed.distribution = 805;
    // The free-space query fails (as for a game on a network path): every test below that
    // copies shows that the check is then skipped.
    PTCH_SetDiskFreeHook(NoFree);
  }

  void Mount(const std::vector<Member> &members) {
    archive = root + "/patch.cbf";
    CBF_Writer *w = CBF_WriterCreate(archive.c_str(), 1, 0);
    ASSERT_NE(w, nullptr);
    for (auto &m : members) {
      offsets[m.name] = CBF_WriterOffset(w);
      ASSERT_EQ(
          CBF_WriterAddData(w, m.name.c_str(), m.data.data(), m.data.size(), m.method, 0x20, 0), 0u)
          << m.name;
    }
    ASSERT_EQ(CBF_WriterFinish(w), 0u);
    MountArchive(archive);
  }

  // A patch touching existing files (one read-only), new deep folders, a file listed in
  // "patch" and in the distribution's folder, an empty file, stored and LZW members.
  void StandardPatch() {
    pt_test::WriteFile(game + "/game.exe", "old exe");
    pt_test::WriteFile(game + "/data/keep.txt", "untouched");
    pt_test::WriteFile(game + "/data/maps/a.bin", "old map");
    RT_SetAttributes((game + "/data/maps/a.bin").c_str(), RT_ATTR_READONLY);
    members = {{"patch\\Game.exe", Bytes(150000, 1), CBF_WRITE_STORED},
               {"patch\\Data\\Maps\\A.BIN", Bytes(70000, 2), CBF_WRITE_LZW},
               {"patch\\Data\\New\\Deep\\Er\\b.dat", Bytes(200000, 3), CBF_WRITE_LZW},
               {"patch\\empty.txt", "", CBF_WRITE_STORED},
               {"patch\\Sounds\\s.wav", Bytes(65536, 4), CBF_WRITE_STORED},
               {"Distributions\\805\\Data\\Maps\\A.BIN", Bytes(90000, 5), CBF_WRITE_LZW},
               {"Distributions\\Other\\never.txt", "x", CBF_WRITE_STORED}};
    Mount(members);
  }

  Tree Expected() {
    Tree t = Snapshot(game);
    t["game.exe"] = Describe(members[0].data);
    t["data/maps/a.bin"] = Describe(members[5].data);
    t["data/new"] = t["data/new/deep"] = t["data/new/deep/er"] = "D";
    t["data/new/deep/er/b.dat"] = Describe(members[2].data);
    t["empty.txt"] = Describe("");
    t["sounds"] = "D";
    t["sounds/s.wav"] = Describe(members[4].data);
    return t;
  }

  // Starts the copy and polls until the end is reported, checking what every poll sees.
  uint32_t Run() {
    EXPECT_EQ(PTCH_StartCopy(&cs, "patch"), 1);
    return Finish();
  }
  uint32_t Finish() {
    uint32_t result;
    PTCH_CopyProgress p, last = {};
    int polls = 0;
    while ((result = PTCH_PollCopy(&cs, &p)) == PTCH_POLL_NONE) {
      EXPECT_EQ(p.state, PTCH_COPY_RUNNING);
      EXPECT_LE(p.fileDone, p.fileSize);
      EXPECT_LE(p.totalDone, p.totalSize);
      EXPECT_LE(p.filePercent, 100u);
      EXPECT_LE(p.totalPercent, 100u);
      EXPECT_GE(p.totalDone, last.totalDone);
      if (polls++ > 0) {
        EXPECT_EQ(p.totalSize, last.totalSize);
      }
      last = p;
      RT_Sleep(0);
    }
    EXPECT_EQ(p.state, PTCH_COPY_REPORTED);
    EXPECT_EQ(cs.state, PTCH_COPY_REPORTED);
    EXPECT_EQ(g_ptch.workerThread, nullptr);
    EXPECT_EQ(PTCH_PollCopy(&cs, &p), PTCH_POLL_NONE);  // reported once only
    final = p;
    return result;
  }

  uint32_t PatchVersion() {
    VersionRecord r;
    if (!PTCH_VersionGet(&r)) return 0;
    uint32_t v = r.patchVersion;
    PTCH_VersionFree(&r);
    return v;
  }

  std::string archive;
  std::vector<Member> members;
  std::map<std::string, uint64_t> offsets;
  PTCH_CopyProgress final;
  pt_test::BoxRecorder prompts{RT_IDCANCEL};  // the file prompts give up
};

TEST_F(Engine, AppliesAPatch) {
  StandardPatch();
  Tree expect = Expected();
  ASSERT_EQ(Run(), PTCH_POLL_SUCCEEDED);
  EXPECT_EQ(Snapshot(game), expect);  // no temporary or backup file left
  uint64_t total = 0;
  for (int i : {0, 1, 2, 3, 4, 5}) total += members[i].data.size();
  EXPECT_EQ(final.totalSize, total);
  EXPECT_EQ(final.totalDone, total);
  EXPECT_EQ(final.totalPercent, 100u);
  EXPECT_EQ(cs.fileList, nullptr);  // the worker destroyed it
  EXPECT_EQ(PatchVersion(), 101u);
  EXPECT_EQ(prompts.boxes.size(), 0u);
}

// The whole road with the archive tool: a folder packed with `cbf pack` is applied to the
// game folder by the engine alone.
TEST_F(Engine, AppliesAnArchiveMadeByCbfPack) {
  const fs::path tool = PT_CBF_TOOL;  // built before this program
  ASSERT_TRUE(fs::exists(tool)) << "no cbf tool at " << tool;
  std::string src = root + "/src";
  pt_test::WriteFile(src + "/patch/Game.exe", Bytes(100000, 11));
  pt_test::WriteFile(src + "/patch/Data/Maps/Level1.map", Bytes(300000, 12));
  pt_test::WriteFile(src + "/patch/Data/readme.txt", "hello");
  pt_test::WriteFile(src + "/Distributions/805/Data/Maps/Level1.map", Bytes(1000, 13));
  pt_test::WriteFile(game + "/game.exe", "old");
  RT_SetAttributes((game + "/game.exe").c_str(), RT_ATTR_READONLY);
  archive = root + "/patch.cbf";
  std::string cmd = "'" + tool.string() + "' pack '" + archive + "' '" + src + "' --method lzw";
  std::string output;
  ASSERT_EQ(pt_test::RunShell(cmd, &output), 0) << cmd << "\n" << output;
  BF_Settings s = {"*.cbf", root.c_str(), nullptr, 0, 0, 0, 0};
  ASSERT_EQ(BF_Init(&s), 1);
  ASSERT_EQ(BF_AddArchive(archive.c_str(), BF_MOUNT_APPEND), 0u);
  ASSERT_EQ(Run(), PTCH_POLL_SUCCEEDED);
  Tree expect = {{"game.exe", Describe(Bytes(100000, 11))},
                 {"data", "D"},
                 {"data/maps", "D"},
                 {"data/maps/level1.map", Describe(Bytes(1000, 13))},
                 {"data/readme.txt", Describe("hello")}};
  EXPECT_EQ(Snapshot(game), expect);
  EXPECT_EQ(PatchVersion(), 101u);
}

TEST_F(Engine, EmptyListReachesSuccess) {
  Mount({{"patcher.txt", "x", CBF_WRITE_STORED}});
  Tree before = Snapshot(game);
  ASSERT_EQ(Run(), PTCH_POLL_SUCCEEDED);
  EXPECT_EQ(Snapshot(game), before);
  EXPECT_EQ(final.totalSize, 0u);
  EXPECT_EQ(final.filePercent, 0u);
  EXPECT_EQ(final.totalPercent, 0u);
  EXPECT_EQ(PatchVersion(), 101u);
}

TEST_F(Engine, FreeSpace) {
  // 3 MiB + 1 byte needs 3 MB; 5 GiB needs 5120 MB (a 32-bit total would wrap to 1024).
  pt_test::WriteFile(root + "/big.bin", std::string(3 * 1048576 + 1, 'b'));
  archive = root + "/patch.cbf";
  CBF_Writer *w = CBF_WriterCreate(archive.c_str(), 1, 0);
  ASSERT_EQ(CBF_WriterAddFile(w, "patch\\big.bin", (root + "/big.bin").c_str(), CBF_WRITE_STORED),
            0u);
  ASSERT_EQ(CBF_WriterFinish(w), 0u);
  BF_Settings s = {"*.cbf", root.c_str(), nullptr, 0, 0, 0, 0};
  ASSERT_EQ(BF_Init(&s), 1);
  ASSERT_EQ(BF_AddArchive(archive.c_str(), BF_MOUNT_APPEND), 0u);
  RT_StrCpy(g_ptch.gameDir, "c:\\games\\ranmoor");  // refused before anything is written
  PTCH_SetDiskFreeHook(FakeFree);
  g_freeBytes = 3 * 1048576 + 1048575;  // 3 MB: equal counts as too little
  EXPECT_EQ(PTCH_StartCopy(&cs, "patch"), 0);
  EXPECT_EQ(Error(), "Not enough room on C:: 3 MB free, 3 MB needed");
  EXPECT_EQ(cs.state, PTCH_COPY_IDLE);
  EXPECT_EQ(g_ptch.workerThread, nullptr);
  // A translation whose conversions do not match the three texts is shown as it stands.
  for (const char *text : {"No room on %s: %d MB free", "%s: %s free, %s needed, %s short"}) {
    ML_SetString(194, text);
    EXPECT_EQ(PTCH_StartCopy(&cs, "patch"), 0);
    EXPECT_EQ(Error(), text);
  }
  ML_SetString(194, "Not enough room on %s: %s free, %s needed");

  RT_StrCpy(g_ptch.gameDir, game.c_str());
  g_freeBytes = 4 * 1048576;  // 4 MB: accepted
  ASSERT_EQ(Run(), PTCH_POLL_SUCCEEDED);
  EXPECT_EQ(fs::file_size(game + "/big.bin"), 3u * 1048576 + 1);

  // A sparse plain file of 5 GiB, listed with plain-file search on.
  BF_Done();
  fs::remove(archive);
  fs::remove(root + "/big.bin");
  fs::create_directories(root + "/patch");
  { std::ofstream(root + "/patch/huge.bin"); }
  fs::resize_file(root + "/patch/huge.bin", 5ull << 30);
  BF_Settings plain = {"*.cbf", root.c_str(), nullptr, 1, 0, 0, 0};
  ASSERT_EQ(BF_Init(&plain), 1);
  RT_StrCpy(g_ptch.gameDir, "d:\\x");
  g_freeBytes = 5000ull << 20;
  PTCH_CopyStateDone(&cs);
  ASSERT_EQ(PTCH_CopyStateInit(&cs), 1);
  EXPECT_EQ(PTCH_StartCopy(&cs, "patch"), 0);
  EXPECT_EQ(Error(), "Not enough room on D:: 5000 MB free, 5120 MB needed");
}

TEST_F(Engine, FreeSpaceQuery) {
  uint64_t mb = 0;
  PTCH_SetDiskFreeHook(nullptr);
  EXPECT_EQ(PTCH_GetDiskFreeMB(game.c_str(), &mb), 1);  // posix: the path itself
  PTCH_SetDiskFreeHook(SeenRoot);
  EXPECT_EQ(PTCH_GetDiskFreeMB("c:\\games\\ranmoor", &mb), 1);
  EXPECT_EQ(g_root, "c:\\");
  PTCH_GetDiskFreeMB("\\\\server\\share\\game", &mb);
  EXPECT_EQ(g_root, "\\\\\\");  // not a drive root: Windows refuses it (win32 test)
  EXPECT_EQ(mb, 7u);
}

TEST_F(Engine, UnsafeDestinationRefusesTheWholeList) {
  Mount({{"patch\\a.txt", "a", CBF_WRITE_STORED},
         {"patch\\..\\evil.txt", "e", CBF_WRITE_STORED},
         {"patch\\z.txt", "z", CBF_WRITE_STORED}});
  Tree before = Snapshot(root);
  EXPECT_EQ(PTCH_StartCopy(&cs, "patch"), 0);
  EXPECT_EQ(Error(), "Cannot create file\n" + game + "\\..\\evil.txt");
  EXPECT_EQ(Snapshot(root), before);
  EXPECT_EQ(cs.fileList, nullptr);
  EXPECT_EQ(g_ptch.workerThread, nullptr);
}

TEST(EngineNames, CheckDestination) {
  struct {
    const char *name;
    int ok;
  } cases[] = {{"data\\maps\\a.bin", 1},
               {"a.txt", 1},
               {"data/sub/a.txt", 1},
               {"..\\a", 0},
               {"data\\..\\..\\a", 0},
               {"data/../a", 0},
               {"c:\\windows\\a", 0},
               {"c:a", 0},
               {"\\a", 0},
               {"/a", 0},
               {"a\\\\b", 0},
               {"a\\", 0},
               {"a<b", 0},
               {"a>b", 0},
               {"a\"b", 0},
               {"a|b", 0},
               {"a?b", 0},
               {"a*b", 0},
               {"a\tb", 0},
               {"", 0},
               {"con", 0},
               {"data\\nul.txt", 0},
               {"com1", 0},
               {"LPT9.x", 0},
               {"aux .txt", 0},
               {"com0", 1},
               {"console", 1},
               {"conx.txt", 1},
               {"data\\.\\a", 0}};
  for (auto &c : cases) EXPECT_EQ(PTCH_CheckDestination("c:\\game", c.name), c.ok) << c.name;
  std::string longName(240, 'x');
  EXPECT_EQ(PTCH_CheckDestination("c:\\game", longName.c_str()), 1);
  EXPECT_EQ(PTCH_CheckDestination("c:\\games\\ranmoor", longName.c_str()), 0);
}

TEST_F(Engine, FailureAtTheNthStepLeavesTheGameAsBefore) {
  StandardPatch();
  Tree before = Snapshot(game);
  struct {
    uint32_t step, index;
    const char *error;
  } cases[] = {{PTCH_STEP_CREATE, 0, "Cannot create file\n"},
               {PTCH_STEP_CREATE, 3, "Cannot create file\n"},
               {PTCH_STEP_WRITE, 0, "Cannot write file\n"},
               {PTCH_STEP_WRITE, 3, "Cannot write file\n"},
               {PTCH_STEP_WRITE, 5, "Cannot write file\n"},
               {PTCH_STEP_REPLACE, 0, "Cannot create file\n"},
               {PTCH_STEP_REPLACE, 2, "Cannot create file\n"},
               {PTCH_STEP_REPLACE, 4, "Cannot create file\n"}};
  for (auto &c : cases) {
    Blocker b = {c.step, c.index, nullptr, nullptr, 1};
    PTCH_SetFaultHook(BlockOrFail, &b);
    EXPECT_EQ(Run(), PTCH_POLL_FAILED) << c.step << " " << c.index;
    EXPECT_EQ(Snapshot(game), before) << c.step << " " << c.index;
    EXPECT_EQ(Error().rfind(c.error, 0), 0u) << Error();
    EXPECT_NE(cs.fileList, nullptr);  // stays with the page
    EXPECT_EQ(PatchVersion(), 0u);
  }
  PTCH_SetFaultHook(nullptr, nullptr);
  ASSERT_EQ(Run(), PTCH_POLL_SUCCEEDED);  // the same page can still copy afterwards
  EXPECT_EQ(Snapshot(game), Expected());
}

TEST_F(Engine, ReplacementThatFailsIsUndone) {
  // The third destination is a folder in the game: the first two are replaced already
  // when its replacement fails, and must be put back (the read-only one read-only).
  pt_test::WriteFile(game + "/a.txt", "old a");
  pt_test::WriteFile(game + "/b.txt", "old b");
  RT_SetAttributes((game + "/b.txt").c_str(), RT_ATTR_READONLY);
  pt_test::WriteFile(game + "/c.txt/inside", "a folder");
  Mount({{"patch\\a.txt", "new a", CBF_WRITE_STORED},
         {"patch\\b.txt", "new b", CBF_WRITE_LZW},
         {"patch\\c.txt", "new c", CBF_WRITE_STORED},
         {"patch\\d\\e.txt", "new e", CBF_WRITE_STORED}});
  Tree before = Snapshot(game);
  EXPECT_EQ(Run(), PTCH_POLL_FAILED);
  EXPECT_EQ(Snapshot(game), before);
  EXPECT_EQ(Error(), "Cannot create file\n" + game + "\\c.txt");
}

TEST_F(Engine, TruncatedMemberFails) {
  StandardPatch();
  Tree before = Snapshot(game);
  // The archive stays open with its index read; cut it inside the third member's data.
  fs::resize_file(archive, offsets["patch\\Data\\New\\Deep\\Er\\b.dat"] + 1000);
  EXPECT_EQ(Run(), PTCH_POLL_FAILED);
  EXPECT_EQ(Snapshot(game), before);
}

TEST_F(Engine, StopMidCopy) {
  StandardPatch();
  Tree before = Snapshot(game);
  for (uint32_t step : {PTCH_STEP_CREATE, PTCH_STEP_WRITE}) {
    Blocker b = {step, 1, RT_EventCreate(), RT_EventCreate(), 0};
    PTCH_SetFaultHook(BlockOrFail, &b);
    ASSERT_EQ(PTCH_StartCopy(&cs, "patch"), 1);
    if (RT_Wait(b.reached, 20000) != RT_OK) {
      RT_EventSet(b.go, 1);
      FAIL() << "the worker never reached file 1";
    }
    PTCH_CopyProgress p;
    EXPECT_EQ(PTCH_PollCopy(&cs, &p), PTCH_POLL_NONE);
    EXPECT_EQ(p.state, PTCH_COPY_RUNNING);
    EXPECT_STREQ(p.currentFile, "data\\new\\deep\\er\\b.dat");
    EXPECT_EQ(p.fileSize, 200000u);
    PTCH_RequestStop(&cs);
    RT_EventSet(b.go, 1);
    EXPECT_EQ(PTCH_StopCopy(&cs), PTCH_POLL_FAILED);
    EXPECT_EQ(cs.state, PTCH_COPY_REPORTED);
    EXPECT_EQ(g_ptch.workerThread, nullptr);
    EXPECT_EQ(Snapshot(game), before);
    EXPECT_EQ(PatchVersion(), 0u);
    RT_EventClose(b.reached);
    RT_EventClose(b.go);
  }
  PTCH_SetFaultHook(nullptr, nullptr);
  EXPECT_EQ(PTCH_StopCopy(&cs), PTCH_POLL_NONE);  // no worker
}

TEST_F(Engine, StopAfterTheCopyFinishedStillRecordsTheVersion) {
  StandardPatch();
  ASSERT_EQ(PTCH_StartCopy(&cs, "patch"), 1);
  for (;;) {  // wait for the end without reporting it
    RT_MutexWait(cs.lock, RT_INFINITE);
    uint32_t state = cs.state;
    RT_MutexRelease(cs.lock);
    if (state != PTCH_COPY_RUNNING) break;
    RT_Sleep(1);
  }
  EXPECT_EQ(PTCH_StopCopy(&cs), PTCH_POLL_SUCCEEDED);
  EXPECT_EQ(PatchVersion(), 101u);
  EXPECT_EQ(Snapshot(game), Expected());
}

TEST_F(Engine, MissingMemberEndsWithoutAnErrorText) {
  // A list naming a member the archive does not hold: the file prompt, which the user
  // cancels, ends the copy as failed without an error text.
  Mount({{"patch\\a.txt", "a", CBF_WRITE_STORED}});
  RT_List *list = nullptr;
  uint64_t total = 0;
  ASSERT_EQ(PTCH_BuildFileList("patch", 0, &list, &total), 1);
  uintptr_t data;
  ASSERT_EQ(RT_ListGet(list, 0, &data), 0u);
  RT_Free(((FileItem *)data)->source);
  ((FileItem *)data)->source = (char *)RT_Alloc(16, "test", "TEST");
  RT_StrCpy(((FileItem *)data)->source, "patch\\gone.txt");
  RT_ListRelease(list, 0);
  PTCH_CopyParams p = {cs.startEvent,  cs.lock,       g_ptch.gameDir,    list,
                       cs.currentFile, &cs.state,     &cs.fileSize,      &cs.fileDone,
                       &cs.totalSize,  &cs.totalDone, &cs.stopRequested, 0};
  g_ptch.errorText[0] = u'x';
  EXPECT_EQ(PTCH_CopyThread(&p), 1u);
  EXPECT_EQ(cs.state, PTCH_COPY_FAILED);
  EXPECT_GE(prompts.boxes.size(), 1u);
  EXPECT_EQ(Error(), "");
  EXPECT_TRUE(fs::is_empty(game));
  RT_ListDestroy(list, 1, 0);
}

TEST_F(Engine, OpenDestFile) {
  std::string ro = game + "/ro.txt";
  pt_test::WriteFile(ro, "read only");
  RT_SetAttributes(ro.c_str(), RT_ATTR_READONLY);
  std::string paths[] = {ro, game + "\\new\\a\\b\\c\\deep.txt", game + "\\plain.txt"};
  for (auto &path : paths) {
    RT_Handle f = PTCH_OpenDestFile(path.c_str());
    ASSERT_NE(f, nullptr) << path;
    EXPECT_EQ(RT_FileWrite(f, "new", 3), 0u);
    RT_FileClose(f);
    EXPECT_EQ(RT_GetAttributes(path.c_str()) & RT_ATTR_READONLY, 0u) << path;
  }
  EXPECT_EQ(Snapshot(game)["ro.txt"], Describe("new"));
  EXPECT_EQ(Snapshot(game)["new/a/b/c/deep.txt"], Describe("new"));
  pt_test::WriteFile(game + "/file", "x");
  EXPECT_EQ(PTCH_OpenDestFile((game + "\\file\\sub\\x.txt").c_str()), nullptr);
}

TEST_F(Engine, RunProgram) {
  std::string dir = root + "/bin dir";
  std::string script = dir + "/game.sh";
  pt_test::WriteFile(
      script, "#!/bin/sh\npwd > out.txt\nfor a in \"$@\"; do echo \"[$a]\" >> out.txt; done\n");
  fs::permissions(script, fs::perms::owner_all);
  std::string out = dir + "/out.txt";
  ASSERT_EQ(PTCH_RunProgram((dir + "\\game.sh").c_str(), "-level \"two words\""), 1);
  for (int i = 0; i < 500 && !fs::exists(out); i++) RT_Sleep(10);
  RT_Sleep(50);
  std::ifstream in(out);
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(text, fs::canonical(dir).string() + "\n[-level]\n[two words]\n");
  EXPECT_EQ(PTCH_RunProgram((dir + "\\missing.exe").c_str(), ""), 0);
}

}  // namespace
