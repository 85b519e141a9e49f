// System queries of scene2qmx on POSIX.
#include "../s2q_env.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

// Answers scene2qmx's questions about terminals, the settings folder, names and file identity with
// direct POSIX calls.
int S2Q_StderrIsTty() { return isatty(2); }
int S2Q_StdinIsTty() { return isatty(0); }

// An existing path counts as success if stat finds a folder there, not a plain file. Parents are
// not made.
static bool MakeDir(const std::string &p) {
  if (mkdir(p.c_str(), 0755) == 0 || errno == EEXIST) {
    struct stat st;
    return stat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
  }
  return false;
}

std::string S2Q_SettingsDir() {
  std::string base;
  // A relative or empty value is ignored and HOME is tried next.
  if (const char *x = std::getenv("XDG_CONFIG_HOME"); x && *x == '/') {
    base = x;
  } else if (const char *h = std::getenv("HOME"); h && *h == '/') {
    base = std::string(h) + "/.config";
    if (!MakeDir(base)) return ".";
  } else {
    return ".";
  }
  std::string dir = base + "/scene2qmx";
  return MakeDir(dir) ? dir : ".";
}

std::string S2Q_ComputerName() {
  char buf[256] = {};
  // The zeroed last byte stays outside the call's reach, so even a cut-off name is terminated.
  if (gethostname(buf, sizeof buf - 1) != 0) return "";
  return buf;
}

std::string S2Q_UserName() {
  if (struct passwd *pw = getpwuid(getuid()); pw && pw->pw_name) return pw->pw_name;
  const char *u = std::getenv("USER");
  return u ? u : "";
}

int S2Q_SameFile(const char *a, const char *b) {
  struct stat sa, sb;
  // Device and inode together identify a file, so links and different spellings match.
  return stat(a, &sa) == 0 && stat(b, &sb) == 0 && sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}
