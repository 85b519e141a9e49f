// Fuzz target of the smoothing stage. The first byte chooses: even, the rest is a node's
// properties text for the "SMOOTH=" parser; odd, the rest follows the header block of a
// scene image, which is walked for participants, gathered and smoothed both ways (the two
// must agree bit for bit) and written back.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "qmx_format.h"
#include "se_smooth.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size < 1) return 0;
  const uint8_t mode = data[0];
  data++, size--;
  if (!(mode & 1)) {
    std::vector<char> text(data, data + size);  // exactly size bytes, no terminator
    SmoothParams p;
    if (SE_ParseSmooth(text.data(), text.size(), &p) && p.count > kSE_MaxSmoothIds) std::abort();
    return 0;
  }
  std::vector<uint8_t> img(kQmxUserOffset, 0);
  img.insert(img.end(), data, data + size);
  std::vector<SE_Participant> parts = SE_CollectParticipants(img.data(), img.size());
  SE_SmoothSet set;
  if (!SE_GatherSmoothSet(img.data(), img.size(), parts, &set)) return 0;
  if (set.pos.size() > 3000) return 0;  // the loops are quadratic
  SE_SmoothSet loop = set;
  const bool lods = (mode & 2) != 0;
  SE_SmoothSetHash(set, lods);
  SE_SmoothSetDirect(loop, lods);
  if (!set.nrm.empty() &&
      std::memcmp(set.nrm.data(), loop.nrm.data(), set.nrm.size() * sizeof(Point3)))
    std::abort();
  SE_ScatterNormals(img.data(), img.size(), parts, set);
  return 0;
}
