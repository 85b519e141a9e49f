// Helpers of gui_test_util.h that touch the machine: a scratch folder and peer tools.
#include "gui_test_util.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>

// The folder is made on the first call and its name kept in the static, so later calls share it;
// /tmp itself serves when mkdtemp fails.
std::string GuiTempDir() {
  static std::string dir;
  if (dir.empty()) {
    char tmpl[] = "/tmp/gui_tests_XXXXXX";
    const char *d = mkdtemp(tmpl);
    dir = d ? d : "/tmp";
  }
  return dir;
}

bool RunCommand(const std::string &cmd) {
  return std::system((cmd + " >/dev/null 2>&1").c_str()) == 0;
}

bool HaveTool(const char *name) { return RunCommand(std::string("command -v ") + name); }

// A file that cannot be opened gives an empty vector.
std::vector<uint8_t> ReadFileBytes(const std::string &path) {
  std::ifstream f(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(f), {});
}
