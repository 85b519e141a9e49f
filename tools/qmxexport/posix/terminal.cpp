// Terminal queries on POSIX.
#include "../terminal.h"

#include <unistd.h>

int TermStderrIsTty() { return isatty(2); }
int TermStdinIsTty() { return isatty(0); }
