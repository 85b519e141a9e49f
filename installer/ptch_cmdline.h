// ptch_cmdline.h - the program folder, found from the process command line.
//
// All of the installer's own data lies in the folder that holds the program file. The
// entry point calls PTCH_ParseCommandLine once with the process command line; file names
// are then built by writing at PTCH_GetProgramDirLength() into PTCH_GetProgramDir().
#pragma once

#include <cstdint>

constexpr uint32_t PTCH_PATH_SIZE = 260;  // bytes of every fixed path buffer

// Fills the program directory (ending in '\', or '/' when the path used '/') and its
// length from the first token of the command line: a drive or network path gives its
// folder, anything else (a bare program name) the current directory. Answers 1; 0 when
// the folder does not fit in PTCH_PATH_SIZE bytes with its '\' and terminator (or the
// current directory cannot be read), and the directory is then left empty, length 0.
int PTCH_ParseCommandLine(const char *commandLine);

// The program directory buffer (PTCH_PATH_SIZE bytes, 0-terminated) and its length.
char *PTCH_GetProgramDir();
uint32_t PTCH_GetProgramDirLength();
