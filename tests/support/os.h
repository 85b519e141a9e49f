// Operating system services of the native tests (posix/): the environment, running a
// shell command and limiting file sizes.
#pragma once

#include <string>

namespace pt_test {

// Runs a shell command; returns its exit code (-1 when it did not exit) and, when output
// is given, what it wrote to standard output and standard error (those it did not
// redirect itself).
int RunShell(const std::string &cmd, std::string *output = nullptr);

// Sets or removes an environment variable of this process.
void SetEnv(const char *name, const std::string &value);
void UnsetEnv(const char *name);

// While it lives, files of this process cannot grow past limit bytes: a write beyond fails
// as on a full disk (the signal such a write raises is ignored meanwhile).
class FileSizeLimit {
 public:
  explicit FileSizeLimit(unsigned long limit);
  ~FileSizeLimit();
  FileSizeLimit(const FileSizeLimit &) = delete;
  FileSizeLimit &operator=(const FileSizeLimit &) = delete;

 private:
  unsigned long long old_ = 0;
  void (*oldSignal_)(int) = nullptr;
};

}  // namespace pt_test
