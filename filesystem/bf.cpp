// bf.cpp - start and stop of the virtual file system, opening, reading, seeking and
// closing files, and the "File not found!" prompt.
//
// Open files are records in a small handle table scanned linearly; every handle is a
// fresh value of a 32-bit counter. Archive members read through the archive's shared
// file handle (which every read repositions) unless they were opened with the private
// access value, which gives them a file handle of their own.
#include <cstring>

#include "bf_internal.h"
#include "cbf_format.h"

// Static storage zeroes this record at program start, and zero means stopped, so a failed BF_Init
// and BF_Done both clear it back to that state.
BF_State BF_state;

constexpr uint32_t kSlotStep = 512;

// Given to RT_ListCreate as the callback for archive records, which travel through the list as
// integers. The record goes last because its file and path are read from it.
static void freeArchive(uint32_t key, uintptr_t data) {
  BF_Archive *a = (BF_Archive *)data;
  if (!a) return;
  if (a->file) RT_FileClose(a->file);
  RT_Free(a->path);
  RT_Free(a);
}

// Copies and upper-cases a directory, appending '\'; 0 when it does not fit 260 bytes
// with the terminator.
static int keepDir(char *dst, uint32_t *len, const char *src) {
  uint32_t n = RT_StrLen(src);
  const bool ended = n && (src[n - 1] == '\\' || src[n - 1] == '/');
  // Counts the text, a '\' when one must be added, and the terminator. 258 characters without a
  // closing slash need 258 + 1 + 1 = 260 and fit; 259 fit when the slash is already there.
  if (n + (n && !ended) + 1 > 260) return 0;
  memcpy(dst, src, n + 1);
  RT_StrUpr(dst);
  // An empty directory gets no '\' and keeps length 0, which openInBase and BF_FindFirst take as
  // "no directory".
  if (n && !ended) dst[n++] = '\\', dst[n] = 0;
  *len = n;
  return 1;
}

int BF_Init(const BF_Settings *settings) {
  BF_State &s = BF_state;
  if (s.started || !settings) return 0;
  memset(&s, 0, sizeof(s));
  s.nt = RT_GetPlatformId() >= 2;

  // A directory is checked by making it current, so the caller's current directory is saved first
  // and put back on success and failure alike.
  char16_t current[260];
  if (!RT_GetCurrentDirW(current, 260)) return 0;
  int baseOk = 1, secondOk = 1;
  if (settings->BaseDir)
    baseOk = RT_SetCurrentDir(settings->BaseDir) == RT_OK &&
             keepDir(s.baseDir, &s.baseLen, settings->BaseDir);
  if (settings->SecondDir)  // made current only when the base directory was
    secondOk = baseOk && RT_SetCurrentDir(settings->SecondDir) == RT_OK &&
               keepDir(s.secondDir, &s.secondLen, settings->SecondDir);
  RT_SetCurrentDirW(current);
  if (!baseOk || !secondOk) {
    memset(&s, 0, sizeof(s));
    return 0;
  }

  s.pool = (uint8_t *)RT_VmReserve(BF_POOL_BYTES);
  // The capacity counts pointers, not bytes: with 8-byte pointers the 65536-byte index holds 8192
  // names.
  s.capacity = 65536 / sizeof(BF_Entry *);
  s.index = (BF_Entry **)RT_Alloc(65536, "Name index", "BF  ");
  s.slotCapacity = kSlotStep;
  s.slots = (BF_Slot *)RT_AllocZero(sizeof(BF_Slot) * kSlotStep, "Handle table", "BF  ");
  s.archives = RT_ListCreate(freeArchive, 0);
  // The four allocations are checked together; clearing the state after the release leaves no
  // stale pointers and lets BF_Init be called again.
  if (!s.pool || !s.index || !s.slots || !s.archives) {
    RT_VmRelease(s.pool, BF_POOL_BYTES);
    RT_Free(s.index);
    RT_Free(s.slots);
    if (s.archives) RT_ListDestroy(s.archives, 1, 0);
    memset(&s, 0, sizeof(s));
    return 0;
  }
  s.nextHandle = BF_FIRST_HANDLE;
  s.nextArchiveKey = 1;
  s.searchPlain = settings->SearchPlainFiles;
  s.dirsFirst = settings->DirectoriesFirst;
  s.keepDuplicates = settings->KeepDuplicates;
  s.requiredVersion = settings->RequiredVersion;
  // Set last, since lookup and BF_OpenEx take this flag as proof that the tables exist.
  s.started = 1;
  RT_Trace("BF  ", 0x33224422u, "BigFile");
  return 1;
}

static BF_File *lookup(BF_Handle h, uint32_t *slot) {
  BF_State &s = BF_state;
  // Free slots carry handle 0, so without this test a zero handle would match a free slot and
  // answer its null record.
  if (!s.started || h == 0) return nullptr;
  for (uint32_t i = 0; i < s.slotUsed; i++)
    if (s.slots[i].handle == h) {
      if (slot) *slot = i;
      return s.slots[i].file;
    }
  return nullptr;
}

static void freeFile(BF_File *f) {
  // A shared file handle belongs to the mounted archive and serves its other members too, so it is
  // closed here only when the record owns it.
  if (f->ownsFile && f->file) RT_FileClose(f->file);
  CBF_FreeCache(f);
  RT_Free(f);
}

void BF_Close(BF_Handle h) {
  BF_State &s = BF_state;
  uint32_t slot;
  BF_File *f = lookup(h, &slot);
  if (!f) return;
  // Handle 0 marks the slot free for enter. Free slots at the end are then trimmed to keep scans
  // short: with three slots in use, closing the middle one leaves slotUsed at 3, and closing the
  // last then drops it to 1.
  s.slots[slot].handle = 0;
  s.slots[slot].file = nullptr;
  while (s.slotUsed && s.slots[s.slotUsed - 1].handle == 0) s.slotUsed--;
  freeFile(f);
}

void BF_Done() {
  BF_State &s = BF_state;
  if (!s.started) return;
  // Open records go before the archive list, because shared ones still refer to file handles that
  // the archives own.
  for (uint32_t i = 0; i < s.slotUsed; i++)
    if (s.slots[i].handle) freeFile(s.slots[i].file);
  RT_VmRelease(s.pool, BF_POOL_BYTES);
  RT_Free(s.index);
  RT_Free(s.pending);
  RT_Free(s.slots);
  RT_ListDestroy(s.archives, 1, 0);
  RT_Trace("BF  ", 0, "BigFile");
  memset(&s, 0, sizeof(s));
}

// Enters the record in the handle table; 0 (record freed) when the table cannot grow.
static BF_Handle enter(BF_File *f) {
  // Takes ownership of f: the caller must not touch it after a 0 answer. The first free slot is
  // reused, and the table grows only when there is none.
  BF_State &s = BF_state;
  uint32_t slot = s.slotUsed;
  for (uint32_t i = 0; i < s.slotUsed; i++)
    if (s.slots[i].handle == 0) {
      slot = i;
      break;
    }
  if (slot == s.slotUsed) {
    // Grows one slot early: a table of 512 is replaced by one of 1024 when slotUsed is 511. The
    // old table stays in use until the new one is allocated, so a failure loses no other open
    // file.
    if (s.slotUsed + 1 >= s.slotCapacity) {
      uint32_t cap = s.slotCapacity + kSlotStep;
      BF_Slot *t = (BF_Slot *)RT_AllocZero(sizeof(BF_Slot) * cap, "Handle table", "BF  ");
      if (!t) {
        freeFile(f);
        return 0;
      }
      // The rest of the new table is zero from RT_AllocZero, which is what marks those slots free.
      memcpy(t, s.slots, sizeof(BF_Slot) * s.slotUsed);
      RT_Free(s.slots);
      s.slots = t;
      s.slotCapacity = cap;
    }
    s.slotUsed++;
  }
  BF_Handle h = s.nextHandle++;
  // After 0xFFFFFFFF the counter wraps to 0, the failure answer, so that value is skipped.
  if (s.nextHandle == 0) s.nextHandle = 1;
  s.slots[slot].handle = h;
  s.slots[slot].file = f;
  return h;
}

// The sources below answer the open record, or null; *found is set when the file was
// there but could not be opened for this call (no further source is tried then).
static BF_File *openPlain(const char *path, uint32_t access, int *found) {
  uint32_t mode = BF_OPEN_MODE;
  if (access & BF_ACCESS_PRIVATE) mode |= RT_FILE_SEQUENTIAL;
  if (access & BF_ACCESS_WRITE) mode |= RT_FILE_WRITE;
  RT_Handle file = RT_FileOpen(path, mode);
  // A failed open leaves *found alone, so BF_OpenEx goes on to its next source; running out of
  // memory below sets it and ends the lookup.
  if (!file) return nullptr;
  BF_File *f = (BF_File *)RT_AllocZero(sizeof(BF_File), "BF_File", "BF  ");
  if (!f) {
    RT_FileClose(file);
    *found = 1;
    return nullptr;
  }
  // dataOffset and position stay 0 from RT_AllocZero, so readOnce starts at the first byte of the
  // file.
  f->file = file;
  f->ownsFile = 1;
  f->size = RT_FileSize(file);
  f->method = BF_METHOD_STORED;
  f->attributes = RT_ATTR_ARCHIVE;
  // When the attributes cannot be read, the record keeps the archive bit set above and a write
  // time of 0.
  uint32_t attributes = RT_GetAttributes(path);
  if (attributes != RT_ATTR_INVALID) {
    f->attributes = attributes;
    f->writeTime = RT_FileGetTime(file);
  }
  return f;
}

static BF_File *openInBase(const char *name, uint32_t access, int *found) {
  BF_State &s = BF_state;
  char path[260];
  uint32_t n = RT_StrLen(name);
  if (s.baseLen == 0) return nullptr;  // no base directory: not the current one either
  // The kept base already ends in '\', so no separator is counted. With an 8-byte base the name
  // may have 251 bytes: 8 + 251 + 1 = 260.
  if (s.baseLen + n + 1 > sizeof(path)) return nullptr;  // refused, never cut
  memcpy(path, s.baseDir, s.baseLen);
  memcpy(path + s.baseLen, name, n + 1);
  return openPlain(path, access, found);
}

static BF_File *openMember(const char *name, uint32_t access, int *found) {
  BF_State &s = BF_state;
  char key[BF_MAX_NAME + 1];
  RT_StrCpy(key, name);  // length checked by the caller
  // Upper-cases a copy, so the case of the name does not matter to the index while later sources
  // still get it as the caller wrote it.
  RT_StrUpr(key);
  BF_Entry *e = BF_IndexFind(key);
  if (!e) return nullptr;
  *found = 1;
  RT_Handle file = e->f.file;
  uint32_t owns = 0;
  // Opens the archive a second time from its stored path. The path is used only between RT_ListGet
  // and RT_ListRelease, and a failure here ends the lookup because *found is already set.
  if (access & BF_ACCESS_PRIVATE) {
    uintptr_t data = 0;
    if (RT_ListGet(s.archives, e->f.archiveKey, &data) != RT_OK) return nullptr;
    file = RT_FileOpenW(((BF_Archive *)data)->path, BF_OPEN_MODE | RT_FILE_SEQUENTIAL);
    RT_ListRelease(s.archives, e->f.archiveKey);
    if (!file) return nullptr;
    owns = 1;
  }
  BF_File *f = (BF_File *)RT_Alloc(sizeof(BF_File), "BF_File", "BF  ");
  if (!f) {
    if (owns) RT_FileClose(file);
    return nullptr;
  }
  *f = e->f;
  // The index entry serves as a template for size, method and data offset. The fields that belong
  // to one open are replaced, so two opens of a member have separate positions and caches.
  f->file = file;
  f->ownsFile = owns;
  f->position = 0;
  f->cache = nullptr;
  return f;
}

// Write access counts as absolute, which keeps such opens away from archive members. A single
// leading '\' does not make a name absolute.
static int isAbsolute(const char *name, uint32_t access) {
  if (access & BF_ACCESS_WRITE) return 1;
  if (name[0] && name[1] == ':') return 1;
  if (name[0] == '\\' && name[1] == '\\') return 1;
  return name[0] == '/' && RT_IsAbsolutePath(name);
}

BF_Handle BF_OpenEx(const char *name, uint32_t access, int prompt) {
  BF_State &s = BF_state;
  // The length limit is what lets openMember and BF_Prompt use buffers of BF_MAX_NAME + 1 without
  // a check of their own.
  if (!s.started || !name || RT_StrLen(name) > BF_MAX_NAME) return 0;
  access |= BF_ACCESS_READ;
  const int absolute = isAbsolute(name, access);
  for (;;) {
    BF_File *f = nullptr;
    int found = 0;  // a hit that could not be opened ends the lookup with 0
    // Archives first: the index, then the current directory if plain files are searched, then the
    // base directory.
    if (!s.dirsFirst && !absolute) {
      f = openMember(name, access, &found);
      if (!f && !found && s.searchPlain) f = openPlain(name, access, &found);
      if (!f && !found) f = openInBase(name, access, &found);
    } else if (s.searchPlain) {
      // Directories first, and also absolute names when plain files are searched; these never
      // reach the index.
      f = openPlain(name, access, &found);
      if (!f && !found) f = openInBase(name, access, &found);
      if (!f && !found && !absolute) f = openMember(name, access, &found);
    } else {
      // With plain files off, a relative name can come only from an archive, even when directories
      // are set to go first.
      f = absolute ? openPlain(name, access, &found) : openMember(name, access, &found);
    }
    if (f) return enter(f);
    if (found || !prompt || BF_Prompt(name) != BF_PROMPT_RETRY) return 0;
  }
}

BF_Handle BF_Open(const char *name, uint32_t access) { return BF_OpenEx(name, access, 1); }

// One attempt at the bytes of [position, position + count).
static uint32_t readOnce(BF_File *f, uint8_t *dst, uint32_t count) {
  if (f->method == BF_METHOD_LZW) return CBF_ReadBlocks(f, dst, count);  // positions itself
  // Seeks before each read because another member may have moved the shared handle. With data at
  // 4096 and position 100 the read starts at 4196.
  uint64_t at = f->dataOffset + f->position;
  if (RT_FileSeek(f->file, at) != at) return 0;
  switch (f->method) {
    case BF_METHOD_STORED:
      return RT_FileRead(f->file, dst, count, nullptr);
    case BF_METHOD_SCRAMBLED: {
      uint32_t n = RT_FileRead(f->file, dst, count, nullptr);
      CBF_UnscrambleData(dst, n, f->size);
      return n;
    }
    default:
      return 0;
  }
}

uint32_t BF_Read(BF_Handle h, void *buffer, uint32_t count) {
  BF_File *f = lookup(h, nullptr);
  // BF_Seek accepts positions past the end, so this test must come before the unsigned subtraction
  // below, which would otherwise wrap to a huge count.
  if (!buffer || count == 0 || !f || f->position > f->size) return 0;
  // At position 900 of 1000 a request for 4096 becomes 100. The cast loses nothing because the
  // difference is below a 32-bit count.
  if (count > f->size - f->position) count = (uint32_t)(f->size - f->position);
  if (count == 0) return 0;
  for (;;) {
    // Bytes are known to remain, so 0 means failure and leads to the prompt; a retry starts at the
    // same position. A short read is returned as it is, so a caller that needs the full count must
    // loop.
    uint32_t n = readOnce(f, (uint8_t *)buffer, count);
    f->position += n;
    if (n) return n;
    if (BF_Prompt("") != BF_PROMPT_RETRY) return 0;
  }
}

uint64_t BF_Seek(BF_Handle h, uint64_t offset, uint32_t origin) {
  BF_File *f = lookup(h, nullptr);
  if (!f) return BF_BAD_SIZE;
  switch (origin) {
    case BF_SEEK_SET:
      f->position = offset;
      break;
    case BF_SEEK_CUR:
      // Unsigned addition wraps, so a negative step cast to 64 bits moves back: position 100 with
      // (uint64_t)-30 gives 70.
      f->position += offset;
      break;
    case BF_SEEK_END:
      if (offset > f->size) return BF_BAD_SIZE;
      // The offset counts back from the end: 10 in a file of 1000 bytes gives 990.
      f->position = f->size - offset;
      break;
    default:
      return BF_BAD_SIZE;
  }
  return f->position;
}

uint64_t BF_GetSize(BF_Handle h) {
  BF_File *f = lookup(h, nullptr);
  return f ? f->size : BF_BAD_SIZE;
}

int BF_GetFileInfo(BF_Handle h, uint32_t *attributes, uint64_t *writeTime, uint32_t *method) {
  BF_File *f = lookup(h, nullptr);
  if (!f) return 0;
  if (attributes) *attributes = f->attributes;
  if (writeTime) *writeTime = f->writeTime;
  if (method) *method = f->method;
  return 1;
}

int BF_Exists(const char *name) {
  // Does a real open, so a member that is indexed but cannot be opened also answers 0.
  BF_Handle h = BF_OpenEx(name, 0, 0);
  if (!h) return 0;
  BF_Close(h);
  return 1;
}

uint64_t BF_GetFileSize(const char *name) {
  BF_Handle h = BF_OpenEx(name, 0, 1);
  if (!h) return BF_BAD_SIZE;
  uint64_t size = BF_GetSize(h);
  BF_Close(h);
  return size;
}

uint32_t BF_Prompt(const char *text) {
  char16_t wide[BF_MAX_NAME + 1];
  RT_TextToWide(wide, BF_MAX_NAME + 1, text);
  uint32_t answer =
      RT_MessageBox(RT_NO_HANDLE, wide, u"File not found!", RT_MB_RETRYCANCEL | RT_MB_TASKMODAL);
  // Any answer other than Retry counts as cancel, so the retry loops of BF_OpenEx and BF_Read end.
  return answer == RT_IDRETRY ? BF_PROMPT_RETRY : BF_PROMPT_CANCEL;
}

// Only '\' separates here, not '/'. "Languages\ENG.txt" gives "ENG.txt", a path ending in '\'
// gives an empty name, and so does null.
uint32_t BF_GetFileName(char *dst, const char *path) {
  const char *p = path ? path : "";
  const char *slash = nullptr;
  for (const char *q = p; *q; q++)
    if (*q == '\\') slash = q;
  return RT_StrCpy(dst, slash ? slash + 1 : p);
}
