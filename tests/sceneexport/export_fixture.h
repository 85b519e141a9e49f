// Shared fixtures: a temporary folder, file helpers and a host with a scene built in code.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "files.h"
#include "memhost/memhost.h"
#include "os.h"
#include "qmx_read.h"
#include "se_export.h"
#include "temp_dir.h"

using pt_test::ReadBytes;
using pt_test::TempDir;

inline void WriteBytes(const std::string &path, const std::vector<uint8_t> &b) {
  std::ofstream f(path, std::ios::binary);
  f.write(reinterpret_cast<const char *>(b.data()), std::streamsize(b.size()));
}

// A triangle mesh object: a box of 12 triangles of unit size.
inline MemObject *BoxObject(MemHost &h, const std::string &name = "box") {
  MemObject *o = h.AddObject(kGeomObjectClass, name);
  float p[8][3] = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0},
                   {0, 0, 1}, {1, 0, 1}, {1, 1, 1}, {0, 1, 1}};
  for (auto &v : p) o->mesh.verts.push_back({v[0], v[1], v[2]});
  int f[12][3] = {{0, 2, 1}, {0, 3, 2}, {4, 5, 6}, {4, 6, 7}, {0, 1, 5}, {0, 5, 4},
                  {1, 2, 6}, {1, 6, 5}, {2, 3, 7}, {2, 7, 6}, {3, 0, 4}, {3, 4, 7}};
  for (auto &t : f) o->mesh.AddFace(t[0], t[1], t[2], 1 << (&t - f) / 2);
  return o;
}

// Makes a file read-only (as far as the file's owner is concerned).
inline void MakeReadOnly(const std::string &path) {
  std::filesystem::permissions(path,
                               std::filesystem::perms::owner_write |
                                   std::filesystem::perms::group_write |
                                   std::filesystem::perms::others_write,
                               std::filesystem::perm_options::remove);
}

// Host, system and exporter with the settings folder in a temporary directory.
struct ExportFixture : ::testing::Test {
  TempDir dir;
  MemHost host;
  MemSystem sys;
  std::string out;
  ExportFixture() {
    host.dirs[kPlugCfgDir] = dir.path;
    out = dir.File("scene.qmx");
  }
  int Export(uint32_t options = 0x300, QmxExporter *use = nullptr, int suppress = 0) {
    if (use) return use->DoExport(out.c_str(), nullptr, &host, suppress, options);
    QmxExporter e(sys);
    return e.DoExport(out.c_str(), nullptr, &host, suppress, options);
  }
  QmxFile ReadOut(std::vector<uint8_t> *keep) {
    *keep = ReadBytes(out);
    QmxFile f;
    std::string err;
    EXPECT_EQ(QMX_Read(keep->data(), keep->size(), &f, &err), 1) << err;
    return f;
  }
};
