// cbf_read.cpp - the CBF header check and directory reader.
//
// The directory is read whole into a zeroed buffer and walked record by record. Every
// record is checked before it is trusted: its length field and fixed fields lie inside
// the directory, its name is terminated inside the record, and stored or scrambled data
// lies inside the archive. Records become pending index entries; only a directory that
// passes entirely is merged into the index, so a damaged archive indexes nothing.
#include <cstring>

#include "bf_internal.h"
#include "cbf_format.h"

void CBF_ParseHeader(const uint8_t *b, CBF_Header *h) {
  h->magic = RT_GetLE32(b + CBF_H_MAGIC);
  h->version = RT_GetLE32(b + CBF_H_VERSION);
  h->archiveSize = RT_GetLE64(b + CBF_H_SIZE);
  h->entryCount = RT_GetLE32(b + CBF_H_COUNT);
  h->dirOffset = RT_GetLE64(b + CBF_H_DIR_OFFSET);
  h->dirSize = RT_GetLE32(b + CBF_H_DIR_SIZE);
  for (int i = 0; i < 3; i++) h->reserved[i] = RT_GetLE32(b + CBF_H_RESERVED + 4 * i);
  h->stamp = RT_GetLE64(b + CBF_H_STAMP);
}

uint32_t CBF_CheckHeader(const CBF_Header *h, uint64_t fileSize, uint32_t requiredVersion) {
  if (h->magic != CBF_MAGIC || h->archiveSize != fileSize) return BF_ERR_BAD_ARCHIVE;
  if (requiredVersion != 0 && requiredVersion != h->version) return BF_ERR_BAD_ARCHIVE;
  if (h->version != CBF_VERSION_0 && h->version != CBF_VERSION_1) return BF_ERR_BAD_ARCHIVE;
  return BF_OK;
}

static uint32_t readHeader(RT_Handle file, CBF_Header *h, uint64_t *fileSize,
                           uint32_t requiredVersion) {
  uint8_t bytes[CBF_HEADER_SIZE];
  if (RT_FileRead(file, bytes, CBF_HEADER_SIZE, nullptr) != CBF_HEADER_SIZE)
    return BF_ERR_BAD_ARCHIVE;
  CBF_ParseHeader(bytes, h);
  *fileSize = RT_FileSize(file);
  return CBF_CheckHeader(h, *fileSize, requiredVersion);
}

// Walks the directory: checks every record (unscrambling version-1 bodies in place when
// unscramble is set) and hands each one to fn. Stops at the first violation or when fn
// answers non-zero, and answers that code.
template <typename Fn>
static uint32_t walkRecords(uint8_t *dir, uint32_t dirSize, const CBF_Header &h, bool unscramble,
                            Fn fn) {
  const bool v1 = h.version == CBF_VERSION_1;
  uint32_t at = 0;
  for (uint32_t r = 0; r < h.entryCount; r++) {
    uint8_t *body;
    uint32_t length;  // bytes the record may use for its fixed fields and name
    if (v1) {
      if (dirSize - at < CBF_V1_LENGTH) return BF_ERR_BAD_ARCHIVE;
      length = RT_GetLE16(dir + at);
      if (dirSize - at - CBF_V1_LENGTH < length) return BF_ERR_BAD_ARCHIVE;
      body = dir + at + CBF_V1_LENGTH;
      if (length <= CBF_R_FIXED) return BF_ERR_BAD_ARCHIVE;
      if (unscramble) CBF_UnscrambleRecord(body, length);
      at += CBF_V1_LENGTH + length;
    } else {
      if (dirSize - at <= CBF_R_FIXED) return BF_ERR_BAD_ARCHIVE;
      body = dir + at;
      length = dirSize - at;
    }
    const char *name = (const char *)body + CBF_R_NAME;
    const void *end = memchr(name, 0, length - CBF_R_NAME);
    if (!end) return BF_ERR_BAD_ARCHIVE;  // name not terminated inside the record
    CBF_Record rec;
    rec.name = name;
    rec.nameLength = (uint32_t)((const char *)end - name);
    if (!v1) at += CBF_R_FIXED + rec.nameLength + 1;

    rec.dataOffset = RT_GetLE64(body + CBF_R_DATA_OFFSET);
    rec.attributes = RT_GetLE32(body + CBF_R_ATTRIBUTES);
    rec.writeTime = RT_GetLE64(body + CBF_R_WRITE_TIME);
    rec.size = RT_GetLE64(body + CBF_R_SIZE);
    rec.aux = RT_GetLE32(body + CBF_R_AUX);
    rec.method = RT_GetLE32(body + CBF_R_METHOD);
    rec.flags = RT_GetLE32(body + CBF_R_FLAGS);
    if (v1 && rec.method == BF_METHOD_STORED) rec.method = BF_METHOD_SCRAMBLED;
    if (rec.dataOffset > h.archiveSize) return BF_ERR_BAD_ARCHIVE;
    if ((rec.method == BF_METHOD_STORED || rec.method == BF_METHOD_SCRAMBLED) &&
        rec.size > h.archiveSize - rec.dataOffset)
      return BF_ERR_BAD_ARCHIVE;
    if (uint32_t code = fn(rec)) return code;
  }
  return BF_OK;
}

// Reads the header at the file's position and the whole directory into a zeroed buffer.
static uint32_t loadDirectory(RT_Handle file, uint32_t requiredVersion, CBF_Header *h,
                              uint8_t **dir) {
  uint64_t fileSize;
  uint32_t code = readHeader(file, h, &fileSize, requiredVersion);
  if (code) return code;
  if (h->dirOffset > fileSize || h->dirSize > fileSize - h->dirOffset) return BF_ERR_DIR_READ;
  if (RT_FileSeek(file, h->dirOffset) != h->dirOffset) return BF_ERR_DIR_READ;
  *dir = (uint8_t *)RT_AllocZero((size_t)h->dirSize + 16, "Directory", "CBF ");
  if (!*dir) return BF_ERR_DIR_ALLOC;
  if (RT_FileRead(file, *dir, h->dirSize, nullptr) != h->dirSize) {
    RT_Free(*dir);
    *dir = nullptr;
    return BF_ERR_DIR_READ;
  }
  return BF_OK;
}

uint32_t CBF_ReadDirectory(RT_Handle file, uint32_t archiveKey, uint32_t mountFlags,
                           CBF_Header *header) {
  CBF_Header h;
  uint8_t *dir = nullptr;
  uint32_t code = loadDirectory(file, BF_state.requiredVersion, &h, &dir);
  if (code) return code;
  BF_IndexDiscard();
  code = walkRecords(dir, h.dirSize, h, true, [&](const CBF_Record &r) -> uint32_t {
    BF_Entry *e = BF_IndexAppend(r.name, r.nameLength);
    if (!e) return BF_ERR_INDEX;
    e->f.file = file;
    e->f.dataOffset = r.dataOffset;
    e->f.attributes = r.attributes;
    e->f.writeTime = r.writeTime;
    e->f.size = r.size;
    e->f.aux = r.aux;
    e->f.method = r.method;
    e->f.flags = r.flags | mountFlags;
    e->f.limit = h.archiveSize;
    e->f.archiveKey = archiveKey;
    return BF_OK;
  });
  RT_Free(dir);
  if (code == BF_OK && !BF_IndexCommit()) code = BF_ERR_INDEX;
  if (code) {
    BF_IndexDiscard();
    return code;
  }
  if (header) *header = h;
  return BF_OK;
}

uint32_t CBF_ReadDirectory(RT_Handle file, uint32_t mountFlags, CBF_Header *header) {
  BF_State &s = BF_state;
  uint32_t key = 0, *keys = nullptr, count = 0;
  if (s.archives && RT_ListKeys(s.archives, &keys, &count) == RT_OK) {
    for (uint32_t i = 0; i < count && !key; i++) {
      uintptr_t data = 0;
      if (RT_ListGet(s.archives, keys[i], &data) != RT_OK) continue;
      if (((const BF_Archive *)data)->file == file) key = keys[i];
      RT_ListRelease(s.archives, keys[i]);
    }
    RT_ListFreeKeys(keys);
  }
  return CBF_ReadDirectory(file, key, mountFlags, header);
}

uint32_t CBF_ForEachRecord(const char *path, CBF_RecordFn fn, void *context, CBF_Header *header) {
  RT_Handle file = RT_FileOpen(path, RT_FILE_READ);
  if (!file) return BF_ERR_OPEN;
  CBF_Header h;
  uint8_t *dir = nullptr;
  uint32_t code = loadDirectory(file, 0, &h, &dir);
  RT_FileClose(file);
  if (code) return code;
  // Check every record first, so that fn sees records only of a sound directory.
  code = walkRecords(dir, h.dirSize, h, true, [](const CBF_Record &) -> uint32_t { return 0; });
  if (code == BF_OK)
    code = walkRecords(dir, h.dirSize, h, false,
                       [&](const CBF_Record &r) -> uint32_t { return fn(context, &r); });
  RT_Free(dir);
  if (code == BF_OK && header) *header = h;
  return code;
}

uint32_t CBF_ReadStamp(const char16_t *path, uint64_t *stamp) {
  RT_Handle file = RT_FileOpenW(path, BF_OPEN_MODE);
  if (!file) return BF_ERR_OPEN;
  CBF_Header h;
  uint64_t fileSize;
  uint32_t code = readHeader(file, &h, &fileSize, 0);
  RT_FileClose(file);
  if (code == BF_OK && stamp) *stamp = h.stamp;
  return code;
}
