// pd_hashfiles - prints "HASH  FILE" for each file, as sha256sum does, hashing with the
// runtime layer in the copy worker's 64 KiB chunks. Exit 1 when a file cannot be read.
#include <cstdio>

#include "pd_manifest.h"
#include "rt.h"

int main(int argc, char **argv) {
  static uint8_t buffer[65536];
  int status = 0;
  for (int i = 1; i < argc; i++) {
    RT_Handle f = RT_FileOpen(argv[i], RT_FILE_READ | RT_FILE_SEQUENTIAL);
    RT_Sha256State *h = f ? RT_Sha256Begin() : nullptr;
    int failed = !h;
    for (uint32_t n; !failed && (n = RT_FileRead(f, buffer, sizeof buffer, &failed)) > 0;)
      failed = RT_Sha256Add(h, buffer, n) != RT_OK;
    uint8_t digest[RT_SHA256_BYTES];
    if (h && RT_Sha256End(h, digest) != RT_OK) failed = 1;
    if (f) RT_FileClose(f);
    if (failed) {
      std::fprintf(stderr, "pd_hashfiles: cannot hash %s\n", argv[i]);
      status = 1;
      continue;
    }
    char hex[2 * RT_SHA256_BYTES + 1];
    PD_HashToHex(digest, hex);
    std::printf("%s  %s\n", hex, argv[i]);
  }
  return status;
}
