// fuzz_ml - the text database parser on arbitrary file contents.
//
// The first byte picks the encoding: even values parse the rest as it is (the loader
// decides between single bytes and UTF-16LE), odd values spread the rest into UTF-16LE
// units (a zero high byte after every byte) so the wide path is always taken. Message
// boxes are answered by a hook; every load is followed by lookups and ML_FreeAll.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "ml.h"
#include "rt.h"

static uint32_t Quiet(void *, const char16_t *, const char16_t *, uint32_t) { return RT_IDOK; }

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size == 0) return 0;
  RT_SetMessageBoxHook(Quiet, nullptr);
  std::vector<uint8_t> text;
  if (data[0] & 1) {
    for (size_t i = 1; i < size; i++) {
      text.push_back(data[i]);
      text.push_back(i % 7 == 0 ? data[i - 1] : 0);
    }
  } else {
    text.assign(data + 1, data + size);
  }
  ML_FreeAll();
  ML_SetString(ML_MAX_ID, "");
  const char *language = (data[0] & 2) ? "GER" : "ENG";
  ML_LoadBuffer(text.data(), text.size(), language);
  ML_LoadBuffer(text.data(), text.size(), "DEFINE");
  for (uint32_t id = 0; id <= ML_MAX_ID; id += 37) {
    int32_t v;
    ML_GetNumber(id, &v);
    const char *t = nullptr;
    uint32_t n = ML_GetTextLen(id, &t);
    if (t[n] != 0 || ML_GetTextW(id)[n] != 0) __builtin_trap();
  }
  ML_FreeAll();
  return 0;
}
