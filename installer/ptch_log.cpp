// ptch_log.cpp - patch.log over the runtime's files and mutex.
//
// One file handle and one mutex, both module state. A failed write closes the file for
// good, so a full disk costs one failed call and nothing after it.

#include "ptch_log.h"

#include <cstdarg>

#include "rt.h"

namespace {

constexpr uint32_t kLineUnits = 2048;
constexpr uint32_t kPathBytes = 1024;

struct LogState {
  RT_Handle file;  // null when no log is open
  RT_Handle lock;  // made on the first open and kept for the process
  uint32_t start;  // ticks at the open
  char path[kPathBytes];
};
LogState s_log;

// Writes bytes; on failure the log is closed and stays closed. Called under the lock.
void WriteBytes(const char *bytes, uint32_t count) {
  if (!s_log.file || count == 0) return;
  if (RT_FileWrite(s_log.file, bytes, count) != RT_OK) {
    RT_FileClose(s_log.file);
    s_log.file = nullptr;
  }
}

// Writes one wide text as UTF-8 with the time in front and CR LF after it. Under the lock.
void WriteLine(const char16_t *text) {
  uint32_t ms = RT_GetTicks() - s_log.start;
  char line[kLineUnits * 3 + 32];
  int n = RT_Snprintf(line, sizeof line, "[%4u.%03u] ", ms / 1000, ms % 1000);
  if (n < 0) return;
  uint32_t used = (uint32_t)n;
  uint32_t length = RT_Utf16ToUtf8(line + used, sizeof line - used - 2, text);
  used += length < sizeof line - used - 2 ? length : (uint32_t)(sizeof line - used - 3);
  // A text of several lines keeps them apart without breaking the log's line rule.
  for (uint32_t i = (uint32_t)n; i < used; i++)
    if (line[i] == '\n' || line[i] == '\r') line[i] = '|';
  line[used++] = '\r';
  line[used++] = '\n';
  WriteBytes(line, used);
}

void Lock() {
  if (s_log.lock) RT_MutexWait(s_log.lock, RT_INFINITE);
}
void Unlock() {
  if (s_log.lock) RT_MutexRelease(s_log.lock);
}

// Creates the file dir + name; 1 when it is open.
int CreateIn(const char *dir, const char *name) {
  if (!dir || !dir[0]) return 0;
  int n = RT_Snprintf(s_log.path, sizeof s_log.path, "%s%s", dir, name);
  if (n < 0 || (uint32_t)n >= sizeof s_log.path) return 0;
  s_log.file = RT_FileCreate(s_log.path);
  return s_log.file != nullptr;
}

const char16_t *ButtonsName(uint32_t flags) {
  switch (flags & 0xF) {
    case RT_MB_OK:
      return u"OK";
    case RT_MB_OKCANCEL:
      return u"OK, Cancel";
    case RT_MB_ABORTRETRYIGNORE:
      return u"Abort, Retry, Ignore";
    case RT_MB_YESNOCANCEL:
      return u"Yes, No, Cancel";
    case RT_MB_YESNO:
      return u"Yes, No";
    case RT_MB_RETRYCANCEL:
      return u"Retry, Cancel";
    default:
      return u"other";
  }
}

const char16_t *AnswerName(uint32_t answer) {
  static const char16_t *const names[] = {u"none",  u"OK",     u"Cancel", u"Abort",
                                          u"Retry", u"Ignore", u"Yes",    u"No"};
  return answer < sizeof names / sizeof names[0] ? names[answer] : u"other";
}

void ObserveBox(void *, const char16_t *text, const char16_t *caption, uint32_t flags,
                uint32_t answer) {
  PTCH_Log(u"message box \"%s\" (%s): %s; answered %s", caption, ButtonsName(flags), text,
           AnswerName(answer));
}

}  // namespace

// Closes the file without a closing line.
static void CloseFile() {
  RT_SetMessageBoxObserver(nullptr, nullptr);
  Lock();
  if (s_log.file) RT_FileClose(s_log.file);
  s_log.file = nullptr;
  s_log.path[0] = 0;
  Unlock();
}

int PTCH_LogOpen(const char *programDir, const char *name) {
  CloseFile();
  if (!s_log.lock) s_log.lock = RT_MutexCreate(0);
  if (!name || !name[0]) name = "patch.log";
  if (!CreateIn(programDir, name)) {
    char temp[kPathBytes];
    if (!RT_GetTempDir(temp, sizeof temp) || !CreateIn(temp, name)) {
      s_log.path[0] = 0;
      return 0;
    }
  }
  s_log.start = RT_GetTicks();
  char when[32], system[160];
  RT_GetLocalTimeText(when, sizeof when);
  if (!RT_GetSystemVersion(system, sizeof system)) RT_StrCpy(system, "unknown");
  PTCH_Log(u"patcher run started %hs", when);
  PTCH_Log(u"start: program folder %hs", programDir ? programDir : "");
  PTCH_Log(u"start: system %hs", system);
  PTCH_Log(u"start: log file %hs", s_log.path);
  RT_SetMessageBoxObserver(ObserveBox, nullptr);
  return s_log.file != nullptr;
}

void PTCH_LogClose(int exitCode) {
  if (!s_log.file) return;
  PTCH_Log(u"exit code %d", exitCode);
  CloseFile();
}

const char *PTCH_LogPath() { return s_log.file ? s_log.path : ""; }

void PTCH_Log(const char16_t *format, ...) {
  if (!format) return;
  char16_t text[kLineUnits];
  va_list ap;
  va_start(ap, format);
  RT_WVSnprintf(text, kLineUnits, format, ap);
  va_end(ap);
  Lock();
  WriteLine(text);
  Unlock();
}

const char *PTCH_LogPageName(uint32_t page) {
  static const char *const names[12] = {"welcome",  "licence",         "options",       "ready",
                                        "progress", "finished",        "not-installed", "none",
                                        "news",     "newer-installed", "too-old",       "error"};
  return page < 12 ? names[page] : "unknown";
}
