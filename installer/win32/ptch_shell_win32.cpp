// ptch_shell_win32.cpp - the shell backend of the Windows build: whether the run is
// elevated, special folders (the user's and all users') through the shell's item lists, link files
// through the shell link object (IShellLinkW on the NT family, IShellLinkA with OEM code page texts
// otherwise) saved with IPersistFile. COM is initialised on the calling thread by the application's
// start-up.

#include <objbase.h>
#include <shlobj.h>
#include <shobjidl.h>
#include <windows.h>

#include "ptch_app.h"
#include "ptch_shortcut.h"

// Tells whether the process has administrator rights, finds the desktop and Programs folders,
// creates folders and saves link files through the Windows shell. The functions keep no state of
// their own. PTCH_ShellFolder and CreateLink choose between wide and ANSI calls by
// g_ptch.platformNT, which must therefore be set first, and CreateLink also needs COM running on
// its thread. W only reinterprets the pointer, which works because wchar_t has 16 bits on Windows.
static const wchar_t *W(const char16_t *s) { return reinterpret_cast<const wchar_t *>(s); }

int PTCH_ShellElevated() {
  HANDLE token = nullptr;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return 0;
  TOKEN_ELEVATION elevation = {};
  DWORD got = 0;
  // -1 means that the system gave no answer, as on versions before Windows Vista, which do not
  // know TokenElevation; the group test below then decides.
  int elevated = -1;
  if (GetTokenInformation(token, TokenElevation, &elevation, sizeof elevation, &got))
    elevated = elevation.TokenIsElevated ? 1 : 0;
  CloseHandle(token);
  if (elevated >= 0) return elevated;
  // No elevation on this system: a member of the Administrators group runs as one.
  SID_IDENTIFIER_AUTHORITY nt = SECURITY_NT_AUTHORITY;
  PSID admins = nullptr;
  BOOL member = FALSE;
  // Builds the SID S-1-5-32-544 from two sub-authorities; the other six slots are unused. The SID
  // is the same on every system, while the group's name depends on the language.
  if (AllocateAndInitializeSid(&nt, 2, SECURITY_BUILTIN_DOMAIN_RID, DOMAIN_ALIAS_RID_ADMINS, 0, 0,
                               0, 0, 0, 0, &admins)) {
    // A null token stands for the caller's own. member is reset on failure, because its value is
    // then undefined.
    if (!CheckTokenMembership(nullptr, admins, &member)) member = FALSE;
    FreeSid(admins);
  }
  return member ? 1 : 0;
}

int PTCH_ShellFolder(uint32_t folder, char16_t *dst, uint32_t cap) {
  // The order must match the PTCH_FOLDER_ numbers; the test below takes
  // PTCH_FOLDER_COMMON_PROGRAMS as the last index.
  static const int csidls[4] = {CSIDL_DESKTOPDIRECTORY, CSIDL_PROGRAMS,
                                CSIDL_COMMON_DESKTOPDIRECTORY, CSIDL_COMMON_PROGRAMS};
  if (folder > PTCH_FOLDER_COMMON_PROGRAMS) return 0;
  int csidl = csidls[folder];
  LPITEMIDLIST items = nullptr;
  if (FAILED(SHGetSpecialFolderLocation(nullptr, csidl, &items)) || !items) return 0;
  int ok = 0;
  if (g_ptch.platformNT) {
    wchar_t path[MAX_PATH];
    // Strictly less leaves room for the terminator: a path of 8 characters needs a cap of 9. A
    // longer one is refused, not cut.
    if (SHGetPathFromIDListW(items, path) && (uint32_t)lstrlenW(path) < cap) {
      RT_WStrLCpy(dst, cap, reinterpret_cast<const char16_t *>(path));
      ok = 1;
    }
  } else {
    char path[MAX_PATH];
    if (SHGetPathFromIDListA(items, path)) {
      // The length -1 converts the terminator too, and the call answers 0 when dst is too small,
      // so a positive n means a complete text.
      int n =
          MultiByteToWideChar(CP_OEMCP, 0, path, -1, reinterpret_cast<wchar_t *>(dst), (int)cap);
      ok = n > 0;
    }
  }
  // The shell allocated the item list, so it is freed here on success and failure alike.
  CoTaskMemFree(items);
  return ok;
}

int PTCH_ShellCreateFolder(const char16_t *path) {
  // Creates only the last level, so the parent folder must exist. A name that is already there
  // counts as success, which allows repeated calls.
  if (CreateDirectoryW(W(path), nullptr)) return 1;
  return GetLastError() == ERROR_ALREADY_EXISTS;
}

// A wide text in the OEM code page, for the ANSI link interface; the caller frees it.
static char *ToOem(const char16_t *text) {
  if (!text) return nullptr;
  // The first call only measures, terminator included because of the -1; the second fills a buffer
  // of that size.
  int n = WideCharToMultiByte(CP_OEMCP, 0, W(text), -1, nullptr, 0, nullptr, nullptr);
  if (n <= 0) return nullptr;
  char *s = (char *)RT_Alloc((size_t)n, "Link text", "PTCH");
  if (s) WideCharToMultiByte(CP_OEMCP, 0, W(text), -1, s, n, nullptr, nullptr);
  return s;
}

static int FillWide(IShellLinkW *link, const char16_t *target, const char16_t *description,
                    const char16_t *workDir, const char16_t *iconFile, uint32_t iconIndex,
                    const char16_t *arguments) {
  // The target is always set; the other texts are optional, and a null one leaves that property of
  // the link untouched.
  link->SetPath(W(target));
  if (description) link->SetDescription(W(description));
  if (workDir) link->SetWorkingDirectory(W(workDir));
  if (iconFile) link->SetIconLocation(W(iconFile), (int)iconIndex);
  if (arguments) link->SetArguments(W(arguments));
  return 1;
}

static int FillAnsi(IShellLinkA *link, const char16_t *target, const char16_t *description,
                    const char16_t *workDir, const char16_t *iconFile, uint32_t iconIndex,
                    const char16_t *arguments) {
  // A text is null when it was not given or could not be converted; its property is then skipped.
  // All five go to RT_Free, which must accept null.
  char *t = ToOem(target), *d = ToOem(description), *w = ToOem(workDir), *i = ToOem(iconFile),
       *a = ToOem(arguments);
  if (t) link->SetPath(t);
  if (d) link->SetDescription(d);
  if (w) link->SetWorkingDirectory(w);
  if (i) link->SetIconLocation(i, (int)iconIndex);
  if (a) link->SetArguments(a);
  RT_Free(t);
  RT_Free(d);
  RT_Free(w);
  RT_Free(i);
  RT_Free(a);
  return 1;
}

int CreateLink(const char16_t *path, const char16_t *target, const char16_t *description,
               const char16_t *workDir, const char16_t *iconFile, uint32_t iconIndex,
               const char16_t *arguments) {
  IUnknown *object = nullptr;
  // The interface asked for must match the cast below; both follow platformNT and have to change
  // together.
  REFIID iid = g_ptch.platformNT ? IID_IShellLinkW : IID_IShellLinkA;
  if (FAILED(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, iid,
                              (void **)&object)) ||
      !object)
    return 0;
  if (g_ptch.platformNT)
    FillWide((IShellLinkW *)object, target, description, workDir, iconFile, iconIndex, arguments);
  else
    FillAnsi((IShellLinkA *)object, target, description, workDir, iconFile, iconIndex, arguments);
  IPersistFile *file = nullptr;
  int ok = 0;
  if (SUCCEEDED(object->QueryInterface(IID_IPersistFile, (void **)&file)) && file) {
    // IPersistFile takes a wide path on either platform, so path is not converted even for the
    // ANSI link.
    file->Save(W(path), TRUE);
    file->Release();
    ok = 1;
  }
  // The queried IPersistFile holds a reference of its own, so both pointers need a release.
  object->Release();
  return ok;
}
