// terminal.h - the one host service the cbf tool needs beyond the runtime layer.
#pragma once

// 1 when standard error is a terminal (progress is drawn only there).
int CbfStderrIsTerminal();
