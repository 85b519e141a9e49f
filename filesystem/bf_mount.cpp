// bf_mount.cpp - mounting archives and rebuilding the name index.
//
// The archive list is kept in order of precedence. Mounting in modes 0, 1 and 2 rebuilds
// the index from every archive's directory in list order (placing the new archive where
// its mode says); mode 3 only merges the new archive's entries behind the others.
#include <cstring>

#include "bf_internal.h"

// Opens and indexes one archive and enters it in the list at position; result code.
static uint32_t addArchive(const char16_t *path, uint32_t mode, int32_t position) {
  BF_State &s = BF_state;
  RT_Handle file = RT_FileOpenW(path, BF_OPEN_MODE);
  if (!file) return BF_ERR_OPEN;
  BF_Archive *a = (BF_Archive *)RT_AllocZero(sizeof(BF_Archive), "BF_Archive", "BF  ");
  uint32_t len = RT_WStrLen(path);
  char16_t *copy = (char16_t *)RT_Alloc(sizeof(char16_t) * (len + 1), "Archive path", "BF  ");
  if (!a || !copy) {
    RT_Free(a);
    RT_Free(copy);
    RT_FileClose(file);
    return BF_ERR_DIR_ALLOC;
  }
  RT_WStrUprCopy(copy, path);
  a->file = file;
  a->mode = mode;
  a->path = copy;
  a->key = s.nextArchiveKey++;
  // Listed first so that a failure below lets the list's destructor close everything.
  if (RT_ListAdd(s.archives, a->key, (uintptr_t)a, position) != RT_OK) {
    RT_Free(copy);
    RT_Free(a);
    RT_FileClose(file);
    return BF_ERR_LIST;
  }
  uint32_t code = CBF_ReadDirectory(file, a->key, a->mountFlags, &a->header);
  if (code) RT_ListRemove(s.archives, a->key, 0);
  return code;
}

// Reads an old archive's directory into the index again.
static uint32_t reindex(uint32_t key) {
  BF_State &s = BF_state;
  uintptr_t data = 0;
  if (RT_ListGet(s.archives, key, &data) != RT_OK) return BF_ERR_LIST;
  BF_Archive *a = (BF_Archive *)data;
  uint32_t code = BF_ERR_DIR_READ;
  if (RT_FileSeek(a->file, 0) == 0)
    code = CBF_ReadDirectory(a->file, a->key, a->mountFlags, &a->header);
  RT_ListRelease(s.archives, key);
  return code;
}

uint32_t BF_AddArchive(const char *path, uint32_t mode) {
  if (!BF_state.started) return BF_ERR_NOT_STARTED;
  if (!path) return BF_ERR_OPEN;
  uint32_t n = RT_StrLen(path);
  if (n >= 260) return BF_ERR_OPEN;  // refused, never cut
  char16_t wide[260];
  if (RT_TextToWide(wide, 260, path) >= 260) return BF_ERR_OPEN;
  return BF_AddArchiveW(wide, mode);
}

uint32_t BF_AddArchiveW(const char16_t *path, uint32_t mode) {
  BF_State &s = BF_state;
  if (!s.started) return BF_ERR_NOT_STARTED;
  if (!path) return BF_ERR_OPEN;
  if (mode == BF_MOUNT_APPEND_FAST) return addArchive(path, mode, RT_LIST_LAST);
  uint32_t count = 0;
  RT_ListCount(s.archives, &count);
  if (count == 0) return addArchive(path, mode, RT_LIST_FIRST);

  BF_IndexClear();
  uint32_t *keys = nullptr;
  if (RT_ListKeys(s.archives, &keys, &count) != RT_OK) return BF_ERR_LIST;

  uint32_t code = BF_OK;
  bool placed = false;
  uint64_t stamp = 0;
  if (mode == BF_MOUNT_FIRST) {
    code = addArchive(path, mode, RT_LIST_FIRST);
    placed = true;
  } else if (mode == BF_MOUNT_BY_STAMP) {
    code = CBF_ReadStamp(path, &stamp);
    if (code) placed = true;
  }
  for (uint32_t i = 0; i < count; i++) {
    uintptr_t data = 0;
    if (RT_ListGet(s.archives, keys[i], &data) != RT_OK) {
      RT_ListFreeKeys(keys);
      return BF_ERR_LIST;
    }
    const BF_Archive *a = (const BF_Archive *)data;
    bool before = mode == BF_MOUNT_BY_STAMP && !placed &&
                  (a->mode == BF_MOUNT_APPEND_FAST ||
                   (a->mode == BF_MOUNT_BY_STAMP && stamp >= a->header.stamp));
    RT_ListRelease(s.archives, keys[i]);
    if (before) {
      code = addArchive(path, mode, (int32_t)i);
      placed = true;
    }
    uint32_t r = reindex(keys[i]);
    if (r) {
      RT_ListFreeKeys(keys);
      return r;
    }
  }
  RT_ListFreeKeys(keys);
  if (!placed) code = addArchive(path, mode, RT_LIST_LAST);
  return code;
}
