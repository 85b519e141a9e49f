// terminal.cpp (posix) - terminal detection for the cbf tool.
#include "../terminal.h"

#include <unistd.h>

int CbfStderrIsTerminal() { return isatty(2) ? 1 : 0; }
