// Mesh conversion: corner order, positions through the node's matrices, render normals,
// texture coordinates (slot order, UV axis, v = 1 - t, crop, slot 11 factor), the split
// into mesh chunks by material record and the sound handling of the cases the format has
// no answer for.
#include <gmock/gmock.h>

#include <new>

#include "se_mesh.h"
#include "se_stages.h"
#include "stage_fixture.h"

namespace {

using ::testing::ElementsAre;
using MeshConv = StageFixture;

MemMtl *DiffuseMtl(MemHost &h, const std::string &name, const std::string &file = "d.tga") {
  MemMtl *m = h.AddMtl(name);
  m->slots[1].map = h.AddTexmap(name + "tex", file);
  return m;
}

TEST_F(MeshConv, NodeWithoutMaterialGivesOneMeshOfStride24) {
  host.AddNode("q")->object = StageQuad(host);
  ASSERT_EQ(Export(), 1);
  const QmxMeshObject &o = Object(0);
  ASSERT_EQ(o.meshes.size(), 1u);
  EXPECT_EQ(o.meshes[0].material, -1);
  EXPECT_EQ(o.meshes[0].stride, 24u);
  EXPECT_EQ(o.meshes[0].format, 0x012u);
  EXPECT_EQ(o.meshes[0].faceCount, 2u);
  EXPECT_EQ(o.meshes[0].vertexCount, 4u);  // corners merged by the writer
  EXPECT_EQ(file.faceTotal, 2u);
}

TEST_F(MeshConv, MirroredNodeReversesCornerOrder) {
  host.AddNode("plain")->object = StageQuad(host);
  MemNode *m = host.AddNode("mirrored");
  m->object = StageQuad(host);
  m->nodeTM.SetRow(0, {-1, 0, 0});
  ASSERT_EQ(Export(), 1);
  const QmxMeshChunk &plain = Object(0).meshes.at(0);
  const QmxMeshChunk &rev = Object(1).meshes.at(0);
  // Positions are in pivot space, so both have the same vertices, in reverse corner order.
  for (uint32_t f = 0; f < 2; f++)
    for (int k = 0; k < 3; k++)
      EXPECT_EQ(StageCorner(rev, f, k).p, StageCorner(plain, f, 2 - k).p) << f << k;
  EXPECT_EQ(StageCorner(plain, 0, 1).p, Point3(1, 0, 0));
}

TEST_F(MeshConv, PositionsThroughAfterWarpInverseObjectAndPivot) {
  MemNode *n = host.AddNode("n");
  n->object = StageMesh(host, {{1, 2, 3}, {2, 2, 3}, {1, 3, 3}}, {{0, 1, 2, 0, 0}});
  n->nodeTM.SetTrans({10, 0, 0});
  n->offsetPos = {0, 5, 0};
  n->hasObjectTM = true;
  n->objectTM.SetTrans({10, 0, 0});
  n->hasAfterWSM = true;  // a space warp moves the object by (0, 0, 7)
  n->afterWSM.SetTrans({10, 0, 7});
  ASSERT_EQ(Export(), 1);
  const QmxMeshChunk &m = Object(0).meshes.at(0);
  EXPECT_EQ(StageCorner(m, 0, 0).p, Point3(1, 7, 10));
  EXPECT_EQ(StageCorner(m, 0, 1).p, Point3(2, 7, 10));
}

TEST_F(MeshConv, RenderNormals) {
  // Vertex 0 explicit; vertex 1 in faces of groups 1 and 2 (two normals); face 2 has group 0.
  MemObject *o = StageMesh(host, {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 0, -1}, {1, 1, 0}},
                           {{0, 1, 2, 1, 0}, {1, 3, 4, 2, 0}, {1, 4, 2, 0, 0}});
  o->mesh.explicitNormals[0] = {0, 1, 0};
  host.AddNode("n")->object = o;
  ASSERT_EQ(Export(), 1);
  const QmxMeshChunk &m = Object(0).meshes.at(0);
  EXPECT_EQ(StageCorner(m, 0, 0).n, Point3(0, 1, 0));
  EXPECT_EQ(StageCorner(m, 0, 1).n, Point3(0, 0, 1));  // group 1's normal of vertex 1
  Point3 n1 = StageCorner(m, 1, 0).n;                  // group 2's normal of vertex 1
  EXPECT_NEAR(n1.x, 1, 1e-6);
  EXPECT_EQ(StageCorner(m, 2, 0).n, Point3(0, 0, 1));  // group 0: the face normal
}

// A host whose render vertex 0 holds several normals: the last one sharing a group with the
// face is taken, and the face normal when none shares one.
class SeveralNormalsMesh : public MemMesh {
 public:
  int GetRVertNormalCount(int i) override { return i == 0 ? 3 : MemMesh::GetRVertNormalCount(i); }
  HostRNormal GetRVertNormal(int i, int k) override {
    if (i != 0) return MemMesh::GetRVertNormal(i, k);
    const HostRNormal r[3] = {{{1, 0, 0}, 2}, {{0, 1, 0}, 4}, {{0, -1, 0}, 6}};
    return r[k];
  }
};

class SeveralNormalsObject : public MemObject {
 public:
  SeveralNormalsMesh several;
  HostMesh *GetMesh() override { return &several; }
};

TEST_F(MeshConv, RenderVertexWithSeveralNormals) {
  SeveralNormalsObject o;
  o.form = MemObject::Form::Tri;
  o.several.verts = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
  o.several.AddFace(0, 1, 2, 2);  // shares with normals 0 and 2: the last wins
  o.several.AddFace(0, 2, 1, 1);  // shares with none: the face normal
  host.AddNode("n")->object = &o;
  ASSERT_EQ(Export(), 1);
  const QmxMeshChunk &m = Object(0).meshes.at(0);
  EXPECT_EQ(StageCorner(m, 0, 0).n, Point3(0, -1, 0));
  EXPECT_EQ(StageCorner(m, 1, 0).n, Point3(0, 0, -1));  // face (0, 2, 1) faces down
  EXPECT_EQ(StageCorner(m, 1, 1).p, Point3(0, 1, 0));
}

TEST_F(MeshConv, DiffuseCoordinatesFlipVAndFollowTheUVAxis) {
  MemObject *q = StageQuad(host);
  q->mesh.channels[1].verts[2] = {1, 0.25f, 0.5f};
  MemMtl *m = DiffuseMtl(host, "M");
  MemNode *n = host.AddNode("n");
  n->object = q;
  n->mtl = m;
  ASSERT_EQ(Export(), 1);
  const QmxMeshChunk &c = Object(0).meshes.at(0);
  EXPECT_EQ(c.stride, 32u);
  EXPECT_EQ(c.format, 0x112u);
  EXPECT_EQ(StageCorner(c, 0, 2).uv, (std::vector<float>{1, 0.75f}));
  static_cast<MemTexmap *>(m->slots[1].map)->uvgen.axis = 1;  // (v, w)
  ASSERT_EQ(Export(), 1);
  EXPECT_EQ(StageCorner(Object(0).meshes.at(0), 0, 2).uv, (std::vector<float>{0.25f, 0.5f}));
  static_cast<MemTexmap *>(m->slots[1].map)->uvgen.axis = 2;  // (w, u)
  ASSERT_EQ(Export(), 1);
  EXPECT_EQ(StageCorner(Object(0).meshes.at(0), 0, 2).uv, (std::vector<float>{0.5f, 0.0f}));
}

TEST_F(MeshConv, CropAndSlot11Factor) {
  MemObject *q = StageQuad(host);
  MemMtl *m = DiffuseMtl(host, "M");
  static_cast<MemTexmap *>(m->slots[1].map)->SetCrop(1, 0.5f, 0, 0.5f, 1);
  m->slots[11].map = host.AddTexmap("disp", "disp.tga");
  m->slots[11].amount = 0.5f;
  MemNode *n = host.AddNode("n");
  n->object = q;
  n->mtl = m;
  ASSERT_EQ(Export(), 1);
  const QmxMeshChunk &c = Object(0).meshes.at(0);
  ASSERT_EQ(c.TexSets(), 2u);
  StageVertex v1 = StageCorner(c, 0, 1);  // texture vertex (1, 0)
  StageVertex v0 = StageCorner(c, 0, 0);  // texture vertex (0, 0)
  EXPECT_EQ(v1.uv[0], 1.0f);
  EXPECT_EQ(v0.uv[0], 0.5f);
  EXPECT_EQ(v0.uv[1], 1.0f);
  // slot 11: the crop of the record applies to every set, times 50
  EXPECT_EQ(v1.uv[2], 50.0f);
  EXPECT_EQ(v0.uv[2], 25.0f);
  m->slots[11].amount = 0;
  static_cast<MemTexmap *>(m->slots[1].map)->SetCrop(0, 0.5f, 0, 0.5f, 1);  // not applied
  ASSERT_EQ(Export(), 1);
  StageVertex w1 = StageCorner(Object(0).meshes.at(0), 0, 1);
  EXPECT_EQ(w1.uv, (std::vector<float>{1, 1, 1, 1}));
}

TEST_F(MeshConv, Slot11WithoutItsChannelUsesSlot1s) {
  MemObject *q = StageQuad(host);
  MemMtl *m = DiffuseMtl(host, "M");
  m->slots[11].map = host.AddTexmap("disp", "disp.tga");
  m->slots[11].map->channel = 5;  // missing in the mesh
  m->slots[11].amount = 0.02f;
  MemNode *n = host.AddNode("n");
  n->object = q;
  n->mtl = m;
  ASSERT_EQ(Export(), 1);
  StageVertex v = StageCorner(Object(0).meshes.at(0), 0, 1);
  EXPECT_EQ(v.uv, (std::vector<float>{1, 1, 2, 2}));
  // Any other slot without its channel ends the corner's coordinates: zeros follow.
  m->slots[11].map = nullptr;
  m->slots[0].map = host.AddTexmap("amb", "amb.tga");
  m->slots[0].map->channel = 7;
  ASSERT_EQ(Export(), 1);
  v = StageCorner(Object(0).meshes.at(0), 0, 1);
  EXPECT_EQ(v.uv, (std::vector<float>{0, 0, 0, 0}));
}

TEST_F(MeshConv, MultiSubIdsModuloSlotsInOrderOfFirstUse) {
  MemObject *o = StageMesh(host, {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}},
                           {{0, 1, 2, 1, 4}, {0, 1, 2, 1, 0}, {0, 1, 2, 1, 2}, {0, 1, 2, 1, 4}});
  MemMtl *multi = host.AddMtl("multi", kMultiMtlClass);
  multi->subs = {host.AddMtl("s0"), host.AddMtl("s1"), host.AddMtl("s2")};
  MemNode *n = host.AddNode("n");
  n->object = o;
  n->mtl = multi;
  ASSERT_EQ(Export(), 1);
  const QmxMeshObject &ob = Object(0);
  ASSERT_EQ(ob.meshes.size(), 3u);
  // id 4 -> slot 1 (record 1) first, then id 0 -> record 0, id 2 -> record 2
  EXPECT_EQ(ob.meshes[0].material, 1);
  EXPECT_EQ(ob.meshes[1].material, 0);
  EXPECT_EQ(ob.meshes[2].material, 2);
  EXPECT_EQ(ob.meshes[0].faceCount, 2u);
  EXPECT_EQ(file.faceTotal, 1u);  // the face count of the last mesh chunk
}

TEST_F(MeshConv, FacesWithoutRecordGetNoMaterialAndNoCoordinates) {
  MemObject *o = StageQuad(host, 0, 1);
  MemMtl *multi = host.AddMtl("multi", kMultiMtlClass);
  multi->subs = {DiffuseMtl(host, "s0"), nullptr};  // slot 1 empty
  MemNode *n = host.AddNode("n");
  n->object = o;
  n->mtl = multi;
  MemNode *odd = host.AddNode("odd");
  odd->object = StageQuad(host);
  odd->mtl = host.AddMtl("ray", {0x1000, 0});  // no record at all
  ASSERT_EQ(Export(), 1);
  const QmxMeshObject &ob = Object(0);
  ASSERT_EQ(ob.meshes.size(), 2u);
  EXPECT_EQ(ob.meshes[0].material, 0);
  EXPECT_EQ(ob.meshes[0].stride, 32u);
  EXPECT_EQ(ob.meshes[1].material, -1);
  EXPECT_EQ(ob.meshes[1].stride, 24u);
  ASSERT_EQ(Object(1).meshes.size(), 1u);
  EXPECT_EQ(Object(1).meshes[0].material, -1);
  EXPECT_EQ(Object(1).meshes[0].stride, 24u);
}

TEST_F(MeshConv, AtMostEightSetsInTextureSlotOrder) {
  MemObject *q = StageQuad(host);
  MemMtl *m = host.AddMtl("many");
  int slots[] = {0, 1, 2, 3, 4, 5, 7, 8, 9, 10, 11};
  for (int s : slots) {
    m->slots[s].map = host.AddTexmap("t" + std::to_string(s), "t.tga");
    m->slots[s].map->channel = 1 + s;
    MemMesh::Channel &c = q->mesh.channels[1 + s];
    c.faces = q->mesh.channels[1].faces;
    c.verts.assign(4, Point3(float(s) / 100, 0, 0));
  }
  MemNode *n = host.AddNode("n");
  n->object = q;
  n->mtl = m;
  ASSERT_EQ(Export(), 1);
  const QmxMeshChunk &c = Object(0).meshes.at(0);
  EXPECT_EQ(c.stride, 24u + 64u);
  EXPECT_EQ(c.format, 0x812u);
  StageVertex v = StageCorner(c, 0, 0);
  std::vector<float> us;
  for (size_t k = 0; k < 8; k++) us.push_back(v.uv[2 * k]);
  EXPECT_EQ(us, (std::vector<float>{0, 0.01f, 0.02f, 0.03f, 0.04f, 0.05f, 0.07f, 0.08f}));
}

TEST_F(MeshConv, TextureWithoutGeneratorWarnsOncePerNode) {
  MemObject *q = StageQuad(host);
  MemMtl *m = DiffuseMtl(host, "M");
  static_cast<MemTexmap *>(m->slots[1].map)->hasUVGen = false;
  MemNode *n = host.AddNode("n");
  n->object = q;
  n->mtl = m;
  ASSERT_EQ(Export(), 1);
  EXPECT_THAT(Texts(), ElementsAre("Something is wrong"));
  EXPECT_EQ(sys.boxes[0].caption, "Error");
  EXPECT_EQ(StageCorner(Object(0).meshes.at(0), 0, 1).uv, (std::vector<float>{1, 1}));
}

// A repeated instance carries no geometry, but its own material is still looked at: the
// message comes for each node, the second object has no mesh chunks.
TEST_F(MeshConv, RepeatedInstanceStillChecksItsMaterial) {
  MemObject *q = StageQuad(host);
  MemMtl *m = DiffuseMtl(host, "M");
  static_cast<MemTexmap *>(m->slots[1].map)->hasUVGen = false;
  for (const char *name : {"first", "second"}) {
    MemNode *n = host.AddNode(name);
    n->object = q;
    n->mtl = m;
  }
  ASSERT_EQ(Export(), 1);
  EXPECT_THAT(Texts(), ElementsAre("Something is wrong", "Something is wrong"));
  EXPECT_EQ(Object(0).instance, 1u);
  EXPECT_EQ(Object(0).meshes.size(), 1u);
  EXPECT_EQ(Object(1).instance, 1u);
  EXPECT_TRUE(Object(1).meshes.empty());
  EXPECT_EQ(host.liveCopies, 0);
}

TEST_F(MeshConv, KorvaMatTakesCoordinatesFromItsInnerSlots) {
  MemObject *q = StageQuad(host);
  MemMtl *inner = host.AddMtl("inner");
  inner->slots[1].map = host.AddTexmap("ignored", "x.tga");  // below 12: not used
  inner->slots[1].map->hasUVGen = false;
  inner->slots[12].map = host.AddTexmap("base", "base.tga");
  inner->slots[13].map = host.AddTexmap("det", "det.tga");
  inner->slots[14].map = host.AddTexmap("ov", "ov.tga");
  inner->slots[13].map->channel = 2;
  inner->slots[14].map->channel = 3;
  q->mesh.channels[2] = q->mesh.channels[1];
  q->mesh.channels[3] = q->mesh.channels[1];
  for (Point3 &p : q->mesh.channels[2].verts) p = p * 2;
  for (Point3 &p : q->mesh.channels[3].verts) p = p * 3;
  MemMtl *k = host.AddMtl("K", kKorvaMatClass);
  k->ref0 = inner;
  MemNode *n = host.AddNode("n");
  n->object = q;
  n->mtl = k;
  ASSERT_EQ(Export(), 1);
  const QmxMeshChunk &c = Object(0).meshes.at(0);
  ASSERT_EQ(c.TexSets(), 3u);
  // slot order 12, 14, 13; the UV generator of slot 1 is asked for the axis (none: message)
  EXPECT_EQ(StageCorner(c, 0, 1).uv, (std::vector<float>{1, 1, 3, 1, 2, 1}));
  EXPECT_THAT(Texts(), ElementsAre("Something is wrong"));
}

// Memory running out while the vertex records are made: the message, and the node is left
// out with its subtree; the export goes on.
struct OutOfMemoryMesh : MemMesh {
  Point3 getVert(int i) override {
    if (i > 2) throw std::bad_alloc();
    return MemMesh::getVert(i);
  }
};
struct OutOfMemoryObject : MemObject {
  OutOfMemoryMesh oom;
  HostMesh *GetMesh() override { return &oom; }
};

TEST_F(MeshConv, VertexStorageThatCannotBeMadeLeavesTheNodeOut) {
  OutOfMemoryObject o;
  o.form = MemObject::Form::Tri;
  o.oom.verts = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0}};
  o.oom.AddFace(0, 1, 2);
  o.oom.AddFace(1, 3, 2);
  MemNode *n = host.AddNode("n");
  n->object = &o;
  host.AddNode("below", n)->object = StageQuad(host);
  host.AddNode("after")->object = StageQuad(host);
  ASSERT_EQ(Export(), 1);
  ASSERT_EQ(file.root.children.size(), 1u);
  EXPECT_EQ(file.root.children[0].name, "after");
  EXPECT_THAT(Texts(), ElementsAre("ExportFaceList() - cannot create vertex storage !!!"));
  EXPECT_EQ(sys.boxes.at(0).caption, "Error");
}

TEST_F(MeshConv, MalformedWorkingRecordsAreRefused) {
  SE_WorkMesh w;
  ASSERT_EQ(w.Init(1), 1);
  for (uint32_t c = 0; c < 3; c++) w.AddVertex(c, 0);
  w.SetFace(0, 1);
  EXPECT_EQ(w.Check(), 1);
  SE_WorkMesh bad = w;
  bad.words[0] = 0x20;
  EXPECT_EQ(bad.Check(), 0);
  bad = w;
  bad.words[7 + 2] = uint32_t(bad.pool.size());  // reference past the pool
  EXPECT_EQ(bad.Check(), 0);
  bad = w;
  bad.pool[0] = 9;  // more sets than the format has
  EXPECT_EQ(bad.Check(), 0);

  QmxExporter e(sys);
  e.ip = &host;
  e.image.Reserve(4096);
  SE_WorkMesh broken = w;
  broken.words[0] = 0;
  EXPECT_EQ(SE_WriteMeshObject(e, host.AddNode("n"), broken), 255u);
  EXPECT_THAT(Texts(), ElementsAre("Convert...() - bad object pObj"));
  EXPECT_EQ(e.image.Size(), 0u);
}

}  // namespace

namespace {

TEST_F(MeshConv, SharedRecordWithOtherSetCountsKeepsOneStride) {
  // Mat1a and Mat1b give one record (same name start, same standard maps), but Mat1b has a
  // further map in slot 12 and so two sets: the mesh takes n from its first corner and cuts
  // the other corners to it.
  MemObject *q = StageQuad(host, 1, 0);
  MemMtl *a = DiffuseMtl(host, "Mat1a"), *b = DiffuseMtl(host, "Mat1b");
  b->slots[12].map = host.AddTexmap("extra", "e.tga");
  MemMtl *multi = host.AddMtl("multi", kMultiMtlClass);
  multi->subs = {a, b};
  MemNode *n = host.AddNode("n");
  n->object = q;
  n->mtl = multi;
  ASSERT_EQ(Export(), 1);
  ASSERT_EQ(file.materials.size(), 1u);
  const QmxMeshObject &ob = Object(0);
  ASSERT_EQ(ob.meshes.size(), 1u);
  EXPECT_EQ(ob.meshes[0].TexSets(), 2u);  // face 0 uses Mat1b
  EXPECT_EQ(StageCorner(ob.meshes[0], 1, 1).uv, (std::vector<float>{1, 0, 0, 0}));  // padded
  std::swap(q->mesh.faces[0].flags, q->mesh.faces[1].flags);
  ASSERT_EQ(Export(), 1);
  EXPECT_EQ(Object(0).meshes.at(0).TexSets(), 1u);
}

}  // namespace
