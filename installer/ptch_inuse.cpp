// ptch_inuse.cpp - the Retry/Cancel box for files held by another program, the retry
// loop around one file operation and the check for a running game.

#include "ptch_inuse.h"

#include "ml.h"
#include "ptch_app.h"
#include "ptch_engine.h"
#include "ptch_log.h"
#include "ptch_patchdef.h"

// Repeats a file operation for as long as another program holds the file, with the player deciding
// after each failed attempt. PTCH_RetryInUse is the loop; the rename and the test open are passed
// to it as callbacks with a context pointer. Box and error texts come from the patch definition or
// the English fallbacks, and a cancel leaves its message in the shared g_ptch.errorText.
static const char16_t kInUseText[] = u"%s is in use by another program. Close %s and press Retry.";
static const char16_t kInUseCaption[] = u"File in use";
static const char16_t kInUseError[] = u"%s is in use by another program. The game was not changed.";
static const char16_t kTheGame[] = u"the game";

// The entry's text when it is set and takes `texts` wide texts, else the fallback.
static const char16_t *Format(uint32_t entry, uint32_t texts, const char16_t *fallback) {
  if (!PTCH_IsSet(entry)) return fallback;
  const char16_t *format = ML_GetTextW(entry);
  // The entry is used as a format string, so one that does not fit the arguments must not reach
  // RT_WSnprintf.
  return PTCH_FormatFits(format, texts) ? format : fallback;
}

void PTCH_GameName(char16_t *dst, size_t cap) {
  if (!dst || cap == 0) return;
  if (PTCH_IsSet(PTCH_E_GAME_NAME)) {
    RT_WStrLCpy(dst, cap, ML_GetTextW(PTCH_E_GAME_NAME));
    return;
  }
  // The program file's name without its folder and extension: "bin\Ranmoor.exe" gives
  // "Ranmoor".
  const char *program = PTCH_IsSet(PTCH_E_GAME_PROGRAM) ? ML_GetText(PTCH_E_GAME_PROGRAM) : "";
  const char *name = program;
  for (const char *p = program; *p; p++)
    if (*p == '\\' || *p == '/') name = p + 1;
  const char *end = name + RT_StrLen(name);
  // Searches backwards, so only the last extension goes: "a.b.exe" gives "a.b". Without a dot, end
  // stays at the terminator; ".exe" leaves nothing, and the fallback name is used.
  for (const char *p = end; p > name;)
    if (*--p == '.') {
      end = p;
      break;
    }
  size_t n = 0;
  // The cast through uint8_t stops sign extension: byte 0xE9 becomes U+00E9, not U+FFE9.
  for (const char *p = name; p < end && n + 1 < cap; p++) dst[n++] = (char16_t)(uint8_t)*p;
  dst[n] = 0;
  if (n == 0) RT_WStrLCpy(dst, cap, kTheGame);
}

static void Widen(char16_t *dst, size_t cap, const char *path) {
  size_t n = 0;
  // A null path gives an empty text, and a long one is cut to cap - 1 characters.
  for (; path && path[n] && n + 1 < cap; n++) dst[n] = (char16_t)(uint8_t)path[n];
  dst[n] = 0;
}

void PTCH_InUseText(char16_t *dst, size_t cap, const char *path) {
  if (!dst || cap == 0) return;
  char16_t widePath[PTCH_PATH_BYTES], game[128];
  Widen(widePath, PTCH_PATH_BYTES, path);
  PTCH_GameName(game, 128);
  if (RT_WSnprintf(dst, cap, Format(PTCH_E_INUSE_TEXT, 2, kInUseText), widePath, game) < 0)
    dst[0] = 0;
}

int PTCH_AskInUse(const char *path) {
  char16_t text[2 * PTCH_PATH_BYTES + 512];
  PTCH_InUseText(text, sizeof text / sizeof text[0], path);
  const char16_t *caption =
      PTCH_IsSet(PTCH_E_INUSE_CAPTION) ? ML_GetTextW(PTCH_E_INUSE_CAPTION) : kInUseCaption;
  // The box is logged with its answer by the log's box observer.
  uint32_t answer = RT_MessageBox(RT_NO_HANDLE, text, caption,
                                  RT_MB_RETRYCANCEL | RT_MB_ICONWARNING | RT_MB_TASKMODAL);
  // The retry loop has no limit of its own, so every answer but Retry has to end it.
  return answer == RT_IDRETRY;
}

static void SetCancelledError(const char *path) {
  char16_t widePath[PTCH_PATH_BYTES];
  Widen(widePath, PTCH_PATH_BYTES, path);
  if (RT_WSnprintf(g_ptch.errorText, PTCH_ERROR_CHARS, Format(PTCH_E_INUSE_ERROR, 1, kInUseError),
                   widePath) < 0)
    g_ptch.errorText[0] = 0;
}

int PTCH_RetryInUse(const char *path, uint32_t step, uint32_t index, PTCH_FileOp op, void *context,
                    int *cancelled) {
  if (cancelled) *cancelled = 0;
  for (uint32_t attempt = 1;; attempt++) {
    // Asked anew on every attempt, so a hook can report the file as held once and then let the
    // retry through. With a fault, op is not run at all.
    int fault = PTCH_AskFaultHook(step, index);
    uint32_t kind;
    if (fault == PTCH_FAULT_IN_USE) {
      kind = RT_FAILURE_IN_USE;
    } else if (fault) {
      kind = RT_FAILURE_OTHER;
    } else if (op(context)) {
      if (attempt > 1) PTCH_Log(u"in use: %hs is free now, attempt %u succeeded", path, attempt);
      return 1;
    } else {
      // Fetched directly after op fails, before logging or the box can make other runtime calls.
      kind = RT_FileLastFailure();
    }
    // Here *cancelled is still 0 and no error text has been set, which lets the caller tell a
    // plain failure from a cancel.
    if (kind != RT_FAILURE_IN_USE) return 0;
    PTCH_Log(u"in use: %hs is held by another program (attempt %u)", path, attempt);
    if (!PTCH_AskInUse(path)) {
      PTCH_Log(u"in use: the player cancelled at %hs", path);
      if (cancelled) *cancelled = 1;
      SetCancelledError(path);
      return 0;
    }
  }
}

struct Rename {
  const char *from, *to;
};

static int RenameOnce(void *context) {
  const Rename *r = (const Rename *)context;
  return RT_FileRename(r->from, r->to, 0) == RT_OK;
}

int PTCH_RenameInUse(const char *from, const char *to, uint32_t step, uint32_t index,
                     int *cancelled) {
  Rename r = {from, to};
  // r may live on the stack because op is only called before PTCH_RetryInUse returns.
  return PTCH_RetryInUse(from, step, index, RenameOnce, &r, cancelled);
}

static int OpenForWriting(void *context) {
  // Windows refuses write access to the file of a running program, so the open itself is the test;
  // nothing is written.
  RT_Handle file = RT_FileOpen((const char *)context, RT_FILE_READ | RT_FILE_WRITE);
  if (!file) return 0;
  RT_FileClose(file);
  return 1;
}

int PTCH_CheckGameNotRunning(const char *programPath) {
  if (!programPath || !programPath[0] || !RT_FileExists(programPath)) return 1;
  int cancelled = 0;
  int released = PTCH_RetryInUse(programPath, PTCH_STEP_GAME_RUNNING, 0, OpenForWriting,
                                 (void *)programPath, &cancelled);
  if (released) {
    PTCH_Log(u"copy: the game's program %hs is not running", programPath);
  } else if (!cancelled) {
    // Read-only, or no rights to write it: that is no sign of a running game, and the
    // copy reports its own failure if it has to replace it.
    PTCH_Log(u"copy: the game's program %hs cannot be opened for writing (not in use)",
             programPath);
  } else {
    PTCH_Log(u"copy: not started, the game's program is held by another program");
  }
  // Only a cancel gives 0: a read-only program file has released 0 and cancelled 0, which gives 1.
  return released || !cancelled;
}
