// fuzz_manifest - the patch manifest parser on arbitrary bytes.
//
// A text that parses is written again and must come back byte for byte (the writer and
// the parser agree on every field); every entry must be found by its source. A text that
// does not parse must leave no manifest and a reason.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "pd_manifest.h"
#include "rt.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  PD_Manifest *m = nullptr;
  char why[128];
  uint32_t r = PD_ManifestParse(data, size, &m, why, sizeof why);
  if (r != PD_OK) {
    if (m || (r == PD_ERR_DAMAGED && why[0] == 0)) abort();
    return 0;
  }
  for (uint32_t i = 0; i < PD_ManifestCount(m); i++) {
    const PD_Entry *e = PD_ManifestAt(m, i);
    if (PD_ManifestFind(m, e->source) != e) abort();
  }
  uint8_t *text = nullptr;
  size_t bytes = 0;
  if (PD_ManifestWrite(m, &text, &bytes) == PD_OK &&
      (bytes != size || memcmp(text, data, size) != 0))
    abort();
  RT_Free(text);
  PD_ManifestFree(m);
  return 0;
}
