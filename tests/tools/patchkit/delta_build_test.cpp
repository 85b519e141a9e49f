// mkpatch's deltas: a changed large file ships as a delta outside "patch\" (one per
// different old content of the accepted old trees) and the proof installs it on every old
// tree; a file an old tree lacks, a file a distribution folder shadows, a small file and
// --no-delta ship whole; the summary names how each file shipped.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "bf.h"
#include "files.h"
#include "patchkit_rig.h"
#include "pd_manifest.h"
#include "pk_build.h"
#include "rt.h"
#include "temp_dir.h"

namespace fs = std::filesystem;

namespace {

std::string Text(size_t n, uint32_t seed) {
  static const char *w[] = {"harbour ", "ship ", "Ranmoor ", "quay\r\n", "gull "};
  std::string s;
  while (s.size() < n) {
    seed = seed * 1103515245u + 12345u;
    s += w[(seed >> 16) % 5];
  }
  s.resize(n);
  return s;
}

std::string Edit(std::string s, const std::string &mark) {
  for (size_t at = 1000; at < s.size(); at += s.size() / 5) s.insert(at, mark);
  return s;
}

// Members of a patch.cbf: source -> kind ("whole"/"delta") and destination.
std::map<std::string, std::string> Manifest(const std::string &cbf) {
  std::map<std::string, std::string> out;
  PD_Manifest *m = ReadManifest(cbf);
  for (uint32_t i = 0; i < PD_ManifestCount(m); i++) {
    const PD_Entry *e = PD_ManifestAt(m, i);
    out[e->source] = std::string(e->kind == PD_KIND_DELTA ? "delta " : "whole ") + e->destination;
  }
  PD_ManifestFree(m);
  return out;
}

class DeltaBuild : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(root.empty());
    world = Text(400000, 1);
    older = Edit(world, "<1.00>");
    // 1.01 (OLD_GAME) and 1.00 (--old) differ in world.dat; both have rules.dat the same.
    pt_test::WriteFile(oldTree + "/Data/World.dat", world);
    pt_test::WriteFile(v100 + "/Data/World.dat", older);
    rules = Text(200000, 2);
    for (auto &t : {oldTree, v100}) {
      pt_test::WriteFile(t + "/Data/Rules.dat", rules);
      pt_test::WriteFile(t + "/small.txt", "small");
      pt_test::WriteFile(t + "/Ranmoor.exe", "game");
    }
    pt_test::WriteFile(oldTree + "/Data/Only101.dat", Text(100000, 3));  // 1.00 lacks it
    pt_test::WriteFile(newTree + "/Ranmoor.exe", "game");
    pt_test::WriteFile(newTree + "/Data/World.dat", Edit(world, "<1.02>"));
    pt_test::WriteFile(newTree + "/Data/Rules.dat", Edit(rules, "<r>"));
    pt_test::WriteFile(newTree + "/Data/Only101.dat", Edit(Text(100000, 3), "<o>"));
    pt_test::WriteFile(newTree + "/small.txt", "smaller");
    o = TypicalOptions(oldTree, newTree, out);
    o.version.minVersion = 100;
  }

  std::string Report(const PK_Result &r) {
    std::string s;
    for (auto &f : r.files)
      s += f.destination + (f.delta ? " delta " + std::to_string(f.deltas) : " whole: " + f.why) +
           "\n";
    return s;
  }

  pt_test::TempDir tmp{"pk_delta"};
  std::string root = tmp.path, oldTree = root + "/1.01", v100 = root + "/1.00",
              newTree = root + "/1.02", out = root + "/out";
  std::string world, older, rules;
  PK_Options o;
};

TEST_F(DeltaBuild, ChangedFilesShipAsDeltasForEveryOldTree) {
  o.olds = {{"1.00", v100}};
  PK_Result r;
  ASSERT_EQ(PK_Build(o, &r), PK_OK) << (r.problems.empty() ? "" : r.problems[0]);
  EXPECT_EQ(Report(r),
            "data\\only101.dat whole: not in the old tree 1.00\n"
            "data\\rules.dat delta 1\n"
            "data\\world.dat delta 2\n"
            "small.txt whole: its deltas would not save enough\n");
  std::map<std::string, std::string> expect = {
      {"patch\\Data\\Only101.dat", "whole data\\only101.dat"},
      {"patch\\small.txt", "whole small.txt"},
      {"Deltas\\0", "delta data\\rules.dat"},
      {"Deltas\\1", "delta data\\world.dat"},
      {"Deltas\\2", "delta data\\world.dat"}};
  EXPECT_EQ(Manifest(out + "/patch.cbf"), expect);
  // A few edits of 600 KB of data: the patch is a small fraction of the files.
  EXPECT_LT(fs::file_size(out + "/patch.cbf"), 200000u);
}

TEST_F(DeltaBuild, NoDeltaShipsEveryFileWhole) {
  o.deltas = false;
  PK_Result r;
  ASSERT_EQ(PK_Build(o, &r), PK_OK) << (r.problems.empty() ? "" : r.problems[0]);
  for (auto &f : r.files) EXPECT_FALSE(f.delta) << f.destination;
  for (auto &[source, what] : Manifest(out + "/patch.cbf"))
    EXPECT_EQ(what.substr(0, 6), "whole ") << source;
}

TEST_F(DeltaBuild, ProofRunsOnEveryOldTree) {
  // 1.00 has an old Ranmoor.exe that the patch (made against 1.01) does not update: the
  // proof on the 1.00 tree finds it.
  pt_test::WriteFile(v100 + "/Ranmoor.exe", "game 1.00");
  o.olds = {{"1.00", v100}};
  PK_Result r;
  EXPECT_EQ(PK_Build(o, &r), PK_FAILED);
  std::string all;
  for (auto &p : r.problems) all += p + "\n";
  EXPECT_NE(all.find("proof (old tree 1.00)"), std::string::npos) << all;
  EXPECT_NE(all.find("Ranmoor.exe: still the old file"), std::string::npos) << all;
}

}  // namespace
