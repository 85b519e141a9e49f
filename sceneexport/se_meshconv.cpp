// Mesh conversion of geometry nodes. Step 1 reads the host mesh into working records (one
// vertex per face corner with position, render normal and texture coordinates); optional
// per-object resmoothing changes their normals; step 2 groups the faces by material
// record index and writes one mesh chunk per index into the scene image.
#include <algorithm>
#include <map>
#include <new>

#include "qmx_format.h"
#include "se_materials.h"
#include "se_mesh.h"
#include "se_smooth.h"
#include "se_stages.h"
#include "se_walk.h"

// --- working records ---

int SE_WorkMesh::Init(uint32_t f) {
  faces_ = 0;
  words.clear();
  pool.clear();
  // Counted in 64 bits, as size_t wraps in a 32-bit process.
  const uint64_t total64 = 7 + 3 * uint64_t(f) + 3 + 4 * uint64_t(f) + 3 + uint64_t(f);
  // Sizes are 32-bit fields: a mesh whose records cannot be described is refused, as is
  // one larger than the process can hold.
  if (8 + 4 * (total64 - 2) > 0xFFFFFFFFull || total64 > words.max_size()) return 0;
  const size_t corners = 3 * size_t(f);
  const size_t total = size_t(total64);
  try {
    words.assign(total, 0);
    pool.reserve(std::min(corners * 7, pool.max_size()));
  } catch (const std::bad_alloc &) {
    words.clear();
    return 0;
  }
  faces_ = f;
  faceRecs_ = 7 + corners;
  mats_ = faceRecs_ + 3 + 4 * size_t(f);
  words[0] = WORK_MESH;
  words[1] = uint32_t(4 * total);
  words[2] = WORK_CORNERS;
  words[3] = uint32_t(20 + 4 * corners);
  words[4] = uint32_t(corners);
  words[5] = 32;
  words[6] = 0x112;
  words[faceRecs_] = WORK_FACES;
  words[faceRecs_ + 1] = uint32_t(12 + 16 * size_t(f));
  words[faceRecs_ + 2] = f;
  words[mats_] = WORK_FACE_MATERIALS;
  words[mats_ + 1] = uint32_t(12 + 4 * size_t(f));
  words[mats_ + 2] = f;
  return 1;
}

int SE_WorkMesh::Check() const {
  if (words.size() < 2 || words[0] != WORK_MESH) return 0;
  if (words.size() < 7 || words[2] != WORK_CORNERS) return 0;
  const size_t corners = words[4];
  if (corners % 3 || corners / 3 != faces_ || words[3] != 20 + 4 * corners) return 0;
  if (words.size() != mats_ + 3 + faces_ || faceRecs_ != 7 + corners) return 0;
  if (words[faceRecs_] != WORK_FACES || words[faceRecs_ + 2] != faces_) return 0;
  if (words[mats_] != WORK_FACE_MATERIALS || words[mats_ + 2] != faces_) return 0;
  if (words[1] != 4 * words.size()) return 0;
  for (size_t c = 0; c < corners; c++) {
    size_t ref = words[7 + c];
    if (ref >= pool.size() || pool[ref] > kQmxMaxTexSets) return 0;
    if (ref + 7 + 2 * size_t(pool[ref]) > pool.size()) return 0;
  }
  return 1;
}

void SE_WorkMesh::SetFace(uint32_t f, uint32_t smGroup) {
  size_t at = FaceAt(f);
  words[at] = smGroup;
  for (uint32_t k = 0; k < 3; k++) words[at + 1 + k] = 3 * f + k;
}

uint32_t *SE_WorkMesh::AddVertex(uint32_t corner, uint32_t n) {
  size_t ref = pool.size();
  const uint64_t need = uint64_t(ref) + 7 + 2 * uint64_t(n);
  if (need > 0xFFFFFFFFull || need > pool.max_size()) throw std::bad_alloc();
  pool.resize(ref + 7 + 2 * size_t(n), 0);
  pool[ref] = n;
  words[7 + corner] = uint32_t(ref);
  return pool.data() + ref;
}

Point3 SE_WorkMesh::Position(uint32_t c) const {
  const uint32_t *v = Vertex(c);
  return {SE_F(v[1]), SE_F(v[2]), SE_F(v[3])};
}

Point3 SE_WorkMesh::Normal(uint32_t c) const {
  const uint32_t *v = Vertex(c);
  return {SE_F(v[4]), SE_F(v[5]), SE_F(v[6])};
}

void SE_WorkMesh::SetNormal(uint32_t c, const Point3 &n) {
  uint32_t *v = Vertex(c);
  v[4] = SE_U(n.x), v[5] = SE_U(n.y), v[6] = SE_U(n.z);
}

// --- step 1 ---

namespace {

// Texture slot order of the coordinates: slots 13 and 14 swapped.
constexpr int kSlotOrder[20] = {0,  1,  2,  3,  4,  5,  6,  7,  8,  9,
                                10, 11, 12, 14, 13, 15, 16, 17, 18, 19};

// What a face with one material id uses: record index, the material and its channels.
struct FaceMtl {
  int32_t index = -1;
  HostMtl *mtl = nullptr;     // material whose slots give texture coordinates
  int a = 0, b = 1;           // UV axis
  int channel[20];            // map channel of each slot, -1 without
  int order[kQmxMaxTexSets];  // slots that give coordinates, in texture slot order
  uint32_t n = 0;
  const SE_Crop *crop = nullptr;
  float amount11 = 1;
  // The texture faces and vertices of each coordinate pair (slot 11 falls back to the
  // channel of slot 1); pairs from the first without them on are not produced.
  uint32_t usable = 0;
  const HostTVFace *tf[kQmxMaxTexSets];
  const Point3 *tv[kQmxMaxTexSets];
  uint32_t tvCount[kQmxMaxTexSets];
};

struct Step1 {
  QmxExporter &exp;
  HostMesh *mesh;
  const SE_MtlTable *table;
  bool uvgenWarned = false;
  std::map<uint32_t, FaceMtl> cache;

  const FaceMtl &ForMatId(uint32_t m) {
    auto it = cache.find(m);
    if (it != cache.end()) return it->second;
    FaceMtl fm;
    std::fill(fm.channel, fm.channel + 20, -1);
    const SE_MtlSlot *slot = nullptr;
    if (table && table->slotCount > 0) {
      size_t k = m % table->slotCount;
      if (k < table->slots.size() && table->slots[k].mtl) slot = &table->slots[k];
    }
    if (slot) {
      fm.index = slot->index;
      HostMtl *mt = slot->mtl;
      bool korva = mt->ClassID() == kKorvaMatClass;
      if (korva) mt = mt->GetReference(0);
      fm.mtl = mt;
      if (mt) Channels(fm, korva);
      fm.crop = SE_FindCrop(exp, fm.index);
      if (fm.crop && fm.crop->apply != 1) fm.crop = nullptr;
    }
    return cache.emplace(m, fm).first->second;
  }

  void Channels(FaceMtl &fm, bool korva) {
    HostMtl *mt = fm.mtl;
    HostTexmap *axisMap = mt->GetSubTexmap(1);
    if (!axisMap) axisMap = mt->GetSubTexmap(12);
    if (axisMap) {
      HostUVGen *g = axisMap->GetTheUVGen();
      if (!g) {
        if (!uvgenWarned) exp.Message("Something is wrong", "Error", kMbOk, false);
        uvgenWarned = true;
      } else {
        int axis = g->GetAxis();
        if (axis == 1) fm.a = 1, fm.b = 2;
        if (axis == 2) fm.a = 2, fm.b = 0;
      }
    }
    for (int s = korva ? 12 : 0; s < 20; s++) {
      if (s == 6) continue;
      HostTexmap *t = mt->GetSubTexmap(s);
      if (t && mt->MapEnabled(s)) fm.channel[s] = t->GetMapChannel();
    }
    // The vertex format has room for 8 sets: the first 8 slots in texture slot order.
    for (int s : kSlotOrder)
      if (fm.channel[s] >= 0 && fm.n < kQmxMaxTexSets) fm.order[fm.n++] = s;
    float amt = mt->GetTexmapAmt(11, 0) * 100.0f;
    fm.amount11 = amt == 0 ? 1.0f : amt;
    for (; fm.usable < fm.n; fm.usable++) {
      int s = fm.order[fm.usable];
      int ch = fm.channel[s];
      const HostTVFace *tf = mesh->mapFaces(ch);
      const Point3 *tv = mesh->mapVerts(ch);
      if ((!tf || !tv) && s == 11 && fm.channel[1] >= 0) {
        ch = fm.channel[1];
        tf = mesh->mapFaces(ch);
        tv = mesh->mapVerts(ch);
      }
      if (!tf || !tv) break;  // the remaining pairs stay zero
      fm.tf[fm.usable] = tf;
      fm.tv[fm.usable] = tv;
      fm.tvCount[fm.usable] = uint32_t(std::max(mesh->getNumMapVerts(ch), 0));
    }
  }

  Point3 RenderNormal(uint32_t i, uint32_t f, uint32_t sm) {
    Point3 n;
    if (mesh->GetRVertSpecified(int(i), &n)) return n;
    int count = mesh->GetRVertNormalCount(int(i));
    if (count > 0 && sm) {
      if (count == 1) return mesh->GetRVertNormal(int(i), 0).normal;
      bool found = false;
      for (int k = 0; k < count; k++) {
        HostRNormal r = mesh->GetRVertNormal(int(i), k);
        if (r.smGroup & sm) n = r.normal, found = true;
      }
      if (found) return n;
    }
    return mesh->getFaceNormal(int(f));
  }

  // Texture coordinates of corner c of face f into pairs (fm.n pairs, zero on entry).
  void TexCoords(const FaceMtl &fm, uint32_t f, int c, uint32_t *pairs) {
    for (uint32_t j = 0; j < fm.usable; j++) {
      int s = fm.order[j];
      uint32_t ti = fm.tf[j][f].t[c];
      Point3 t = ti < fm.tvCount[j] ? fm.tv[j][ti] : Point3();
      float o = s == 11 ? fm.amount11 : 1.0f;
      float u, v;
      if (fm.crop) {
        u = o * (t[fm.a] * fm.crop->w + fm.crop->u);
        v = o * ((1 - t[fm.b]) * fm.crop->h + fm.crop->v);
      } else {
        u = o * t[fm.a];
        v = o * (1 - t[fm.b]);
      }
      pairs[2 * j] = SE_U(u);
      pairs[2 * j + 1] = SE_U(v);
    }
  }
};

}  // namespace

int SE_BuildWorkMesh(QmxExporter &exp, HostNode *node, HostMesh *mesh, const Matrix3 &pivot,
                     SE_WorkMesh *work) {
  exp.Overall(nullptr, "Mesh", -1);
  Matrix3 a = node->GetObjTMAfterWSM(0);
  bool mirrored = DotProd(CrossProd(a.GetRow(0), a.GetRow(1)), a.GetRow(2)) < 0;
  const int order[2][3] = {{0, 1, 2}, {2, 1, 0}};
  const int *corner = order[mirrored ? 1 : 0];
  mesh->buildNormals();
  Matrix3 b = node->GetObjectTM(0).Inverse();
  int nf = mesh->getNumFaces();
  uint32_t faces = nf > 0 ? uint32_t(nf) : 0;
  if (!work->Init(faces)) {
    exp.Message("EnumNodes: can't alloc", "Error", kMbOk, false);
    return 0;
  }
  Step1 st{exp, mesh, node->GetMtl() ? SE_FindMtlTable(exp, node) : nullptr, false, {}};
  try {
    for (uint32_t f = 0; f < faces; f++) {
      HostFace face = mesh->GetFace(int(f));
      const FaceMtl *fm = nullptr;
      if (st.table) fm = &st.ForMatId(face.getMatID());
      work->SetFace(f, face.smGroup);
      work->SetMaterial(f, fm ? fm->index : -1);
      for (int k = 0; k < 3; k++) {
        int c = corner[k];
        uint32_t i = face.v[c];
        uint32_t *v = work->AddVertex(3 * f + uint32_t(k), fm ? fm->n : 0);
        Point3 p = ((mesh->getVert(int(i)) * a) * b) * pivot;
        Point3 n = st.RenderNormal(i, f, face.smGroup);
        v[1] = SE_U(p.x), v[2] = SE_U(p.y), v[3] = SE_U(p.z);
        v[4] = SE_U(n.x), v[5] = SE_U(n.y), v[6] = SE_U(n.z);
        if (fm) st.TexCoords(*fm, f, c, v + 7);
      }
    }
  } catch (const std::bad_alloc &) {
    work->Init(0);
    exp.Message("ExportFaceList() - cannot create vertex storage !!!", "Error", kMbOk, false);
    return 0;
  }
  return 1;
}

// --- step 2 ---

uint32_t SE_WriteMeshObject(QmxExporter &exp, HostNode *node, const SE_WorkMesh &work) {
  exp.Overall(nullptr, "Converting", -1);
  if (!work.Check()) {
    exp.Message("Convert...() - bad object pObj", "Error", kMbOk, false);
    return 255;
  }
  bool repeated = false;
  size_t start = SE_BeginMeshObject(exp, node, &repeated);
  if (repeated) {
    SE_EndMeshObject(exp, start, 0);
    return 0;
  }
  const uint32_t faces = work.FaceCount();
  // Distinct record indexes in order of first use, each with its faces in order.
  std::vector<int32_t> indexes;
  std::vector<std::vector<uint32_t>> groups;
  for (uint32_t f = 0; f < faces; f++) {
    int32_t m = work.Material(f);
    size_t g = 0;
    while (g < indexes.size() && indexes[g] != m) g++;
    if (g == indexes.size()) indexes.push_back(m), groups.emplace_back();
    groups[g].push_back(f);
  }
  uint32_t lastFaces = 0;
  for (size_t g = 0; g < groups.size(); g++) {
    const std::vector<uint32_t> &list = groups[g];
    // One mesh takes n from the first corner, several from the last corner of their last
    // face; corners with other counts are cut or padded with zero pairs to that n.
    uint32_t n = groups.size() == 1 ? work.Vertex(0)[0] : work.Vertex(3 * list.back() + 2)[0];
    uint32_t stride = QMX_VertexStride(n);
    uint32_t count = uint32_t(3 * list.size());
    uint32_t vsize = 20 + count * stride, fsize = 12 + 12 * uint32_t(list.size());
    // The whole mesh chunk is laid out in one span of the image.
    lastFaces = uint32_t(list.size());
    uint8_t *d = exp.image.PutSpan(size_t(12) + vsize + fsize);
    if (!d) continue;  // the image has failed; the run reports it
    auto put = [&d](uint32_t v) {
      RT_PutLE32(d, v);
      d += 4;
    };
    put(QMX_MESH);
    put(12 + vsize + fsize);
    put(uint32_t(indexes[g]));
    put(QMX_VERTICES);
    put(vsize);
    put(count);
    put(stride);
    put(QMX_VertexFormat(n));
    for (uint32_t f : list)
      for (uint32_t k = 0; k < 3; k++) {
        const uint32_t *v = work.Vertex(3 * f + k);
        for (int w = 1; w < 7; w++) put(v[w]);
        for (uint32_t j = 0; j < 2 * n; j++) put(j < 2 * v[0] ? v[7 + j] : 0);
      }
    put(QMX_FACES);
    put(fsize);
    put(uint32_t(list.size()));
    for (uint32_t k = 0; k < count; k++) put(k);
  }
  SE_EndMeshObject(exp, start, uint32_t(groups.size()));
  exp.faceTotal += lastFaces;
  return 0;
}

// 1 when the node's object is shared and an earlier node has written its geometry.
static bool RepeatedInstance(const QmxExporter &exp, HostNode *node) {
  uintptr_t ref = node->GetObjectRef();
  for (const QmxInstance &e : exp.instances)
    if (e.ref == ref) return e.number > 0 && e.written;
  return false;
}

// A repeated instance writes no geometry, so its corners are not read: only the node's
// material is looked at for each material id, for the messages that gives.
static uint32_t WriteRepeatedInstance(QmxExporter &exp, HostNode *node, HostMesh *mesh) {
  exp.Overall(nullptr, "Mesh", -1);
  if (node->GetMtl()) {
    Step1 st{exp, mesh, SE_FindMtlTable(exp, node), false, {}};
    if (st.table)
      for (int f = 0, nf = mesh->getNumFaces(); f < nf; f++)
        st.ForMatId(mesh->GetFace(f).getMatID());
  }
  exp.Overall(nullptr, "Converting", -1);
  bool repeated = false;
  size_t start = SE_BeginMeshObject(exp, node, &repeated);
  SE_EndMeshObject(exp, start, 0);
  return 0;
}

uint32_t SE_ConvertGeometryNode(QmxExporter &exp, HostNode *node, HostObject *tri,
                                const Matrix3 &pivot) {
  HostMesh *mesh = tri ? tri->GetMesh() : nullptr;
  if (mesh && RepeatedInstance(exp, node)) return WriteRepeatedInstance(exp, node, mesh);
  SE_WorkMesh work;
  if (!mesh || !SE_BuildWorkMesh(exp, node, mesh, pivot, &work)) return kSE_NoWorkMesh;
  if (exp.settings.resmooth) SE_ResmoothObject(&exp, work);
  return SE_WriteMeshObject(exp, node, work);
}
