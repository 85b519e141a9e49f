// Module handle, resource strings, hooks and the Win32 services of a plug-in shell.
#include <windows.h>
// After windows.h:
#include <commctrl.h>
#include <commdlg.h>

#include <string>

#include "rt.h"
#include "shell/shell.h"

namespace {

HINSTANCE g_module = nullptr;
char g_string[256];
ShellHooks g_hooks;

// Message boxes, the file chooser, full paths and program start on Win32 through the wide
// calls: texts go in through the runtime's conversion (UTF-8, or the host's 8-bit texts in
// the ANSI code page) and paths come back as UTF-8, which the runtime's file calls read;
// names and the current directory from the runtime layer.
const wchar_t *W(const RT_WideArg &a) { return reinterpret_cast<const wchar_t *>(a.get()); }
std::string Utf8(const wchar_t *w) {
  char *t = RT_WideToTextAlloc(reinterpret_cast<const char16_t *>(w));
  std::string s = t ? t : "";
  RT_Free(t);
  return s;
}
class WinSystem : public HostSystem {
 public:
  int ShowMessageBox(uintptr_t owner, const char *text, const char *caption,
                     uint32_t style) override {
    RT_WideArg t(text ? text : ""), c(caption ? caption : "");
    return MessageBoxW(reinterpret_cast<HWND>(owner), W(t) ? W(t) : L"", W(c) ? W(c) : L"", style);
  }
  std::string ComputerName() override {
    char buf[260];
    return std::string(buf, RT_GetComputerName(buf, sizeof buf));
  }
  std::string UserName() override {
    char buf[260];
    return std::string(buf, RT_GetUserName(buf, sizeof buf));
  }
  int ChooseFile(uintptr_t owner, const char *title, const char *initialDir,
                 const char *const *filters, int filterPairs, const char *defExt,
                 std::string *path) override {
    std::u16string filter;
    for (int i = 0; filters && i < filterPairs; i++) {
      for (int k = 0; k < 2; k++) {
        RT_WideArg part(filters[2 * i + k]);
        if (part.get()) filter += part.get();
        filter += u'\0';
      }
    }
    filter += u'\0';
    // The default extension is given without "*." (only its characters are appended).
    std::string ext = defExt ? defExt : "";
    while (!ext.empty() && (ext[0] == '*' || ext[0] == '.')) ext.erase(0, 1);
    RT_WideArg wideExt(ext.empty() ? nullptr : ext.c_str()),
        wideDir(initialDir && *initialDir ? initialDir : nullptr), wideTitle(title);
    wchar_t name[1024] = L"";
    OPENFILENAMEW ofn = {};
    ofn.lStructSize = sizeof ofn;
    ofn.hwndOwner = reinterpret_cast<HWND>(owner);
    ofn.lpstrFilter = reinterpret_cast<const wchar_t *>(filter.c_str());
    ofn.nFilterIndex = 1;
    ofn.lpstrFile = name;
    ofn.nMaxFile = sizeof name / sizeof name[0];
    ofn.lpstrInitialDir = W(wideDir);
    ofn.lpstrTitle = W(wideTitle);
    ofn.lpstrDefExt = W(wideExt);
    ofn.Flags = OFN_HIDEREADONLY | OFN_EXPLORER | OFN_LONGNAMES | OFN_ENABLESIZING;
    if (!GetOpenFileNameW(&ofn)) return 0;
    *path = Utf8(name);
    return 1;
  }
  std::string CurrentDir() override {
    char buf[MAX_PATH];
    return std::string(buf, RT_GetCurrentDir(buf, sizeof buf));
  }
  int SetCurrentDir(const char *dir) override { return RT_SetCurrentDir(dir) == RT_OK ? 1 : 0; }
  std::string FullPath(const char *path) override {
    if (!path || !*path) return std::string();
    RT_WideArg wide(path);
    wchar_t buf[MAX_PATH * 4];
    DWORD n = W(wide) ? GetFullPathNameW(W(wide), MAX_PATH * 4, buf, nullptr) : 0;
    return n > 0 && n < MAX_PATH * 4 ? Utf8(buf) : std::string(path);
  }
  int RunCommand(const char *commandLine) override {
    // No shell in between: the first word of the line (quoted when it holds a blank) is
    // the program.
    RT_WideArg line(commandLine ? commandLine : "");
    if (!line.get()) return 0;
    STARTUPINFOW si = {};
    si.cb = sizeof si;
    si.dwFlags = STARTF_USESHOWWINDOW;
    si.wShowWindow = SW_SHOW;
    PROCESS_INFORMATION pi = {};
    if (!CreateProcessW(nullptr, const_cast<wchar_t *>(W(line)), nullptr, nullptr, FALSE, 0,
                        nullptr, nullptr, &si, &pi))
      return 0;
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
    return 1;
  }
};

WinSystem g_winSystem;

// The hooked system for what a user answers, Win32 for the rest (and for all once the
// hooks are cleared, since a panel may still hold this object).
class UserHookedSystem : public WinSystem {
 public:
  int ShowMessageBox(uintptr_t owner, const char *text, const char *caption,
                     uint32_t style) override {
    if (!g_hooks.system) return WinSystem::ShowMessageBox(owner, text, caption, style);
    return g_hooks.system->ShowMessageBox(owner, text, caption, style);
  }
  int ChooseFile(uintptr_t owner, const char *title, const char *initialDir,
                 const char *const *filters, int filterPairs, const char *defExt,
                 std::string *path) override {
    if (!g_hooks.system)
      return WinSystem::ChooseFile(owner, title, initialDir, filters, filterPairs, defExt, path);
    return g_hooks.system->ChooseFile(owner, title, initialDir, filters, filterPairs, defExt, path);
  }
};

UserHookedSystem g_userHooked;

}  // namespace

void SHELL_Attach(uintptr_t module) {
  if (g_module) return;
  g_module = reinterpret_cast<HINSTANCE>(module);
  INITCOMMONCONTROLSEX icc = {sizeof icc, ICC_PROGRESS_CLASS | ICC_STANDARD_CLASSES};
  InitCommonControlsEx(&icc);
}

uintptr_t SHELL_Module() { return reinterpret_cast<uintptr_t>(g_module); }

const char *SHELL_String(int id) {
  g_string[0] = 0;
  if (g_module && LoadStringA(g_module, UINT(id), g_string, sizeof g_string) <= 0) g_string[0] = 0;
  return g_string;
}

ShellClassDesc::ShellClassDesc(void *(*create)(), int classNameId, uint32_t superClass, ClassId id,
                               int categoryId, const char *internalName)
    : create_(create),
      classNameId_(classNameId),
      superClass_(superClass),
      id_(id),
      categoryId_(categoryId),
      internalName_(internalName) {}
int ShellClassDesc::IsPublic() { return 1; }
void *ShellClassDesc::Create(int) { return create_(); }
const char *ShellClassDesc::ClassName() { return SHELL_String(classNameId_); }
uint32_t ShellClassDesc::SuperClassID() { return superClass_; }
ClassId ShellClassDesc::ClassID() { return id_; }
const char *ShellClassDesc::Category() { return categoryId_ ? SHELL_String(categoryId_) : ""; }
const char *ShellClassDesc::InternalName() { return internalName_; }
uintptr_t ShellClassDesc::HInstance() { return SHELL_Module(); }

HostSystem &SHELL_System() {
  if (!g_hooks.system) return g_winSystem;
  if (g_hooks.userOnly) return g_userHooked;
  return *g_hooks.system;
}

void SHELL_DialogUp(uintptr_t window, int dialogId) {
  if (g_hooks.dialog) g_hooks.dialog(window, dialogId, g_hooks.context);
}

extern "C" __declspec(dllexport) void ShellSetHooks(const ShellHooks *hooks) {
  g_hooks = hooks ? *hooks : ShellHooks();
}
