// rt_file.cpp (win32) - files, folders, enumeration, current directory, free space and
// the temporary folder over the ANSI and wide Win32 file functions.
#include <windows.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>

#include "rt_internal.h"

static RT_Handle FromFile(HANDLE h) { return h == INVALID_HANDLE_VALUE ? nullptr : (RT_Handle)h; }

static bool Bad(RT_Handle h) { return !h || h == RT_NO_HANDLE; }

// Why a call failed: another program holds the file (a sharing or lock violation, a
// mapped section, or access denied on an existing file that is no folder and not
// read-only, as for a running program), or something else.
static uint32_t Kind(DWORD error, DWORD attributes) {
  if (error == ERROR_SHARING_VIOLATION || error == ERROR_LOCK_VIOLATION ||
      error == ERROR_USER_MAPPED_FILE)
    return RT_FAILURE_IN_USE;
  if (error == ERROR_ACCESS_DENIED && attributes != INVALID_FILE_ATTRIBUTES &&
      !(attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_READONLY)))
    return RT_FAILURE_IN_USE;
  return RT_FAILURE_OTHER;
}

// Records the outcome of a call on path for RT_FileLastFailure.
static bool Note(bool ok, const char *path) {
  if (ok) {
    RT_SetFileFailure(RT_FAILURE_NONE);
  } else {
    DWORD error = GetLastError();
    DWORD attributes = path ? GetFileAttributesA(path) : INVALID_FILE_ATTRIBUTES;
    RT_SetFileFailure(Kind(error, attributes));
    SetLastError(error);
  }
  return ok;
}

static bool NoteW(bool ok, const char16_t *path) {
  if (ok) {
    RT_SetFileFailure(RT_FAILURE_NONE);
  } else {
    DWORD error = GetLastError();
    DWORD attributes = path ? GetFileAttributesW((const wchar_t *)path) : INVALID_FILE_ATTRIBUTES;
    RT_SetFileFailure(Kind(error, attributes));
    SetLastError(error);
  }
  return ok;
}

static RT_Handle NoteFile(HANDLE h, const char *path) {
  Note(h != INVALID_HANDLE_VALUE, path);
  return FromFile(h);
}

static RT_Handle NoteFileW(HANDLE h, const char16_t *path) {
  NoteW(h != INVALID_HANDLE_VALUE, path);
  return FromFile(h);
}

int RT_IsAbsolutePath(const char *path) {
  if (!path || !path[0]) return 0;
  if (path[0] == '\\' && path[1] == '\\') return 1;
  char c = RT_FoldA(path[0]);
  return (c >= 'a' && c <= 'z' && path[1] == ':') ? 1 : 0;
}

static DWORD Access(uint32_t mode) {
  return ((mode & RT_FILE_READ) ? GENERIC_READ : 0) | ((mode & RT_FILE_WRITE) ? GENERIC_WRITE : 0);
}

static DWORD Share(uint32_t mode) {
  return FILE_SHARE_READ | ((mode & RT_FILE_SHARE_WRITE) ? FILE_SHARE_WRITE : 0);
}

static DWORD Flags(uint32_t mode) {
  return FILE_ATTRIBUTE_NORMAL | ((mode & RT_FILE_SEQUENTIAL) ? FILE_FLAG_SEQUENTIAL_SCAN : 0);
}

RT_Handle RT_FileOpen(const char *path, uint32_t mode) {
  if (!path) return nullptr;
  return NoteFile(
      CreateFileA(path, Access(mode), Share(mode), nullptr, OPEN_EXISTING, Flags(mode), nullptr),
      path);
}

RT_Handle RT_FileOpenW(const char16_t *path, uint32_t mode) {
  if (!path) return nullptr;
  return NoteFileW(CreateFileW((const wchar_t *)path, Access(mode), Share(mode), nullptr,
                               OPEN_EXISTING, Flags(mode), nullptr),
                   path);
}

RT_Handle RT_FileCreate(const char *path) {
  if (!path) return nullptr;
  return NoteFile(CreateFileA(path, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                              CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr),
                  path);
}

RT_Handle RT_FileCreateW(const char16_t *path) {
  if (!path) return nullptr;
  return NoteFileW(CreateFileW((const wchar_t *)path, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ,
                               nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr),
                   path);
}

uint32_t RT_FileRead(RT_Handle file, void *buffer, uint32_t bytes, int *failed) {
  if (failed) *failed = 0;
  DWORD got = 0;
  if (Bad(file) || (!buffer && bytes) || !ReadFile((HANDLE)file, buffer, bytes, &got, nullptr)) {
    if (failed) *failed = 1;
    return 0;
  }
  return got;
}

RT_Result RT_FileWrite(RT_Handle file, const void *buffer, uint32_t bytes) {
  if (Bad(file) || (!buffer && bytes)) {
    RT_SetFileFailure(RT_FAILURE_OTHER);
    return RT_ERR_FAIL;
  }
  DWORD put = 0;
  BOOL wrote = WriteFile((HANDLE)file, buffer, bytes, &put, nullptr);
  if (!Note(wrote, nullptr)) return RT_ERR_FAIL;
  if (put != bytes) {
    RT_SetFileFailure(RT_FAILURE_OTHER);
    return RT_ERR_FAIL;
  }
  return RT_OK;
}

uint64_t RT_FileSeek(RT_Handle file, uint64_t offset) {
  LARGE_INTEGER to, at;
  if (Bad(file) || offset > (uint64_t)INT64_MAX) return RT_BAD_POS;
  to.QuadPart = (LONGLONG)offset;
  if (!SetFilePointerEx((HANDLE)file, to, &at, FILE_BEGIN)) return RT_BAD_POS;
  return (uint64_t)at.QuadPart;
}

uint64_t RT_FileSize(RT_Handle file) {
  LARGE_INTEGER s;
  if (Bad(file) || !GetFileSizeEx((HANDLE)file, &s)) return RT_BAD_POS;
  return (uint64_t)s.QuadPart;
}

RT_Result RT_FileFlush(RT_Handle file) {
  return (!Bad(file) && FlushFileBuffers((HANDLE)file)) ? RT_OK : RT_ERR_FAIL;
}

RT_Result RT_FileTruncate(RT_Handle file) {
  return (!Bad(file) && SetEndOfFile((HANDLE)file)) ? RT_OK : RT_ERR_FAIL;
}

RT_Result RT_FileClose(RT_Handle file) {
  return (!Bad(file) && CloseHandle((HANDLE)file)) ? RT_OK : RT_ERR_FAIL;
}

static uint64_t Time64(const FILETIME &ft) {
  return ((uint64_t)ft.dwHighDateTime << 32) | ft.dwLowDateTime;
}

uint64_t RT_FileGetTime(RT_Handle file) {
  FILETIME ft;
  if (Bad(file) || !GetFileTime((HANDLE)file, nullptr, nullptr, &ft)) return 0;
  return Time64(ft);
}

RT_Result RT_FileDelete(const char *path, uint32_t flags) {
  if (!path) return RT_ERR_REGISTRY;
  if (Note(DeleteFileA(path), path)) return RT_OK;
  DWORD e = GetLastError();
  return (e == ERROR_FILE_NOT_FOUND || e == ERROR_PATH_NOT_FOUND) ? (RT_Result)RT_ERR_NOFILE
                                                                  : (RT_Result)RT_ERR_REGISTRY;
}

RT_Result RT_FileRename(const char *from, const char *to, int replace) {
  if (!from || !to) return RT_ERR_FAIL;
  return Note(MoveFileExA(from, to, replace ? MOVEFILE_REPLACE_EXISTING : 0), from) ? RT_OK
                                                                                    : RT_ERR_FAIL;
}

uint32_t RT_GetAttributes(const char *path) {
  return path ? (uint32_t)GetFileAttributesA(path) : (uint32_t)RT_ATTR_INVALID;
}

RT_Result RT_SetAttributes(const char *path, uint32_t attributes) {
  return (path && Note(SetFileAttributesA(path, attributes), path)) ? RT_OK : RT_ERR_FAIL;
}

RT_Result RT_SetFileTime(const char *path, uint64_t fileTime) {
  if (!path) return RT_ERR_FAIL;
  HANDLE h = CreateFileA(path, FILE_WRITE_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                         OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (h == INVALID_HANDLE_VALUE) return RT_ERR_FAIL;
  FILETIME ft;
  ft.dwLowDateTime = (DWORD)fileTime;
  ft.dwHighDateTime = (DWORD)(fileTime >> 32);
  BOOL ok = SetFileTime(h, nullptr, nullptr, &ft);
  CloseHandle(h);
  return ok ? RT_OK : RT_ERR_FAIL;
}

int RT_FileExists(const char *path) {
  DWORD a = path ? GetFileAttributesA(path) : INVALID_FILE_ATTRIBUTES;
  return a != INVALID_FILE_ATTRIBUTES && !(a & FILE_ATTRIBUTE_DIRECTORY) ? 1 : 0;
}

int RT_SameFile(const char *a, const char *b) {
  if (!a || !b) return 0;
  BY_HANDLE_FILE_INFORMATION ia, ib;
  bool same = false;
  HANDLE ha = CreateFileA(a, 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                          OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  HANDLE hb = CreateFileA(b, 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                          OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (ha != INVALID_HANDLE_VALUE && hb != INVALID_HANDLE_VALUE &&
      GetFileInformationByHandle(ha, &ia) && GetFileInformationByHandle(hb, &ib))
    same = ia.dwVolumeSerialNumber == ib.dwVolumeSerialNumber &&
           ia.nFileIndexHigh == ib.nFileIndexHigh && ia.nFileIndexLow == ib.nFileIndexLow;
  if (ha != INVALID_HANDLE_VALUE) CloseHandle(ha);
  if (hb != INVALID_HANDLE_VALUE) CloseHandle(hb);
  return same ? 1 : 0;
}

RT_Result RT_FileReplace(const char *path, const void *data, size_t size) {
  if (!path || !*path) return RT_ERR_FAIL;
  static std::atomic<unsigned> serial{0};
  std::string tmp = std::string(path) + ".new" + std::to_string(GetCurrentProcessId()) + "-" +
                    std::to_string(serial++);
  HANDLE h = CreateFileA(tmp.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL,
                         nullptr);
  if (h == INVALID_HANDLE_VALUE) return RT_ERR_FAIL;
  const char *at = static_cast<const char *>(data);
  bool ok = true;
  for (size_t left = size; ok && left > 0;) {
    DWORD chunk = left > 0x40000000 ? 0x40000000 : DWORD(left), done = 0;
    ok = WriteFile(h, at, chunk, &done, nullptr) && done > 0;
    at += done, left -= done;
  }
  ok = FlushFileBuffers(h) && ok;
  ok = CloseHandle(h) && ok;
  // A reader that has the old file open blocks the rename for the moment it reads.
  for (int attempt = 0; ok && attempt < 50; attempt++) {
    if (MoveFileExA(tmp.c_str(), path, MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
      return RT_OK;
    DWORD e = GetLastError();
    if (e != ERROR_SHARING_VIOLATION && e != ERROR_ACCESS_DENIED && e != ERROR_LOCK_VIOLATION)
      break;
    Sleep(10);
  }
  DeleteFileA(tmp.c_str());
  return RT_ERR_FAIL;
}

std::FILE *RT_StreamOpen(const char *path, const char *mode) {
  if (!path || !*path || !mode) return nullptr;
  return std::fopen(path, mode);
}

RT_Result RT_DirCreate(const char *path) {
  if (!path) return RT_ERR_FAIL;
  if (CreateDirectoryA(path, nullptr)) {
    RT_SetFileFailure(RT_FAILURE_NONE);
    return RT_OK;
  }
  DWORD a = GetFileAttributesA(path);
  bool ok = a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY);
  RT_SetFileFailure(ok ? RT_FAILURE_NONE : RT_FAILURE_OTHER);
  return ok ? RT_OK : RT_ERR_FAIL;
}

RT_Result RT_DirRemove(const char *path) {
  return (path && RemoveDirectoryA(path)) ? RT_OK : RT_ERR_FAIL;
}

// ---------------------------------------------------------------------------
// Enumeration: a folder (every entry) or a folder with a wildcard pattern.
// ---------------------------------------------------------------------------
struct WFind {
  HANDLE h;
};

static bool Take(const WIN32_FIND_DATAA &w, RT_FindData *out) {
  if (!strcmp(w.cFileName, ".") || !strcmp(w.cFileName, "..")) return false;
  if (out) {
    RT_StrLCpy(out->name, sizeof out->name, w.cFileName);
    out->attributes = w.dwFileAttributes;
    out->size = ((uint64_t)w.nFileSizeHigh << 32) | w.nFileSizeLow;
    out->writeTime = Time64(w.ftLastWriteTime);
  }
  return true;
}

RT_Handle RT_FindOpen(const char *dir, RT_FindData *first) {
  if (!dir) return nullptr;
  uint32_t n = RT_StrLen(dir);
  const char *last = dir;
  for (const char *p = dir; *p; p++)
    if (*p == '\\' || *p == '/') last = p + 1;
  bool wild = false;
  for (const char *p = last; *p; p++)
    if (*p == '*' || *p == '?') wild = true;
  char *pattern = (char *)RT_Alloc(n + 3, "Find pattern", "RT  ");
  if (!pattern) return nullptr;
  RT_StrCpy(pattern, dir);
  if (!wild) {
    if (n && dir[n - 1] != '\\' && dir[n - 1] != '/') pattern[n++] = '\\';
    pattern[n++] = '*';
    pattern[n] = 0;
  }
  WIN32_FIND_DATAA w;
  HANDLE h = FindFirstFileA(pattern, &w);
  RT_Free(pattern);
  if (h == INVALID_HANDLE_VALUE) return nullptr;
  while (!Take(w, first)) {
    if (!FindNextFileA(h, &w)) {
      FindClose(h);
      return nullptr;
    }
  }
  WFind *f = new (std::nothrow) WFind{h};
  if (!f) FindClose(h);
  return f;
}

int RT_FindNext(RT_Handle find, RT_FindData *next) {
  if (Bad(find)) return 0;
  WIN32_FIND_DATAA w;
  do {
    if (!FindNextFileA(((WFind *)find)->h, &w)) return 0;
  } while (!Take(w, next));
  return 1;
}

void RT_FindClose(RT_Handle find) {
  if (Bad(find)) return;
  FindClose(((WFind *)find)->h);
  delete (WFind *)find;
}

// ---------------------------------------------------------------------------
// Current directory, free space, temporary folder
// ---------------------------------------------------------------------------
uint32_t RT_GetCurrentDir(char *dst, uint32_t cap) {
  if (!dst || !cap) return 0;
  DWORD r = GetCurrentDirectoryA(cap, dst);
  return (r == 0 || r >= cap) ? 0 : r;
}

uint32_t RT_GetCurrentDirW(char16_t *dst, uint32_t cap) {
  if (!dst || !cap) return 0;
  DWORD r = GetCurrentDirectoryW(cap, (wchar_t *)dst);
  return (r == 0 || r >= cap) ? 0 : r;
}

RT_Result RT_SetCurrentDir(const char *path) {
  return (path && SetCurrentDirectoryA(path)) ? RT_OK : RT_ERR_FAIL;
}

RT_Result RT_SetCurrentDirW(const char16_t *path) {
  return (path && SetCurrentDirectoryW((const wchar_t *)path)) ? RT_OK : RT_ERR_FAIL;
}

RT_Result RT_GetDiskFree(const char *path, uint64_t *freeBytes) {
  ULARGE_INTEGER avail;
  if (!path || !freeBytes || !GetDiskFreeSpaceExA(path, &avail, nullptr, nullptr))
    return RT_ERR_FAIL;
  *freeBytes = avail.QuadPart;
  return RT_OK;
}

uint32_t RT_GetTempDir(char *dst, uint32_t cap) {
  if (!dst || !cap) return 0;
  DWORD r = GetTempPathA(cap, dst);
  return (r == 0 || r >= cap) ? 0 : r;
}

// ---------------------------------------------------------------------------
// Entry kinds and real paths
// ---------------------------------------------------------------------------
RT_Result RT_GetEntryInfo(const char *path, RT_EntryInfo *info) {
  *info = {};
  if (!path || !*path) return RT_ERR_FAIL;
  DWORD a = GetFileAttributesA(path);
  if (a == INVALID_FILE_ATTRIBUTES) return RT_ERR_FAIL;
  bool folder = (a & FILE_ATTRIBUTE_DIRECTORY) != 0;
  info->type = (a & FILE_ATTRIBUTE_REPARSE_POINT) ? RT_ENTRY_LINK
               : folder                           ? RT_ENTRY_FOLDER
                                                  : RT_ENTRY_FILE;
  HANDLE h = CreateFileA(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                         nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (h == INVALID_HANDLE_VALUE)
    h = CreateFileA(path, 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                    OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  else
    info->readable = 1;
  if (h == INVALID_HANDLE_VALUE) {
    if (info->type != RT_ENTRY_LINK) info->target = info->type;
    return RT_OK;  // a link whose target is missing
  }
  BY_HANDLE_FILE_INFORMATION fi;
  if (GetFileInformationByHandle(h, &fi)) {
    bool dir = (fi.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    info->target = dir                                ? RT_ENTRY_FOLDER
                   : GetFileType(h) == FILE_TYPE_DISK ? RT_ENTRY_FILE
                                                      : RT_ENTRY_OTHER;
    info->device = fi.dwVolumeSerialNumber;
    info->id = (uint64_t)fi.nFileIndexHigh << 32 | fi.nFileIndexLow;
  }
  CloseHandle(h);
  return RT_OK;
}

uint32_t RT_GetRealPath(const char *path, char *dst, uint32_t cap) {
  if (!path || !dst) return 0;
  HANDLE h = CreateFileA(path, 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                         OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (h == INVALID_HANDLE_VALUE) return 0;
  char buf[1024];
  DWORD n = GetFinalPathNameByHandleA(h, buf, sizeof buf, FILE_NAME_NORMALIZED);
  CloseHandle(h);
  if (n == 0 || n >= sizeof buf) return 0;
  const char *p = buf;
  if (strncmp(p, "\\\\?\\UNC\\", 8) == 0) {
    p += 6;
    buf[6] = '\\';
  } else if (strncmp(p, "\\\\?\\", 4) == 0) {
    p += 4;
  }
  uint32_t len = RT_StrLen(p);
  if (len + 1 > cap) return 0;
  RT_StrCpy(dst, p);
  return len;
}
