// QMX reader: a recursive walk over the chunk tree in which every length is checked
// against the bytes of its parent before it is used. Nesting is limited so that a hostile
// file cannot exhaust the stack; the first fault found ends the walk with a message.
#include "qmx_read.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "qmx_format.h"

namespace {

// Turns a byte buffer into a QmxFile tree and refuses it at the first inconsistency. QMX_Read
// checks the fixed front part, then hands an optional user chunk and the root node to a Reader,
// whose methods use Header to fit each chunk inside its parent before they touch its contents, and
// return false through Fail when something does not add up. Node calls itself for child nodes,
// while the Reader carries totals across the whole walk for later comparisons. The material list
// has to be read before any mesh, since Mesh checks material indexes against its count.
constexpr int kMaxDepth = 1000;

const char *ChunkName(uint32_t id) {
  switch (id) {
    case QMX_NODE:
      return "node";
    case QMX_MESH_OBJECT:
      return "mesh object";
    case QMX_MESH:
      return "mesh";
    case QMX_VERTICES:
      return "vertex";
    case QMX_FACES:
      return "face";
    case QMX_PROPERTIES:
      return "properties";
    case QMX_TRANSFORM:
      return "transform";
    case QMX_INSTANCE:
      return "instance";
    case QMX_BOX:
      return "box";
    case QMX_CAMERA:
      return "camera";
    case QMX_USER_INFO:
      return "user-information";
    case QMX_MATERIALS:
      return "material list";
    case QMX_STANDARD_MATERIAL:
      return "standard material";
    case QMX_KORVA_MATERIAL:
      return "KorvaMat material";
    default:
      return "unknown";
  }
}

// Offsets passed between the methods count from the start of the buffer, so they go straight into
// messages and into the offset fields of the result. One Reader serves one file: its totals start
// at 0 and are never reset.
struct Reader {
  const uint8_t *d;
  size_t n;
  std::string *err;
  size_t nodeChunks = 0;
  uint64_t faceSum = 0;
  uint32_t materialCount = 0;

  // No bounds check here: the caller must already have shown that four bytes at p lie inside the
  // current chunk. RF relies on the same.
  uint32_t R32(size_t p) const { return RT_GetLE32(d + p); }
  float RF(size_t p) const { return QMX_GetF32(d + p); }

  // Returning false in every case lets a caller report and leave in one statement. An id of
  // 0xFFFFFFFF stands for no chunk at all and leaves the chunk name out of the message. Texts
  // longer than the buffers, such as one quoting a very long node name, are cut short and still
  // terminated.
  bool Fail(size_t off, uint32_t id, const char *fmt, ...) {
    char msg[256];
    va_list ap;
    va_start(ap, fmt);
    std::vsnprintf(msg, sizeof msg, fmt, ap);
    va_end(ap);
    char full[400];
    if (id == 0xFFFFFFFF)
      std::snprintf(full, sizeof full, "offset 0x%zX: %s", off, msg);
    else
      std::snprintf(full, sizeof full, "offset 0x%zX: %s chunk (id 0x%04X): %s", off, ChunkName(id),
                    id, msg);
    *err = full;
    return false;
  }

  // Chunk header at p inside [p, end): id, size >= 8, the chunk inside the parent.
  bool Header(size_t p, size_t end, uint32_t *id, uint32_t *size, const char *parent) {
    *id = *size = 0;
    // The subtraction is unsigned, so p must not be past end; callers keep this by stepping only
    // over sizes accepted here. With p equal to end this reports 0 stray bytes, so a loop over
    // optional chunks has to test for the end before it calls.
    if (end - p < 8)
      return Fail(p, 0xFFFFFFFF, "%zu stray bytes at the end of the %s chunk", end - p, parent);
    *id = R32(p), *size = R32(p + 4);
    if (*id == 0) return Fail(p, *id, "id 0 is no chunk (it ends the writer's walk)");
    if (*size < 8) return Fail(p, *id, "size %u is smaller than its header", *size);
    if (*size > end - p)
      return Fail(p, *id, "size %u runs past the end of its %s chunk (%zu bytes left)", *size,
                  parent, end - p);
    return true;
  }

  // Zero-terminated text of len bytes at p with no zero before the last byte.
  bool Text(size_t p, uint32_t len, uint32_t id, size_t chunk, const char *what, std::string *out) {
    if (len == 0) return Fail(chunk, id, "%s length is 0 (the terminating zero is counted)", what);
    const char *s = reinterpret_cast<const char *>(d + p);
    // strnlen stops at len, so the search stays in the chunk even without a zero. For the text
    // "box" the length must be 4: strnlen gives 3, which is len - 1. A length of 3 also gives 3
    // and counts as not terminated; a length of 5 over two zeros gives 3 instead of 4 and is
    // refused as ending early.
    size_t l = strnlen(s, len);
    if (l == len) return Fail(chunk, id, "%s is not terminated within its %u bytes", what, len);
    if (l != len - 1)
      return Fail(chunk, id, "%s ends after %zu characters but its length says %u", what, l, len);
    out->assign(s, l);
    return true;
  }

  bool Transform(size_t p, uint32_t size, QmxTransform *t) {
    // The exact size covers all reads below: 8 header bytes, nine floats up to offset 44, then 16
    // matrix floats, 8 + 36 + 64 = 108.
    if (size != kQmxTransformSize) return Fail(p, QMX_TRANSFORM, "size %u, expected 108", size);
    for (int i = 0; i < 3; i++) {
      t->t[i] = RF(p + 8 + 4 * i);
      t->r[i] = RF(p + 20 + 4 * i);
      t->s[i] = RF(p + 32 + 4 * i);
    }
    for (int i = 0; i < 16; i++) t->m[i] = RF(p + 44 + 4 * i);
    return true;
  }

  bool Properties(size_t p, uint32_t size, std::string *text) {
    if (size < 12) return Fail(p, QMX_PROPERTIES, "size %u is smaller than 12", size);
    uint32_t len = R32(p + 8);
    if (uint64_t(len) + 12 != size)
      return Fail(p, QMX_PROPERTIES, "size %u does not match text length %u", size, len);
    return Text(p + 12, len, QMX_PROPERTIES, p, "properties text", text);
  }

  bool UserInfo(size_t p, size_t end, QmxFile *f);
  bool Materials(size_t p, uint32_t size, QmxFile *f);
  bool StandardMaterial(size_t p, uint32_t size, QmxMaterial *m);
  bool KorvaMaterial(size_t p, uint32_t size, QmxMaterial *m);
  bool MeshObject(size_t p, uint32_t size, QmxMeshObject *o);
  bool Mesh(size_t p, uint32_t size, QmxMeshChunk *m);
  bool Node(size_t p, size_t end, bool root, int depth, QmxFile *f, QmxNode *node);
};

bool Reader::UserInfo(size_t p, size_t end, QmxFile *f) {
  uint32_t id, size;
  if (!Header(p, end, &id, &size, "file")) return false;
  if (size < kQmxUserFixed) return Fail(p, id, "size %u is smaller than 84", size);
  uint32_t nlen = R32(p + 8), clen = R32(p + 12);
  f->userNameLength = nlen, f->commentLength = clen, f->faceTotal = R32(p + 16);
  if (uint64_t(clen) + kQmxUserFixed != size)
    return Fail(p, id, "size %u does not match comment length %u", size, clen);
  if (nlen > kQmxUserNameField) return Fail(p, id, "user name length %u is over 64", nlen);
  const uint8_t *name = d + p + 20;
  size_t used = 0;
  if (nlen > 0) {
    if (!Text(p + 20, nlen, id, p, "user name", &f->userName)) return false;
    used = nlen;
  }
  // For a name length of 3, Text covers bytes 0 to 2 and this loop bytes 3 to 63; for length 0 the
  // whole field has to be zero.
  for (size_t i = used; i < kQmxUserNameField; i++)
    if (name[i] != 0) return Fail(p, id, "user name field is not zero after the name");
  if (clen > 0 && !Text(p + 84, clen, id, p, "comment", &f->comment)) return false;
  f->hasUserInfo = true;
  return true;
}

bool Reader::StandardMaterial(size_t p, uint32_t size, QmxMaterial *m) {
  const uint32_t id = QMX_STANDARD_MATERIAL;
  if (size < 20) return Fail(p, id, "size %u is smaller than 20", size);
  m->shading = R32(p + 8);
  if (m->shading > 3) return Fail(p, id, "shading flags 0x%X have unknown bits", m->shading);
  const char *nm = reinterpret_cast<const char *>(d + p + 12);
  // This field has no length and may use all four bytes without a zero, so Text would not fit
  // here.
  m->name.assign(nm, strnlen(nm, 4));
  m->mapMask = R32(p + 16);
  // Bit 0x100 is the gap in 0xEFF, so it is refused here although the loop below passes over it.
  if (m->mapMask & ~0xEFFu) return Fail(p, id, "map mask 0x%X has bits no map uses", m->mapMask);
  size_t q = p + 20, end = p + size;
  // Entries do not say which map they belong to; their order does. They follow the set bits from
  // low to high, so with mask 0x005 the first entry belongs to bit 0x001 and the second to bit
  // 0x004. Code that uses maps has to walk mapMask the same way.
  for (uint32_t bit = 1; bit <= 0x800; bit <<= 1) {
    if (!(m->mapMask & bit)) continue;
    if (end - q < 8) return Fail(p, id, "map entry for mask bit 0x%03X runs past the record", bit);
    uint32_t len = R32(q), flags = R32(q + 4);
    if (flags & ~0x1Fu) return Fail(q, id, "texture flags 0x%X have unknown bits", flags);
    if (len > end - q - 8) return Fail(q, id, "file name length %u runs past the record", len);
    QmxMapEntry e;
    e.flags = flags;
    if (!Text(q + 8, len, id, q, "map file name", &e.file)) return false;
    m->maps.push_back(std::move(e));
    q += 8 + size_t(len);
  }
  if (q != end) return Fail(p, id, "size %u but the map entries end after %zu bytes", size, q - p);
  return true;
}

bool Reader::KorvaMaterial(size_t p, uint32_t size, QmxMaterial *m) {
  const uint32_t id = QMX_KORVA_MATERIAL;
  if (size < 32) return Fail(p, id, "size %u is smaller than 32", size);
  m->shading = R32(p + 8);
  if (m->shading > 3) return Fail(p, id, "shading flags 0x%X have unknown bits", m->shading);
  m->mapMask = R32(p + 12);
  std::memcpy(m->collision, d + p + 16, 4);
  std::memcpy(m->transparency, d + p + 20, 4);
  m->grow = char(d[p + 24]), m->grass = char(d[p + 25]);
  uint32_t len = R32(p + 28);
  if (len > size - 32) return Fail(p, id, "name length %u runs past the record", len);
  if (!Text(p + 32, len, id, p, "material name", &m->name)) return false;
  size_t q = p + 32 + len, end = p + size;
  uint32_t kinds = 0;
  while (q < end) {
    if (m->maps.size() == 5) return Fail(q, id, "more than five texture entries");
    if (end - q < 8) return Fail(q, id, "texture entry runs past the record");
    uint32_t flags = R32(q), tlen = R32(q + 4);
    // The kind is one of the eight bits 0x010000 to 0x800000. kind & (kind - 1) clears the lowest
    // set bit, so 0x020000 gives 0 and passes, while 0x030000 gives 0x020000 and is refused.
    // Unlike in the standard material, each entry names its own kind, so the order of entries is
    // free.
    uint32_t kind = flags & 0xFF0000u;
    if ((flags & ~0xFF001Fu) || kind == 0 || (kind & (kind - 1)))
      return Fail(q, id, "texture flags 0x%X do not hold exactly one kind bit", flags);
    if (tlen > end - q - 8) return Fail(q, id, "file name length %u runs past the record", tlen);
    QmxMapEntry e;
    e.flags = flags;
    if (!Text(q + 8, tlen, id, q, "texture file name", &e.file)) return false;
    m->maps.push_back(std::move(e));
    kinds |= kind;
    q += 8 + size_t(tlen);
  }
  if (kinds != m->mapMask)
    return Fail(p, id, "kind mask 0x%X is not the OR 0x%X of its entries", m->mapMask, kinds);
  return true;
}

bool Reader::Materials(size_t p, uint32_t size, QmxFile *f) {
  if (size < 12) return Fail(p, QMX_MATERIALS, "size %u is smaller than 12", size);
  uint32_t count = R32(p + 8);
  size_t q = p + 12, end = p + size;
  while (q < end) {
    uint32_t id, rs;
    if (!Header(q, end, &id, &rs, "material list")) return false;
    QmxMaterial m;
    m.offset = q, m.id = id;
    if (id == QMX_STANDARD_MATERIAL) {
      if (!StandardMaterial(q, rs, &m)) return false;
    } else if (id == QMX_KORVA_MATERIAL) {
      if (!KorvaMaterial(q, rs, &m)) return false;
    } else {
      return Fail(q, id, "not a material record");
    }
    f->materials.push_back(std::move(m));
    q += rs;
  }
  // count is only compared and never steers the loop, so a huge value costs nothing. Comparing it
  // with the whole vector works because the list is read once per file, from the root node, into
  // an empty vector.
  if (f->materials.size() != count)
    return Fail(p, QMX_MATERIALS, "count %u but %zu records", count, f->materials.size());
  materialCount = count;
  return true;
}

bool Reader::Mesh(size_t p, uint32_t size, QmxMeshChunk *m) {
  if (size < 12) return Fail(p, QMX_MESH, "size %u is smaller than 12", size);
  m->offset = p;
  m->material = int32_t(R32(p + 8));
  if (m->material < -1 || (m->material >= 0 && uint32_t(m->material) >= materialCount))
    return Fail(p, QMX_MESH, "material index %d outside the material list of %u", m->material,
                materialCount);
  size_t end = p + size, v = p + 12;
  uint32_t id, vs;
  if (!Header(v, end, &id, &vs, "mesh")) return false;
  if (id != QMX_VERTICES) return Fail(v, id, "expected the vertex chunk of the mesh");
  if (vs < 20) return Fail(v, id, "size %u is smaller than 20", vs);
  m->vertexCount = R32(v + 8), m->stride = R32(v + 12), m->format = R32(v + 16);
  // The test for less than 24 comes first because the unsigned subtraction would wrap. Stride 40
  // gives two texture sets and passes; 28 leaves a remainder of 4 and fails.
  if (m->stride < 24 || (m->stride - 24) % 8 || (m->stride - 24) / 8 > kQmxMaxTexSets)
    return Fail(v, id, "stride %u is not 24 + 8 x n with n at most 8", m->stride);
  if (m->format != QMX_VertexFormat(m->TexSets()))
    return Fail(v, id, "format 0x%X does not match stride %u", m->format, m->stride);
  // The product needs 64 bits: 0x08000000 vertices of 32 bytes make 2^32, which would become 0 in
  // 32 bits and let a chunk of just 20 bytes match.
  if (20 + uint64_t(m->vertexCount) * m->stride != vs)
    return Fail(v, id, "size %u does not match %u vertices of %u bytes", vs, m->vertexCount,
                m->stride);
  m->vertices = d + v + 20;
  size_t fp = v + vs;
  uint32_t fs;
  if (!Header(fp, end, &id, &fs, "mesh")) return false;
  if (id != QMX_FACES) return Fail(fp, id, "expected the face chunk of the mesh");
  if (fs < 12) return Fail(fp, id, "size %u is smaller than 12", fs);
  m->faceCount = R32(fp + 8);
  if (12 + uint64_t(m->faceCount) * 12 != fs)
    return Fail(fp, id, "size %u does not match %u faces", fs, m->faceCount);
  if (fp + fs != end)
    return Fail(p, QMX_MESH, "size %u is not 12 + vertex chunk + face chunk", size);
  m->faces = d + fp + 12;
  // Every index is checked here, so users of the tree can index the vertices without a test of
  // their own. i counts corners, so i / 3 names the face: corner 7 belongs to face 2. A mesh with
  // no vertices passes only if it has no faces.
  for (size_t i = 0; i < size_t(m->faceCount) * 3; i++) {
    uint32_t ix = RT_GetLE32(m->faces + 4 * i);
    if (ix >= m->vertexCount)
      return Fail(fp, id, "face %zu uses vertex %u of %u", i / 3, ix, m->vertexCount);
  }
  return true;
}

bool Reader::MeshObject(size_t p, uint32_t size, QmxMeshObject *o) {
  const uint32_t oid = QMX_MESH_OBJECT;
  if (size < 12) return Fail(p, oid, "size %u is smaller than 12", size);
  o->offset = p;
  uint32_t count = R32(p + 8);
  size_t q = p + 12, end = p + size;
  uint32_t id, cs;
  if (!Header(q, end, &id, &cs, "mesh object")) return false;
  if (id != QMX_TRANSFORM) return Fail(q, id, "expected the transform chunk of the object");
  if (!Transform(q, cs, &o->transform)) return false;
  q += cs;
  if (!Header(q, end, &id, &cs, "mesh object")) return false;
  if (id != QMX_PROPERTIES) return Fail(q, id, "expected the properties chunk of the object");
  if (!Properties(q, cs, &o->properties)) return false;
  q += cs;
  // The instance chunk is optional, so its id is peeked at first. With fewer than 8 bytes left the
  // peek is skipped, and the mesh loop lets Header report the stray bytes.
  if (end - q >= 8 && R32(q) == QMX_INSTANCE) {
    if (!Header(q, end, &id, &cs, "mesh object")) return false;
    if (cs != kQmxInstanceSize) return Fail(q, id, "size %u, expected 12", cs);
    o->instance = R32(q + 8);
    if (o->instance == 0) return Fail(q, id, "instance number 0");
    q += cs;
  }
  while (q < end) {
    if (!Header(q, end, &id, &cs, "mesh object")) return false;
    if (id != QMX_MESH) return Fail(q, id, "not allowed in a mesh object after its meshes start");
    QmxMeshChunk m;
    if (!Mesh(q, cs, &m)) return false;
    o->meshes.push_back(m);
    q += cs;
  }
  if (o->meshes.size() != count)
    return Fail(p, oid, "mesh count %u but %zu mesh chunks", count, o->meshes.size());
  if (count > 0) faceSum += o->meshes.back().faceCount;
  return true;
}

// Reads one node in stages: fixed fields and name, content chunks, then child nodes; the root also
// carries the material list before its content. Results go straight into node, so after a failure
// the tree keeps whatever was read up to then.
bool Reader::Node(size_t p, size_t end, bool root, int depth, QmxFile *f, QmxNode *node) {
  uint32_t id, size;
  if (!Header(p, end, &id, &size, root ? "file" : "node")) return false;
  if (id != QMX_NODE) return Fail(p, id, root ? "expected the root node" : "expected a node");
  if (size < 16) return Fail(p, id, "size %u is smaller than 16", size);
  nodeChunks++;
  node->offset = p, node->size = size;
  uint32_t childCount = R32(p + 8), len = R32(p + 12);
  if (len > size - 16) return Fail(p, id, "name length %u runs past the node", len);
  if (!Text(p + 16, len, id, p, "node name", &node->name)) return false;
  size_t q = p + 16 + len, nend = p + size;
  if (root) {
    uint32_t mid, ms;
    if (!Header(q, nend, &mid, &ms, "root node")) return false;
    if (mid != QMX_MATERIALS)
      return Fail(q, mid, "the root node must begin with the material list");
    if (!Materials(q, ms, f)) return false;
    q += ms;
  }
  // Content chunks until the first child node.
  bool complete = false;
  while (q < nend) {
    uint32_t cid, cs;
    if (!Header(q, nend, &cid, &cs, "node")) return false;
    // q stays on this chunk, so the second loop starts with it as the first child.
    if (cid == QMX_NODE) break;
    // A box or an unknown chunk completes the content: the writer passes nothing after it.
    if (complete)
      return Fail(q, cid, "follows the completed content of node \"%s\"", node->name.c_str());
    // kind doubles as the record of content seen: a mesh object, camera or helper is accepted only
    // while it is still Empty. An unknown chunk leaves it Empty, but complete then bars everything
    // except child nodes.
    bool empty = node->kind == QmxNodeKind::Empty;
    switch (cid) {
      case QMX_MESH_OBJECT:
        if (!empty) return Fail(q, cid, "second content of node \"%s\"", node->name.c_str());
        node->kind = QmxNodeKind::Mesh;
        if (!MeshObject(q, cs, &node->mesh)) return false;
        break;
      case QMX_CAMERA:
        if (!empty) return Fail(q, cid, "second content of node \"%s\"", node->name.c_str());
        if (cs != kQmxCameraSize) return Fail(q, cid, "size %u, expected 36", cs);
        node->kind = QmxNodeKind::Camera;
        node->fov = RF(q + 8);
        for (int i = 0; i < 3; i++) node->camPos[i] = RF(q + 12 + 4 * i);
        for (int i = 0; i < 3; i++) node->camRot[i] = RF(q + 24 + 4 * i);
        break;
      case QMX_TRANSFORM: {
        if (!empty) return Fail(q, cid, "second content of node \"%s\"", node->name.c_str());
        node->kind = QmxNodeKind::Helper;
        if (!Transform(q, cs, &node->transform)) return false;
        size_t r = q + cs;
        uint32_t pid, ps, bid, bs;
        if (!Header(r, nend, &pid, &ps, "node")) return false;
        if (pid != QMX_PROPERTIES) return Fail(r, pid, "expected the helper's properties chunk");
        if (!Properties(r, ps, &node->properties)) return false;
        r += ps;
        if (!Header(r, nend, &bid, &bs, "node")) return false;
        if (bid != QMX_BOX) return Fail(r, bid, "expected the helper's box chunk");
        if (bs != kQmxBoxSize) return Fail(r, bid, "size %u, expected 20", bs);
        for (int i = 0; i < 3; i++) node->box[i] = RF(r + 8 + 4 * i);
        // Stretches cs over the transform, properties and box so that the common step below passes
        // them together: 108 + 30 + 20 moves q by 158. The sum fits in 32 bits because all three
        // lie inside the node, whose size is a 32-bit value.
        cs = uint32_t(r + bs - q);
        complete = true;
        break;
      }
      // Known ids in the wrong place are errors, which keeps the unknown list to ids the reader
      // has no case for.
      case QMX_PROPERTIES:
      case QMX_BOX:
      case QMX_INSTANCE:
      case QMX_MESH:
      case QMX_VERTICES:
      case QMX_FACES:
      case QMX_USER_INFO:
      case QMX_MATERIALS:
      case QMX_STANDARD_MATERIAL:
      case QMX_KORVA_MATERIAL:
        return Fail(q, cid, "not allowed directly in node \"%s\"", node->name.c_str());
      default:
        node->unknown.push_back({q, cid, cs});
        complete = true;
        break;
    }
    q += cs;
  }
  while (q < nend) {
    uint32_t cid, cs;
    if (!Header(q, nend, &cid, &cs, "node")) return false;
    if (cid != QMX_NODE)
      return Fail(q, cid, "content chunk after the child nodes of \"%s\"", node->name.c_str());
    // The root has depth 0, so a node at depth 1000 is still read but may not have children.
    if (depth >= kMaxDepth) return Fail(q, cid, "nodes nested deeper than %d levels", kMaxDepth);
    node->children.emplace_back();
    // The pointer into children stays valid during the call: the recursion adds elements only to
    // vectors of the new node and below, and this vector grows again only after the call returns.
    if (!Node(q, nend, false, depth + 1, f, &node->children.back())) return false;
    q += cs;
  }
  if (node->children.size() != childCount)
    return Fail(p, id, "child count %u but %zu child nodes in \"%s\"", childCount,
                node->children.size(), node->name.c_str());
  return true;
}

}  // namespace

int QMX_Read(const uint8_t *data, size_t size, QmxFile *file, std::string *error) {
  std::string dummy;
  // Messages go to dummy when the caller passes no error string, so Fail can write without a null
  // test.
  Reader r{data, size, error ? error : &dummy};
  *file = QmxFile();
  if (size < kQmxUserOffset) {
    r.Fail(0, 0xFFFFFFFF, "file of %zu bytes is shorter than header and thumbnail", size);
    return 0;
  }
  if (std::memcmp(data, "QMX\0", 4) != 0) {
    r.Fail(0, 0xFFFFFFFF, "magic is not \"QMX\" and a zero byte");
    return 0;
  }
  if (std::memcmp(data + 4, "0100", 4) != 0) {
    r.Fail(4, 0xFFFFFFFF, "format version is not \"0100\"");
    return 0;
  }
  file->hostVersion = RT_GetLE32(data + kQmxHostVersionOffset);
  file->nodeCount = RT_GetLE32(data + kQmxNodeCountOffset);
  file->thumbnail = data + kQmxThumbOffset;
  size_t p = kQmxUserOffset;
  // The user chunk is optional and recognised by its id; anything else at this place is left for
  // Node to judge as the root.
  if (size - p >= 4 && RT_GetLE32(data + p) == QMX_USER_INFO) {
    if (!r.UserInfo(p, size, file)) return 0;
    p += RT_GetLE32(data + p + 4);
  }
  if (p == size) {
    r.Fail(p, 0xFFFFFFFF, "the root node chunk is missing");
    return 0;
  }
  if (!r.Node(p, size, true, 0, file, &file->root)) return 0;
  p += file->root.size;
  if (p != size) {
    r.Fail(p, 0xFFFFFFFF, "%zu bytes follow the root node chunk", size - p);
    return 0;
  }
  // Only a count that is too low is refused; a header count above the number of node chunks
  // passes.
  if (file->nodeCount < r.nodeChunks) {
    r.Fail(kQmxNodeCountOffset, 0xFFFFFFFF, "header node count %u is below the %zu node chunks",
           file->nodeCount, r.nodeChunks);
    return 0;
  }
  if (file->hasUserInfo && file->faceTotal != r.faceSum) {
    r.Fail(kQmxUserOffset + kQmxUserFaceTotal, 0xFFFFFFFF,
           "face total %u but the mesh objects hold %llu", file->faceTotal,
           (unsigned long long)r.faceSum);
    return 0;
  }
  return 1;
}
