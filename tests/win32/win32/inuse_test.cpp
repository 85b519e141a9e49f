// Files held by another program, over real Win32 (under Wine): the runtime's failure kind
// for a file opened elsewhere with FILE_SHARE_READ only, and the copy meeting such a file
// held by another process (hold_file.exe): the box names the file, the holder lets go when
// Retry is pressed and the patch completes; Cancel leaves the game as it was. The same for
// the game's program before the copy starts.
#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <string>
#include <vector>

#include "../copy_rig.h"
#include "bf.h"
#include "box_recorder.h"
#include "cbf_write.h"
#include "ml.h"
#include "ptch_app.h"
#include "ptch_engine.h"
#include "rt.h"
#include "rt_files.h"

namespace {

// Every entry below dir ("sub\name"), folders included.
void List(const std::string &dir, const std::string &prefix, std::vector<std::string> &out) {
  RT_FindData d;
  if (RT_Handle find = RT_FindOpen(dir.c_str(), &d)) {
    do {
      out.push_back(prefix + d.name);
      if (d.attributes & RT_ATTR_DIRECTORY) List(dir + "\\" + d.name, prefix + d.name + "\\", out);
    } while (RT_FindNext(find, &d));
    RT_FindClose(find);
  }
}

std::string HolderProgram() {
  char exe[MAX_PATH];
  GetModuleFileNameA(nullptr, exe, MAX_PATH);
  std::string program = exe;
  return program.substr(0, program.find_last_of('\\') + 1) + "hold_file.exe";
}

// Another process that holds a file with FILE_SHARE_READ only until it is released.
class HeldFile {
 public:
  // program: the holder's program file (hold_file.exe beside the test program by default).
  explicit HeldFile(const std::string &path, std::string program = "") {
    static int serial = 0;
    std::string id = std::to_string(GetCurrentProcessId()) + "_" + std::to_string(serial++);
    std::string readyName = "ptch_hold_ready_" + id, releaseName = "ptch_hold_release_" + id;
    ready = CreateEventA(nullptr, TRUE, FALSE, readyName.c_str());
    release = CreateEventA(nullptr, TRUE, FALSE, releaseName.c_str());
    if (program.empty()) program = HolderProgram();
    std::string line = "\"" + program + "\" \"" + path + "\" " + readyName + " " + releaseName;
    STARTUPINFOA si = {};
    si.cb = sizeof si;
    if (!CreateProcessA(program.c_str(), line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                        &si, &pi))
      return;
    CloseHandle(pi.hThread);
    HANDLE both[2] = {ready, pi.hProcess};
    holding = WaitForMultipleObjects(2, both, FALSE, 20000) == WAIT_OBJECT_0;
  }
  // Tells the holder to close the file and waits until it has ended.
  void Release() {
    if (!pi.hProcess) return;
    SetEvent(release);
    WaitForSingleObject(pi.hProcess, 20000);
    released = true;
  }
  ~HeldFile() {
    Release();
    if (pi.hProcess) CloseHandle(pi.hProcess);
    CloseHandle(ready);
    CloseHandle(release);
  }
  bool holding = false, released = false;

 private:
  HANDLE ready, release;
  PROCESS_INFORMATION pi = {};
};

TEST(InUseRuntime, FailureKindOfAHeldFile) {
  std::string root = pt_test::RtTempFolder("ptch_inuse_rt");
  pt_test::RtRemoveTree(root);
  ASSERT_EQ(RT_DirCreate(root.c_str()), 0u);
  std::string held = root + "\\held.txt", to = root + "\\to.txt";
  pt_test::RtWriteFile(held, "held");
  {
    HeldFile holder(held);
    ASSERT_TRUE(holder.holding);
    EXPECT_EQ(RT_FileOpen(held.c_str(), RT_FILE_READ | RT_FILE_WRITE), nullptr);
    EXPECT_EQ(RT_FileLastFailure(), RT_FAILURE_IN_USE);
    EXPECT_EQ(RT_FileCreate(held.c_str()), nullptr);
    EXPECT_EQ(RT_FileLastFailure(), RT_FAILURE_IN_USE);
    EXPECT_NE(RT_FileRename(held.c_str(), to.c_str(), 0), 0u);
    EXPECT_EQ(RT_FileLastFailure(), RT_FAILURE_IN_USE);
    EXPECT_NE(RT_FileDelete(held.c_str(), 0), 0u);
    EXPECT_EQ(RT_FileLastFailure(), RT_FAILURE_IN_USE);
    RT_Handle reader = RT_FileOpen(held.c_str(), RT_FILE_READ);  // reading is shared
    EXPECT_NE(reader, nullptr);
    EXPECT_EQ(RT_FileLastFailure(), RT_FAILURE_NONE);
    RT_FileClose(reader);
  }
  // Access denied on a folder and a missing file are no files in use.
  EXPECT_EQ(RT_FileOpen(root.c_str(), RT_FILE_WRITE), nullptr);
  EXPECT_EQ(RT_FileLastFailure(), RT_FAILURE_OTHER);
  EXPECT_EQ(RT_FileOpen((root + "\\missing").c_str(), RT_FILE_READ), nullptr);
  EXPECT_EQ(RT_FileLastFailure(), RT_FAILURE_OTHER);
  EXPECT_EQ(RT_FileRename(held.c_str(), to.c_str(), 0), 0u);  // free again
  EXPECT_EQ(RT_FileLastFailure(), RT_FAILURE_NONE);
  pt_test::RtRemoveTree(root);
}

const char kTable[] =
    "#192:\n#ENG Cannot create file\n#193:\n#ENG Cannot write file\n#400:\n#ENG Ranmoor.exe\n";

class InUseWin : public pt_test::CopyRig {
 protected:
  InUseWin() : CopyRig("ptch_inuse_win", kTable, sizeof kTable - 1) {}
  void SetUp() override {
    CopyRig::SetUp();
    if (HasFatalFailure()) return;
    ASSERT_EQ(RT_DirCreate((game + "\\data").c_str()), 0u);
    pt_test::RtWriteFile(game + "\\Ranmoor.exe", "old exe");
    pt_test::RtWriteFile(game + "\\data\\a.bin", "old a");
    RT_StrCpy(g_ptch.gameProgram, (game + "\\Ranmoor.exe").c_str());
    std::string archive = root + "\\patch.cbf";
    CBF_Writer *w = CBF_WriterCreate(archive.c_str(), 1, 0);
    ASSERT_NE(w, nullptr);
    const char *const members[][2] = {{"patch\\Data\\a.bin", "new a"}, {"patch\\b.txt", "new b"}};
    for (auto &m : members)
      ASSERT_EQ(CBF_WriterAddData(w, m[0], m[1], RT_StrLen(m[1]), CBF_WRITE_LZW, 0x20, 0), 0u);
    ASSERT_EQ(CBF_WriterFinish(w), 0u);
    MountArchive(archive);
  }
  // The copy to its end: SUCCEEDED, FAILED, or NONE when it did not start.
  uint32_t Run() {
    if (!PTCH_StartCopy(&cs, "patch")) return PTCH_POLL_NONE;
    return Finish();
  }
  std::vector<std::string> Entries() {
    std::vector<std::string> out;
    List(game, "", out);
    std::sort(out.begin(), out.end());
    return out;
  }
  std::string Read(const char *rel) { return pt_test::RtReadAll(game + "\\" + rel, "<missing>"); }
  std::string Box(const char *rel) {
    return game + "\\" + rel + " is in use by another program. Close Ranmoor and press Retry.";
  }
};

TEST_F(InUseWin, HeldGameFileRetryAfterTheHolderLetsGo) {
  HeldFile holder(game + "\\data\\a.bin");
  ASSERT_TRUE(holder.holding);
  pt_test::BoxRecorder boxes;  // Retry once, then Cancel: a holder that stays fails the test
  boxes.answers = {RT_IDRETRY};
  boxes.onBox = [&] { holder.Release(); };  // the player closes the game, then presses Retry
  EXPECT_EQ(Run(), PTCH_POLL_SUCCEEDED);
  ASSERT_EQ(boxes.boxes.size(), 1u);
  EXPECT_EQ(pt_test::Utf8(boxes.boxes[0].text), Box("data\\a.bin"));
  EXPECT_EQ(boxes.boxes[0].caption, u"File in use");
  EXPECT_EQ(boxes.boxes[0].flags & 0xF, RT_MB_RETRYCANCEL);
  EXPECT_EQ(Read("data\\a.bin"), "new a");
  EXPECT_EQ(Read("b.txt"), "new b");
  EXPECT_EQ(Entries(), (std::vector<std::string>{"Ranmoor.exe", "b.txt", "data", "data\\a.bin"}));
}

TEST_F(InUseWin, HeldGameFileCancelLeavesTheGame) {
  HeldFile holder(game + "\\data\\a.bin");
  ASSERT_TRUE(holder.holding);
  pt_test::BoxRecorder boxes;
  boxes.answers = {RT_IDRETRY, RT_IDRETRY, RT_IDCANCEL};  // still held: asked again
  EXPECT_EQ(Run(), PTCH_POLL_FAILED);
  EXPECT_EQ(boxes.boxes.size(), 3u);
  holder.Release();
  EXPECT_EQ(Read("data\\a.bin"), "old a");
  EXPECT_EQ(Entries(), (std::vector<std::string>{"Ranmoor.exe", "data", "data\\a.bin"}));
  char text[PTCH_ERROR_CHARS];
  RT_WideToAnsi(text, g_ptch.errorText);
  EXPECT_EQ(std::string(text),
            game + "\\data\\a.bin is in use by another program. The game was not changed.");
}

TEST_F(InUseWin, RunningGameIsAskedForBeforeTheCopy) {
  {
    HeldFile holder(game + "\\Ranmoor.exe");
    ASSERT_TRUE(holder.holding);
    pt_test::BoxRecorder boxes(RT_IDCANCEL);
    EXPECT_EQ(Run(), PTCH_POLL_NONE);  // Cancel: nothing starts
    ASSERT_EQ(boxes.boxes.size(), 1u);
    EXPECT_EQ(pt_test::Utf8(boxes.boxes[0].text), Box("Ranmoor.exe"));
    EXPECT_EQ(Read("data\\a.bin"), "old a");
    EXPECT_EQ(Entries(), (std::vector<std::string>{"Ranmoor.exe", "data", "data\\a.bin"}));
  }
  HeldFile holder(game + "\\Ranmoor.exe");
  ASSERT_TRUE(holder.holding);
  pt_test::BoxRecorder boxes;  // Retry once, then Cancel: a holder that stays fails the test
  boxes.answers = {RT_IDRETRY};
  boxes.onBox = [&] { holder.Release(); };
  EXPECT_EQ(Run(), PTCH_POLL_SUCCEEDED);
  ASSERT_EQ(boxes.boxes.size(), 1u);
  EXPECT_EQ(pt_test::Utf8(boxes.boxes[0].text), Box("Ranmoor.exe"));
  EXPECT_TRUE(holder.released);
  EXPECT_EQ(Read("data\\a.bin"), "new a");
}

// The game really running: its program file is mapped by the system, which refuses to open
// it for writing.
TEST_F(InUseWin, RunningProgramFileIsInUse) {
  std::string program = game + "\\Ranmoor.exe";
  ASSERT_TRUE(CopyFileA(HolderProgram().c_str(), program.c_str(), FALSE));
  pt_test::RtWriteFile(root + "\\other.txt", "held by the running game");
  HeldFile running(root + "\\other.txt", program);
  ASSERT_TRUE(running.holding);
  EXPECT_EQ(RT_FileOpen(program.c_str(), RT_FILE_READ | RT_FILE_WRITE), nullptr);
  EXPECT_EQ(RT_FileLastFailure(), RT_FAILURE_IN_USE);
  pt_test::BoxRecorder boxes;  // Retry once, then Cancel: a holder that stays fails the test
  boxes.answers = {RT_IDRETRY};
  boxes.onBox = [&] { running.Release(); };  // the player quits the game
  EXPECT_EQ(Run(), PTCH_POLL_SUCCEEDED);
  ASSERT_EQ(boxes.boxes.size(), 1u);
  EXPECT_EQ(pt_test::Utf8(boxes.boxes[0].text), Box("Ranmoor.exe"));
  EXPECT_EQ(Read("data\\a.bin"), "new a");
}

}  // namespace
