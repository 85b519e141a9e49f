// rt_file.cpp - file queries built on the backends' attribute calls.
#include "rt.h"

int RT_FileIsReadOnly(const char *path) {
  uint32_t a = RT_GetAttributes(path);
  return a != RT_ATTR_INVALID && (a & RT_ATTR_READONLY) ? 1 : 0;
}
