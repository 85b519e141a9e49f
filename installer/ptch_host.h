// ptch_host.h - the application's few calls on the desktop and the platform: making a
// desktop with its host window, one pump iteration, the program's icon and COM.
//
// The desktop is handed around as its c_GUIB_Window base, so that the wizard's files need
// only the widget headers.
#pragma once

#include <cstdint>

#include "guib_object.h"

// Window style of the installer's windows (WS_POPUP | WS_BORDER | WS_SYSMENU).
constexpr uint32_t PTCH_WINDOW_STYLE = 0x80880000u;

// A c_GUIB_Desktop of width × height on the context with a host window (SetMode 1: the
// style above, extended style 0, no class name, the ANSI title and the icon). Null when
// it cannot be made or its window cannot be created (nothing is left behind).
c_GUIB_Window *PTCH_CreateDesktop(c_GUIB_Context *context, int32_t width, int32_t height,
                                  const char *title, uintptr_t icon);

// One iteration of the desktop's pump (c_GUIB_Desktop::Update): 0 once its host window
// was closed, else 1.
uint32_t PTCH_DesktopUpdate(c_GUIB_Window *desktop);

// The desktop's host window (0 without one); for tests that drive the virtual host.
uintptr_t PTCH_DesktopWindow(c_GUIB_Window *desktop);

// The main loop's wait: at most 1 ms for window-system input (every kind of input,
// posted messages, timers, paint and hot keys; not sent messages).
void PTCH_WaitInput();

// Platform backend (installer/win32, installer/posix).
// The program's icon group 101 as an icon handle; 0 when there is none.
uintptr_t PTCH_AppIcon();
// Initialises COM for the calling thread (apartment model) / uninitialises it.
void PTCH_ComInit();
void PTCH_ComDone();
