// ptch_copy.cpp - the copy worker and destination files.
//
// The worker runs in two phases so that the game folder is never left half patched:
//   1. write: every member is copied in 64 KiB chunks into a temporary file beside its
//      destination ("name.~new", a name that was free), creating missing folders (each
//      one noted);
//   2. replace: each original is moved aside ("name.~old", read-only cleared first) and
//      the temporary file takes its name; only when every file is in place are the
//      originals deleted.
// Any failure (or a stop request) before the end undoes both phases in reverse order
// and removes the folders the copy created, so the game folder is as it was before.
// The journal (ptch_journal.h) is written before each phase and at the commit, so that
// a run ended hard is repaired by the next one, which does that before anything else.
// A destination listed twice (the "patch" folder and the distribution's folder) is
// written twice into the same temporary file, so the later copy wins.
// A patch with a manifest has every member checked against its size and SHA-256 as it is
// written (ptch_verify.cpp), so a damaged one fails before any original is replaced.

#include "bf.h"
#include "ml.h"
#include "ptch_app.h"
#include "ptch_delta.h"
#include "ptch_engine.h"
#include "ptch_inuse.h"
#include "ptch_journal.h"
#include "ptch_log.h"
#include "ptch_patchdef.h"
#include "ptch_verify.h"

#define PTCH_TAG "PTCH"

static PTCH_FaultHook s_faultHook;
static void *s_faultContext;

void PTCH_SetFaultHook(PTCH_FaultHook hook, void *context) {
  s_faultHook = hook;
  s_faultContext = context;
}

int PTCH_AskFaultHook(uint32_t step, uint32_t index) {
  return s_faultHook ? s_faultHook(s_faultContext, step, index) : 0;
}

static int Fault(uint32_t step, uint32_t index) { return PTCH_AskFaultHook(step, index) != 0; }

static int IsSeparator(char c) { return c == '\\' || c == '/'; }

static char *CopyText(const char *text) {
  char *copy = (char *)RT_Alloc((size_t)RT_StrLen(text) + 1, "Copy path", PTCH_TAG);
  if (copy) RT_StrCpy(copy, text);
  return copy;
}

// ---------------------------------------------------------------------------
// Folders created by the copy, in the order of creation.
// ---------------------------------------------------------------------------
struct FolderLog {
  char **paths;
  uint32_t count, capacity;
};

static int LogFolder(FolderLog *log, const char *path) {
  if (log->count == log->capacity) {
    uint32_t capacity = log->capacity ? log->capacity * 2 : 16;
    char **grown = (char **)RT_Alloc(sizeof(char *) * capacity, "Folder log", PTCH_TAG);
    if (!grown) return 0;
    RT_Copy(grown, log->paths, sizeof(char *) * log->count);
    RT_Free(log->paths);
    log->paths = grown;
    log->capacity = capacity;
  }
  char *copy = CopyText(path);
  if (!copy) return 0;
  log->paths[log->count++] = copy;
  return 1;
}

// Removes the logged folders, deepest (last created) first; folders that are not empty
// stay.
static void RemoveFolders(FolderLog *log) {
  for (uint32_t i = log->count; i-- > 0;) RT_DirRemove(log->paths[i]);
}

static void FreeFolderLog(FolderLog *log) {
  for (uint32_t i = 0; i < log->count; i++) RT_Free(log->paths[i]);
  RT_Free(log->paths);
  *log = {};
}

// Creates every folder of path up to its last separator, walking from the left and
// cutting at each separator at position 2 or later that does not follow a ':'. Folders
// that did not exist are logged when log is given. Only the last creation's result
// counts: 1 when it succeeded.
static int CreateFolders(char *path, FolderLog *log) {
  int last = 0;
  for (uint32_t i = 2; path[i]; i++) {
    if (!IsSeparator(path[i]) || path[i - 1] == ':') continue;
    char keep = path[i];
    path[i] = 0;
    int existed = RT_GetAttributes(path) != RT_ATTR_INVALID;
    last = RT_DirCreate(path) == RT_OK;
    if (last && !existed && log && !LogFolder(log, path)) last = 0;
    path[i] = keep;
  }
  return last;
}

// Creates (or truncates) a file; when that fails, creates the missing folders of its
// path (logging them when log is given) and tries once more.
static RT_Handle CreateWithFolders(const char *path, FolderLog *log) {
  RT_Handle file = RT_FileCreate(path);
  if (file) return file;
  char *folder = CopyText(path);
  if (!folder) return nullptr;
  RT_GetDir(folder, path);
  int made = CreateFolders(folder, log);
  RT_Free(folder);
  return made ? RT_FileCreate(path) : nullptr;
}

RT_Handle PTCH_OpenDestFile(const char *path) {
  RT_Handle probe = RT_FileOpen(path, RT_FILE_READ);
  if (probe) {
    RT_FileClose(probe);
    uint32_t attributes = RT_GetAttributes(path);
    if (attributes != RT_ATTR_INVALID && (attributes & RT_ATTR_READONLY))
      RT_SetAttributes(path, attributes & ~(uint32_t)RT_ATTR_READONLY);
  }
  return CreateWithFolders(path, nullptr);
}

// ---------------------------------------------------------------------------
// The plan: one entry per distinct destination, found by a hash of its folded path.
// ---------------------------------------------------------------------------
struct PlanEntry {
  char *finalPath;   // game folder + destination name
  char *tempPath;    // the new content while it is written
  char *backupPath;  // the original while it is replaced, or null
  uint64_t size;     // of the new content (the last item listed for it)
  uint32_t originalAttributes;
  uint8_t tempCreated, attributesCleared, backedUp, replaced;
};

struct Plan {
  PlanEntry *entries;
  uint32_t count, capacity;
  uint32_t *slots;  // entry index + 1, 0 for free; size a power of two
  uint32_t slotMask;
};

uint32_t PTCH_PathFold(char c) {
  if (c >= 'a' && c <= 'z') return (uint32_t)(c - 'a' + 'A');
  if (c == '/') return '\\';
  return (uint8_t)c;
}

static uint32_t HashPath(const char *path) {
  uint32_t h = 2166136261u;
  for (; *path; path++) h = (h ^ PTCH_PathFold(*path)) * 16777619u;
  return h;
}

int PTCH_SamePath(const char *a, const char *b) {
  for (; *a && PTCH_PathFold(*a) == PTCH_PathFold(*b); a++, b++) {
  }
  return PTCH_PathFold(*a) == PTCH_PathFold(*b);
}

static int PlanInit(Plan *plan, uint32_t files) {
  *plan = {};
  uint32_t slots = 16;
  while (slots < files * 2 + 2) slots *= 2;
  plan->entries =
      (PlanEntry *)RT_AllocZero(sizeof(PlanEntry) * (files ? files : 1), "Copy plan", PTCH_TAG);
  plan->slots = (uint32_t *)RT_AllocZero(sizeof(uint32_t) * slots, "Copy plan", PTCH_TAG);
  plan->capacity = files;
  plan->slotMask = slots - 1;
  return plan->entries && plan->slots;
}

static void PlanFree(Plan *plan) {
  if (plan->entries)
    for (uint32_t i = 0; i < plan->count; i++) {
      RT_Free(plan->entries[i].finalPath);
      RT_Free(plan->entries[i].tempPath);
      RT_Free(plan->entries[i].backupPath);
    }
  RT_Free(plan->entries);
  RT_Free(plan->slots);
  *plan = {};
}

// The slot that holds path, or the free slot where it belongs.
static uint32_t *PlanSlot(Plan *plan, const char *path) {
  for (uint32_t i = HashPath(path);; i++) {
    uint32_t *slot = &plan->slots[i & plan->slotMask];
    if (*slot == 0 || PTCH_SamePath(plan->entries[*slot - 1].finalPath, path)) return slot;
  }
}

// A name beside finalPath with the suffix (".~new", ".~new2", ...) that exists neither on
// disk nor as a destination of the plan; null when none is found or memory runs out.
static char *FreeName(Plan *plan, const char *finalPath, const char *suffix) {
  uint32_t length = RT_StrLen(finalPath);
  size_t cap = (size_t)length + RT_StrLen(suffix) + 4;
  char *name = (char *)RT_Alloc(cap, "Copy path", PTCH_TAG);
  if (!name) return nullptr;
  for (uint32_t n = 1; n < 100; n++) {
    if (n == 1)
      RT_Snprintf(name, cap, "%s%s", finalPath, suffix);
    else
      RT_Snprintf(name, cap, "%s%s%u", finalPath, suffix, n);
    if (RT_GetAttributes(name) == RT_ATTR_INVALID && *PlanSlot(plan, name) == 0) return name;
  }
  RT_Free(name);
  return nullptr;
}

// Adds the final paths of every item to the plan (so that no temporary name takes a
// destination's name). 1, or 0 when memory runs out or a path does not fit.
static int PlanAddFinals(Plan *plan, RT_List *list, uint32_t count, const char *prefix) {
  for (uint32_t i = 0; i < count; i++) {
    uint32_t key;
    uintptr_t data;
    if (RT_ListGetAt(list, (int32_t)i, &key, &data) != RT_OK) return 0;
    const FileItem *item = (const FileItem *)data;
    char path[PTCH_PATH_BYTES];
    int n = RT_Snprintf(path, sizeof path, "%s%s", prefix, item->destination);
    RT_ListRelease(list, key);
    if (n < 0 || n >= (int)sizeof path) return 0;
    uint32_t prefixLength = RT_StrLen(prefix);
    for (char *p = path + prefixLength; *p; p++)
      if (*p == '/') *p = '\\';
    uint32_t *slot = PlanSlot(plan, path);
    if (*slot) {
      plan->entries[*slot - 1].size = item->size;  // the later copy wins
      continue;
    }
    PlanEntry *e = &plan->entries[plan->count];
    e->finalPath = CopyText(path);
    if (!e->finalPath) return 0;
    e->size = item->size;
    e->originalAttributes = RT_ATTR_INVALID;
    *slot = ++plan->count;
  }
  return 1;
}

// Gives every entry its temporary name and lists the folders the copy will create (each
// once, parents first), so that the journal can name them before anything is written.
// 1, or 0 (error text set) when a name cannot be found or memory runs out.
static int PlanNames(Plan *plan, const char *prefix, FolderLog *planned) {
  uint32_t prefixLength = RT_StrLen(prefix);
  char journal[PTCH_PATH_BYTES + 32];
  if (!PTCH_JournalPath(journal, sizeof journal, prefix)) return 0;
  uint32_t journalLength = RT_StrLen(journal);
  for (uint32_t i = 0; i < plan->count; i++) {
    PlanEntry *e = &plan->entries[i];
    // The journal's own names are never a destination: it would overwrite and delete them.
    int isJournal = 1;
    for (uint32_t k = 0; isJournal && k < journalLength; k++)
      isJournal = PTCH_PathFold(e->finalPath[k]) == PTCH_PathFold(journal[k]);
    e->tempPath = isJournal ? nullptr : FreeName(plan, e->finalPath, ".~new");
    if (!e->tempPath) {
      PTCH_SetErrorEntryPath(192, e->finalPath);
      return 0;
    }
    char *path = e->finalPath;
    for (uint32_t k = prefixLength; path[k]; k++) {
      if (!IsSeparator(path[k])) continue;
      char keep = path[k];
      path[k] = 0;
      int known = RT_GetAttributes(path) != RT_ATTR_INVALID;
      for (uint32_t f = planned->count; !known && f-- > 0;)
        known = PTCH_SamePath(planned->paths[f], path);
      int ok = known || LogFolder(planned, path);
      path[k] = keep;
      if (!ok) return 0;
    }
  }
  return 1;
}

// Picks the name each existing original is moved to and notes its attributes, for the
// journal of the replace phase. 1, or 0 (error text set) when no name is free.
static int PlanBackups(Plan *plan) {
  for (uint32_t i = 0; i < plan->count; i++) {
    PlanEntry *e = &plan->entries[i];
    if (!e->tempCreated) continue;
    uint32_t attributes = RT_GetAttributes(e->finalPath);
    e->originalAttributes = attributes;
    if (attributes == RT_ATTR_INVALID || (attributes & RT_ATTR_DIRECTORY)) continue;
    e->backupPath = FreeName(plan, e->finalPath, ".~old");
    if (!e->backupPath) {
      PTCH_SetErrorEntryPath(192, e->finalPath);
      return 0;
    }
  }
  return 1;
}

// Writes the journal of phase for the plan; 1, or 0 with the error text set.
static int Journal(const Plan *plan, const char *prefix, uint32_t phase, const FolderLog *planned) {
  PTCH_JournalFile *files = (PTCH_JournalFile *)RT_AllocZero(
      sizeof(PTCH_JournalFile) * (plan->count ? plan->count : 1), "Journal", PTCH_TAG);
  int ok = files != nullptr;
  for (uint32_t i = 0; ok && i < plan->count; i++) {
    const PlanEntry *e = &plan->entries[i];
    uint32_t attributes = e->originalAttributes;
    if (attributes != RT_ATTR_INVALID && (attributes & RT_ATTR_DIRECTORY))
      attributes = RT_ATTR_INVALID;
    files[i] = {e->finalPath, e->tempPath, e->backupPath, attributes, e->size};
  }
  ok = ok && PTCH_JournalWrite(prefix, phase, files, plan->count, planned->paths, planned->count);
  RT_Free(files);
  if (!ok) {
    char path[PTCH_PATH_BYTES + 32];
    PTCH_JournalPath(path, sizeof path, prefix);
    PTCH_SetErrorEntryPath(192, path);
  }
  return ok;
}

// ---------------------------------------------------------------------------
// Undo and commit
// ---------------------------------------------------------------------------

// Puts every original back, deletes every temporary file and removes the folders the
// copy created. 1 when every original is back and every temporary file gone.
static int Undo(Plan *plan, FolderLog *folders) {
  int ok = 1;
  for (uint32_t i = plan->count; i-- > 0;) {
    PlanEntry *e = &plan->entries[i];
    if (e->backedUp) {
      if (RT_FileRename(e->backupPath, e->finalPath, 1) != RT_OK) ok = 0;
    } else if (e->replaced) {
      RT_FileDelete(e->finalPath, 0);
    }
    if (e->attributesCleared) RT_SetAttributes(e->finalPath, e->originalAttributes);
    if (e->tempCreated && !e->replaced && RT_FileDelete(e->tempPath, 0) != RT_OK &&
        RT_GetAttributes(e->tempPath) != RT_ATTR_INVALID)
      ok = 0;
  }
  RemoveFolders(folders);
  return ok;
}

// The temporary file takes the destination's name; the box (if any) names the destination.
static int PutInPlace(void *context) {
  const PlanEntry *e = (const PlanEntry *)context;
  return RT_FileRename(e->tempPath, e->finalPath, 0) == RT_OK;
}

static int ReplaceInUse(PlanEntry *e, uint32_t i, int *cancelled) {
  return PTCH_RetryInUse(e->finalPath, PTCH_STEP_REPLACE, i, PutInPlace, e, cancelled);
}

// Replaces the originals by the temporary files. 1 when all are in place; 0 with the
// error text set (entry 192 and the path) when one cannot be replaced.
static int Replace(Plan *plan) {
  for (uint32_t i = 0; i < plan->count; i++) {
    PlanEntry *e = &plan->entries[i];
    if (!e->tempCreated) continue;
    int ok = 1, cancelled = 0;
    uint32_t attributes = RT_GetAttributes(e->finalPath);
    if (ok && attributes != RT_ATTR_INVALID) {
      // The backup name was chosen (and journaled) for an original found then.
      ok = !(attributes & RT_ATTR_DIRECTORY) && e->backupPath &&
           RT_GetAttributes(e->backupPath) == RT_ATTR_INVALID;
      if (ok && (attributes & RT_ATTR_READONLY)) {
        ok = RT_SetAttributes(e->finalPath, attributes & ~(uint32_t)RT_ATTR_READONLY) == RT_OK;
        if (ok) {
          e->originalAttributes = attributes;
          e->attributesCleared = 1;
        }
      }
      ok = ok && PTCH_RenameInUse(e->finalPath, e->backupPath, PTCH_STEP_MOVE_ASIDE, i, &cancelled);
      if (ok) e->backedUp = 1;
      ok = ok && !Fault(PTCH_STEP_RENAME, i);
    }
    if (ok) ok = ReplaceInUse(e, i, &cancelled);
    if (!ok) {
      if (!cancelled) PTCH_SetErrorEntryPath(192, e->finalPath);
      return 0;
    }
    e->replaced = 1;
  }
  return 1;
}

// After every replacement: the originals are no longer needed.
static void Commit(Plan *plan) {
  for (uint32_t i = 0; i < plan->count; i++) {
    PlanEntry *e = &plan->entries[i];
    if (!e->backedUp) continue;
    Fault(PTCH_STEP_COMMIT, i);
    RT_FileDelete(e->backupPath, 0);
  }
}

// ---------------------------------------------------------------------------
// The worker
// ---------------------------------------------------------------------------

static void SetState(const PTCH_CopyParams *p, uint32_t state) {
  RT_MutexWait(p->lock, RT_INFINITE);
  *p->state = state;
  RT_MutexRelease(p->lock);
}

static int StopRequested(const PTCH_CopyParams *p) {
  RT_MutexWait(p->lock, RT_INFINITE);
  int stop = *p->stopRequested != 0;
  RT_MutexRelease(p->lock);
  return stop;
}

struct CreateTemp {
  const char *path;
  FolderLog *folders;
  RT_Handle file;
};

static int CreateOnce(void *context) {
  CreateTemp *c = (CreateTemp *)context;
  c->file = CreateWithFolders(c->path, c->folders);
  return c->file != nullptr;
}

// Copies one member into the temporary file of its plan entry. 1, or 0 when the copy is
// to end (error text set where there is one to give).
static int CopyMember(const PTCH_CopyParams *p, const FileItem *item, uint32_t index, PlanEntry *e,
                      uint8_t *buffer, uint64_t *running, FolderLog *folders) {
  BF_Handle source = BF_Open(item->source, 0);
  if (!source) return 0;  // the user cancelled the file prompt
  int delta = PTCH_DeltaIsDelta(item);
  if (!delta && BF_GetSize(source) != item->size) {
    BF_Close(source);
    PTCH_SetErrorEntryPath(193, e->finalPath);
    return 0;
  }
  CreateTemp create = {e->tempPath, folders, nullptr};
  int cancelled = 0;
  PTCH_RetryInUse(e->finalPath, PTCH_STEP_CREATE, index, CreateOnce, &create, &cancelled);
  RT_Handle dest = create.file;
  if (!dest) {
    BF_Close(source);
    if (!cancelled) PTCH_SetErrorEntryPath(192, e->finalPath);
    return 0;
  }
  e->tempCreated = 1;
  int ok = PTCH_VerifyFileBegin(item);
  int stopped = 0, readFailed = 0;
  uint64_t remaining = item->size;
  if (ok && delta) {
    int writeFailed = 0;  // a failed write gets the write error's text below
    ok =
        PTCH_DeltaApplyMember(p, item, source, dest, e->finalPath, running, &stopped, &writeFailed);
    remaining = 0;
  }
  while (ok && remaining) {
    uint32_t chunk = remaining < PTCH_COPY_BLOCK ? (uint32_t)remaining : PTCH_COPY_BLOCK;
    // A short read (after the retry prompt) fails: unread bytes are never written.
    readFailed = BF_Read(source, buffer, chunk) != chunk;
    if (!readFailed) PTCH_VerifyChunk(buffer, chunk);
    ok =
        !readFailed && !Fault(PTCH_STEP_WRITE, index) && RT_FileWrite(dest, buffer, chunk) == RT_OK;
    if (!ok) break;
    *running += chunk;
    remaining -= chunk;
    RT_MutexWait(p->lock, RT_INFINITE);
    *p->totalDone = *running;
    *p->fileDone = item->size - remaining;
    stopped = *p->stopRequested != 0;
    RT_MutexRelease(p->lock);
    if (stopped) ok = 0;
  }
  BF_Close(source);
  // On disk before the originals go: the commit deletes them.
  if (ok && p->flushFiles && RT_FileFlush(dest) != RT_OK) ok = 0;
  if (RT_FileClose(dest) != RT_OK) ok = 0;
  // A verified patch whose member cannot be read is damaged; otherwise the text stays
  // the write error's, as for a patch without a manifest.
  if (!ok && !stopped && readFailed && PTCH_Verifying())
    PTCH_SetDamaged(item->destination);
  else if (!ok && !stopped && g_ptch.errorText[0] == 0)
    PTCH_SetErrorEntryPath(193, e->finalPath);
  return ok && PTCH_VerifyFileEnd(item);
}

uint32_t PTCH_CopyThread(void *argument) {
  PTCH_CopyParams p = *(const PTCH_CopyParams *)argument;
  uint8_t *buffer = (uint8_t *)RT_Alloc(PTCH_COPY_BLOCK, "Copy block", PTCH_TAG);

  RT_MutexWait(p.lock, RT_INFINITE);
  p.currentFile[0] = 0;
  *p.state = PTCH_COPY_RUNNING;
  *p.totalDone = *p.fileDone = *p.fileSize = 0;
  RT_MutexRelease(p.lock);

  uint32_t count = 0;
  RT_ListCount(p.fileList, &count);
  uint64_t total = 0;
  for (uint32_t i = 0; i < count; i++) {
    uint32_t key;
    uintptr_t data;
    if (RT_ListGetAt(p.fileList, (int32_t)i, &key, &data) != RT_OK) continue;
    total += ((const FileItem *)data)->size;
    RT_ListRelease(p.fileList, key);
  }
  RT_MutexWait(p.lock, RT_INFINITE);
  *p.totalSize = total;
  RT_MutexRelease(p.lock);

  char prefix[PTCH_PATH_BYTES];
  uint32_t n = RT_StrLen(p.gameDir);
  int fits = RT_Snprintf(prefix, sizeof prefix, "%s%s", p.gameDir,
                         n == 0 || IsSeparator(p.gameDir[n - 1]) ? "" : "\\") < (int)sizeof prefix;

  RT_EventSet(p.startEvent, 1);  // the starter's frame is no longer needed

  g_ptch.errorText[0] = 0;
  PTCH_Log(
      u"copy: started; each file is written beside its destination as NAME.~new and put "
      u"in place once all are written");
  Plan plan = {};
  FolderLog folders = {}, planned = {};
  // What a run ended hard left is repaired before anything is checked, planned or written.
  int ok = buffer && fits && PTCH_JournalRepair(p.gameDir, prefix);
  int journaled = 0;
  // Installed files that deltas apply to are checked before anything changes.
  ok = ok && PTCH_DeltaPrepare(&p);
  RT_ListCount(p.fileList, &count);
  ok = ok && PlanInit(&plan, count) && PlanAddFinals(&plan, p.fileList, count, prefix) &&
       PlanNames(&plan, prefix, &planned) && PTCH_VerifyOpen(p.fileList, count);
  ok = ok && (journaled = Journal(&plan, prefix, PTCH_JOURNAL_WRITE, &planned));
  uint64_t running = 0;
  for (uint32_t i = 0; ok && i < count; i++) {
    uint32_t key;
    uintptr_t data;
    ok = RT_ListGetAt(p.fileList, (int32_t)i, &key, &data) == RT_OK;
    if (!ok) break;
    const FileItem *item = (const FileItem *)data;
    RT_MutexWait(p.lock, RT_INFINITE);
    *p.fileDone = 0;
    *p.fileSize = item->size;
    RT_StrLCpy(p.currentFile, PTCH_CURRENT_FILE, item->destination);
    ok = *p.stopRequested == 0;
    RT_MutexRelease(p.lock);
    char path[PTCH_PATH_BYTES];
    if (ok) {
      RT_Snprintf(path, sizeof path, "%s%s", prefix, item->destination);
      for (char *c = path + RT_StrLen(prefix); *c; c++)
        if (*c == '/') *c = '\\';
      PlanEntry *e = &plan.entries[*PlanSlot(&plan, path) - 1];
      if (!e->tempPath) e->tempPath = FreeName(&plan, e->finalPath, ".~new");
      if (!e->tempPath) PTCH_SetErrorEntryPath(192, e->finalPath);
      ok = e->tempPath && CopyMember(&p, item, i, e, buffer, &running, &folders);
      PTCH_Log(u"copy: %hs -> %hs, %llu bytes: %hs", item->source, e->finalPath,
               (unsigned long long)item->size, ok ? "written" : "FAILED");
    }
    RT_ListRelease(p.fileList, key);
  }
  int stopped = StopRequested(&p);
  if (ok && !stopped) {
    ok = PlanBackups(&plan) && Journal(&plan, prefix, PTCH_JOURNAL_REPLACE, &planned);
    ok = ok && Replace(&plan);
    if (!ok) PTCH_Log(u"copy: a file cannot be put in place: %s", g_ptch.errorText);
  } else if (ok) {
    ok = 0;  // stopped between the last file and the replacement
  }
  // From the commit journal on, an ended run is completed by the next one, not undone.
  if (ok && !Journal(&plan, prefix, PTCH_JOURNAL_COMMIT, &planned)) {
    ok = 0;
    PTCH_Log(u"copy: the commit cannot be recorded: %s", g_ptch.errorText);
  }
  if (ok) {
    Commit(&plan);
    PTCH_JournalRemove(prefix);
    PTCH_Log(u"copy: %u files in place, %llu bytes written, the replaced originals removed",
             plan.count, (unsigned long long)running);
  } else if (plan.entries) {
    if (Undo(&plan, &folders)) {
      if (journaled) PTCH_JournalRemove(prefix);
      PTCH_Log(
          u"copy: %hs, every change undone (originals back, temporary files and new folders "
          u"removed)",
          stopped ? "stopped" : "failed");
    } else {
      PTCH_Log(
          u"copy: %hs; not every change could be undone, the journal is kept so that "
          u"the next run finishes it",
          stopped ? "stopped" : "failed");
    }
  } else {
    RemoveFolders(&folders);
  }
  PTCH_VerifyClose(ok);
  PlanFree(&plan);
  FreeFolderLog(&folders);
  FreeFolderLog(&planned);
  RT_Free(buffer);
  if (ok) {
    RT_ListDestroy(p.fileList, 1, 0);
    SetState(&p, PTCH_COPY_FINISHED);
  } else {
    SetState(&p, PTCH_COPY_FAILED);
  }
  return 1;
}
