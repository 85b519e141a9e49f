// ptch_cmdline.cpp - finds the program folder from the command line.
//
// The command line's first token is the program as it was started: quoted (up to the
// closing quote) or bare (up to the first blank). A token whose second character is ':'
// or '\' (a drive or network path) names the program file and gives its folder; any
// other token was found through the current directory. Over-long folders are refused
// rather than cut, so the installer never looks for its data in a wrong folder.
#include "ptch_cmdline.h"

#include "rt.h"

static char g_programDir[PTCH_PATH_SIZE];
static uint32_t g_programDirLength;

char *PTCH_GetProgramDir() { return g_programDir; }
uint32_t PTCH_GetProgramDirLength() { return g_programDirLength; }

static bool IsSeparator(char c) { return c == '\\' || c == '/'; }

static int Refuse() {
  g_programDir[0] = 0;
  g_programDirLength = 0;
  return 0;
}

int PTCH_ParseCommandLine(const char *commandLine) {
  const char *line = commandLine ? commandLine : "";
  const char *start = line, *end;
  if (*line == '"') {
    start = line + 1;
    for (end = start; *end && *end != '"'; end++) {
    }
  } else {
    for (end = start; *end && *end != ' ' && *end != '\t'; end++) {
    }
  }
  uint32_t tokenLength = (uint32_t)(end - start);
  // A drive or network path; on posix also an absolute path.
  bool isPath = tokenLength >= 2 && (start[1] == ':' || start[1] == '\\');
  if (tokenLength >= 1 && start[0] == '/') isPath = true;
  uint32_t cut = 0;
  if (isPath)
    for (uint32_t i = 0; i < tokenLength; i++)
      if (IsSeparator(start[i])) cut = i + 1;
  uint32_t n;
  if (cut) {
    // The folder, its '\' when missing and the terminator must fit.
    if (cut + 1 > PTCH_PATH_SIZE) return Refuse();
    RT_Copy(g_programDir, start, cut);
    g_programDir[cut] = 0;
    n = cut;
  } else {
    // A bare name, or a path without any folder ("C:patcher.exe"): the current directory.
    n = RT_GetCurrentDir(g_programDir, PTCH_PATH_SIZE);
    if (n == 0) return Refuse();
  }
  if (!IsSeparator(g_programDir[n - 1])) {
    if (n + 2 > PTCH_PATH_SIZE) return Refuse();
    g_programDir[n++] = '\\';
    g_programDir[n] = 0;
  }
  g_programDirLength = n;
  return 1;
}
