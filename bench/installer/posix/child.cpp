// child.cpp (posix) - runs a program as a child process and reports its exit status and
// peak resident memory, for the engine benchmark.
#include "../child.h"

#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <vector>

extern char **environ;

ChildResult RunChild(const std::vector<std::string> &args) {
  ChildResult r = {-1, 0};
  std::vector<char *> argv;
  for (auto &a : args) argv.push_back(const_cast<char *>(a.c_str()));
  argv.push_back(nullptr);
  pid_t pid;
  if (posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return r;
  int status = 0;
  struct rusage usage = {};
  if (wait4(pid, &status, 0, &usage) != pid) return r;
  r.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  r.peakKiB = (uint64_t)usage.ru_maxrss;
  return r;
}
