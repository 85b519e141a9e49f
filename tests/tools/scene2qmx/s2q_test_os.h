// Operating system helpers of the scene2qmx tests (posix/).
#pragma once

#include <string>

// A new empty folder under the temporary directory; empty on failure.
std::string S2QTest_TempDir();
// Runs a shell command; its exit code (-1 when it did not exit) and, when output is given,
// what it wrote to standard output and standard error.
int S2QTest_Shell(const std::string &cmd, std::string *output = nullptr);
