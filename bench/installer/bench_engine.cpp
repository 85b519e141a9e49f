// Patch engine benchmark: a patch of 2,000 files totalling 1 GiB applied to an empty game
// folder, each beside its peer in one run, with the ratios printed at the end:
//   - stored members (ptch_apply on a stored archive) against `cp -r` of the same tree
//     (which copies inside the kernel with copy_file_range) and against
//     `cp -r --reflink=never` (which copies through user space, as the engine does);
//   - LZW members (ptch_apply on an LZW archive) against `unzip -o` of a zip of the tree.
// Every contender runs as a child process, so its peak resident memory is reported too.
// The data (tree, archives, zip, destination) lives in build/bench-data/installer below
// the current directory (PT_BENCH_DATA overrides it); it is made once and kept, and the
// contenders run in that folder.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "cbf_write.h"
#include "child.h"
#include "rt.h"

namespace {

constexpr int kFiles = 2000;
constexpr uint64_t kTotal = 1ull << 30;

std::string DataDir() {
  const char *d = std::getenv("PT_BENCH_DATA");
  return d && *d ? d : "build/bench-data/installer";
}

void Run(const std::vector<std::string> &args) {
  if (RunChild(args).exitCode != 0) {
    std::fprintf(stderr, "bench_engine: %s failed\n", args[0].c_str());
    std::exit(1);
  }
}

bool Exists(const std::string &path) { return RT_GetAttributes(path.c_str()) != RT_ATTR_INVALID; }

// Text-like bytes (words of a small vocabulary): LZW and deflate both gain on them.
void Fill(std::string &buf, std::mt19937 &rng) {
  static std::vector<std::string> words;
  if (words.empty()) {
    const char *syll[] = {"ra", "mo", "or", "ka", "tel", "an", "dre", "lo", "vi", "su", "en", "th"};
    for (int i = 0; i < 4000; i++) {
      std::string w;
      for (int j = 0, k = 1 + (int)(rng() % 4); j < k; j++) w += syll[rng() % 12];
      words.push_back(w + (rng() % 9 ? " " : "\n"));
    }
  }
  size_t at = 0;
  while (at < buf.size()) {
    const std::string &w = words[rng() % words.size()];
    for (size_t i = 0; i < w.size() && at < buf.size(); i++) buf[at++] = w[i];
  }
}

struct Data {
  std::string dir, tree, stored, lzw, zip, out, apply;
};

// Makes (once) the tree src/patch/dNN/eNN/fNNNN.dat, both archives and the zip.
const Data &Prepare() {
  static Data d;
  if (!d.dir.empty()) return d;
  d.dir = DataDir();
  d.tree = d.dir + "/src/patch";
  d.stored = d.dir + "/stored.cbf";
  d.lzw = d.dir + "/lzw.cbf";
  d.zip = d.dir + "/tree.zip";
  d.out = d.dir + "/out";
  char exe[260];
  uint32_t n = RT_GetProgramPath(exe, sizeof exe);
  d.apply = std::string(exe, n).substr(0, std::string(exe, n).rfind('/') + 1) + "ptch_apply";
  Run({"mkdir", "-p", d.dir});

  std::mt19937 rng(7);
  std::vector<uint64_t> weights(kFiles);
  uint64_t sum = 0;
  for (auto &w : weights) sum += (w = 1 + rng() % 1000);
  std::vector<std::pair<std::string, uint64_t>> files;
  uint64_t used = 0;
  for (int i = 0; i < kFiles; i++) {
    uint64_t size = i + 1 < kFiles ? kTotal * weights[i] / sum : kTotal - used;
    used += size;
    char rel[64];
    std::snprintf(rel, sizeof rel, "d%02d/e%02d/f%04d.dat", i % 20, (i / 20) % 5, i);
    files.push_back({rel, size});
  }
  if (!Exists(d.dir + "/src.done")) {
    std::fprintf(stderr, "bench_engine: writing the 1 GiB tree into %s\n", d.dir.c_str());
    Run({"rm", "-rf", d.dir + "/src"});
    std::string buf;
    for (auto &f : files) {
      std::string path = d.tree + "/" + f.first;
      Run({"mkdir", "-p", path.substr(0, path.rfind('/'))});
      buf.resize(f.second);
      Fill(buf, rng);
      RT_Handle h = RT_FileCreate(path.c_str());
      if (!h || RT_FileWrite(h, buf.data(), (uint32_t)buf.size()) != RT_OK) std::exit(1);
      RT_FileClose(h);
    }
    RT_FileClose(RT_FileCreate((d.dir + "/src.done").c_str()));
  }
  for (auto [path, method] : {std::pair{d.stored, CBF_WRITE_STORED}, {d.lzw, CBF_WRITE_LZW}}) {
    if (Exists(path)) continue;
    std::fprintf(stderr, "bench_engine: packing %s\n", path.c_str());
    // Version 0: stored members are read as they are (version 1 scrambles them).
    CBF_Writer *w = CBF_WriterCreate((path + ".part").c_str(), 0, 0);
    for (auto &f : files) {
      std::string name = "patch\\" + f.first;
      for (char &c : name)
        if (c == '/') c = '\\';
      if (!w || CBF_WriterAddFile(w, name.c_str(), (d.tree + "/" + f.first).c_str(), method))
        std::exit(1);
    }
    if (CBF_WriterFinish(w) != 0) std::exit(1);
    Run({"mv", path + ".part", path});
  }
  if (!Exists(d.zip)) {
    std::fprintf(stderr, "bench_engine: zipping %s\n", d.zip.c_str());
    Run({"sh", "-c",
         "cd '" + d.tree +
             "' && zip -q -r ../../tree.zip.part . && mv ../../tree.zip.part ../../tree.zip"});
  }
  return d;
}

// Runs one contender per iteration into an empty destination (made, and the dirty pages
// of the last run written out, outside the timing).
void Contender(benchmark::State &state, std::vector<std::string> (*args)(const Data &)) {
  const Data &d = Prepare();
  uint64_t peak = 0;
  for (auto _ : state) {
    state.PauseTiming();
    Run({"rm", "-rf", d.out});
    Run({"mkdir", "-p", d.out});
    Run({"sync"});
    state.ResumeTiming();
    ChildResult r = RunChild(args(d));
    if (r.exitCode != 0) {
      state.SkipWithError("the contender failed");
      break;
    }
    if (r.peakKiB > peak) peak = r.peakKiB;
  }
  state.SetBytesProcessed((int64_t)(state.iterations() * kTotal));
  state.counters["peak_MiB"] = (double)peak / 1024.0;
}

void BM_EngineStored(benchmark::State &s) {
  Contender(s, [](const Data &d) { return std::vector<std::string>{d.apply, d.stored, d.out}; });
}
void BM_CpR(benchmark::State &s) {
  Contender(s, [](const Data &d) {
    return std::vector<std::string>{"cp", "-r", d.tree + "/.", d.out};
  });
}
// cp copying through user space (read/write) instead of the kernel's copy_file_range.
void BM_CpRNoReflink(benchmark::State &s) {
  Contender(s, [](const Data &d) {
    return std::vector<std::string>{"cp", "-r", "--reflink=never", d.tree + "/.", d.out};
  });
}
void BM_EngineLzw(benchmark::State &s) {
  Contender(s, [](const Data &d) { return std::vector<std::string>{d.apply, d.lzw, d.out}; });
}
void BM_UnzipO(benchmark::State &s) {
  Contender(s, [](const Data &d) {
    return std::vector<std::string>{"unzip", "-o", "-q", d.zip, "-d", d.out};
  });
}

BENCHMARK(BM_EngineStored)->UseRealTime()->Iterations(5)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CpR)->UseRealTime()->Iterations(5)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CpRNoReflink)->UseRealTime()->Iterations(5)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EngineLzw)->UseRealTime()->Iterations(5)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_UnzipO)->UseRealTime()->Iterations(5)->Unit(benchmark::kMillisecond);

// Keeps each run's time so the ratios come from this one run.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  std::map<std::string, double> seconds;
  void ReportRuns(const std::vector<Run> &runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run &r : runs)
      if (!r.error_occurred) seconds[r.benchmark_name()] = r.GetAdjustedRealTime();
  }
  void Ratio(const char *what, const std::string &a, const std::string &b, double goal) {
    auto key = [this](const std::string &n) {
      for (auto &kv : seconds)
        if (kv.first.rfind(n + "/", 0) == 0) return kv.first;
      return std::string();
    };
    std::string ka = key(a), kb = key(b);
    if (ka.empty() || kb.empty()) {
      std::printf("%-40s %6s  (goal <= %.2f) NOT MEASURED\n", what, "-", goal);
      return;
    }
    double r = seconds[ka] / seconds[kb];
    std::printf("%-40s %6.2f  (goal <= %.2f) %s\n", what, r, goal, r <= goal ? "met" : "NOT MET");
  }
};

}  // namespace

int main(int argc, char **argv) {
  RT_Settings rs{};
  RT_Start(&rs);
  benchmark::Initialize(&argc, argv);
  RatioReporter rep;
  benchmark::RunSpecifiedBenchmarks(&rep);
  std::printf("\ntime ratios (this run):\n");
  rep.Ratio("engine stored / cp -r", "BM_EngineStored", "BM_CpR", 1.2);
  rep.Ratio("engine stored / cp -r --reflink=never", "BM_EngineStored", "BM_CpRNoReflink", 1.2);
  rep.Ratio("engine LZW / unzip -o", "BM_EngineLzw", "BM_UnzipO", 1.0);
  benchmark::Shutdown();
  RT_Stop();
  return 0;
}
