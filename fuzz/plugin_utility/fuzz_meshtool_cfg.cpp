// Fuzz target: the Meshtool.cfg settings parser. A parsed file gives flags of 0 or 1 and
// paths of at most 255 characters without a line feed, and writing it back and parsing
// again gives the same settings.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "mt_utility.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  std::vector<uint8_t> bytes(data, data + size);
  MtSettings s;
  if (!MT_ParseSettings(bytes.data(), bytes.size(), &s)) return 0;
  if ((s.selectedOnly | s.runEngine) & ~1) std::abort();
  for (const std::string *p : {&s.exportPath, &s.enginePath})
    if (p->size() > kMtPathMax || p->find('\n') != std::string::npos) std::abort();
  std::vector<uint8_t> again = MT_FormatSettings(s);
  MtSettings t;
  if (!MT_ParseSettings(again.data(), again.size(), &t)) std::abort();
  if (t.selectedOnly != s.selectedOnly || t.runEngine != s.runEngine ||
      t.exportPath != s.exportPath || t.enginePath != s.enginePath)
    std::abort();
  return 0;
}
