// rt_internal.h - what the portable part of the runtime layer asks of its backend.
//
// Only runtime/*.cpp and the backends include this; the rest of the program sees rt.h.
#pragma once

#include "rt.h"

// Shows a message box through the OS (no hook set). Answers an RT_ID... value.
uint32_t RT_OsMessageBox(RT_Handle owner, const char16_t *text, const char16_t *caption,
                         uint32_t flags);

// The answer of the default button of a box with these MB_ flags (button set and
// RT_MB_DEFBUTTONn); the first button when the default names no button of the set.
uint32_t RT_MessageBoxDefaultAnswer(uint32_t flags);

// The wide form of n bytes of a text that is not UTF-8 (win32: the ANSI code page; posix:
// each byte widened): writes at most cap units (no terminator) and answers the number of
// units of the whole result; 0 when it cannot be converted.
uint32_t RT_OsAnsiToWide(const char *src, size_t n, char16_t *dst, size_t cap);

// ASCII-only case folding, as the registry and path matching use it.
inline char RT_FoldA(char c) { return (c >= 'A' && c <= 'Z') ? (char)(c - 'A' + 'a') : c; }

#ifdef _WIN32
// A wide answer of the system as UTF-8 into dst (cap bytes); its length, 0 (and an empty
// dst) when it does not fit.
inline uint32_t RT_WideAnswerToText(char *dst, uint32_t cap, const wchar_t *wide) {
  uint32_t n = RT_Utf16ToUtf8(dst, cap, (const char16_t *)wide);
  if (n >= cap) {
    dst[0] = 0;
    return 0;
  }
  return n;
}
#endif

// Records the kind of the calling thread's last file failure (RT_FileLastFailure).
void RT_SetFileFailure(uint32_t kind);
