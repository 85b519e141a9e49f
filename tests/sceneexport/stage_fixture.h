// Fixtures of the stage tests: an in-memory host with an export into a temporary folder,
// the file read back, and access to the corners of the mesh chunks.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "files.h"
#include "memhost/memhost.h"
#include "qmx_format.h"
#include "qmx_read.h"
#include "se_export.h"
#include "temp_dir.h"

// One vertex of a mesh chunk.
struct StageVertex {
  Point3 p, n;
  std::vector<float> uv;  // u, v of each set
};

inline StageVertex StageVertexAt(const QmxMeshChunk &m, uint32_t i) {
  const uint8_t *v = m.vertices + size_t(i) * m.stride;
  StageVertex r;
  r.p = {QMX_GetF32(v), QMX_GetF32(v + 4), QMX_GetF32(v + 8)};
  r.n = {QMX_GetF32(v + 12), QMX_GetF32(v + 16), QMX_GetF32(v + 20)};
  for (uint32_t k = 0; k < 2 * m.TexSets(); k++) r.uv.push_back(QMX_GetF32(v + 24 + 4 * k));
  return r;
}

// Corner k of face f of a mesh chunk.
inline StageVertex StageCorner(const QmxMeshChunk &m, uint32_t f, int k) {
  return StageVertexAt(m, RT_GetLE32(m.faces + 12 * size_t(f) + 4 * size_t(k)));
}

// A scene in memory exported with an options word and read back.
struct StageFixture : ::testing::Test {
  pt_test::TempDir dir;
  MemHost host;
  MemSystem sys;
  std::vector<uint8_t> bytes;
  QmxFile file;
  StageFixture() {
    host.dirs[kPlugCfgDir] = dir.path;
    host.hasViewport = false;
  }
  // Exports (default: caller settings, no smoothing) and reads the file; 1 on success.
  int Export(uint32_t options = 0x200) {
    std::string out = dir.File("scene.qmx");
    QmxExporter e(sys);
    if (e.DoExport(out.c_str(), nullptr, &host, 1, options) != 1) return 0;
    bytes = pt_test::ReadBytes(out);
    std::string err;
    file = QmxFile();
    int ok = QMX_Read(bytes.data(), bytes.size(), &file, &err);
    EXPECT_EQ(ok, 1) << err;
    return ok;
  }
  // The mesh object of the root's child i.
  const QmxMeshObject &Object(size_t i) const { return file.root.children.at(i).mesh; }
  // Texts of the message boxes shown.
  std::vector<std::string> Texts() const {
    std::vector<std::string> t;
    for (const auto &b : sys.boxes) t.push_back(b.text);
    return t;
  }
};

// A geometry object with a mesh of the given vertices and faces {a, b, c, sm, matId}.
inline MemObject *StageMesh(MemHost &h, const std::vector<Point3> &verts,
                            const std::vector<std::array<uint32_t, 5>> &faces) {
  MemObject *o = h.AddObject(kGeomObjectClass);
  o->mesh.verts = verts;
  for (const auto &f : faces) o->mesh.AddFace(f[0], f[1], f[2], f[3], f[4]);
  return o;
}

// A unit quad in the z = 0 plane as two triangles with one map channel (1) whose texture
// vertices equal the positions.
inline MemObject *StageQuad(MemHost &h, uint32_t matA = 0, uint32_t matB = 0) {
  MemObject *o = StageMesh(h, {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}},
                           {{0, 1, 2, 1, matA}, {0, 2, 3, 1, matB}});
  MemMesh::Channel &c = o->mesh.channels[1];
  c.verts = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}};
  c.faces = {{{0, 1, 2}}, {{0, 2, 3}}};
  return o;
}
