// child.cpp (posix) - runs a program as a child process and reports its exit status, its
// peak resident memory and its processor time, for the benchmarks.
//
// The peak is the VmHWM of the child's own address space, sampled every 2 ms from
// /proc while it runs (hiwater marks only grow, so the last sample is the peak up to
// then). rusage's ru_maxrss is not used: after a spawn it also counts the parent's
// resident pages, which would hide the child's own figure.
#include "../child.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>

#include <cstdio>
#include <cstring>
#include <vector>

extern char **environ;

static uint64_t HighWaterKiB(pid_t pid) {
  char path[64];
  std::snprintf(path, sizeof path, "/proc/%d/status", (int)pid);
  FILE *f = std::fopen(path, "r");
  if (!f) return 0;
  char line[256];
  unsigned long long kib = 0;
  while (std::fgets(line, sizeof line, f))
    if (std::strncmp(line, "VmHWM:", 6) == 0) std::sscanf(line + 6, "%llu", &kib);
  std::fclose(f);
  return kib;
}

ChildResult RunChild(const std::vector<std::string> &args, bool quiet) {
  ChildResult r = {-1, 0, 0};
  std::vector<char *> argv;
  for (auto &a : args) argv.push_back(const_cast<char *>(a.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (quiet) posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  pid_t pid;
  int started = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (started != 0) return r;
  int status = 0;
  rusage usage = {};
  for (;;) {
    pid_t done = wait4(pid, &status, WNOHANG, &usage);
    if (done == pid) break;
    if (done < 0) return r;
    uint64_t kib = HighWaterKiB(pid);
    if (kib > r.peakKiB) r.peakKiB = kib;
    timespec pause = {0, 2000000};
    nanosleep(&pause, nullptr);
  }
  r.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  auto seconds = [](const timeval &t) { return double(t.tv_sec) + double(t.tv_usec) / 1e6; };
  r.cpuSeconds = seconds(usage.ru_utime) + seconds(usage.ru_stime);
  return r;
}
