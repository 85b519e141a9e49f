// terminal.cpp (win32) - terminal detection for the cbf tool: a console, not a pipe or file.
#include "../terminal.h"

#include <windows.h>

int CbfStderrIsTerminal() {
  DWORD mode;
  HANDLE h = GetStdHandle(STD_ERROR_HANDLE);
  return (h != INVALID_HANDLE_VALUE && h && GetConsoleMode(h, &mode)) ? 1 : 0;
}
