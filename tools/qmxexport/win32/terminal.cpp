// Terminal queries on Windows: a console handle answers GetConsoleMode.
#include "../terminal.h"

#include <windows.h>

static int IsConsole(DWORD which) {
  DWORD mode;
  HANDLE h = GetStdHandle(which);
  return h != INVALID_HANDLE_VALUE && h != nullptr && GetConsoleMode(h, &mode) != 0;
}

int TermStderrIsTty() { return IsConsole(STD_ERROR_HANDLE); }
int TermStdinIsTty() { return IsConsole(STD_INPUT_HANDLE); }
