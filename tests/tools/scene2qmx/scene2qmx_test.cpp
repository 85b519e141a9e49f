// scene2qmx: scenes written by the tests (an OBJ with a material library, a Collada file
// with a hierarchy, a shared mesh and a camera) and a few of assimp's test models are
// converted and the QMX files checked with the reader: node tree, mesh chunks, faces,
// material records, texture names and vertices in the host's Z-up axes. The tool itself is
// run for its exit codes and its JSON scene, which qmxexport turns into the same file.
#include <assimp/postprocess.h>
#include <assimp/scene.h>
#include <gmock/gmock.h>

#include <algorithm>
#include <assimp/Importer.hpp>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <sstream>

#include "host/host_math.h"
#include "memhost/memhost.h"
#include "qmx_format.h"
#include "qmx_read.h"
#include "s2q_join.h"
#include "s2q_normals.h"
#include "s2q_scene.h"
#include "s2q_test_os.h"
#include "se_export.h"

namespace {

using ::testing::HasSubstr;
using ::testing::Not;

std::string ReadAll(const std::string &path) {
  std::ifstream f(path, std::ios::binary);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

void WriteAll(const std::string &path, const std::string &text) {
  std::ofstream f(path, std::ios::binary);
  f << text;
}

bool Exists(const std::string &path) { return std::ifstream(path).good(); }

Point3 VertexPos(const QmxMeshChunk &m, uint32_t i) {
  const uint8_t *v = m.vertices + size_t(i) * m.stride;
  return Point3(QMX_GetF32(v), QMX_GetF32(v + 4), QMX_GetF32(v + 8));
}
Point3 VertexNormal(const QmxMeshChunk &m, uint32_t i) {
  const uint8_t *v = m.vertices + size_t(i) * m.stride + 12;
  return Point3(QMX_GetF32(v), QMX_GetF32(v + 4), QMX_GetF32(v + 8));
}
Point3 World(const QmxTransform &t, const Point3 &p) {
  Matrix3 m(Point3(t.m[0], t.m[1], t.m[2]), Point3(t.m[4], t.m[5], t.m[6]),
            Point3(t.m[8], t.m[9], t.m[10]), Point3(t.m[12], t.m[13], t.m[14]));
  return p * m;
}
bool Near(const Point3 &a, const Point3 &b, float eps = 1e-4f) {
  return std::fabs(a.x - b.x) < eps && std::fabs(a.y - b.y) < eps && std::fabs(a.z - b.z) < eps;
}

// The vertex bytes of every mesh chunk of a QMX file, in file order; empty when unreadable.
std::string MeshVertices(const std::string &bytes) {
  QmxFile f;
  std::string error, out;
  if (!QMX_Read(reinterpret_cast<const uint8_t *>(bytes.data()), bytes.size(), &f, &error))
    return out;
  std::function<void(const QmxNode &)> walk = [&](const QmxNode &n) {
    for (const QmxMeshChunk &m : n.mesh.meshes)
      out.append(reinterpret_cast<const char *>(m.vertices), size_t(m.vertexCount) * m.stride);
    for (const QmxNode &c : n.children) walk(c);
  };
  walk(f.root);
  return out;
}

const QmxNode *Find(const QmxNode &n, const std::string &name) {
  if (n.name == name) return &n;
  for (const QmxNode &c : n.children)
    if (const QmxNode *f = Find(c, name)) return f;
  return nullptr;
}

struct Scene2Qmx : ::testing::Test {
  std::string dir = S2QTest_TempDir();
  std::string bytes;
  QmxFile file;
  S2Q_Summary summary;

  void SetUp() override { ASSERT_FALSE(dir.empty()); }
  void TearDown() override { S2QTest_Shell("rm -rf '" + dir + "'"); }
  std::string Path(const std::string &name) { return dir + "/" + name; }

  // Converts the file in process and reads the result back; false with a message on failure.
  ::testing::AssertionResult Convert(const std::string &input, S2Q_Options opt = S2Q_Options(),
                                     uint32_t options = 0x300) {
    MemHost host;
    MemSystem sys;
    host.dirs[kPlugCfgDir] = dir;
    summary = S2Q_Summary();
    std::string error;
    if (!S2Q_ImportFile(input, opt, &host, &summary, &error))
      return ::testing::AssertionFailure() << "import: " << error;
    QmxExporter exp(sys);
    std::string out = Path("out.qmx");
    if (!exp.DoExport(out.c_str(), nullptr, &host, 0, options))
      return ::testing::AssertionFailure() << "export failed";
    for (const auto &b : sys.boxes)
      if (b.caption != "User Error") return ::testing::AssertionFailure() << "box: " << b.text;
    bytes = ReadAll(out);
    file = QmxFile();
    if (!QMX_Read(reinterpret_cast<const uint8_t *>(bytes.data()), bytes.size(), &file, &error))
      return ::testing::AssertionFailure() << "reader: " << error;
    return ::testing::AssertionSuccess();
  }

  std::string WriteObj() {
    WriteAll(Path("wall.mtl"),
             "newmtl Brick\nKd 0.8 0.3 0.2\nmap_Kd maps/brick.tga\nmap_bump maps\\brick_n.tga\n"
             "newmtl Glass\nKd 0.9 0.9 1\nd 0.5\n");
    WriteAll(Path("wall.obj"),
             "mtllib wall.mtl\no Wall\n"
             "v 0 0 0\nv 1 0 0\nv 1 1 0\nv 0 1 0\n"
             "v 0 0 -2\nv 1 0 -2\nv 0 1 -2\n"
             "vt 0 0\nvt 1 0\nvt 1 1\nvt 0.25 0.25\n"
             "vn 0 0 1\n"
             "usemtl Brick\nf 1/1/1 2/2/1 3/3/1 4/4/1\n"
             "usemtl Glass\nf 5/1/1 6/2/1 7/4/1\n");
    return Path("wall.obj");
  }

  std::string WriteCollada(const std::string &up = "Y_UP") {
    std::string text = R"(<?xml version="1.0" encoding="utf-8"?>
<COLLADA xmlns="http://www.collada.org/2005/11/COLLADASchema" version="1.4.1">
  <asset><unit name="meter" meter="1"/><up_axis>UP</up_axis></asset>
  <library_cameras><camera id="eye-cam" name="Eye"><optics><technique_common><perspective>
    <xfov>60</xfov><aspect_ratio>1</aspect_ratio><znear>1</znear><zfar>100</zfar>
  </perspective></technique_common></optics></camera></library_cameras>
  <library_geometries><geometry id="tri" name="tri"><mesh>
    <source id="tri-pos"><float_array id="tri-pos-a" count="9">0 0 0 1 0 0 0 1 0</float_array>
      <technique_common><accessor source="#tri-pos-a" count="3" stride="3">
        <param name="X" type="float"/><param name="Y" type="float"/><param name="Z" type="float"/>
      </accessor></technique_common></source>
    <vertices id="tri-v"><input semantic="POSITION" source="#tri-pos"/></vertices>
    <triangles count="1"><input semantic="VERTEX" source="#tri-v" offset="0"/><p>0 1 2</p></triangles>
  </mesh></geometry></library_geometries>
  <library_visual_scenes><visual_scene id="Scene" name="Scene">
    <node id="Parent" name="Parent"><translate>1 2 3</translate>
      <node id="Child" name="Child"><translate>0 1 0</translate><instance_geometry url="#tri"/></node>
      <node id="Twin" name="Twin"><instance_geometry url="#tri"/></node>
    </node>
    <node id="Eye" name="Eye"><translate>0 0 10</translate><instance_camera url="#eye-cam"/></node>
  </visual_scene></library_visual_scenes>
  <scene><instance_visual_scene url="#Scene"/></scene>
</COLLADA>
)";
    text.replace(text.find("UP</up_axis>"), 2, up);
    WriteAll(Path("tree.dae"), text);
    return Path("tree.dae");
  }

  // Two slopes meeting at a hard ridge, each smooth across its own faces, and a flat face.
  std::string WriteRoof() {
    WriteAll(Path("roof.obj"),
             "o Roof\n"
             "v 0 0 0\nv 0 0 1\nv 1 1 0\nv 1 1 1\nv 2 0 0\nv 2 0 1\nv 3 -1 0\nv 3 -1 1\n"
             "vt 0 0\nvt 1 0\nvt 0.5 0.5\n"
             "vn -0.6 0.8 0\nvn 0 1 0\nvn 0.6 0.8 0\nvn 0.3 0.95 0\nvn -0.7071068 -0.7071068 0\n"
             // left slope: smooth from normal 1 to normal 2 at the ridge
             "f 1/1/1 3/1/2 4/1/2\nf 1/1/1 4/2/2 2/1/1\n"
             // right slope: smooth from normal 3 at the ridge to normal 4
             "f 3/1/3 5/1/4 6/1/4\nf 3/1/3 6/1/4 4/3/3\n"
             // a flat face
             "f 5/1/5 7/1/5 8/1/5\n");
    return Path("roof.obj");
  }
};

TEST_F(Scene2Qmx, ObjWithMaterialLibrary) {
  ASSERT_TRUE(Convert(WriteObj()));
  ASSERT_EQ(file.materials.size(), 2u);
  const QmxMaterial &brick = file.materials[0], &glass = file.materials[1];
  EXPECT_EQ(brick.id, uint32_t(QMX_STANDARD_MATERIAL));
  EXPECT_EQ(brick.name, "Bric");
  EXPECT_EQ(brick.mapMask, 0x005u);  // diffuse and bump
  ASSERT_EQ(brick.maps.size(), 2u);
  EXPECT_EQ(brick.maps[0].file, "brick.tga");
  EXPECT_EQ(brick.maps[1].file, "brick_n.tga");
  EXPECT_EQ(brick.maps[0].flags & 3u, 3u);  // wrapped
  EXPECT_EQ(glass.name, "Glas");
  EXPECT_EQ(glass.mapMask, 0u);

  const QmxNode *wall = Find(file.root, "Wall");
  ASSERT_NE(wall, nullptr);
  ASSERT_EQ(wall->kind, QmxNodeKind::Mesh);
  ASSERT_EQ(wall->mesh.meshes.size(), 2u);  // one per material
  const QmxMeshChunk &q = wall->mesh.meshes[0], &t = wall->mesh.meshes[1];
  EXPECT_EQ(q.material, 0);
  EXPECT_EQ(q.faceCount, 2u);
  EXPECT_EQ(q.TexSets(), 2u);  // diffuse and bump slots
  EXPECT_EQ(t.material, 1);
  EXPECT_EQ(t.faceCount, 1u);
  EXPECT_EQ(t.TexSets(), 0u);
  EXPECT_EQ(file.faceTotal, 1u);  // the last mesh chunk's faces
  // Y-up (x, y, z) -> Z-up (x, -z, y): the quad stands in the XZ plane, the triangle at y 2,
  // the normal (0, 0, 1) points to -Y.
  for (uint32_t i = 0; i < q.vertexCount; i++) {
    Point3 w = World(wall->mesh.transform, VertexPos(q, i));
    EXPECT_NEAR(w.y, 0, 1e-5);
    EXPECT_TRUE(w.z >= -1e-5 && w.z <= 1 + 1e-5) << w.z;
    EXPECT_TRUE(Near(VertexNormal(q, i), Point3(0, -1, 0)));
  }
  bool top = false;
  for (uint32_t i = 0; i < t.vertexCount; i++) {
    Point3 w = World(wall->mesh.transform, VertexPos(t, i));
    EXPECT_NEAR(w.y, 2, 1e-5);
    top = top || Near(w, Point3(0, 2, 1));
  }
  EXPECT_TRUE(top);
  // The thumbnail shows the wall on the viewport grey.
  ASSERT_NE(file.thumbnail, nullptr);
  EXPECT_EQ(file.thumbnail[0], 0x7D);
  int drawn = 0;
  for (size_t i = 0; i < 64 * 64; i++) drawn += file.thumbnail[3 * i] != 0x7D;
  EXPECT_GT(drawn, 100);
  // The quad's corner (1, 1, 0) with texture vertex (1, 1): v stored as 1 - 1.
  bool corner = false;
  for (uint32_t i = 0; i < q.vertexCount; i++) {
    const uint8_t *v = q.vertices + size_t(i) * q.stride;
    if (Near(VertexPos(q, i), Point3(1, 0, 1)))
      corner = QMX_GetF32(v + 24) == 1.0f && QMX_GetF32(v + 28) == 0.0f;
  }
  EXPECT_TRUE(corner);
}

TEST_F(Scene2Qmx, ColladaHierarchySharedMeshAndCamera) {
  ASSERT_TRUE(Convert(WriteCollada()));
  const QmxNode *parent = Find(file.root, "Parent");
  ASSERT_NE(parent, nullptr);
  EXPECT_EQ(parent->kind, QmxNodeKind::Helper);  // a node without content keeps its transform
  EXPECT_TRUE(Near(Point3(parent->transform.t[0], parent->transform.t[1], parent->transform.t[2]),
                   Point3(1, -3, 2)));
  ASSERT_EQ(parent->children.size(), 2u);
  const QmxNode &child = parent->children[0], &twin = parent->children[1];
  EXPECT_EQ(child.name, "Child");
  EXPECT_EQ(twin.name, "Twin");
  ASSERT_EQ(child.kind, QmxNodeKind::Mesh);
  ASSERT_EQ(twin.kind, QmxNodeKind::Mesh);
  EXPECT_EQ(child.mesh.instance, 1u);  // the one mesh, shared
  EXPECT_EQ(twin.mesh.instance, 1u);
  EXPECT_EQ(twin.mesh.meshes.size(), 0u);
  ASSERT_EQ(child.mesh.meshes.size(), 1u);
  const QmxMeshChunk &m = child.mesh.meshes[0];
  EXPECT_EQ(m.material, -1);  // no material in the file
  EXPECT_EQ(m.stride, 24u);
  // Local (0, 1, 0) of Child lies at Y-up world (1, 4, 3), Z-up (1, -3, 4).
  bool found = false;
  for (uint32_t i = 0; i < m.vertexCount; i++)
    found = found || Near(World(child.mesh.transform, VertexPos(m, i)), Point3(1, -3, 4));
  EXPECT_TRUE(found);

  const QmxNode *eye = Find(file.root, "Eye");
  ASSERT_NE(eye, nullptr);
  ASSERT_EQ(eye->kind, QmxNodeKind::Camera);
  EXPECT_NEAR(eye->fov, 60 * 3.14159265f / 180, 1e-3);
  EXPECT_TRUE(Near(Point3(eye->camPos[0], eye->camPos[1], eye->camPos[2]), Point3(0, -10, 0)));
  // It looked along -Z of the Y-up scene: along +Y now.
  Matrix3 rot = QuatToMatrix(EulerToQuat(eye->camRot));
  EXPECT_TRUE(Near(VectorTransform(rot, Point3(0, 0, -1)), Point3(0, 1, 0)));
  EXPECT_EQ(summary.cameras, 1);
}

// Smoothing groups from the file's normals: flat faces none; two smooth strips meeting at
// a hard ridge different bits; a strip's faces across a texture seam one bit.
TEST_F(Scene2Qmx, SmoothingGroupsFollowTheNormals) {
  WriteRoof();
  MemHost host;
  S2Q_Options opt;
  std::string error;
  ASSERT_TRUE(S2Q_ImportFile(Path("roof.obj"), opt, &host, &summary, &error)) << error;
  MemNode *roof = host.Root()->children.at(0);
  ASSERT_NE(roof->object, nullptr);
  const std::vector<HostFace> &f = roof->object->mesh.faces;
  ASSERT_EQ(f.size(), 5u);
  EXPECT_NE(f[0].smGroup, 0u);
  EXPECT_EQ(f[0].smGroup, f[1].smGroup);
  EXPECT_NE(f[2].smGroup, 0u);
  EXPECT_EQ(f[2].smGroup, f[3].smGroup);  // across the texture seam at corner 4
  EXPECT_EQ(f[0].smGroup & f[2].smGroup, 0u);
  EXPECT_EQ(f[4].smGroup, 0u);
}

// Without resmoothing nothing reads the groups of a mesh whose vertices all have normals,
// so leaving them out changes no byte; a vertex without a normal (here the ridge, whose
// file normal is too short to give a direction) takes its render normal from the groups,
// so they are kept.
TEST_F(Scene2Qmx, SmoothingGroupsLeftOutOnlyWhereNothingReadsThem) {
  const struct {
    const char *name, *ridgeNormal;
  } cases[] = {{"explicit", "vn 0 1 0\n"}, {"ridge without normal", "vn 1e-30 0 0\n"}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    WriteAll(Path("ridge.obj"), std::string("o Ridge\nv 0 0 0\nv 1 1 0\nv 1 1 1\nv 2 0 0\n") +
                                    "vn -0.6 0.8 0\nvn 0.6 0.8 0\n" + c.ridgeNormal +
                                    "f 1//1 2//3 3//3\nf 2//3 4//2 3//3\n");
    S2Q_Options opt;
    ASSERT_TRUE(Convert(Path("ridge.obj"), opt));
    const std::string with = bytes;
    opt.smoothingGroups = false;
    ASSERT_TRUE(Convert(Path("ridge.obj"), opt));
    EXPECT_EQ(bytes, with);
  }
}

// A Z-up file is not turned: its node and vertex coordinates stay as they are.
TEST_F(Scene2Qmx, ZUpColladaKeepsItsAxes) {
  ASSERT_TRUE(Convert(WriteCollada("Z_UP")));
  EXPECT_TRUE(summary.zUp);
  const QmxNode *parent = Find(file.root, "Parent");
  ASSERT_NE(parent, nullptr);
  EXPECT_TRUE(Near(Point3(parent->transform.t[0], parent->transform.t[1], parent->transform.t[2]),
                   Point3(1, 2, 3)));
  const QmxNode *child = Find(file.root, "Child");
  ASSERT_NE(child, nullptr);
  EXPECT_TRUE(Near(
      Point3(child->mesh.transform.r[0], child->mesh.transform.r[1], child->mesh.transform.r[2]),
      Point3(0, 0, 0)));
  const QmxMeshChunk &m = child->mesh.meshes.at(0);
  bool found = false;
  for (uint32_t i = 0; i < m.vertexCount; i++)
    found = found || Near(World(child->mesh.transform, VertexPos(m, i)), Point3(1, 4, 3));
  EXPECT_TRUE(found);
}

TEST_F(Scene2Qmx, ScaleAppliesToEveryLength) {
  S2Q_Options opt;
  opt.scale = 10;
  ASSERT_TRUE(Convert(WriteCollada(), opt));
  const QmxNode *child = Find(file.root, "Child");
  ASSERT_NE(child, nullptr);
  const QmxMeshChunk &m = child->mesh.meshes.at(0);
  bool found = false;
  for (uint32_t i = 0; i < m.vertexCount; i++)
    found =
        found || Near(World(child->mesh.transform, VertexPos(m, i)), Point3(10, -30, 40), 1e-3f);
  EXPECT_TRUE(found);
  const QmxNode *eye = Find(file.root, "Eye");
  ASSERT_NE(eye, nullptr);
  EXPECT_NEAR(eye->camPos[1], -100, 1e-3);
}

// The converter's smooth normals are assimp's, bit for bit: the same files read with
// assimp's smooth-normal step and without it, followed by S2Q_GenSmoothNormals, at angle
// limits below and at 175 degrees (assimp's path without a limit).
TEST_F(Scene2Qmx, SmoothNormalsEqualAssimpsOwn) {
  // A ridge (hard edge at x = 4), gentle waves, repeated vertex lines, a zero-area face.
  std::string obj = "o Ridge\n";
  const int n = 9;
  for (int y = 0; y < n; y++)
    for (int x = 0; x < n; x++)
      obj += "v " + std::to_string(x * 0.5) + " " + std::to_string(y * 0.5) + " " +
             std::to_string(std::abs(x - 4) * 0.6 + 0.05 * std::sin(x * y)) + "\n";
  obj += "v 0 0 0\nv 0.5 0 0.5\n";  // copies of vertices 1 and 2, bent
  for (int y = 0; y + 1 < n; y++)
    for (int x = 0; x + 1 < n; x++) {
      int a = y * n + x + 1, b = a + 1, c = a + n, d = c + 1;
      obj += "f " + std::to_string(a) + " " + std::to_string(b) + " " + std::to_string(d) + "\nf " +
             std::to_string(a) + " " + std::to_string(d) + " " + std::to_string(c) + "\n";
    }
  obj += "f " + std::to_string(n * n + 1) + " " + std::to_string(n * n + 2) + " " +
         std::to_string(n + 1) + "\nf 1 2 3\n";
  WriteAll(Path("ridge.obj"), obj);
  std::vector<std::string> files = {Path("ridge.obj")};
  for (const char *m : {"OBJ/spider.obj", "PLY/Wuson.ply", "OBJ/WusonOBJ.obj", "3DS/fels.3ds"})
    if (Exists(std::string("/usr/share/assimp/models/") + m))
      files.push_back(std::string("/usr/share/assimp/models/") + m);
  const unsigned base = aiProcess_Triangulate | aiProcess_SortByPType | aiProcess_FindDegenerates |
                        aiProcess_FindInvalidData | aiProcess_GenUVCoords |
                        aiProcess_TransformUVCoords;
  int made = 0;
  for (const std::string &f : files)
    for (float angle : {80.0f, 30.0f, 175.0f}) {
      SCOPED_TRACE(f + " at " + std::to_string(angle));
      Assimp::Importer theirs, ours;
      for (Assimp::Importer *imp : {&theirs, &ours}) {
        imp->SetPropertyInteger(AI_CONFIG_PP_SBP_REMOVE,
                                aiPrimitiveType_POINT | aiPrimitiveType_LINE);
        imp->SetPropertyFloat(AI_CONFIG_PP_GSN_MAX_SMOOTHING_ANGLE, angle);
      }
      const aiScene *a = theirs.ReadFile(f, base | aiProcess_GenSmoothNormals);
      aiScene *b = const_cast<aiScene *>(ours.ReadFile(f, base));
      ASSERT_TRUE(a && b);
      made += S2Q_GenSmoothNormals(b, angle);
      ASSERT_EQ(a->mNumMeshes, b->mNumMeshes);
      for (unsigned m = 0; m < a->mNumMeshes; m++) {
        const aiMesh *x = a->mMeshes[m], *y = b->mMeshes[m];
        ASSERT_EQ(x->mNumVertices, y->mNumVertices);
        ASSERT_EQ(!x->mNormals, !y->mNormals) << "mesh " << m;
        if (x->mNormals) {
          EXPECT_EQ(std::memcmp(x->mNormals, y->mNormals, sizeof(aiVector3D) * x->mNumVertices), 0)
              << "mesh " << m;
        }
      }
    }
  EXPECT_GE(made, 3);  // the ridge at least, at each angle
}

// The converter's vertex join is assimp's step, value for value and index for index, on
// every mesh it takes (vertices in the order of their first index, vertices no face uses
// dropped); a mesh with two vertices closer than assimp's tolerance but not equal is left
// to assimp's step.
TEST_F(Scene2Qmx, VertexJoinEqualsAssimpsOwn) {
  // Indexed faces out of vertex order, a vertex no face uses, two bit-equal vertices.
  WriteAll(Path("order.ply"),
           "ply\nformat ascii 1.0\nelement vertex 6\nproperty float x\nproperty float y\n"
           "property float z\nelement face 3\nproperty list uchar int vertex_indices\n"
           "end_header\n0 0 0\n1 0 0\n1 1 0\n0 1 0\n5 5 5\n1 0 0\n3 3 2 1\n3 0 5 3\n"
           "3 0 1 2\n");
  // Corners at one position whose normals differ by 1e-5, which assimp joins.
  WriteAll(Path("near.obj"),
           "v 0 0 0\nv 1 0 0\nv 0 1 0\nv 1 -1 0\nvn 0 0 1\nvn 0 0.00001 1\n"
           "f 1//1 2//1 3//1\nf 2//2 4//2 1//2\n");
  std::vector<std::string> files = {Path("order.ply"), Path("near.obj")};
  for (const char *m : {"OBJ/spider.obj", "PLY/Wuson.ply", "3DS/fels.3ds", "Collada/duck.dae",
                        "glTF2/BoxTextured-glTF/BoxTextured.gltf", "STL/Spider_ascii.stl"})
    if (Exists(std::string("/usr/share/assimp/models/") + m))
      files.push_back(std::string("/usr/share/assimp/models/") + m);
  const unsigned base = aiProcess_Triangulate | aiProcess_SortByPType | aiProcess_FindDegenerates |
                        aiProcess_FindInvalidData | aiProcess_GenUVCoords |
                        aiProcess_TransformUVCoords | aiProcess_ValidateDataStructure;
  int joined = 0;
  for (const std::string &f : files) {
    SCOPED_TRACE(f);
    Assimp::Importer theirs, ours;
    for (Assimp::Importer *imp : {&theirs, &ours})
      imp->SetPropertyInteger(AI_CONFIG_PP_SBP_REMOVE,
                              aiPrimitiveType_POINT | aiPrimitiveType_LINE);
    const aiScene *a = theirs.ReadFile(f, base);
    aiScene *b = const_cast<aiScene *>(ours.ReadFile(f, base));
    ASSERT_TRUE(a && b);
    S2Q_GenSmoothNormals(const_cast<aiScene *>(a), 80);
    S2Q_GenSmoothNormals(b, 80);
    a = theirs.ApplyPostProcessing(aiProcess_JoinIdenticalVertices);
    ASSERT_TRUE(a);
    if (f == Path("near.obj")) {
      EXPECT_EQ(S2Q_JoinIdenticalVertices(b), 0);
      EXPECT_EQ(a->mMeshes[0]->mNumVertices, 4u);  // assimp joins the two
      continue;
    }
    if (!S2Q_JoinIdenticalVertices(b)) continue;  // left to assimp's step
    joined++;
    ASSERT_EQ(a->mNumMeshes, b->mNumMeshes);
    for (unsigned m = 0; m < a->mNumMeshes; m++) {
      const aiMesh *x = a->mMeshes[m], *y = b->mMeshes[m];
      SCOPED_TRACE("mesh " + std::to_string(m));
      ASSERT_EQ(x->mNumVertices, y->mNumVertices);
      const size_t n = x->mNumVertices;
      EXPECT_EQ(std::memcmp(x->mVertices, y->mVertices, 12 * n), 0);
      ASSERT_EQ(!x->mNormals, !y->mNormals);
      if (x->mNormals) EXPECT_EQ(std::memcmp(x->mNormals, y->mNormals, 12 * n), 0);
      for (unsigned k = 0; k < AI_MAX_NUMBER_OF_TEXTURECOORDS; k++) {
        ASSERT_EQ(!x->mTextureCoords[k], !y->mTextureCoords[k]);
        if (x->mTextureCoords[k])
          EXPECT_EQ(std::memcmp(x->mTextureCoords[k], y->mTextureCoords[k], 12 * n), 0);
      }
      ASSERT_EQ(x->mNumFaces, y->mNumFaces);
      for (unsigned i = 0; i < x->mNumFaces; i++) {
        ASSERT_EQ(x->mFaces[i].mNumIndices, y->mFaces[i].mNumIndices);
        for (unsigned k = 0; k < x->mFaces[i].mNumIndices; k++)
          ASSERT_EQ(x->mFaces[i].mIndices[k], y->mFaces[i].mIndices[k]) << "face " << i;
      }
    }
  }
  EXPECT_GE(joined, 1);  // the PLY file at least
}

// The converter keeps the triangles that assimp's full reading keeps: sound ones, and
// those near its degenerate search's limits (where that search is run) with its result.
TEST_F(Scene2Qmx, DegenerateTrianglesAsAssimpsSearch) {
  struct Case {
    const char *name, *obj;
  } cases[] = {
      {"sound", "v 0 0 0\nv 1 0 0\nv 0 1 0\nv 1 1 0\nf 1 2 3\nf 2 4 3\n"},
      {"tiny",
       "v 0 0 0\nv 1 0 0\nv 0 1 0\nv 0 0 5\nv 0.001 0 5\nv 0 0.001 5\n"
       "f 1 2 3\nf 4 5 6\n"},
      {"collapsed", "v 0 0 0\nv 1 0 0\nv 0 1 0\nv 0 0 5\nf 1 2 3\nf 4 4 2\n"},
      {"coincident", "v 0 0 0\nv 1 0 0\nv 0 1 0\nv 1 0 0\nf 1 2 3\nf 2 4 3\n"},
  };
  const unsigned all = aiProcess_Triangulate | aiProcess_SortByPType | aiProcess_FindDegenerates |
                       aiProcess_FindInvalidData | aiProcess_GenUVCoords |
                       aiProcess_TransformUVCoords | aiProcess_ValidateDataStructure;
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    std::string path = Path(std::string(c.name) + ".obj");
    WriteAll(path, c.obj);
    Assimp::Importer imp;
    imp.SetPropertyInteger(AI_CONFIG_PP_SBP_REMOVE, aiPrimitiveType_POINT | aiPrimitiveType_LINE);
    const aiScene *a = imp.ReadFile(path, all);
    ASSERT_TRUE(a);
    long theirs = 0;
    for (unsigned m = 0; m < a->mNumMeshes; m++)
      for (unsigned f = 0; f < a->mMeshes[m]->mNumFaces; f++)
        theirs += a->mMeshes[m]->mFaces[f].mNumIndices == 3;
    ASSERT_TRUE(Convert(path));
    EXPECT_EQ(summary.faces, theirs);
  }
}

// A node name that is not UTF-8 (an 8-bit code page name) still gives a JSON scene that
// loads; the byte becomes U+FFFD there.
TEST_F(Scene2Qmx, JsonSceneTakesNamesThatAreNotUtf8) {
  MemHost host;
  MemSystem sys;
  host.AddNode("W\xE4nde");
  std::string text = S2Q_SceneJson(host, sys), error;
  EXPECT_THAT(text, HasSubstr("W\xEF\xBF\xBDnde"));
  MemHost back;
  MemSystem backSys;
  EXPECT_EQ(MEM_LoadScene(text, &back, &backSys, &error), 1) << error;
}

// A few of assimp's own test models (package assimp-testmodels), skipped when absent.
TEST_F(Scene2Qmx, AssimpTestModels) {
  const std::string base = "/usr/share/assimp/models/";
  struct Case {
    const char *file;
    int minNodes;
    long faces;           // faces of all mesh chunks; -1: any number above 0
    const char *texture;  // a texture file name among the records, or null
  } cases[] = {
      {"OBJ/spider.obj", 19, -1, "SpiderTex.jpg"},
      {"3DS/fels.3ds", 1, -1, nullptr},
      {"Collada/duck.dae", 1, -1, "duckCM.tga"},
      {"glTF2/BoxTextured-glTF/BoxTextured.gltf", 1, 12, "CesiumLogoFlat.png"},
      {"FBX/box.fbx", 1, 12, nullptr},
      {"PLY/cube.ply", 1, 12, nullptr},
      {"STL/Spider_ascii.stl", 1, -1, nullptr},
  };
  int run = 0;
  for (const Case &c : cases) {
    std::string path = base + c.file;
    if (!Exists(path)) continue;
    run++;
    SCOPED_TRACE(c.file);
    ASSERT_TRUE(Convert(path));
    long faces = 0;
    int meshNodes = 0;
    std::function<void(const QmxNode &)> count = [&](const QmxNode &n) {
      if (n.kind == QmxNodeKind::Mesh) meshNodes++;
      for (const QmxMeshChunk &m : n.mesh.meshes) faces += m.faceCount;
      for (const QmxNode &k : n.children) count(k);
    };
    count(file.root);
    EXPECT_GE(summary.nodes, c.minNodes);
    EXPECT_GT(meshNodes, 0);
    if (c.faces >= 0)
      EXPECT_EQ(faces, c.faces);
    else
      EXPECT_GT(faces, 0);
    EXPECT_EQ(faces, summary.faces);
    if (c.texture) {
      bool found = false;
      for (const QmxMaterial &m : file.materials)
        for (const QmxMapEntry &e : m.maps) found = found || e.file == c.texture;
      EXPECT_TRUE(found) << c.texture;
    }
  }
  if (run == 0) GTEST_SKIP() << "assimp-testmodels not installed";
}

// The tool: exit codes and messages, and its JSON scene, which qmxexport exports to the
// same bytes.
// Conversions run side by side, as a studio's build runs them, share the user's settings
// folder: every one succeeds and writes the file the same conversion writes alone, with the
// settings from the command line (no settings file) and from the settings file.
TEST_F(Scene2Qmx, ConversionsSideBySideMatchThoseRunAlone) {
  const int kRuns = 32;
  for (int i = 0; i < kRuns; i++) {
    std::string obj = "o Strip" + std::to_string(i) + "\n";
    for (int k = 0; k <= i + 1; k++)
      obj += "v " + std::to_string(k) + " 0 " + std::to_string(k % 3) + "\nv " + std::to_string(k) +
             " 1 0\n";
    for (int k = 0; k <= i; k++) {
      int a = 2 * k + 1;
      obj += "f " + std::to_string(a) + " " + std::to_string(a + 2) + " " + std::to_string(a + 1) +
             "\nf " + std::to_string(a + 1) + " " + std::to_string(a + 2) + " " +
             std::to_string(a + 3) + "\n";
    }
    WriteAll(Path("m" + std::to_string(i) + ".obj"), obj);
  }
  const std::string tool = std::string("XDG_CONFIG_HOME='") + dir + "' " + SCENE2QMX_EXE + " ";
  for (std::string opts : {"", " --options 0x100"}) {
    std::string out, together;
    for (int i = 0; i < kRuns; i++) {
      std::string n = std::to_string(i);
      ASSERT_EQ(
          S2QTest_Shell(tool + Path("m" + n + ".obj") + " " + Path("a" + n + ".qmx") + opts, &out),
          0)
          << out;
      together += "(" + tool + Path("m" + n + ".obj") + " " + Path("p" + n + ".qmx") + opts +
                  " || echo FAILED " + n + ") &\n";
    }
    ASSERT_EQ(S2QTest_Shell(together + "wait", &out), 0);
    EXPECT_THAT(out, Not(HasSubstr("FAILED"))) << opts << "\n" << out;
    for (int i = 0; i < kRuns; i++) {
      std::string n = std::to_string(i), alone = ReadAll(Path("a" + n + ".qmx"));
      EXPECT_GT(alone.size(), size_t(kQmxThumbSize));
      EXPECT_TRUE(ReadAll(Path("p" + n + ".qmx")) == alone) << opts << " model " << n;
    }
  }
}

// The tool keeps the groups where resmoothing or the JSON scene reads them: its file with
// resmoothing, and the file made again from its JSON scene, are those of a conversion
// that keeps them (and not those of one without, which merges the roof's ridge).
TEST_F(Scene2Qmx, ToolKeepsTheGroupsForResmoothingAndJson) {
  const std::string roof = WriteRoof();
  S2Q_Options opt;
  ASSERT_TRUE(Convert(roof, opt, 0x700));
  const std::string with = bytes;
  opt.smoothingGroups = false;
  ASSERT_TRUE(Convert(roof, opt, 0x700));
  ASSERT_NE(bytes, with);
  std::string tool = std::string("XDG_CONFIG_HOME='") + dir + "' " + SCENE2QMX_EXE, out;
  const std::string resmoothed = Path("resmoothed.qmx"), json = Path("roof.json");
  ASSERT_EQ(S2QTest_Shell(tool + " " + roof + " " + resmoothed + " --options 0x700", &out), 0)
      << out;
  ASSERT_EQ(S2QTest_Shell(tool + " " + roof + " " + Path("plain.qmx") + " --json " + json, &out), 0)
      << out;
  ASSERT_EQ(S2QTest_Shell(std::string(QMXEXPORT_EXE) + " " + json + " " + Path("again.qmx") +
                              " --options 0x700",
                          &out),
            0)
      << out;
  // The tool's user-information chunk names the machine and user: the vertices compare.
  ASSERT_FALSE(MeshVertices(with).empty());
  EXPECT_EQ(MeshVertices(ReadAll(resmoothed)), MeshVertices(with));
  EXPECT_EQ(MeshVertices(ReadAll(Path("again.qmx"))), MeshVertices(with));
}

TEST_F(Scene2Qmx, ToolExitCodesAndJsonScene) {
  std::string tool = std::string("XDG_CONFIG_HOME='") + dir + "' " + SCENE2QMX_EXE;
  std::string out;
  EXPECT_EQ(S2QTest_Shell(tool + " --help", &out), 0);
  EXPECT_THAT(out, HasSubstr("usage: scene2qmx"));
  EXPECT_EQ(S2QTest_Shell(tool, &out), 2);
  EXPECT_EQ(S2QTest_Shell(tool + " a.obj b.qmx --frobnicate", &out), 2);
  EXPECT_EQ(S2QTest_Shell(tool + " a.obj b.qmx --scale -1", &out), 2);
  EXPECT_EQ(S2QTest_Shell(tool + " a.obj b.qmx --options", &out), 2);

  std::string missing = Path("missing.obj");
  EXPECT_EQ(S2QTest_Shell(tool + " " + missing + " " + Path("x.qmx"), &out), 1);
  EXPECT_THAT(out, HasSubstr(missing));
  std::string junk = Path("junk.fbx");
  WriteAll(junk, "this is not a scene\n");
  EXPECT_EQ(S2QTest_Shell(tool + " " + junk + " " + Path("x.qmx"), &out), 1);
  EXPECT_THAT(out, HasSubstr(junk));
  EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 1) << out;
  EXPECT_FALSE(Exists(Path("x.qmx")));
  // The output never replaces the input.
  std::string src = WriteObj(), before = ReadAll(src);
  EXPECT_EQ(S2QTest_Shell(tool + " " + src + " " + dir + "/./wall.obj", &out), 2);
  EXPECT_THAT(out, HasSubstr("is the input"));
  EXPECT_EQ(ReadAll(src), before);

  std::string obj = WriteObj(), qmx = Path("wall.qmx"), json = Path("wall.json");
  ASSERT_EQ(
      S2QTest_Shell(tool + " " + obj + " " + qmx + " --comment 'from obj' --json " + json, &out), 0)
      << out;
  EXPECT_FALSE(Exists(dir + "/scene2qmx/Meshward.cfg"));  // the word gave the settings
  ASSERT_EQ(S2QTest_Shell(tool + " " + obj + " " + Path("opt.qmx") + " --options 0x100", &out), 0)
      << out;
  EXPECT_TRUE(Exists(dir + "/scene2qmx/Meshward.cfg"));  // settings beside the user's others
  std::string again = Path("again.qmx");
  ASSERT_EQ(S2QTest_Shell(std::string("cd '") + dir + "' && " + QMXEXPORT_EXE + " " + json + " " +
                              again + " --comment 'from obj'",
                          &out),
            0)
      << out;
  std::string a = ReadAll(qmx), b = ReadAll(again);
  EXPECT_GT(a.size(), size_t(kQmxThumbSize));
  EXPECT_TRUE(a == b) << a.size() << " vs " << b.size();
}

}  // namespace
