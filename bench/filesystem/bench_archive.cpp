// Archive benchmarks, each beside its peer in one run, with the ratios printed at the end:
//   - LZW decoding against zlib's inflate of the same 64 MiB (text-like, binary-like);
//   - reading a 256 MiB LZW member through BF_Read in 64 KiB pieces against the decoder
//     alone, and against a 64 MiB member (linearity);
//   - mounting an archive of 100,000 members against `unzip -l` of a zip of the same names.
#include <benchmark/benchmark.h>
#include <zlib.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "bf.h"
#include "cbf_format.h"
#include "cbf_write.h"
#include "lzw.h"
#include "rt.h"

namespace {

using Bytes = std::vector<uint8_t>;

Bytes textLike(size_t n) {
  std::mt19937 rng(1);
  std::vector<std::string> words;
  const char *syll[] = {"ra", "mo", "or", "ka", "tel", "an", "dre", "lo", "vi", "su", "en", "th"};
  for (int i = 0; i < 3000; i++) {
    std::string w;
    int k = 1 + rng() % 4;
    for (int j = 0; j < k; j++) w += syll[rng() % 12];
    words.push_back(w);
  }
  Bytes b;
  b.reserve(n);
  std::geometric_distribution<int> zipf(0.01);
  int col = 0;
  while (b.size() < n) {
    const std::string &w = words[zipf(rng) % words.size()];
    b.insert(b.end(), w.begin(), w.end());
    col += (int)w.size() + 1;
    if (rng() % 17 == 0) b.push_back(',');
    if (col > 70) {
      b.push_back('\r');
      b.push_back('\n');
      col = 0;
    } else {
      b.push_back(' ');
    }
  }
  b.resize(n);
  return b;
}

// Structured binary data: records of ids, coordinates, flags and short tags, as a mesh or
// level file holds them.
Bytes binaryLike(size_t n) {
  std::mt19937 rng(2);
  Bytes b;
  b.reserve(n + 64);
  uint32_t id = 0;
  float x = 0, y = 0, z = 0;
  const char *tags[] = {"WALL", "DOOR", "TREE", "ROCK", "LAMP", "WATR"};
  while (b.size() < n) {
    id += 1 + rng() % 3;
    x += (float)(rng() % 100) / 50.0f - 1.0f;
    y += (float)(rng() % 100) / 200.0f;
    z = (float)(rng() % 8);
    uint16_t flags = (uint16_t)(1u << (rng() % 6));
    uint8_t rec[24];
    memcpy(rec, &id, 4);
    memcpy(rec + 4, &x, 4);
    memcpy(rec + 8, &y, 4);
    memcpy(rec + 12, &z, 4);
    memcpy(rec + 16, &flags, 2);
    memcpy(rec + 18, tags[rng() % 6], 4);
    rec[22] = (uint8_t)(rng() % 4);
    rec[23] = 0;
    b.insert(b.end(), rec, rec + 24);
  }
  b.resize(n);
  return b;
}

struct LzwBlocks {
  std::vector<Bytes> packed;  // each with LZW_INPUT_SLACK zero bytes after it
  std::vector<uint32_t> sizes;
};

LzwBlocks encodeBlocks(const Bytes &data) {
  LzwBlocks out;
  Bytes tmp(LZW_EncodeBound(LZW_MAX_BLOCK));
  for (size_t at = 0; at < data.size(); at += LZW_MAX_BLOCK) {
    uint32_t n = (uint32_t)std::min<size_t>(LZW_MAX_BLOCK, data.size() - at);
    size_t p = LZW_Encode(&data[at], n, tmp.data(), tmp.size());
    Bytes block(tmp.begin(), tmp.begin() + p);
    block.resize(p + LZW_INPUT_SLACK, 0);
    out.packed.push_back(block);
    out.sizes.push_back(n);
  }
  return out;
}

struct Dataset {
  Bytes plain;
  LzwBlocks lzw;
  Bytes zlib;
  size_t lzwBytes = 0;
};

constexpr size_t kDataBytes = 64u << 20;

Dataset &dataset(int kind) {
  static std::map<int, Dataset> sets;
  auto it = sets.find(kind);
  if (it != sets.end()) return it->second;
  Dataset &d = sets[kind];
  d.plain = kind == 0 ? textLike(kDataBytes) : binaryLike(kDataBytes);
  d.lzw = encodeBlocks(d.plain);
  for (auto &b : d.lzw.packed) d.lzwBytes += b.size() - LZW_INPUT_SLACK;
  uLongf len = compressBound(d.plain.size());
  d.zlib.resize(len);
  compress2(d.zlib.data(), &len, d.plain.data(), d.plain.size(), Z_DEFAULT_COMPRESSION);
  d.zlib.resize(len);
  return d;
}

// Decodes every block into one output buffer with one reused context.
void decodeAll(const LzwBlocks &blocks, uint8_t *out) {
  LZW_Context *ctx = LZW_Create(out, 0, nullptr, 0);
  size_t at = 0;
  for (size_t i = 0; i < blocks.packed.size(); i++) {
    LZW_SetBuffers(ctx, out + at, blocks.sizes[i], blocks.packed[i].data(),
                   (uint32_t)(blocks.packed[i].size() - LZW_INPUT_SLACK));
    if (!LZW_Decode(ctx)) abort();
    at += blocks.sizes[i];
  }
  LZW_Free(ctx);
}

void BM_LzwDecode(benchmark::State &state) {
  Dataset &d = dataset((int)state.range(0));
  Bytes out(d.plain.size());
  for (auto _ : state) {
    decodeAll(d.lzw, out.data());
    benchmark::DoNotOptimize(out.data());
  }
  if (out != d.plain) state.SkipWithError("LZW round trip differs");
  state.SetBytesProcessed((int64_t)state.iterations() * d.plain.size());
  state.counters["ratio_packed"] = (double)d.lzwBytes / d.plain.size();
}

void BM_ZlibInflate(benchmark::State &state) {
  Dataset &d = dataset((int)state.range(0));
  Bytes out(d.plain.size());
  for (auto _ : state) {
    uLongf len = out.size();
    if (uncompress(out.data(), &len, d.zlib.data(), d.zlib.size()) != Z_OK) abort();
    benchmark::DoNotOptimize(out.data());
  }
  if (out != d.plain) state.SkipWithError("zlib round trip differs");
  state.SetBytesProcessed((int64_t)state.iterations() * d.plain.size());
  state.counters["ratio_packed"] = (double)d.zlib.size() / d.plain.size();
}

// Fixtures live in the build tree, never in the shared temporary folder.
std::string tempPath(const char *name) {
  static const bool made = RT_DirCreate(BENCH_FIXTURE_DIR) == RT_OK;
  (void)made;
  return std::string(BENCH_FIXTURE_DIR) + name;
}

uint32_t cancelPrompt(void *, const char16_t *, const char16_t *, uint32_t) { return RT_IDCANCEL; }

// An archive with one LZW member of mib MiB of text-like data (written once).
const std::string &memberArchive(int mib) {
  static std::map<int, std::string> paths;
  auto it = paths.find(mib);
  if (it != paths.end()) return it->second;
  std::string path = tempPath(("bench_member_" + std::to_string(mib) + ".cbf").c_str());
  const Bytes &src = dataset(0).plain;
  CBF_Writer *w = CBF_WriterCreate(path.c_str(), 1, 0);
  // The member repeats the 64 MiB text; the writer streams it from memory in pieces.
  Bytes all;
  all.reserve((size_t)mib << 20);
  while (all.size() < ((size_t)mib << 20))
    all.insert(all.end(), src.begin(),
               src.begin() + std::min(src.size(), ((size_t)mib << 20) - all.size()));
  CBF_WriterAddData(w, "member.bin", all.data(), all.size(), CBF_WRITE_LZW, 0x20, 0);
  if (CBF_WriterFinish(w)) abort();
  // On disk before anything is measured, so no write-back runs during the measurement.
  RT_Handle h = RT_FileOpen(path.c_str(), RT_FILE_READ | RT_FILE_WRITE);
  if (h) {
    RT_FileFlush(h);
    RT_FileClose(h);
  }
  return paths[mib] = path;
}

void BM_BfReadLzwMember(benchmark::State &state) {
  int mib = (int)state.range(0);
  const std::string &path = memberArchive(mib);
  BF_Settings s{};
  BF_Init(&s);
  if (BF_AddArchive(path.c_str(), 0)) abort();
  Bytes buf(65536);
  uint64_t total = 0;
  for (auto _ : state) {
    BF_Handle h = BF_OpenEx("member.bin", 0, 0);
    uint64_t got = 0;
    while (uint32_t n = BF_Read(h, buf.data(), (uint32_t)buf.size())) got += n;
    BF_Close(h);
    if (got != ((uint64_t)mib << 20)) abort();
    total += got;
  }
  BF_Done();
  state.SetBytesProcessed((int64_t)total);
}

// The decoder alone over the same member's blocks, read from memory.
void BM_LzwDecodeMember(benchmark::State &state) {
  int mib = (int)state.range(0);
  Dataset &d = dataset(0);
  Bytes out(d.plain.size());
  for (auto _ : state) {
    for (int i = 0; i < mib / 64; i++) decodeAll(d.lzw, out.data());
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed((int64_t)state.iterations() * ((int64_t)mib << 20));
}

// Reads a member whole through BF_Read in 64 KiB pieces; answers the bytes read.
uint64_t readMember(Bytes &buf) {
  BF_Handle h = BF_OpenEx("member.bin", 0, 0);
  uint64_t got = 0;
  while (uint32_t n = BF_Read(h, buf.data(), (uint32_t)buf.size())) got += n;
  BF_Close(h);
  return got;
}

double seconds(std::chrono::steady_clock::time_point since) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

// The same comparisons with the peers interleaved inside each iteration, so that both
// sides meet the same machine load: BF_Read of 256 MiB against the decoder alone on the
// same amount, and BF_Read per byte of a 256 MiB member against a 64 MiB one.
void BM_BfReadInterleaved(benchmark::State &state) {
  const std::string &big = memberArchive(256), &small = memberArchive(64);
  Dataset &d = dataset(0);
  Bytes out(d.plain.size()), buf(65536);
  double tDecoder = 0, tBig = 0, tSmall = 0;
  for (auto _ : state) {
    auto t0 = std::chrono::steady_clock::now();
    for (int i = 0; i < 4; i++) decodeAll(d.lzw, out.data());
    tDecoder += seconds(t0);
    for (const std::string *path : {&big, &small}) {
      BF_Settings s{};
      BF_Init(&s);
      if (BF_AddArchive(path->c_str(), 0)) abort();
      t0 = std::chrono::steady_clock::now();
      uint64_t got = readMember(buf);
      (path == &big ? tBig : tSmall) += seconds(t0);
      BF_Done();
      if (got != (path == &big ? 256u << 20 : 64u << 20)) abort();
    }
  }
  state.counters["bf_over_decoder"] = tDecoder / tBig;  // throughput ratio
  state.counters["per_byte_256_over_64"] = (tSmall * 4) / tBig;
}

constexpr int kMembers = 100000;

std::string memberName(int i) {
  char b[96];
  snprintf(b, sizeof b, "Data\\Region%02d\\Set%03d\\item_%06d.dat", i % 37, (i / 37) % 211, i);
  return b;
}

const std::string &bigArchive() {
  static std::string path;
  if (!path.empty()) return path;
  path = tempPath("bench_100k.cbf");
  CBF_Writer *w = CBF_WriterCreate(path.c_str(), 1, 0);
  for (int i = 0; i < kMembers; i++)
    CBF_WriterAddData(w, memberName(i).c_str(), nullptr, 0, CBF_WRITE_STORED, 0x20, 0);
  if (CBF_WriterFinish(w)) abort();
  return path;
}

// A zip of the same 100,000 names (empty files), made once with the zip program.
const std::string &bigZip() {
  static std::string zip;
  if (!zip.empty()) return zip;
  zip = tempPath("bench_100k.zip");
  std::string root = tempPath("bench_100k_tree");
  if (RT_GetAttributes(zip.c_str()) == RT_ATTR_INVALID) {
    std::string cmd = "rm -rf '" + root + "' && mkdir -p '" + root + "'";
    if (std::system(cmd.c_str())) abort();
    for (int i = 0; i < kMembers; i++) {
      std::string rel = memberName(i);
      for (char &c : rel)
        if (c == '\\') c = '/';
      std::string file = root + "/" + rel;
      std::string folder = file.substr(0, file.rfind('/'));
      std::string sub = root;
      for (size_t at = root.size() + 1; at <= folder.size(); at++)
        if (at == folder.size() || folder[at] == '/') RT_DirCreate(folder.substr(0, at).c_str());
      RT_Handle h = RT_FileCreate(file.c_str());
      if (h) RT_FileClose(h);
    }
    cmd = "cd '" + root + "' && zip -q -r -0 '" + zip + "' Data && rm -rf '" + root + "'";
    if (std::system(cmd.c_str())) abort();
  }
  return zip;
}

void BM_Mount100k(benchmark::State &state) {
  const std::string &path = bigArchive();
  for (auto _ : state) {
    BF_Settings s{};
    BF_Init(&s);
    if (BF_AddArchive(path.c_str(), 0)) abort();
    BF_Done();
  }
  state.SetItemsProcessed((int64_t)state.iterations() * kMembers);
}

void BM_UnzipList100k(benchmark::State &state) {
  std::string cmd = "unzip -l '" + bigZip() + "' > /dev/null";
  for (auto _ : state)
    if (std::system(cmd.c_str())) abort();
  state.SetItemsProcessed((int64_t)state.iterations() * kMembers);
}

BENCHMARK(BM_LzwDecode)->Arg(0)->Arg(1)->ArgName("binary")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ZlibInflate)->Arg(0)->Arg(1)->ArgName("binary")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LzwDecodeMember)->Arg(256)->ArgName("MiB")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BfReadLzwMember)->Arg(64)->Arg(256)->ArgName("MiB")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BfReadInterleaved)->Iterations(8)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Mount100k)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_UnzipList100k)->UseRealTime()->Unit(benchmark::kMillisecond);  // a child process

// Keeps each run's rate so the ratios come from this one run.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  std::map<std::string, double> rate;  // bytes or items per second
  std::map<std::string, double> counter;
  void ReportRuns(const std::vector<Run> &runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run &r : runs) {
      for (const auto &c : r.counters) counter[c.first] = c.second;
      auto b = r.counters.find("bytes_per_second");
      auto i = r.counters.find("items_per_second");
      if (b != r.counters.end()) rate[r.benchmark_name()] = b->second;
      if (i != r.counters.end()) rate[r.benchmark_name()] = i->second;
    }
  }
  // With --benchmark_repetitions the medians are compared.
  double get(const std::string &name) {
    if (rate.count(name + "_median")) return rate[name + "_median"];
    return rate.count(name) ? rate[name] : 0;
  }
  void ratio(const char *what, const std::string &a, const std::string &b, double goal) {
    if (get(a) == 0 || get(b) == 0) {
      printf("%-52s %6s  (goal %s %.2f) NOT MEASURED\n", what, "-", ">=", goal);
      return;
    }
    double r = get(a) / get(b);
    printf("%-52s %6.2f  (goal %s %.2f) %s\n", what, r, ">=", goal, r >= goal ? "met" : "NOT MET");
  }
  void value(const char *what, const std::string &name, double goal) {
    if (!counter.count(name)) {
      printf("%-52s %6s  (goal %s %.2f) NOT MEASURED\n", what, "-", ">=", goal);
      return;
    }
    double r = counter[name];
    printf("%-52s %6.2f  (goal %s %.2f) %s\n", what, r, ">=", goal, r >= goal ? "met" : "NOT MET");
  }
};

}  // namespace

int main(int argc, char **argv) {
  RT_Settings rs{};
  RT_Start(&rs);
  RT_SetMessageBoxHook(cancelPrompt, nullptr);
  benchmark::Initialize(&argc, argv);
  // Every fixture is made before the first measurement.
  dataset(0);
  dataset(1);
  memberArchive(64);
  memberArchive(256);
  bigArchive();
  bigZip();
  RatioReporter rep;
  benchmark::RunSpecifiedBenchmarks(&rep);
  printf("\nratios (this run):\n");
  rep.ratio("LZW decode / zlib inflate, text", "BM_LzwDecode/binary:0", "BM_ZlibInflate/binary:0",
            1.5);
  rep.ratio("LZW decode / zlib inflate, binary", "BM_LzwDecode/binary:1", "BM_ZlibInflate/binary:1",
            1.5);
  rep.ratio("BF_Read 256 MiB member / decoder alone", "BM_BfReadLzwMember/MiB:256",
            "BM_LzwDecodeMember/MiB:256", 0.9);
  rep.ratio("BF_Read per byte, 256 MiB / 64 MiB (linear = 1)", "BM_BfReadLzwMember/MiB:256",
            "BM_BfReadLzwMember/MiB:64", 0.9);
  rep.value("  the same, interleaved: BF_Read / decoder alone", "bf_over_decoder", 0.9);
  rep.value("  the same, interleaved: per byte 256 MiB / 64 MiB", "per_byte_256_over_64", 0.9);
  rep.ratio("mount 100k members / unzip -l (speed)", "BM_Mount100k/real_time",
            "BM_UnzipList100k/real_time", 1.0);
  benchmark::Shutdown();
  RT_Stop();
  return 0;
}
