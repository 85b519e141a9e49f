// POSIX side of the test helpers: the environment, shell commands with their output
// captured, and the file size limit.
#include "../os.h"

#include <signal.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <cstdio>

namespace pt_test {

int RunShell(const std::string &cmd, std::string *output) {
  // A group, so that redirections of the command itself come first.
  std::string full = "{ " + cmd + "\n} 2>&1";
  std::FILE *p = popen(full.c_str(), "r");
  if (!p) return -1;
  char buf[4096];
  size_t n;
  std::string text;
  while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) text.append(buf, n);
  int st = pclose(p);
  if (output) *output = text;
  return WIFEXITED(st) ? WEXITSTATUS(st) : -1;
}

void SetEnv(const char *name, const std::string &value) { setenv(name, value.c_str(), 1); }

void UnsetEnv(const char *name) { unsetenv(name); }

FileSizeLimit::FileSizeLimit(unsigned long limit) {
  rlimit l;
  getrlimit(RLIMIT_FSIZE, &l);
  old_ = l.rlim_cur;
  oldSignal_ = signal(SIGXFSZ, SIG_IGN);
  l.rlim_cur = limit;
  setrlimit(RLIMIT_FSIZE, &l);
}

FileSizeLimit::~FileSizeLimit() {
  rlimit l;
  getrlimit(RLIMIT_FSIZE, &l);
  l.rlim_cur = rlim_t(old_);
  setrlimit(RLIMIT_FSIZE, &l);
  signal(SIGXFSZ, oldSignal_);
}

}  // namespace pt_test
