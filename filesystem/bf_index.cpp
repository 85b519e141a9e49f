// bf_index.cpp - the entry pool and the sorted name index of the virtual file system.
//
// Entries live packed in one 64 MiB reservation committed in 32 KiB steps, so mounting
// allocates nothing per name. An archive's directory is appended as pending entries and
// then merged in one pass: the pending entries are sorted stably and the first of equal
// names kept, then merged with the index with the indexed entry winning. That gives the
// same precedence as inserting name by name (first archive and first record win) in
// O(n log n) instead of O(n^2) pointer moves.
#include <algorithm>
#include <cstring>

#include "bf_internal.h"

static bool nameLess(const BF_Entry *a, const BF_Entry *b) { return strcmp(a->name, b->name) < 0; }

BF_Entry *BF_IndexAppend(const char *name, uint32_t length) {
  BF_State &s = BF_state;
  if (length == 0) return nullptr;
  size_t bytes = (offsetof(BF_Entry, name) + length + 1 + 7) & ~(size_t)7;
  if (s.poolUsed + bytes > s.poolCommitted) {
    size_t need = s.poolUsed + bytes;
    if (need > BF_POOL_BYTES) return nullptr;
    size_t grow = ((need - s.poolCommitted + BF_COMMIT_STEP - 1) / BF_COMMIT_STEP) * BF_COMMIT_STEP;
    if (s.poolCommitted + grow > BF_POOL_BYTES) grow = BF_POOL_BYTES - s.poolCommitted;
    if (!RT_VmCommit(s.pool + s.poolCommitted, grow)) return nullptr;
    s.poolCommitted += grow;
  }
  if (s.pendingCount == s.pendingCapacity) {
    uint32_t cap = s.pendingCapacity ? s.pendingCapacity * 2 : 4096;
    BF_Entry **p = (BF_Entry **)RT_Alloc(sizeof(BF_Entry *) * cap, "Pending entries", "BF  ");
    if (!p) return nullptr;
    if (s.pendingCount) memcpy(p, s.pending, sizeof(BF_Entry *) * s.pendingCount);
    RT_Free(s.pending);
    s.pending = p;
    s.pendingCapacity = cap;
  }
  BF_Entry *e = (BF_Entry *)(s.pool + s.poolUsed);
  memset(e, 0, offsetof(BF_Entry, name));
  memcpy(e->name, name, length);
  e->name[length] = 0;
  RT_StrUpr(e->name);
  e->nameLength = length;
  s.poolUsed += bytes;
  s.pending[s.pendingCount++] = e;
  return e;
}

void BF_IndexDiscard() {
  BF_State &s = BF_state;
  s.poolUsed = s.pendingMark;
  s.pendingCount = 0;
}

int BF_IndexCommit() {
  BF_State &s = BF_state;
  uint32_t n = s.pendingCount;
  if (n == 0) {
    s.pendingMark = s.poolUsed;
    return 1;
  }
  std::stable_sort(s.pending, s.pending + n, nameLess);
  uint32_t unique = 0;
  for (uint32_t i = 0; i < n; i++)
    if (unique == 0 || strcmp(s.pending[unique - 1]->name, s.pending[i]->name) != 0)
      s.pending[unique++] = s.pending[i];

  uint32_t total = s.count + unique;
  BF_Entry **merged = s.index;
  uint32_t cap = s.capacity;
  bool fresh = total > s.capacity;
  if (fresh) {
    cap = (uint32_t)((((size_t)total * sizeof(BF_Entry *) + 65535) / 65536) * 65536 /
                     sizeof(BF_Entry *));
    merged = (BF_Entry **)RT_Alloc(sizeof(BF_Entry *) * cap, "Name index", "BF  ");
    if (!merged) {
      BF_IndexDiscard();
      return 0;
    }
  }
  // Size of the result: a pending name equal to an indexed one is dropped.
  uint32_t result = 0;
  for (uint32_t a = 0, b = 0; a < s.count || b < unique; result++) {
    if (a == s.count) {
      b++;
    } else if (b == unique) {
      a++;
    } else {
      int c = strcmp(s.index[a]->name, s.pending[b]->name);
      if (c <= 0) a++;
      if (c >= 0) b++;
    }
  }
  // Merge from the back, so that the index can be merged into itself.
  int64_t i = (int64_t)s.count - 1, j = (int64_t)unique - 1, k = (int64_t)result - 1;
  BF_Entry **out = merged;
  while (j >= 0) {
    if (i >= 0) {
      int c = strcmp(s.index[i]->name, s.pending[j]->name);
      if (c > 0) {
        out[k--] = s.index[i--];
        continue;
      }
      if (c == 0) {
        out[k--] = s.index[i--];
        j--;
        continue;
      }
    }
    out[k--] = s.pending[j--];
  }
  while (i >= 0) out[k--] = s.index[i--];
  if (fresh) {
    RT_Free(s.index);
    s.index = merged;
    s.capacity = cap;
  }
  s.count = result;
  s.pendingCount = 0;
  s.pendingMark = s.poolUsed;
  return 1;
}

void BF_IndexClear() {
  BF_State &s = BF_state;
  s.count = 0;
  s.pendingCount = 0;
  s.poolUsed = 0;
  s.pendingMark = 0;
}

uint32_t BF_IndexLowerBound(const char *prefix) {
  BF_State &s = BF_state;
  uint32_t lo = 0, hi = s.count;
  while (lo < hi) {
    uint32_t mid = lo + (hi - lo) / 2;
    if (strcmp(s.index[mid]->name, prefix) < 0)
      lo = mid + 1;
    else
      hi = mid;
  }
  return lo;
}

BF_Entry *BF_IndexFind(const char *upperName) {
  BF_State &s = BF_state;
  uint32_t i = BF_IndexLowerBound(upperName);
  if (i < s.count && strcmp(s.index[i]->name, upperName) == 0) return s.index[i];
  return nullptr;
}
