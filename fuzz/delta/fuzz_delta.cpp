// Fuzz target: applying arbitrary deltas to a fixed old file. A delta either fails or
// gives exactly the content its header's hash names; it never reads or writes out of
// bounds.
#include <cstdint>
#include <cstring>
#include <vector>

#include "pd_delta.h"

namespace {

// The old file the corpus' deltas were made against: pdelta make on these bytes.
std::vector<uint8_t> oldFile() {
  std::vector<uint8_t> b(8192);
  uint32_t x = 12345;
  for (size_t i = 0; i < b.size(); i++) {
    x = x * 1103515245u + 12345u;
    b[i] = (uint8_t)("the mesh of the door "[(x >> 16) % 21]);
  }
  return b;
}

struct Io {
  const std::vector<uint8_t> *old;
  const uint8_t *data;
  size_t size, at;
  std::vector<uint8_t> out;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  static const std::vector<uint8_t> old = oldFile();
  if (size > (1u << 20)) return 0;
  Io x{&old, data, size, 0, {}};
  PD_DeltaIO io{};
  io.context = &x;
  io.oldSize = old.size();
  io.readOld = [](void *c, uint64_t off, void *b, size_t n) {
    Io *x = (Io *)c;
    if (off > x->old->size() || n > x->old->size() - off) __builtin_trap();  // unchecked range
    std::memcpy(b, x->old->data() + off, n);
    return 1;
  };
  io.readDelta = [](void *c, void *b, size_t n) {
    Io *x = (Io *)c;
    if (n > x->size - x->at) return 0;
    std::memcpy(b, x->data + x->at, n);
    x->at += n;
    return 1;
  };
  io.writeNew = [](void *c, const void *b, size_t n) {
    Io *x = (Io *)c;
    if (x->out.size() + n > (256u << 20)) return 0;
    x->out.insert(x->out.end(), (const uint8_t *)b, (const uint8_t *)b + n);
    return 1;
  };
  uint32_t code = PD_DeltaApply(&io, nullptr, 0);
  if (code == PD_OK && size >= PD_DELTA_HEADER) {
    // Success means the output is what the header promises.
    uint8_t want[RT_SHA256_BYTES], got[RT_SHA256_BYTES];
    uint64_t o, n;
    if (PD_DeltaParseHeader(data, &o, &n, want) != PD_OK || n != x.out.size()) __builtin_trap();
    RT_Sha256(x.out.data(), x.out.size(), got);
    if (std::memcmp(want, got, sizeof got) != 0) __builtin_trap();
  }
  return 0;
}
