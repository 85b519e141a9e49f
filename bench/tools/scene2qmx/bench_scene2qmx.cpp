// Scene converter benchmark: scene2qmx against assimp's own command-line export of the
// same file to glTF binary (the same reader, another writer), both as child processes in
// one run, with wall time, processor time and peak resident memory:
//   - a generated OBJ grid of 1,000,000 triangles (and one of 250,000, for linearity, which
//     compares processor time);
//   - a generated glTF scene of 200 nodes that share 20 meshes.
// The ratios against their goals are printed at the end. The scenes are made once into
// build/bench-data/scene2qmx below the current directory (PT_BENCH_DATA overrides it) and
// kept; both contenders write their outputs there. assimp's tool comes from Debian's
// assimp-utils; without it the peer benchmarks report an error and their ratios read
// "NOT MEASURED".
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "child.h"

#ifndef SCENE2QMX_EXE
#error SCENE2QMX_EXE names the tool under test
#endif

namespace {

std::string DataDir() {
  const char *d = std::getenv("PT_BENCH_DATA");
  std::string dir = d && *d ? d : "build/bench-data/scene2qmx";
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  return dir;
}

bool Exists(const std::string &path) {
  std::error_code ec;
  return std::filesystem::exists(path, ec);
}

// A height field of cells x cells quads, two triangles each, positions only (the reader
// makes the normals), written in large blocks.
std::string GridObj(int cells) {
  std::string path = DataDir() + "/grid" + std::to_string(cells) + ".obj";
  if (Exists(path)) return path;
  std::FILE *f = std::fopen((path + ".part").c_str(), "wb");
  if (!f) return "";
  std::string buf;
  char line[96];
  auto flush = [&](bool force) {
    if (force || buf.size() > (1u << 20)) {
      std::fwrite(buf.data(), 1, buf.size(), f);
      buf.clear();
    }
  };
  buf += "# generated grid\no Grid\n";
  for (int y = 0; y <= cells; y++)
    for (int x = 0; x <= cells; x++) {
      float h = 0.3f * std::sin(x * 0.05f) * std::cos(y * 0.07f);
      std::snprintf(line, sizeof line, "v %.4f %.4f %.4f\n", x * 0.1f, h, y * 0.1f);
      buf += line;
      flush(false);
    }
  const int row = cells + 1;
  for (int y = 0; y < cells; y++)
    for (int x = 0; x < cells; x++) {
      int a = y * row + x + 1, b = a + 1, c = a + row, d = c + 1;
      std::snprintf(line, sizeof line, "f %d %d %d\nf %d %d %d\n", a, c, b, b, c, d);
      buf += line;
      flush(false);
    }
  flush(true);
  bool ok = std::fclose(f) == 0;
  if (!ok || std::rename((path + ".part").c_str(), path.c_str()) != 0) return "";
  return path;
}

void Put32(std::string &b, uint32_t v) {
  for (int i = 0; i < 4; i++) b += char((v >> (8 * i)) & 0xFF);
}
void PutF(std::string &b, float f) {
  uint32_t v;
  std::memcpy(&v, &f, 4);
  Put32(b, v);
}

// 20 meshes (grids of 100 x 50 quads with normals and texture coordinates, each bent its
// own way, 4 materials with a base colour texture) placed by 200 nodes in a hierarchy of
// 20 groups, each node with its own translation and rotation.
std::string NodesGltf() {
  const std::string dir = DataDir();
  std::string path = dir + "/nodes200.gltf";
  if (Exists(path)) return path;
  const int kMeshes = 20, kNodes = 200, cx = 100, cy = 50;
  const int nv = (cx + 1) * (cy + 1), ni = cx * cy * 6;
  std::string bin, views, accessors, meshes;
  for (int m = 0; m < kMeshes; m++) {
    size_t posAt = bin.size();
    float lo[3] = {1e30f, 1e30f, 1e30f}, hi[3] = {-1e30f, -1e30f, -1e30f};
    for (int y = 0; y <= cy; y++)
      for (int x = 0; x <= cx; x++) {
        float a = float(x) / cx * 3.14159f * (1 + m % 3), r = 2 + m * 0.1f;
        float p[3] = {r * std::cos(a), float(y) * 0.05f, r * std::sin(a)};
        for (int k = 0; k < 3; k++) {
          PutF(bin, p[k]);
          lo[k] = std::fmin(lo[k], p[k]);
          hi[k] = std::fmax(hi[k], p[k]);
        }
      }
    size_t nrmAt = bin.size();
    for (int y = 0; y <= cy; y++)
      for (int x = 0; x <= cx; x++) {
        float a = float(x) / cx * 3.14159f * (1 + m % 3);
        PutF(bin, std::cos(a)), PutF(bin, 0), PutF(bin, std::sin(a));
      }
    size_t uvAt = bin.size();
    for (int y = 0; y <= cy; y++)
      for (int x = 0; x <= cx; x++) PutF(bin, float(x) / cx), PutF(bin, float(y) / cy);
    size_t idxAt = bin.size();
    for (int y = 0; y < cy; y++)
      for (int x = 0; x < cx; x++) {
        uint32_t a = uint32_t(y * (cx + 1) + x), b = a + 1, c = a + cx + 1, d = c + 1;
        for (uint32_t i : {a, c, b, b, c, d}) Put32(bin, i);
      }
    char text[1024];
    int v0 = 4 * m;
    std::snprintf(text, sizeof text,
                  "%s{\"buffer\":0,\"byteOffset\":%zu,\"byteLength\":%zu},"
                  "{\"buffer\":0,\"byteOffset\":%zu,\"byteLength\":%zu},"
                  "{\"buffer\":0,\"byteOffset\":%zu,\"byteLength\":%zu},"
                  "{\"buffer\":0,\"byteOffset\":%zu,\"byteLength\":%zu}",
                  m ? "," : "", posAt, nrmAt - posAt, nrmAt, uvAt - nrmAt, uvAt, idxAt - uvAt,
                  idxAt, bin.size() - idxAt);
    views += text;
    std::snprintf(text, sizeof text,
                  "%s{\"bufferView\":%d,\"componentType\":5126,\"count\":%d,\"type\":\"VEC3\","
                  "\"min\":[%g,%g,%g],\"max\":[%g,%g,%g]},"
                  "{\"bufferView\":%d,\"componentType\":5126,\"count\":%d,\"type\":\"VEC3\"},"
                  "{\"bufferView\":%d,\"componentType\":5126,\"count\":%d,\"type\":\"VEC2\"},"
                  "{\"bufferView\":%d,\"componentType\":5125,\"count\":%d,\"type\":\"SCALAR\"}",
                  m ? "," : "", v0, nv, lo[0], lo[1], lo[2], hi[0], hi[1], hi[2], v0 + 1, nv,
                  v0 + 2, nv, v0 + 3, ni);
    accessors += text;
    std::snprintf(text, sizeof text,
                  "%s{\"name\":\"Piece%02d\",\"primitives\":[{\"attributes\":{\"POSITION\":%d,"
                  "\"NORMAL\":%d,\"TEXCOORD_0\":%d},\"indices\":%d,\"material\":%d}]}",
                  m ? "," : "", m, v0, v0 + 1, v0 + 2, v0 + 3, m % 4);
    meshes += text;
  }
  std::string nodes, groups;
  const int kGroups = 20, perGroup = kNodes / kGroups;
  for (int g = 0; g < kGroups; g++) {
    char text[256];
    std::string kids;
    for (int k = 0; k < perGroup; k++)
      kids += (k ? "," : "") + std::to_string(kGroups + g * perGroup + k);
    std::snprintf(text, sizeof text, "%s{\"name\":\"Group%02d\",\"translation\":[%d,0,0],",
                  g ? "," : "", g, g * 12);
    nodes += text;
    nodes += "\"children\":[" + kids + "]}";
    groups += (g ? "," : "") + std::to_string(g);
  }
  for (int n = 0; n < kNodes; n++) {
    char text[256];
    float a = n * 0.37f;
    std::snprintf(text, sizeof text,
                  ",{\"name\":\"Prop%03d\",\"mesh\":%d,\"translation\":[0,%d,%d],"
                  "\"rotation\":[0,%.6f,0,%.6f]}",
                  n, (n * 7) % kMeshes, (n % 10) * 3, n / 10, std::sin(a / 2), std::cos(a / 2));
    nodes += text;
  }
  std::string json = "{\"asset\":{\"version\":\"2.0\"},\"scene\":0,\"scenes\":[{\"nodes\":[" +
                     groups + "]}],\"nodes\":[" + nodes + "],\"meshes\":[" + meshes +
                     "],\"materials\":[";
  for (int m = 0; m < 4; m++)
    json += std::string(m ? "," : "") + "{\"name\":\"Stone" + std::to_string(m) +
            "\",\"pbrMetallicRoughness\":{\"baseColorTexture\":{\"index\":" + std::to_string(m) +
            "}}}";
  json += "],\"textures\":[";
  for (int m = 0; m < 4; m++)
    json += std::string(m ? "," : "") + "{\"source\":" + std::to_string(m) + "}";
  json += "],\"images\":[";
  for (int m = 0; m < 4; m++)
    json += std::string(m ? "," : "") + "{\"uri\":\"stone" + std::to_string(m) + ".png\"}";
  json += "],\"buffers\":[{\"uri\":\"nodes200.bin\",\"byteLength\":" + std::to_string(bin.size()) +
          "}],\"bufferViews\":[" + views + "],\"accessors\":[" + accessors + "]}\n";
  std::FILE *b = std::fopen((dir + "/nodes200.bin").c_str(), "wb");
  std::FILE *f = std::fopen((path + ".part").c_str(), "wb");
  bool ok = b && f && std::fwrite(bin.data(), 1, bin.size(), b) == bin.size() &&
            std::fwrite(json.data(), 1, json.size(), f) == json.size();
  if (b) ok = std::fclose(b) == 0 && ok;
  if (f) ok = std::fclose(f) == 0 && ok;
  if (!ok || std::rename((path + ".part").c_str(), path.c_str()) != 0) return "";
  return path;
}

std::string Input(int which) {
  switch (which) {
    case 0:
      return GridObj(707);  // 999,698 triangles
    case 1:
      return GridObj(354);  // 250,632 triangles
    default:
      return NodesGltf();
  }
}
// Triangles of geometry (the glTF scene: 20 meshes of 10,000, placed 200 times).
double Triangles(int which) { return which == 0 ? 999698 : which == 1 ? 250632 : 200000; }
const char *const kNames[] = {"grid1M", "grid250k", "nodes200"};

// One contender per iteration; peak resident memory as a counter (MiB, the largest run).
void RunContender(benchmark::State &state, bool ours) {
  const int which = int(state.range(0));
  std::string in = Input(which);
  if (in.empty()) {
    state.SkipWithError("the scene could not be generated");
    return;
  }
  std::string out = DataDir() + "/" + kNames[which] + (ours ? ".qmx" : ".glb");
  std::vector<std::string> args;
  if (ours)
    args = {SCENE2QMX_EXE, in, out};
  else
    args = {"assimp", "export", in, out};
  setenv("XDG_CONFIG_HOME", DataDir().c_str(), 1);
  uint64_t peak = 0;
  double cpu = 0;
  // The contenders' own output (assimp's tool reports every step) goes to /dev/null.
  for (auto _ : state) {
    ChildResult r = RunChild(args, true);
    if (r.exitCode != 0) {
      state.SkipWithError((args[0] + " failed").c_str());
      break;
    }
    if (r.peakKiB > peak) peak = r.peakKiB;
    cpu += r.cpuSeconds;
  }
  state.counters["peak_MiB"] = double(peak) / 1024;
  state.counters["cpu_s"] = benchmark::Counter(cpu, benchmark::Counter::kAvgIterations);
  state.counters["triangles"] = Triangles(which);
  state.SetLabel(kNames[which]);
}

void BM_Scene2Qmx(benchmark::State &state) { RunContender(state, true); }
void BM_AssimpExport(benchmark::State &state) { RunContender(state, false); }

BENCHMARK(BM_Scene2Qmx)
    ->Arg(0)
    ->Arg(1)
    ->Arg(2)
    ->UseRealTime()
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AssimpExport)
    ->Arg(0)
    ->Arg(2)
    ->UseRealTime()
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond);

// Keeps each run's time and peak memory so the ratios come from this one run.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  std::map<std::string, double> seconds, peak, cpu;
  void ReportRuns(const std::vector<Run> &runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run &r : runs) {
      if (r.error_occurred) continue;
      std::string key = r.run_name.function_name + "/" + r.run_name.args;
      seconds[key] = r.GetAdjustedRealTime();
      auto p = r.counters.find("peak_MiB");
      if (p != r.counters.end()) peak[key] = p->second;
      auto c = r.counters.find("cpu_s");
      if (c != r.counters.end()) cpu[key] = c->second;
    }
  }
  void Ratio(const char *what, std::map<std::string, double> &m, const std::string &a,
             const std::string &b, double scale, double goal) {
    if (!m.count(a) || !m.count(b) || m[b] <= 0) {
      std::printf("%-52s   n/a  (goal <= %.2f) NOT MEASURED\n", what, goal);
      return;
    }
    double r = m[a] / m[b] * scale;
    std::printf("%-52s %6.2f  (goal <= %.2f) %s\n", what, r, goal, r <= goal ? "met" : "NOT MET");
  }
};

}  // namespace

int main(int argc, char **argv) {
  benchmark::Initialize(&argc, argv);
  RatioReporter rep;
  benchmark::RunSpecifiedBenchmarks(&rep);
  std::printf("\nratios (this run):\n");
  rep.Ratio("scene2qmx / assimp export, 1M-triangle OBJ, time", rep.seconds, "BM_Scene2Qmx/0",
            "BM_AssimpExport/0", 1, 1.5);
  rep.Ratio("scene2qmx / assimp export, 1M-triangle OBJ, memory", rep.peak, "BM_Scene2Qmx/0",
            "BM_AssimpExport/0", 1, 1.2);
  rep.Ratio("scene2qmx / assimp export, 200-node glTF, time", rep.seconds, "BM_Scene2Qmx/2",
            "BM_AssimpExport/2", 1, 1.5);
  rep.Ratio("scene2qmx / assimp export, 200-node glTF, memory", rep.peak, "BM_Scene2Qmx/2",
            "BM_AssimpExport/2", 1, 1.2);
  // Processor time: the wall time of two runs made one after the other swings with the
  // machine's load far more than the cost does.
  rep.Ratio("scene2qmx CPU time per triangle, 1M / 250k (linear = 1)", rep.cpu, "BM_Scene2Qmx/0",
            "BM_Scene2Qmx/1", Triangles(1) / Triangles(0), 1.2);
  benchmark::Shutdown();
  return 0;
}
