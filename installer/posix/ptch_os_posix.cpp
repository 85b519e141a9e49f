// ptch_os_posix.cpp - the platform calls of ptch_host.h for the native build: no icon,
// no COM; the input wait is a short sleep (the virtual host has no input to wait for).

#include "ptch_host.h"
#include "rt.h"

uintptr_t PTCH_AppIcon() { return 0; }
void PTCH_ComInit() {}
void PTCH_ComDone() {}
void PTCH_WaitInput() { RT_Sleep(1); }
