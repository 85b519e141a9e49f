// Terminal queries of qmxexport (backends in posix/ and win32/).
#pragma once

// 1 when standard error is a terminal.
int TermStderrIsTty();
// 1 when standard input is a terminal.
int TermStdinIsTty();
