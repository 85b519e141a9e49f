// The operating system services the export core takes from its host: message boxes and
// the names of the user and the machine. The plug-in shells answer them with Win32; the
// in-memory host records message boxes so that tests can check texts and captions.
#pragma once

#include <cstdint>
#include <string>

// Message box style bits (the values of the Win32 flags).
enum : uint32_t {
  kMbOk = 0x0,
  kMbYesNo = 0x4,
  kMbIconError = 0x10,
  kMbIconQuestion = 0x20,
  kMbIconWarning = 0x30,
  kMbIconInfo = 0x40,
  kMbTopmost = 0x40000,
  kMbForeground = 0x10000,
};

// Message box answers.
enum : int { kIdOk = 1, kIdCancel = 2, kIdYes = 6, kIdNo = 7 };

class HostSystem {
 public:
  virtual ~HostSystem() = default;
  // Shows a modal message box (owner 0 for none) and returns the button pressed.
  virtual int ShowMessageBox(uintptr_t owner, const char *text, const char *caption,
                             uint32_t style) = 0;
  // Name of the machine and of the logged-in user; empty when unknown.
  virtual std::string ComputerName() = 0;
  virtual std::string UserName() = 0;
  // The file chooser: title, initial folder, filters as pairs of description and pattern,
  // default extension. Returns 1 and the chosen path in *path, 0 when cancelled.
  virtual int ChooseFile(uintptr_t owner, const char *title, const char *initialDir,
                         const char *const *filters, int filterPairs, const char *defExt,
                         std::string *path) = 0;
  // The current directory, and making a folder the current directory (1 on success).
  virtual std::string CurrentDir() = 0;
  virtual int SetCurrentDir(const char *path) = 0;
  // The full path of a path taken relative to the current directory.
  virtual std::string FullPath(const char *path) = 0;
  // Starts a program from a command line (its first word is the program), shown normally.
  // Returns 1 when the program was started, 0 when it could not be (no such program).
  virtual int RunCommand(const char *commandLine) = 0;
};
