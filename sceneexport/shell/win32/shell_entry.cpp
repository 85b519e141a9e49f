// The DLL entry point and the four exports through which the host finds a plug-in's
// classes. Both plug-ins have one class; each names it (and the resource string of its
// description) through SHELL_PluginClass and SHELL_PluginDescriptionId.
//
// Compiled into each plug-in DLL itself (an object library), not taken from the static
// shell library, so that the linker never passes over the entry point or the exports.
#include <windows.h>

#include "host/host_plugin.h"
#include "shell/shell.h"

BOOL WINAPI DllMain(HINSTANCE module, DWORD, LPVOID) {
  SHELL_Attach(reinterpret_cast<uintptr_t>(module));
  return TRUE;
}

extern "C" {

__declspec(dllexport) const char *LibDescription() {
  return SHELL_String(SHELL_PluginDescriptionId());
}
__declspec(dllexport) int LibNumberClasses() { return 1; }
__declspec(dllexport) HostClassDesc *LibClassDesc(int i) {
  return i == 0 ? SHELL_PluginClass() : nullptr;
}
__declspec(dllexport) unsigned long LibVersion() { return kHostSdkVersion; }

}  // extern "C"
