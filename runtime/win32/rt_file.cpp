// rt_file.cpp (win32) - files, folders, enumeration, current directory, free space and
// the temporary folder over the wide Win32 file functions. Paths are UTF-8 texts of the
// program (RT_TextToWide: an older archive's ANSI names are read in the ANSI code page);
// names the system answers come back as UTF-8.
#include <windows.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>

#include "rt_internal.h"

// Wraps Win32 file calls so that callers see null handles and RT_ codes instead of
// INVALID_HANDLE_VALUE and system errors. Most path functions widen the UTF-8 text with WPATH,
// make the call and, for opening, writing, deleting, renaming and attribute changes, pass the
// outcome through NoteW, which sorts failures into in use or other. Handle functions test Bad
// first. RT_FileReplace writes a neighbouring temporary file and renames it into place, while
// enumeration keeps its search handle in a WFind from RT_FindOpen until RT_FindClose.
static RT_Handle FromFile(HANDLE h) { return h == INVALID_HANDLE_VALUE ? nullptr : (RT_Handle)h; }

// Both null and RT_NO_HANDLE count as no handle, so neither reaches a Win32 call.
static bool Bad(RT_Handle h) { return !h || h == RT_NO_HANDLE; }

// Why a call failed: another program holds the file (a sharing or lock violation, a
// mapped section, or access denied on an existing file that is no folder and not
// read-only, as for a running program), or something else.
static uint32_t Kind(DWORD error, DWORD attributes) {
  if (error == ERROR_SHARING_VIOLATION || error == ERROR_LOCK_VIOLATION ||
      error == ERROR_USER_MAPPED_FILE)
    return RT_FAILURE_IN_USE;
  // Access denied alone is ambiguous. Folders and read-only files are refused for reasons of their
  // own, so only a plain existing file is taken as held by another program.
  if (error == ERROR_ACCESS_DENIED && attributes != INVALID_FILE_ATTRIBUTES &&
      !(attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_READONLY)))
    return RT_FAILURE_IN_USE;
  return RT_FAILURE_OTHER;
}

// Records the outcome of a call on path for RT_FileLastFailure.
static bool NoteW(bool ok, const char16_t *path) {
  if (ok) {
    RT_SetFileFailure(RT_FAILURE_NONE);
  } else {
    // Must be read before GetFileAttributesW, which can replace the last error.
    DWORD error = GetLastError();
    // Without a path there are no attributes to judge by, so access denied then counts as other.
    DWORD attributes = path ? GetFileAttributesW((const wchar_t *)path) : INVALID_FILE_ATTRIBUTES;
    RT_SetFileFailure(Kind(error, attributes));
    // Puts the error of the original call back, since RT_FileDelete reads it after this returns.
    SetLastError(error);
  }
  return ok;
}

// The test uses the raw handle, before FromFile turns the invalid value into null.
static RT_Handle NoteFileW(HANDLE h, const char16_t *path) {
  NoteW(h != INVALID_HANDLE_VALUE, path);
  return FromFile(h);
}

// The wide form of a path for one call; null for a null path or when memory runs out.
#define WPATH(var, text)     \
  RT_WideArg var##Arg(text); \
  const wchar_t *var = (const wchar_t *)var##Arg.get()

// Accepts two leading backslashes, as in "\\server\share", or a letter followed by a colon. A
// single leading slash of either kind gives 0.
int RT_IsAbsolutePath(const char *path) {
  if (!path || !path[0]) return 0;
  if (path[0] == '\\' && path[1] == '\\') return 1;
  char c = RT_FoldA(path[0]);
  return (c >= 'a' && c <= 'z' && path[1] == ':') ? 1 : 0;
}

static DWORD Access(uint32_t mode) {
  return ((mode & RT_FILE_READ) ? GENERIC_READ : 0) | ((mode & RT_FILE_WRITE) ? GENERIC_WRITE : 0);
}

// Other programs may read at the same time; they may write only when the mode asks for it. Delete
// sharing is not granted, so the file cannot be deleted or renamed while this handle is open.
static DWORD Share(uint32_t mode) {
  return FILE_SHARE_READ | ((mode & RT_FILE_SHARE_WRITE) ? FILE_SHARE_WRITE : 0);
}

static DWORD Flags(uint32_t mode) {
  return FILE_ATTRIBUTE_NORMAL | ((mode & RT_FILE_SEQUENTIAL) ? FILE_FLAG_SEQUENTIAL_SCAN : 0);
}

// OPEN_EXISTING means a missing file is a failure and is not created. When the path cannot be
// widened, null is returned and the recorded failure stays as it was.
RT_Handle RT_FileOpen(const char *path, uint32_t mode) {
  WPATH(w, path);
  if (!w) return nullptr;
  return NoteFileW(
      CreateFileW(w, Access(mode), Share(mode), nullptr, OPEN_EXISTING, Flags(mode), nullptr),
      (const char16_t *)w);
}

RT_Handle RT_FileOpenW(const char16_t *path, uint32_t mode) {
  if (!path) return nullptr;
  return NoteFileW(CreateFileW((const wchar_t *)path, Access(mode), Share(mode), nullptr,
                               OPEN_EXISTING, Flags(mode), nullptr),
                   path);
}

// CREATE_ALWAYS empties a file that already exists. Until the handle is closed, others can open
// the file for reading only.
RT_Handle RT_FileCreate(const char *path) {
  WPATH(w, path);
  if (!w) return nullptr;
  return NoteFileW(CreateFileW(w, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                               CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr),
                   (const char16_t *)w);
}

RT_Handle RT_FileCreateW(const char16_t *path) {
  if (!path) return nullptr;
  return NoteFileW(CreateFileW((const wchar_t *)path, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ,
                               nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr),
                   path);
}

// At the end of the file the result is 0 with *failed at 0; an error gives 0 with *failed at 1.
// Fewer bytes than asked for is no failure.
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
  if (!NoteW(wrote, nullptr)) return RT_ERR_FAIL;
  // NoteW has just recorded success, so a short write must overwrite that record with a failure.
  if (put != bytes) {
    RT_SetFileFailure(RT_FAILURE_OTHER);
    return RT_ERR_FAIL;
  }
  return RT_OK;
}

uint64_t RT_FileSeek(RT_Handle file, uint64_t offset) {
  LARGE_INTEGER to, at;
  // Win32 takes a signed offset, so anything above INT64_MAX would turn negative.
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

// Sets the end of the file at the current position, so call RT_FileSeek first. A position beyond
// the old end lengthens the file.
RT_Result RT_FileTruncate(RT_Handle file) {
  return (!Bad(file) && SetEndOfFile((HANDLE)file)) ? RT_OK : RT_ERR_FAIL;
}

RT_Result RT_FileClose(RT_Handle file) {
  return (!Bad(file) && CloseHandle((HANDLE)file)) ? RT_OK : RT_ERR_FAIL;
}

// Joins the two halves into one count of 100-nanosecond steps since 1601, the unit RT_SetFileTime
// takes back.
static uint64_t Time64(const FILETIME &ft) {
  return ((uint64_t)ft.dwHighDateTime << 32) | ft.dwLowDateTime;
}

// Reads the last write time; 0 stands for failure.
uint64_t RT_FileGetTime(RT_Handle file) {
  FILETIME ft;
  if (Bad(file) || !GetFileTime((HANDLE)file, nullptr, nullptr, &ft)) return 0;
  return Time64(ft);
}

RT_Result RT_FileDelete(const char *path, uint32_t flags) {
  WPATH(w, path);
  if (!w) return RT_ERR_REGISTRY;
  if (NoteW(DeleteFileW(w), (const char16_t *)w)) return RT_OK;
  // Still the error of DeleteFileW, because NoteW restores it. A missing file or folder gets its
  // own code, so callers can tell it from a refused delete.
  DWORD e = GetLastError();
  return (e == ERROR_FILE_NOT_FOUND || e == ERROR_PATH_NOT_FOUND) ? (RT_Result)RT_ERR_NOFILE
                                                                  : (RT_Result)RT_ERR_REGISTRY;
}

RT_Result RT_FileRename(const char *from, const char *to, int replace) {
  WPATH(wf, from);
  WPATH(wt, to);
  if (!wf || !wt) return RT_ERR_FAIL;
  // Without replace, an existing target makes the move fail. Copying is not allowed for, so a file
  // cannot be moved to another volume this way. A failure is classified by the attributes of the
  // source.
  return NoteW(MoveFileExW(wf, wt, replace ? MOVEFILE_REPLACE_EXISTING : 0), (const char16_t *)wf)
             ? RT_OK
             : RT_ERR_FAIL;
}

uint32_t RT_GetAttributes(const char *path) {
  WPATH(w, path);
  return w ? (uint32_t)GetFileAttributesW(w) : (uint32_t)RT_ATTR_INVALID;
}

RT_Result RT_SetAttributes(const char *path, uint32_t attributes) {
  WPATH(w, path);
  return (w && NoteW(SetFileAttributesW(w, attributes), (const char16_t *)w)) ? RT_OK : RT_ERR_FAIL;
}

RT_Result RT_SetFileTime(const char *path, uint64_t fileTime) {
  WPATH(w, path);
  if (!w) return RT_ERR_FAIL;
  // Backup semantics let this open folders as well as files, and asking only for attribute access
  // avoids needing the right to write data.
  HANDLE h = CreateFileW(w, FILE_WRITE_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                         OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (h == INVALID_HANDLE_VALUE) return RT_ERR_FAIL;
  FILETIME ft;
  ft.dwLowDateTime = (DWORD)fileTime;
  ft.dwHighDateTime = (DWORD)(fileTime >> 32);
  BOOL ok = SetFileTime(h, nullptr, nullptr, &ft);
  CloseHandle(h);
  return ok ? RT_OK : RT_ERR_FAIL;
}

// A folder gives 0, as does a path whose attributes cannot be read.
int RT_FileExists(const char *path) {
  WPATH(w, path);
  DWORD a = w ? GetFileAttributesW(w) : INVALID_FILE_ATTRIBUTES;
  return a != INVALID_FILE_ATTRIBUTES && !(a & FILE_ATTRIBUTE_DIRECTORY) ? 1 : 0;
}

// Compares volume serial number and file index instead of names, so two spellings or hard links of
// one file match. If either path cannot be opened, the answer is 0.
int RT_SameFile(const char *a, const char *b) {
  WPATH(wa, a);
  WPATH(wb, b);
  if (!wa || !wb) return 0;
  BY_HANDLE_FILE_INFORMATION ia, ib;
  bool same = false;
  // Zero access is enough to query identity and works beside other users of the file. Both handles
  // stay open until the comparison is done, because an index is sure to be unique only while its
  // file is open.
  HANDLE ha = CreateFileW(wa, 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                          OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  HANDLE hb = CreateFileW(wb, 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                          OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (ha != INVALID_HANDLE_VALUE && hb != INVALID_HANDLE_VALUE &&
      GetFileInformationByHandle(ha, &ia) && GetFileInformationByHandle(hb, &ib))
    same = ia.dwVolumeSerialNumber == ib.dwVolumeSerialNumber &&
           ia.nFileIndexHigh == ib.nFileIndexHigh && ia.nFileIndexLow == ib.nFileIndexLow;
  if (ha != INVALID_HANDLE_VALUE) CloseHandle(ha);
  if (hb != INVALID_HANDLE_VALUE) CloseHandle(hb);
  return same ? 1 : 0;
}

// Readers see either the old content or the new, since path itself is touched only by the final
// rename. A null data is fine when size is 0 and leaves an empty file.
RT_Result RT_FileReplace(const char *path, const void *data, size_t size) {
  if (!path || !*path) return RT_ERR_FAIL;
  // Process id and counter keep simultaneous calls apart: process 1234 replacing "a.cfg" first
  // uses "a.cfg.new1234-0". The file lies in the target's folder, so the rename stays on one
  // volume.
  static std::atomic<unsigned> serial{0};
  std::string tmpText = std::string(path) + ".new" + std::to_string(GetCurrentProcessId()) + "-" +
                        std::to_string(serial++);
  WPATH(tmp, tmpText.c_str());
  WPATH(w, path);
  if (!tmp || !w) return RT_ERR_FAIL;
  // CREATE_NEW fails if the name is taken, so a file left by someone else is not overwritten.
  HANDLE h =
      CreateFileW(tmp, GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return RT_ERR_FAIL;
  const char *at = static_cast<const char *>(data);
  bool ok = true;
  for (size_t left = size; ok && left > 0;) {
    // WriteFile takes a 32-bit count, so large data goes in pieces: 0x90000000 bytes are written
    // as 0x40000000 twice and then 0x10000000.
    DWORD chunk = left > 0x40000000 ? 0x40000000 : DWORD(left), done = 0;
    // A write that succeeds with no bytes would repeat forever, so it counts as failure.
    ok = WriteFile(h, at, chunk, &done, nullptr) && done > 0;
    at += done, left -= done;
  }
  // The call stands before "&& ok" so that flushing and closing happen even after a failed write.
  // The handle shares nothing, so it must be closed before the file can be renamed or deleted.
  ok = FlushFileBuffers(h) && ok;
  ok = CloseHandle(h) && ok;
  // A reader that has the old file open blocks the rename for the moment it reads.
  for (int attempt = 0; ok && attempt < 50; attempt++) {
    if (MoveFileExW(tmp, w, MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) return RT_OK;
    DWORD e = GetLastError();
    // Only errors that a passing reader can cause are worth another try; 50 attempts with 10 ms
    // pauses wait about half a second in all.
    if (e != ERROR_SHARING_VIOLATION && e != ERROR_ACCESS_DENIED && e != ERROR_LOCK_VIOLATION)
      break;
    Sleep(10);
  }
  // Reached on each failure after the temporary file was created, so it is not left behind.
  DeleteFileW(tmp);
  return RT_ERR_FAIL;
}

// The mode is widened too, because _wfopen takes both arguments as wide text. The caller closes
// the stream with fclose.
std::FILE *RT_StreamOpen(const char *path, const char *mode) {
  if (!path || !*path || !mode) return nullptr;
  WPATH(w, path);
  WPATH(m, mode);
  return (w && m) ? _wfopen(w, m) : nullptr;
}

// Creates the last folder of the path only; its parent must exist.
RT_Result RT_DirCreate(const char *path) {
  WPATH(w, path);
  if (!w) return RT_ERR_FAIL;
  if (CreateDirectoryW(w, nullptr)) {
    RT_SetFileFailure(RT_FAILURE_NONE);
    return RT_OK;
  }
  // A folder that is already there counts as success, also when another program created it a
  // moment earlier. A file of that name is a failure.
  DWORD a = GetFileAttributesW(w);
  bool ok = a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY);
  RT_SetFileFailure(ok ? RT_FAILURE_NONE : RT_FAILURE_OTHER);
  return ok ? RT_OK : RT_ERR_FAIL;
}

// Windows removes only an empty folder. The outcome is not recorded for RT_FileLastFailure.
RT_Result RT_DirRemove(const char *path) {
  WPATH(w, path);
  return (w && RemoveDirectoryW(w)) ? RT_OK : RT_ERR_FAIL;
}

// ---------------------------------------------------------------------------
// Enumeration: a folder (every entry) or a folder with a wildcard pattern.
// ---------------------------------------------------------------------------
struct WFind {
  HANDLE h;
};

// A found entry into out; false for "." and "..", and for a name that does not fit.
static bool Take(const WIN32_FIND_DATAW &w, RT_FindData *out) {
  // Filtered even when out is null, so a caller that only counts entries does not count these two.
  if (!wcscmp(w.cFileName, L".") || !wcscmp(w.cFileName, L"..")) return false;
  if (out) {
    if (!RT_WideAnswerToText(out->name, sizeof out->name, w.cFileName)) return false;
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
  // Only the part after the last slash is searched for wildcards, as that is where a pattern may
  // stand.
  for (const char *p = last; *p; p++)
    if (*p == '*' || *p == '?') wild = true;
  // Three extra bytes cover the longest addition: a backslash, a star and the terminator.
  char *pattern = (char *)RT_Alloc(n + 3, "Find pattern", "RT  ");
  if (!pattern) return nullptr;
  RT_StrCpy(pattern, dir);
  if (!wild) {
    // "C:\a" becomes "C:\a\*", while "C:\a\" gets only the star. An empty dir becomes "*", the
    // current folder.
    if (n && dir[n - 1] != '\\' && dir[n - 1] != '/') pattern[n++] = '\\';
    pattern[n++] = '*';
    pattern[n] = 0;
  }
  WPATH(wide, pattern);
  RT_Free(pattern);
  if (!wide) return nullptr;
  WIN32_FIND_DATAW w;
  HANDLE h = FindFirstFileW(wide, &w);
  if (h == INVALID_HANDLE_VALUE) return nullptr;
  // Moves on to the first entry Take accepts. A folder holding only "." and ".." closes the search
  // and returns null, just as a failed search does.
  while (!Take(w, first)) {
    if (!FindNextFileW(h, &w)) {
      FindClose(h);
      return nullptr;
    }
  }
  WFind *f = new (std::nothrow) WFind{h};
  // Without the WFind nobody could close the search later, so it is closed here and null is
  // returned.
  if (!f) FindClose(h);
  return f;
}

// Returns 0 at the end and on an error alike. The search remains open, so RT_FindClose is still
// due.
int RT_FindNext(RT_Handle find, RT_FindData *next) {
  if (Bad(find)) return 0;
  WIN32_FIND_DATAW w;
  do {
    if (!FindNextFileW(((WFind *)find)->h, &w)) return 0;
  } while (!Take(w, next));
  return 1;
}

// Ends the search and frees the WFind, so the handle must not be used again.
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
  wchar_t w[MAX_PATH * 4];
  DWORD r = GetCurrentDirectoryW(MAX_PATH * 4, w);
  // When the buffer is too small the result is the size needed and w holds no path, so that case
  // must not go on.
  if (r == 0 || r >= MAX_PATH * 4) return 0;
  return RT_WideAnswerToText(dst, cap, w);
}

// cap counts char16_t units with the terminator: "C:\" needs cap 4. A smaller cap gives 0.
uint32_t RT_GetCurrentDirW(char16_t *dst, uint32_t cap) {
  if (!dst || !cap) return 0;
  DWORD r = GetCurrentDirectoryW(cap, (wchar_t *)dst);
  return (r == 0 || r >= cap) ? 0 : r;
}

RT_Result RT_SetCurrentDir(const char *path) {
  WPATH(w, path);
  return (w && SetCurrentDirectoryW(w)) ? RT_OK : RT_ERR_FAIL;
}

RT_Result RT_SetCurrentDirW(const char16_t *path) {
  return (path && SetCurrentDirectoryW((const wchar_t *)path)) ? RT_OK : RT_ERR_FAIL;
}

RT_Result RT_GetDiskFree(const char *path, uint64_t *freeBytes) {
  ULARGE_INTEGER avail;
  WPATH(w, path);
  // Takes the figure available to the calling user, which can be below the volume's free space
  // when quotas apply. *freeBytes is set only on success.
  if (!w || !freeBytes || !GetDiskFreeSpaceExW(w, &avail, nullptr, nullptr)) return RT_ERR_FAIL;
  *freeBytes = avail.QuadPart;
  return RT_OK;
}

uint32_t RT_GetTempDir(char *dst, uint32_t cap) {
  if (!dst || !cap) return 0;
  wchar_t w[MAX_PATH + 1];
  DWORD r = GetTempPathW(MAX_PATH + 1, w);
  // A result above MAX_PATH is the size needed, not a length, and w is then not filled.
  if (r == 0 || r > MAX_PATH) return 0;
  return RT_WideAnswerToText(dst, cap, w);
}

// ---------------------------------------------------------------------------
// Entry kinds and real paths
// ---------------------------------------------------------------------------
RT_Result RT_GetEntryInfo(const char *path, RT_EntryInfo *info) {
  *info = {};
  // info is cleared before this test, so failures leave it zeroed; it must not be null.
  if (!path || !*path) return RT_ERR_FAIL;
  WPATH(w, path);
  if (!w) return RT_ERR_FAIL;
  DWORD a = GetFileAttributesW(w);
  if (a == INVALID_FILE_ATTRIBUTES) return RT_ERR_FAIL;
  bool folder = (a & FILE_ATTRIBUTE_DIRECTORY) != 0;
  // Attributes describe the path itself, so a link is seen as a link here; the open below follows
  // it to its target.
  info->type = (a & FILE_ATTRIBUTE_REPARSE_POINT) ? RT_ENTRY_LINK
               : folder                           ? RT_ENTRY_FOLDER
                                                  : RT_ENTRY_FILE;
  // Success with read access is what sets readable. The second try asks for no access, so an entry
  // that may not be read can still be identified.
  HANDLE h = CreateFileW(w, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                         nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (h == INVALID_HANDLE_VALUE)
    h = CreateFileW(w, 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                    OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  else
    info->readable = 1;
  if (h == INVALID_HANDLE_VALUE) {
    // Neither open worked. A plain entry is its own target, while a link keeps the zeroed target.
    if (info->type != RT_ENTRY_LINK) info->target = info->type;
    return RT_OK;  // a link whose target is missing
  }
  BY_HANDLE_FILE_INFORMATION fi;
  if (GetFileInformationByHandle(h, &fi)) {
    bool dir = (fi.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    info->target = dir                                ? RT_ENTRY_FOLDER
                   : GetFileType(h) == FILE_TYPE_DISK ? RT_ENTRY_FILE
                                                      : RT_ENTRY_OTHER;
    // Volume and index together identify the target, by the same values that RT_SameFile compares.
    info->device = fi.dwVolumeSerialNumber;
    info->id = (uint64_t)fi.nFileIndexHigh << 32 | fi.nFileIndexLow;
  }
  CloseHandle(h);
  return RT_OK;
}

uint32_t RT_GetRealPath(const char *path, char *dst, uint32_t cap) {
  if (!path || !dst) return 0;
  WPATH(w, path);
  if (!w) return 0;
  HANDLE h = CreateFileW(w, 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                         OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (h == INVALID_HANDLE_VALUE) return 0;
  wchar_t wbuf[1024];
  DWORD wn = GetFinalPathNameByHandleW(h, wbuf, 1024, FILE_NAME_NORMALIZED);
  CloseHandle(h);
  // A result of 1024 or more is the size needed, so longer paths give 0.
  if (wn == 0 || wn >= 1024) return 0;
  // At most 1023 units arrive, each needing no more than 3 UTF-8 bytes, so 3069 and the terminator
  // fit.
  char buf[4096];
  if (!RT_WideAnswerToText(buf, sizeof buf, wbuf)) return 0;
  const char *p = buf;
  if (strncmp(p, "\\\\?\\UNC\\", 8) == 0) {
    // Skips to the C of UNC and makes it a backslash, so "\\?\UNC\server\share" reads
    // "\\server\share". Testing this prefix first matters, since the shorter one below matches it
    // too.
    p += 6;
    buf[6] = '\\';
  } else if (strncmp(p, "\\\\?\\", 4) == 0) {
    p += 4;
  }
  uint32_t len = RT_StrLen(p);
  // A path that does not fit gives 0 and leaves dst untouched instead of being cut.
  if (len + 1 > cap) return 0;
  RT_StrCpy(dst, p);
  return len;
}
