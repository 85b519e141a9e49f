// Temporary folders of the tests, made through the standard library on every platform.
#include "temp_dir.h"

#include <random>
#include <system_error>

namespace pt_test {

std::string MakeTempDir(const std::string &prefix) {
  namespace fs = std::filesystem;
  std::error_code ec;
  fs::path base = fs::temp_directory_path(ec);
  if (ec) return "";
  static std::mt19937_64 rng{std::random_device{}()};
  static const char digits[] = "0123456789abcdefghijklmnopqrstuvwxyz";
  for (int attempt = 0; attempt < 100; attempt++) {
    std::string name = prefix + ".";
    for (int i = 0; i < 8; i++) name += digits[rng() % 36];
    fs::path p = base / name;
    if (fs::create_directory(p, ec) && !ec) return p.string();  // false: it was there
  }
  return "";
}

}  // namespace pt_test
