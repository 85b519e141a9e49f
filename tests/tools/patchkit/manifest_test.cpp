// mkpatch's manifest: every member of patch.cbf (the distributions' too) listed with the
// size and SHA-256 of the new tree's file; the read-back check and the proof refuse a
// manifest that disagrees with the members, naming the file.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "bf.h"
#include "cbf_write.h"
#include "files.h"
#include "patchkit_rig.h"
#include "pd_manifest.h"
#include "pk_build.h"
#include "pk_manifest.h"
#include "pk_proof.h"
#include "rt.h"
#include "temp_dir.h"

namespace fs = std::filesystem;

namespace {

// Test data is hashed here and turned to hex by the same PD_HashToHex that Read uses, so both
// sides of a comparison spell a hash alike. The buffer holds 64 digits and the closing zero.
std::string Sha(const std::string &data) {
  uint8_t d[RT_SHA256_BYTES];
  EXPECT_EQ(RT_Sha256(data.data(), data.size(), d), 0u);
  char hex[65];
  PD_HashToHex(d, hex);
  return hex;
}

// Three trees that lead to each kind of entry: Ranmoor.exe is the same everywhere and must stay
// out of the manifest, Harbour.map changes and New.dat is new in both new trees alike, and
// Legal.txt differs between them, so each distribution needs its own.
class PatchManifest : public ::testing::Test {
 protected:
  void SetUp() override {
    // An empty root would turn the trees into "/old" and "/new" at the top of the file system, so
    // stop before anything is written.
    ASSERT_FALSE(root.empty());
    for (const std::string &t : {oldTree, newTree, distTree})
      pt_test::WriteFile(t + "/Ranmoor.exe", "game");
    pt_test::WriteFile(oldTree + "/Data/Maps/Harbour.map", "old map");
    for (const std::string &t : {newTree, distTree}) {
      pt_test::WriteFile(t + "/Data/Maps/Harbour.map", "new map, longer");
      pt_test::WriteFile(t + "/Data/New.dat", std::string(300000, 'n'));
    }
    pt_test::WriteFile(newTree + "/Legal.txt", "legal");
    pt_test::WriteFile(distTree + "/Legal.txt", "legal of 805");
  }

  // source -> "size sha destination" of the manifest in a patch.cbf.
  std::map<std::string, std::string> Read(const std::string &cbf) {
    std::map<std::string, std::string> out;
    PD_Manifest *m = ReadManifest(cbf);
    for (uint32_t i = 0; i < PD_ManifestCount(m); i++) {
      const PD_Entry *e = PD_ManifestAt(m, i);
      char hex[65];
      PD_HashToHex(e->sha256, hex);
      EXPECT_EQ(e->kind, (uint32_t)PD_KIND_WHOLE);
      // Keyed by source, so the order of entries in the manifest plays no part in the comparison.
      out[e->source] = std::to_string(e->size) + " " + hex + " " + e->destination;
    }
    PD_ManifestFree(m);
    return out;
  }

  // Must stay declared before root: members are initialised in this order, and the paths below are
  // built from tmp.path.
  pt_test::TempDir tmp{"pk_manifest"};
  std::string root = tmp.path, oldTree = root + "/old", newTree = root + "/new",
              distTree = root + "/new805", out = root + "/out";
};

TEST_F(PatchManifest, BuildListsEveryMemberWithTheNewFilesHash) {
  PK_Options o = TypicalOptions(oldTree, newTree, out);
  o.distributions = {{805, distTree}};
  PK_Result r;
  ASSERT_EQ(PK_Build(o, &r), PK_OK) << (r.problems.empty() ? "" : r.problems[0]);
  auto line = [](const std::string &data, const char *dest) {
    return std::to_string(data.size()) + " " + Sha(data) + " " + dest;
  };
  // The source keeps the tree's case behind its archive folder; the destination is lower case
  // without that folder. Harbour.map gives "15 <hash> data\maps\harbour.map", 15 being the length
  // of "new map, longer".
  std::map<std::string, std::string> expect = {
      {"patch\\Data\\Maps\\Harbour.map", line("new map, longer", "data\\maps\\harbour.map")},
      {"patch\\Data\\New.dat", line(std::string(300000, 'n'), "data\\new.dat")},
      {"Distributions\\805\\Legal.txt", line("legal of 805", "legal.txt")},
      {"Distributions\\Other\\Legal.txt", line("legal", "legal.txt")}};
  EXPECT_EQ(Read(out + "/patch.cbf"), expect);
  EXPECT_EQ(r.manifestFiles, 4u);
  EXPECT_EQ(r.layout.members.size(), 4u);  // the manifest is no member of the layout
}

TEST_F(PatchManifest, CheckAndProofRefuseAManifestThatDisagrees) {
  PK_Layout l;
  std::string error;
  ASSERT_TRUE(PK_MakeLayout(oldTree, newTree, {}, &l, &error)) << error;
  std::vector<PK_ManifestFile> files;
  std::string manifest = root + "/" PD_MANIFEST_NAME, cbf = root + "/patch.cbf";
  ASSERT_TRUE(PK_WriteManifest(l.members, manifest, &files, &error)) << error;
  // Rewrites the same cbf with the same members, so the manifest text is all that varies between
  // the checks. An ASSERT in here leaves only the lambda, not the test.
  auto pack = [&](const std::string &manifestText) {
    CBF_Writer *w = CBF_WriterCreate(cbf.c_str(), 1, 0);
    ASSERT_NE(w, nullptr);
    for (auto &m : l.members)
      ASSERT_EQ(CBF_WriterAddFile(w, m.name.c_str(), m.source.c_str(), CBF_WRITE_SMALLEST), 0u);
    ASSERT_EQ(CBF_WriterAddData(w, PD_MANIFEST_NAME, manifestText.data(), manifestText.size(),
                                CBF_WRITE_SMALLEST, 0x20, 0),
              0u);
    ASSERT_EQ(CBF_WriterFinish(w), 0u);
  };
  std::string good = pt_test::ReadText(manifest);
  pack(good);
  std::vector<std::string> problems, diff;
  EXPECT_TRUE(PK_CheckManifest(cbf, files, &problems));
  EXPECT_TRUE(problems.empty());
  // The sound archive has to pass first; otherwise the refusals below could have another cause.
  ASSERT_TRUE(PK_Proof(cbf, oldTree, newTree, 0, root + "/scratch", &diff, &error)) << error;

  // The map's hash one digit off: the read-back check and the engine in the proof name it.
  std::string bad = good;
  size_t at = bad.find("patch\\Data\\Maps\\Harbour.map");
  ASSERT_NE(at, std::string::npos);
  // The hash stands before two "-" fields and the source: "<tab>hash<tab>-<tab>-<tab>patch\...".
  // The inner search finds the tab that ends the hash; the -1 steps over it, so the outer one
  // finds the tab in front, and +1 is the first digit.
  size_t hash = bad.rfind('\t', bad.rfind("\t-\t-\t", at) - 1) + 1;
  // '0' becomes '1' and any other digit '0', so the digit surely changes and is still valid hex.
  bad[hash] = bad[hash] == '0' ? '1' : '0';
  pack(bad);
  EXPECT_FALSE(PK_CheckManifest(cbf, files, &problems));
  ASSERT_EQ(problems.size(), 1u);
  EXPECT_NE(problems[0].find("Harbour.map"), std::string::npos) << problems[0];
  EXPECT_FALSE(PK_Proof(cbf, oldTree, newTree, 0, root + "/scratch", &diff, &error));
  EXPECT_NE(error.find("The patch is damaged: data\\maps\\harbour.map"), std::string::npos)
      << error;

  // A member the manifest does not list.
  files.push_back(files[0]);
  // A copy of a real entry under a new name: four files are now expected while the archive's
  // manifest lists three.
  files.back().source = "patch\\Extra.txt";
  // Back to the good text, or the wrong hash would add a problem of its own to the two expected.
  pack(good);
  problems.clear();
  EXPECT_FALSE(PK_CheckManifest(cbf, files, &problems));
  ASSERT_EQ(problems.size(), 2u);  // the count and the file
  EXPECT_NE(problems[1].find("patch\\Extra.txt is missing"), std::string::npos) << problems[1];
}

}  // namespace
