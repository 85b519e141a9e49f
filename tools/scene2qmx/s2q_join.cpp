// Joining identical vertices. A hash of every vertex's values (all of them: position,
// normal, tangents, colours, texture coordinates) finds the bit-equal ones; the kept
// vertices keep the order of their first index (vertices no face uses are dropped), and
// the faces are renumbered, which is
// what assimp's step gives when no two kept vertices lie within its tolerance. That is
// checked next on a grid of cells four times a generous tolerance wide: a mesh with two
// kept vertices whose every value is that close is left to assimp's step.
#include "s2q_join.h"

#include <assimp/mesh.h>
#include <assimp/scene.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

namespace {

// Values closer than this (absolute plus relative to their size) might be joined by
// assimp's step: far above its own tolerance, so nothing it joins is missed.
constexpr float kNearAbs = 1e-4f, kNearRel = 1e-4f;

struct Attr {
  float *data;
  unsigned width;  // floats per vertex
};

struct Plan {
  aiMesh *mesh = nullptr;
  std::vector<Attr> attrs;
  std::vector<unsigned> kept;   // source index of each kept vertex, in order
  std::vector<unsigned> remap;  // source index -> kept index
};

uint64_t Mix(uint64_t h, uint32_t v) {
  h ^= v;
  h *= 0x9E3779B97F4A7C15ull;
  return h ^ (h >> 31);
}

uint32_t Canon(float f) {
  if (f == 0) f = 0;  // -0 and 0 are one value
  uint32_t b;
  std::memcpy(&b, &f, 4);
  return b;
}

bool Near(float a, float b) {
  return std::fabs(a - b) <= kNearAbs + kNearRel * std::max(std::fabs(a), std::fabs(b));
}

// Fills plan for the mesh; false when the mesh is left to assimp's step.
bool PlanMesh(aiMesh *m, Plan *plan) {
  plan->mesh = m;
  const unsigned n = m->mNumVertices;
  if (!m->mVertices || n == 0) return true;  // nothing to join
  if (m->mNumBones || m->mNumAnimMeshes) return false;
  std::vector<Attr> &attrs = plan->attrs;
  attrs.push_back({&m->mVertices[0].x, 3});
  if (m->mNormals) attrs.push_back({&m->mNormals[0].x, 3});
  if (m->mTangents) attrs.push_back({&m->mTangents[0].x, 3});
  if (m->mBitangents) attrs.push_back({&m->mBitangents[0].x, 3});
  for (unsigned k = 0; k < AI_MAX_NUMBER_OF_COLOR_SETS; k++)
    if (m->mColors[k]) attrs.push_back({&m->mColors[k][0].r, 4});
  for (unsigned k = 0; k < AI_MAX_NUMBER_OF_TEXTURECOORDS; k++)
    if (m->mTextureCoords[k]) attrs.push_back({&m->mTextureCoords[k][0].x, 3});
  static_assert(sizeof(aiVector3D) == 12 && sizeof(aiColor4D) == 16, "packed vectors");
  for (const Attr &a : attrs)
    for (size_t i = 0; i < size_t(n) * a.width; i++)
      if (!std::isfinite(a.data[i])) return false;

  auto hash = [&](unsigned v) {
    uint64_t h = 0x243F6A8885A308D3ull;
    for (const Attr &a : attrs)
      for (unsigned c = 0; c < a.width; c++) h = Mix(h, Canon(a.data[size_t(v) * a.width + c]));
    return h ^ (h >> 29);
  };
  auto equal = [&](unsigned x, unsigned y) {
    for (const Attr &a : attrs)
      for (unsigned c = 0; c < a.width; c++)
        if (a.data[size_t(x) * a.width + c] != a.data[size_t(y) * a.width + c]) return false;
    return true;
  };
  {
    // Slots hold the upper half of a kept vertex's hash and its source index + 1 (0 empty);
    // the table grows with the kept vertices, at most half full.
    size_t size = 1024;
    std::vector<uint64_t> table(size, 0);
    auto grow = [&]() {
      std::vector<uint64_t> old(2 * size, 0);
      old.swap(table);
      size *= 2;
      for (uint64_t e : old) {
        if (!e) continue;
        size_t s = size_t(hash(unsigned(e) - 1)) & (size - 1);
        while (table[s]) s = (s + 1) & (size - 1);
        table[s] = e;
      }
    };
    std::vector<char> used(n, 0);
    for (unsigned f = 0; f < m->mNumFaces; f++)
      for (unsigned i = 0; i < m->mFaces[f].mNumIndices; i++)
        if (m->mFaces[f].mIndices[i] < n) used[m->mFaces[f].mIndices[i]] = 1;
    plan->remap.assign(n, 0);
    for (unsigned v = 0; v < n; v++) {
      if (!used[v]) continue;  // a vertex no face uses is dropped
      if (2 * (plan->kept.size() + 1) > size) grow();
      const uint64_t h = hash(v), tag = h & 0xFFFFFFFF00000000ull;
      for (size_t s = size_t(h) & (size - 1);; s = (s + 1) & (size - 1)) {
        const uint64_t e = table[s];
        if (e == 0) {
          table[s] = tag | (uint64_t(v) + 1);
          plan->remap[v] = unsigned(plan->kept.size());
          plan->kept.push_back(v);
          break;
        }
        const unsigned w = unsigned(e) - 1;
        if ((e & 0xFFFFFFFF00000000ull) == tag && equal(w, v)) {
          plan->remap[v] = plan->remap[w];
          break;
        }
      }
    }
  }

  // Near pairs among the kept vertices: cells of 4 t, where t bounds the position tolerance.
  const size_t kept = plan->kept.size();
  float big = 0;
  for (unsigned v : plan->kept) {
    const aiVector3D &p = m->mVertices[v];
    big = std::max({big, std::fabs(p.x), std::fabs(p.y), std::fabs(p.z)});
  }
  const double t = double(kNearAbs) + double(kNearRel) * big, cell = 4 * t;
  auto cellOf = [cell](double x) { return int64_t(std::clamp(std::floor(x / cell), -1e15, 1e15)); };
  size_t size = 16;
  while (size < 2 * kept) size *= 2;
  auto slotOf = [size](int64_t x, int64_t y, int64_t z) {
    uint64_t h = uint64_t(x) * 0x9E3779B97F4A7C15ull ^ uint64_t(y) * 0xC2B2AE3D27D4EB4Full ^
                 uint64_t(z) * 0x165667B19E3779F9ull;
    return size_t(h ^ (h >> 29)) & (size - 1);
  };
  auto near = [&](unsigned x, unsigned y) {
    for (const Attr &a : attrs)
      for (unsigned c = 0; c < a.width; c++)
        if (!Near(a.data[size_t(x) * a.width + c], a.data[size_t(y) * a.width + c])) return false;
    return true;
  };
  std::vector<unsigned> head(size, ~0u), next(kept, ~0u);
  size_t budget = 64 * kept + 1024;  // chain steps; crowded cells are left to assimp
  for (size_t k = 0; k < kept; k++) {
    const aiVector3D &p = m->mVertices[plan->kept[k]];
    const double q[3] = {p.x, p.y, p.z};
    int64_t lo[3], hi[3];
    for (int a = 0; a < 3; a++) lo[a] = cellOf(q[a] - t), hi[a] = cellOf(q[a] + t);
    size_t slots[8];
    int count = 0;
    for (int64_t x = lo[0]; x <= hi[0]; x++)
      for (int64_t y = lo[1]; y <= hi[1]; y++)
        for (int64_t z = lo[2]; z <= hi[2]; z++) {
          size_t s = slotOf(x, y, z);
          bool seen = false;
          for (int i = 0; i < count; i++) seen = seen || slots[i] == s;
          if (!seen && count < 8) slots[count++] = s;
        }
    for (int i = 0; i < count; i++)
      for (unsigned j = head[slots[i]]; j != ~0u; j = next[j]) {
        if (budget-- == 0) return false;
        if (near(plan->kept[j], plan->kept[k])) return false;
      }
    const size_t own = slotOf(cellOf(q[0]), cellOf(q[1]), cellOf(q[2]));
    next[k] = head[own];
    head[own] = unsigned(k);
  }
  return true;
}

template <class T>
void Compact(T *&array, const std::vector<unsigned> &kept) {
  if (!array) return;
  T *out = new T[kept.size()];
  for (size_t k = 0; k < kept.size(); k++) out[k] = array[kept[k]];
  delete[] array;
  array = out;
}

void Apply(Plan &plan) {
  aiMesh *m = plan.mesh;
  if (plan.kept.size() == m->mNumVertices) return;  // nothing joined or dropped
  Compact(m->mVertices, plan.kept);
  Compact(m->mNormals, plan.kept);
  Compact(m->mTangents, plan.kept);
  Compact(m->mBitangents, plan.kept);
  for (unsigned k = 0; k < AI_MAX_NUMBER_OF_COLOR_SETS; k++) Compact(m->mColors[k], plan.kept);
  for (unsigned k = 0; k < AI_MAX_NUMBER_OF_TEXTURECOORDS; k++)
    Compact(m->mTextureCoords[k], plan.kept);
  for (unsigned f = 0; f < m->mNumFaces; f++) {
    aiFace &face = m->mFaces[f];
    for (unsigned i = 0; i < face.mNumIndices; i++)
      if (face.mIndices[i] < plan.remap.size()) face.mIndices[i] = plan.remap[face.mIndices[i]];
  }
  m->mNumVertices = unsigned(plan.kept.size());
}

}  // namespace

int S2Q_JoinMeshVertices(aiMesh *mesh) {
  Plan plan;
  if (!PlanMesh(mesh, &plan)) return 0;
  Apply(plan);
  return 1;
}

int S2Q_JoinIdenticalVertices(aiScene *scene) {
  if (!scene) return 0;
  std::vector<Plan> plans(scene->mNumMeshes);
  for (unsigned i = 0; i < scene->mNumMeshes; i++)
    if (!PlanMesh(scene->mMeshes[i], &plans[i])) return 0;
  for (Plan &p : plans) Apply(p);
  return 1;
}
