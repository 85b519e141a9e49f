// Operating system helpers of the tests (posix/).
#pragma once

#include <string>

// A new empty folder under the temporary directory; empty on failure.
std::string TestMakeTempDir();
// Runs a shell command; returns its exit code (-1 when it did not exit) and, when output
// is given, what it wrote to standard output and standard error.
int TestShell(const std::string &cmd, std::string *output = nullptr);
