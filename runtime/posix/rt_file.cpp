// rt_file.cpp (posix) - files, folders, enumeration, current directory, free space and
// the temporary folder, with Windows' path rules: '\' separates folders, each path
// component is matched without regard to case when no exact match exists, and a file
// without write permission is read-only (opening it for writing, replacing or deleting
// it fails, also for root).
#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>

#include "rt_posix.h"

// ---------------------------------------------------------------------------
// Paths
// ---------------------------------------------------------------------------
static bool SameFolded(const char *a, const char *b) {
  for (; *a && *b; a++, b++)
    if (RT_FoldA(*a) != RT_FoldA(*b)) return false;
  // The loop stops at the end of the shorter name, so the names are equal only if both have ended:
  // "map" and "maps" differ here.
  return *a == *b;
}

// Finds the spelling a path has on disk, trying the exact name, then the leaf inside an existing
// folder, then each component in turn. Parts that match nothing stay as the caller wrote them, so
// the result also serves for a file or folder about to be created. Null gives an empty path.
std::string RT_PosixPath(const char *path) {
  std::string in = path ? path : "";
  for (char &c : in)
    if (c == '\\') c = '/';
  // Fast paths: the exact name exists, or its folder does and only the leaf may differ
  // in case. Both give what the walk below gives.
  struct stat st;
  // lstat lets a link whose target is missing count as an existing name.
  if (!in.empty() && lstat(in.c_str(), &st) == 0) return in;
  size_t slash = in.find_last_of('/');
  // A name directly under the root would give an empty parent, and a trailing slash an empty leaf;
  // both are left to the walk.
  if (slash != std::string::npos && slash > 0 && slash + 1 < in.size()) {
    std::string parent = in.substr(0, slash);
    std::string leaf = in.substr(slash + 1);
    if (leaf != "." && leaf != ".." && lstat(parent.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
      if (DIR *d = opendir(parent.c_str())) {
        while (dirent *e = readdir(d)) {
          if (SameFolded(e->d_name, leaf.c_str())) {
            leaf = e->d_name;
            break;
          }
        }
        closedir(d);
      }
      // When no entry matched, leaf still holds the name asked for.
      return parent + "/" + leaf;
    }
  }
  // With /data/maps on disk, \Data\MAPS\new.txt becomes /data/maps/new.txt: the first two
  // components are replaced by the entries found, and the last one, which has no match, is kept.
  std::string out;
  size_t i = 0;
  if (!in.empty() && in[0] == '/') {
    out.push_back('/');
    while (i < in.size() && in[i] == '/') i++;
  }
  bool matching = true;  // once a component is missing, nothing below it exists
  while (i < in.size()) {
    size_t j = in.find('/', i);
    if (j == std::string::npos) j = in.size();
    std::string comp = in.substr(i, j - i);
    i = j;
    while (i < in.size() && in[i] == '/') i++;
    if (comp.empty()) continue;
    std::string candidate = out + comp;
    // "." and ".." name folders by position and not by spelling, so they are never looked up.
    if (matching && comp != "." && comp != ".." && lstat(candidate.c_str(), &st) != 0) {
      matching = false;
      if (DIR *d = opendir(out.empty() ? "." : out.c_str())) {
        while (dirent *e = readdir(d)) {
          if (SameFolded(e->d_name, comp.c_str())) {
            // The name is copied before closedir, because the entry belongs to the open folder
            // stream.
            candidate = out + e->d_name;
            matching = true;
            break;
          }
        }
        closedir(d);
      }
    }
    out = candidate;
    // A slash goes between components, and also after the last one if the input ended with one.
    if (i < in.size() || (!in.empty() && in.back() == '/')) out += '/';
  }
  return out;
}

int RT_IsAbsolutePath(const char *path) {
  if (!path || !path[0]) return 0;
  // A leading slash or a double backslash counts as absolute, a single leading backslash does not.
  if (path[0] == '/' || (path[0] == '\\' && path[1] == '\\')) return 1;
  char c = RT_FoldA(path[0]);
  return (c >= 'a' && c <= 'z' && path[1] == ':') ? 1 : 0;
}

uint64_t RT_PosixFileTime(int64_t seconds, long nanoseconds) {
  // Windows file times count steps of 100 ns from 1601, and 11644473600 is the number of seconds
  // from there to 1970. Second 0 of Unix time therefore gives 116444736000000000.
  return (uint64_t)(seconds + 11644473600LL) * 10000000ULL + (uint64_t)(nanoseconds / 100);
}

static timespec FromFileTime(uint64_t ft) {
  int64_t t = (int64_t)ft - 116444736000000000LL;
  int64_t sec = t / 10000000, rem = t % 10000000;
  // Division rounds toward zero, but tv_nsec may not be negative. One step before 1970, t is -1,
  // giving sec 0 and rem -1; the correction makes that sec -1 and rem 9999999, thus 999999900 ns.
  if (rem < 0) {
    rem += 10000000;
    sec--;
  }
  timespec ts;
  ts.tv_sec = (time_t)sec;
  ts.tv_nsec = (long)(rem * 100);
  return ts;
}

static bool IsReadOnly(const struct stat &st) {
  // Read-only means that owner, group and others all lack the write bit: 0444 is read-only, 0644
  // is not. Folders, devices and pipes never are.
  return S_ISREG(st.st_mode) && (st.st_mode & 0222) == 0;
}

static std::string WidePath(const char16_t *path) {
  // The first call only measures. The count leaves out the closing zero, so the second call is
  // given n + 1, the extra place being the string's own terminator.
  uint32_t n = RT_Utf16ToUtf8(nullptr, 0, path);
  std::string s(n, '\0');
  RT_Utf16ToUtf8(s.data(), (size_t)n + 1, path);
  return s;
}

// ---------------------------------------------------------------------------
// Files
// ---------------------------------------------------------------------------
struct PFile {
  // PFind starts with the same kind of tag, by which a handle is told apart before it is cast;
  // keep it first in both.
  uint32_t kind;
  int fd;
};

static RT_Handle NewFile(int fd) {
  PFile *f = new (std::nothrow) PFile{RT_KIND_FILE, fd};
  // The descriptor belongs to this function from the call on: it is closed when no handle can be
  // made, so callers just return the result.
  if (!f) close(fd);
  return f;
}

static PFile *AsFile(RT_Handle h) { return RT_KindOf(h) == RT_KIND_FILE ? (PFile *)h : nullptr; }

static RT_Handle FileOpen(const char *path, uint32_t mode) {
  if (!path) return nullptr;
  std::string p = RT_PosixPath(path);
  bool rd = mode & RT_FILE_READ, wr = mode & RT_FILE_WRITE;
  // With neither mode bit set the file is opened for reading.
  int flags = (rd && wr) ? O_RDWR : wr ? O_WRONLY : O_RDONLY;
  struct stat st;
  // A missing file ends here, so opening never creates one. stat follows links, so a link to a
  // folder is refused as well.
  if (stat(p.c_str(), &st) != 0 || S_ISDIR(st.st_mode)) return nullptr;
  if (wr && IsReadOnly(st)) return nullptr;
  int fd = open(p.c_str(), flags | O_CLOEXEC);
  if (fd < 0) return nullptr;
  return NewFile(fd);
}

RT_Handle RT_FileOpenW(const char16_t *path, uint32_t mode) {
  if (!path) return nullptr;
  // Goes through the public function and not FileOpen, so that the failure reason is recorded for
  // wide paths too.
  return RT_FileOpen(WidePath(path).c_str(), mode);
}

static RT_Handle FileCreate(const char *path) {
  if (!path) return nullptr;
  std::string p = RT_PosixPath(path);
  struct stat st;
  // Only an existing target can be refused; a failing stat means that open may create the file.
  if (stat(p.c_str(), &st) == 0 && (S_ISDIR(st.st_mode) || IsReadOnly(st))) return nullptr;
  int fd = open(p.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) return nullptr;
  return NewFile(fd);
}

RT_Handle RT_FileCreateW(const char16_t *path) {
  if (!path) return nullptr;
  return RT_FileCreate(WidePath(path).c_str());
}

uint32_t RT_FileRead(RT_Handle file, void *buffer, uint32_t bytes, int *failed) {
  if (failed) *failed = 0;
  PFile *f = AsFile(file);
  // A null buffer is accepted for zero bytes, which reads nothing and is no failure.
  if (!f || (!buffer && bytes)) {
    if (failed) *failed = 1;
    return 0;
  }
  uint32_t done = 0;
  while (done < bytes) {
    ssize_t n = read(f->fd, (char *)buffer + done, bytes - done);
    // A signal interrupted the call before any data moved, so the same read is tried again.
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      // Bytes read before the error still count in the result, so a caller must look at *failed
      // and not only at the count.
      if (failed) *failed = 1;
      break;
    }
    // End of file: the short count is returned with *failed still 0.
    if (n == 0) break;
    done += (uint32_t)n;
  }
  return done;
}

static RT_Result FileWrite(RT_Handle file, const void *buffer, uint32_t bytes) {
  PFile *f = AsFile(file);
  if (!f || (!buffer && bytes)) return RT_ERR_FAIL;
  uint32_t done = 0;
  while (done < bytes) {
    ssize_t n = write(f->fd, (const char *)buffer + done, bytes - done);
    if (n < 0 && errno == EINTR) continue;
    // A write of zero bytes counts as a failure, since the loop would otherwise never end. What
    // was written before stays in the file.
    if (n <= 0) return RT_ERR_FAIL;
    done += (uint32_t)n;
  }
  return RT_OK;
}

uint64_t RT_FileSeek(RT_Handle file, uint64_t offset) {
  PFile *f = AsFile(file);
  // off_t is signed, so a larger offset would turn negative in the cast.
  if (!f || offset > (uint64_t)INT64_MAX) return RT_BAD_POS;
  off_t r = lseek(f->fd, (off_t)offset, SEEK_SET);
  return r < 0 ? RT_BAD_POS : (uint64_t)r;
}

uint64_t RT_FileSize(RT_Handle file) {
  PFile *f = AsFile(file);
  struct stat st;
  if (!f || fstat(f->fd, &st) != 0) return RT_BAD_POS;
  return (uint64_t)st.st_size;
}

RT_Result RT_FileFlush(RT_Handle file) {
  PFile *f = AsFile(file);
  return (f && fsync(f->fd) == 0) ? RT_OK : RT_ERR_FAIL;
}

RT_Result RT_FileTruncate(RT_Handle file) {
  PFile *f = AsFile(file);
  if (!f) return RT_ERR_FAIL;
  // The file is cut, or extended with zeros, at the current position, which the caller sets
  // beforehand with RT_FileSeek.
  off_t at = lseek(f->fd, 0, SEEK_CUR);
  return (at >= 0 && ftruncate(f->fd, at) == 0) ? RT_OK : RT_ERR_FAIL;
}

RT_Result RT_FileClose(RT_Handle file) {
  PFile *f = AsFile(file);
  if (!f) return RT_ERR_FAIL;
  // The handle is freed whatever close answers, so after a failure it must not be closed a second
  // time.
  int r = close(f->fd);
  f->kind = RT_KIND_DEAD;
  delete f;
  return r == 0 ? RT_OK : RT_ERR_FAIL;
}

uint64_t RT_FileGetTime(RT_Handle file) {
  PFile *f = AsFile(file);
  struct stat st;
  if (!f || fstat(f->fd, &st) != 0) return 0;
  return RT_PosixFileTime(st.st_mtim.tv_sec, st.st_mtim.tv_nsec);
}

static RT_Result FileDelete(const char *path) {
  if (!path) return RT_ERR_REGISTRY;
  std::string p = RT_PosixPath(path);
  struct stat st;
  // A name that does not exist gets its own result, RT_ERR_NOFILE, apart from files that exist but
  // cannot be removed.
  if (lstat(p.c_str(), &st) != 0)
    return (errno == ENOENT || errno == ENOTDIR) ? (RT_Result)RT_ERR_NOFILE
                                                 : (RT_Result)RT_ERR_REGISTRY;
  // Only what DeleteFile removes: a file or a link (never what it points at). A folder, a
  // device node, a pipe or a socket is no file to delete.
  if (!(S_ISREG(st.st_mode) || S_ISLNK(st.st_mode)) || IsReadOnly(st)) return RT_ERR_REGISTRY;
  return unlink(p.c_str()) == 0 ? RT_OK : RT_ERR_REGISTRY;
}

static RT_Result FileRename(const char *from, const char *to, int replace) {
  if (!from || !to) return RT_ERR_FAIL;
  std::string a = RT_PosixPath(from), b = RT_PosixPath(to);
  struct stat st;
  if (lstat(a.c_str(), &st) != 0) return RT_ERR_FAIL;
  // rename would silently replace an existing file, so the target is checked first. A read-only
  // target is refused even when replace is set.
  if (lstat(b.c_str(), &st) == 0) {
    if (!replace || S_ISDIR(st.st_mode) || IsReadOnly(st)) return RT_ERR_FAIL;
  }
  return rename(a.c_str(), b.c_str()) == 0 ? RT_OK : RT_ERR_FAIL;
}

static uint32_t Attributes(const struct stat &st) {
  if (S_ISDIR(st.st_mode)) return RT_ATTR_DIRECTORY;
  return RT_ATTR_ARCHIVE | (IsReadOnly(st) ? (uint32_t)RT_ATTR_READONLY : 0u);
}

uint32_t RT_GetAttributes(const char *path) {
  if (!path) return RT_ATTR_INVALID;
  struct stat st;
  // stat follows links, so the attributes are those of the target, and a link without one gives
  // RT_ATTR_INVALID.
  if (stat(RT_PosixPath(path).c_str(), &st) != 0) return RT_ATTR_INVALID;
  return Attributes(st);
}

static RT_Result SetAttributes(const char *path, uint32_t attributes) {
  if (!path) return RT_ERR_FAIL;
  std::string p = RT_PosixPath(path);
  struct stat st;
  if (stat(p.c_str(), &st) != 0) return RT_ERR_FAIL;
  if (S_ISDIR(st.st_mode)) return RT_OK;  // read-only means nothing for a folder
  // Keeps the permission bits without the file type. Setting read-only turns 0664 into 0444;
  // clearing it turns 0444 into 0644, giving back the owner's write bit alone. A file that has
  // some write bit already keeps its mode.
  mode_t m = st.st_mode & 07777;
  if (attributes & RT_ATTR_READONLY)
    m &= ~(mode_t)0222;
  else if ((m & 0222) == 0)
    m |= S_IWUSR;
  return chmod(p.c_str(), m) == 0 ? RT_OK : RT_ERR_FAIL;
}

RT_Result RT_SetFileTime(const char *path, uint64_t fileTime) {
  if (!path) return RT_ERR_FAIL;
  timespec ts[2];
  ts[0].tv_sec = 0;
  // The first entry is the access time, which is left as it is; only the modification time
  // changes.
  ts[0].tv_nsec = UTIME_OMIT;
  ts[1] = FromFileTime(fileTime);
  return utimensat(AT_FDCWD, RT_PosixPath(path).c_str(), ts, 0) == 0 ? RT_OK : RT_ERR_FAIL;
}

int RT_FileExists(const char *path) {
  // Regular files only: a device or a pipe is no file to replace or delete.
  struct stat st;
  return path && stat(RT_PosixPath(path).c_str(), &st) == 0 && S_ISREG(st.st_mode) ? 1 : 0;
}

int RT_SameFile(const char *a, const char *b) {
  if (!a || !b) return 0;
  struct stat sa, sb;
  // Compares device and inode, so two hard links, or a link and its target, are the same file. If
  // either path is missing the answer is 0.
  return stat(RT_PosixPath(a).c_str(), &sa) == 0 && stat(RT_PosixPath(b).c_str(), &sb) == 0 &&
         sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

RT_Result RT_FileReplace(const char *path, const void *data, size_t size) {
  if (!path || !*path) return RT_ERR_FAIL;
  std::string p = RT_PosixPath(path);
  struct stat st;
  if (stat(p.c_str(), &st) == 0 && IsReadOnly(st)) return RT_ERR_FAIL;  // stays as it is
  static std::atomic<unsigned> serial{0};
  // The new content is written beside the target because rename cannot cross file systems. The
  // process id and the serial keep processes and calls apart, and O_EXCL refuses a name already in
  // use.
  std::string tmp = p + ".new" + std::to_string(getpid()) + "-" + std::to_string(serial++);
  int fd = open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (fd < 0) return RT_ERR_FAIL;
  const char *at = static_cast<const char *>(data);
  bool ok = true;
  // With size 0 the loop is skipped and the target is replaced by an empty file.
  for (size_t left = size; ok && left > 0;) {
    ssize_t n = write(fd, at, left);
    if (n < 0 && errno == EINTR) continue;
    ok = n > 0;
    if (ok) at += n, left -= size_t(n);
  }
  // fsync and close stand left of the && so that both run even after a failed write; turned round,
  // a failure would leave the descriptor open.
  ok = fsync(fd) == 0 && ok;
  ok = close(fd) == 0 && ok;
  // The target changes only in this one step, after the data has been flushed, so a reader finds
  // either the old content or all of the new.
  if (ok && rename(tmp.c_str(), p.c_str()) == 0) return RT_OK;
  unlink(tmp.c_str());
  return RT_ERR_FAIL;
}

std::FILE *RT_StreamOpen(const char *path, const char *mode) {
  if (!path || !*path || !mode) return nullptr;
  std::string p = RT_PosixPath(path);
  return std::fopen(p.c_str(), mode);
}

// ---------------------------------------------------------------------------
// Folders
// ---------------------------------------------------------------------------
static RT_Result DirCreate(const char *path) {
  if (!path) return RT_ERR_FAIL;
  std::string p = RT_PosixPath(path);
  if (mkdir(p.c_str(), 0777) == 0) return RT_OK;
  struct stat st;
  // errno is tested before stat, which could change it. A folder that already exists counts as
  // created; a file of that name does not.
  return (errno == EEXIST && stat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) ? RT_OK
                                                                               : RT_ERR_FAIL;
}

RT_Result RT_DirRemove(const char *path) {
  if (!path) return RT_ERR_FAIL;
  return rmdir(RT_PosixPath(path).c_str()) == 0 ? RT_OK : RT_ERR_FAIL;
}

struct PFind {
  uint32_t kind;
  DIR *dir;
  std::string pattern;  // empty: every entry
};

// Windows wildcards, without regard to case; "*.*" matches every name.
static bool Wild(const char *p, const char *s) {
  if (!*p) return !*s;
  if (*p == '*') {
    // Lets the star take zero characters, then one more each round, until the rest of the pattern
    // fits. For "*.qmx" and "a.QMX" the first round fails at 'a' and the second matches ".QMX".
    for (;; s++) {
      if (Wild(p + 1, s)) return true;
      if (!*s) return false;
    }
  }
  // Any pattern character other than a star, '?' included, needs a character to stand for.
  if (!*s) return false;
  if (*p != '?' && RT_FoldA(*p) != RT_FoldA(*s)) return false;
  return Wild(p + 1, s + 1);
}

static bool NextEntry(PFind *f, RT_FindData *out) {
  while (dirent *e = readdir(f->dir)) {
    const char *n = e->d_name;
    if (!strcmp(n, ".") || !strcmp(n, "..")) continue;
    // A name that does not fit is left out, since a shortened one would name no file or the wrong
    // one.
    if (strlen(n) >= sizeof out->name) continue;
    if (!f->pattern.empty() && !Wild(f->pattern.c_str(), n)) continue;
    struct stat st;
    // The target of a link is described if there is one; otherwise the link itself is. An entry
    // that disappeared since readdir fails both calls and is passed over.
    if (fstatat(dirfd(f->dir), n, &st, 0) != 0 &&
        fstatat(dirfd(f->dir), n, &st, AT_SYMLINK_NOFOLLOW) != 0)
      continue;
    if (out) {
      RT_StrLCpy(out->name, sizeof out->name, n);
      out->attributes = Attributes(st);
      out->size = S_ISDIR(st.st_mode) ? 0 : (uint64_t)st.st_size;
      out->writeTime = RT_PosixFileTime(st.st_mtim.tv_sec, st.st_mtim.tv_nsec);
    }
    return true;
  }
  return false;
}

RT_Handle RT_FindOpen(const char *dir, RT_FindData *first) {
  if (!dir) return nullptr;
  std::string d = dir, pattern;
  size_t cut = d.find_last_of("\\/");
  std::string last = cut == std::string::npos ? d : d.substr(cut + 1);
  if (last.find_first_of("*?") != std::string::npos) {
    // "*.*" has to match names without a dot as well, which Wild alone would not do.
    pattern = last == "*.*" ? "*" : last;
    d = cut == std::string::npos ? "." : d.substr(0, cut + 1);
  }
  std::string p = RT_PosixPath(d.c_str());
  DIR *h = opendir(p.empty() ? "." : p.c_str());
  if (!h) return nullptr;
  PFind *f = new (std::nothrow) PFind{RT_KIND_FIND, h, pattern};
  if (!f) {
    closedir(h);
    return nullptr;
  }
  // A folder without a matching entry gives null just like one that cannot be opened, so an open
  // search has always delivered its first entry.
  if (!NextEntry(f, first)) {
    RT_FindClose(f);
    return nullptr;
  }
  return f;
}

int RT_FindNext(RT_Handle find, RT_FindData *next) {
  if (RT_KindOf(find) != RT_KIND_FIND) return 0;
  return NextEntry((PFind *)find, next) ? 1 : 0;
}

void RT_FindClose(RT_Handle find) {
  if (RT_KindOf(find) != RT_KIND_FIND) return;
  PFind *f = (PFind *)find;
  closedir(f->dir);
  f->kind = RT_KIND_DEAD;
  delete f;
}

// ---------------------------------------------------------------------------
// Current directory, free space, temporary folder
// ---------------------------------------------------------------------------
uint32_t RT_GetCurrentDir(char *dst, uint32_t cap) {
  char buf[PATH_MAX];
  if (!dst || !getcwd(buf, sizeof buf)) return 0;
  uint32_t n = RT_StrLen(buf);
  // A buffer that is too small gives 0 and is not written to: /tmp has length 4 and needs a cap of
  // 5.
  if (n + 1 > cap) return 0;
  RT_StrCpy(dst, buf);
  return n;
}

uint32_t RT_GetCurrentDirW(char16_t *dst, uint32_t cap) {
  char buf[PATH_MAX];
  if (!dst || !getcwd(buf, sizeof buf)) return 0;
  // Counts UTF-16 units, which can be fewer than the bytes in buf.
  uint32_t n = RT_Utf8ToUtf16(nullptr, 0, buf);
  if (n + 1 > cap) return 0;
  RT_Utf8ToUtf16(dst, cap, buf);
  return n;
}

RT_Result RT_SetCurrentDir(const char *path) {
  if (!path) return RT_ERR_FAIL;
  return chdir(RT_PosixPath(path).c_str()) == 0 ? RT_OK : RT_ERR_FAIL;
}

RT_Result RT_SetCurrentDirW(const char16_t *path) {
  if (!path) return RT_ERR_FAIL;
  return RT_SetCurrentDir(WidePath(path).c_str());
}

RT_Result RT_GetDiskFree(const char *path, uint64_t *freeBytes) {
  if (!path || !freeBytes) return RT_ERR_FAIL;
  std::string p = RT_PosixPath(path);
  struct statvfs sv;
  // f_bavail below is the space open to ordinary users, without the blocks reserved for root, and
  // is counted in units of f_frsize.
  if (statvfs(p.empty() ? "." : p.c_str(), &sv) != 0) return RT_ERR_FAIL;
  *freeBytes = (uint64_t)sv.f_bavail * (uint64_t)sv.f_frsize;
  return RT_OK;
}

uint32_t RT_GetTempDir(char *dst, uint32_t cap) {
  const char *t = getenv("TMPDIR");
  std::string d = (t && *t) ? t : "/tmp";
  // The result ends in a slash, so a file name can be appended directly. /tmp becomes /tmp/, which
  // returns 5 and needs a cap of 6.
  if (d.back() != '/') d += '/';
  if (!dst || d.size() + 1 > cap) return 0;
  RT_StrCpy(dst, d.c_str());
  return (uint32_t)d.size();
}

// ---------------------------------------------------------------------------
// Entry kinds and real paths
// ---------------------------------------------------------------------------
static uint32_t EntryType(const struct stat &st) {
  if (S_ISREG(st.st_mode)) return RT_ENTRY_FILE;
  if (S_ISDIR(st.st_mode)) return RT_ENTRY_FOLDER;
  if (S_ISLNK(st.st_mode)) return RT_ENTRY_LINK;
  return RT_ENTRY_OTHER;
}

RT_Result RT_GetEntryInfo(const char *path, RT_EntryInfo *info) {
  *info = {};
  if (!path || !*path) return RT_ERR_FAIL;
  std::string p = RT_PosixPath(path);
  struct stat st;
  if (lstat(p.c_str(), &st) != 0) return RT_ERR_FAIL;
  info->type = EntryType(st);
  // A link that leads nowhere is still a valid entry: the call succeeds with only type set and the
  // other fields as cleared above.
  if (info->type == RT_ENTRY_LINK && stat(p.c_str(), &st) != 0) return RT_OK;  // dangling, loop
  // For a link, st now describes what it points at, so target, device and id are the target's
  // while type stays link.
  info->target = EntryType(st);
  info->device = (uint64_t)st.st_dev;
  info->id = (uint64_t)st.st_ino;
  // A folder needs read permission to list its names and execute permission to reach its entries;
  // a file needs read alone.
  if (info->target == RT_ENTRY_FOLDER)
    info->readable = access(p.c_str(), R_OK | X_OK) == 0;
  else if (info->target == RT_ENTRY_FILE)
    info->readable = access(p.c_str(), R_OK) == 0;
  return RT_OK;
}

uint32_t RT_GetRealPath(const char *path, char *dst, uint32_t cap) {
  if (!path || !dst) return 0;
  // With a null buffer realpath allocates the result, which has to be released with free on both
  // ways below. It fails if a component does not exist.
  char *real = realpath(RT_PosixPath(path).c_str(), nullptr);
  if (!real) return 0;
  uint32_t n = RT_StrLen(real);
  if (n + 1 > cap)
    n = 0;
  else
    RT_StrCpy(dst, real);
  free(real);
  return n;
}

// ---------------------------------------------------------------------------
// Why a file operation failed (RT_FileLastFailure): another program holds the file when
// the system answers EBUSY or ETXTBSY (a program being run); anything else, including
// the read-only refusals above, is another failure.
// ---------------------------------------------------------------------------
static void Note(bool ok) {
  // Reads errno, so it must directly follow the operation. The public functions below set errno to
  // 0 first; otherwise a refusal made without a failing system call could report an old EBUSY as a
  // file in use.
  if (ok)
    RT_SetFileFailure(RT_FAILURE_NONE);
  else
    RT_SetFileFailure(errno == EBUSY || errno == ETXTBSY ? RT_FAILURE_IN_USE : RT_FAILURE_OTHER);
}

RT_Handle RT_FileOpen(const char *path, uint32_t mode) {
  errno = 0;
  RT_Handle h = FileOpen(path, mode);
  Note(h != nullptr);
  return h;
}

RT_Handle RT_FileCreate(const char *path) {
  errno = 0;
  RT_Handle h = FileCreate(path);
  Note(h != nullptr);
  return h;
}

RT_Result RT_FileWrite(RT_Handle file, const void *buffer, uint32_t bytes) {
  errno = 0;
  RT_Result r = FileWrite(file, buffer, bytes);
  Note(r == RT_OK);
  return r;
}

RT_Result RT_FileDelete(const char *path, uint32_t) {
  errno = 0;
  RT_Result r = FileDelete(path);
  Note(r == RT_OK);
  return r;
}

RT_Result RT_FileRename(const char *from, const char *to, int replace) {
  errno = 0;
  RT_Result r = FileRename(from, to, replace);
  Note(r == RT_OK);
  return r;
}

RT_Result RT_SetAttributes(const char *path, uint32_t attributes) {
  errno = 0;
  RT_Result r = SetAttributes(path, attributes);
  Note(r == RT_OK);
  return r;
}

RT_Result RT_DirCreate(const char *path) {
  errno = 0;
  // For a folder that already exists errno is left at EEXIST, but the result is RT_OK, so Note
  // records no failure.
  RT_Result r = DirCreate(path);
  Note(r == RT_OK);
  return r;
}
