// Verification benchmark: SHA-256 of the same 512 MiB (eight files of 64 MiB, in the page
// cache after the first run) by pd_hashfiles (our runtime layer, 64 KiB reads) and by
// sha256sum, each a child process, side by side in one run; the ratio is our rate over
// sha256sum's. Both must print the same digests, or the run fails. The files live in
// build/bench-data/delta below the current directory (PT_BENCH_DATA overrides it).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "bench_ratio.h"
#include "child.h"
#include "rt.h"

namespace {

constexpr int kFiles = 8;
constexpr uint64_t kFileBytes = 64ull << 20;

struct Data {
  std::vector<std::string> files;
  std::string ours;
};

const Data &Prepare() {
  static Data d;
  if (!d.files.empty()) return d;
  const char *env = std::getenv("PT_BENCH_DATA");
  std::string dir = std::string(env && *env ? env : "build/bench-data") + "/delta";
  RunChild({"mkdir", "-p", dir});
  std::mt19937_64 rng(11);
  std::vector<uint64_t> buf(kFileBytes / 8);
  for (int i = 0; i < kFiles; i++) {
    std::string path = dir + "/hash" + std::to_string(i) + ".bin";
    d.files.push_back(path);
    RT_Handle f = RT_FileOpen(path.c_str(), RT_FILE_READ);
    uint64_t size = f ? RT_FileSize(f) : 0;
    if (f) RT_FileClose(f);
    if (size == kFileBytes) continue;
    for (auto &w : buf) w = rng();
    RT_Handle out = RT_FileCreate(path.c_str());
    if (!out || RT_FileWrite(out, buf.data(), (uint32_t)kFileBytes) != RT_OK) std::exit(1);
    RT_FileClose(out);
  }
  char exe[260];
  uint32_t n = RT_GetProgramPath(exe, sizeof exe);
  std::string self(exe, n);
  d.ours = self.substr(0, self.rfind('/') + 1) + "pd_hashfiles";
  return d;
}

std::vector<std::string> Args(const std::string &program) {
  std::vector<std::string> a = {program};
  for (auto &f : Prepare().files) a.push_back(f);
  return a;
}

void Hash(benchmark::State &state, bool ours) {
  const Data &d = Prepare();
  std::vector<std::string> args = Args(ours ? d.ours : "sha256sum");
  for (auto _ : state)
    if (RunChild(args, true).exitCode != 0) {
      state.SkipWithError("the contender failed");
      break;
    }
  state.SetBytesProcessed((int64_t)(state.iterations() * kFiles * kFileBytes));
}

void BM_Ours(benchmark::State &state) { Hash(state, true); }
void BM_Sha256sum(benchmark::State &state) { Hash(state, false); }
BENCHMARK(BM_Ours)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2);
BENCHMARK(BM_Sha256sum)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2);

// Both programs print the same lines for the same files.
bool SameDigests() {
  const Data &d = Prepare();
  auto lines = [](const std::vector<std::string> &args) {
    std::string cmd;
    for (auto &a : args) cmd += "'" + a + "' ";
    std::string out;
    if (FILE *p = popen(cmd.c_str(), "r")) {
      char b[4096];
      for (size_t n; (n = fread(b, 1, sizeof b, p)) > 0;) out.append(b, n);
      if (pclose(p) != 0) out.clear();
    }
    return out;
  };
  std::string a = lines(Args(d.ours)), b = lines(Args("sha256sum"));
  return !a.empty() && a == b;
}

}  // namespace

int main(int argc, char **argv) {
  benchmark::Initialize(&argc, argv);
  if (!SameDigests()) {
    std::fprintf(stderr,
                 "bench_hash: pd_hashfiles or sha256sum failed, or their digests disagree\n");
    return 1;
  }
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  PrintRatio("SHA-256 rate, ours / sha256sum (same files)",
             RatioReporter::Of(reporter.rate, "BM_Ours/min_time:2.000/real_time",
                               "BM_Sha256sum/min_time:2.000/real_time"),
             true, 0.8);
  return 0;
}
