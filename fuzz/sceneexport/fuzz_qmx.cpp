// Fuzz target: the QMX reader on arbitrary bytes; the writer on the same bytes as a
// scene image, whose output a consistent input must keep consistent.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "qmx_read.h"
#include "qmx_write.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  std::vector<uint8_t> bytes(data, data + size);  // exact size: overruns are seen
  QmxFile file;
  std::string error;
  int ok = QMX_Read(bytes.data(), bytes.size(), &file, &error);
  std::vector<uint8_t> out;
  QMX_WriteImage(bytes.data(), bytes.size(), &out);
  if (ok) {
    // A consistent file written again stays consistent.
    QmxFile again;
    if (!QMX_Read(out.data(), out.size(), &again, &error)) std::abort();
  }
  return 0;
}
