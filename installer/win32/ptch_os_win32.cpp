// ptch_os_win32.cpp - the platform calls of ptch_host.h for Windows: the icon group 101
// of the program's resources, and COM on the GUI thread.

#include <objbase.h>
#include <windows.h>

#include "ptch_host.h"

uintptr_t PTCH_AppIcon() {
  return (uintptr_t)LoadIconW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(101));
}

static bool g_com = false;  // CoUninitialize only after a successful start

void PTCH_ComInit() { g_com = SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED)); }
void PTCH_ComDone() {
  if (g_com) CoUninitialize();
  g_com = false;
}
