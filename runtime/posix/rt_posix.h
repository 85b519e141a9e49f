// rt_posix.h - shared pieces of the posix backend: handle objects and path mapping.
#pragma once

#include <string>

#include "rt_internal.h"

// Every handle of this backend points at an object that starts with its kind.
enum : uint32_t {
  RT_KIND_FILE = 0x46494C45,
  RT_KIND_FIND = 0x46494E44,
  RT_KIND_EVENT = 0x45564E54,
  RT_KIND_MUTEX = 0x4D555458,
  RT_KIND_THREAD = 0x54485244,
  RT_KIND_REGKEY = 0x5245474B,
  RT_KIND_DEAD = 0
};

struct RT_PosixObject {
  uint32_t kind;
};

inline uint32_t RT_KindOf(RT_Handle h) {
  return (h && h != RT_NO_HANDLE) ? ((RT_PosixObject *)h)->kind : RT_KIND_DEAD;
}

// Maps a Windows-style path to a posix one: '\' becomes '/', and each component that
// does not exist as written is matched without regard to case against its folder's
// entries. Components that match nothing stay as written.
std::string RT_PosixPath(const char *path);

// The Win32 FILETIME (100 ns units since 1601) of a posix time.
uint64_t RT_PosixFileTime(int64_t seconds, long nanoseconds);
