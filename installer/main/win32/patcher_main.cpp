// patcher_main.cpp - the program entry of patcher.exe: hands the instance and the
// process command line (the wide one, as UTF-8) to the application's run, which returns
// the exit code.

#include <windows.h>

#include "ptch_start.h"
#include "rt.h"

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int) {
  return PTCH_RunMain(instance, RT_GetCommandLine());
}
