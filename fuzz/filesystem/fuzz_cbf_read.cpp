// Fuzz target: reading every member of a fuzzed archive, sequentially in pieces, from
// the end backwards and through a private handle.
#include <vector>

#include "fuzz_archive.h"

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  if (!freopen("/dev/null", "w", stdout)) return 0;  // decoder diagnostics
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size > (4u << 20)) return 0;
  if (!fuzzMount("fuzz_cbf_read", data, size, BF_MOUNT_APPEND)) return 0;
  std::vector<uint8_t> buf(70000);
  uint32_t piece = size ? 1 + data[size - 1] * 270u : 1;  // at most the buffer
  BF_FindState st;
  int members = 0;
  for (const char *n = BF_FindFirst("*.*", 1, &st); n && members < 16; n = BF_FindNext(&st)) {
    members++;
    BF_Handle h = BF_OpenEx(n, 0, 0);
    if (!h) continue;
    uint64_t total = 0, memberSize = BF_GetSize(h);
    for (int i = 0; i < 64; i++) {
      uint32_t got = BF_Read(h, buf.data(), piece);
      if (got == 0) break;
      if (got > piece) __builtin_trap();
      total += got;
    }
    if (total > memberSize) __builtin_trap();
    if (memberSize > 10 && BF_Seek(h, 10, BF_SEEK_END) != BF_BAD_SIZE)
      BF_Read(h, buf.data(), (uint32_t)buf.size());
    BF_Seek(h, memberSize / 2, BF_SEEK_SET);
    BF_Read(h, buf.data(), 1000);
    BF_Handle p = BF_OpenEx(n, BF_ACCESS_PRIVATE, 0);
    if (p) {
      BF_Read(p, buf.data(), (uint32_t)buf.size());
      BF_Close(p);
    }
    BF_Close(h);
  }
  BF_FindClose(&st);
  BF_Done();
  return 0;
}
