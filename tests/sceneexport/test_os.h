// Operating system helpers of the tests (posix/).
#pragma once

#include <string>

// A new empty folder under the temporary directory; empty on failure.
std::string TestMakeTempDir();
// Runs a shell command; returns its exit code (-1 when it did not exit) and, when output
// is given, what it wrote to standard output and standard error.
int TestShell(const std::string &cmd, std::string *output = nullptr);

// While it lives, files of this process cannot grow past limit bytes: a write beyond fails
// as on a full disk (the signal such a write raises is ignored meanwhile).
class TestFileSizeLimit {
 public:
  explicit TestFileSizeLimit(unsigned long limit);
  ~TestFileSizeLimit();
  TestFileSizeLimit(const TestFileSizeLimit &) = delete;
  TestFileSizeLimit &operator=(const TestFileSizeLimit &) = delete;

 private:
  unsigned long long old_ = 0;
  void (*oldSignal_)(int) = nullptr;
};
