// Files through the runtime layer, for the tests that run on both platforms: a named folder
// in the runtime's temporary folder and a whole file read back.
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

}  // namespace pt_test
