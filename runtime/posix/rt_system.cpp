// rt_system.cpp (posix) - message boxes without a hook, process start, machine and user
// names, the program's path and command line, the platform id.
//
// Command lines follow Windows' quoting rules in both directions, so the portable code
// that builds or parses them behaves as it does on Windows.
#include <fcntl.h>
#include <limits.h>
#include <locale.h>
#include <pthread.h>
#include <pwd.h>
#include <signal.h>
#include <spawn.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/utsname.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>
#include <wctype.h>

#include <cerrno>
#include <string>
#include <vector>

#include "rt_posix.h"

extern char **environ;

uint32_t RT_OsMessageBox(RT_Handle owner, const char16_t *text, const char16_t *caption,
                         uint32_t flags) {
  uint32_t nc = RT_Utf16ToUtf8(nullptr, 0, caption), nt = RT_Utf16ToUtf8(nullptr, 0, text);
  std::string c(nc, '\0'), t(nt, '\0');
  RT_Utf16ToUtf8(c.data(), (size_t)nc + 1, caption);
  RT_Utf16ToUtf8(t.data(), (size_t)nt + 1, text);
  fprintf(stderr, "[%s] %s\n", c.c_str(), t.c_str());
  fflush(stderr);
  return RT_MessageBoxDefaultAnswer(flags);
}

uint32_t RT_GetPlatformId() { return 2; }

// Splits a command line as Windows programs do: the program name ends at the closing
// quote or the first blank; in arguments 2n backslashes before a quote give n and the
// quote toggles quoting, 2n+1 give n and a literal quote, "" inside quotes is a quote.
static std::vector<std::string> SplitCommandLine(const char *line) {
  std::vector<std::string> args;
  const char *p = line;
  std::string a;
  if (*p == '"') {
    for (p++; *p && *p != '"'; p++) a += *p;
    if (*p) p++;
  } else {
    for (; *p && *p != ' ' && *p != '\t'; p++) a += *p;
  }
  args.push_back(a);
  for (;;) {
    while (*p == ' ' || *p == '\t') p++;
    if (!*p) break;
    a.clear();
    bool quoted = false;
    while (*p && (quoted || (*p != ' ' && *p != '\t'))) {
      if (*p == '\\') {
        size_t n = 0;
        while (*p == '\\') {
          n++;
          p++;
        }
        if (*p == '"') {
          a.append(n / 2, '\\');
          if (n % 2) {
            a += '"';
            p++;
          }
        } else {
          a.append(n, '\\');
        }
      } else if (*p == '"') {
        if (quoted && p[1] == '"') {
          a += '"';
          p += 2;
        } else {
          quoted = !quoted;
          p++;
        }
      } else {
        a += *p++;
      }
    }
    args.push_back(a);
  }
  return args;
}

static void *Reap(void *pid) {
  int status;
  waitpid((pid_t)(intptr_t)pid, &status, 0);
  return nullptr;
}

// An absolute posix path for a program named with folders, relative to our own current
// directory as on Windows.
static bool ProgramPath(const std::string &name, std::string &out) {
  out = RT_PosixPath(name.c_str());
  if (!out.empty() && out[0] == '/') return true;
  char cwd[PATH_MAX];
  if (!getcwd(cwd, sizeof cwd)) return false;
  out = std::string(cwd) + "/" + out;
  return true;
}

RT_Result RT_ProcessStartApp(const char *program, const char *commandLine, const char *workDir) {
  if ((!program || !*program) && !commandLine) return RT_ERR_FAIL;
  std::vector<std::string> args;
  if (commandLine) args = SplitCommandLine(commandLine);
  std::string file;
  bool search = false;
  if (program && *program) {
    if (!ProgramPath(program, file)) return RT_ERR_FAIL;
    if (args.empty()) args.push_back(program);
  } else {
    if (args.empty() || args[0].empty()) return RT_ERR_FAIL;
    if (args[0].find_first_of("\\/") != std::string::npos) {
      if (!ProgramPath(args[0], file)) return RT_ERR_FAIL;
      args[0] = file;
    } else {
      file = args[0];
      search = true;  // a bare name is looked up on the PATH
    }
  }
  std::string dir;
  if (workDir && *workDir) {
    dir = RT_PosixPath(workDir);
    struct stat st;
    if (stat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return RT_ERR_FAIL;
  }
  std::vector<char *> argv;
  for (auto &a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t fa;
  if (posix_spawn_file_actions_init(&fa)) return RT_ERR_FAIL;
  if (!dir.empty()) posix_spawn_file_actions_addchdir_np(&fa, dir.c_str());
  pid_t pid;
  int r = search ? posix_spawnp(&pid, file.c_str(), &fa, nullptr, argv.data(), environ)
                 : posix_spawn(&pid, file.c_str(), &fa, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&fa);
  if (r != 0) return RT_ERR_FAIL;
  // The child runs on its own; a detached thread collects its exit status.
  pthread_t t;
  pthread_attr_t at;
  pthread_attr_init(&at);
  pthread_attr_setdetachstate(&at, PTHREAD_CREATE_DETACHED);
  pthread_attr_setstacksize(&at, 64 * 1024);
  if (pthread_create(&t, &at, Reap, (void *)(intptr_t)pid) != 0) {
    // No thread: the child is collected when we end.
  }
  pthread_attr_destroy(&at);
  return RT_OK;
}

RT_Result RT_ProcessStart(const char *commandLine, const char *workDir) {
  if (!commandLine) return RT_ERR_FAIL;
  return RT_ProcessStartApp(nullptr, commandLine, workDir);
}

static uint32_t CopyOut(char *dst, uint32_t cap, const char *s) {
  uint32_t n = RT_StrLen(s);
  if (!dst || n == 0 || n + 1 > cap) return 0;
  RT_StrCpy(dst, s);
  return n;
}

uint32_t RT_GetComputerName(char *dst, uint32_t cap) {
  char buf[256] = {0};
  if (gethostname(buf, sizeof buf - 1) != 0) return 0;
  return CopyOut(dst, cap, buf);
}

uint32_t RT_GetEnv(const char *name, char *dst, uint32_t cap) {
  const char *v = name ? getenv(name) : nullptr;
  return v ? RT_StrLCpy(dst, cap, v) : 0;
}

int RT_IsTerminal(int stream) { return (stream >= 0 && stream <= 2 && isatty(stream)) ? 1 : 0; }

uint32_t RT_GetUserName(char *dst, uint32_t cap) {
  struct passwd pw, *res = nullptr;
  char buf[4096];
  if (getpwuid_r(geteuid(), &pw, buf, sizeof buf, &res) == 0 && res && res->pw_name)
    return CopyOut(dst, cap, res->pw_name);
  const char *u = getenv("USER");
  return u ? CopyOut(dst, cap, u) : 0;
}

uint32_t RT_GetProgramPath(char *dst, uint32_t cap) {
  char buf[PATH_MAX];
  ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
  if (n <= 0) return 0;
  buf[n] = 0;
  return CopyOut(dst, cap, buf);
}

// Quotes one argument so that SplitCommandLine gives it back unchanged.
static void AppendQuoted(std::string &out, const std::string &a, bool program) {
  bool plain = !a.empty() && a.find_first_of(" \t\"") == std::string::npos;
  if (plain) {
    out += a;
    return;
  }
  out += '"';
  if (program) {
    out += a;  // a program name cannot hold a quote on Windows
  } else {
    size_t bs = 0;
    for (char c : a) {
      if (c == '\\') {
        bs++;
        continue;
      }
      if (c == '"') {
        out.append(bs * 2 + 1, '\\');
      } else {
        out.append(bs, '\\');
      }
      bs = 0;
      out += c;
    }
    out.append(bs * 2, '\\');
  }
  out += '"';
}

const char *RT_GetCommandLine() {
  static const std::string line = [] {
    std::string out, all;
    int fd = open("/proc/self/cmdline", O_RDONLY | O_CLOEXEC);
    if (fd >= 0) {
      char buf[4096];
      ssize_t n;
      while ((n = read(fd, buf, sizeof buf)) > 0) all.append(buf, (size_t)n);
      close(fd);
    }
    size_t i = 0;
    bool first = true;
    while (i < all.size()) {
      size_t j = all.find('\0', i);
      if (j == std::string::npos) j = all.size();
      if (!first) out += ' ';
      AppendQuoted(out, all.substr(i, j - i), first);
      first = false;
      i = j + 1;
    }
    return out;
  }();
  return line.c_str();
}

uint32_t RT_GetSystemVersion(char *dst, uint32_t cap) {
  struct utsname u;
  if (uname(&u) != 0) {
    if (dst && cap) dst[0] = 0;
    return 0;
  }
  char text[3 * sizeof u.release];
  RT_Snprintf(text, sizeof text, "%s %s %s", u.sysname, u.release, u.machine);
  return RT_StrLCpy(dst, cap, text);
}

uint32_t RT_GetLocalTimeText(char *dst, uint32_t cap) {
  time_t now = time(nullptr);
  struct tm t;
  char text[32] = "";
  if (localtime_r(&now, &t))
    RT_Snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d", t.tm_year + 1900, t.tm_mon + 1,
                t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec);
  return RT_StrLCpy(dst, cap, text);
}

// ---------------------------------------------------------------------------
// Name case, guarded runs
// ---------------------------------------------------------------------------
uint32_t RT_WStrUprName(char16_t *s) {
  if (!s) return 0;
  // The C library's Unicode tables (the C.UTF-8 locale) give the simple mappings.
  static const locale_t unicode = newlocale(LC_CTYPE_MASK, "C.UTF-8", (locale_t)0);
  uint32_t n = 0;
  for (; s[n]; n++) {
    char16_t c = s[n];
    if (c < 0x80) {
      if (c >= u'a' && c <= u'z') s[n] = (char16_t)(c - u'a' + u'A');
    } else if ((c < 0xD800 || c > 0xDFFF) && unicode) {
      wint_t u = towupper_l((wint_t)c, unicode);
      if (u <= 0xFFFF && (u < 0xD800 || u > 0xDFFF)) s[n] = (char16_t)u;
    }
  }
  return n;
}

static volatile sig_atomic_t s_guardSignal;
static volatile pid_t s_guardChild;

static void OnGuardSignal(int sig) {
  if (!s_guardSignal) s_guardSignal = sig;
  if (s_guardChild > 0) kill(s_guardChild, sig);
}

int RT_RunGuarded(int (*work)(void *), void (*cleanup)(void *), void *context) {
  static const int kSignals[3] = {SIGINT, SIGTERM, SIGHUP};
  fflush(stdout);
  fflush(stderr);
  sigset_t block, before;
  sigemptyset(&block);
  for (int sig : kSignals) sigaddset(&block, sig);
  sigprocmask(SIG_BLOCK, &block, &before);
  struct sigaction old[3], on = {};
  on.sa_handler = OnGuardSignal;
  sigemptyset(&on.sa_mask);
  s_guardSignal = 0;
  s_guardChild = 0;
  pid_t child = fork();
  if (child == 0) {  // the work, with the signals as they were
    sigprocmask(SIG_SETMASK, &before, nullptr);
    int rc = work(context);
    fflush(stdout);
    fflush(stderr);
    exit(rc);
  }
  if (child < 0) {  // no child: the work runs here, unguarded against signals
    sigprocmask(SIG_SETMASK, &before, nullptr);
    int rc = work(context);
    if (rc != 0) cleanup(context);
    return rc;
  }
  s_guardChild = child;
  bool caught[3] = {};
  for (int i = 0; i < 3; i++) {
    sigaction(kSignals[i], nullptr, &old[i]);
    if (old[i].sa_handler != SIG_IGN) {  // an ignored signal (nohup) stays ignored
      sigaction(kSignals[i], &on, nullptr);
      caught[i] = true;
    }
  }
  sigprocmask(SIG_SETMASK, &before, nullptr);
  int status = 0;
  while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  for (int i = 0; i < 3; i++)
    if (caught[i]) sigaction(kSignals[i], &old[i], nullptr);
  s_guardChild = 0;
  if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return 0;
  cleanup(context);
  int sig = s_guardSignal ? (int)s_guardSignal : WIFSIGNALED(status) ? WTERMSIG(status) : 0;
  if (sig == SIGINT || sig == SIGTERM || sig == SIGHUP) {  // end as the signal would
    signal(sig, SIG_DFL);
    raise(sig);
  }
  if (sig) return 128 + sig;
  return WEXITSTATUS(status);
}
