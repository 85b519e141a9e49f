// Fuzz target: the Meshward.cfg settings parser.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "se_export.h"

// Parses a copy of the input and aborts when an accepted result holds smoothScene, resmooth or
// lods outside 0 and 1.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  std::vector<uint8_t> bytes(data, data + size);
  QmxSettings s;
  if (QMX_ParseSettings(bytes.data(), bytes.size(), &s)) {
    if ((s.smoothScene | s.resmooth | s.lods) & ~1) std::abort();
  }
  return 0;
}
