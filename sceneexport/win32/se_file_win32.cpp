// Win32 file services over the ANSI file functions (paths are in the host's code page).
#include <windows.h>

#include "se_file.h"

std::FILE *SE_FileOpen(const char *path, const char *mode) {
  if (!path || !*path) return nullptr;
  return std::fopen(path, mode);
}

int SE_FileExists(const char *path) {
  DWORD a = GetFileAttributesA(path);
  return a != INVALID_FILE_ATTRIBUTES && !(a & FILE_ATTRIBUTE_DIRECTORY);
}

int SE_FileIsReadOnly(const char *path) {
  DWORD a = GetFileAttributesA(path);
  return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_READONLY);
}

int SE_FileClearReadOnly(const char *path) {
  DWORD a = GetFileAttributesA(path);
  if (a == INVALID_FILE_ATTRIBUTES) return 0;
  return SetFileAttributesA(path, a & ~DWORD(FILE_ATTRIBUTE_READONLY)) != 0;
}

int SE_FileRemove(const char *path) { return DeleteFileA(path) != 0; }
