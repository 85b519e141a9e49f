// Delta benchmark: our deltas (pdelta, the patcher's codec) against zstd's own
// `--patch-from -19 --long=31` on three update pairs made here, side by side in one run:
//   archive  a CBF archive of real files of the machine's Debian packages (/usr/lib,
//            /usr/share), stored members scrambled as a game's are, with 2 % of the members
//            changed: half edited in a few places, half replaced by another real file of 64 KiB or
//            more (sizes change, so every later offset shifts);
//   data     a large file of real files with scattered small edits;
//   program  two builds of the patcher: main's build and this tree's when both exist, or
//            PT_BENCH_DELTA_OLD_EXE and PT_BENCH_DELTA_NEW_EXE.
// Ratios: patch size ours / zstd's on each pair (goal <= 1.15); on the archive pair ours /
// the new archive's size, what a patch ships today (goal <= 0.05); applying the archive
// pair: time ours / `zstd -d --patch-from` (goal <= 1.5) and peak memory of the applier in
// MiB (goal <= 600), also on a changed file of PT_BENCH_DELTA_BIG_MIB (3072 by default; 0
// leaves it out) made with level 3. Files live in build/bench-data/delta-pairs
// (PT_BENCH_DATA overrides build/bench-data); PT_BENCH_DELTA_MIB sets the archive's size
// (300).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "bench_ratio.h"
#include "cbf_write.h"
#include "child.h"
#include "delta_files.h"
#include "rt.h"

namespace {

std::string g_dir, g_pdelta;

uint64_t EnvMiB(const char *name, uint64_t fallback) {
  const char *v = std::getenv(name);
  return v && *v ? std::strtoull(v, nullptr, 10) : fallback;
}

std::string ReadFile(const std::string &path) {
  std::string s;
  if (FILE *f = std::fopen(path.c_str(), "rb")) {
    char b[1 << 16];
    for (size_t n; (n = std::fread(b, 1, sizeof b, f)) > 0;) s.append(b, n);
    std::fclose(f);
  }
  return s;
}

bool WriteFile(const std::string &path, const std::string &data) {
  FILE *f = std::fopen(path.c_str(), "wb");
  if (!f) return false;
  bool ok = std::fwrite(data.data(), 1, data.size(), f) == data.size();
  return std::fclose(f) == 0 && ok;
}

// A few small edits: bytes changed, some inserted, some removed.
void Edit(std::string *s, std::mt19937 &rng, int edits) {
  for (int i = 0; i < edits && !s->empty(); i++) {
    size_t at = rng() % s->size();
    switch (rng() % 3) {
      case 0:
        for (size_t k = at; k < std::min(s->size(), at + 16); k++) (*s)[k] ^= 0x21;
        break;
      case 1:
        s->insert(at, std::string(1 + rng() % 40, (char)rng()));
        break;
      default:
        s->erase(at, 1 + rng() % 40);
    }
  }
}

bool MakeArchives(const std::string &oldPath, const std::string &newPath, uint64_t limit) {
  if (DeltaFileSize(oldPath) && DeltaFileSize(newPath)) return true;
  std::vector<std::string> files;
  uint64_t total = 0;
  for (const char *root : {"/usr/lib/x86_64-linux-gnu", "/usr/share", "/usr/lib", "/usr/bin"})
    DeltaCollect(root, &files, &total, limit);
  // Replacement assets: real files the archive does not hold.
  std::vector<std::string> fresh;
  uint64_t freshTotal = 0;
  DeltaCollect("/usr/share", &fresh, &freshTotal, limit / 10);
  fresh.erase(std::remove_if(fresh.begin(), fresh.end(),
                             [](const std::string &f) { return DeltaFileSize(f) < (64u << 10); }),
              fresh.end());
  size_t nextFresh = 0;
  CBF_Writer *o = CBF_WriterCreate(oldPath.c_str(), 1, 1),
             *n = CBF_WriterCreate(newPath.c_str(), 1, 2);
  if (!o || !n) return false;
  std::mt19937 rng(22);
  for (size_t i = 0; i < files.size(); i++) {
    std::string data = ReadFile(files[i]), name = files[i].substr(1);
    std::replace(name.begin(), name.end(), '/', '\\');
    if (name.size() > 250) continue;
    if (CBF_WriterAddData(o, name.c_str(), data.data(), data.size(), CBF_WRITE_STORED, 0x20, 0))
      return false;
    if (rng() % 50 == 0) {  // 2 % of the members: half edited, half replaced
      if (rng() % 2 || fresh.empty())
        Edit(&data, rng, 8);
      else
        data = ReadFile(fresh[nextFresh++ % fresh.size()]);
    }
    if (CBF_WriterAddData(n, name.c_str(), data.data(), data.size(), CBF_WRITE_STORED, 0x20, 0))
      return false;
  }
  return CBF_WriterFinish(o) == 0 && CBF_WriterFinish(n) == 0;
}

bool MakeData(const std::string &oldPath, const std::string &newPath, uint64_t bytes) {
  if (DeltaFileSize(oldPath) && DeltaFileSize(newPath)) return true;
  std::vector<std::string> files;
  uint64_t total = 0;
  DeltaCollect("/usr/share", &files, &total, 2 * bytes);
  std::string data;
  for (size_t i = files.size() / 2; i < files.size() && data.size() < bytes; i++)
    data += ReadFile(files[i]);
  data.resize(std::min<size_t>(data.size(), bytes));
  std::mt19937 rng(33);
  std::string edited = data;
  Edit(&edited, rng, 300);
  return WriteFile(oldPath, data) && WriteFile(newPath, edited);
}

// A file of `mib` MiB (real files repeated with changes so it does not repeat itself
// exactly) and its copy with scattered edits, written in pieces.
bool MakeBig(const std::string &oldPath, const std::string &newPath, uint64_t mib) {
  if (DeltaFileSize(oldPath) == (mib << 20) && DeltaFileSize(newPath)) return true;
  std::vector<std::string> files;
  uint64_t total = 0;
  DeltaCollect("/usr/lib/x86_64-linux-gnu", &files, &total, 256u << 20);
  FILE *o = std::fopen(oldPath.c_str(), "wb"), *n = std::fopen(newPath.c_str(), "wb");
  if (!o || !n) return false;
  std::mt19937 rng(44);
  uint64_t written = 0;
  for (size_t i = 0; written < (mib << 20); i = (i + 1) % files.size()) {
    std::string piece = ReadFile(files[i]);
    for (size_t k = 0; k < piece.size(); k += 4096) piece[k] = (char)rng();
    piece.resize(std::min<uint64_t>(piece.size(), (mib << 20) - written));
    std::fwrite(piece.data(), 1, piece.size(), o);
    if (rng() % 8 == 0) Edit(&piece, rng, 4);
    std::fwrite(piece.data(), 1, piece.size(), n);
    written += piece.size();
  }
  return std::fclose(o) == 0 && std::fclose(n) == 0;
}

struct Pair {
  const char *label;
  std::string oldPath, newPath;
  uint64_t ours = 0, zstd = 0;  // patch bytes
  bool ready = false;
};

std::vector<Pair> g_pairs;

bool MakeDeltas(Pair &p) {
  std::string ours = p.newPath + ".pdd", theirs = p.newPath + ".zst";
  ChildResult a = RunChild({g_pdelta, "make", p.oldPath, p.newPath, ours}, true);
  ChildResult b = RunChild({"zstd", "-q", "-f", "-19", "--long=31", "--patch-from=" + p.oldPath,
                            p.newPath, "-o", theirs},
                           true);
  if (a.exitCode != 0 || b.exitCode != 0) return false;
  // Both must give the new file back.
  std::string back = p.newPath + ".back";
  if (RunChild({g_pdelta, "apply", p.oldPath, ours, back}, true).exitCode != 0 ||
      ReadFile(back) != ReadFile(p.newPath))
    return false;
  p.ours = DeltaFileSize(ours);
  p.zstd = DeltaFileSize(theirs);
  std::printf("%-8s new %llu bytes: ours %llu bytes, zstd --patch-from -19 --long=31 %llu bytes\n",
              p.label, (unsigned long long)DeltaFileSize(p.newPath), (unsigned long long)p.ours,
              (unsigned long long)p.zstd);
  return true;
}

uint64_t g_peakApplyKiB = 0, g_peakBigKiB = 0;

void BM_ApplyOurs(benchmark::State &state) {
  Pair &p = g_pairs[0];
  for (auto _ : state) {
    ChildResult r =
        RunChild({g_pdelta, "apply", p.oldPath, p.newPath + ".pdd", p.newPath + ".back"}, true);
    if (r.exitCode != 0) {
      state.SkipWithError("pdelta apply failed");
      break;
    }
    g_peakApplyKiB = std::max(g_peakApplyKiB, r.peakKiB);
  }
}

void BM_ApplyZstd(benchmark::State &state) {
  Pair &p = g_pairs[0];
  for (auto _ : state)
    if (RunChild({"zstd", "-q", "-f", "-d", "--long=31", "--patch-from=" + p.oldPath,
                  p.newPath + ".zst", "-o", p.newPath + ".zback"},
                 true)
            .exitCode != 0) {
      state.SkipWithError("zstd -d failed");
      break;
    }
}

BENCHMARK(BM_ApplyOurs)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_ApplyZstd)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

}  // namespace

int main(int argc, char **argv) {
  benchmark::Initialize(&argc, argv);
  const char *env = std::getenv("PT_BENCH_DATA");
  g_dir = std::string(env && *env ? env : "build/bench-data") + "/delta-pairs";
  RunChild({"mkdir", "-p", g_dir});
  char exe[260];
  uint32_t n = RT_GetProgramPath(exe, sizeof exe);
  std::string self(exe, n);
  g_pdelta = self.substr(0, self.rfind("/bench/")) + "/tools/pdelta/pdelta";

  uint64_t mib = EnvMiB("PT_BENCH_DELTA_MIB", 300);
  g_pairs.push_back({"archive", g_dir + "/old.cbf", g_dir + "/new.cbf"});
  g_pairs.push_back({"data", g_dir + "/old.dat", g_dir + "/new.dat"});
  std::string here = self.substr(0, self.rfind("/build/"));
  const char *oldExe = std::getenv("PT_BENCH_DELTA_OLD_EXE"),
             *newExe = std::getenv("PT_BENCH_DELTA_NEW_EXE");
  g_pairs.push_back({"program", oldExe ? oldExe : "/work/main/build/win32/installer/patcher.exe",
                     newExe ? newExe : here + "/build/win32/installer/patcher.exe"});
  bool made = MakeArchives(g_pairs[0].oldPath, g_pairs[0].newPath, mib << 20) &&
              MakeData(g_pairs[1].oldPath, g_pairs[1].newPath, 75u << 20);
  if (!made) {
    std::fprintf(stderr, "bench_delta: the fixtures cannot be made in %s\n", g_dir.c_str());
    return 1;
  }
  for (auto &p : g_pairs) {
    if (!DeltaFileSize(p.oldPath) || !DeltaFileSize(p.newPath)) {
      std::printf("%-8s skipped: %s or %s is missing\n", p.label, p.oldPath.c_str(),
                  p.newPath.c_str());
      continue;
    }
    // The program pair's new build is copied beside the others so its deltas stay there.
    if (std::string(p.label) == "program") {
      std::string copy = g_dir + "/new.exe";
      if (!WriteFile(copy, ReadFile(p.newPath))) return 1;
      p.newPath = copy;
    }
    p.ready = MakeDeltas(p);
    if (!p.ready) {
      std::fprintf(stderr, "bench_delta: making or applying the %s deltas failed\n", p.label);
      return 1;
    }
  }

  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);

  uint64_t big = EnvMiB("PT_BENCH_DELTA_BIG_MIB", 3072);
  if (big) {
    std::string o = g_dir + "/big.old", nn = g_dir + "/big.new", d = g_dir + "/big.pdd";
    if (MakeBig(o, nn, big) &&
        RunChild({g_pdelta, "make", o, nn, d, "--level", "3"}, true).exitCode == 0) {
      ChildResult r = RunChild({g_pdelta, "apply", o, d, g_dir + "/big.back"}, true);
      if (r.exitCode == 0 && RunChild({"cmp", "-s", nn, g_dir + "/big.back"}, true).exitCode == 0)
        g_peakBigKiB = r.peakKiB;
      std::printf("big      %llu MiB changed file: delta %llu bytes\n", (unsigned long long)big,
                  (unsigned long long)DeltaFileSize(d));
      RunChild({"rm", "-f", g_dir + "/big.back"});
    }
  }

  for (auto &p : g_pairs) {
    std::string what = std::string("patch size ours / zstd -19 --long=31, ") + p.label;
    PrintRatio(what.c_str(), p.ready && p.zstd ? (double)p.ours / (double)p.zstd : 0, false, 1.15);
  }
  PrintRatio(
      "patch size ours / the new archive shipped whole",
      g_pairs[0].ready ? (double)g_pairs[0].ours / (double)DeltaFileSize(g_pairs[0].newPath) : 0,
      false, 0.05);
  PrintRatio("applying the archive pair, time ours / zstd -d",
             RatioReporter::Of(reporter.seconds, "BM_ApplyOurs/iterations:3/real_time",
                               "BM_ApplyZstd/iterations:3/real_time"),
             false, 1.5);
  PrintRatio("applying the archive pair, peak memory MiB", g_peakApplyKiB / 1024.0, false, 600);
  PrintRatio("applying a large changed file, peak memory MiB", g_peakBigKiB / 1024.0, false, 600);
  return 0;
}
