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
  h->magic = CBF_Get32(b + CBF_H_MAGIC);
  h->version = CBF_Get32(b + CBF_H_VERSION);
  h->archiveSize = CBF_Get64(b + CBF_H_SIZE);
  h->entryCount = CBF_Get32(b + CBF_H_COUNT);
  h->dirOffset = CBF_Get64(b + CBF_H_DIR_OFFSET);
  h->dirSize = CBF_Get32(b + CBF_H_DIR_SIZE);
  for (int i = 0; i < 3; i++) h->reserved[i] = CBF_Get32(b + CBF_H_RESERVED + 4 * i);
  h->stamp = CBF_Get64(b + CBF_H_STAMP);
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

// Walks the directory and appends one pending entry per record.
static uint32_t indexRecords(uint8_t *dir, uint32_t dirSize, const CBF_Header &h, RT_Handle file,
                             uint32_t archiveKey, uint32_t mountFlags) {
  const bool v1 = h.version == CBF_VERSION_1;
  uint32_t at = 0;
  for (uint32_t r = 0; r < h.entryCount; r++) {
    uint8_t *body;
    uint32_t length;  // bytes of the body (fixed fields and name)
    if (v1) {
      if (dirSize - at < CBF_V1_LENGTH) return BF_ERR_BAD_ARCHIVE;
      length = CBF_Get16(dir + at);
      if (dirSize - at - CBF_V1_LENGTH < length) return BF_ERR_BAD_ARCHIVE;
      body = dir + at + CBF_V1_LENGTH;
      if (length <= CBF_R_FIXED) return BF_ERR_BAD_ARCHIVE;
      CBF_UnscrambleRecord(body, length);
      at += CBF_V1_LENGTH + length;
    } else {
      if (dirSize - at <= CBF_R_FIXED) return BF_ERR_BAD_ARCHIVE;
      body = dir + at;
      length = dirSize - at;
    }
    const char *name = (const char *)body + CBF_R_NAME;
    const void *end = memchr(name, 0, length - CBF_R_NAME);
    if (!end) return BF_ERR_BAD_ARCHIVE;  // name not terminated inside the record
    uint32_t nameLength = (uint32_t)((const char *)end - name);
    if (!v1) at += CBF_R_FIXED + nameLength + 1;

    uint64_t dataOffset = CBF_Get64(body + CBF_R_DATA_OFFSET);
    uint64_t size = CBF_Get64(body + CBF_R_SIZE);
    uint32_t method = CBF_Get32(body + CBF_R_METHOD);
    if (v1 && method == BF_METHOD_STORED) method = BF_METHOD_SCRAMBLED;
    if (dataOffset > h.archiveSize) return BF_ERR_BAD_ARCHIVE;
    if ((method == BF_METHOD_STORED || method == BF_METHOD_SCRAMBLED) &&
        size > h.archiveSize - dataOffset)
      return BF_ERR_BAD_ARCHIVE;

    BF_Entry *e = BF_IndexAppend(name, nameLength);
    if (!e) return BF_ERR_INDEX;
    e->f.file = file;
    e->f.dataOffset = dataOffset;
    e->f.attributes = CBF_Get32(body + CBF_R_ATTRIBUTES);
    e->f.writeTime = CBF_Get64(body + CBF_R_WRITE_TIME);
    e->f.size = size;
    e->f.aux = CBF_Get32(body + CBF_R_AUX);
    e->f.method = method;
    e->f.flags = CBF_Get32(body + CBF_R_FLAGS) | mountFlags;
    e->f.limit = h.archiveSize;
    e->f.archiveKey = archiveKey;
  }
  return BF_OK;
}

uint32_t CBF_ReadDirectory(RT_Handle file, uint32_t archiveKey, uint32_t mountFlags,
                           CBF_Header *header) {
  CBF_Header h;
  uint64_t fileSize;
  uint32_t code = readHeader(file, &h, &fileSize, BF_state.requiredVersion);
  if (code) return code;
  if (h.dirOffset > fileSize || h.dirSize > fileSize - h.dirOffset) return BF_ERR_DIR_READ;
  if (RT_FileSeek(file, h.dirOffset) != h.dirOffset) return BF_ERR_DIR_READ;
  uint8_t *dir = (uint8_t *)RT_AllocZero((size_t)h.dirSize + 16, "Directory", "CBF ");
  if (!dir) return BF_ERR_DIR_ALLOC;
  if (RT_FileRead(file, dir, h.dirSize, nullptr) != h.dirSize) {
    RT_Free(dir);
    return BF_ERR_DIR_READ;
  }
  BF_IndexDiscard();
  code = indexRecords(dir, h.dirSize, h, file, archiveKey, mountFlags);
  RT_Free(dir);
  if (code == BF_OK && !BF_IndexCommit()) code = BF_ERR_INDEX;
  if (code) {
    BF_IndexDiscard();
    return code;
  }
  if (header) *header = h;
  return BF_OK;
}

uint32_t CBF_ReadStamp(const char16_t *path, uint64_t *stamp) {
  RT_Handle file = RT_FileOpenW(path, RT_FILE_READ);
  if (!file) return BF_ERR_OPEN;
  CBF_Header h;
  uint64_t fileSize;
  uint32_t code = readHeader(file, &h, &fileSize, 0);
  RT_FileClose(file);
  if (code == BF_OK && stamp) *stamp = h.stamp;
  return code;
}
