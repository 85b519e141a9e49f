// ptch_journal.cpp - writing, reading and acting on the copy's journal.
//
// The journal is plain text (CR LF lines, tab-separated fields), so that whoever looks
// into a game folder after a crash can read it:
//   patcher journal 1
//   folder  C:\Games\Ranmoor\            the game folder prefix it was written for
//   phase   write | replace | commit
//   dir     data\new                     a folder the copy creates, in creation order
//   file    data\a.bin  .~new  .~old  21  1234
//           name, temporary suffix, backup suffix or "-", original attributes (hex) or
//           "-", bytes of the new content
//   check   1a2b3c4d                     FNV-1a of every byte before this line
// Names are stored relative to the game folder and suffixes instead of whole names, so
// that a journal can only ever point at the game folder and at names the copy makes.

#include "ptch_journal.h"

#include "ptch_app.h"
#include "ptch_engine.h"
#include "ptch_log.h"
#include "ptch_version.h"
#include "rt.h"

#define PTCH_TAG "PTCH"

static const char kJournalName[] = "patcher.~journal";
static const char kPartialSuffix[] = ".~new";
static const char kMagic[] = "patcher journal 1";
static const uint32_t kMaxJournalBytes = 64u << 20;

static const char *const kPhaseNames[] = {"", "write", "replace", "commit"};

int PTCH_JournalPath(char *out, uint32_t cap, const char *prefix) {
  int n = RT_Snprintf(out, cap, "%s%s", prefix, kJournalName);
  return n >= 0 && (uint32_t)n < cap;
}

// ---------------------------------------------------------------------------
// Writing
// ---------------------------------------------------------------------------

struct Text {
  char *bytes;
  size_t length, capacity;
  int failed;
};

static void Append(Text *t, const char *s, size_t n) {
  if (t->failed) return;
  if (t->length + n + 1 > t->capacity) {
    size_t capacity = t->capacity ? t->capacity : 4096;
    while (t->length + n + 1 > capacity) capacity *= 2;
    char *grown = (char *)RT_Alloc(capacity, "Journal", PTCH_TAG);
    if (!grown) {
      t->failed = 1;
      return;
    }
    RT_Copy(grown, t->bytes, t->length);
    RT_Free(t->bytes);
    t->bytes = grown;
    t->capacity = capacity;
  }
  RT_Copy(t->bytes + t->length, s, n);
  t->length += n;
  t->bytes[t->length] = 0;
}

static void AppendText(Text *t, const char *s) { Append(t, s, RT_StrLen(s)); }

static uint32_t Fnv1a(const char *bytes, size_t n) {
  uint32_t h = 2166136261u;
  for (size_t i = 0; i < n; i++) h = (h ^ (uint8_t)bytes[i]) * 16777619u;
  return h;
}

// The part of path after the prefix (the whole path when it does not start with it).
static const char *Relative(const char *path, const char *prefix) {
  uint32_t n = RT_StrLen(prefix);
  for (uint32_t i = 0; i < n; i++)
    if (path[i] != prefix[i]) return path;
  return path + n;
}

static const char *Suffix(const char *path, const char *finalPath) {
  return path ? path + RT_StrLen(finalPath) : "-";
}

// Writes bytes into the partial journal, flushes it and renames it over the journal.
static int WriteDurably(const char *prefix, const char *bytes, size_t length) {
  char path[PTCH_PATH_BYTES + 32], partial[PTCH_PATH_BYTES + 40];
  if (!PTCH_JournalPath(path, sizeof path, prefix)) return 0;
  RT_Snprintf(partial, sizeof partial, "%s%s", path, kPartialSuffix);
  RT_Handle file = RT_FileCreate(partial);
  if (!file) return 0;
  int ok = 1;
  for (size_t done = 0; ok && done < length;) {
    uint32_t chunk = length - done > (1u << 30) ? (1u << 30) : (uint32_t)(length - done);
    ok = RT_FileWrite(file, bytes + done, chunk) == RT_OK;
    done += chunk;
  }
  ok = ok && RT_FileFlush(file) == RT_OK;
  ok = RT_FileClose(file) == RT_OK && ok;
  ok = ok && RT_FileRename(partial, path, 1) == RT_OK;
  if (!ok) RT_FileDelete(partial, 0);
  return ok;
}

int PTCH_JournalWrite(const char *prefix, uint32_t phase, const PTCH_JournalFile *files,
                      uint32_t fileCount, char *const *folders, uint32_t folderCount) {
  if (phase < PTCH_JOURNAL_WRITE || phase > PTCH_JOURNAL_COMMIT) return 0;
  if (PTCH_AskFaultHook(PTCH_STEP_JOURNAL, phase)) return 0;
  Text t = {};
  char line[64];
  AppendText(&t, kMagic);
  AppendText(&t, "\r\nfolder\t");
  AppendText(&t, prefix);
  AppendText(&t, "\r\nphase\t");
  AppendText(&t, kPhaseNames[phase]);
  AppendText(&t, "\r\n");
  for (uint32_t i = 0; i < folderCount; i++) {
    AppendText(&t, "dir\t");
    AppendText(&t, Relative(folders[i], prefix));
    AppendText(&t, "\r\n");
  }
  for (uint32_t i = 0; i < fileCount; i++) {
    const PTCH_JournalFile *f = &files[i];
    AppendText(&t, "file\t");
    AppendText(&t, Relative(f->finalPath, prefix));
    AppendText(&t, "\t");
    AppendText(&t, Suffix(f->tempPath, f->finalPath));
    AppendText(&t, "\t");
    AppendText(&t, Suffix(f->backupPath, f->finalPath));
    if (f->attributes == RT_ATTR_INVALID)
      RT_Snprintf(line, sizeof line, "\t-\t%llu\r\n", (unsigned long long)f->size);
    else
      RT_Snprintf(line, sizeof line, "\t%x\t%llu\r\n", f->attributes, (unsigned long long)f->size);
    AppendText(&t, line);
  }
  int ok = !t.failed;
  if (ok) {
    RT_Snprintf(line, sizeof line, "check\t%08x\r\n", Fnv1a(t.bytes, t.length));
    AppendText(&t, line);
    ok = !t.failed && WriteDurably(prefix, t.bytes, t.length);
  }
  RT_Free(t.bytes);
  if (!ok) PTCH_Log(u"copy: the journal (%hs phase) cannot be written", kPhaseNames[phase]);
  return ok;
}

int PTCH_JournalRemove(const char *prefix) {
  char path[PTCH_PATH_BYTES + 32], partial[PTCH_PATH_BYTES + 40];
  if (!PTCH_JournalPath(path, sizeof path, prefix)) return 0;
  PTCH_AskFaultHook(PTCH_STEP_JOURNAL, PTCH_JOURNAL_REMOVAL);  // the answer is not used
  RT_Snprintf(partial, sizeof partial, "%s%s", path, kPartialSuffix);
  RT_FileDelete(partial, 0);
  RT_FileDelete(path, 0);
  return RT_GetAttributes(path) == RT_ATTR_INVALID && RT_GetAttributes(partial) == RT_ATTR_INVALID;
}

// ---------------------------------------------------------------------------
// Reading
// ---------------------------------------------------------------------------

struct JournalFileLine {
  char *name;  // relative, in the journal's buffer
  char *tempSuffix, *backupSuffix;
  uint32_t attributes;
  uint64_t size;
};

struct Journal {
  char *bytes;  // the whole file, its lines cut in place
  uint32_t phase;
  const char *folder;
  char **dirs;
  uint32_t dirCount;
  JournalFileLine *files;
  uint32_t fileCount;
};

static void JournalFree(Journal *j) {
  RT_Free(j->bytes);
  RT_Free(j->dirs);
  RT_Free(j->files);
  *j = {};
}

// ".~new" / ".~old" (kind), optionally followed by a number from 2 to 99.
static int IsCopySuffix(const char *s, const char *kind) {
  uint32_t n = RT_StrLen(kind);
  for (uint32_t i = 0; i < n; i++)
    if (s[i] != kind[i]) return 0;
  s += n;
  if (!*s) return 1;
  if (s[0] < '1' || s[0] > '9') return 0;
  if (!s[1]) return s[0] >= '2';
  return s[1] >= '0' && s[1] <= '9' && !s[2];
}

static int ParseNumber(const char *s, int base, uint64_t *value) {
  if (!*s) return 0;
  uint64_t v = 0;
  for (; *s; s++) {
    uint32_t d;
    if (*s >= '0' && *s <= '9')
      d = (uint32_t)(*s - '0');
    else if (base == 16 && *s >= 'a' && *s <= 'f')
      d = (uint32_t)(*s - 'a' + 10);
    else
      return 0;
    if (v > (~(uint64_t)0 - d) / (uint64_t)base) return 0;
    v = v * (uint64_t)base + d;
  }
  *value = v;
  return 1;
}

// Splits line at tabs into at most max fields; the count of fields.
static uint32_t Split(char *line, char **fields, uint32_t max) {
  uint32_t n = 0;
  fields[n++] = line;
  for (char *p = line; *p; p++)
    if (*p == '\t') {
      if (n == max) return max + 1;
      *p = 0;
      fields[n++] = p + 1;
    }
  return n;
}

// Reads the whole file at path into a terminated buffer. 1 (also for a missing file:
// *bytes null), 0 when it exists but cannot be read whole or is too large.
static int ReadAll(const char *path, char **bytes, uint32_t *length) {
  *bytes = nullptr;
  *length = 0;
  if (RT_GetAttributes(path) == RT_ATTR_INVALID) return 1;
  RT_Handle file = RT_FileOpen(path, RT_FILE_READ);
  if (!file) return 0;
  uint64_t size = RT_FileSize(file);
  int ok = size != RT_BAD_POS && size <= kMaxJournalBytes;
  char *buffer = ok ? (char *)RT_Alloc((size_t)size + 1, "Journal", PTCH_TAG) : nullptr;
  ok = ok && buffer;
  uint32_t done = 0;
  while (ok && done < size) {
    int failed = 0;
    uint32_t n = RT_FileRead(file, buffer + done, (uint32_t)size - done, &failed);
    if (n == 0) ok = 0;
    done += n;
  }
  RT_FileClose(file);
  if (!ok) {
    RT_Free(buffer);
    return 0;
  }
  buffer[size] = 0;
  *bytes = buffer;
  *length = (uint32_t)size;
  return 1;
}

// Parses and checks a journal for the game folder; 1 when it is whole and fit to act on.
static int Parse(Journal *j, uint32_t length, const char *gameDir, const char *prefix) {
  char *bytes = j->bytes;
  // The check line: the last line, over every byte before it.
  if (length < 2 || bytes[length - 1] != '\n' || bytes[length - 2] != '\r') return 0;
  uint32_t last = length - 2;
  while (last > 0 && bytes[last - 1] != '\n') last--;
  uint64_t check = 0;
  bytes[length - 2] = 0;
  const char *checkLine = bytes + last;
  static const char kCheck[] = "check\t";
  for (uint32_t i = 0; i < sizeof kCheck - 1; i++)
    if (checkLine[i] != kCheck[i]) return 0;
  if (RT_StrLen(checkLine) != sizeof kCheck - 1 + 8 ||
      !ParseNumber(checkLine + sizeof kCheck - 1, 16, &check) || check != Fnv1a(bytes, last))
    return 0;
  bytes[last] = 0;

  uint32_t lines = 0;
  for (uint32_t i = 0; i < last; i++)
    if (bytes[i] == '\n') lines++;
  j->dirs = (char **)RT_AllocZero(sizeof(char *) * (lines + 1), "Journal", PTCH_TAG);
  j->files =
      (JournalFileLine *)RT_AllocZero(sizeof(JournalFileLine) * (lines + 1), "Journal", PTCH_TAG);
  if (!j->dirs || !j->files) return 0;

  uint32_t index = 0;
  for (char *line = bytes; *line; index++) {
    char *end = line;
    while (*end && *end != '\r') end++;
    if (end[0] != '\r' || end[1] != '\n') return 0;
    *end = 0;
    char *next = end + 2;
    char *f[7];
    uint32_t n = Split(line, f, 6);
    if (index == 0) {
      if (n != 1 || RT_StrCmp(f[0], kMagic) != 0) return 0;
    } else if (index == 1) {
      if (n != 2 || RT_StrCmp(f[0], "folder") != 0) return 0;
      j->folder = f[1];
    } else if (index == 2) {
      if (n != 2 || RT_StrCmp(f[0], "phase") != 0) return 0;
      for (uint32_t p = PTCH_JOURNAL_WRITE; p <= PTCH_JOURNAL_COMMIT; p++)
        if (RT_StrCmp(f[1], kPhaseNames[p]) == 0) j->phase = p;
      if (!j->phase) return 0;
    } else if (n == 2 && RT_StrCmp(f[0], "dir") == 0) {
      if (!PTCH_CheckDestination(gameDir, f[1])) return 0;
      j->dirs[j->dirCount++] = f[1];
    } else if (n == 6 && RT_StrCmp(f[0], "file") == 0) {
      JournalFileLine *e = &j->files[j->fileCount++];
      e->name = f[1];
      e->tempSuffix = f[2];
      e->backupSuffix = f[3];
      uint64_t attributes = RT_ATTR_INVALID;
      if (!PTCH_CheckDestination(gameDir, e->name) || PTCH_SamePath(e->name, kJournalName) ||
          !IsCopySuffix(e->tempSuffix, ".~new"))
        return 0;
      if (RT_StrCmp(e->backupSuffix, "-") == 0)
        e->backupSuffix = nullptr;
      else if (!IsCopySuffix(e->backupSuffix, ".~old"))
        return 0;
      if (RT_StrCmp(f[4], "-") != 0 &&
          (!ParseNumber(f[4], 16, &attributes) || attributes >= RT_ATTR_INVALID))
        return 0;
      e->attributes = (uint32_t)attributes;
      if (!ParseNumber(f[5], 10, &e->size)) return 0;
    } else {
      return 0;
    }
    line = next;
  }
  return index >= 3 && PTCH_SamePath(j->folder, prefix);
}

// ---------------------------------------------------------------------------
// Repair
// ---------------------------------------------------------------------------

struct Repair {
  uint32_t actions;  // fault hook index
  int failed;
};

static int Exists(const char *path) { return RT_GetAttributes(path) != RT_ATTR_INVALID; }

static int IsFile(const char *path) {
  uint32_t a = RT_GetAttributes(path);
  return a != RT_ATTR_INVALID && !(a & RT_ATTR_DIRECTORY);
}

// 1 when the file at path holds exactly size bytes.
static int HasSize(const char *path, uint64_t size) {
  RT_Handle file = RT_FileOpen(path, RT_FILE_READ);
  if (!file) return 0;
  uint64_t found = RT_FileSize(file);
  RT_FileClose(file);
  return found == size;
}

// Asks the fault hook before each action; answers 0 when the action is to be skipped as
// failed.
static int Act(Repair *r) { return !PTCH_AskFaultHook(PTCH_STEP_REPAIR, r->actions++); }

static void Failed(Repair *r, const char *path, const char16_t *what) {
  PTCH_Log(u"repair: %hs could not be %s", path, what);
  if (!r->failed) PTCH_SetErrorEntryPath(192, path);
  r->failed = 1;
}

static void DeleteLeftover(Repair *r, const char *path, const char16_t *what) {
  if (!IsFile(path)) return;
  if (Act(r) && RT_FileDelete(path, 0) == RT_OK) {
    PTCH_Log(u"repair: %hs (%s) deleted", path, what);
  } else {
    Failed(r, path, u"deleted");
  }
}

// Undoes one destination of a run ended before its commit.
static void UndoFile(Repair *r, uint32_t phase, const char *final, const char *temp,
                     const char *backup, const JournalFileLine *e) {
  // Only the replace phase clears an original's read-only attribute.
  int restoreAttributes = phase == PTCH_JOURNAL_REPLACE && e->attributes != RT_ATTR_INVALID &&
                          (e->attributes & RT_ATTR_READONLY);
  if (backup && IsFile(backup)) {
    // The original was moved aside; whatever took its name is the new file.
    if (Act(r) && RT_FileRename(backup, final, 1) == RT_OK) {
      PTCH_Log(u"repair: original %hs put back as %hs", backup, final);
    } else {
      Failed(r, backup, u"put back");
      return;
    }
  } else if (phase == PTCH_JOURNAL_REPLACE && e->attributes == RT_ATTR_INVALID && !Exists(temp) &&
             IsFile(final)) {
    // A new file that was already in place: removed only when it is the ended run's.
    if (!HasSize(final, e->size)) {
      PTCH_Log(u"repair: %hs left as it is (not the size the ended run wrote)", final);
    } else if (Act(r) && RT_FileDelete(final, 0) == RT_OK) {
      PTCH_Log(u"repair: new file %hs removed (there was none before)", final);
    } else {
      Failed(r, final, u"deleted");
    }
  }
  DeleteLeftover(r, temp, u"a temporary file of the ended run");
  if (restoreAttributes && IsFile(final)) {
    uint32_t now = RT_GetAttributes(final);
    if (!(now & RT_ATTR_READONLY) && Act(r)) {
      if (RT_SetAttributes(final, e->attributes) == RT_OK)
        PTCH_Log(u"repair: %hs read-only again", final);
      else
        Failed(r, final, u"made read-only again");
    }
  }
}

// Completes one destination of a run ended after its commit point.
static void CommitFile(Repair *r, const char *final, const char *temp, const char *backup) {
  if (backup && IsFile(backup)) {
    if (IsFile(final)) {
      DeleteLeftover(r, backup, u"an original already replaced");
    } else if (Act(r) && RT_FileRename(backup, final, 0) == RT_OK) {
      PTCH_Log(u"repair: original %hs put back as %hs (its name was free)", backup, final);
    } else {
      Failed(r, backup, u"put back");
    }
  }
  DeleteLeftover(r, temp, u"a temporary file of the ended run");
}

int PTCH_JournalRepair(const char *gameDir, const char *prefix) {
  char path[PTCH_PATH_BYTES + 32], partial[PTCH_PATH_BYTES + 40];
  if (!PTCH_JournalPath(path, sizeof path, prefix)) return 1;
  RT_Snprintf(partial, sizeof partial, "%s%s", path, kPartialSuffix);
  if (IsFile(partial)) {
    // A journal being written when the run ended; the one before it (if any) holds.
    RT_FileDelete(partial, 0);
    PTCH_Log(u"repair: unfinished journal %hs deleted", partial);
  }
  Journal j = {};
  uint32_t length = 0;
  if (!ReadAll(path, &j.bytes, &length)) {
    PTCH_Log(u"repair: the journal %hs cannot be read; nothing is done from it", path);
    return 1;
  }
  if (!j.bytes) return 1;  // the last run ended in order
  if (!Parse(&j, length, gameDir, prefix)) {
    PTCH_Log(
        u"repair: the journal %hs is damaged or not this game folder's; nothing is "
        u"done from it",
        path);
    JournalFree(&j);
    return 1;
  }
  PTCH_Log(u"repair: an earlier run ended in its %hs phase (%u files, %u new folders); %hs",
           kPhaseNames[j.phase], j.fileCount, j.dirCount,
           j.phase == PTCH_JOURNAL_COMMIT ? "completing it" : "undoing it");
  Repair r = {};
  const uint32_t cap = PTCH_PATH_BYTES + 16;
  char *final = (char *)RT_Alloc(cap * 3, "Journal", PTCH_TAG);
  if (!final) {
    JournalFree(&j);
    PTCH_SetErrorEntryPath(192, path);
    return 0;
  }
  char *temp = final + cap, *backup = temp + cap;
  for (uint32_t i = j.fileCount; i-- > 0;) {
    const JournalFileLine *e = &j.files[i];
    RT_Snprintf(final, cap, "%s%s", prefix, e->name);
    for (char *c = final + RT_StrLen(prefix); *c; c++)
      if (*c == '/') *c = '\\';
    RT_Snprintf(temp, cap, "%s%s", final, e->tempSuffix);
    if (e->backupSuffix) RT_Snprintf(backup, cap, "%s%s", final, e->backupSuffix);
    if (j.phase == PTCH_JOURNAL_COMMIT)
      CommitFile(&r, final, temp, e->backupSuffix ? backup : nullptr);
    else
      UndoFile(&r, j.phase, final, temp, e->backupSuffix ? backup : nullptr, e);
  }
  if (j.phase != PTCH_JOURNAL_COMMIT)
    for (uint32_t i = j.dirCount; i-- > 0;) {
      RT_Snprintf(final, cap, "%s%s", prefix, j.dirs[i]);
      uint32_t a = RT_GetAttributes(final);
      if (a == RT_ATTR_INVALID || !(a & RT_ATTR_DIRECTORY)) continue;
      if (RT_DirRemove(final) == RT_OK)
        PTCH_Log(u"repair: folder %hs made by the ended run removed", final);
      else
        PTCH_Log(u"repair: folder %hs made by the ended run kept (not empty)", final);
    }
  RT_Free(final);
  uint32_t phase = j.phase;
  JournalFree(&j);
  if (r.failed) {
    PTCH_Log(u"repair: incomplete; the journal stays for the next run");
    return 0;
  }
  if (!PTCH_JournalRemove(prefix)) {
    PTCH_Log(u"repair: the journal %hs cannot be deleted", path);
    PTCH_SetErrorEntryPath(192, path);
    return 0;
  }
  PTCH_Log(u"repair: done, %u actions; the game folder is as %hs", r.actions,
           phase == PTCH_JOURNAL_COMMIT ? "that run left it complete" : "before that run");
  return 1;
}
