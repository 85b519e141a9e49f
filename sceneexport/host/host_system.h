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
  virtual int MessageBox(uintptr_t owner, const char *text, const char *caption,
                         uint32_t style) = 0;
  // Name of the machine and of the logged-in user; empty when unknown.
  virtual std::string ComputerName() = 0;
  virtual std::string UserName() = 0;
};
