// The copy worker's verification of a patch with a manifest: a good patch installs; a
// flipped byte in a stored or an LZW member, a damaged manifest, a manifest that lacks a
// file or disagrees with one end the copy with the game byte-identical and the error
// naming the file; a patch without a manifest installs and patch.log says that its files
// were not verified.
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
#include "pd_manifest.h"
#include "ptch_app.h"
#include "ptch_engine.h"
#include "ptch_log.h"
#include "ptch_version.h"
#include "rt.h"
#include "temp_dir.h"

namespace fs = std::filesystem;

namespace {

const char kTable[] = "#193:\n#ENG Cannot write file\n";

std::string Bytes(size_t size, uint32_t seed) {
  std::string s(size, 0);
  uint32_t x = seed * 2654435761u + 1;
  for (size_t i = 0; i < size; i++) {
    x = x * 1103515245u + 12345u;
    s[i] = (char)((x >> 16) & (seed % 2 ? 0xFF : 0x0F));  // even seeds compress well
  }
  return s;
}

struct Member {
  std::string name, destination, data;
  uint32_t method;
};

std::string ManifestOf(const std::vector<Member> &members) {
  PD_Manifest *m = PD_ManifestCreate();
  for (auto &x : members) {
    PD_Entry e = {};
    e.kind = PD_KIND_WHOLE;
    e.size = x.data.size();
    EXPECT_EQ(RT_Sha256(x.data.data(), x.data.size(), e.sha256), 0u);
    e.source = (char *)x.name.c_str();
    e.destination = (char *)x.destination.c_str();
    EXPECT_EQ(PD_ManifestAdd(m, &e), 0u) << x.name;
  }
  uint8_t *text;
  size_t bytes;
  EXPECT_EQ(PD_ManifestWrite(m, &text, &bytes), 0u);
  std::string s((char *)text, bytes);
  RT_Free(text);
  PD_ManifestFree(m);
  return s;
}

class Verify : public EngineRig {
 protected:
  Verify() : EngineRig("ptch_verify", kTable, sizeof kTable - 1) {}
  void SetUp() override {
    EngineRig::SetUp();
    if (HasFatalFailure()) return;
    g_ptch.installed.distribution = 805;
    PTCH_SetDiskFreeHook([](const char *, uint64_t *) -> uint32_t { return RT_ERR_FAIL; });
    OpenLog();
    if (HasFatalFailure()) return;
    pt_test::WriteFile(game + "/game.exe", "old exe");
    pt_test::WriteFile(game + "/data/maps/a.bin", "old map");
    pt_test::WriteFile(game + "/data/keep.txt", "untouched");
    members = {{"patch\\Game.exe", "game.exe", Bytes(150000, 1), CBF_WRITE_STORED},
               {"patch\\Data\\Maps\\A.BIN", "data\\maps\\a.bin", Bytes(70000, 2), CBF_WRITE_LZW},
               {"patch\\Data\\New\\b.dat", "data\\new\\b.dat", Bytes(200000, 4), CBF_WRITE_LZW},
               {"patch\\empty.txt", "empty.txt", "", CBF_WRITE_STORED},
               {"Distributions\\805\\Data\\Maps\\A.BIN", "data\\maps\\a.bin", Bytes(90000, 3),
                CBF_WRITE_STORED},
               {"Distributions\\Other\\never.txt", "never.txt", "x", CBF_WRITE_STORED}};
  }

  // Packs the members (and the manifest text, unless it is empty) into patch.cbf, with
  // byte `flip` of member `flipMember`'s stored data XORed (its LZW stream for an LZW
  // member), and mounts it.
  void Mount(const std::string &manifest, int flipMember = -1, uint64_t flipAt = 0) {
    archive = root + "/patch.cbf";
    CBF_Writer *w = CBF_WriterCreate(archive.c_str(), 1, 0);
    ASSERT_NE(w, nullptr);
    std::vector<uint64_t> offsets;
    for (auto &m : members) {
      offsets.push_back(CBF_WriterOffset(w));
      ASSERT_EQ(
          CBF_WriterAddData(w, m.name.c_str(), m.data.data(), m.data.size(), m.method, 0x20, 0),
          0u);
    }
    if (!manifest.empty())
      ASSERT_EQ(CBF_WriterAddData(w, PD_MANIFEST_NAME, manifest.data(), manifest.size(),
                                  CBF_WRITE_LZW, 0x20, 0),
                0u);
    ASSERT_EQ(CBF_WriterFinish(w), 0u);
    if (flipMember >= 0) {
      std::fstream f(archive, std::ios::in | std::ios::out | std::ios::binary);
      f.seekg((std::streamoff)(offsets[flipMember] + flipAt));
      char c = 0;
      f.read(&c, 1);
      c ^= 0x10;
      f.seekp((std::streamoff)(offsets[flipMember] + flipAt));
      f.write(&c, 1);
    }
    MountArchive(archive);
  }

  std::map<std::string, std::string> Expected() {
    auto t = pt_test::TreeContents(game);
    t["game.exe"] = members[0].data;
    t["data/maps/a.bin"] = members[4].data;
    t["data/new"] = "<dir>";
    t["data/new/b.dat"] = members[2].data;
    t["empty.txt"] = "";
    return t;
  }

  std::string archive;
  std::vector<Member> members;
  pt_test::BoxRecorder prompts{RT_IDCANCEL};  // retry prompts of a failed read give up
};

TEST_F(Verify, GoodManifestInstalls) {
  Mount(ManifestOf(members));
  auto expect = Expected();
  ASSERT_EQ(Run(), PTCH_POLL_SUCCEEDED) << Error();
  EXPECT_EQ(pt_test::TreeContents(game), expect);
  std::string log = Log();
  EXPECT_NE(log.find("verify: manifest patch.manifest read, 6 entries"), std::string::npos) << log;
  EXPECT_NE(log.find("verify: 5 files verified"), std::string::npos) << log;
  EXPECT_EQ(log.find("not verified"), std::string::npos);
}

TEST_F(Verify, PatchWithoutManifestInstallsUnverified) {
  Mount("");
  auto expect = Expected();
  ASSERT_EQ(Run(), PTCH_POLL_SUCCEEDED) << Error();
  EXPECT_EQ(pt_test::TreeContents(game), expect);
  EXPECT_NE(Log().find("the patch has no manifest (patch.manifest): its files are not verified"),
            std::string::npos)
      << Log();
}

// One flipped byte in the archive: in a stored (here scrambled, version 1) member, in the
// packed stream of an LZW member, in the last member of the list (every other file is then
// written, none replaced). Whatever the decoder makes of it, nothing changes in the game.
TEST_F(Verify, FlippedByteInAMemberLeavesTheGameAsItWas) {
  const struct {
    int member;
    uint64_t at;
    const char *named;
  } cases[] = {
      {0, 5000, "game.exe"},               // stored
      {1, 12 + 300, "data\\maps\\a.bin"},  // LZW stream of the first block
      {2, 12 + 40, "data\\new\\b.dat"},    // LZW
      {4, 89999, "data\\maps\\a.bin"},     // stored, last byte of the last file copied
  };
  for (auto &c : cases) {
    SCOPED_TRACE(members[c.member].name);
    Mount(ManifestOf(members), c.member, c.at);
    auto before = pt_test::TreeContents(game);
    EXPECT_EQ(Run(), PTCH_POLL_FAILED);
    EXPECT_EQ(pt_test::TreeContents(game), before);
    EXPECT_EQ(Error(), std::string("The patch is damaged: ") + c.named + " Download it again.");
    BF_Done();
  }
}

TEST_F(Verify, DamagedOrIncompleteManifestIsDamaged) {
  std::string good = ManifestOf(members);
  std::vector<Member> lacking(members.begin(), members.end() - 2);  // no distribution files
  std::vector<Member> resized = members, rehashed = members, moved = members;
  resized[2].data += "x";
  rehashed[0].data[7] ^= 1;
  moved[1].destination = "data\\maps\\b.bin";
  const struct {
    std::string manifest;
    const char *named;
  } cases[] = {
      {good.substr(0, good.size() - 1), "patch.manifest"},    // truncated
      {"PDMANIFEST 1\ncount 0\nend\n", "data\\maps\\a.bin"},  // lists nothing: the first found
      {ManifestOf(lacking), "data\\maps\\a.bin"},             // the distribution's file
      {ManifestOf(resized), "data\\new\\b.dat"},
      {ManifestOf(rehashed), "game.exe"},
      {ManifestOf(moved), "data\\maps\\a.bin"},
  };
  for (auto &c : cases) {
    SCOPED_TRACE(c.named);
    Mount(c.manifest);
    auto before = pt_test::TreeContents(game);
    EXPECT_EQ(Run(), PTCH_POLL_FAILED);
    EXPECT_EQ(pt_test::TreeContents(game), before);
    EXPECT_EQ(Error(), std::string("The patch is damaged: ") + c.named + " Download it again.");
    BF_Done();
  }
  // The patch definition's own text, when it sets entry 195 with one "%s".
  ML_SetString(195, "Beschaedigt: %s");
  Mount(cases[0].manifest);
  EXPECT_EQ(Run(), PTCH_POLL_FAILED);
  EXPECT_EQ(Error(), "Beschaedigt: patch.manifest");
}

}  // namespace
