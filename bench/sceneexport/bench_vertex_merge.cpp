// Vertex merging as the QMX writer does it, on a corner stream (one vertex per triangle
// corner) from a smooth grid mesh with UV seams: each inner grid vertex is used by six
// corners, seam vertices come twice. Compared in one run with meshoptimizer's
// meshopt_generateVertexRemap (same first-use order) and with the linear first-match rule.
#include <benchmark/benchmark.h>
#include <meshoptimizer.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "bench_ratio.h"
#include "qmx_write.h"

namespace {

constexpr size_t kStride = 32;  // position, normal, one texture coordinate set

// Corner stream of about `triangles` triangles.
std::vector<uint8_t> GridCorners(size_t triangles) {
  size_t q = size_t(std::sqrt(double(triangles) / 2)) + 1;  // quads per side
  std::vector<uint8_t> out;
  out.reserve(q * q * 6 * kStride);
  auto corner = [&](size_t x, size_t y, bool seam) {
    float v[8];
    float fx = float(x) / float(q), fy = float(y) / float(q);
    v[0] = fx * 100, v[1] = fy * 100, v[2] = std::sin(fx * 6) * std::cos(fy * 5) * 4;
    float nx = -std::cos(fx * 6), ny = std::sin(fy * 5), nz = 2;
    float l = std::sqrt(nx * nx + ny * ny + nz * nz);
    v[3] = nx / l, v[4] = ny / l, v[5] = nz / l;
    v[6] = seam ? 1.0f : std::fmod(fx * 16, 1.0f), v[7] = fy;
    size_t at = out.size();
    out.resize(at + kStride);
    std::memcpy(out.data() + at, v, kStride);
  };
  for (size_t y = 0; y < q && out.size() / kStride / 3 < triangles; y++)
    for (size_t x = 0; x < q && out.size() / kStride / 3 < triangles; x++) {
      // A UV seam every 16 quads: the right edge of the quad before it uses u = 1.
      bool seam = (x + 1) % 16 == 0;
      corner(x, y, false), corner(x + 1, y, seam), corner(x + 1, y + 1, seam);
      corner(x, y, false), corner(x + 1, y + 1, seam), corner(x, y + 1, false);
    }
  out.resize(triangles * 3 * kStride);
  return out;
}

const std::vector<uint8_t> &Corners1M() {
  static std::vector<uint8_t> c = GridCorners(1000000);
  return c;
}

const std::vector<uint8_t> &Corners100k() {
  static std::vector<uint8_t> c = GridCorners(100000);
  return c;
}

void BM_QmxMerge(benchmark::State &st, const std::vector<uint8_t> &(*src)()) {
  const std::vector<uint8_t> &c = src();
  size_t n = c.size() / kStride, kept = 0;
  std::vector<uint32_t> remap(n);
  for (auto _ : st) {
    kept = QMX_MergeVertices(c.data(), n, kStride, remap.data());
    benchmark::DoNotOptimize(remap.data());
  }
  st.counters["corners"] = double(n);
  st.counters["kept"] = double(kept);
}

void BM_MeshoptRemap(benchmark::State &st) {
  const std::vector<uint8_t> &c = Corners1M();
  size_t n = c.size() / kStride, kept = 0;
  std::vector<unsigned int> remap(n);
  for (auto _ : st) {
    kept = meshopt_generateVertexRemap(remap.data(), nullptr, n, c.data(), n, kStride);
    benchmark::DoNotOptimize(remap.data());
  }
  st.counters["corners"] = double(n);
  st.counters["kept"] = double(kept);
}

void BM_LinearRule(benchmark::State &st) {
  const std::vector<uint8_t> &c = Corners100k();
  size_t n = c.size() / kStride, kept = 0;
  std::vector<uint32_t> remap(n);
  for (auto _ : st) {
    kept = QMX_MergeVerticesLinear(c.data(), n, kStride, remap.data());
    benchmark::DoNotOptimize(remap.data());
  }
  st.counters["corners"] = double(n);
  st.counters["kept"] = double(kept);
}

// The three give the same remap (first-use order) on these streams.
bool SameResults() {
  const std::vector<uint8_t> &c = Corners100k();
  size_t n = c.size() / kStride;
  std::vector<uint32_t> a(n), b(n);
  std::vector<unsigned int> m(n);
  QMX_MergeVertices(c.data(), n, kStride, a.data());
  QMX_MergeVerticesLinear(c.data(), n, kStride, b.data());
  meshopt_generateVertexRemap(m.data(), nullptr, n, c.data(), n, kStride);
  for (size_t i = 0; i < n; i++)
    if (a[i] != b[i] || a[i] != m[i]) return false;
  return true;
}

}  // namespace

BENCHMARK_CAPTURE(BM_QmxMerge, 1M_triangles, Corners1M)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MeshoptRemap)->Name("BM_MeshoptRemap/1M_triangles")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_QmxMerge, 100k_triangles, Corners100k)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LinearRule)
    ->Name("BM_LinearRule/100k_triangles")
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

int main(int argc, char **argv) {
  if (!SameResults()) {
    std::fprintf(stderr, "bench_vertex_merge: the merges disagree\n");
    return 1;
  }
  benchmark::Initialize(&argc, argv);
  RatioReporter rep;
  benchmark::RunSpecifiedBenchmarks(&rep);
  std::printf("\nratios (this run):\n");
  PrintRatio(
      "QMX merge / meshoptimizer remap, 1M triangles (time)",
      RatioReporter::Of(rep.seconds, "BM_QmxMerge/1M_triangles", "BM_MeshoptRemap/1M_triangles"),
      false, 1.5);
  PrintRatio("linear rule / QMX merge, 100k triangles (time)",
             RatioReporter::Of(rep.seconds, "BM_LinearRule/100k_triangles/iterations:1",
                               "BM_QmxMerge/100k_triangles"),
             true, 100);
  benchmark::Shutdown();
  return 0;
}
