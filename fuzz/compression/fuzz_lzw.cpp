// Fuzz target: the LZW decoder over arbitrary streams and output capacities.
// The first two bytes choose the output capacity; the rest is the stream.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

#include "lzw.h"

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  // The decoder's diagnostics go to standard output; keep the fuzzer's log readable.
  if (!freopen("/dev/null", "w", stdout)) return 0;
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size < 2 || size > (1u << 20)) return 0;
  uint32_t capacity = (uint32_t)(data[0] | (data[1] << 8)) * 4;
  std::vector<uint8_t> in(data + 2, data + size);
  in.resize(in.size() + LZW_INPUT_SLACK, 0);
  std::vector<uint8_t> out(capacity + 1);
  LZW_Context *ctx = LZW_Create(out.data(), capacity, in.data(), (uint32_t)(size - 2));
  if (!ctx) return 0;
  bool ok = LZW_Decode(ctx);
  if (ctx->written > capacity || ctx->consumed > size - 2 + LZW_INPUT_SLACK) __builtin_trap();
  (void)ok;
  LZW_Free(ctx);
  return 0;
}
