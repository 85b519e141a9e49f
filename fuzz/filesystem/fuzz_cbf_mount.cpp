// Fuzz target: mounting an archive from bytes and listing what it indexed.
#include <cstdio>

#include "fuzz_archive.h"

// Names that the file system classifies as absolute are never looked up in archives.
static bool absoluteLooking(const char *n) {
  return (n[0] && n[1] == ':') || (n[0] == '\\' && n[1] == '\\') || n[0] == '/';
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size > (4u << 20)) return 0;
  if (!fuzzMount("fuzz_cbf_mount", data, size, BF_MOUNT_APPEND)) return 0;
  BF_FindState st;
  for (const char *n = BF_FindFirst("*.*", 1, &st); n; n = BF_FindNext(&st))
    if (!BF_Exists(n) && !absoluteLooking(n)) {  // a listed name can be opened
      fprintf(stderr, "listed but not found: %s\n", n);
      __builtin_trap();
    }
  BF_FindFirst("DATA\\*.?", 0, &st);
  BF_FindClose(&st);
  BF_Done();
  return 0;
}
