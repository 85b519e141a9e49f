// Whole files read and written through the standard library, for the native tests.
#pragma once

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

namespace pt_test {

// The file's bytes; empty when it cannot be read.
inline std::string ReadText(const std::filesystem::path &path) {
  std::ifstream f(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(f), {});
}

inline std::vector<uint8_t> ReadBytes(const std::filesystem::path &path) {
  std::ifstream f(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(f), {});
}

// Writes data as the whole file at path, making its folders.
inline void WriteFile(const std::string &path, const std::string &data) {
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  std::ofstream(path, std::ios::binary) << data;
}

// Every entry below dir: relative path ('/' between names) -> contents ("<dir>" for a
// folder).
inline std::map<std::string, std::string> TreeContents(const std::string &dir) {
  namespace fs = std::filesystem;
  std::map<std::string, std::string> t;
  for (auto &e : fs::recursive_directory_iterator(dir))
    t[fs::relative(e.path(), dir).generic_string()] =
        e.is_directory() ? "<dir>" : ReadText(e.path());
  return t;
}

}  // namespace pt_test
