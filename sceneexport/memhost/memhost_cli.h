// memhost_cli.h - the export run as the command-line tools (qmxexport, scene2qmx) drive it
// over the in-memory host: a progress bar on standard error when that is a terminal, the
// export's message boxes printed there and its yes/no questions asked on the terminal
// (answered No without one), and the options taken from the arguments instead of a dialog.
#pragma once

#include <cstdint>
#include <string>

#include "memhost/memhost.h"
#include "se_export.h"

struct MEM_CliRun {
  const char *out = nullptr;  // the QMX file to write
  uint32_t options = 0x300;   // export options word
  std::string comment;
  bool stderrIsTty = false;  // draw the progress bar and keep boxes off its line
  bool stdinIsTty = false;   // questions can be asked
};

// Runs the export of host into run.out. Answers DoExport's result (1 written, 0 failed);
// *settingsPath (optional) receives the settings file the run used, for error texts ("" when
// the options word gives the settings (0x200): such a run neither reads nor writes it).
int MEM_RunCliExport(MemHost &host, MemSystem &sys, const MEM_CliRun &run,
                     std::string *settingsPath);

// What both tools do around that run: the terminal state of standard error and standard
// input from the runtime layer into *run, then the run; a failure is reported on standard
// error as "TOOL: export to OUT failed (...)", naming the settings file when one was used.
// Answers DoExport's result.
int MEM_RunToolExport(const char *tool, MemHost &host, MemSystem &sys, MEM_CliRun *run);
