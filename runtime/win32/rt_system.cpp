// rt_system.cpp (win32) - message boxes, process start, machine and user names, the
// program's path and command line, the platform id. Texts cross through the wide
// functions (RT_TextToWide in, UTF-8 out).
#include <windows.h>

#include <string>

#include "rt_internal.h"

// Asks Windows about the machine, user, program and environment, starts processes, shows message
// boxes and runs work under a console guard. Most text answers take one path: a UTF-16 buffer is
// filled, converted to UTF-8 and copied to dst within cap, with 0 returned when the system gives
// no answer. The guard shares its cleanup and context with the console handler through two
// statics. A message box whose owner is RT_NO_HANDLE gets the topmost window as owner instead.
uint32_t RT_OsMessageBox(RT_Handle owner, const char16_t *text, const char16_t *caption,
                         uint32_t flags) {
  HWND w = owner == RT_NO_HANDLE ? GetTopWindow(nullptr) : (HWND)owner;
  return (uint32_t)MessageBoxW(w, (const wchar_t *)text, (const wchar_t *)caption, flags);
}

uint32_t RT_GetPlatformId() {
  OSVERSIONINFOA v;
  RT_Zero(&v, sizeof v);
  // The call fails unless the structure's size is filled in beforehand.
  v.dwOSVersionInfoSize = sizeof v;
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
  if (!GetVersionExA(&v)) return 0;
#pragma GCC diagnostic pop
  return v.dwPlatformId;
}

// One of program and commandLine may be null. Without a program, CreateProcessW takes the first
// word of the command line as the executable and searches for it.
RT_Result RT_ProcessStartApp(const char *program, const char *commandLine, const char *workDir) {
  if (!program && !commandLine) return RT_ERR_FAIL;
  // CreateProcessW may write into the command line: the converted copy is the program's.
  RT_WideArg app(program), line(commandLine), dir((workDir && *workDir) ? workDir : nullptr);
  // Tests ok() and not get(), since a null text is a permitted argument here.
  if (!app.ok() || !line.ok() || !dir.ok()) return RT_ERR_NOMEM;
  STARTUPINFOW si;
  RT_Zero(&si, sizeof si);
  si.cb = sizeof si;
  // Without this flag wShowWindow is ignored.
  si.dwFlags = STARTF_USESHOWWINDOW;
  si.wShowWindow = SW_SHOW;
  PROCESS_INFORMATION pi;
  RT_Zero(&pi, sizeof pi);
  // The child inherits no handles and starts with the default error mode, not the one set in this
  // process.
  BOOL ok =
      CreateProcessW((const wchar_t *)app.get(), (wchar_t *)line.get(), nullptr, nullptr, FALSE,
                     CREATE_DEFAULT_ERROR_MODE, nullptr, (const wchar_t *)dir.get(), &si, &pi);
  if (!ok) return RT_ERR_FAIL;
  // Closing the two handles does not end the child; it only drops this process's references, which
  // would otherwise stay until it exits.
  CloseHandle(pi.hThread);
  CloseHandle(pi.hProcess);
  return RT_OK;
}

RT_Result RT_ProcessStart(const char *commandLine, const char *workDir) {
  if (!commandLine) return RT_ERR_FAIL;
  return RT_ProcessStartApp(nullptr, commandLine, workDir);
}

uint32_t RT_GetComputerName(char *dst, uint32_t cap) {
  wchar_t w[MAX_COMPUTERNAME_LENGTH + 1];
  DWORD n = MAX_COMPUTERNAME_LENGTH + 1;
  if (!dst || !cap || !GetComputerNameW(w, &n)) return 0;
  return RT_WideAnswerToText(dst, cap, w);
}

uint32_t RT_GetUserName(char *dst, uint32_t cap) {
  wchar_t w[257];
  DWORD n = 257;
  if (!dst || !cap || !GetUserNameW(w, &n) || n == 0) return 0;
  return RT_WideAnswerToText(dst, cap, w);
}

uint32_t RT_GetProgramPath(char *dst, uint32_t cap) {
  if (!dst || !cap) return 0;
  wchar_t w[MAX_PATH * 4];
  DWORD n = GetModuleFileNameW(nullptr, w, MAX_PATH * 4);
  // A name that does not fit makes the call return the buffer size, here 1040, so n at that limit
  // means a cut path.
  if (n == 0 || n >= MAX_PATH * 4) {  // cut names are refused
    dst[0] = 0;
    return 0;
  }
  return RT_WideAnswerToText(dst, cap, w);
}

// The text belongs to this function: callers must not free it.
const char *RT_GetCommandLine() {
  // Converted once; the layer keeps it for the process.
  static char *line = RT_WideToTextAlloc((const char16_t *)GetCommandLineW());
  return line ? line : "";
}

uint32_t RT_GetSystemVersion(char *dst, uint32_t cap) {
  // RtlGetVersion tells the true version; GetVersionEx answers what the manifest allows.
  typedef LONG(WINAPI * GetVersionFn)(OSVERSIONINFOW *);
  typedef const char *(CDECL * WineVersionFn)();
  HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
  GetVersionFn getVersion =
      ntdll ? (GetVersionFn)(void *)GetProcAddress(ntdll, "RtlGetVersion") : nullptr;
  // Only Wine's ntdll exports this name, so finding it tells Wine from Windows.
  WineVersionFn wine =
      ntdll ? (WineVersionFn)(void *)GetProcAddress(ntdll, "wine_get_version") : nullptr;
  OSVERSIONINFOW v;
  RT_Zero(&v, sizeof v);
  v.dwOSVersionInfoSize = sizeof v;
  char text[160] = "";
  if (getVersion && getVersion(&v) == 0)
    RT_Snprintf(text, sizeof text, "Windows %lu.%lu build %lu", (unsigned long)v.dwMajorVersion,
                (unsigned long)v.dwMinorVersion, (unsigned long)v.dwBuildNumber);
  else
    RT_StrCpy(text, "Windows (version unknown)");
  if (wine) {
    const char *w = wine();
    uint32_t n = RT_StrLen(text);
    // Appends at the terminator with the space that is left, giving for example "Windows 10.0
    // build 19045 (Wine 9.0)".
    RT_Snprintf(text + n, sizeof text - n, " (Wine %s)", w ? w : "?");
  }
  return RT_StrLCpy(dst, cap, text);
}

uint32_t RT_GetLocalTimeText(char *dst, uint32_t cap) {
  SYSTEMTIME t;
  GetLocalTime(&t);
  char text[32];
  RT_Snprintf(text, sizeof text, "%04u-%02u-%02u %02u:%02u:%02u", t.wYear, t.wMonth, t.wDay,
              t.wHour, t.wMinute, t.wSecond);
  return RT_StrLCpy(dst, cap, text);
}

uint32_t RT_GetEnv(const char *name, char *dst, uint32_t cap) {
  RT_WideArg n(name);
  // With no buffer the call returns the size including the terminator: 4 for "abc", 1 for an empty
  // value, 0 when the variable is not set.
  DWORD need = n.get() ? GetEnvironmentVariableW((const wchar_t *)n.get(), nullptr, 0) : 0;
  if (need == 0) return 0;
  wchar_t *all = (wchar_t *)RT_Alloc((size_t)need * sizeof(wchar_t), "Environment value", "RT  ");
  if (!all) return 0;
  DWORD len = GetEnvironmentVariableW((const wchar_t *)n.get(), all, need);
  // On success the length excludes the terminator, so "abc" gives 3 < 4. A value that grew between
  // the calls returns the larger size needed, and the answer is 0.
  char *text = len < need ? RT_WideToTextAlloc((const char16_t *)all) : nullptr;
  uint32_t r = text ? RT_StrLCpy(dst, cap, text) : 0;
  RT_Free(text);
  RT_Free(all);
  return r;
}

int RT_IsTerminal(int stream) {
  static const DWORD which[3] = {STD_INPUT_HANDLE, STD_OUTPUT_HANDLE, STD_ERROR_HANDLE};
  if (stream < 0 || stream > 2) return 0;
  DWORD mode;
  HANDLE h = GetStdHandle(which[stream]);
  // GetConsoleMode succeeds only on a console handle, so a stream redirected to a file or pipe
  // gives 0.
  return (h != INVALID_HANDLE_VALUE && h && GetConsoleMode(h, &mode)) ? 1 : 0;
}

// ---------------------------------------------------------------------------
// Name case, guarded runs
// ---------------------------------------------------------------------------
uint32_t RT_WStrUprName(char16_t *s) {
  if (!s) return 0;
  uint32_t n = RT_WStrLen(s);
  if (!n) return 0;
  // The invariant upper case is the mapping the file systems use for names.
  std::u16string copy(s, n);
  // The count n leaves out the terminator, so the one already in s stays in place. If the call
  // fails, the fallback reads the untouched copy, whatever was written to s.
  if (!LCMapStringEx(LOCALE_NAME_INVARIANT, LCMAP_UPPERCASE, (LPCWSTR)copy.c_str(), (int)n,
                     (LPWSTR)s, (int)n, nullptr, nullptr, 0))
    RT_WStrUprCopy(s, copy.c_str());
  return n;
}

// Set by RT_RunGuarded and read by OnGuardEvent. There is one slot, so guarded runs must not nest
// or overlap.
static void (*s_guardCleanup)(void *);
static void *s_guardContext;

// Windows calls this on a thread of its own while work may still be running, so cleanup must cope
// with half-done state. The process then exits with 130 for Ctrl+C or Ctrl+Break and 129 for other
// events such as closing the console.
static BOOL WINAPI OnGuardEvent(DWORD event) {
  if (s_guardCleanup) s_guardCleanup(s_guardContext);
  ExitProcess(event == CTRL_C_EVENT || event == CTRL_BREAK_EVENT ? 130 : 129);
  return TRUE;
}

int RT_RunGuarded(int (*work)(void *), void (*cleanup)(void *), void *context) {
  s_guardCleanup = cleanup;
  s_guardContext = context;
  // Registered after the statics are set and removed before the cleanup is cleared, so the handler
  // finds both filled in during the run.
  SetConsoleCtrlHandler(OnGuardEvent, TRUE);
  int rc = work(context);
  SetConsoleCtrlHandler(OnGuardEvent, FALSE);
  s_guardCleanup = nullptr;
  // A result of 0 keeps what work produced; any other value undoes it through the same cleanup as
  // an interruption.
  if (rc != 0) cleanup(context);
  return rc;
}
