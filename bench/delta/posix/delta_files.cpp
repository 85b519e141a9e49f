// delta_files.cpp (posix) - directory walk and file sizes for the delta benchmark.
#include "../delta_files.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>

// Walks a directory tree depth first and sizes files; every level of the recursion shares one list
// and one running total, so reaching the limit ends the whole walk.
uint64_t DeltaFileSize(const std::string &path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 ? (uint64_t)st.st_size : 0;
}

void DeltaCollect(const std::string &dir, std::vector<std::string> *out, uint64_t *total,
                  uint64_t limit) {
  DIR *d = opendir(dir.c_str());
  if (!d) return;
  std::vector<std::string> names;
  // Skipping dot names also drops . and .., which would lead the walk back into itself.
  while (dirent *e = readdir(d))
    if (e->d_name[0] != '.') names.push_back(e->d_name);
  closedir(d);
  std::sort(names.begin(), names.end());
  for (auto &n : names) {
    // Tested before each entry, so the last file added can overshoot the limit by almost 64 MiB.
    if (*total >= limit) return;
    std::string p = dir + "/" + n;
    struct stat st;
    if (lstat(p.c_str(), &st) != 0) continue;
    if (S_ISDIR(st.st_mode)) {
      DeltaCollect(p, out, total, limit);
    } else if (S_ISREG(st.st_mode) && st.st_size >= 1024 && st.st_size < (64 << 20)) {
      out->push_back(p);
      *total += (uint64_t)st.st_size;
    }
  }
}
