// rt_text.cpp (posix) - the other side of RT_TextToWide. Names are bytes on this system;
// the wide form is only for texts the layer hands on as wide (messages, links). A text
// that is not valid UTF-8 is widened byte by byte (its bytes read as Latin-1).
#include "rt_internal.h"

uint32_t RT_OsAnsiToWide(const char *src, size_t n, char16_t *dst, size_t cap) {
  if (!src) return 0;
  for (size_t i = 0; dst && i < n && i < cap; i++) dst[i] = (char16_t)(unsigned char)src[i];
  return (uint32_t)n;
}
