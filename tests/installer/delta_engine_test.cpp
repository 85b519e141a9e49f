// The copy worker's deltas: a patch with deltas (a data file and a CBF archive of the
// game, beside a whole file) installs byte-exact; of two deltas for two accepted old
// contents the matching one is used; a game file the player changed, or a missing one,
// stops the run before anything changes and names it; a file that already has the new
// content is left as it is; a damaged delta leaves the game as it was and names the file.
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
#include "pd_delta.h"
#include "pd_manifest.h"
#include "ptch_app.h"
#include "ptch_engine.h"
#include "ptch_log.h"
#include "ptch_version.h"
#include "rt.h"
#include "temp_dir.h"

namespace fs = std::filesystem;

namespace {

// The only text loaded as ENG. The longer messages expected below about a changed game file and a
// damaged patch are not in it.
const char kTable[] = "#193:\n#ENG Cannot write file\n";

// The same size and seed give the same bytes, so a test can rebuild a content at will. Words are
// added until the size is reached and the last one is cut to fit.
std::string Text(size_t size, uint32_t seed) {
  static const char *words[] = {"mesh ", "door ", "Ranmoor ", "level\r\n", "sound "};
  std::string s;
  uint32_t x = seed;
  while (s.size() < size) {
    x = x * 1103515245u + 12345u;
    // Takes the upper bits, since the low bits of such a generator repeat after a short period.
    s += words[(x >> 16) % 5];
  }
  s.resize(size);
  return s;
}

// Inserts the five-byte marks EDIT0 to EDIT5, so the result is 30 bytes longer and the data behind
// each mark moves. The text must not be empty, because its size is the divisor.
std::string Edit(std::string s, uint32_t seed) {
  for (int i = 0; i < 6; i++) {
    seed = seed * 1103515245u + 12345u;
    s.insert((seed >> 8) % s.size(), "EDIT" + std::to_string(i));
  }
  return s;
}

// Even members are scrambled and odd ones LZW. SetUp edits members 2 and 5, so the archive delta
// meets a change in each kind. Returns the bytes of the finished file.
std::string Archive(const std::string &path, const std::vector<std::string> &members) {
  CBF_Writer *w = CBF_WriterCreate(path.c_str(), 1, 3);
  EXPECT_NE(w, nullptr);
  for (size_t i = 0; i < members.size(); i++)
    EXPECT_EQ(
        CBF_WriterAddData(w, ("m" + std::to_string(i)).c_str(), members[i].data(),
                          members[i].size(), i % 2 ? CBF_WRITE_LZW : CBF_WRITE_SCRAMBLED, 0x20, 0),
        0u);
  EXPECT_EQ(CBF_WriterFinish(w), 0u);
  return pt_test::ReadText(path);
}

// A failed assertion returns from this function only; the caller goes on with the hash unset.
void Hash(const std::string &s, uint8_t out[RT_SHA256_BYTES]) {
  ASSERT_EQ(RT_Sha256(s.data(), s.size(), out), 0u);
}

class DeltaEngine : public EngineRig {
 protected:
  DeltaEngine() : EngineRig("ptch_delta", kTable, sizeof kTable - 1) {}
  // One update: the delta's name in the patch, the game file it updates, that file's content
  // before and after, and the delta made from the two.
  struct Delta {
    std::string source, destination, oldData, newData, bytes;
  };

  void SetUp() override {
    EngineRig::SetUp();
    // A fatal failure in the base SetUp returns only from there, so it has to be asked for here.
    if (HasFatalFailure()) return;
    // With the free-space query failing, the copy does not depend on the room left on the test
    // machine.
    PTCH_SetDiskFreeHook([](const char *, uint64_t *) -> uint32_t { return RT_ERR_FAIL; });
    OpenLog();
    if (HasFatalFailure()) return;

    std::vector<std::string> oldMembers, newMembers;
    for (uint32_t i = 0; i < 8; i++) oldMembers.push_back(Text(9000 + 500 * i, 40 + i));
    newMembers = oldMembers;
    newMembers[2] = Edit(newMembers[2], 7);
    newMembers[5] = Edit(newMembers[5], 8);
    std::string oldCbf = Archive(root + "/old.cbf", oldMembers);
    std::string newCbf = Archive(root + "/new.cbf", newMembers);
    std::string oldData = Text(300000, 5);
    // The order matters: Expected() reads entries 0 and 1 by position, and the damage test passes
    // 1 to Mount() for the archive.
    deltas = {{"Deltas\\0", "data\\world.dat", oldData, Edit(oldData, 9), ""},
              {"Deltas\\1", "data\\assets.cbf", oldCbf, newCbf, ""}};
    for (auto &d : deltas) d.bytes = Make(d.oldData, d.newData);
    pt_test::WriteFile(game + "/data/world.dat", oldData);
    pt_test::WriteFile(game + "/data/assets.cbf", oldCbf);
    pt_test::WriteFile(game + "/game.exe", "old exe");
    whole = Text(5000, 77);
  }

  // The three work files lie in root, beside the game folder, so comparisons of the game tree do
  // not see them.
  std::string Make(const std::string &oldData, const std::string &newData) {
    pt_test::WriteFile(root + "/o", oldData);
    pt_test::WriteFile(root + "/n", newData);
    EXPECT_EQ(PD_DeltaMake((root + "/o").c_str(), (root + "/n").c_str(), (root + "/d").c_str(),
                           nullptr, nullptr, nullptr, 0),
              PD_OK);
    return pt_test::ReadText(root + "/d");
  }

  // patch.cbf: the whole game.exe, the deltas and the manifest; byte `flipAt` of delta
  // `flip` XORed.
  void Mount(int flip = -1, size_t flipAt = 0) {
    PD_Manifest *m = PD_ManifestCreate();
    PD_Entry w = {};
    w.kind = PD_KIND_WHOLE;
    w.size = whole.size();
    Hash(whole, w.sha256);
    w.source = (char *)"patch\\game.exe";
    w.destination = (char *)"game.exe";
    ASSERT_EQ(PD_ManifestAdd(m, &w), 0u);
    for (auto &d : deltas) {
      PD_Entry e = {};
      e.kind = PD_KIND_DELTA;
      // Size and hash describe the finished file, not the delta; the old pair below tells which
      // installed content the delta applies to.
      e.size = d.newData.size();
      Hash(d.newData, e.sha256);
      e.oldSize = d.oldData.size();
      Hash(d.oldData, e.oldSha256);
      e.source = (char *)d.source.c_str();
      e.destination = (char *)d.destination.c_str();
      ASSERT_EQ(PD_ManifestAdd(m, &e), 0u);
    }
    uint8_t *text;
    size_t bytes;
    ASSERT_EQ(PD_ManifestWrite(m, &text, &bytes), 0u);
    PD_ManifestFree(m);
    std::string archive = root + "/patch.cbf";
    CBF_Writer *a = CBF_WriterCreate(archive.c_str(), 1, 0);
    ASSERT_NE(a, nullptr);
    ASSERT_EQ(CBF_WriterAddData(a, "patch\\game.exe", whole.data(), whole.size(), CBF_WRITE_STORED,
                                0x20, 0),
              0u);
    for (size_t i = 0; i < deltas.size(); i++) {
      // Damages a copy, so the next Mount() starts from the intact delta. The byte is changed
      // before the archive is written, so the archive itself is well formed and the fault lies in
      // the delta alone. The default -1 matches no index.
      std::string b = deltas[i].bytes;
      if ((int)i == flip) b[flipAt] ^= 0x10;
      ASSERT_EQ(CBF_WriterAddData(a, deltas[i].source.c_str(), b.data(), b.size(), CBF_WRITE_STORED,
                                  0x20, 0),
                0u);
    }
    ASSERT_EQ(CBF_WriterAddData(a, PD_MANIFEST_NAME, text, bytes, CBF_WRITE_LZW, 0x20, 0), 0u);
    RT_Free(text);
    ASSERT_EQ(CBF_WriterFinish(a), 0u);
    MountArchive(archive);
  }

  // Starts from the game folder as it stands, so call it after the test has set up its files and
  // before Run().
  std::map<std::string, std::string> Expected() {
    auto t = pt_test::TreeContents(game);
    t["game.exe"] = whole;
    t["data/world.dat"] = deltas[0].newData;
    t["data/assets.cbf"] = deltas[1].newData;
    return t;
  }

  std::string whole;
  std::vector<Delta> deltas;
  pt_test::BoxRecorder prompts{RT_IDCANCEL};
};

TEST_F(DeltaEngine, DeltasInstallByteExact) {
  Mount();
  auto expect = Expected();
  ASSERT_EQ(Run(), PTCH_POLL_SUCCEEDED) << Error() << Log();
  EXPECT_EQ(pt_test::TreeContents(game), expect);
  // Progress counts the bytes of the new files, not of the deltas: 5000 for game.exe, 300030 for
  // world.dat, and the new archive.
  EXPECT_EQ(cs.totalDone, whole.size() + deltas[0].newData.size() + deltas[1].newData.size());
  EXPECT_NE(Log().find("verify: 3 files verified"), std::string::npos) << Log();
}

TEST_F(DeltaEngine, OfTwoOldContentsTheMatchingDeltaIsUsed) {
  // A second accepted old version of world.dat, the one installed.
  std::string older = Text(280000, 6);
  // Leads to the same new content as delta 0, so the manifest names world.dat twice and Expected()
  // still holds.
  deltas.push_back({"Deltas\\2", "data\\world.dat", older, deltas[0].newData, ""});
  deltas.back().bytes = Make(older, deltas[0].newData);
  pt_test::WriteFile(game + "/data/world.dat", older);
  Mount();
  auto expect = Expected();
  ASSERT_EQ(Run(), PTCH_POLL_SUCCEEDED) << Error() << Log();
  EXPECT_EQ(pt_test::TreeContents(game), expect);
  EXPECT_NE(Log().find("Deltas\\2 makes the new one"), std::string::npos) << Log();
}

// The files listed before assets.cbf could be updated, yet they too must stay as they were.
TEST_F(DeltaEngine, ChangedOrMissingGameFileStopsBeforeAnyChange) {
  for (int missing : {0, 1}) {
    SCOPED_TRACE(missing);
    if (missing)
      fs::remove(game + "/data/assets.cbf");
    else
      pt_test::WriteFile(game + "/data/assets.cbf", deltas[1].oldData + "mod");
    Mount();
    auto before = pt_test::TreeContents(game);
    EXPECT_EQ(Run(), PTCH_POLL_FAILED);
    EXPECT_EQ(pt_test::TreeContents(game), before);
    EXPECT_EQ(Error(),
              "The game file data\\assets.cbf is not the one this patch updates (it was changed "
              "or damaged). Repair or reinstall the game, then run the patch again.");
    // Unmounts the patch, as the next round writes patch.cbf and mounts it again.
    BF_Done();
  }
}

TEST_F(DeltaEngine, FileWithTheNewContentIsLeftAsItIs) {
  // This content no longer matches the old hash of delta 0, only the hash of the result.
  pt_test::WriteFile(game + "/data/world.dat", deltas[0].newData);
  Mount();
  auto expect = Expected();
  ASSERT_EQ(Run(), PTCH_POLL_SUCCEEDED) << Error() << Log();
  EXPECT_EQ(pt_test::TreeContents(game), expect);
  EXPECT_NE(Log().find("world.dat already has the new content; left as it is"), std::string::npos)
      << Log();
  // Success alone would not show that the delta was left unused.
  EXPECT_EQ(Log().find("Deltas\\0 makes"), std::string::npos);
}

TEST_F(DeltaEngine, DamagedDeltaLeavesTheGameAsItWas) {
  // A byte near the start, one further in and the last but one. The size_t casts give the list a
  // single type, which the loop needs.
  for (size_t at : {size_t(3), size_t(60), deltas[1].bytes.size() - 2}) {
    SCOPED_TRACE(at);
    Mount(1, at);
    auto before = pt_test::TreeContents(game);
    EXPECT_EQ(Run(), PTCH_POLL_FAILED);
    // The delta for world.dat is intact, but it must not be installed without the other.
    EXPECT_EQ(pt_test::TreeContents(game), before);
    EXPECT_EQ(Error(), "The patch is damaged: data\\assets.cbf Download it again.");
    BF_Done();
  }
}

}  // namespace
