// Win32 file services over the ANSI file functions (paths are in the host's code page).
#include <windows.h>

#include <atomic>
#include <string>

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

// The new contents go to a temporary file beside the target, which is then renamed over it, so the
// old file stays as it was until everything is written. 1 means the rename succeeded; a failure
// after the temporary file was made deletes it.
int SE_FileReplace(const char *path, const void *data, size_t size) {
  if (!path || !*path) return 0;
  static std::atomic<unsigned> serial{0};
  // Process id plus counter keep parallel writers apart, and CREATE_NEW refuses a name already in
  // use.
  std::string tmp = std::string(path) + ".new" + std::to_string(GetCurrentProcessId()) + "-" +
                    std::to_string(serial++);
  HANDLE h = CreateFileA(tmp.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL,
                         nullptr);
  if (h == INVALID_HANDLE_VALUE) return 0;
  const char *at = static_cast<const char *>(data);
  bool ok = true;
  for (size_t left = size; ok && left > 0;) {
    // WriteFile counts in a DWORD, so 2.5 GiB goes out as 1, 1 and 0.5 GiB.
    DWORD chunk = left > 0x40000000 ? 0x40000000 : DWORD(left), done = 0;
    ok = WriteFile(h, at, chunk, &done, nullptr) && done > 0;
    at += done, left -= done;
  }
  // The calls stand left of && so that they run even after a failed write: the handle must be
  // closed before the rename or the delete.
  ok = FlushFileBuffers(h) && ok;
  ok = CloseHandle(h) && ok;
  // A reader that has the old file open blocks the rename for the moment it reads.
  for (int attempt = 0; ok && attempt < 50; attempt++) {
    if (MoveFileExA(tmp.c_str(), path, MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
      return 1;
    DWORD e = GetLastError();
    if (e != ERROR_SHARING_VIOLATION && e != ERROR_ACCESS_DENIED && e != ERROR_LOCK_VIOLATION)
      break;
    Sleep(10);
  }
  DeleteFileA(tmp.c_str());
  return 0;
}
