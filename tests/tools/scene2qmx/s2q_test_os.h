// Operating system helpers of the scene2qmx tests, from the shared test support.
#pragma once

#include <string>

#include "os.h"
#include "temp_dir.h"

// A new empty folder under the temporary directory; empty on failure.
inline std::string S2QTest_TempDir() { return pt_test::MakeTempDir("s2qtest"); }
// Runs a shell command; its exit code (-1 when it did not exit) and, when output is given,
// what it wrote to standard output and standard error.
inline int S2QTest_Shell(const std::string &cmd, std::string *output = nullptr) {
  return pt_test::RunShell(cmd, output);
}
