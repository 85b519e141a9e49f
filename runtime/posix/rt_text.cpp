// rt_text.cpp (posix) - program texts as wide texts. Names are bytes on this system; the
// wide form is only for texts the layer hands on as wide (messages, links). A text that is
// not valid UTF-8 is widened byte by byte (its bytes read as Latin-1).
#include "rt_internal.h"

uint32_t RT_TextToWide(char16_t *dst, size_t cap, const char *src) {
  if (!src || RT_IsUtf8(src)) return RT_Utf8ToUtf16(dst, cap, src);
  uint32_t n = RT_StrLen(src);
  if (dst && cap) {
    size_t keep = n < cap ? n : cap - 1;
    for (size_t i = 0; i < keep; i++) dst[i] = (char16_t)(unsigned char)src[i];
    dst[keep] = 0;
  }
  return n;
}
