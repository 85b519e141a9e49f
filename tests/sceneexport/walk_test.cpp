// Scene walk: which nodes go into the file, their records, instances, withdrawn kinds.
#include <gmock/gmock.h>

#include <cmath>

#include "export_fixture.h"
#include "qmx_format.h"
#include "se_walk.h"

namespace {

using ::testing::ElementsAre;
using SceneWalk = ExportFixture;

// Builds small scenes in an in-memory host, exports them and checks the parsed file against the
// tree that went in. A typical test adds nodes, hangs objects on them, calls Export and then
// ReadOut, and compares names, kinds, sizes and recorded message boxes. A preliminary pass counts
// the whole scene and numbers shared objects before the walk decides what is written, so the
// header's node count can differ from the nodes in the file. Two tests call a single stage
// directly instead of exporting.
std::vector<std::string> Names(const QmxNode &n) {
  std::vector<std::string> r;
  for (const QmxNode &c : n.children) r.push_back(c.name);
  return r;
}

TEST_F(SceneWalk, SharedObjectGetsOneInstanceNumber) {
  MemObject *shared = BoxObject(host, "shared");
  MemObject *own = BoxObject(host, "own");
  MemNode *a = host.AddNode("first");
  a->object = shared;
  a->props = "k=v";
  host.AddNode("second")->object = shared;
  host.AddNode("third")->object = own;
  ASSERT_EQ(Export(), 1);
  std::vector<uint8_t> b;
  QmxFile f = ReadOut(&b);
  ASSERT_THAT(Names(f.root), ElementsAre("first", "second", "third"));
  EXPECT_EQ(f.root.children[0].mesh.instance, 1u);
  EXPECT_EQ(f.root.children[0].mesh.properties, "k=v");
  EXPECT_EQ(f.root.children[1].mesh.instance, 1u);
  EXPECT_EQ(f.root.children[2].mesh.instance, 0u);
  // The repeated instance: 12 + 108 + (12 + 1) + 12 bytes, mesh count 0.
  const uint8_t *rep = b.data() + f.root.children[1].mesh.offset;
  EXPECT_EQ(RT_GetLE32(rep + 4), 12u + 108 + 13 + 12);
  EXPECT_EQ(RT_GetLE32(rep + 8), 0u);
  // The root and three nodes from the preliminary pass, then 3 more for the nodes the writing walk
  // reaches.
  EXPECT_EQ(f.nodeCount, 4u + 3u);
}

TEST_F(SceneWalk, InstanceNumbersFollowTheSecondUse) {
  MemObject *x = BoxObject(host, "x"), *y = BoxObject(host, "y");
  host.AddNode("y1")->object = y;
  host.AddNode("x1")->object = x;
  host.AddNode("x2")->object = x;
  host.AddNode("y2")->object = y;
  // Only the preliminary pass runs here, so the table is read straight from the exporter; objects
  // stand in it in the order they were first met, whatever their numbers.
  QmxExporter e(sys);
  SE_PreliminaryPass(e, host.Root());
  EXPECT_EQ(e.nodeCounter, 5u);
  // root (no object), y, x: x gets 1 (its second node comes first), y 2.
  ASSERT_EQ(e.instances.size(), 3u);
  EXPECT_EQ(e.instances[1].number, 2u);
  EXPECT_EQ(e.instances[2].number, 1u);
}

TEST_F(SceneWalk, SelectedOnlySkipsUnselectedSubtrees) {
  MemMtl *m = host.AddMtl("m");
  MemNode *top = host.AddNode("top");
  top->object = BoxObject(host);
  top->mtl = m;
  MemNode *child = host.AddNode("child", top);
  child->object = BoxObject(host, "c");
  child->mtl = m;
  // The selected node sits below an unselected parent: a walk that judged each node by itself
  // would still write child, while this one must stop at top.
  child->selected = 1;
  QmxExporter e(sys);
  ASSERT_EQ(Export(0x201, &e), 1);
  std::vector<uint8_t> b;
  QmxFile f = ReadOut(&b);
  EXPECT_TRUE(f.root.children.empty());
  // Root, top and child from the preliminary pass; the writing walk adds nothing for a subtree it
  // skips.
  EXPECT_EQ(f.nodeCount, 3u);
  EXPECT_EQ(e.materials.size(), 2u);  // collected over the whole scene
}

TEST_F(SceneWalk, LightIsLeftOutButCountedInTheHeader) {
  host.AddNode("lamp")->object = host.AddObject(kLightClass);
  ASSERT_EQ(Export(), 1);
  std::vector<uint8_t> b;
  QmxFile f = ReadOut(&b);
  EXPECT_TRUE(f.root.children.empty());
  EXPECT_EQ(f.nodeCount, 2u + 1u);
  EXPECT_TRUE(sys.boxes.empty());
}

TEST_F(SceneWalk, ChildrenOfWithdrawnNodesMoveToTheParent) {
  MemNode *group = host.AddNode("group");
  group->object = host.AddObject(kHelperClass);
  MemNode *shape = host.AddNode("shape", group);
  shape->object = host.AddObject(kShapeClass);
  host.AddNode("under shape", shape)->object = BoxObject(host);
  MemNode *light = host.AddNode("light", shape);
  light->object = host.AddObject(kLightClass);
  // This node climbs past two withdrawn ancestors, light and shape, and becomes the second child
  // of group, whose child count in the file must then be 2 although the scene gives it 1.
  host.AddNode("under light", light);
  host.AddNode("shape2")->object = host.AddObject(kShapeClass);
  ASSERT_EQ(Export(), 1);
  std::vector<uint8_t> b;
  QmxFile f = ReadOut(&b);  // consistent: every count and size checked
  ASSERT_THAT(Names(f.root), ElementsAre("group"));
  EXPECT_THAT(Names(f.root.children[0]), ElementsAre("under shape", "under light"));
  EXPECT_EQ(f.root.children[0].children[1].kind, QmxNodeKind::Empty);
  // One shape message for two shapes.
  ASSERT_EQ(sys.boxes.size(), 1u);
  EXPECT_EQ(sys.boxes[0].text, "You have some Shape(s) in the scene. Please delete or convert it.");
  EXPECT_EQ(sys.boxes[0].caption, "User Error");
  EXPECT_EQ(sys.boxes[0].owner, 0u);
  EXPECT_EQ(sys.boxes[0].style, uint32_t(kMbIconError | kMbTopmost | kMbForeground));
}

TEST_F(SceneWalk, CameraChunkHoldsFovPositionAndAngles) {
  MemNode *cam = host.AddNode("cam");
  MemObject *co = host.AddObject(kCameraClass);
  co->fov = 0.9f;
  cam->object = co;
  float ang[3] = {0.3f, -0.2f, 1.1f};
  cam->nodeTM = QuatToMatrix(EulerToQuat(ang));
  // Set after the rotation, because the assignment above replaces the whole matrix, translation
  // included.
  cam->nodeTM.SetTrans({5, 6, 7});
  ASSERT_EQ(Export(), 1);
  std::vector<uint8_t> b;
  QmxFile f = ReadOut(&b);
  const QmxNode &n = f.root.children.at(0);
  ASSERT_EQ(n.kind, QmxNodeKind::Camera);
  EXPECT_EQ(n.size, 16u + 4 + 36);  // header, name, camera chunk only
  EXPECT_FLOAT_EQ(n.fov, 0.9f);
  EXPECT_FLOAT_EQ(n.camPos[2], 7);
  for (int i = 0; i < 3; i++) EXPECT_NEAR(n.camRot[i], ang[i], 1e-5);
}

TEST_F(SceneWalk, HelperWritesTransformPropertiesAndBox) {
  MemNode *h = host.AddNode("dummy");
  MemObject *ho = host.AddObject(kHelperClass);
  ho->box = {{-1, -2, -3}, {1, 2, 3}};
  h->object = ho;
  h->props = "a=1\r\nb=2";
  Matrix3 s;
  s.m[0] = {2, 0, 0}, s.m[1] = {0, 3, 0}, s.m[2] = {0, 0, 4};
  float ang[3] = {0.5f, 0.25f, -0.75f};
  // Points are row vectors, so the scale on the left acts first and row i is the rotation's row i
  // times 2, 3 or 4. That keeps the rows at right angles, and the scale and angles can be
  // separated again; the other order would bring in shear.
  h->nodeTM = s * QuatToMatrix(EulerToQuat(ang));
  h->nodeTM.SetTrans({1, 2, 3});
  ASSERT_EQ(Export(), 1);
  std::vector<uint8_t> b;
  QmxFile f = ReadOut(&b);
  const QmxNode &n = f.root.children.at(0);
  ASSERT_EQ(n.kind, QmxNodeKind::Helper);
  EXPECT_EQ(n.properties, "a=1\r\nb=2");
  // The box is stored as extents, maximum less minimum: 1 - (-1) = 2, 2 - (-2) = 4 and 3 - (-3) =
  // 6.
  EXPECT_THAT(std::vector<float>(n.box, n.box + 3), ElementsAre(2, 4, 6));
  const QmxTransform &t = n.transform;
  EXPECT_THAT(std::vector<float>(t.t, t.t + 3), ElementsAre(1, 2, 3));
  for (int i = 0; i < 3; i++) EXPECT_NEAR(t.r[i], ang[i], 1e-5) << i;
  EXPECT_NEAR(t.s[0], 2, 1e-5);
  EXPECT_NEAR(t.s[1], 3, 1e-5);
  EXPECT_NEAR(t.s[2], 4, 1e-5);
  // The matrix is compared exactly, unlike the angles and scale above, which are computed from it
  // and need a tolerance. It is stored by rows, with the translation in row 3 and a last column of
  // 0, 0, 0, 1.
  for (int r = 0; r < 4; r++) {
    Point3 row = h->nodeTM.GetRow(r);
    EXPECT_EQ(t.m[4 * r], row.x);
    EXPECT_EQ(t.m[4 * r + 2], row.z);
    EXPECT_EQ(t.m[4 * r + 3], r == 3 ? 1.0f : 0.0f);
  }
}

TEST_F(SceneWalk, GeometryWithoutMeshIsSkippedWithItsSubtree) {
  MemObject *none = host.AddObject(kGeomObjectClass, "nurbs");
  none->form = MemObject::Form::NoMesh;
  MemNode *a = host.AddNode("nurbs");
  a->object = none;
  a->mtl = host.AddMtl("m");
  host.AddNode("below", a);
  MemObject *empty = host.AddObject(kGeomObjectClass, "empty");  // converts, no faces
  host.AddNode("empty")->object = empty;
  ASSERT_EQ(Export(), 1);
  std::vector<uint8_t> b;
  QmxFile f = ReadOut(&b);
  EXPECT_TRUE(f.root.children.empty());
  // The one box belongs to nurbs; the object that converts to a mesh without faces is dropped in
  // silence.
  ASSERT_EQ(sys.boxes.size(), 1u);
  EXPECT_EQ(sys.boxes[0].text, "The object nurbs doesn't have a mesh, but does have a material!");
  EXPECT_EQ(sys.boxes[0].caption, "Max || Graphic error");
  EXPECT_EQ(sys.boxes[0].owner, host.mainWindow);
  EXPECT_EQ(host.liveCopies, 0);
}

// A mesh that reports more faces than working records can describe: the buffer for them
// cannot be made, so the node is left out with its subtree after the message.
class HugeMesh : public MemMesh {
 public:
  // Only the count is inflated: no face records stand behind it, so the export has to give up
  // before it reads a face.
  int getNumFaces() override { return 200000000; }
  void buildNormals() override {}
};

class HugeObject : public MemObject {
 public:
  HugeMesh huge;
  HostMesh *GetMesh() override { return &huge; }
};

TEST_F(SceneWalk, NodeWithoutWorkingBufferIsLeftOutWithItsSubtree) {
  HugeObject big;
  big.form = MemObject::Form::Tri;
  big.huge.verts = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
  MemNode *a = host.AddNode("huge");
  a->object = &big;
  host.AddNode("below", a)->object = BoxObject(host);
  // A sibling behind the failing node shows that the walk carries on and the export still returns
  // 1.
  host.AddNode("after")->object = BoxObject(host, "after");
  ASSERT_EQ(Export(), 1);
  std::vector<uint8_t> b;
  QmxFile f = ReadOut(&b);
  EXPECT_THAT(Names(f.root), ElementsAre("after"));
  ASSERT_EQ(sys.boxes.size(), 1u);
  EXPECT_EQ(sys.boxes[0].text, "EnumNodes: can't alloc");
  EXPECT_EQ(sys.boxes[0].caption, "Error");
  EXPECT_EQ(sys.boxes[0].owner, 0u);
}

TEST_F(SceneWalk, TriangleObjectsMadeForExportAreReleased) {
  for (int i = 0; i < 5; i++) host.AddNode("n" + std::to_string(i))->object = BoxObject(host);
  MemObject *tri = BoxObject(host, "tri");
  tri->form = MemObject::Form::Tri;  // already a triangle object: nothing to release
  host.AddNode("tri")->object = tri;
  ASSERT_EQ(Export(), 1);
  EXPECT_EQ(host.liveCopies, 0);
}

TEST_F(SceneWalk, NodeWithoutObjectKeepsHeaderAndName) {
  host.AddNode("empty node");
  ASSERT_EQ(Export(), 1);
  std::vector<uint8_t> b;
  QmxFile f = ReadOut(&b);
  ASSERT_EQ(f.root.children.size(), 1u);
  // Ten characters and the closing zero make 11, so the node takes 27 bytes and has no further
  // chunk.
  EXPECT_EQ(f.root.children[0].size, 16u + 11);
}

TEST_F(SceneWalk, PivotMatrixFromTheObjectOffset) {
  MemNode *n = host.AddNode("n");
  n->offsetPos = {1, 0, 0};
  float ang[3] = {0, 0, float(M_PI / 2)};
  n->offsetRot = EulerToQuat(ang);
  n->offsetScale.s = {2, 2, 2};
  Matrix3 p = SE_PivotMatrix(n);
  // Rotation first, then the translation, then the scale (which scales the offset too).
  Point3 r = Point3(1, 0, 0) * p;
  // (1, 0, 0) turns to (0, 1, 0), moves to (1, 1, 0) and doubles to (2, 2, 0); scaling before the
  // move would give (1, 2, 0).
  EXPECT_NEAR(r.x, 2, 1e-5);
  EXPECT_NEAR(r.y, 2, 1e-5);
  EXPECT_NEAR(r.z, 0, 1e-5);
}

}  // namespace

namespace {

TEST_F(SceneWalk, SceneLargerThanTheReservedImage) {
  MemNode *h = host.AddNode("big");
  h->object = host.AddObject(kHelperClass);
  // This one string outgrows the reserve by itself, so the image has to grow in the middle of a
  // node. The node added after it shows that sizes and positions still hold once that has
  // happened.
  h->props.assign(kQmxImageReserve + 1000, 'p');
  host.AddNode("after")->object = host.AddObject(kHelperClass);
  ASSERT_EQ(Export(), 1);
  std::vector<uint8_t> b;
  QmxFile f = ReadOut(&b);
  ASSERT_EQ(f.root.children.size(), 2u);
  EXPECT_EQ(f.root.children[0].properties.size(), kQmxImageReserve + 1000);
  EXPECT_EQ(f.root.children[1].name, "after");
}

}  // namespace
