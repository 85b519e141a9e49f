// A temporary folder for one test: made empty, removed with everything in it (read-only
// entries included) when the object goes.
#pragma once

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

namespace pt_test {

// A new empty folder under the temporary directory whose name starts with prefix; empty
// on failure.
std::string MakeTempDir(const std::string &prefix);

class TempDir {
 public:
  explicit TempDir(const std::string &prefix = "pt_test") : path(MakeTempDir(prefix)) {}
  ~TempDir() {
    if (path.empty()) return;
    namespace fs = std::filesystem;
    std::error_code ec;
    fs::permissions(path, fs::perms::owner_all, fs::perm_options::add, ec);
    for (auto &e : fs::recursive_directory_iterator(path, ec))
      fs::permissions(e.path(), fs::perms::owner_all, fs::perm_options::add, ec);
    fs::remove_all(path, ec);
  }
  TempDir(const TempDir &) = delete;
  TempDir &operator=(const TempDir &) = delete;

  std::string File(const std::string &name) const { return path + "/" + name; }
  // Names of the folder's entries, sorted.
  std::vector<std::string> List() const {
    std::vector<std::string> names;
    std::error_code ec;
    for (auto &e : std::filesystem::directory_iterator(path, ec))
      names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }

  std::string path;
};

}  // namespace pt_test
