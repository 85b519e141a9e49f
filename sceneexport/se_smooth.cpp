// Normal smoothing: the "SMOOTH=" property parser, the pieces both forms of the smoothing
// loops share, the participant walk over the finished scene image and the two entry points
// of the export run (per-object resmoothing of working records, whole-scene smoothing).
#include "se_smooth.h"

#include <algorithm>
#include <cctype>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <new>

#include "qmx_format.h"
#include "se_stages.h"

// --- "SMOOTH=" ---

namespace {

constexpr size_t kFieldMax = 11;

// Copying gives strtod and strtol the terminating zero that the properties text, known only by its
// length, may lack. Characters past the eleventh are dropped, so "123456789012" is read as
// 12345678901.
std::string Field(const char *b, const char *e) {
  return std::string(b, std::min(size_t(e - b), kFieldMax));
}

}  // namespace

int SE_ParseSmooth(const char *text, size_t len, SmoothParams *p) {
  *p = SmoothParams();
  if (!text) return 0;
  static const char kKey[] = "SMOOTH=";
  const size_t klen = sizeof kKey - 1;
  size_t at = 0;
  bool found = false;
  for (; at + klen <= len && !found; at++) {
    size_t k = 0;
    while (k < klen && std::toupper(static_cast<unsigned char>(text[at + k])) == kKey[k]) k++;
    if (k == klen) found = true;
  }
  if (!found) return 0;
  // The search loop still steps at once after the match, hence the - 1: a key at offset 0 leaves
  // at as 1 and line at offset 0.
  const char *line = text + at - 1;
  const char *end = line;
  while (end < text + len && *end != '\r' && *end != '\n' && *end != '\0') end++;
  // The length counted here includes the seven characters of the key itself.
  if (size_t(end - line) > kSE_MaxSmoothLine) return 0;
  const char *b = line + klen;
  const char *comma = std::find(b, end, ',');
  p->angle = float(std::strtod(Field(b, comma).c_str(), nullptr));
  if (comma == end) return 1;
  // "SMOOTH=30,1,2," gives angle 30 and ids 1 and 2. An empty field between two commas is not
  // skipped but read as id 0, so "30,,5" gives ids 0 and 5. Fields after the 256th id are ignored.
  for (const char *f = comma + 1; p->count < kSE_MaxSmoothIds;) {
    const char *fe = std::find(f, end, ',');
    if (f == end && fe == end) break;  // nothing after a trailing comma
    long v = std::strtol(Field(f, fe).c_str(), nullptr, 10);
    // Eleven digits can exceed 32 bits where long is 64 bits wide: 99999999999 is stored as
    // 2147483647 instead of wrapping.
    p->ids[p->count++] = int32_t(std::clamp<long>(v, INT32_MIN, INT32_MAX));
    if (fe == end) break;
    f = fe + 1;
  }
  return 1;
}

// --- shared pieces ---

Point3 SE_SmoothNormalize(const Point3 &p) {
  float len = Length(p);
  if (len > 0) return {p.x / len, p.y / len, p.z / len};
  return p;
}

bool SE_SceneMatch(const Point3 &vp, const Point3 &vn, const Point3 &wp, const Point3 &wn,
                   float angle) {
  // Written as a negated "less than" so that a NaN coordinate fails the test instead of passing
  // it.
  if (!(std::fabs(vp.x - wp.x) < 0.001f && std::fabs(vp.y - wp.y) < 0.001f &&
        std::fabs(vp.z - wp.z) < 0.001f))
    return false;
  float lv = Length(vn), lw = Length(wn);
  if (!(lv > 0 && lw > 0)) return false;
  double c = double(DotProd(vn, wn)) / (double(lv) * double(lw));
  c = std::clamp(c, -1.0, 1.0);  // rounding must not turn equal normals into NaN
  // The comparison is strict and acos is never negative, so an angle of 0 rejects even identical
  // normals, and the negative kSE_NoSmoothAngle rejects everything.
  return std::acos(c) * 57.29577951308232 < double(angle);
}

// An object without ids shares a group with no object, not even with another one that has none.
bool SE_SharesGroup(const SmoothParams &a, const SmoothParams &b) {
  for (uint32_t i = 0; i < a.count; i++)
    for (uint32_t j = 0; j < b.count; j++)
      if (a.ids[i] == b.ids[j]) return true;
  return false;
}

bool SE_SameLodOtherObject(const std::string &a, const std::string &b) {
  char fa = a.empty() ? 0 : a[0], fb = b.empty() ? 0 : b[0];
  if (fa != fb) return false;
  // The second character takes no part: "0_door" and "0xdoor" count as the same object, "0_door"
  // and "0_wall" as different ones. The min keeps the start position within names shorter than two
  // characters, where compare would throw.
  return a.compare(std::min<size_t>(2, a.size()), std::string::npos, b,
                   std::min<size_t>(2, b.size()), std::string::npos) != 0;
}

// --- participants ---

std::vector<SE_Participant> SE_CollectParticipants(const uint8_t *img, size_t size) {
  std::vector<SE_Participant> out;
  // Reads past the end give 0, which no chunk test accepts, so a truncated image ends the walk
  // instead of being read beyond its size.
  auto get = [&](size_t at) { return at + 4 <= size ? RT_GetLE32(img + at) : 0u; };
  size_t p = kQmxUserOffset;
  if (get(p) == QMX_USER_INFO) p += get(p + 4);
  size_t nodeAt = 0;
  bool first = false;  // the next chunk is the current node's first content chunk
  while (p + 8 <= size) {
    uint32_t id = get(p), sz = get(p + 4);
    if (id == 0) break;
    if (id == QMX_NODE) {
      uint32_t len = get(p + 12);
      if (p + 16 > size || len > size - p - 16) break;
      nodeAt = p;
      // Steps over the 16 header bytes and the name only, not by the size field, so that the next
      // turn sees the chunk right behind the name.
      p += 16 + size_t(len);
      first = true;
      continue;
    }
    // A size below 8 would not even cover the id and size words, and 0 would keep the walk on the
    // same chunk forever.
    if (sz < 8 || sz > size - p) break;
    if (first && id == QMX_MESH_OBJECT) {
      size_t end = p + sz, t = p + 12, q = t + kQmxTransformSize;
      // The layout is fixed: 12 bytes of mesh object header, the transform, then the properties.
      // An object with anything else in these places does not take part.
      if (q + 12 <= end && get(t) == QMX_TRANSFORM && get(t + 4) == kQmxTransformSize &&
          get(q) == QMX_PROPERTIES) {
        uint32_t psz = get(q + 4), plen = get(q + 8);
        SmoothParams params;
        if (psz >= 12 && psz <= end - q && plen <= psz - 12 &&
            SE_ParseSmooth(reinterpret_cast<const char *>(img + q + 12), plen, &params)) {
          SE_Participant part;
          part.params = params;
          part.node = nodeAt;
          uint32_t nlen = get(nodeAt + 12);
          const char *name = reinterpret_cast<const char *>(img + nodeAt + 16);
          // The stored length may count a terminator or padding, so the name is cut at its first
          // zero byte to keep name comparisons exact.
          part.name.assign(name, size_t(std::find(name, name + nlen, '\0') - name));
          for (size_t c = q + psz; c + 8 <= end;) {
            uint32_t cid = get(c), csz = get(c + 4);
            if (csz < 8 || csz > end - c) break;
            if (cid == QMX_MESH) part.meshes.push_back(c);
            c += csz;
          }
          out.push_back(std::move(part));
        }
      }
    }
    first = false;
    p += sz;
  }
  return out;
}

// Vertex chunk of a mesh chunk: count, stride and the first vertex; 0 when malformed.
static int VertexChunk(const uint8_t *img, size_t size, size_t mesh, uint32_t *count,
                       uint32_t *stride, size_t *data) {
  // 32 bytes are the 12 of the mesh header plus the 20 of the vertex chunk header, the least that
  // must be present before the fields below are read.
  if (mesh + 32 > size) return 0;
  uint32_t msz = RT_GetLE32(img + mesh + 4);
  if (RT_GetLE32(img + mesh) != QMX_MESH || msz < 32 || msz > size - mesh) return 0;
  size_t v = mesh + 12;
  uint32_t vsz = RT_GetLE32(img + v + 4);
  *count = RT_GetLE32(img + v + 8);
  *stride = RT_GetLE32(img + v + 12);
  // A stride of 24 is the smallest that holds position and normal, six floats, which the callers
  // access without further checks.
  if (RT_GetLE32(img + v) != QMX_VERTICES || *stride < 24 || vsz < 20 || vsz > msz - 12) return 0;
  // Multiplied in 64 bits, since a 32-bit product could wrap and pass. Three vertices of stride 32
  // need 96 bytes, so vsz must be at least 116.
  if (uint64_t(*count) * *stride > vsz - 20) return 0;
  *data = v + 20;
  return 1;
}

int SE_GatherSmoothSet(const uint8_t *img, size_t size, const std::vector<SE_Participant> &parts,
                       SE_SmoothSet *set) {
  *set = SE_SmoothSet();
  for (const SE_Participant &part : parts) {
    // Only the address is kept, so parts must outlive the set and must not be resized while the
    // set is in use.
    set->params.push_back(&part.params);
    set->names.push_back(part.name);
    set->first.push_back(set->pos.size());
    for (size_t m : part.meshes) {
      uint32_t count, stride;
      size_t data;
      if (!VertexChunk(img, size, m, &count, &stride, &data)) return 0;
      for (uint32_t i = 0; i < count; i++) {
        const uint8_t *v = img + data + size_t(i) * stride;
        set->pos.push_back({QMX_GetF32(v), QMX_GetF32(v + 4), QMX_GetF32(v + 8)});
        set->nrm.push_back({QMX_GetF32(v + 12), QMX_GetF32(v + 16), QMX_GetF32(v + 20)});
      }
    }
  }
  // The closing entry gives the last participant an end as well: participants with 6 and 3
  // vertices give first = 0, 6, 9.
  set->first.push_back(set->pos.size());
  return 1;
}

void SE_ScatterNormals(uint8_t *img, size_t size, const std::vector<SE_Participant> &parts,
                       const SE_SmoothSet &set) {
  // One running index is enough because meshes and vertices are visited in the same order as in
  // SE_GatherSmoothSet; parts and the chunk layout must not have changed in between.
  size_t at = 0;
  for (const SE_Participant &part : parts)
    for (size_t m : part.meshes) {
      uint32_t count, stride;
      size_t data;
      if (!VertexChunk(img, size, m, &count, &stride, &data)) return;
      for (uint32_t i = 0; i < count && at < set.nrm.size(); i++, at++) {
        uint8_t *v = img + data + size_t(i) * stride;
        QMX_PutF32(v + 12, set.nrm[at].x);
        QMX_PutF32(v + 16, set.nrm[at].y);
        QMX_PutF32(v + 20, set.nrm[at].z);
      }
    }
}

// --- entry points ---

// Shows the participant and stops the pass once the user has confirmed an abort.
static bool PhaseOfPart(void *ctx, size_t i) {
  auto *exp = static_cast<QmxExporter *>(ctx);
  exp->Phase(-1, 0, int(i));
  return !exp->CheckAbort();
}

int SE_SmoothScene(QmxExporter &exp) {
  size_t size = exp.image.Size();
  uint8_t *img = size ? exp.image.Span(0, size) : nullptr;
  if (!img) return 0;
  std::vector<SE_Participant> parts;
  SE_SmoothSet set;
  int r = 0;
  try {
    parts = SE_CollectParticipants(img, size);
    if (parts.empty()) return 0;  // nothing to smooth: no phase is shown
    exp.Overall("Whole Scene", "Smooth", -1);
    exp.Phase(0, int(parts.size()), 0);
    if (!SE_GatherSmoothSet(img, size, parts, &set)) return 0;
    r = SE_SmoothSetHash(set, exp.settings.lods != 0, PhaseOfPart, &exp);
  } catch (const std::bad_alloc &) {
    r = 1;
  }
  if (r == 2) return 0;  // aborted: the run discards the image
  if (r) exp.Message("Cannot alloc memory for vertex buffer!", "err", kMbOk, false);
  // Also reached after a failed allocation, so normals changed up to then are written. If
  // gathering itself broke off, the set may be partial: unequal arrays are skipped here, and a
  // shorter set ends the scatter early.
  if (set.nrm.size() == set.pos.size() && !set.first.empty())
    SE_ScatterNormals(img, size, parts, set);
  exp.Phase(-1, 0, int(parts.size()));
  return r;
}

namespace {
struct ObjProgress {
  QmxExporter *exp;
  uint32_t faces;
};
void PhaseOfFace(void *ctx, uint32_t f) {
  auto *p = static_cast<ObjProgress *>(ctx);
  p->exp->Phase(-1, int(p->faces), int(f));
}
}  // namespace

void SE_ResmoothObject(QmxExporter *exp, SE_WorkMesh &work) {
  const uint32_t faces = work.FaceCount();
  const size_t corners = 3 * size_t(faces);
  if (exp) {
    exp->Overall(nullptr, "Smooth", -1);
    exp->Phase(0, int(faces), 0);
  }
  int ok = 0;
  try {
    // The solver works on plain arrays, so the records are copied out first. Corner c keeps its
    // index 3f + k throughout, which lets the results go back by the same index.
    std::vector<uint32_t> sm(faces);
    std::vector<Point3> pos(corners), nrm(corners);
    for (uint32_t f = 0; f < faces; f++) sm[f] = work.SmGroup(f);
    for (size_t c = 0; c < corners; c++) {
      pos[c] = work.Position(uint32_t(c));
      nrm[c] = work.Normal(uint32_t(c));
    }
    SE_CornerSet set{faces, sm.data(), pos.data(), nrm.data()};
    ObjProgress prog{exp, faces};
    ok = SE_ResmoothCorners(set, exp ? PhaseOfFace : nullptr, &prog);
    // Written back only on success, so after a failure the working records keep the normals they
    // came with.
    if (ok)
      for (size_t c = 0; c < corners; c++) work.SetNormal(uint32_t(c), nrm[c]);
  } catch (const std::bad_alloc &) {
    ok = 0;
  }
  if (!ok && exp) exp->Message("Cannot alloc memory for vertex buffer!", "err", kMbOk, false);
  if (exp) exp->Phase(-1, int(faces), int(faces));
}
