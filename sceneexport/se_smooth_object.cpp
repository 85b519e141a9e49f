// Per-object resmoothing. The loop compares every corner of a face that has smoothing groups
// with every corner of every face sharing a group, and gives all corners at exactly the
// same position the normalized sum of their normals. The hashed form indexes the corners by
// their exact position (-0 and +0 alike; corners with a NaN coordinate equal nothing) and
// walks only the corners at V's position, in corner order, which are the same matches in
// the same order as the loop's, so every sum is formed alike.
#include <algorithm>
#include <cmath>
#include <new>
#include <unordered_map>

#include "se_smooth.h"

namespace {

struct PosKey {
  uint32_t x, y, z;
  bool operator==(const PosKey &o) const { return x == o.x && y == o.y && z == o.z; }
};

struct PosHash {
  size_t operator()(const PosKey &k) const {
    uint64_t h = k.x * 0x9E3779B97F4A7C15ull;
    h ^= (h >> 29) + k.y * 0xBF58476D1CE4E5B9ull;
    h ^= (h >> 31) + k.z * 0x94D049BB133111EBull;
    return size_t(h ^ (h >> 32));
  }
};

uint32_t Bits(float f) {
  if (f == 0) f = 0;  // -0 equals +0
  return SE_U(f);
}

bool HasNaN(const Point3 &p) { return std::isnan(p.x) || std::isnan(p.y) || std::isnan(p.z); }

void Apply(const SE_CornerSet &set, const std::vector<uint32_t> &list, const Point3 &sum) {
  Point3 n = SE_SmoothNormalize(sum);
  for (uint32_t w : list) set.nrm[w] = n;
}

}  // namespace

int SE_ResmoothCorners(const SE_CornerSet &set, SE_FaceProgress progress, void *ctx) {
  const size_t corners = 3 * size_t(set.faces);
  // Corners grouped by position: members[start[g] .. start[g + 1]) in corner order.
  std::vector<uint32_t> group, start, members, list;
  try {
    std::unordered_map<PosKey, uint32_t, PosHash> ids;
    ids.reserve(corners);
    group.assign(corners, UINT32_MAX);
    std::vector<uint32_t> counts;
    for (size_t c = 0; c < corners; c++) {
      const Point3 &p = set.pos[c];
      if (HasNaN(p)) continue;
      auto it = ids.try_emplace(PosKey{Bits(p.x), Bits(p.y), Bits(p.z)}, uint32_t(counts.size()));
      if (it.second) counts.push_back(0);
      group[c] = it.first->second;
      counts[group[c]]++;
    }
    start.assign(counts.size() + 1, 0);
    for (size_t g = 0; g < counts.size(); g++) start[g + 1] = start[g] + counts[g];
    members.resize(corners);
    std::vector<uint32_t> fill(start.begin(), start.end() - 1);
    for (size_t c = 0; c < corners; c++)
      if (group[c] != UINT32_MAX) members[fill[group[c]]++] = uint32_t(c);
  } catch (const std::bad_alloc &) {
    return 0;
  }
  for (uint32_t f = 0; f < set.faces; f++) {
    if (progress && (f & 1023) == 0) progress(ctx, f);
    const uint32_t s = set.sm[f];
    if (!s) continue;
    for (uint32_t k = 0; k < 3; k++) {
      uint32_t v = 3 * f + k;
      if (group[v] == UINT32_MAX) continue;  // equal to nothing: no sum, no change
      Point3 sum;
      list.clear();
      for (uint32_t i = start[group[v]]; i < start[group[v] + 1]; i++) {
        uint32_t w = members[i];
        if (!(set.sm[w / 3] & s)) continue;
        sum = sum + set.nrm[w];
        list.push_back(w);
      }
      Apply(set, list, sum);
    }
  }
  return 1;
}

void SE_ResmoothCornersDirect(const SE_CornerSet &set) {
  std::vector<uint32_t> list;
  for (uint32_t f = 0; f < set.faces; f++) {
    const uint32_t s = set.sm[f];
    if (!s) continue;
    for (uint32_t k = 0; k < 3; k++) {
      const Point3 vp = set.pos[3 * f + k];
      Point3 sum;
      list.clear();
      for (uint32_t g = 0; g < set.faces; g++) {
        if (!(set.sm[g] & s)) continue;
        for (uint32_t j = 0; j < 3; j++) {
          uint32_t w = 3 * g + j;
          if (set.pos[w] == vp) {
            sum = sum + set.nrm[w];
            list.push_back(w);
          }
        }
      }
      Apply(set, list, sum);
    }
  }
}
