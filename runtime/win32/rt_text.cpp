// rt_text.cpp (win32) - the ANSI code page side of RT_TextToWide: a text that is not
// valid UTF-8 comes from an older archive or tool that wrote it in the ANSI code page,
// and is read in that code page as before.
#include <windows.h>

#include "rt_internal.h"

uint32_t RT_OsAnsiToWide(const char *src, size_t n, char16_t *dst, size_t cap) {
  if (!src || !n || n > 0x7FFFFFFF) return 0;
  int need = MultiByteToWideChar(CP_ACP, 0, src, (int)n, nullptr, 0);
  if (need <= 0) return 0;
  if (dst && cap) {
    wchar_t small[260];
    wchar_t *w = need <= 260
                     ? small
                     : (wchar_t *)RT_Alloc((size_t)need * sizeof(wchar_t), "Wide text", "RT  ");
    if (!w) return 0;
    MultiByteToWideChar(CP_ACP, 0, src, (int)n, w, need);
    for (size_t i = 0; i < (size_t)need && i < cap; i++) dst[i] = (char16_t)w[i];
    if (w != small) RT_Free(w);
  }
  return (uint32_t)need;
}
