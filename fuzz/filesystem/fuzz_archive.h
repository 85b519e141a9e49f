// Shared by the archive fuzz targets: the input becomes an archive file that the file
// system mounts. The header's size field is set to the input's length so that mutations
// reach the directory and the members instead of stopping at the size check.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "bf.h"
#include "rt.h"

inline uint32_t fuzzCancel(void *, const char16_t *, const char16_t *, uint32_t) {
  return RT_IDCANCEL;
}

// One scratch archive per process (parallel fuzzing jobs never share it), removed at exit.
inline const std::string &fuzzArchivePath(const char *name) {
  static std::string path;
  if (path.empty()) {
    char tmp[260];
    RT_GetTempDir(tmp, sizeof tmp);
    path = std::string(tmp) + name + "_" + std::to_string(std::random_device{}()) + ".cbf";
    RT_Settings rs{};
    RT_Start(&rs);
    RT_SetMessageBoxHook(fuzzCancel, nullptr);
    atexit([] { RT_FileDelete(path.c_str(), 0); });
  }
  return path;
}

// Writes the input as the archive and starts the file system; false when that fails.
inline bool fuzzMount(const char *name, const uint8_t *data, size_t size, uint32_t mode) {
  const std::string &path = fuzzArchivePath(name);
  std::vector<uint8_t> b(data, data + size);
  if (b.size() >= 16)
    for (int i = 0; i < 8; i++) b[8 + i] = (uint8_t)((uint64_t)b.size() >> (8 * i));
  RT_Handle h = RT_FileCreate(path.c_str());
  if (!h) return false;
  if (!b.empty()) RT_FileWrite(h, b.data(), (uint32_t)b.size());
  RT_FileClose(h);
  BF_Settings s{};
  if (!BF_Init(&s)) return false;
  BF_AddArchive(path.c_str(), mode);
  return true;
}
