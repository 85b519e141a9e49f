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

// ASCII-only case folding, as the registry and path matching use it.
inline char RT_FoldA(char c) { return (c >= 'A' && c <= 'Z') ? (char)(c - 'A' + 'a') : c; }

// Records the kind of the calling thread's last file failure (RT_FileLastFailure).
void RT_SetFileFailure(uint32_t kind);
