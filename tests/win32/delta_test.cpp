// Deltas over real Win32 (under Wine): a patch whose delta rebuilds a CBF archive of the
// game member by member installs it byte-exact; a damaged delta, and a game file the
// player changed, leave the game byte-identical and name the file.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "bf.h"
#include "cbf_write.h"
#include "copy_rig.h"
#include "crafted_delta.h"
#include "ml.h"
#include "pd_delta.h"
#include "pd_manifest.h"
#include "ptch_app.h"
#include "ptch_engine.h"
#include "rt.h"
#include "rt_files.h"

namespace {

// Builds n bytes of filler that depend only on n and seed, so both calls of Archive get identical
// text for the members they share. The last word is cut wherever n falls.
std::string Text(size_t n, uint32_t seed) {
  static const char *w[] = {"mesh ", "door ", "Ranmoor ", "level\r\n", "sound "};
  std::string s;
  while (s.size() < n) {
    seed = seed * 1103515245u + 12345u;
    // The word is picked from bits 16 and up because the low bits of a generator modulo 2^32
    // repeat after very few steps.
    s += w[(seed >> 16) % 5];
  }
  s.resize(n);
  return s;
}

// A game archive of ten scrambled and LZW members; the new one changes two of them.
void Archive(const std::string &path, bool changed) {
  CBF_Writer *w = CBF_WriterCreate(path.c_str(), 1, 9);
  ASSERT_NE(w, nullptr);
  for (int i = 0; i < 10; i++) {
    std::string d = Text(30000 + 700 * i, 10 + i);
    // The insertion shifts the rest of the member by 15 bytes: member 3 has 32100 bytes, so its
    // text moves from offset 16050 on. Member 3 is written with CBF_WRITE_LZW and member 6 with
    // CBF_WRITE_STORED, so the delta meets a change in both kinds.
    if (changed && (i == 3 || i == 6)) d.insert(d.size() / 2, "changed in 1.02");
    ASSERT_EQ(CBF_WriterAddData(w, ("Meshes\\m" + std::to_string(i) + ".qmx").c_str(), d.data(),
                                d.size(), i % 2 ? CBF_WRITE_LZW : CBF_WRITE_STORED, 0x20, 0),
              0u);
  }
  ASSERT_EQ(CBF_WriterFinish(w), 0u);
}

class DeltaWin : public pt_test::CopyRig {
 protected:
  DeltaWin() : CopyRig("ptch_delta_win") {}
  void SetUp() override {
    CopyRig::SetUp();
    // A failed ASSERT in the base SetUp only leaves that function, so without this check the
    // archives would be written to folders that may not exist.
    if (HasFatalFailure()) return;
    Archive(game + "\\assets.cbf", false);
    Archive(root + "\\new.cbf", true);
    oldData = pt_test::RtReadAll(game + "\\assets.cbf", "");
    newData = pt_test::RtReadAll(root + "\\new.cbf", "");
    PD_DeltaStats stats{};
    ASSERT_EQ(PD_DeltaMake((game + "\\assets.cbf").c_str(), (root + "\\new.cbf").c_str(),
                           (root + "\\delta").c_str(), nullptr, &stats, nullptr, 0),
              PD_OK);
    ASSERT_EQ(stats.members, 1);
    delta = pt_test::RtReadAll(root + "\\delta", "");
  }
  // Packs the delta and its manifest as the patch and mounts it. A negative flipAt keeps the delta
  // intact; otherwise it must be an index below delta.size(), and the lowest bit of that byte is
  // inverted. The manifest is built from oldData and newData either way, so it still describes the
  // undamaged files.
  void Mount(int flipAt) {
    PD_Manifest *m = PD_ManifestCreate();
    PD_Entry e = {};
    e.kind = PD_KIND_DELTA;
    e.size = newData.size();
    ASSERT_EQ(RT_Sha256(newData.data(), newData.size(), e.sha256), 0u);
    e.oldSize = oldData.size();
    ASSERT_EQ(RT_Sha256(oldData.data(), oldData.size(), e.oldSha256), 0u);
    // The source must equal the member name the delta is stored under below. The casts only drop
    // const, so nothing may write through these two pointers.
    e.source = (char *)"Deltas\\0";
    e.destination = (char *)"assets.cbf";
    ASSERT_EQ(PD_ManifestAdd(m, &e), 0u);
    uint8_t *text;
    size_t bytes;
    ASSERT_EQ(PD_ManifestWrite(m, &text, &bytes), 0u);
    PD_ManifestFree(m);
    // The flip is made in a copy, which leaves the fixture's delta as SetUp read it.
    std::string d = delta;
    if (flipAt >= 0) d[flipAt] ^= 0x01;
    std::string archive = root + "\\patch.cbf";
    CBF_Writer *w = CBF_WriterCreate(archive.c_str(), 1, 0);
    ASSERT_NE(w, nullptr);
    ASSERT_EQ(CBF_WriterAddData(w, "Deltas\\0", d.data(), d.size(), CBF_WRITE_STORED, 0x20, 0), 0u);
    ASSERT_EQ(CBF_WriterAddData(w, PD_MANIFEST_NAME, text, bytes, CBF_WRITE_LZW, 0x20, 0), 0u);
    // The manifest text is a separate allocation that outlives the manifest object and is released
    // once the writer has taken it.
    RT_Free(text);
    ASSERT_EQ(CBF_WriterFinish(w), 0u);
    MountArchive(archive);
  }
  std::string Installed() { return pt_test::RtReadAll(game + "\\assets.cbf", "<missing>"); }

  std::string oldData, newData, delta;
};

TEST_F(DeltaWin, DeltaOfAnArchiveInstallsByteExact) {
  Mount(-1);
  ASSERT_EQ(Run(), PTCH_POLL_SUCCEEDED) << Error();
  // Comparing inside EXPECT_TRUE keeps a mismatch from printing two whole binary archives.
  EXPECT_TRUE(Installed() == newData);
  // Progress counts the bytes of the rebuilt file, not those of the smaller delta read from the
  // patch.
  EXPECT_EQ(cs.totalDone, newData.size());
}

TEST_F(DeltaWin, DamagedDeltaLeavesTheGameAsItWas) {
  Mount((int)delta.size() / 2);
  EXPECT_EQ(Run(), PTCH_POLL_FAILED);
  EXPECT_TRUE(Installed() == oldData);
  EXPECT_EQ(Error(), "The patch is damaged: assets.cbf Download it again.");
}

TEST_F(DeltaWin, GameFileChangedByThePlayerStopsBeforeAnyChange) {
  std::string changed = oldData;
  // One flipped bit keeps the length equal to oldSize, so only the hash of the old file can reveal
  // the difference. The delta and manifest still come from oldData, read in SetUp.
  changed[100] ^= 1;
  pt_test::RtWriteFile(game + "\\assets.cbf", changed);
  Mount(-1);
  EXPECT_EQ(Run(), PTCH_POLL_FAILED);
  EXPECT_TRUE(Installed() == changed);
  EXPECT_NE(Error().find("The game file assets.cbf is not the one this patch updates"),
            std::string::npos)
      << Error();
}

// The Windows build's libzstd carries Debian's security fix: a frame holding a block, or a
// literals section, larger than its window is refused; blocks within it decode.
TEST(DeltaWinDecoder, BlocksLargerThanTheWindowAreRefused) {
  struct Mem {
    std::vector<uint8_t> delta, out;
    size_t at = 0;
  };
  // The expected result turns on the literal count alone: 1000 decodes and 2000 is refused,
  // whether the literals are raw or a run.
  struct Case {
    size_t literals;
    bool run;
    uint32_t expected;
  } cases[] = {{1000, false, PD_OK},
               {1000, true, PD_OK},
               {2000, false, PD_ERR_DELTA_DAMAGED},
               {2000, true, PD_ERR_DELTA_DAMAGED}};
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << c.literals << (c.run ? " run" : " raw"));
    std::vector<uint8_t> content = pt_test::SmallWindowContent(c.literals, c.run, 0x31);
    Mem m;
    m.delta = pt_test::FrameDelta(pt_test::SmallWindowFrame(c.literals, c.run, 0x31), content);
    PD_DeltaIO io{};
    io.context = &m;
    // There is no old file here, so a request for old bytes fails unless it asks for none.
    io.readOld = [](void *, uint64_t, void *, size_t n) { return n == 0 ? 1 : 0; };
    io.readDelta = [](void *x, void *b, size_t n) {
      Mem *mm = (Mem *)x;
      // A read is all or nothing: a request beyond the remaining bytes fails and leaves the
      // position alone. Since at never passes the size, the subtraction cannot wrap.
      if (n > mm->delta.size() - mm->at) return 0;
      std::copy_n(mm->delta.data() + mm->at, n, (uint8_t *)b);
      mm->at += n;
      return 1;
    };
    io.writeNew = [](void *x, const void *b, size_t n) {
      Mem *mm = (Mem *)x;
      mm->out.insert(mm->out.end(), (const uint8_t *)b, (const uint8_t *)b + n);
      return 1;
    };
    uint32_t code = PD_DeltaApply(&io, nullptr, 0);
    EXPECT_EQ(code, c.expected);
    // Output is compared on success only, as a refused frame may already have written part of its
    // content.
    if (code == PD_OK) {
      EXPECT_TRUE(m.out == content);
    }
  }
}

}  // namespace
