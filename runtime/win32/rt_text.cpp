// rt_text.cpp (win32) - the one conversion of program texts (UTF-8) into the wide texts of
// the system's W functions. A text that is not valid UTF-8 comes from an older archive or
// tool that wrote it in the ANSI code page, and is read in that code page as before.
#include <windows.h>

#include "rt_internal.h"

uint32_t RT_TextToWide(char16_t *dst, size_t cap, const char *src) {
  if (!src || !*src || RT_IsUtf8(src)) return RT_Utf8ToUtf16(dst, cap, src);
  int need = MultiByteToWideChar(CP_ACP, 0, src, -1, nullptr, 0);  // with the terminator
  if (need <= 0) return RT_Utf8ToUtf16(dst, cap, src);
  uint32_t n = (uint32_t)need - 1;
  if (dst && cap) {
    if ((size_t)need <= cap) {
      MultiByteToWideChar(CP_ACP, 0, src, -1, (wchar_t *)dst, need);
    } else {
      // Too small: the whole text is converted and its start kept, as RT_StrLCpy does.
      wchar_t *all = (wchar_t *)RT_Alloc((size_t)need * sizeof(wchar_t), "Wide text", "RT  ");
      if (all) MultiByteToWideChar(CP_ACP, 0, src, -1, all, need);
      size_t keep = all ? cap - 1 : 0;
      for (size_t i = 0; i < keep; i++) dst[i] = (char16_t)all[i];
      dst[keep] = 0;
      RT_Free(all);
    }
  }
  return n;
}
