// rt_file.cpp - file queries built on the backends' attribute calls.
#include "rt_internal.h"

static thread_local uint32_t t_lastFailure = RT_FAILURE_NONE;

uint32_t RT_FileLastFailure() { return t_lastFailure; }

void RT_SetFileFailure(uint32_t kind) { t_lastFailure = kind; }

int RT_FileIsReadOnly(const char *path) {
  uint32_t a = RT_GetAttributes(path);
  return a != RT_ATTR_INVALID && (a & RT_ATTR_READONLY) ? 1 : 0;
}
