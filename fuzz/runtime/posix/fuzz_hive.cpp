// Fuzzes the posix registry hive reader: any file content loads without fault, and a
// hive saved after a change reads back with the change.
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "rt.h"

static std::string g_a, g_b;

static void WriteFile(const std::string &path, const uint8_t *data, size_t size) {
  FILE *f = fopen(path.c_str(), "wb");
  if (!f) abort();
  if (size) fwrite(data, 1, size, f);
  fclose(f);
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (g_a.empty()) {
    g_a = "/tmp/fuzz_hive_a_" + std::to_string(getpid());
    g_b = "/tmp/fuzz_hive_b_" + std::to_string(getpid());
  }
  WriteFile(g_a, data, size);
  setenv("RT_REGISTRY_FILE", g_a.c_str(), 1);
  char buf[64];
  uint32_t n;
  for (const char *path : {"", "K", "SOFTWARE\\Ranmoor", "a\\b\\c"}) {
    if (RT_Handle k = RT_RegOpenKey(path)) {
      RT_RegQuerySize(k, "", &n);
      RT_RegQuery(k, "v", buf, sizeof buf);
      RT_RegQueryType(k, "Version", &n);
      RT_RegCloseKey(k);
    }
  }
  // A change saves the whole hive; a fresh reader of that file sees the change.
  RT_Handle k = RT_RegCreateKey("fuzz\\Key");
  if (!k) return 0;
  if (RT_RegSetString(k, "Name \"q\"\\", "text\x01\xff") != RT_OK) abort();
  RT_RegCloseKey(k);
  rename(g_a.c_str(), g_b.c_str());
  setenv("RT_REGISTRY_FILE", g_b.c_str(), 1);
  k = RT_RegOpenKey("FUZZ\\key");
  if (!k) abort();
  if (RT_RegQuery(k, "name \"Q\"\\", buf, sizeof buf) != RT_OK || strcmp(buf, "text\x01\xff"))
    abort();
  RT_RegCloseKey(k);
  unlink(g_b.c_str());
  return 0;
}
