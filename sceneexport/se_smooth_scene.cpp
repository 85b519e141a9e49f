// Whole-scene smoothing over the gathered vertices of the participants. The loop takes each
// vertex V not yet smoothed in this pass and sums the normals of the matching vertices W of
// the other participants (position within 0.001 on each axis, a shared group id, normals
// less than the threshold apart), in participant order and vertex order; V and every W get
// the doubled normalized sum. The hashed form puts the vertices into cubic cells larger than
// the match distance, collects the candidates from the cells around V, tests them with the
// same match and sums them sorted by vertex index, which is the loop's order, so the results
// agree bit for bit. The match list grows as needed.
#include <algorithm>
#include <cmath>
#include <new>
#include <unordered_map>

#include "se_smooth.h"

namespace {

// Cells are 0.0025 wide; V's neighbourhood reaches 0.00101 on each side (a margin over the
// 0.001 of the match), so it touches at most two cells per axis.
constexpr double kCell = 0.0025;
constexpr double kReach = 0.00101;

bool Unsmoothed(const Point3 &n) { return DotProd(n, n) <= 1.001f; }

bool Finite(const Point3 &p) {
  return std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z);
}

int64_t CellOf(double v) {
  double c = std::floor(v / kCell);
  if (c < -4e18) return INT64_MIN / 2;
  if (c > 4e18) return INT64_MAX / 2;
  return int64_t(c);
}

struct CellKey {
  int64_t x, y, z;
  bool operator==(const CellKey &o) const { return x == o.x && y == o.y && z == o.z; }
};

struct CellHash {
  size_t operator()(const CellKey &k) const {
    uint64_t h = uint64_t(k.x) * 0x9E3779B97F4A7C15ull;
    h ^= (h >> 29) + uint64_t(k.y) * 0xBF58476D1CE4E5B9ull;
    h ^= (h >> 31) + uint64_t(k.z) * 0x94D049BB133111EBull;
    return size_t(h ^ (h >> 32));
  }
};

// Which other participants participant i smooths with.
void Partners(const SE_SmoothSet &set, size_t i, bool lods, std::vector<char> *ok) {
  const size_t parts = set.params.size();
  ok->assign(parts, 0);
  for (size_t k = 0; k < parts; k++) {
    if (k == i) continue;
    if (lods && !SE_SameLodOtherObject(set.names[i], set.names[k])) continue;
    (*ok)[k] = SE_SharesGroup(*set.params[i], *set.params[k]);
  }
}

void Finish(SE_SmoothSet &set) {
  for (Point3 &n : set.nrm) n = SE_SmoothNormalize(n);
}

}  // namespace

int SE_SmoothSetDirect(SE_SmoothSet &set, bool lods) {
  const size_t parts = set.params.size();
  std::vector<char> ok;
  std::vector<size_t> list;
  for (size_t i = 0; i < parts; i++) {
    Partners(set, i, lods, &ok);
    const float angle = set.params[i]->angle;
    for (size_t v = set.first[i]; v < set.first[i + 1]; v++) {
      if (!Unsmoothed(set.nrm[v])) continue;
      Point3 sum;
      list.clear();
      for (size_t k = 0; k < parts; k++) {
        if (!ok[k]) continue;
        for (size_t w = set.first[k]; w < set.first[k + 1]; w++)
          if (SE_SceneMatch(set.pos[v], set.nrm[v], set.pos[w], set.nrm[w], angle)) {
            sum = sum + set.nrm[w];
            list.push_back(w);
          }
      }
      Point3 r = SE_SmoothNormalize(sum) * 2.0f;
      if (list.empty()) continue;
      for (size_t w : list) set.nrm[w] = r;
      set.nrm[v] = r;
    }
  }
  Finish(set);
  return 0;
}

int SE_SmoothSetHash(SE_SmoothSet &set, bool lods, SE_PartProgress progress, void *ctx) {
  const size_t parts = set.params.size();
  const size_t n = set.pos.size();
  std::vector<uint32_t> owner, members, start, cand;
  std::vector<size_t> list;
  std::unordered_map<CellKey, uint32_t, CellHash> cells;
  try {
    if (n >= UINT32_MAX) return 1;
    owner.resize(n);
    for (size_t i = 0; i < parts; i++)
      for (size_t v = set.first[i]; v < set.first[i + 1]; v++) owner[v] = uint32_t(i);
    // Vertices by cell: members[start[c] .. start[c + 1]) in vertex order.
    std::vector<uint32_t> cellOf(n, UINT32_MAX), counts;
    cells.reserve(n);
    for (size_t v = 0; v < n; v++) {
      const Point3 &p = set.pos[v];
      if (!Finite(p)) continue;  // matches nothing
      CellKey key{CellOf(p.x), CellOf(p.y), CellOf(p.z)};
      auto it = cells.try_emplace(key, uint32_t(counts.size()));
      if (it.second) counts.push_back(0);
      cellOf[v] = it.first->second;
      counts[cellOf[v]]++;
    }
    start.assign(counts.size() + 1, 0);
    for (size_t c = 0; c < counts.size(); c++) start[c + 1] = start[c] + counts[c];
    members.resize(start.back());
    std::vector<uint32_t> fill(start.begin(), start.end() - 1);
    for (size_t v = 0; v < n; v++)
      if (cellOf[v] != UINT32_MAX) members[fill[cellOf[v]]++] = uint32_t(v);
  } catch (const std::bad_alloc &) {
    return 1;
  }

  std::vector<char> ok;
  for (size_t i = 0; i < parts; i++) {
    if (progress && !progress(ctx, i)) return 2;
    Partners(set, i, lods, &ok);
    if (std::find(ok.begin(), ok.end(), 1) == ok.end()) continue;  // no partner: no match
    const float angle = set.params[i]->angle;
    for (size_t v = set.first[i]; v < set.first[i + 1]; v++) {
      if (!Unsmoothed(set.nrm[v]) || !Finite(set.pos[v])) continue;
      const Point3 vp = set.pos[v];
      int64_t lo[3], hi[3];
      for (int a = 0; a < 3; a++) {
        lo[a] = CellOf(double(vp[a]) - kReach);
        hi[a] = CellOf(double(vp[a]) + kReach);
      }
      try {
        cand.clear();
        for (int64_t x = lo[0]; x <= hi[0]; x++)
          for (int64_t y = lo[1]; y <= hi[1]; y++)
            for (int64_t z = lo[2]; z <= hi[2]; z++) {
              auto it = cells.find(CellKey{x, y, z});
              if (it == cells.end()) continue;
              for (uint32_t m = start[it->second]; m < start[it->second + 1]; m++) {
                uint32_t w = members[m];
                if (ok[owner[w]]) cand.push_back(w);
              }
            }
        std::sort(cand.begin(), cand.end());
        Point3 sum;
        list.clear();
        for (uint32_t w : cand)
          if (SE_SceneMatch(vp, set.nrm[v], set.pos[w], set.nrm[w], angle)) {
            sum = sum + set.nrm[w];
            list.push_back(w);
          }
        Point3 r = SE_SmoothNormalize(sum) * 2.0f;
        if (list.empty()) continue;
        for (size_t w : list) set.nrm[w] = r;
        set.nrm[v] = r;
      } catch (const std::bad_alloc &) {
        return 1;
      }
    }
  }
  Finish(set);
  return 0;
}
