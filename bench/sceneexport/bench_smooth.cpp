// Smoothing benchmark. Per-object resmoothing: a grid mesh of two triangles per cell (six
// corners at most inner grid points), smoothing groups 1, 2 or both, some faces without.
// Whole-scene smoothing: 10 participants, strips of a grid that overlap their neighbours
// by a fifth, half of the vertices moved by less than the match distance. The hashed forms
// run at full size (200,000 faces; 1,000,000 vertices) and, with the all-pairs loops, at
// 50,000 vertices; the program first checks that both forms give identical normals there
// and prints the ratios after the run.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <random>
#include <string>

#include "bench_ratio.h"
#include "se_smooth.h"

namespace {

// Holds one smoothing group mask per face in sm, but one position and one normal per corner in pos
// and nrm, so both are three times as long as sm.
struct CornerData {
  std::vector<uint32_t> sm;
  std::vector<Point3> pos, nrm;
  // The caller passes its own normals, one per corner, so nrm stays as the untouched input. The
  // result only points into these vectors, which must outlive it and not be resized meanwhile.
  SE_CornerSet Set(std::vector<Point3> &n) const {
    return {uint32_t(sm.size()), sm.data(), pos.data(), n.data()};
  }
};

// Leans x and y by at most 0.6 against z = 1 before normalizing, so a normal tilts at most about
// 40 degrees from the z axis.
Point3 ConeNormal(std::mt19937 &rng) {
  std::uniform_real_distribution<float> d(-0.6f, 0.6f);
  return SE_SmoothNormalize({d(rng), d(rng), 1});
}

// The fixed seed gives the same mesh on each run. For 200,000 faces, cols is 316 + 1 = 317.
CornerData GridMesh(uint32_t faces) {
  CornerData m;
  std::mt19937 rng(7);
  const uint32_t cols = uint32_t(std::sqrt(double(faces) / 2)) + 1;
  for (uint32_t cell = 0; m.sm.size() < faces; cell++) {
    float x = float(cell % cols), y = float(cell / cols);
    Point3 q[4] = {{x, y, 0}, {x + 1, y, 0}, {x + 1, y + 1, 0}, {x, y + 1, 0}};
    const int tri[2][3] = {{0, 1, 2}, {0, 2, 3}};
    for (auto &t : tri) {
      // An odd face count ends halfway through a cell.
      if (m.sm.size() == faces) break;
      uint32_t r = rng() % 20;
      // Out of 20 draws, 1 gives no group, 7 give group 1, 8 give group 2 and 4 give both.
      m.sm.push_back(r == 0 ? 0 : r < 8 ? 1 : r < 16 ? 2 : 3);
      for (int k : t) {
        m.pos.push_back(q[k]);
        m.nrm.push_back(ConeNormal(rng));
      }
    }
  }
  return m;
}

// The set holds pointers into params. Moving a SceneData keeps them valid, but a copy would still
// point into the source's params.
struct SceneData {
  std::vector<SmoothParams> params;
  SE_SmoothSet set;
};

SceneData Scene(size_t vertices, size_t parts = 10) {
  SceneData s;
  std::mt19937 rng(11);
  // Sized once before the loop takes addresses of the elements; growing it later would leave those
  // pointers dangling.
  s.params.resize(parts);
  const size_t per = vertices / parts;
  const size_t rows = 50, cols = (per / 3 + rows - 1) / rows;
  // With 1,000,000 vertices, per is 100,000 and cols is 667, so strips start 534 columns apart and
  // share 133 columns.
  const size_t shift = cols - cols / 5;  // a fifth of each strip overlaps the next
  for (size_t p = 0; p < parts; p++) {
    SmoothParams &pr = s.params[p];
    pr.angle = 60;
    pr.count = 1;
    pr.ids[0] = 1;
    s.set.params.push_back(&pr);
    s.set.names.push_back((p % 2 ? "0_door" : "0_wall") + std::to_string(p));
    s.set.first.push_back(s.set.pos.size());
    for (size_t v = 0; v < per; v++) {
      size_t g = v / 3;  // three corners per grid point
      float x = float(p * shift + g % cols) * 0.05f, y = float(g / cols) * 0.05f;
      // Drawn per corner, so the three corners of one grid point may also lie slightly apart.
      if (rng() % 2) x += 0.0003f;
      s.set.pos.push_back({x, y, 0});
      s.set.nrm.push_back(ConeNormal(rng));
    }
  }
  // Closing entry: participant p owns the vertices from first[p] up to, but not including, first[p
  // + 1].
  s.set.first.push_back(s.set.pos.size());
  return s;
}

const CornerData &Mesh50k() {
  // 16,666 faces, which makes 49,998 corners.
  static CornerData m = GridMesh(50000 / 3);
  return m;
}
const CornerData &Mesh200k() {
  static CornerData m = GridMesh(200000);
  return m;
}
const SceneData &Scene50k() {
  static SceneData s = Scene(50000);
  return s;
}
const SceneData &Scene1M() {
  static SceneData s = Scene(1000000);
  return s;
}

// Takes a function instead of the data, so a large input is built only when its benchmark runs,
// and before the timed loop.
void BM_ResmoothHash(benchmark::State &st, const CornerData &(*data)()) {
  const CornerData &m = data();
  for (auto _ : st) {
    // Each pass must start from unsmoothed normals. The copy is timed here and in the loop form
    // alike.
    std::vector<Point3> n = m.nrm;
    SE_ResmoothCorners(m.Set(n));
    benchmark::DoNotOptimize(n.data());
  }
  st.counters["corners"] = double(m.pos.size());
}

void BM_ResmoothLoop(benchmark::State &st) {
  const CornerData &m = Mesh50k();
  for (auto _ : st) {
    std::vector<Point3> n = m.nrm;
    SE_ResmoothCornersDirect(m.Set(n));
    benchmark::DoNotOptimize(n.data());
  }
  st.counters["corners"] = double(m.pos.size());
}

void BM_SceneHash(benchmark::State &st, const SceneData &(*data)(), bool lods) {
  const SceneData &s = data();
  size_t changed = 0;
  for (auto _ : st) {
    SE_SmoothSet set = s.set;
    SE_SmoothSetHash(set, lods);
    benchmark::DoNotOptimize(set.nrm.data());
    st.PauseTiming();
    changed = 0;
    // Counts normals turned by more than about 0.8 degrees (dot product below 0.9999), with timing
    // paused. The counter shows the last pass.
    for (size_t v = 0; v < set.nrm.size(); v++)
      changed += DotProd(set.nrm[v], s.set.nrm[v]) < 0.9999f;
    st.ResumeTiming();
  }
  st.counters["vertices"] = double(s.set.pos.size());
  st.counters["smoothed"] = double(changed);
}

void BM_SceneLoop(benchmark::State &st) {
  const SceneData &s = Scene50k();
  for (auto _ : st) {
    SE_SmoothSet set = s.set;
    SE_SmoothSetDirect(set, false);
    benchmark::DoNotOptimize(set.nrm.data());
  }
  st.counters["vertices"] = double(s.set.pos.size());
}

bool Identical() {
  const CornerData &m = Mesh50k();
  std::vector<Point3> a = m.nrm, b = m.nrm;
  SE_ResmoothCorners(m.Set(a));
  SE_ResmoothCornersDirect(m.Set(b));
  // Compares bytes, so even a last-bit rounding difference counts as a mismatch.
  if (std::memcmp(a.data(), b.data(), a.size() * sizeof(Point3))) return false;
  for (bool lods : {false, true}) {
    SE_SmoothSet x = Scene50k().set, y = Scene50k().set;
    SE_SmoothSetHash(x, lods);
    SE_SmoothSetDirect(y, lods);
    if (std::memcmp(x.nrm.data(), y.nrm.data(), x.nrm.size() * sizeof(Point3))) return false;
  }
  return true;
}

}  // namespace

BENCHMARK_CAPTURE(BM_ResmoothHash, 50k_corners, Mesh50k)->Unit(benchmark::kMillisecond);
// Iterations(1) limits the slow all-pairs form to a single pass and appends "/iterations:1" to the
// reported name, which the ratio lookup in main has to include.
BENCHMARK(BM_ResmoothLoop)
    ->Name("BM_ResmoothLoop/50k_corners")
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);
BENCHMARK_CAPTURE(BM_ResmoothHash, 200k_faces, Mesh200k)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_SceneHash, 50k_vertices, Scene50k, false)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SceneLoop)
    ->Name("BM_SceneLoop/50k_vertices")
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);
BENCHMARK_CAPTURE(BM_SceneHash, 1M_vertices, Scene1M, false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_SceneHash, 1M_vertices_lods, Scene1M, true)->Unit(benchmark::kMillisecond);

int main(int argc, char **argv) {
  // Runs ahead of the benchmarks, whatever filter is given, since a speed ratio means little if
  // the results differ.
  if (!Identical()) {
    std::fprintf(stderr, "bench_smooth: the hashed smoothing differs from the loops\n");
    return 1;
  }
  std::printf("hashed smoothing and loops give identical normals at 50,000 vertices\n");
  benchmark::Initialize(&argc, argv);
  RatioReporter rep;
  benchmark::RunSpecifiedBenchmarks(&rep);
  std::printf("\nratios (this run):\n");
  // The names must match the registered ones exactly, or the ratio prints as NOT MEASURED. Both
  // runs report milliseconds, so their times divide directly.
  PrintRatio("per-object resmoothing, 50,000 corners: loop / hash",
             RatioReporter::Of(rep.seconds, "BM_ResmoothLoop/50k_corners/iterations:1",
                               "BM_ResmoothHash/50k_corners"),
             true, 100);
  PrintRatio("whole-scene smoothing, 50,000 vertices: loop / hash",
             RatioReporter::Of(rep.seconds, "BM_SceneLoop/50k_vertices/iterations:1",
                               "BM_SceneHash/50k_vertices"),
             true, 100);
  benchmark::Shutdown();
  return 0;
}
