// memhost_cli.cpp - the command-line front end of the export run: terminal progress bar,
// printed message boxes, questions on the terminal, options from the arguments.
#include "memhost/memhost_cli.h"

#include <cstdio>

#include "rt.h"

namespace {

// Draws a one-line bar on stderr and redraws it in place by returning to the line start. Each call
// updates only the values it is given, so the node name, step and position persist between calls.
class TermProgress : public QmxProgress {
 public:
  void Start(uint32_t nodeCount, const char *) override {
    total_ = nodeCount;
    Draw();
  }
  void SetOverall(const char *node, const char *op, int position) override {
    // A null text or negative position means "unchanged", and the previous value is shown again.
    if (node) node_ = node;
    if (op) op_ = op;
    if (position >= 0) pos_ = uint32_t(position);
    Draw();
  }
  void SetPhase(int, int, int) override {}
  void Close() override {
    // Overwrites the bar with blanks and returns to the line start, so later output begins on a
    // clean line. Nothing is printed if no bar was drawn.
    if (drawn_) std::fprintf(stderr, "\r%-79s\r", "");
    drawn_ = false;
  }

 private:
  void Draw() {
    const int width = 30;
    uint32_t p = pos_ > total_ ? total_ : pos_;
    // Rounded down: 50 of 200 fills 7 of 30 places. The 64-bit product avoids overflow with large
    // counts, and a total of 0 draws an empty bar.
    int fill = total_ ? int(uint64_t(p) * width / total_) : 0;
    std::string bar(size_t(fill), '#');
    bar.resize(width, '.');
    std::string line = "[" + bar + "] " + std::to_string(p) + "/" + std::to_string(total_) + " " +
                       node_ + (op_.empty() ? "" : " (" + op_ + ")");
    // Cut and padded to 79 characters: a longer line would wrap on an 80-column terminal, and a
    // shorter one would leave remains of the previous text.
    if (line.size() > 79) line.resize(79);
    std::fprintf(stderr, "\r%-79s", line.c_str());
    // The line has no newline, so it is flushed explicitly.
    std::fflush(stderr);
    drawn_ = true;
  }
  uint32_t total_ = 0, pos_ = 0;
  std::string node_, op_;
  bool drawn_ = false;
};

// The options dialog of a command line: the settings and comment come from the arguments.
class ArgsDialog : public QmxOptionsDialog {
 public:
  int Show(QmxExporter &, uintptr_t) override { return 1; }
};

}  // namespace

int MEM_RunCliExport(MemHost &host, MemSystem &sys, const MEM_CliRun &run,
                     std::string *settingsPath) {
  bool tty = run.stderrIsTty, ask = run.stdinIsTty;
  // The flags are captured by value because the callback stays in sys after this function returns.
  sys.onBox = [tty, ask](const MemSystem::Box &b) {
    // Leaves the line of the progress bar, so the message does not overwrite it.
    if (tty) std::fprintf(stderr, "\n");
    std::fprintf(stderr, "%s: %s\n", b.caption.c_str(), b.text.c_str());
    if ((b.style & 0xF) != kMbYesNo) return int(kIdOk);
    if (!ask) {
      std::fprintf(stderr, "(answered No: no terminal to ask)\n");
      return int(kIdNo);
    }
    std::fprintf(stderr, "[y/N] ");
    char line[16] = {};
    // End of input counts as No, like every reply that does not begin with y or Y.
    if (!std::fgets(line, sizeof line, stdin)) return int(kIdNo);
    return line[0] == 'y' || line[0] == 'Y' ? int(kIdYes) : int(kIdNo);
  };
  QmxExporter exporter(sys);
  exporter.SetComment(run.comment);
  TermProgress progress;
  ArgsDialog dialog;
  if (tty) exporter.SetProgress(&progress);
  exporter.SetOptionsDialog(&dialog);
  // Settings given on the command line: the run leaves the plug-in's settings file alone.
  exporter.UseSettingsFile(!(run.options & kQmxOptCallerSettings));
  int ok = exporter.DoExport(run.out, nullptr, &host, 0, run.options);
  // An empty path tells the caller that no settings file was in use; MEM_RunToolExport picks its
  // error message by this.
  if (settingsPath) *settingsPath = exporter.UsesSettingsFile() ? exporter.SettingsPath() : "";
  return ok;
}

int MEM_RunToolExport(const char *tool, MemHost &host, MemSystem &sys, MEM_CliRun *run) {
  // Overwrites the terminal flags in *run, whatever the caller put there. Descriptor 2 is stderr
  // and 0 is stdin.
  run->stderrIsTty = RT_IsTerminal(2);
  run->stdinIsTty = RT_IsTerminal(0);
  std::string settings;
  if (MEM_RunCliExport(host, sys, *run, &settings)) return 1;
  if (settings.empty())
    std::fprintf(stderr, "%s: export to %s failed (the file could not be written)\n", tool,
                 run->out);
  else
    std::fprintf(stderr,
                 "%s: export to %s failed (the file could not be written, or the "
                 "settings file %s is unreadable or of a newer version)\n",
                 tool, run->out, settings.c_str());
  return 0;
}
