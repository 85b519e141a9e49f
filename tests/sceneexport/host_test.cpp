// Host layer helpers and the in-memory host: decomposition, Euler angles, normals built
// from smoothing groups, the viewport image and the JSON scene loader.
#include <gmock/gmock.h>

#include <cmath>
#include <random>

#include "export_fixture.h"

namespace {

using ::testing::HasSubstr;

void ExpectNear(const Matrix3 &a, const Matrix3 &b, float eps = 1e-4f) {
  for (int r = 0; r < 4; r++)
    for (int c = 0; c < 3; c++) EXPECT_NEAR(a.m[r][c], b.m[r][c], eps) << r << "," << c;
}

// The middle angle is halved to at most 1.5 rad, just below a quarter turn, so the random
// rotations stay clear of the gimbal case tested separately. Scales are positive, hence f must be
// 1, and k must come back in axis order.
TEST(HostMath, DecompositionRebuildsScaledRotations) {
  std::mt19937 rng(5);
  std::uniform_real_distribution<float> ang(-3.0f, 3.0f), sc(0.2f, 5.0f);
  for (int i = 0; i < 200; i++) {
    float a[3] = {ang(rng), ang(rng) * 0.5f, ang(rng)};
    Point3 k(sc(rng), sc(rng), sc(rng));
    Matrix3 s;
    s.m[0] = {k.x, 0, 0}, s.m[1] = {0, k.y, 0}, s.m[2] = {0, 0, k.z};
    // Vectors are rows here, so s on the left scales along the object's own axes before the
    // rotation. With the factors swapped the matrix would shear, and k would no longer equal the
    // diagonal.
    Matrix3 m = s * QuatToMatrix(EulerToQuat(a));
    m.SetTrans({1, -2, 3});
    AffineParts ap;
    decomp_affine(m, &ap);
    EXPECT_EQ(ap.f, 1);
    EXPECT_NEAR(ap.k.x, k.x, 1e-3) << i;
    EXPECT_NEAR(ap.k.y, k.y, 1e-3) << i;
    EXPECT_NEAR(ap.k.z, k.z, 1e-3) << i;
    float e[3];
    QuatToEuler(ap.q, e);
    // The angles in e may differ from a and still be right, so the test compares the rebuilt
    // matrix and not the angles.
    Matrix3 back = s * QuatToMatrix(EulerToQuat(e));
    back.SetTrans(ap.t);
    // Looser than the default tolerance, since scales of up to 5 magnify the rounding of the
    // rotation entries.
    ExpectNear(back, m, 2e-3f);
  }
}

// One negated axis gives a determinant of -1. The mirror has to show up in f alone: k.x is
// expected as 1, not -1.
TEST(HostMath, MirroredMatrixHasNegativeSign) {
  Matrix3 m;
  m.m[0] = {-1, 0, 0};
  AffineParts ap;
  decomp_affine(m, &ap);
  EXPECT_EQ(ap.f, -1);
  EXPECT_NEAR(ap.k.x, 1, 1e-5);
  EXPECT_NEAR(ap.k.y, 1, 1e-5);
}

TEST(HostMath, EulerAnglesAreAppliedXThenYThenZ) {
  // Two quarter turns tell the orders apart. Turning about Z first would send Y to -X, where the X
  // turn leaves it, and y.z would be 0 instead of 1.
  float a[3] = {float(M_PI / 2), 0, float(M_PI / 2)};
  Matrix3 r = QuatToMatrix(EulerToQuat(a));
  // Y axis: about X to +Z, then about Z stays +Z.
  Point3 y = VectorTransform(r, {0, 1, 0});
  EXPECT_NEAR(y.z, 1, 1e-5);
  // X axis: unchanged by X, then about Z to +Y.
  Point3 x = VectorTransform(r, {1, 0, 0});
  EXPECT_NEAR(x.y, 1, 1e-5);
  // With Y at a quarter turn, the X and Z turns act about the same axis, so 0.4 and 0.1 can't be
  // recovered separately. Only the rotation as a whole has to survive the round trip.
  float gimbal[3] = {0.4f, float(M_PI / 2), 0.1f}, e[3];
  QuatToEuler(EulerToQuat(gimbal), e);
  ExpectNear(QuatToMatrix(EulerToQuat(e)), QuatToMatrix(EulerToQuat(gimbal)));
}

TEST(HostMath, InverseUndoesTheMatrix) {
  float a[3] = {0.3f, 0.7f, -1.2f};
  Matrix3 m = QuatToMatrix(EulerToQuat(a));
  // Stretching one row makes the matrix more than a rotation, so a transpose would not pass as its
  // inverse.
  m.m[0] = m.m[0] * 3;
  m.SetTrans({4, 5, 6});
  ExpectNear(m * m.Inverse(), Matrix3());
  // A singular matrix has no inverse. The rule pinned here is that the identity comes back, and
  // the translation (1,1,1) is dropped with the rest.
  Matrix3 zero(Point3(), Point3(), Point3(), Point3(1, 1, 1));
  ExpectNear(zero.Inverse(), Matrix3());
}

TEST(MemHost, NormalsFollowSmoothingGroups) {
  MemHost h;
  // Two faces folded along the edge 0-1: one plane z = 0, the other x = 0... well, y = 0.
  MemMesh m;
  m.verts = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
  m.AddFace(0, 1, 2, 1);  // normal +z
  m.AddFace(1, 0, 3, 1);  // normal +y... (1,0,0)x(0,0,1) from vertex 1: -y
  m.buildNormals();
  Point3 fz = m.getFaceNormal(0), fy = m.getFaceNormal(1);
  EXPECT_NEAR(fz.z, 1, 1e-6);
  EXPECT_NEAR(std::fabs(fy.y), 1, 1e-6);
  ASSERT_EQ(m.GetRVertNormalCount(0), 1);
  // Both triangles have area 0.5 and a right angle at vertex 0, so a plain, area-weighted or
  // angle-weighted mean gives the same direction, with z = 0.707. The test therefore doesn't fix
  // the weighting.
  Point3 avg = Normalize(fz + fy);
  EXPECT_NEAR(m.GetRVertNormal(0, 0).normal.z, avg.z, 1e-6);
  EXPECT_NEAR(m.GetRVertNormal(0, 0).normal.y, avg.y, 1e-6);
  // Different groups: two normals at the shared vertex, none for group 0 faces.
  m.faces[1].smGroup = 2;
  // The normals are built again after each change of smGroup, because the counts read below
  // describe the result of a build.
  m.buildNormals();
  EXPECT_EQ(m.GetRVertNormalCount(0), 2);
  m.faces[0].smGroup = 0;
  m.faces[1].smGroup = 0;
  m.buildNormals();
  EXPECT_EQ(m.GetRVertNormalCount(0), 0);
  // A group that bridges two earlier normals joins them.
  MemMesh j;
  j.verts = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {-1, 0, 0}, {0, -1, 0}};
  j.AddFace(0, 1, 2, 1);
  j.AddFace(0, 3, 4, 2);
  // Mask 3 shares bit 1 with the first face and bit 2 with the second. Those two share nothing
  // with each other and would keep two normals at vertex 0; this face leaves one, whose smGroup is
  // the union 3.
  j.AddFace(0, 2, 3, 3);
  j.buildNormals();
  EXPECT_EQ(j.GetRVertNormalCount(0), 1);
  EXPECT_EQ(j.GetRVertNormal(0, 0).smGroup, 3u);
  Point3 n;
  // Built normals don't count as specified ones. The JSON test below gets 1 from this call for a
  // vertex listed under "normals".
  EXPECT_EQ(j.GetRVertSpecified(0, &n), 0);
}

TEST(MemHost, ViewportImageOrderFollowsTheDriver) {
  MemViewport vp;
  vp.width = 2, vp.height = 2;
  vp.pixels = {0x010203, 0x040506, 0x070809, 0x0A0B0C};
  int size = 0;
  // A null buffer asks only for the size: a 40-byte header plus 2 x 2 pixels of 4 bytes, 56 in
  // total. The later calls pass the same variable as the size of the buffer.
  ASSERT_EQ(vp.getDIB(nullptr, &size), 1);
  ASSERT_EQ(size, 40 + 16);
  std::vector<uint8_t> img(static_cast<size_t>(size), 0);
  ASSERT_EQ(vp.getDIB(img.data(), &size), 1);
  // Offset 14 of a BITMAPINFOHEADER is the bit count. At 32 bits a row needs no padding, so pixel
  // data runs on without gaps from byte 40.
  EXPECT_EQ(img[14], 32);
  EXPECT_EQ(img[40], 0x03);  // top-left first, blue first
  EXPECT_EQ(img[42], 0x01);
  vp.driver = "OpenGL";
  vp.getDIB(img.data(), &size);
  // The first stored pixel is now pixels[2], 0x070809, whose low byte is 0x09.
  EXPECT_EQ(img[40], 0x09);  // bottom row first
  // 10 bytes can't hold the 56 needed, so the call has to fail.
  int small = 10;
  EXPECT_EQ(vp.getDIB(img.data(), &small), 0);
}

// Order matters in this scene: a material can name only materials defined before it, so "std"
// precedes "km" and both precede "multi". In the raw string the doubled backslashes are JSON
// escapes for single ones.
const char *kScene = R"({
  "host": {"version": 4000, "user": "ann", "computer": "PC1", "plugcfgDir": "cfg"},
  "viewport": {"driver": "Software", "width": 2, "height": 1, "pixels": [255, 65280]},
  "textures": [{"name": "wall", "file": "C:\\maps\\wall.tga", "tiling": 5,
                "uvgen": {"axis": 2, "blurOffset": 0.5},
                "crop": {"apply": 1, "u": 0.5, "v": 0, "w": 0.5, "h": 1}},
               {"name": "noise", "class": "other", "uvgen": null}],
  "materials": [{"name": "std", "twoSided": true,
                 "maps": [{"slot": 1, "texture": "wall"}, {"slot": 8, "texture": "noise", "enabled": false, "amount": 0.3}]},
                {"name": "km", "class": "korvamat", "inner": "std",
                 "paramBlocks": [{"PRM_LIGHT": 1, "PRM_COLLISION_TYPE": "ROCK"}, {"PRM_MIPMAP": [0, 1], "PRM_LIGHT": 0}]},
                {"name": "multi", "class": "multi", "subs": ["std", null, "km"]}],
  "objects": [{"name": "tri", "form": "tri",
               "mesh": {"verts": [[0,0,0],[1,0,0],[0,1,0]], "faces": [[0,1,2,4,7]],
                        "normals": [[1, 0, 0, 1]],
                        "channels": {"1": {"verts": [[0,0],[1,0],[0,1,0.5]], "faces": [[0,1,2]]}}}}],
  "root": {"name": "R", "children": [
    {"name": "a", "object": "tri", "material": "multi", "selected": 1, "props": "x",
     "tm": [1,0,0, 0,1,0, 0,0,1, 5,6,7],
     "offset": {"pos": [1,2,3], "rot": [0,0,0,1], "scale": [2,2,2]},
     "children": [{"name": "b", "object": "tri"},
                  {"name": "c", "object": {"kind": "camera", "fov": 0.5}},
                  {"name": "d", "object": {"kind": "helper", "box": {"min": [0,0,0], "max": [1,1,1]}}}]}
  ]}
})";

TEST(MemHostJson, LoadsEveryPart) {
  MemHost h;
  MemSystem s;
  std::string err;
  ASSERT_EQ(MEM_LoadScene(kScene, &h, &s, &err), 1) << err;
  EXPECT_EQ(h.version, 4000u);
  EXPECT_EQ(s.UserName(), "ann");
  EXPECT_STREQ(h.GetDir(kPlugCfgDir), "cfg");
  EXPECT_EQ(h.viewport.pixels[1], 65280u);
  HostNode *root = h.GetRootNode();
  EXPECT_STREQ(root->GetName(), "R");
  ASSERT_EQ(root->NumberOfChildren(), 1);
  HostNode *a = root->GetChildNode(0);
  EXPECT_EQ(a->Selected(), 1);
  // Two nodes naming "tri" must get the same object pointer, which is what makes them instances of
  // one object.
  EXPECT_EQ(a->GetObjectRef(), a->GetChildNode(0)->GetObjectRef());
  // The node matrix takes the last three numbers of "tm" and leaves the offset out. The object
  // matrix checked next adds it, with the offset position itself doubled by the scale: (1,2,3)
  // becomes (2,4,6) before (5,6,7) is added.
  EXPECT_EQ(a->GetNodeTM(0).GetTrans(), Point3(5, 6, 7));
  // Object matrix: offset then node matrix.
  EXPECT_EQ(a->GetObjectTM(0).GetTrans(), Point3(2 + 5, 4 + 6, 6 + 7));
  HostMtl *multi = a->GetMtl();
  ASSERT_EQ(multi->NumSubMtls(), 3);
  // A null in "subs" keeps its place as an empty slot, so "km" stays at index 2.
  EXPECT_EQ(multi->GetSubMtl(1), nullptr);
  HostMtl *km = multi->GetSubMtl(2);
  EXPECT_EQ(km->ClassID(), kKorvaMatClass);
  EXPECT_EQ(km->GetReference(0), multi->GetSubMtl(0));
  ASSERT_EQ(km->NumParamBlocks(), 2);
  HostParamBlock *pb = km->GetParamBlock(1);
  EXPECT_STREQ(pb->GetParamName(0), "PRM_LIGHT");  // keys come sorted
  // The second index picks the table element, here the 1 in [0, 1]. Parameters are read by id,
  // which is looked up from the position first.
  EXPECT_EQ(pb->GetInt(pb->GetParamId(1), 0, 1), 1);
  HostMtl *st = multi->GetSubMtl(0);
  EXPECT_EQ(st->GetTwoSided(), 1);
  HostTexmap *wall = st->GetSubTexmap(1);
  EXPECT_STREQ(wall->GetMapName(), "C:\\maps\\wall.tga");
  EXPECT_EQ(wall->GetTextureTiling(), 5u);
  EXPECT_EQ(wall->GetUVGen()->GetAxis(), 2);
  EXPECT_EQ(wall->GetCropBlock()->GetInt(6, 0, 0), 1);
  EXPECT_FLOAT_EQ(wall->GetCropBlock()->GetFloat(0, 0, 0), 0.5f);
  HostTexmap *noise = st->GetSubTexmap(8);
  EXPECT_EQ(noise->GetTheUVGen(), nullptr);
  EXPECT_EQ(noise->GetMapName(), nullptr);
  EXPECT_EQ(st->MapEnabled(8), 0);
  // A disabled map keeps its texture and amount; only MapEnabled reports the difference.
  EXPECT_FLOAT_EQ(st->GetTexmapAmt(8, 0), 0.3f);
  HostObject *o = a->EvalWorldState(0);
  // The object is already a triangle object, so the conversion returns the same pointer and not a
  // copy.
  ASSERT_EQ(o->ConvertToType(0, kTriObjectClass), o);
  HostMesh *m = o->GetMesh();
  // A face lists three vertex indices, then the smoothing mask and the material id.
  EXPECT_EQ(m->GetFace(0).smGroup, 4u);
  EXPECT_EQ(m->GetFace(0).getMatID(), 7u);
  Point3 n;
  // An entry in "normals" starts with the vertex index, so [1, 0, 0, 1] gives vertex 1 the normal
  // (0,0,1).
  EXPECT_EQ(m->GetRVertSpecified(1, &n), 1);
  EXPECT_EQ(n, Point3(0, 0, 1));
  EXPECT_EQ(m->getNumMapVerts(1), 3);
  EXPECT_EQ(m->mapFaces(1)[0].t[2], 2u);
  EXPECT_EQ(m->mapVerts(1)[2].z, 0.5f);
  EXPECT_EQ(m->mapFaces(2), nullptr);
  CameraState cs;
  EXPECT_EQ(a->GetChildNode(1)->EvalWorldState(0)->EvalCameraState(0, &cs), 1);
  EXPECT_FLOAT_EQ(cs.fov, 0.5f);
  Box3 box;
  a->GetChildNode(2)->EvalWorldState(0)->GetDeformBBox(0, &box);
  EXPECT_EQ(box.pmax, Point3(1, 1, 1));
}

// Each expected text is a fragment of the message, either the path to the bad value or the reason.
// A mesh with one vertex accepts index 0 only, hence "from 0 to 0", and 1e300 is valid JSON but
// too large for a float.
TEST(MemHostJson, RejectsBadScenesWithThePlace) {
  struct Case {
    const char *json, *expect;
  } cases[] = {
      {"{", "not a JSON text"},
      {"[]", "expected an object"},
      {R"({"root": {"children": [{"object": "nothing"}]}})", "root.children[0].object: no object"},
      {R"({"objects": [{"name": "o", "mesh": {"verts": [[0,0,0]], "faces": [[0,0,1]]}}]})",
       "objects[0].mesh.faces[0]: expected an integer from 0 to 0"},
      {R"({"materials": [{"name": "a", "subs": ["a"]}]})", "no material \"a\" defined before"},
      {R"({"materials": [{"name": "a", "maps": [{"slot": 20, "texture": "t"}]}]})",
       "materials[0].maps[0].slot"},
      {R"({"viewport": {"width": 100000, "height": 1}})", "viewport.width"},
      {R"({"viewport": {"width": 2, "height": 2, "pixels": [1]}})", "width x height"},
      {R"({"objects": [{"name": "o", "mesh": {"verts": [[1e300,0,0]]}}]})", "out of range"},
      {R"({"objects": [{"name": "o", "kind": "teapot"}]})", "unknown kind"},
      {R"({"objects": [{"name": "o"}, {"name": "o"}]})", "second object"},
      {R"({"objects": [{"name": "o", "mesh": {"verts": [[0,0,0]], "faces": [[0,0,0]],
           "channels": {"1": {"verts": [[0,0]], "faces": [[0,0,1]]}}}}]})",
       "channels.1.faces[0]"},
      {R"({"root": {"props": "a\u0000b"}})", "zero character"},
      {R"({"root": {"tm": [1,2,3]}})", "twelve numbers"},
  };
  for (const Case &c : cases) {
    // Several cases reuse the name "o". A fresh host for each keeps an earlier scene's objects
    // from causing a duplicate-name error in a later one.
    MemHost h;
    MemSystem s;
    std::string err;
    EXPECT_EQ(MEM_LoadScene(c.json, &h, &s, &err), 0) << c.json;
    EXPECT_THAT(err, HasSubstr(c.expect)) << c.json;
  }
}

TEST(MemHostJson, DeepHierarchyIsRefused) {
  std::string deep = R"({"root": )";
  for (int i = 0; i < 300; i++) deep += R"({"children": [)";
  deep += "{}";
  // The brackets are closed in equal number so that the text is valid JSON, and the refusal can
  // come only from the depth.
  for (int i = 0; i < 300; i++) deep += "]}";
  deep += "}";
  MemHost h;
  MemSystem s;
  std::string err;
  EXPECT_EQ(MEM_LoadScene(deep, &h, &s, &err), 0);
  EXPECT_THAT(err, HasSubstr("nested deeper"));
}

TEST(MemSystem, RecordsAndAnswers) {
  MemSystem s;
  // One prepared answer serves the first box. Once it is used up, the default depends on the
  // style: yes for a yes/no box, OK for an OK box.
  s.answers = {kIdNo};
  EXPECT_EQ(s.ShowMessageBox(7, "t", "c", kMbYesNo), kIdNo);
  EXPECT_EQ(s.ShowMessageBox(0, "t2", "c2", kMbYesNo), kIdYes);
  EXPECT_EQ(s.ShowMessageBox(0, "t3", "c3", kMbOk), kIdOk);
  ASSERT_EQ(s.boxes.size(), 3u);
  EXPECT_EQ(s.boxes[0].owner, 7u);
  EXPECT_EQ(s.boxes[2].caption, "c3");
}

}  // namespace

namespace {

TEST(MemPanels, RollupPagesAndCustomEdits) {
  MemPanels p;
  uintptr_t w = p.AddRollupPage(1, 105, 0, "Parameters", 0, 0, kRollupCategory);
  ASSERT_NE(w, 0u);
  HostCustEdit *e = p.GetICustEdit(w, 1004);
  ASSERT_NE(e, nullptr);
  e->SetText("C:\\levels\\a%d.qmx");
  // Eight bytes hold seven characters and the closing zero, so the text is cut after "C:\leve".
  char buf[8];
  e->GetText(buf, sizeof buf);
  EXPECT_STREQ(buf, "C:\\leve");
  p.ReleaseICustEdit(e);
  // editsOut counts the edits handed out and not yet released, so it returns to 0 after the
  // matching release.
  EXPECT_EQ(p.editsOut, 0);
  EXPECT_EQ(p.GetICustEdit(w + 1, 1004), nullptr);
  p.DeleteRollupPage(w);
  EXPECT_TRUE(p.pages.empty());
  MemSystem s;
  std::string path;
  EXPECT_EQ(s.ChooseFile(0, "t", "", nullptr, 0, "*.QMX", &path), 0);
  s.chosenFile = "x.qmx";
  EXPECT_EQ(s.ChooseFile(0, "t", "", nullptr, 0, "*.QMX", &path), 1);
  EXPECT_EQ(path, "x.qmx");
}

}  // namespace
