// POSIX file services: backslashes become slashes, the read-only state is the owner's
// write permission.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <string>

#include "se_file.h"

// Maps the exporter's file calls onto POSIX ones, each passing its path through NativePath first,
// which turns a null path into an empty one. Results are 1 or 0, or a null stream. SE_FileReplace
// writes a complete temporary file and renames it over the target, so a failed write leaves the
// old file intact.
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

// A path that cannot be examined counts as writable, so a new file can be created.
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

int SE_FileReplace(const char *path, const void *data, size_t size) {
  std::string p = NativePath(path);
  if (p.empty() || SE_FileIsReadOnly(path)) return 0;  // a read-only file stays as it is
  static std::atomic<unsigned> serial{0};
  // Process id and counter keep names of parallel calls apart; the same directory keeps the rename
  // within one file system.
  std::string tmp = p + ".new" + std::to_string(getpid()) + "-" + std::to_string(serial++);
  int fd = open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (fd < 0) return 0;
  const char *at = static_cast<const char *>(data);
  bool ok = true;
  for (size_t left = size; ok && left > 0;) {
    ssize_t n = write(fd, at, left);
    if (n < 0 && errno == EINTR) continue;
    ok = n > 0;
    if (ok) at += n, left -= size_t(n);
  }
  // Both calls come first in their expressions so they run even after a failed write.
  ok = fsync(fd) == 0 && ok;
  ok = close(fd) == 0 && ok;
  if (ok && rename(tmp.c_str(), p.c_str()) == 0) return 1;
  unlink(tmp.c_str());
  return 0;
}
