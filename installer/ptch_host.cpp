// ptch_host.cpp - the desktop calls of ptch_host.h.

#include "ptch_host.h"

#include <new>

#include "guib_desktop.h"
#include "guib_host.h"

// Wraps the GUI library's desktop behind its c_GUIB_Window base. PTCH_CreateDesktop makes the
// object and then its host window, and PTCH_DesktopUpdate and PTCH_DesktopWindow cast the base
// back, so they must be given a pointer that really is a c_GUIB_Desktop.
c_GUIB_Window *PTCH_CreateDesktop(c_GUIB_Context *context, int32_t width, int32_t height,
                                  const char *title, uintptr_t icon) {
  GUIB_CreateParams p = {};
  p.width = width;
  p.height = height;
  p.context = context;
  c_GUIB_Desktop *desktop = new (std::nothrow) c_GUIB_Desktop(p);
  if (!desktop) return nullptr;
  GUIB_WindowParams wp = {};
  wp.style = PTCH_WINDOW_STYLE;
  wp.exStyle = 0;
  wp.className = nullptr;
  wp.title = title;
  wp.titleW = nullptr;
  wp.icon = icon;
  if (desktop->SetMode(GUIB_MODE_WINDOW, &wp) != 0) {
    desktop->Release();
    return nullptr;
  }
  return desktop;
}

uint32_t PTCH_DesktopUpdate(c_GUIB_Window *desktop) {
  // Null answers 0, the same answer as for a closed host window.
  return desktop ? static_cast<c_GUIB_Desktop *>(desktop)->Update() : 0;
}

uintptr_t PTCH_DesktopWindow(c_GUIB_Window *desktop) {
  return desktop ? static_cast<c_GUIB_Desktop *>(desktop)->GetHostWindow() : 0;
}

void PTCH_WaitInput() { GUIB_HostWaitInput(1); }
