// bf_find.cpp - listing names that match a pattern across archives and directories.
//
// Results are records (length byte, name, 0) packed in a 64 MiB reservation committed
// in 32 KiB steps. Without KeepDuplicates a name is listed once; a small hash set of
// result offsets makes that check constant time instead of a scan of every result.
#include <cstring>

#include "bf_internal.h"

constexpr size_t kResultBytes = 64u << 20;

namespace {

// Open-addressing table of offsets into the result records, where the names themselves stay.
// Storing offset + 1 keeps the first record, at offset 0, apart from an empty slot.
struct Seen {
  uint32_t *slots;  // result offset + 1, 0 empty
  uint32_t capacity, used;
};

uint32_t hashName(const char *s, uint32_t n) {
  uint32_t h = 2166136261u;
  // FNV-1a over the bytes; the cast keeps characters above 127 from being sign-extended.
  for (uint32_t i = 0; i < n; i++) h = (h ^ (uint8_t)s[i]) * 16777619u;
  return h;
}

inline char upper(char c) { return (c >= 'a' && c <= 'z') ? (char)(c - 32) : c; }

// Length of the folder part with its last '\': 10 for "Languages\ENG.txt", 0 for a bare name. A
// '/' is not counted as a separator.
uint32_t dirLength(const char *s) {
  uint32_t d = 0;
  for (uint32_t i = 0; s[i]; i++)
    if (s[i] == '\\') d = i + 1;
  return d;
}

// Looks name up in the set; inserts its offset when absent. 1 when it was present,
// 0 when inserted, -1 when memory ran out.
int seenOrInsert(BF_FindState *st, const char *name, uint32_t n, uint32_t offset) {
  Seen *set = (Seen *)st->seen;
  // Kept at most half full, so probing always meets an empty slot and ends. A new set has capacity
  // 0 and gets its 4096 slots here; it doubles once 2048 are used. The capacity stays a power of
  // two, as the masks need.
  if (set->used * 2 >= set->capacity) {
    uint32_t cap = set->capacity ? set->capacity * 2 : 4096;
    uint32_t *t = (uint32_t *)RT_AllocZero(sizeof(uint32_t) * cap, "Find set", "BF  ");
    if (!t) return -1;
    // Slots depend on the capacity, so each name is hashed again from its record. The names are
    // already distinct and need no comparison.
    for (uint32_t i = 0; i < set->capacity; i++) {
      uint32_t v = set->slots[i];
      if (!v) continue;
      const uint8_t *rec = st->base + v - 1;
      uint32_t h = hashName((const char *)rec + 1, rec[0]) & (cap - 1);
      while (t[h]) h = (h + 1) & (cap - 1);
      t[h] = v;
    }
    RT_Free(set->slots);
    set->slots = t;
    set->capacity = cap;
  }
  uint32_t h = hashName(name, n) & (set->capacity - 1);
  while (set->slots[h]) {
    const uint8_t *rec = st->base + set->slots[h] - 1;
    if (rec[0] == n && memcmp(rec + 1, name, n) == 0) return 1;
    h = (h + 1) & (set->capacity - 1);
  }
  // The record at offset is not written yet; the caller must write it before the next call, which
  // may read it back.
  set->slots[h] = offset + 1;
  set->used++;
  return 0;
}

// Adds a name to the results; names longer than BF_MAX_FOUND_NAME are refused.
void addResult(BF_FindState *st, const char *name) {
  uint32_t n = RT_StrLen(name);
  if (n == 0 || n > BF_MAX_FOUND_NAME) return;
  uint32_t bytes = n + 2;
  // One step is enough, as a record has at most 255 + 2 bytes. Committing comes before
  // seenOrInsert so that no failure can leave the set pointing at a record that was never written.
  if (st->used + bytes > st->committed) {
    if (st->committed + BF_COMMIT_STEP > kResultBytes) return;
    if (!RT_VmCommit(st->base + st->committed, BF_COMMIT_STEP)) return;
    st->committed += BF_COMMIT_STEP;
  }
  // Skips the name both when it is a duplicate and when the set ran out of memory.
  if (!BF_state.keepDuplicates && seenOrInsert(st, name, n, st->used) != 0) return;
  uint8_t *rec = st->base + st->used;
  rec[0] = (uint8_t)n;
  memcpy(rec + 1, name, n);
  rec[n + 1] = 0;
  st->used += bytes;
}

void searchArchives(BF_FindState *st, const char *pattern, int recurse) {
  BF_State &s = BF_state;
  // Lists the whole index without matching. BF_MatchName would drop names without a dot here,
  // since its "*.*" needs a real '.'.
  if (recurse && strcmp(pattern, "*.*") == 0) {
    for (uint32_t i = 0; i < s.count; i++) addResult(st, s.index[i]->name);
    return;
  }
  uint32_t d = dirLength(pattern);
  char dir[BF_MAX_NAME + 1];
  memcpy(dir, pattern, d);
  dir[d] = 0;
  const char *filePart = pattern + d;
  // Every name in the pattern's folder (or below it) starts with that folder.
  for (uint32_t i = BF_IndexLowerBound(dir); i < s.count; i++) {
    const BF_Entry *e = s.index[i];
    // The index is sorted, so the first name outside the folder ends the scan.
    if (memcmp(e->name, dir, d) != 0) break;
    uint32_t ed = dirLength(e->name);
    if (ed < d) continue;
    // With recurse the folder prefix is already checked and only the file part is matched. Without
    // it the full pattern is used, and BF_MatchName refuses deeper folders because the folder
    // lengths differ.
    if (recurse ? BF_MatchName(e->name + ed, filePart) : BF_MatchName(e->name, pattern))
      addResult(st, e->name);
  }
}

// Windows' own wildcard rule for directory listings: '*' any run, '?' one character,
// "*.*" everything, a trailing '.' names without an extension.
int matchWin(const char *name, const char *pat) {
  if (strcmp(pat, "*.*") == 0 || strcmp(pat, "*") == 0) return 1;
  // star and mark remember the last '*' and where its run ends. On a mismatch the run grows by one
  // character and matching resumes after the star, so "*.TXT" matches "A.B.TXT".
  const char *n = name, *p = pat, *star = nullptr, *mark = nullptr;
  while (*n) {
    if (*p == '*') {
      star = p++;
      mark = n;
    } else if (*p == '?' || (*p && upper(*p) == upper(*n))) {
      p++;
      n++;
    } else if (star) {
      p = star + 1;
      n = ++mark;
    } else {
      return 0;
    }
  }
  while (*p == '*' || *p == '.') p++;
  // Left-over stars and dots may stand for nothing, so "README" matches "README.*"; a left-over
  // '?' does not.
  return *p == 0;
}

// path is one buffer shared by all levels; its first len bytes are this folder, ending in '\', or
// nothing for the current directory. Subfolders are walked before this folder's own files, so
// deeper names are listed first.
void searchDirectory(BF_FindState *st, char *path, uint32_t len, const char *filePart, int recurse,
                     int depth) {
  RT_FindData fd;
  char dir[262];
  if (len == 0)
    RT_StrCpy(dir, ".");
  else {
    memcpy(dir, path, len - 1);  // without its trailing '\'
    dir[len - 1] = 0;
  }
  if (recurse && depth < 64) {
    RT_Handle h = RT_FindOpen(dir, &fd);
    if (h) {
      do {
        // Skipping names that start with '.' keeps "." and ".." from sending the walk back into
        // the same or the parent folder.
        if (!(fd.attributes & RT_ATTR_DIRECTORY) || fd.name[0] == '.') continue;
        uint32_t n = RT_StrLen(fd.name);
        if (len + n + 1 > BF_MAX_FOUND_NAME) continue;
        memcpy(path + len, fd.name, n);
        path[len + n] = '\\';
        path[len + n + 1] = 0;
        searchDirectory(st, path, len + n + 1, filePart, recurse, depth + 1);
        // Cuts the path back to this folder before the next subfolder is appended.
        path[len] = 0;
      } while (RT_FindNext(h, &fd));
      RT_FindClose(h);
    }
  }
  RT_Handle h = RT_FindOpen(dir, &fd);
  if (!h) return;
  do {
    if (fd.attributes & RT_ATTR_DIRECTORY) continue;
    if (!matchWin(fd.name, filePart)) continue;
    uint32_t n = RT_StrLen(fd.name);
    if (len + n > BF_MAX_FOUND_NAME) continue;
    char name[BF_MAX_FOUND_NAME + 1];
    memcpy(name, path, len);
    memcpy(name + len, fd.name, n + 1);
    // Upper-cased like the indexed names, so the duplicate filter sees a plain file and an archive
    // member of the same name as one.
    RT_StrUpr(name);
    addResult(st, name);
  } while (RT_FindNext(h, &fd));
  RT_FindClose(h);
}

// Makes dirPath current so that the listed names stay relative to it. It does not go back: the
// caller restores the directory.
void searchIn(BF_FindState *st, const char *dirPath, const char *pattern, int recurse) {
  if (dirPath && dirPath[0]) {
    char d[260];
    RT_StrCpy(d, dirPath);
    uint32_t n = RT_StrLen(d);
    if (n > 1 && d[n - 1] == '\\') d[n - 1] = 0;
    if (RT_SetCurrentDir(d) != RT_OK) return;
  }
  char path[BF_MAX_FOUND_NAME + 2];
  uint32_t dl = dirLength(pattern);
  if (dl > BF_MAX_FOUND_NAME) return;  // every name below it would be too long to list
  memcpy(path, pattern, dl);
  path[dl] = 0;
  searchDirectory(st, path, dl, pattern + dl, recurse, 0);
}

}  // namespace

int BF_MatchName(const char *name, const char *pattern) {
  uint32_t nl = RT_StrLen(name), pl = RT_StrLen(pattern);
  if (pl > nl + 2) return 0;
  uint32_t nd = dirLength(name), pd = dirLength(pattern);
  if (nd != pd) return 0;
  for (uint32_t i = 0; i < nd; i++)
    if (upper(name[i]) != upper(pattern[i])) return 0;
  uint32_t p = 0, n = 0;
  while (p < pl || n < nl) {
    char c = p < pl ? upper(pattern[p]) : 0;
    // A star runs to the next dot and is never retried, so "*.TXT" matches "ENG.TXT" but not
    // "A.B.TXT", unlike matchWin.
    if (c == '*') {
      while (n < nl && name[n] != '.') n++;
    } else if (c == '?') {
      n++;
    } else {
      char nc = n < nl ? upper(name[n]) : 0;
      if (c != nc) return 0;
      n++;
    }
    p++;
  }
  return 1;
}

// Clears each field it releases, so a second call finds nothing left to free.
void BF_FindClose(BF_FindState *st) {
  if (!st) return;
  if (st->seen) {
    RT_Free(((Seen *)st->seen)->slots);
    RT_Free(st->seen);
    st->seen = nullptr;
  }
  if (st->base) RT_VmRelease(st->base, kResultBytes);
  st->base = nullptr;
  st->used = st->cursor = st->committed = 0;
}

const char *BF_FindFirst(const char *pattern, int recurse, BF_FindState *st) {
  BF_State &s = BF_state;
  if (!s.started || !pattern || !st) return nullptr;
  uint32_t n = RT_StrLen(pattern);
  if (n > BF_MAX_NAME) return nullptr;
  char pat[BF_MAX_NAME + 1];
  memcpy(pat, pattern, n + 1);
  RT_StrUpr(pat);
  // Overwrites the state without releasing it, so a search still held there must be closed first.
  // The zeroes also let BF_FindClose clean up after a failure below.
  memset(st, 0, sizeof(*st));
  st->base = (uint8_t *)RT_VmReserve(kResultBytes);
  if (!st->base) return nullptr;
  st->seen = RT_AllocZero(sizeof(Seen), "Find set", "BF  ");
  if (!st->seen) {
    BF_FindClose(st);
    return nullptr;
  }
  if (!s.searchPlain) {
    searchArchives(st, pat, recurse);
  } else {
    char16_t current[260];
    // If the current directory cannot be saved, the base and second directories are skipped, since
    // there would be no way back.
    int haveCurrent = RT_GetCurrentDirW(current, 260) != 0;
    // The order of the sources is the order of the results; with the duplicate filter a name keeps
    // the place of the first source that has it.
    if (!s.dirsFirst) searchArchives(st, pat, recurse);
    searchIn(st, nullptr, pat, recurse);
    if (haveCurrent && s.baseLen) {
      searchIn(st, s.baseDir, pat, recurse);
      RT_SetCurrentDirW(current);
    }
    if (haveCurrent && s.secondLen) {
      searchIn(st, s.secondDir, pat, recurse);
      RT_SetCurrentDirW(current);
    }
    if (s.dirsFirst) searchArchives(st, pat, recurse);
  }
  // The duplicate filter is only needed while the results are built.
  RT_Free(((Seen *)st->seen)->slots);
  RT_Free(st->seen);
  st->seen = nullptr;
  // With no results this call releases the reservation and answers null, so an empty search needs
  // no closing.
  return BF_FindNext(st);
}

const char *BF_FindNext(BF_FindState *st) {
  if (!st || !st->base) return nullptr;
  if (st->cursor < st->used) {
    const uint8_t *rec = st->base + st->cursor;
    // Steps over the length byte, the name and the 0: "ENG.TXT" moves the cursor by 7 + 2 = 9.
    st->cursor += rec[0] + 2u;
    return (const char *)rec + 1;
  }
  BF_FindClose(st);
  return nullptr;
}
