// POSIX file services: backslashes become slashes, the read-only state is the owner's
// write permission.
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "se_file.h"

static std::string NativePath(const char *path) {
  std::string p = path ? path : "";
  for (char &c : p)
    if (c == '\\') c = '/';
  return p;
}

std::FILE *SE_FileOpen(const char *path, const char *mode) {
  std::string p = NativePath(path);
  if (p.empty()) return nullptr;
  return std::fopen(p.c_str(), mode);
}

int SE_FileExists(const char *path) {
  struct stat st;
  return stat(NativePath(path).c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

int SE_FileIsReadOnly(const char *path) {
  struct stat st;
  if (stat(NativePath(path).c_str(), &st) != 0) return 0;
  return (st.st_mode & S_IWUSR) == 0;
}

int SE_FileClearReadOnly(const char *path) {
  std::string p = NativePath(path);
  struct stat st;
  if (stat(p.c_str(), &st) != 0) return 0;
  return chmod(p.c_str(), st.st_mode | S_IWUSR) == 0;
}

int SE_FileRemove(const char *path) { return unlink(NativePath(path).c_str()) == 0; }
