// ptch_os_posix.cpp - the platform calls of ptch_host.h for the native build: no icon,
// no COM.

#include "ptch_host.h"

uintptr_t PTCH_AppIcon() { return 0; }
void PTCH_ComInit() {}
void PTCH_ComDone() {}
