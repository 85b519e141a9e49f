// cbf.cpp - the archive tool: pack a folder into a CBF archive, list its directory,
// extract its members into a folder, and verify that every member reads back.
//
//   cbf pack ARCHIVE DIR [--version 0|1] [--method stored|lzw|scrambled] [--stamp N]
//   cbf list ARCHIVE
//   cbf extract ARCHIVE DESTDIR
//   cbf verify ARCHIVE
//
// Exit status: 0 success, 1 damaged or unreadable archive (or a failed pack), 2 bad usage.
// Members are read through the virtual file system, exactly as the patcher reads them.
#include "cbf.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "bf.h"
#include "cbf_write.h"
#include "rt.h"

namespace {

#ifdef _WIN32
const char kSep = '\\';
#else
const char kSep = '/';
#endif

const char *kUsage =
    "usage: cbf pack ARCHIVE DIR [--version 0|1] [--method stored|lzw|scrambled] [--stamp N]\n"
    "       cbf list ARCHIVE\n"
    "       cbf extract ARCHIVE DESTDIR\n"
    "       cbf verify ARCHIVE\n"
    "\n"
    "pack     every file below DIR becomes a member named by its path relative to DIR\n"
    "         (default: version 1, method lzw, stamp 0)\n"
    "list     one line per directory record: NAME<TAB>SIZE<TAB>METHOD\n"
    "extract  writes every member below DESTDIR (the first record of a duplicated name)\n"
    "verify   reads every member and reports the first failure\n"
    "\n"
    "exit status: 0 success, 1 damaged or unreadable archive, 2 bad usage\n";

int usage(const char *problem) {
  if (problem) fprintf(stderr, "cbf: %s\n", problem);
  fputs(kUsage, stderr);
  return 2;
}

const char *methodName(uint32_t method) {
  switch (method) {
    case BF_METHOD_STORED:
      return "stored";
    case BF_METHOD_LZW:
      return "lzw";
    case BF_METHOD_SCRAMBLED:
      return "scrambled";
    default:
      return nullptr;
  }
}

std::string mountError(uint32_t code) {
  switch (code) {
    case BF_ERR_OPEN:
      return "cannot be opened";
    case BF_ERR_BAD_ARCHIVE:
      return "not a CBF archive, wrong size or damaged directory";
    case BF_ERR_DIR_READ:
      return "directory cannot be read";
    case BF_ERR_DIR_ALLOC:
      return "out of memory for the directory";
    case BF_ERR_INDEX:
      return "directory holds an empty name or too many names";
    default: {
      char b[32];
      snprintf(b, sizeof b, "error 0x%08X", code);
      return b;
    }
  }
}

// Every message box of the file system answers Cancel: the tool never waits for a user.
uint32_t cancelEveryPrompt(void *, const char16_t *, const char16_t *, uint32_t) {
  return RT_IDCANCEL;
}

struct Rec {
  std::string name;
  uint64_t size;
  uint32_t method;
  uint64_t writeTime;
};

uint32_t collect(void *ctx, const CBF_Record *r) {
  ((std::vector<Rec> *)ctx)->push_back({r->name, r->size, r->method, r->writeTime});
  return 0;
}

// Reads the directory in file order; prints the failure and answers false.
bool readRecords(const char *archive, std::vector<Rec> &records) {
  uint32_t code = CBF_ForEachRecord(archive, collect, &records, nullptr);
  if (code) fprintf(stderr, "cbf: %s: %s\n", archive, mountError(code).c_str());
  return code == 0;
}

std::string upper(std::string s) {
  for (char &c : s)
    if (c >= 'a' && c <= 'z') c = (char)(c - 32);
  return s;
}

// The records that BF_Open finds: the first of every name (names compare without case).
std::vector<Rec> firstOfEachName(const std::vector<Rec> &records) {
  std::set<std::string> seen;
  std::vector<Rec> out;
  for (const Rec &r : records)
    if (seen.insert(upper(r.name)).second) out.push_back(r);
  return out;
}

bool startFileSystem(const char *archive) {
  BF_Settings s{};
  if (!BF_Init(&s)) {
    fprintf(stderr, "cbf: %s: the file system cannot start\n", archive);
    return false;
  }
  uint32_t code = BF_AddArchive(archive, BF_MOUNT_APPEND);
  if (code) {
    fprintf(stderr, "cbf: %s: %s\n", archive, mountError(code).c_str());
    BF_Done();
    return false;
  }
  return true;
}

// Why a member name may not be written below a folder, or null when it may.
const char *unsafeName(const std::string &name) {
  if (name.empty()) return "empty name";
  if (name[0] == '\\' || name[0] == '/') return "name starts with a separator";
  if (name.size() > 1 && name[1] == ':') return "name holds a drive";
  size_t start = 0;
  for (size_t i = 0; i <= name.size(); i++) {
    if (i == name.size() || name[i] == '\\' || name[i] == '/') {
      std::string part = name.substr(start, i - start);
      if (part == "..") return "name holds a '..' component";
      start = i + 1;
    }
  }
  if (name.back() == '\\' || name.back() == '/') return "name ends with a separator";
  return nullptr;
}

// Reads a whole member through the file system into out (or only checks it when out is
// null). Answers an empty text, or the reason of the failure.
std::string readMember(const Rec &r, RT_Handle out) {
  if (r.name.size() > BF_MAX_NAME) return "name longer than 259 characters";
  // The file system opens such names from the disk, never from an archive.
  const std::string &n = r.name;
  if ((n.size() > 1 && n[1] == ':') || n.rfind("\\\\", 0) == 0 ||
      (n[0] == '/' && RT_IsAbsolutePath(n.c_str())))
    return "name is absolute, so it is never read from the archive";
  BF_Handle h = BF_OpenEx(r.name.c_str(), BF_ACCESS_PRIVATE, 0);
  if (!h) return "cannot be opened";
  if (!methodName(r.method)) {
    BF_Close(h);
    return "unknown storage method " + std::to_string(r.method);
  }
  std::vector<uint8_t> buf(65536);
  uint64_t done = 0, size = BF_GetSize(h);
  std::string why;
  while (done < size) {
    uint32_t n = BF_Read(h, buf.data(), (uint32_t)buf.size());
    if (n == 0) {
      why = "read failed at byte " + std::to_string(done) + " of " + std::to_string(size);
      break;
    }
    if (out && RT_FileWrite(out, buf.data(), n) != RT_OK) {
      why = "write failed";
      break;
    }
    done += n;
  }
  BF_Close(h);
  return why;
}

int cmdList(const char *archive) {
  std::vector<Rec> records;
  if (!readRecords(archive, records)) return 1;
  for (const Rec &r : records) {
    const char *m = methodName(r.method);
    printf("%s\t%llu\t", r.name.c_str(), (unsigned long long)r.size);
    if (m)
      printf("%s\n", m);
    else
      printf("method %u\n", r.method);
  }
  return 0;
}

int cmdVerify(const char *archive) {
  std::vector<Rec> records;
  if (!readRecords(archive, records)) return 1;
  if (!startFileSystem(archive)) return 1;
  std::vector<Rec> members = firstOfEachName(records);
  int status = 0;
  uint64_t bytes = 0;
  for (const Rec &r : members) {
    std::string why = readMember(r, nullptr);
    if (!why.empty()) {
      fprintf(stderr, "cbf: %s: %s: %s\n", archive, r.name.c_str(), why.c_str());
      status = 1;
      break;
    }
    bytes += r.size;
  }
  BF_Done();
  if (status == 0)
    printf("%s: %zu members, %llu bytes, all readable\n", archive, members.size(),
           (unsigned long long)bytes);
  return status;
}

int cmdExtract(const char *archive, const char *destDir) {
  std::vector<Rec> records;
  if (!readRecords(archive, records)) return 1;
  std::string dest = destDir;
  while (dest.size() > 1 && (dest.back() == '/' || dest.back() == '\\')) dest.pop_back();
  if (RT_DirCreate(dest.c_str()) != RT_OK) {
    fprintf(stderr, "cbf: %s: cannot create the folder %s\n", archive, dest.c_str());
    return 1;
  }
  if (!startFileSystem(archive)) return 1;
  int status = 0;
  std::set<std::string> targets;  // files written so far ('/' and '\\' both separate)
  for (const Rec &r : firstOfEachName(records)) {
    if (const char *why = unsafeName(r.name)) {
      fprintf(stderr, "cbf: %s: %s: refused, %s\n", archive, r.name.c_str(), why);
      status = 1;
      continue;
    }
    std::string target = dest;
    bool folders = true;
    for (size_t i = 0; i < r.name.size(); i++) {
      char c = r.name[i];
      if (c == '\\' || c == '/') {
        if (target.back() == kSep) continue;  // a run of separators is one
        if (RT_DirCreate(target.c_str()) != RT_OK) folders = false;
        target += kSep;
      } else {
        if (i == 0) target += kSep;
        target += c;
      }
    }
#ifdef _WIN32
    if (!targets.insert(upper(target)).second) {
#else
    if (!targets.insert(target).second) {
#endif
      fprintf(stderr, "cbf: %s: %s: refused, the same file as an earlier member\n", archive,
              r.name.c_str());
      status = 1;
      continue;
    }
    if (!folders) {
      fprintf(stderr, "cbf: %s: %s: cannot create its folder\n", archive, r.name.c_str());
      status = 1;
      break;
    }
    RT_Handle out = RT_FileCreate(target.c_str());
    if (!out) {
      fprintf(stderr, "cbf: %s: %s: cannot create %s\n", archive, r.name.c_str(), target.c_str());
      status = 1;
      break;
    }
    std::string why = readMember(r, out);
    RT_FileClose(out);
    if (!why.empty()) {
      RT_FileDelete(target.c_str(), 0);
      fprintf(stderr, "cbf: %s: %s: %s\n", archive, r.name.c_str(), why.c_str());
      status = 1;
      break;
    }
    if (r.writeTime) RT_SetFileTime(target.c_str(), r.writeTime);
  }
  BF_Done();
  return status;
}

struct Source {
  std::string member;  // relative path with '\'
  std::string path;    // host path
  uint64_t size;
};

// Lists every file below dir (depth-first); false when a folder cannot be read.
bool listFiles(const std::string &dir, const std::string &prefix, std::vector<Source> &out,
               int depth) {
  if (depth > 64) return false;
  RT_FindData fd;
  RT_Handle h = RT_FindOpen(dir.c_str(), &fd);
  if (!h) return true;  // empty folder
  bool ok = true;
  do {
    std::string path = dir + kSep + fd.name;
    std::string member = prefix.empty() ? fd.name : prefix + "\\" + fd.name;
    if (fd.attributes & RT_ATTR_DIRECTORY)
      ok = listFiles(path, member, out, depth + 1) && ok;
    else
      out.push_back({member, path, fd.size});
  } while (RT_FindNext(h, &fd));
  RT_FindClose(h);
  return ok;
}

struct Progress {
  bool shown;
  uint64_t total, before;  // bytes of all files, of the files already packed
  int lastPercent;
  size_t file, files;
};

void drawProgress(void *ctx, uint64_t done, uint64_t) {
  Progress *p = (Progress *)ctx;
  if (!p->shown) return;
  uint64_t now = p->before + done;
  int percent = p->total ? (int)(now * 100 / p->total) : 100;
  if (percent == p->lastPercent) return;
  p->lastPercent = percent;
  char bar[41];
  int fill = percent * 40 / 100;
  for (int i = 0; i < 40; i++) bar[i] = i < fill ? '#' : '.';
  bar[40] = 0;
  fprintf(stderr, "\r[%s] %3d%%  %zu/%zu files", bar, percent, p->file, p->files);
  fflush(stderr);
}

int cmdPack(int argc, char **argv) {
  if (argc < 4) return usage("pack needs ARCHIVE and DIR");
  const char *archive = argv[2];
  std::string dir = argv[3];
  uint32_t version = 1, method = CBF_WRITE_LZW;
  uint64_t stamp = 0;
  for (int i = 4; i < argc; i++) {
    std::string opt = argv[i];
    if (i + 1 >= argc) return usage(("missing value after " + opt).c_str());
    std::string val = argv[++i];
    if (opt == "--version") {
      if (val != "0" && val != "1") return usage("--version takes 0 or 1");
      version = (uint32_t)(val[0] - '0');
    } else if (opt == "--method") {
      if (val == "stored")
        method = CBF_WRITE_STORED;
      else if (val == "lzw")
        method = CBF_WRITE_LZW;
      else if (val == "scrambled")
        method = CBF_WRITE_SCRAMBLED;
      else
        return usage("--method takes stored, lzw or scrambled");
    } else if (opt == "--stamp") {
      char *end = nullptr;
      if (val.empty() || val[0] == '-') return usage("--stamp takes a number");
      errno = 0;
      stamp = strtoull(val.c_str(), &end, 10);
      if (!end || *end || errno == ERANGE) return usage("--stamp takes a number below 2^64");
    } else {
      return usage(("unknown option " + opt).c_str());
    }
  }
  while (dir.size() > 1 && (dir.back() == '/' || dir.back() == '\\')) dir.pop_back();
  uint32_t attributes = RT_GetAttributes(dir.c_str());
  if (attributes == RT_ATTR_INVALID || !(attributes & RT_ATTR_DIRECTORY)) {
    fprintf(stderr, "cbf: %s: no such folder\n", dir.c_str());
    return 1;
  }
  std::vector<Source> files;
  if (!listFiles(dir, "", files, 0)) {
    fprintf(stderr, "cbf: %s: a folder cannot be read\n", dir.c_str());
    return 1;
  }
  std::sort(files.begin(), files.end(),
            [](const Source &a, const Source &b) { return a.member < b.member; });
  for (const Source &f : files)
    if (f.member.size() > BF_MAX_NAME) {
      fprintf(stderr, "cbf: %s: %s: name longer than 259 characters\n", archive, f.member.c_str());
      return 1;
    }

  // Written beside the archive first, so a failed pack leaves an older archive intact.
  std::string temp = std::string(archive) + ".part";
  CBF_Writer *w = CBF_WriterCreate(temp.c_str(), version, stamp);
  if (!w) {
    fprintf(stderr, "cbf: %s: cannot be created\n", archive);
    return 1;
  }
  Progress progress{RT_IsTerminal(2) != 0, 0, 0, -1, 0, files.size()};
  for (const Source &f : files) progress.total += f.size;
  CBF_WriterSetProgress(w, drawProgress, &progress);
  uint32_t code = 0;
  for (const Source &f : files) {
    progress.file++;
    code = CBF_WriterAddFile(w, f.member.c_str(), f.path.c_str(), method);
    if (code) {
      if (progress.shown) fputc('\n', stderr);
      fprintf(stderr, "cbf: %s: %s: %s\n", archive, f.member.c_str(),
              code == CBF_W_ERR_CREATE || code == CBF_W_ERR_READ ? "cannot read the file"
                                                                 : "cannot write the archive");
      CBF_WriterAbort(w);
      RT_FileDelete(temp.c_str(), 0);
      return 1;
    }
    progress.before += f.size;
  }
  code = CBF_WriterFinish(w);
  if (progress.shown) fputc('\n', stderr);
  if (code || RT_FileRename(temp.c_str(), archive, 1) != RT_OK) {
    fprintf(stderr, "cbf: %s: cannot write the archive\n", archive);
    RT_FileDelete(temp.c_str(), 0);
    return 1;
  }
  return 0;
}

}  // namespace

int main(int argc, char **argv) {
  RT_Settings rs{};
  RT_Start(&rs);
  RT_SetMessageBoxHook(cancelEveryPrompt, nullptr);
  if (argc < 2) return usage(nullptr);
  std::string cmd = argv[1];
  if (cmd == "--help" || cmd == "-h" || cmd == "help") {
    fputs(kUsage, stdout);
    return 0;
  }
  int status;
  if (cmd == "pack")
    status = cmdPack(argc, argv);
  else if (cmd == "list" && argc == 3)
    status = cmdList(argv[2]);
  else if (cmd == "extract" && argc == 4)
    status = cmdExtract(argv[2], argv[3]);
  else if (cmd == "verify" && argc == 3)
    status = cmdVerify(argv[2]);
  else
    status = usage(("bad command line for " + cmd).c_str());
  RT_Stop();
  return status;
}
