// Files through the runtime layer, for the tests that run on both platforms: a named folder
// in the runtime's temporary folder, a file written and read back whole, a folder tree
// removed.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "rt.h"

namespace pt_test {

// name in the runtime's temporary folder, made when missing.
inline std::string RtTempFolder(const std::string &name) {
  char t[260];
  uint32_t n = RT_GetTempDir(t, sizeof t);
  EXPECT_GT(n, 0u) << "no temporary folder";
  std::string d = std::string(t) + name;
  RT_DirCreate(d.c_str());
  return d;
}

// The whole file; missing when it cannot be opened.
inline std::string RtReadAll(const std::string &path, const std::string &missing = "") {
  RT_Handle f = RT_FileOpen(path.c_str(), RT_FILE_READ);
  if (!f) return missing;
  std::string s;
  char buf[4096];
  while (uint32_t n = RT_FileRead(f, buf, sizeof buf, nullptr)) s.append(buf, n);
  RT_FileClose(f);
  return s;
}

// The whole file as bytes; empty when it cannot be opened.
inline std::vector<uint8_t> RtReadBytes(const std::string &path) {
  std::string s = RtReadAll(path);
  return std::vector<uint8_t>(s.begin(), s.end());
}

// Writes data as the whole file at path.
inline void RtWriteFile(const std::string &path, const std::string &data) {
  RT_Handle f = RT_FileCreate(path.c_str());
  ASSERT_NE(f, nullptr) << path;
  if (!data.empty()) {
    EXPECT_EQ(RT_FileWrite(f, data.data(), (uint32_t)data.size()), 0u) << path;
  }
  RT_FileClose(f);
}

// Removes a folder tree made by a test, read-only files included.
inline void RtRemoveTree(const std::string &dir) {
  RT_FindData d;
  if (RT_Handle find = RT_FindOpen(dir.c_str(), &d)) {
    do {
      std::string p = dir + "\\" + d.name;
      if (d.attributes & RT_ATTR_DIRECTORY) {
        RtRemoveTree(p);
      } else {
        RT_SetAttributes(p.c_str(), RT_ATTR_NORMAL);
        RT_FileDelete(p.c_str(), 0);
      }
    } while (RT_FindNext(find, &d));
    RT_FindClose(find);
  }
  RT_DirRemove(dir.c_str());
}

}  // namespace pt_test
