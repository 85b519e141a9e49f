// POSIX helpers of the scene2qmx tests.
#include "../s2q_test_os.h"

#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <string>

// Makes temporary folders and runs shell commands for the tests, on top of mkdtemp and popen.
std::string S2QTest_TempDir() {
  const char *t = std::getenv("TMPDIR");
  std::string tmpl = std::string(t && *t ? t : "/tmp") + "/s2qtest.XXXXXX";
  // mkdtemp fills in the XXXXXX in place, so tmpl then holds the real path.
  return mkdtemp(tmpl.data()) ? tmpl : std::string();
}

int S2QTest_Shell(const std::string &cmd, std::string *output) {
  std::FILE *p = popen((cmd + " 2>&1").c_str(), "r");
  if (!p) return -1;
  std::string out;
  char buf[4096];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  int st = pclose(p);
  if (output) *output = out;
  // A shell killed by a signal also gives -1.
  return WIFEXITED(st) ? WEXITSTATUS(st) : -1;
}
