// Normal smoothing: the "SMOOTH=" parser, per-object resmoothing of a cube, whole-scene
// smoothing between two touching boxes (groups, angles, LOD names) and a match list longer
// than the old fixed buffer.
#include <gmock/gmock.h>

#include <cmath>
#include <cstring>

#include "se_smooth.h"
#include "stage_fixture.h"

namespace {

using ::testing::ElementsAre;

struct ParseCase {
  std::string text;
  int found;
  float angle;
  std::vector<int32_t> ids;
};

TEST(SmoothParse, Table) {
  std::vector<ParseCase> cases = {
      {"SMOOTH=60,1,3", 1, 60, {1, 3}},
      {"smooth=30,2", 1, 30, {2}},
      {"name=wall\r\nSmOoTh=12.5,7,8\r\nother=1,2", 1, 12.5f, {7, 8}},
      {"SMOOTH=45", 1, 45, {}},                 // no comma: no groups
      {"SMOOTH=45,", 1, 45, {}},                // trailing comma adds nothing
      {"SMOOTH=45,1,,3", 1, 45, {1, 0, 3}},     // empty field: atol gives 0
      {"SMOOTH=1e1x,+5z, -2", 1, 10, {5, -2}},  // leading digits only
      {"SMOOTH=,4", 1, 0, {4}},                 // empty angle
      {"SMOOTH=123456789012345,123456789012345", 1, 12345678901.0f, {INT32_MAX}},
      {"SMOOTH=10,99999999999", 1, 10, {INT32_MAX}},  // clamped to 32 bits
      {"SMOOTH=10,1\nfoo=2,3", 1, 10, {1}},           // a line feed ends the line too
      {"SMOOTH 10,1", 0, kSE_NoSmoothAngle, {}},
      {"", 0, kSE_NoSmoothAngle, {}},
      {"SMOOTH=10," + std::string(260, '1'), 0, kSE_NoSmoothAngle, {}},  // line too long
  };
  for (const ParseCase &c : cases) {
    SmoothParams p;
    EXPECT_EQ(SE_ParseSmooth(c.text.data(), c.text.size(), &p), c.found) << c.text;
    EXPECT_EQ(p.angle, c.angle) << c.text;
    EXPECT_EQ(std::vector<int32_t>(p.ids, p.ids + p.count), c.ids) << c.text;
  }
  uint32_t bits;
  float none = kSE_NoSmoothAngle;
  std::memcpy(&bits, &none, 4);
  EXPECT_EQ(bits, 0xC7C34FFFu);
  // The line is bounded by 256 characters; ids stop at 256.
  std::string many = "SMOOTH=1";
  for (int i = 0; i < 300; i++) many += ",1";
  SmoothParams p;
  EXPECT_EQ(SE_ParseSmooth(many.data(), many.size(), &p), 0);
  std::string line = "SMOOTH=1" + std::string(248 - 8, ' ');
  ASSERT_EQ(line.size(), 248u);
  EXPECT_EQ(SE_ParseSmooth((line + ",5").data(), 250, &p), 1);
  EXPECT_EQ(SE_ParseSmooth((line + ",5,6,7,8").data(), 256, &p), 1);
  EXPECT_EQ(SE_ParseSmooth((line + ",5,6,7,89").data(), 257, &p), 0);
}

TEST(SmoothParse, LodNames) {
  EXPECT_TRUE(SE_SameLodOtherObject("0_wall", "0_door"));
  EXPECT_FALSE(SE_SameLodOtherObject("0_wall", "1_door"));
  EXPECT_FALSE(SE_SameLodOtherObject("0_wall", "0_wall"));
  EXPECT_FALSE(SE_SameLodOtherObject("0xwall", "0_wall"));  // from the third character on
  EXPECT_TRUE(SE_SameLodOtherObject("0", "0_a"));
  EXPECT_FALSE(SE_SameLodOtherObject("", ""));
}

// The whole-scene match: positions within 0.001 on each axis, angle strictly below the
// threshold; a normal equal to itself always matches (its cosine may round above 1), a
// normal of zero length never does.
TEST(SmoothMatch, Table) {
  const Point3 o(0, 0, 0), z(0, 0, 1), x(1, 0, 0);
  const Point3 odd(0.865114689f, -0.999771237f, -0.743751109f);  // cosine with itself > 1
  struct Case {
    Point3 wp, vn, wn;
    float angle;
    bool match;
  };
  const Case cases[] = {
      {{0.0009f, -0.0009f, 0.0009f}, z, z, 1, true},
      {{0.0011f, 0, 0}, z, z, 1, false},
      {{0, 0, -0.0011f}, z, z, 1, false},
      {o, z, x, 90.0001f, true},
      {o, z, x, 90, false},  // strictly below
      {o, odd, odd, 0.001f, true},
      {o, odd, odd * 2.0f, 0.001f, true},  // doubled normals keep their direction
      {o, z, Point3(), 180, false},
      {o, Point3(), z, 180, false},
      {o, z, z, kSE_NoSmoothAngle, false},
  };
  for (const Case &c : cases)
    EXPECT_EQ(SE_SceneMatch(o, c.vn, c.wp, c.wn, c.angle), c.match)
        << c.wp.x << " " << c.wp.z << " " << c.wn.x << " " << c.angle;
}

// A cube of unit size whose six faces have vertices of their own, each quad split along
// the diagonal through its corners of even coordinate sum, so every face brings the same
// number of corners to each cube corner.
MemObject *SplitCube(MemHost &h, uint32_t sm) {
  MemObject *o = h.AddObject(kGeomObjectClass);
  for (int a = 0; a < 3; a++)
    for (int s = 0; s < 2; s++) {
      int u = (a + 1) % 3, v = (a + 2) % 3;
      const int uv[4][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
      uint32_t base = uint32_t(o->mesh.verts.size());
      for (int k = 0; k < 4; k++) {
        float p[3];
        p[a] = float(s), p[u] = float(uv[k][0]), p[v] = float(uv[k][1]);
        o->mesh.verts.push_back({p[0], p[1], p[2]});
      }
      // corners 0 and 2 have the sum parity of s; s = 0 reverses to face outwards
      int d = s == 0 ? 0 : 1;
      uint32_t c[4] = {base + uint32_t(d), base + uint32_t(d + 1), base + uint32_t(d + 2),
                       base + uint32_t((d + 3) % 4)};
      if (s == 0) {
        o->mesh.AddFace(c[0], c[2], c[1], sm);
        o->mesh.AddFace(c[0], c[3], c[2], sm);
      } else {
        o->mesh.AddFace(c[0], c[1], c[2], sm);
        o->mesh.AddFace(c[0], c[2], c[3], sm);
      }
    }
  return o;
}

using Resmooth = StageFixture;

TEST_F(Resmooth, CubeCornersGetTheDiagonals) {
  host.AddNode("cube")->object = SplitCube(host, 1);
  ASSERT_EQ(Export(0x600), 1);
  const QmxMeshChunk &m = Object(0).meshes.at(0);
  EXPECT_EQ(m.vertexCount, 8u);  // one normal per corner position
  const float r = 1 / std::sqrt(3.0f);
  for (uint32_t i = 0; i < m.vertexCount; i++) {
    StageVertex v = StageVertexAt(m, i);
    EXPECT_NEAR(v.n.x, v.p.x > 0.5f ? r : -r, 1e-6) << i;
    EXPECT_NEAR(v.n.y, v.p.y > 0.5f ? r : -r, 1e-6) << i;
    EXPECT_NEAR(v.n.z, v.p.z > 0.5f ? r : -r, 1e-6) << i;
  }
}

TEST_F(Resmooth, GroupZeroKeepsFaceNormals) {
  host.AddNode("cube")->object = SplitCube(host, 0);
  ASSERT_EQ(Export(0x600), 1);
  const QmxMeshChunk &m = Object(0).meshes.at(0);
  for (uint32_t i = 0; i < m.vertexCount; i++) {
    Point3 n = StageVertexAt(m, i).n;
    EXPECT_EQ(std::fabs(n.x) + std::fabs(n.y) + std::fabs(n.z), 1.0f) << i;
  }
}

// Box of unit size at x0 with one explicit normal on every vertex.
MemObject *NormalBox(MemHost &h, float x0, Point3 n) {
  MemObject *o = h.AddObject(kGeomObjectClass);
  for (int i = 0; i < 8; i++) {
    o->mesh.verts.push_back({x0 + float(i & 1), float((i >> 1) & 1), float((i >> 2) & 1)});
    o->mesh.explicitNormals[i] = n;
  }
  const uint32_t f[12][3] = {{0, 2, 1}, {1, 2, 3}, {4, 5, 6}, {5, 7, 6}, {0, 1, 4}, {1, 5, 4},
                             {2, 6, 3}, {3, 6, 7}, {0, 4, 2}, {2, 4, 6}, {1, 3, 5}, {3, 7, 5}};
  for (auto &t : f) o->mesh.AddFace(t[0], t[1], t[2], 1);
  return o;
}

struct PairCase {
  std::string nameA, propsA, nameB, propsB;
  uint32_t options;
  float degrees;
  bool smoothed;
};

using SceneSmooth = StageFixture;

TEST_F(SceneSmooth, TwoTouchingBoxes) {
  const std::vector<PairCase> cases = {
      {"a", "SMOOTH=45,7", "b", "SMOOTH=45,7", 0x300, 30, true},
      {"a", "SMOOTH=45,7", "b", "SMOOTH=45,7", 0x300, 90, false},
      {"a", "SMOOTH=45,7", "b", "SMOOTH=45,8", 0x300, 30, false},
      {"a", "x=1\r\nsmooth=30,2", "b", "SMOOTH=30,2,9", 0x300, 20, true},
      {"a", "SMOOTH=45", "b", "SMOOTH=45,7", 0x300, 30, false},
      {"a", "SMOOTH=45,7", "b", "", 0x300, 30, false},
      {"a", "SMOOTH=45,7", "b", "SMOOTH=45,7", 0x200, 30, false},  // option off
      {"0_wall", "SMOOTH=45,7", "0_door", "SMOOTH=45,7", 0xB00, 30, true},
      {"0_wall", "SMOOTH=45,7", "1_door", "SMOOTH=45,7", 0xB00, 30, false},
      {"0_wall", "SMOOTH=45,7", "0_wall", "SMOOTH=45,7", 0xB00, 30, false},
      {"0_wall", "SMOOTH=45,7", "1_door", "SMOOTH=45,7", 0x300, 30, true},
  };
  for (const PairCase &c : cases) {
    MemHost h;
    h.dirs[kPlugCfgDir] = dir.path;
    h.hasViewport = false;
    const float rad = c.degrees * 3.14159265f / 180;
    const Point3 na(0, 0, 1), nb(0, std::sin(rad), std::cos(rad));
    MemNode *a = h.AddNode(c.nameA);
    a->object = NormalBox(h, 0, na);
    a->props = c.propsA;
    MemNode *b = h.AddNode(c.nameB);
    b->object = NormalBox(h, 1, nb);
    b->props = c.propsB;
    std::string out = dir.File("pair.qmx");
    QmxExporter e(sys);
    ASSERT_EQ(e.DoExport(out.c_str(), nullptr, &h, 1, c.options), 1);
    std::vector<uint8_t> bytes = pt_test::ReadBytes(out);
    QmxFile f;
    std::string err;
    ASSERT_EQ(QMX_Read(bytes.data(), bytes.size(), &f, &err), 1) << err;
    std::string what = c.nameA + " " + c.propsA + " / " + c.nameB + " " + c.propsB;
    for (int obj = 0; obj < 2; obj++) {
      const QmxMeshChunk &m = f.root.children.at(size_t(obj)).mesh.meshes.at(0);
      for (uint32_t i = 0; i < m.vertexCount; i++) {
        StageVertex v = StageVertexAt(m, i);
        bool seam = v.p.x == 1;
        Point3 want = obj == 0 ? (seam && c.smoothed ? nb : na) : nb;
        EXPECT_NEAR(v.n.x, want.x, 1e-6) << what;
        EXPECT_NEAR(v.n.y, want.y, 1e-6) << what;
        EXPECT_NEAR(v.n.z, want.z, 1e-6) << what;
      }
    }
  }
  EXPECT_TRUE(sys.boxes.empty());
}

TEST_F(SceneSmooth, MoreMatchesThanTheSquareOfTheVertexCount) {
  // One triangle against ten stacked copies: 10 matches per vertex, more than 3 x 3.
  const std::vector<Point3> tri = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
  MemObject *a = StageMesh(host, tri, {{0, 1, 2, 1, 0}});
  for (int i = 0; i < 3; i++) a->mesh.explicitNormals[i] = {0, 0, 1};
  const Point3 nb(0, std::sin(0.1f), std::cos(0.1f));
  std::vector<std::array<uint32_t, 5>> stack(10, {0, 1, 2, 1, 0});
  MemObject *b = StageMesh(host, tri, stack);
  for (int i = 0; i < 3; i++) b->mesh.explicitNormals[i] = nb;
  MemNode *na = host.AddNode("a");
  na->object = a;
  na->props = "SMOOTH=20,1";
  MemNode *nb2 = host.AddNode("b");
  nb2->object = b;
  nb2->props = "SMOOTH=20,1";
  ASSERT_EQ(Export(0x300), 1);
  EXPECT_TRUE(sys.boxes.empty());
  Point3 n = StageVertexAt(Object(0).meshes.at(0), 0).n;
  EXPECT_NEAR(n.y, nb.y, 1e-6);
  EXPECT_NEAR(n.z, nb.z, 1e-6);
}

TEST(SceneCollect, RepeatedInstancesAndNodesWithoutContent) {
  MemHost host;
  MemSystem sys;
  pt_test::TempDir dir;
  host.dirs[kPlugCfgDir] = dir.path;
  host.hasViewport = false;
  MemObject *shared = NormalBox(host, 0, {0, 0, 1});
  MemNode *group = host.AddNode("group");  // no object: header and name only
  MemNode *a = host.AddNode("a", group);
  a->object = shared;
  a->props = "SMOOTH=45,1";
  MemNode *b = host.AddNode("b", group);
  b->object = shared;
  b->props = "SMOOTH=45,1";
  MemNode *c = host.AddNode("c");
  c->object = NormalBox(host, 1, {0, 0.5f, 0.8660254f});
  c->props = "SMOOTH=45,1";
  QmxExporter e(sys);
  e.ip = &host;
  // Build the image as the run does, then look at it before the writer.
  std::string out = dir.File("x.qmx");
  ASSERT_EQ(e.DoExport(out.c_str(), nullptr, &host, 1, 0x200), 1);
  std::vector<uint8_t> bytes = pt_test::ReadBytes(out);
  std::vector<SE_Participant> parts = SE_CollectParticipants(bytes.data(), bytes.size());
  ASSERT_EQ(parts.size(), 3u);
  EXPECT_EQ(parts[0].name, "a");
  EXPECT_EQ(parts[0].meshes.size(), 1u);
  EXPECT_EQ(parts[1].name, "b");
  EXPECT_EQ(parts[1].meshes.size(), 0u);  // repeated instance: no vertices
  EXPECT_EQ(parts[2].name, "c");
  EXPECT_EQ(parts[2].params.angle, 45.0f);
  // Truncated images end the walk without reading past them.
  for (size_t cut = 0; cut < bytes.size(); cut += 7) {
    std::vector<uint8_t> part(bytes.begin(), bytes.begin() + long(cut));
    std::vector<SE_Participant> got = SE_CollectParticipants(part.data(), part.size());
    EXPECT_LE(got.size(), 3u);
    SE_SmoothSet set;
    SE_GatherSmoothSet(part.data(), part.size(), got, &set);
  }
}

}  // namespace
