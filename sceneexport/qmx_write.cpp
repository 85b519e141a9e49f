// QMX writer: walks the scene image chunk by chunk the way the format nests them, copies
// what needs no change, merges the vertices of every mesh chunk and patches node and mesh
// object sizes by the bytes the merge saved. Reads past the image end give zero, so a
// damaged image ends the walk instead of leaving the buffer.
#include "qmx_write.h"

#include <cstring>

#include "qmx_format.h"

// Copies a scene image to an output vector and drops repeated vertices on the way. QMX_WriteImage
// copies the front part, then WriteNode, WriteMeshObject and WriteMesh walk the tree, each
// returning the image offset behind what it consumed and handing back the bytes saved. Sizes stand
// before contents, so the node and object writers emit the old size first and patch it once the
// savings are known. The merge uses a hash table or a plain search; both number kept vertices by
// first use, so they give equal results.
static inline uint64_t Load64(const uint8_t *p) {
  uint64_t v;
  std::memcpy(&v, p, 8);
  return v;
}

static inline uint32_t Load32(const uint8_t *p) {
  uint32_t v;
  std::memcpy(&v, p, 4);
  return v;
}

// Takes 8 bytes at a time and then a last 4 if any are left, so the strides WriteMesh merges,
// which are multiples of 4, are covered completely: 28 is three words and one tail. Equal bytes
// must give equal hashes, or the merge would miss repeats.
static uint64_t HashVertex(const uint8_t *p, size_t stride) {
  uint64_t h = 0x243F6A8885A308D3ull ^ stride;
  size_t i = 0;
  for (; i + 8 <= stride; i += 8) {
    h ^= Load64(p + i);
    h *= 0x9E3779B97F4A7C15ull;
    h ^= h >> 32;
  }
  if (i < stride) {
    h ^= Load32(p + i);
    h *= 0x9E3779B97F4A7C15ull;
  }
  h ^= h >> 29;
  h *= 0xBF58476D1CE4E5B9ull;
  h ^= h >> 32;
  return h;
}

size_t QMX_MergeVertices(const uint8_t *verts, size_t count, size_t stride, uint32_t *remap) {
  if (count == 0) return 0;
  // cap is a power of two so that mask can pick a slot, and it stays above count, so an empty slot
  // is always left and the probe loop ends. For 100 vertices it must reach 125 and becomes 128.
  size_t cap = 16;
  while (cap < count + count / 4) cap *= 2;
  // Each slot holds the input index of a kept vertex plus 1 (0 is empty).
  std::vector<uint32_t> table(cap, 0);
  size_t mask = cap - 1, kept = 0;
  for (size_t i = 0; i < count; i++) {
    const uint8_t *v = verts + i * stride;
    size_t slot = size_t(HashVertex(v, stride)) & mask;
    for (;;) {
      uint32_t e = table[slot];
      if (e == 0) {
        table[slot] = uint32_t(i + 1);
        remap[i] = uint32_t(kept++);
        break;
      }
      // Equal slots do not prove equal vertices, so the bytes decide; 0.0 and -0.0 therefore stay
      // apart. remap[e - 1] is already set because a kept vertex comes earlier in the input.
      if (std::memcmp(verts + size_t(e - 1) * stride, v, stride) == 0) {
        remap[i] = remap[e - 1];
        break;
      }
      slot = (slot + 1) & mask;
    }
  }
  return kept;
}

size_t QMX_MergeVerticesLinear(const uint8_t *verts, size_t count, size_t stride, uint32_t *remap) {
  std::vector<size_t> first;  // input index of each kept vertex
  for (size_t i = 0; i < count; i++) {
    const uint8_t *v = verts + i * stride;
    size_t k = 0;
    for (; k < first.size(); k++)
      if (std::memcmp(verts + first[k] * stride, v, stride) == 0) break;
    if (k == first.size()) first.push_back(i);
    remap[i] = uint32_t(k);
  }
  return first.size();
}

namespace {

constexpr int kMaxDepth = 4096;

struct Writer {
  const uint8_t *img;
  size_t n;
  std::vector<uint8_t> *out;
  QmxMerge merge;
  int depth = 0;

  // pos <= n is tested first because n - pos would wrap. The zero given for missing data acts as
  // an id of 0, which stops the loops in WriteNode and WriteMeshObject.
  uint32_t R32(size_t pos) const { return pos <= n && n - pos >= 4 ? RT_GetLE32(img + pos) : 0; }
  void Copy(size_t pos, size_t len) {
    if (pos >= n) return;
    if (len > n - pos) len = n - pos;
    out->insert(out->end(), img + pos, img + pos + len);
  }
  void Emit32(uint32_t v) { QMX_Append32(*out, v); }
  void Patch32(size_t at, uint32_t v) {
    if (at + 4 <= out->size()) RT_PutLE32(out->data() + at, v);
  }
  static size_t Skip(size_t pos, uint32_t size) { return pos + size; }

  size_t WriteNode(size_t pos, uint32_t *saved);
  size_t WriteMeshObject(size_t pos, uint32_t *saved);
  size_t WriteMesh(size_t pos, uint32_t *saved);
};

size_t Writer::WriteNode(size_t pos, uint32_t *savedOut) {
  size_t sizeAt = out->size() + 4;
  uint32_t childCount = R32(pos + 8);
  size_t head = 16 + size_t(R32(pos + 12));
  Copy(pos, head);
  size_t p = pos + head;
  uint32_t written = 0, saved = 0;
  bool complete = false;
  // Content without a box or unknown chunk never sets complete, so such a node ends at the next
  // node chunk beyond its own children, or at id 0. A leaf with a mesh object stops at the
  // following node chunk and returns p pointing at it for an outer level to take.
  while (written < childCount || !complete) {
    uint32_t id = R32(p), size = R32(p + 4);
    if (id == 0 || size == 0) break;
    uint32_t s = 0;
    if (id == QMX_NODE) {
      if (written >= childCount) break;  // belongs to an outer level
      if (depth >= kMaxDepth) break;     // no scene nests this deep
      depth++;
      p = WriteNode(p, &s);
      depth--;
      saved += s;
      written++;
    } else if (id == QMX_MESH_OBJECT) {
      p = WriteMeshObject(p, &s);
      saved += s;
    } else {
      Copy(p, size);
      p = Skip(p, size);
      if (id != QMX_PROPERTIES && id != QMX_TRANSFORM && id != QMX_CAMERA && id != QMX_USER_INFO &&
          id != QMX_MATERIALS)
        complete = true;  // box or unknown chunk
    }
  }
  Patch32(sizeAt, R32(pos + 4) - saved);
  *savedOut = saved;
  return p;
}

size_t Writer::WriteMeshObject(size_t pos, uint32_t *savedOut) {
  size_t sizeAt = out->size() + 4;
  uint32_t meshCount = R32(pos + 8);
  Copy(pos, 12);
  size_t p = pos + 12;
  uint32_t meshes = 0, saved = 0;
  for (;;) {
    uint32_t id = R32(p), size = R32(p + 4);
    if (id == 0 || size == 0) break;
    if (id == QMX_MESH) {
      uint32_t s = 0;
      p = WriteMesh(p, &s);
      saved += s;
      meshes++;
    } else if (id >= QMX_PROPERTIES && id <= QMX_BOX) {
      Copy(p, size);
      p = Skip(p, size);
    } else {
      break;  // the object is complete; the chunk belongs to the node
    }
  }
  (void)meshCount;
  Patch32(sizeAt, R32(pos + 4) - saved);
  *savedOut = saved;
  return p;
}

size_t Writer::WriteMesh(size_t pos, uint32_t *savedOut) {
  *savedOut = 0;
  uint32_t meshSize = R32(pos + 4);
  size_t v = pos + 12;
  uint32_t vsize = R32(v + 4);
  size_t f = v + vsize;
  uint32_t count = R32(v + 8), stride = R32(v + 12), faces = R32(f + 8);
  // The order matters: stride is known to be nonzero before it divides, and v + 20 and f + 12 are
  // known to fit before they are taken from n. Dividing the bytes left avoids a product that could
  // overflow.
  bool ok = R32(v) == QMX_VERTICES && R32(f) == QMX_FACES && stride >= 4 && stride % 4 == 0 &&
            stride <= 1024 && v + 20 <= n && count <= (n - v - 20) / stride && f + 12 <= n &&
            faces <= (n - f - 12) / 12;
  const uint8_t *fidx = ok ? img + f + 12 : nullptr;
  for (size_t i = 0; ok && i < size_t(faces) * 3; i++)
    if (RT_GetLE32(fidx + 4 * i) >= count) ok = false;
  if (!ok) {  // not a mesh this writer understands: pass it through unchanged
    Copy(pos, meshSize);
    return Skip(pos, meshSize);
  }
  const uint8_t *verts = img + v + 20;
  size_t corners = size_t(faces) * 3;
  // The corner stream: the image holds it directly when the faces are (0, 1, 2) ...
  std::vector<uint8_t> gathered;
  const uint8_t *stream = verts;
  bool direct = count == corners;
  for (size_t i = 0; direct && i < corners; i++) direct = RT_GetLE32(fidx + 4 * i) == i;
  // Otherwise one vertex is gathered per corner, so vertices that no face uses fall away here.
  if (!direct) {
    gathered.resize(corners * stride);
    for (size_t i = 0; i < corners; i++)
      std::memcpy(&gathered[i * stride], verts + size_t(RT_GetLE32(fidx + 4 * i)) * stride, stride);
    stream = gathered.data();
  }
  std::vector<uint32_t> remap(corners);
  size_t kept = merge == QmxMerge::Linear
                    ? QMX_MergeVerticesLinear(stream, corners, stride, remap.data())
                    : QMX_MergeVertices(stream, corners, stride, remap.data());
  // A quad of two faces with stride 32 has 6 corners and 4 kept vertices: newV is 20 + 128 = 148,
  // faceSize 12 + 24 = 36 and newSize 196. With 6 vertices in the image the old size was 260, so
  // 64 bytes are saved.
  uint32_t newV = uint32_t(20 + kept * stride), faceSize = uint32_t(12 + 12 * corners / 3);
  uint32_t newSize = 12 + newV + faceSize;
  Emit32(QMX_MESH);
  Emit32(newSize);
  Emit32(R32(pos + 8));
  Emit32(QMX_VERTICES);
  Emit32(newV);
  Emit32(uint32_t(kept));
  Emit32(stride);
  Emit32(R32(v + 16));
  size_t at = out->size();
  out->resize(at + kept * stride);
  uint32_t next = 0;
  // New numbers appear in rising order, so the first corner equal to next is the first use. For 0,
  // 1, 0, 2 the corners 0, 1 and 3 are copied.
  for (size_t i = 0; i < corners; i++)
    if (remap[i] == next) {  // first use of a kept vertex
      std::memcpy(out->data() + at + size_t(next) * stride, stream + i * stride, stride);
      next++;
    }
  Emit32(QMX_FACES);
  Emit32(faceSize);
  Emit32(faces);
  at = out->size();
  out->resize(at + 4 * corners);
  for (size_t i = 0; i < corners; i++) RT_PutLE32(out->data() + at + 4 * i, remap[i]);
  *savedOut = meshSize - newSize;
  return Skip(pos, meshSize);
}

}  // namespace

int QMX_WriteImage(const uint8_t *image, size_t size, std::vector<uint8_t> *out, QmxMerge merge) {
  out->clear();
  if (size < 8 || std::memcmp(image,
                              "QMX\0"
                              "0100",
                              8) != 0)
    return 1;
  Writer w{image, size, out, merge};
  w.Copy(0, kQmxUserOffset);
  size_t p = kQmxUserOffset;
  if (w.R32(p) == QMX_USER_INFO) {
    uint32_t s = w.R32(p + 4);
    w.Copy(p, s);
    p += s;
  }
  uint32_t saved = 0;
  w.WriteNode(p, &saved);
  return 0;
}

int QMX_WriteFile(const uint8_t *image, size_t size, std::FILE *f, QmxMerge merge) {
  std::vector<uint8_t> out;
  // The whole output is built in memory first, so an image refused for its magic leaves f
  // untouched.
  int r = QMX_WriteImage(image, size, &out, merge);
  if (r == 0 && !out.empty()) std::fwrite(out.data(), 1, out.size(), f);
  return r;
}
