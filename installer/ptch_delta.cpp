// ptch_delta.cpp - the copy worker's binary deltas: the check of the installed files
// before the copy and the applying into NAME.~new (see ptch_delta.h).
#include "ptch_delta.h"

#include "ml.h"
#include "pd_delta.h"
#include "pd_manifest.h"
#include "ptch_app.h"
#include "ptch_engine.h"
#include "ptch_log.h"
#include "ptch_verify.h"

// Decides which installed files are rebuilt from binary deltas, and rebuilds each one when its
// turn comes in the copy. Preparing reads the manifest and hashes the affected files; each is left
// alone, gets a FileItem for its matching delta in the shared file list, or fails the run.
// Pointers to the added items stay in a static array, which tells them from plain copies later.
// Applying runs the delta library over three callbacks that share one Apply record. Preparing has
// to come first, and the array has no lock, so both belong on one thread.
#define PTCH_TAG "PTCH"

// Borrowed pointers: the file list holds the items, and only the array itself is allocated and
// freed here.
static const FileItem **s_items;  // the items PTCH_DeltaPrepare added
static uint32_t s_count, s_cap;

static char *CopyText(const char *text) {
  char *copy = (char *)RT_Alloc((size_t)RT_StrLen(text) + 1, "FileItem name", PTCH_TAG);
  if (copy) RT_StrCpy(copy, text);
  return copy;
}

// Compares addresses, not names, so the caller must pass the very pointer stored in the file list.
int PTCH_DeltaIsDelta(const FileItem *item) {
  for (uint32_t i = 0; i < s_count; i++)
    if (s_items[i] == item) return 1;
  return 0;
}

// The manifest of the mounted patch, or null when it has none or it cannot be read (the
// verification reports that).
static PD_Manifest *LoadManifest() {
  BF_Handle file = BF_OpenEx(PD_MANIFEST_NAME, 0, 0);
  if (!file) return nullptr;
  uint64_t size = BF_GetSize(file);
  PD_Manifest *manifest = nullptr;
  // An empty manifest still gets one byte, so that a null text means only a bad size, an oversized
  // file or no memory.
  uint8_t *text = size != BF_BAD_SIZE && size <= PD_MANIFEST_MAX_BYTES
                      ? (uint8_t *)RT_Alloc(size ? (size_t)size : 1, "Manifest text", PTCH_TAG)
                      : nullptr;
  if (text && (size == 0 || BF_Read(file, text, (uint32_t)size) == size))
    PD_ManifestParse(text, (size_t)size, &manifest, nullptr, 0);
  RT_Free(text);
  BF_Close(file);
  return manifest;
}

static void SetChanged(const char *destination) {
  char16_t name[PTCH_PATH_BYTES];
  char cut[PTCH_PATH_BYTES];
  // Cutting the name to PTCH_PATH_BYTES first keeps the widened copy within its equally long
  // array.
  RT_StrLCpy(cut, sizeof cut, destination);
  RT_AnsiToWide(name, cut);
  // The patch's own text is used only when the entry is set and its format fits one argument;
  // otherwise the English fallback is shown.
  const char16_t *format = ML_GetTextW(PTCH_E_CHANGED);
  if (PTCH_IsSet(PTCH_E_CHANGED) && PTCH_FormatFits(format, 1))
    PTCH_FormatEntry(g_ptch.errorText, PTCH_ERROR_CHARS, PTCH_E_CHANGED, 1, (const char16_t *)name);
  else
    PTCH_SetErrorText(PTCH_CHANGED_FALLBACK, name);
}

// Hashes the installed file, moving the file bar. 1 with the hash and *size; 0 when the
// file cannot be read (missing, a folder, a read error).
static int HashInstalled(const PTCH_CopyParams *p, const char *path, uint8_t hash[], uint64_t *size,
                         uint8_t *buffer) {
  RT_Handle file = RT_FileOpen(path, RT_FILE_READ | RT_FILE_SEQUENTIAL);
  if (!file) return 0;
  *size = RT_FileSize(file);
  // An unknown size leaves sha null, which skips the reading loop and ends in the failure branch.
  RT_Sha256State *sha = *size == RT_BAD_POS ? nullptr : RT_Sha256Begin();
  int ok = sha != nullptr;
  // The file bar starts afresh for each hashed file; size and done change under one lock so that
  // the GUI never sees a mixed pair.
  RT_MutexWait(p->lock, RT_INFINITE);
  *p->fileSize = ok ? *size : 0;
  *p->fileDone = 0;
  RT_MutexRelease(p->lock);
  uint64_t done = 0;
  while (ok && done < *size) {
    uint64_t left = *size - done;
    // A file of 150000 bytes is read as 65536, 65536 and 18928. An empty file skips the loop and
    // gets the hash of no data.
    uint32_t chunk = left < PTCH_COPY_BLOCK ? (uint32_t)left : PTCH_COPY_BLOCK;
    ok = RT_FileRead(file, buffer, chunk, nullptr) == chunk &&
         RT_Sha256Add(sha, buffer, chunk) == RT_OK;
    done += chunk;
    RT_MutexWait(p->lock, RT_INFINITE);
    *p->fileDone = done;
    RT_MutexRelease(p->lock);
  }
  RT_FileClose(file);
  if (!ok) {
    // A hash that was begun is finished either here or by RT_Sha256End, never by both.
    RT_Sha256Abort(sha);
    return 0;
  }
  return RT_Sha256End(sha, hash) == RT_OK;
}

static int SameHash(const uint8_t *a, const uint8_t *b) {
  for (uint32_t i = 0; i < RT_SHA256_BYTES; i++)
    if (a[i] != b[i]) return 0;
  return 1;
}

static int Remember(const FileItem *item) {
  // The capacity goes 16, 32, 64 and so on. The old array is freed only after the new one is
  // filled, so a failed allocation leaves the remembered items intact.
  if (s_count == s_cap) {
    uint32_t cap = s_cap ? 2 * s_cap : 16;
    const FileItem **grown =
        (const FileItem **)RT_Alloc(cap * sizeof *grown, "Delta items", PTCH_TAG);
    if (!grown) return 0;
    for (uint32_t i = 0; i < s_count; i++) grown[i] = s_items[i];
    RT_Free(s_items);
    s_items = grown;
    s_cap = cap;
  }
  s_items[s_count++] = item;
  return 1;
}

// Appends a new FileItem built from the manifest entry and adds its new size to *added. On failure
// nothing of the item remains, neither in the list nor in the static array.
static int AddItem(RT_List *list, const PD_Entry *e, uint64_t *added) {
  uint32_t count = 0;
  RT_ListCount(list, &count);
  // Starting at the count normally hits a free key at once: with 5 items under keys 0 to 4, the
  // first try is 5. The loop moves on if that key is taken.
  uint32_t key = count;  // keys are 0, 1, 2, ... in the order of adding
  uintptr_t data;
  while (RT_ListGet(list, key, &data) == RT_OK) {
    // Each successful RT_ListGet is paired with a release before the next key is tried.
    RT_ListRelease(list, key);
    key++;
  }
  FileItem *item = (FileItem *)RT_AllocZero(sizeof(FileItem), "FileItem", PTCH_TAG);
  if (!item) return 0;
  item->source = CopyText(e->source);
  item->destination = CopyText(e->destination);
  item->size = e->size;
  if (!item->source || !item->destination || !Remember(item) ||
      RT_ListAdd(list, key, (uintptr_t)item, RT_LIST_LAST) != RT_OK) {
    // The item may have been remembered before the list refused it, or never remembered at all, so
    // the last slot is checked before it is taken back. A pointer left there would dangle.
    if (s_count && s_items[s_count - 1] == item) s_count--;
    RT_Free(item->source);
    RT_Free(item->destination);
    RT_Free(item);
    return 0;
  }
  *added += e->size;
  return 1;
}

int PTCH_DeltaPrepare(const PTCH_CopyParams *p) {
  // Items of an earlier run may be freed by now, and a new item could get the same address, so the
  // old pointers are forgotten first. The array is kept for reuse.
  s_count = 0;
  PD_Manifest *manifest = LoadManifest();
  if (!manifest) return 1;
  uint32_t n = PD_ManifestCount(manifest), deltas = 0;
  // Counting first lets a patch without deltas return before any installed file is read.
  for (uint32_t i = 0; i < n; i++) deltas += PD_ManifestAt(manifest, i)->kind == PD_KIND_DELTA;
  if (deltas == 0) {
    PD_ManifestFree(manifest);
    return 1;
  }
  PTCH_Log(u"delta: %u deltas; checking the installed files they apply to", deltas);
  uint8_t *buffer = (uint8_t *)RT_Alloc(PTCH_COPY_BLOCK, "Hash block", PTCH_TAG);
  char prefix[PTCH_PATH_BYTES];
  uint32_t len = RT_StrLen(p->gameDir);
  int ok = buffer != nullptr &&
           RT_Snprintf(
               prefix, sizeof prefix, "%s%s", p->gameDir,
               len == 0 || p->gameDir[len - 1] == '\\' || p->gameDir[len - 1] == '/' ? "" : "\\") <
               (int)sizeof prefix;
  if (!ok) PTCH_SetErrorText(u"Out of memory.");
  uint64_t added = 0;
  for (uint32_t i = 0; ok && i < n; i++) {
    const PD_Entry *e = PD_ManifestAt(manifest, i);
    if (e->kind != PD_KIND_DELTA) continue;
    // Each destination once: at its first delta entry.
    int seen = 0;
    // With entries for A, B and A again, the third is skipped here, because the first A already
    // looked at every later entry for that destination.
    for (uint32_t j = 0; j < i && !seen; j++) {
      const PD_Entry *f = PD_ManifestAt(manifest, j);
      seen = f->kind == PD_KIND_DELTA && PTCH_SamePath(f->destination, e->destination);
    }
    if (seen) continue;
    char path[PTCH_PATH_BYTES];
    RT_Snprintf(path, sizeof path, "%s%s", prefix, e->destination);
    // Only the part after the prefix is changed; the game folder keeps its own separators.
    for (char *c = path + RT_StrLen(prefix); *c; c++)
      if (*c == '/') *c = '\\';
    RT_MutexWait(p->lock, RT_INFINITE);
    RT_StrLCpy(p->currentFile, PTCH_CURRENT_FILE, e->destination);
    RT_MutexRelease(p->lock);
    uint8_t hash[RT_SHA256_BYTES];
    uint64_t size = 0;
    int read = HashInstalled(p, path, hash, &size, buffer);
    // The size is compared first, so differing lengths settle it without looking at the hash.
    if (read && size == e->size && SameHash(hash, e->sha256)) {
      PTCH_Log(u"delta: %hs already has the new content; left as it is", path);
      continue;
    }
    const PD_Entry *use = nullptr;
    // Starting at i is enough, since no earlier delta entry names this destination. The first
    // entry whose old size and hash both match wins; an unreadable file matches none.
    for (uint32_t j = i; read && j < n && !use; j++) {
      const PD_Entry *f = PD_ManifestAt(manifest, j);
      if (f->kind == PD_KIND_DELTA && PTCH_SamePath(f->destination, e->destination) &&
          f->oldSize == size && SameHash(f->oldSha256, hash))
        use = f;
    }
    if (!use) {
      PTCH_Log(u"delta: %hs %hs; the patch does not apply to it", path,
               read ? "has neither an accepted old content nor the new one" : "cannot be read");
      SetChanged(e->destination);
      ok = 0;
      break;
    }
    ok = AddItem(p->fileList, use, &added);
    if (!ok)
      PTCH_SetErrorText(u"Out of memory.");
    else
      PTCH_Log(u"delta: %hs has an accepted old content; %hs makes the new one", path, use->source);
  }
  if (ok) {
    // The total grows once, after every file has passed, so a refused run leaves it as it was.
    RT_MutexWait(p->lock, RT_INFINITE);
    *p->totalSize += added;
    RT_MutexRelease(p->lock);
  }
  RT_Free(buffer);
  PD_ManifestFree(manifest);
  return ok;
}

namespace {
// What the three callbacks share during one PD_DeltaApply call. The two flags record why WriteNew
// gave up, which the library's result code alone would not tell the caller.
struct Apply {
  const PTCH_CopyParams *p;
  BF_Handle source;
  RT_Handle old, dest;
  uint64_t *running, done;
  int stopped, writeFailed;
};
}  // namespace

static int ReadOld(void *c, uint64_t offset, void *buffer, size_t count) {
  Apply *a = (Apply *)c;
  // Seeks on every call, so the library may ask for old ranges in any order.
  if (RT_FileSeek(a->old, offset) != offset) return 0;
  uint8_t *b = (uint8_t *)buffer;
  while (count) {
    // Pieces of at most 1 MiB keep a size_t count within the 32-bit count of the read call.
    uint32_t n = count < PTCH_COPY_BLOCK * 16 ? (uint32_t)count : PTCH_COPY_BLOCK * 16;
    if (RT_FileRead(a->old, b, n, nullptr) != n) return 0;
    b += n;
    count -= n;
  }
  return 1;
}

// Reads on from the current position of the member, so nothing else may move source while a delta
// is applied.
static int ReadDelta(void *c, void *buffer, size_t count) {
  Apply *a = (Apply *)c;
  uint8_t *b = (uint8_t *)buffer;
  while (count) {
    uint32_t n = count < PTCH_COPY_BLOCK * 16 ? (uint32_t)count : PTCH_COPY_BLOCK * 16;
    if (BF_Read(a->source, b, n) != n) return 0;
    b += n;
    count -= n;
  }
  return 1;
}

// The new content in chunks of the copy's size, so the bars move as for a copy.
static int WriteNew(void *c, const void *buffer, size_t count) {
  Apply *a = (Apply *)c;
  const uint8_t *b = (const uint8_t *)buffer;
  while (count) {
    uint32_t n = count < PTCH_COPY_BLOCK ? (uint32_t)count : PTCH_COPY_BLOCK;
    // The chunk goes to the verification before the write, so chunks must arrive in file order and
    // exactly once.
    PTCH_VerifyChunk(b, n);
    if (RT_FileWrite(a->dest, b, n) != RT_OK) {
      a->writeFailed = 1;
      return 0;
    }
    *a->running += n;
    a->done += n;
    RT_MutexWait(a->p->lock, RT_INFINITE);
    *a->p->totalDone = *a->running;
    *a->p->fileDone = a->done;
    // The stop request is sampled in the same locked section as the progress, after the chunk is
    // written and counted.
    a->stopped = *a->p->stopRequested != 0;
    RT_MutexRelease(a->p->lock);
    if (a->stopped) return 0;
    b += n;
    count -= n;
  }
  return 1;
}

int PTCH_DeltaApplyMember(const PTCH_CopyParams *p, const FileItem *item, BF_Handle source,
                          RT_Handle dest, const char *oldPath, uint64_t *running, int *stopped,
                          int *writeFailed) {
  Apply a = {p, source, RT_FileOpen(oldPath, RT_FILE_READ), dest, running, 0, 0, 0};
  *stopped = *writeFailed = 0;
  if (!a.old) {
    SetChanged(item->destination);
    return 0;
  }
  PD_DeltaIO io = {};
  io.context = &a;
  io.oldSize = RT_FileSize(a.old);
  io.readOld = ReadOld;
  io.readDelta = ReadDelta;
  io.writeNew = WriteNew;
  char why[128] = "";
  uint32_t code = PD_DeltaApply(&io, why, sizeof why);
  // Only the old file is closed here; source and dest were opened by the caller and stay open.
  RT_FileClose(a.old);
  *stopped = a.stopped;
  *writeFailed = a.writeFailed;
  if (code == PD_OK) return 1;
  PTCH_Log(u"delta: %hs onto %hs failed: %hs", item->source, oldPath, why);
  // A stop or a failed write also makes the library fail, so this test must come before the code
  // is read; otherwise the file would be reported as damaged.
  if (a.stopped || a.writeFailed) return 0;
  if (code == PD_ERR_DELTA_BASE)
    SetChanged(item->destination);
  else if (code == PD_ERR_NOMEM)
    PTCH_SetErrorText(u"Out of memory.");
  else
    PTCH_SetDamaged(item->destination);  // damaged delta, or its member cannot be read
  return 0;
}
