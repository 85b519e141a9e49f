// ptch_log.h - patch.log, the patcher's diagnostic record of one run.
//
// A plain-text file for whoever has to find out what happened on a user's machine: the
// program folder and system, the version record read and written, the language chosen and
// why, the game folder, every page shown and button pressed, each file copied, every error
// text and message box, each shortcut written, the game started and the exit code.
//
// The file is made anew at start-up in the program folder, or in the user's temporary
// folder when no file can be created there. Logging never changes what the patcher does:
// when neither place can be written, or a write fails later, every call does nothing and
// nothing is reported. Each line is written whole when it is logged (no buffer), so the
// file is complete up to the moment of a crash and can be read while the program runs.
// Calls from the GUI thread and the copy worker are serialised.
//
// Lines are UTF-8, ended by CR LF, each one led by the seconds since the log was opened:
//   [  1.234] page 3 ready shown: button 1 "Install", button 2 "Back"
// Formats follow the runtime's wide convention (RT_WSnprintf): %s takes a wide text, %hs an
// ANSI one (its bytes are read as Latin-1).
#pragma once

#include <cstdint>

// Makes the log file name in programDir (which ends in '\'), or in the temporary folder
// when that fails, and writes its first lines; from then on every message box is logged
// too. A log already open is closed first. 1 when a file is open, 0 when neither place
// could be written.
int PTCH_LogOpen(const char *programDir, const char *name);

// Writes the closing line with the exit code and closes the file; nothing without a log.
void PTCH_LogClose(int exitCode);

// The path of the open log file; "" when none is open.
const char *PTCH_LogPath();

// One line from a wide format. Texts longer than a line (2048 units) are cut.
void PTCH_Log(const char16_t *format, ...);

// Names used in log lines.
const char *PTCH_LogPageName(uint32_t page);  // "welcome", "licence", ...
