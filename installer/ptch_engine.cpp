// ptch_engine.cpp - starting the copy (list, destination check, free space), polling and
// stopping it, and starting the game's program.

#include "ptch_engine.h"

#include "ml.h"
#include "ptch_app.h"
#include "ptch_inuse.h"
#include "ptch_log.h"
#include "ptch_patchdef.h"
#include "ptch_version.h"

// Longest suffix the copy adds to a destination for its temporary names (".~new99").
static const uint32_t kTempSuffix = 7;

// Null means that the system is asked for the free space.
static PTCH_DiskFreeHook s_diskFreeHook;

void PTCH_SetDiskFreeHook(PTCH_DiskFreeHook hook) { s_diskFreeHook = hook; }

int PTCH_CopyStateInit(CopyState *cs) {
  *cs = {};
  // Both handles were zeroed above, so the failure branch can tell which of the two was created
  // and close just that one.
  cs->lock = RT_MutexCreate(0);
  cs->startEvent = RT_EventCreate();
  if (!cs->lock || !cs->startEvent) {
    if (cs->lock) RT_MutexClose(cs->lock);
    if (cs->startEvent) RT_EventClose(cs->startEvent);
    *cs = {};
    return 0;
  }
  cs->state = PTCH_COPY_IDLE;
  return 1;
}

void PTCH_CopyStateDone(CopyState *cs) {
  // A cleared state has no lock, so a second call, or one after a failed init, does nothing.
  if (!cs->lock) return;
  // The worker has to be joined before the list, the lock and the event go away, since it uses all
  // three.
  PTCH_StopCopy(cs);
  if (cs->fileList) RT_ListDestroy(cs->fileList, 1, 0);
  RT_MutexClose(cs->lock);
  RT_EventClose(cs->startEvent);
  *cs = {};
}

int PTCH_GetDiskFreeMB(const char *path, uint64_t *megabytes) {
  if (!path || !path[0] || !megabytes) return 0;
  char root[PTCH_PATH_BYTES];
  // Tested before the drive form, because a posix path has no drive letter to take.
  if (path[0] == '/') {
    RT_StrLCpy(root, sizeof root, path);  // posix: no drives, the path itself
  } else {
    // "D:\Games\X" becomes "D:\". The colon is copied from the path, not supplied, so a path
    // without a drive does not turn into one.
    root[0] = path[0];
    root[1] = path[1];
    root[2] = '\\';
    root[3] = 0;
  }
  uint64_t bytes = 0;
  uint32_t code = s_diskFreeHook ? s_diskFreeHook(root, &bytes) : RT_GetDiskFree(root, &bytes);
  if (code != RT_OK) return 0;
  *megabytes = bytes >> 20;
  return 1;
}

// ---------------------------------------------------------------------------
// Destination names
// ---------------------------------------------------------------------------

static int IsDeviceName(const char *component, uint32_t length) {
  // The stem before the first '.', without trailing blanks, as Windows reads it.
  uint32_t stem = 0;
  while (stem < length && component[stem] != '.') stem++;
  while (stem > 0 && component[stem - 1] == ' ') stem--;
  // Five zeroed characters leave a terminator after a stem of three or four, which the string
  // compare below relies on.
  char upper[5] = {0, 0, 0, 0, 0};
  // Every device name has three or four characters, so "console" is no match, while "con.txt" is
  // cut to "con" and is one.
  if (stem < 3 || stem > 4) return 0;
  for (uint32_t i = 0; i < stem; i++) {
    char c = component[i];
    upper[i] = c >= 'a' && c <= 'z' ? (char)(c - 'a' + 'A') : c;
  }
  static const char *const kDevices[] = {"CON", "PRN", "AUX", "NUL"};
  if (stem == 3) {
    for (const char *d : kDevices)
      if (RT_StrCmp(upper, d) == 0) return 1;
    return 0;
  }
  int port = (upper[0] == 'C' && upper[1] == 'O' && upper[2] == 'M') ||
             (upper[0] == 'L' && upper[1] == 'P' && upper[2] == 'T');
  // "COM1" to "COM9" and "LPT1" to "LPT9" match; "COM0" does not.
  return port && upper[3] >= '1' && upper[3] <= '9';
}

int PTCH_CheckDestination(const char *gameDir, const char *name) {
  if (!PTCH_IsSafeDestination(name)) return 0;
  uint32_t n = RT_StrLen(gameDir);
  uint32_t prefix = n + (n == 0 || gameDir[n - 1] == '\\' || gameDir[n - 1] == '/' ? 0 : 1);
  // The 1 is for the terminator. With a 260-byte limit and "C:\Game" (7 characters, 8 with the
  // separator), a name may have up to 244 characters: 8 + 244 + 7 + 1 = 260.
  if (prefix + RT_StrLen(name) + kTempSuffix + 1 > PTCH_PATH_BYTES) return 0;
  const char *component = name;
  // The terminator is handled like a separator, so the last component is checked too, and a
  // trailing separator is refused as an empty component.
  for (const char *p = name;; p++) {
    // Unsigned, so that bytes above 127 do not count as control codes below.
    unsigned char c = (unsigned char)*p;
    if (c == '\\' || c == '/' || c == 0) {
      uint32_t length = (uint32_t)(p - component);
      if (length == 0 || IsDeviceName(component, length)) return 0;
      if (c == 0) return 1;
      component = p + 1;
      continue;
    }
    if (c < 32 || c == '<' || c == '>' || c == ':' || c == '"' || c == '|' || c == '?' || c == '*')
      return 0;
  }
}

// ---------------------------------------------------------------------------
// Start, poll, stop
// ---------------------------------------------------------------------------

// Checks every destination of the list; 0 with the error text (entry 192 and the path)
// for the first one that is not fit.
static int CheckList(RT_List *list, const char *gameDir) {
  uint32_t count = 0;
  RT_ListCount(list, &count);
  uint32_t n = RT_StrLen(gameDir);
  const char *sep = n == 0 || gameDir[n - 1] == '\\' || gameDir[n - 1] == '/' ? "" : "\\";
  for (uint32_t i = 0; i < count; i++) {
    uint32_t key;
    uintptr_t data;
    if (RT_ListGetAt(list, (int32_t)i, &key, &data) != RT_OK) return 0;
    const FileItem *item = (const FileItem *)data;
    int ok = PTCH_CheckDestination(gameDir, item->destination);
    if (!ok) {
      // Twice the path size, because the name may have been refused for its length and should
      // still be shown.
      char path[2 * PTCH_PATH_BYTES];
      RT_Snprintf(path, sizeof path, "%s%s%s", gameDir, sep, item->destination);
      PTCH_SetErrorEntryPath(192, path);
    }
    // Released only after the path is formatted, since item points into the list's entry; it must
    // happen before either way out.
    RT_ListRelease(list, key);
    if (!ok) return 0;
  }
  return 1;
}

int PTCH_StartCopy(CopyState *cs, const char *sourceFolder) {
  // The thread handle stays set until a poll or a stop has joined the worker, so an ended but
  // unreported copy also blocks a new start.
  if (!cs || !cs->lock || g_ptch.workerThread) return 0;  // one copy at a time
  if (cs->fileList) {                                     // left by an earlier failed copy
    RT_ListDestroy(cs->fileList, 1, 0);
    cs->fileList = nullptr;
  }
  uint64_t total = 0;
  if (!PTCH_BuildFileList(sourceFolder, &cs->fileList, &total)) {
    PTCH_Log(u"copy: the file list cannot be built");
    // An empty text keeps the message of an earlier failure from being shown for this one.
    g_ptch.errorText[0] = 0;
    return 0;
  }
  uint32_t files = 0;
  RT_ListCount(cs->fileList, &files);
  PTCH_Log(u"copy: %u files, %llu bytes, from \"%hs\" and the folder of distribution %u into %hs",
           files, (unsigned long long)total, sourceFolder, g_ptch.installed.distribution,
           g_ptch.gameDir);
  if (!CheckList(cs->fileList, g_ptch.gameDir)) {
    PTCH_Log(u"copy: refused, a destination is not fit: %s", g_ptch.errorText);
    RT_ListDestroy(cs->fileList, 1, 0);
    cs->fileList = nullptr;
    return 0;
  }
  // Both figures are whole megabytes rounded down, which is why equality is refused: 5.5 MB needed
  // counts as 5, so 5 MB free is too little and 6 MB passes.
  uint64_t needed = total >> 20, freeMB = 0;
  int known = PTCH_GetDiskFreeMB(g_ptch.gameDir, &freeMB);
  if (known)
    PTCH_Log(u"copy: %llu MB needed, %llu MB free", (unsigned long long)needed,
             (unsigned long long)freeMB);
  else
    PTCH_Log(u"copy: the free space cannot be found, the check is skipped");
  if (known && needed >= freeMB) {
    char16_t drive[8], freeText[32], neededText[32];
    RT_WSnprintf(drive, 8, u"%c:", (int)(unsigned char)g_ptch.gameDir[0]);
    if (drive[0] >= u'a' && drive[0] <= u'z') drive[0] = (char16_t)(drive[0] - u'a' + u'A');
    RT_WSnprintf(freeText, 32, u"%llu MB", (unsigned long long)freeMB);
    RT_WSnprintf(neededText, 32, u"%llu MB", (unsigned long long)needed);
    PTCH_FormatEntry(g_ptch.errorText, PTCH_ERROR_CHARS, 194, 3, (const char16_t *)drive,
                     (const char16_t *)freeText, (const char16_t *)neededText);
    PTCH_Log(u"copy: refused, not enough free space");
    RT_ListDestroy(cs->fileList, 1, 0);
    cs->fileList = nullptr;
    return 0;
  }
  // Asked last, so the player is not bothered about a running game when the copy would be refused
  // anyway.
  if (!PTCH_CheckGameNotRunning(g_ptch.gameProgram)) {
    RT_ListDestroy(cs->fileList, 1, 0);
    cs->fileList = nullptr;
    return 0;
  }

  // The block lives in this frame and mostly holds pointers into cs, so cs must outlive the
  // worker. The values follow the field order of PTCH_CopyParams; the last one turns flushing on.
  PTCH_CopyParams params = {cs->startEvent,  cs->lock,       g_ptch.gameDir,     cs->fileList,
                            cs->currentFile, &cs->state,     &cs->fileSize,      &cs->fileDone,
                            &cs->totalSize,  &cs->totalDone, &cs->stopRequested, 1};
  // A stop request left from an earlier copy would end this one at its first check.
  RT_MutexWait(cs->lock, RT_INFINITE);
  cs->stopRequested = 0;
  RT_MutexRelease(cs->lock);
  // The event is manual-reset and may still be signalled from an earlier copy. It has to be
  // cleared before the thread exists, or the wait below could return too early.
  RT_EventSet(cs->startEvent, 0);
  g_ptch.workerThread = RT_ThreadCreate(PTCH_CopyThread, &params);
  // The list stays in cs here; the next start or PTCH_CopyStateDone destroys it.
  if (!g_ptch.workerThread) {
    PTCH_Log(u"copy: the worker thread cannot be started");
    g_ptch.errorText[0] = 0;
    return 0;
  }
  // Returning earlier would take params away while the worker still reads it. The wait has no time
  // limit, so the worker must set the event whatever else happens.
  RT_Wait(cs->startEvent, RT_INFINITE);
  return 1;
}

uint32_t PTCH_PollCopy(CopyState *cs, PTCH_CopyProgress *progress) {
  if (!cs || !cs->lock) return PTCH_POLL_NONE;
  RT_MutexWait(cs->lock, RT_INFINITE);
  // The state is taken in the same locked section as the progress, so all that follows works on
  // one consistent sample.
  uint32_t state = cs->state;
  if (progress) {
    RT_StrLCpy(progress->currentFile, PTCH_CURRENT_FILE, cs->currentFile);
    progress->state = state;
    progress->fileSize = cs->fileSize;
    progress->fileDone = cs->fileDone;
    progress->totalSize = cs->totalSize;
    progress->totalDone = cs->totalDone;
  }
  RT_MutexRelease(cs->lock);
  if (progress) {
    // Worked out after the lock is released, from the sampled copy. Using double avoids overflow
    // in done * 100; 1 of 3 bytes gives 33.
    progress->filePercent =
        progress->fileSize
            ? (uint32_t)((double)progress->fileDone * 100.0 / (double)progress->fileSize)
            : 0;
    progress->totalPercent =
        progress->totalSize
            ? (uint32_t)((double)progress->totalDone * 100.0 / (double)progress->totalSize)
            : 0;
  }
  if (state != PTCH_COPY_FINISHED && state != PTCH_COPY_FAILED) return PTCH_POLL_NONE;
  // PTCH_StopCopy has already joined the worker and cleared the handle when it calls in here, so
  // the join is skipped then.
  if (g_ptch.workerThread) {
    RT_ThreadJoin(g_ptch.workerThread, RT_INFINITE, nullptr);
    RT_ThreadClose(g_ptch.workerThread);
    g_ptch.workerThread = nullptr;
  }
  RT_MutexWait(cs->lock, RT_INFINITE);
  // This makes the end reported once: the next poll finds neither FINISHED nor FAILED and answers
  // NONE.
  cs->state = PTCH_COPY_REPORTED;
  RT_MutexRelease(cs->lock);
  if (progress) progress->state = PTCH_COPY_REPORTED;
  // After a failure the list still exists, so the pointer is kept for a later start or
  // PTCH_CopyStateDone to destroy.
  if (state == PTCH_COPY_FAILED) return PTCH_POLL_FAILED;
  cs->fileList = nullptr;  // the worker destroyed it
  int updated = PTCH_UpdateVersionInfo();
  // A finished copy whose version record cannot be updated is also reported as failed.
  return updated ? PTCH_POLL_SUCCEEDED : PTCH_POLL_FAILED;
}

void PTCH_RequestStop(CopyState *cs) {
  if (!cs || !cs->lock) return;
  RT_MutexWait(cs->lock, RT_INFINITE);
  // Only sets a flag; the worker notices it when it next looks, for example after each chunk
  // written from a delta.
  cs->stopRequested = 1;
  RT_MutexRelease(cs->lock);
}

uint32_t PTCH_StopCopy(CopyState *cs) {
  if (!cs || !cs->lock || !g_ptch.workerThread) return PTCH_POLL_NONE;
  PTCH_RequestStop(cs);
  // The lock must not be held here, because the worker needs it to read the flag and to end.
  RT_ThreadJoin(g_ptch.workerThread, RT_INFINITE, nullptr);
  RT_ThreadClose(g_ptch.workerThread);
  g_ptch.workerThread = nullptr;
  // The worker has ended, so the poll finds its final state and does the usual reporting; no
  // progress is wanted.
  return PTCH_PollCopy(cs, nullptr);
}

// ---------------------------------------------------------------------------
// The game's program
// ---------------------------------------------------------------------------

int PTCH_RunProgram(const char *programPath, const char *arguments) {
  if (!programPath || !programPath[0]) return 0;
  uint32_t length = RT_StrLen(programPath);
  char *workDir = (char *)RT_Alloc((size_t)length + 1, "Program folder", "PTCH");
  // The 4 covers two quotes, the space and the terminator: a path of 20 and arguments of 5
  // characters need 29.
  size_t cap = (size_t)length + RT_StrLen(arguments) + 4;
  char *commandLine = (char *)RT_Alloc(cap, "Command line", "PTCH");
  int ok = 0;
  if (workDir && commandLine) {
    // The folder is never longer than the program path, so a buffer of the path's size holds it.
    RT_GetDir(workDir, programPath);
    int withArguments = arguments && arguments[0];
    // The quotes keep a path with blanks together as the first argument.
    if (withArguments) RT_Snprintf(commandLine, cap, "\"%s\" %s", programPath, arguments);
    // The program path is the application name: the system never searches for it.
    ok = RT_ProcessStartApp(programPath, withArguments ? commandLine : nullptr,
                            workDir[0] ? workDir : nullptr) == RT_OK;
  }
  // Logged also when an allocation failed, hence the fallback for a null workDir.
  PTCH_Log(u"game: %hs %hs, arguments \"%hs\", folder %hs", programPath,
           ok ? "started" : "could not be started", arguments ? arguments : "",
           workDir ? workDir : "");
  RT_Free(workDir);
  RT_Free(commandLine);
  return ok;
}
