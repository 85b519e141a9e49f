// Smooth normals with assimp's result, in linear time. assimp's step finds the vertices
// near each vertex with its spatial sort, a list ordered by the distance to one plane, and
// scans every entry whose plane distance is within the epsilon; on large flat meshes that
// scan covers a whole slice of the mesh for every vertex. Here the spatial sort is still
// built (its order decides the order of the sums, so the bits of the result), but the
// neighbours come from a hash grid of cells twice the epsilon wide, and are then taken
// through assimp's own tests and put into the sort's order.
#include "s2q_normals.h"

#include <assimp/SpatialSort.h>
#include <assimp/mesh.h>
#include <assimp/qnan.h>
#include <assimp/scene.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

namespace {

// The spatial sort with its entries open: rank r holds vertex Index(r).
class OpenSort : public Assimp::SpatialSort {
 public:
  size_t Size() const { return mPositions.size(); }
  unsigned Index(size_t r) const { return mPositions[r].mIndex; }
  ai_real Dist(size_t r) const { return mPositions[r].mDistance; }
  const aiVector3D &Pos(size_t r) const { return mPositions[r].mPosition; }
  ai_real DistanceOf(const aiVector3D &p) const { return CalculateDistance(p); }
};

// assimp's position epsilon of a mesh: 1e-4 of its bounding box diagonal.
ai_real PositionEpsilon(const aiMesh *m) {
  aiVector3D lo(std::numeric_limits<ai_real>::max()), hi(-std::numeric_limits<ai_real>::max());
  for (unsigned i = 0; i < m->mNumVertices; i++) {
    const aiVector3D &v = m->mVertices[i];
    lo = aiVector3D(std::min(v.x, lo.x), std::min(v.y, lo.y), std::min(v.z, lo.z));
    hi = aiVector3D(std::max(v.x, hi.x), std::max(v.y, hi.y), std::max(v.z, hi.z));
  }
  return (hi - lo).Length() * ai_real(1e-4);
}

// Hash grid over the sort's entries: chains of ranks per cell (an entry holds its position
// and plane distance, so a candidate costs one look into memory).
class Grid {
 public:
  Grid(const OpenSort &sort, ai_real cell) : sort_(sort), cell_(cell), next_(sort.Size(), kNone) {
    const size_t n = sort.Size();
    size_t size = 16;
    while (size < n) size *= 2;
    head_.assign(size, kNone);
    for (size_t r = n; r-- > 0;) {
      int32_t c[3];
      if (!Cell(sort.Pos(r), 0, c)) continue;  // not a finite position: never a neighbour
      size_t s = Slot(c);
      next_[r] = head_[s];
      head_[s] = unsigned(r);
    }
  }

  // Calls f(rank) once for every entry in the cells that the box of half width r around q
  // meets (and for others that share their chains: the caller tests the distance).
  template <class F>
  void Near(const aiVector3D &q, ai_real r, F f) const {
    int32_t lo[3], hi[3];
    if (!Cell(q, -r, lo) || !Cell(q, r, hi)) return;
    size_t slots[8];
    int count = 0;
    for (int64_t x = lo[0]; x <= hi[0] && x <= lo[0] + 1; x++)
      for (int64_t y = lo[1]; y <= hi[1] && y <= lo[1] + 1; y++)
        for (int64_t z = lo[2]; z <= hi[2] && z <= lo[2] + 1; z++) {
          const int32_t c[3] = {int32_t(x), int32_t(y), int32_t(z)};
          size_t s = Slot(c);
          bool seen = false;
          for (int k = 0; k < count; k++) seen = seen || slots[k] == s;
          if (!seen) slots[count++] = s;
        }
    for (int k = 0; k < count; k++)
      for (unsigned r = head_[slots[k]]; r != kNone; r = next_[r]) f(r);
  }

 private:
  static constexpr unsigned kNone = 0xFFFFFFFFu;
  bool Cell(const aiVector3D &p, ai_real shift, int32_t *c) const {
    const ai_real v[3] = {p.x, p.y, p.z};
    for (int k = 0; k < 3; k++) {
      double t = std::floor((double(v[k]) + double(shift) * 1.01) / double(cell_));
      if (!std::isfinite(t)) return false;
      c[k] = int32_t(std::clamp(t, -2147483648.0, 2147483647.0));
    }
    return true;
  }
  size_t Slot(const int32_t *c) const {
    uint64_t h = uint64_t(uint32_t(c[0])) * 0x9E3779B97F4A7C15ull;
    h ^= uint64_t(uint32_t(c[1])) * 0xC2B2AE3D27D4EB4Full;
    h ^= uint64_t(uint32_t(c[2])) * 0x165667B19E3779F9ull;
    h ^= h >> 29;
    return size_t(h) & (head_.size() - 1);
  }
  const OpenSort &sort_;
  ai_real cell_;
  std::vector<unsigned> head_, next_;
};

}  // namespace

int S2Q_GenMeshSmoothNormals(aiMesh *m, float maxAngleDegrees) {
  if (m->mNormals || !m->mVertices || m->mNumVertices == 0) return 0;
  if (!(m->mPrimitiveTypes & (aiPrimitiveType_TRIANGLE | aiPrimitiveType_POLYGON))) return 0;
  const unsigned n = m->mNumVertices;
  const ai_real qnan = std::numeric_limits<ai_real>::quiet_NaN();
  // Face normals, stored at the face's vertices (a later face wins a shared vertex).
  std::vector<aiVector3D> faceNrm(n);
  for (unsigned f = 0; f < m->mNumFaces; f++) {
    const aiFace &face = m->mFaces[f];
    if (face.mNumIndices < 3) {
      for (unsigned k = 0; k < face.mNumIndices; k++) faceNrm[face.mIndices[k]] = aiVector3D(qnan);
      continue;
    }
    const aiVector3D &a = m->mVertices[face.mIndices[0]], &b = m->mVertices[face.mIndices[1]],
                     &c = m->mVertices[face.mIndices[face.mNumIndices - 1]];
    const aiVector3D nrm = ((b - a) ^ (c - a)).NormalizeSafe();
    for (unsigned k = 0; k < face.mNumIndices; k++) faceNrm[face.mIndices[k]] = nrm;
  }

  OpenSort sort;
  sort.Fill(m->mVertices, n, sizeof(aiVector3D));
  const ai_real eps = PositionEpsilon(m);
  const ai_real maxAngle =
      AI_DEG_TO_RAD(std::max(std::min(ai_real(maxAngleDegrees), ai_real(175.0)), ai_real(0.0)));
  const ai_real limit = std::cos(maxAngle);
  const bool noLimit = maxAngle >= AI_DEG_TO_RAD(175.f);
  const ai_real square = eps * eps;

  aiVector3D *out = new aiVector3D[n];
  if (eps > 0 && std::isfinite(eps)) {
    Grid grid(sort, 2 * eps);
    std::vector<unsigned> found;  // ranks of the neighbours
    // The neighbours of one position, ranks in the sort's order: assimp's tests, plane
    // distance in [d - eps, d + eps) and squared distance below eps squared.
    auto neighbours = [&](const aiVector3D &p) {
      const ai_real d = sort.DistanceOf(p), lo = d - eps, hi = d + eps;
      found.clear();
      grid.Near(p, eps, [&](unsigned r) {
        const ai_real dr = sort.Dist(r);
        if (dr >= lo && dr < hi && (sort.Pos(r) - p).SquareLength() < square) found.push_back(r);
      });
      std::sort(found.begin(), found.end());
    };
    if (noLimit) {
      std::vector<bool> had(n, false);
      for (unsigned i = 0; i < n; i++) {
        if (had[i]) continue;
        neighbours(m->mVertices[i]);
        aiVector3D sum;
        for (unsigned r : found) {
          const aiVector3D &v = faceNrm[sort.Index(r)];
          if (is_not_qnan(v.x)) sum += v;
        }
        sum.NormalizeSafe();
        for (unsigned r : found) out[sort.Index(r)] = sum, had[sort.Index(r)] = true;
      }
    } else {
      // Vertices at one position have one plane distance, so they lie in one run of equal
      // distances of the sort: their neighbours are looked up once.
      std::vector<unsigned> group;
      std::vector<char> taken;
      const size_t total = sort.Size();
      for (size_t r = 0, end; r < total; r = end) {
        end = r + 1;
        while (end < total && sort.Dist(end) == sort.Dist(r)) end++;
        taken.assign(end - r, 0);
        for (size_t a = r; a < end; a++) {
          if (taken[a - r]) continue;
          const aiVector3D p = sort.Pos(a);
          group.clear();
          for (size_t b = a; b < end; b++)
            if (!taken[b - r] && sort.Pos(b) == p) {
              group.push_back(sort.Index(b));
              taken[b - r] = 1;
            }
          if (group.empty()) continue;  // not a number: no neighbours, a zero normal
          neighbours(p);
          for (unsigned i : group) {
            const aiVector3D vr = faceNrm[i];
            aiVector3D sum;
            for (unsigned fr : found) {
              const unsigned j = sort.Index(fr);
              const aiVector3D v = faceNrm[j];
              if (is_not_qnan(v.x) && (j == i || v * vr >= limit)) sum += v;
            }
            out[i] = sum.NormalizeSafe();
          }
        }
      }
    }
  }
  // An epsilon of 0 (all vertices at one point) finds no vertex at all: zero normals.
  m->mNormals = out;
  return 1;
}

int S2Q_GenSmoothNormals(aiScene *scene, float maxAngleDegrees) {
  int done = 0;
  for (unsigned i = 0; scene && i < scene->mNumMeshes; i++)
    done += S2Q_GenMeshSmoothNormals(scene->mMeshes[i], maxAngleDegrees);
  return done;
}
