// child.h - running a peer program (or our own) as a child process for the benchmark.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct ChildResult {
  int exitCode;       // -1 when it could not be started or did not exit normally
  uint64_t peakKiB;   // peak resident memory of the child
  double cpuSeconds;  // user and system time of the child (all its threads)
};

// Runs args[0] (searched on the PATH) with the arguments and waits for it. With quiet,
// the child's standard output goes to the null device.
ChildResult RunChild(const std::vector<std::string> &args, bool quiet = false);
