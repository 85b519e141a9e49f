// guib_store.cpp - c_GUIB_Store: reading and writing records in place in one reserved
// buffer that never moves.
//
// Reading walks the records directly inside the current chunk (or the whole store) and
// checks each header against the bytes that remain in its parent before it is used, so
// a corrupt file answers 255 instead of leading the walk outside the buffer.
#include "guib_store.h"

#include <cstring>

#include "rt.h"

static constexpr uint32_t kPage = 4096;
static constexpr size_t kReserve = 0x1000000;  // 16 MB
static constexpr uint32_t kHeader = 24;

void c_GUIB_Store::Reserve(size_t bytes) {
  m_buffer = (uint8_t *)RT_VmReserve(bytes);
  m_reserved = m_buffer ? bytes : 0;
}

c_GUIB_Store::c_GUIB_Store() {
  m_stack = RT_ListCreate(nullptr, 0);
  Reserve(kReserve);
}

c_GUIB_Store::c_GUIB_Store(const void *data, uint32_t size) {
  m_stack = RT_ListCreate(nullptr, 0);
  if (size > GUIB_STORE_MAX_FILE) return;
  Reserve(((size_t)size / kReserve + 1) * kReserve);
  if (!m_buffer) return;
  if (Grow(size) == 0) {
    if (size) memcpy(m_buffer, data, size);
    m_used = size;
  }
}

c_GUIB_Store::~c_GUIB_Store() {
  RT_VmRelease(m_buffer, m_reserved);
  if (m_stack) RT_ListDestroy(m_stack, 1, 0);
}

uint32_t c_GUIB_Store::Grow(uint32_t n) {
  if (!m_buffer) return GUIB_ERR_NOMEM;
  uint64_t need = (uint64_t)m_used + n;
  if (need < m_committed) return 0;
  // Whole pages right after the committed part, always at least one byte more.
  uint64_t add = (((need - m_committed) >> 12) + 1) * kPage;
  if (m_committed + add > m_reserved) return GUIB_ERR_NOMEM;
  if (!RT_VmCommit(m_buffer + m_committed, (size_t)add)) return GUIB_ERR_NOMEM;
  m_committed += (uint32_t)add;
  return 0;
}

uint32_t c_GUIB_Store::Append(const void *bytes, uint32_t n) {
  uint32_t rc = Grow(n);
  if (rc) return rc;
  if (n) memcpy(m_buffer + m_used, bytes, n);
  m_used += n;
  return 0;
}

void c_GUIB_Store::Put32(uint32_t offset, uint32_t v) { RT_PutLE32(m_buffer + offset, v); }

uint32_t c_GUIB_Store::Get32(uint32_t offset) const { return RT_GetLE32(m_buffer + offset); }

void c_GUIB_Store::Push(int64_t offset) {
  // Key = depth; the data is the offset plus one, so "none" (-1) is stored as 0.
  RT_ListAdd(m_stack, ++m_depth, (uintptr_t)(offset + 1), RT_LIST_FIRST);
}

int64_t c_GUIB_Store::Pop() {
  uint32_t key;
  uintptr_t data = 0;
  if (RT_ListGetAt(m_stack, RT_LIST_FIRST, &key, &data) != RT_OK) return -1;
  RT_ListRelease(m_stack, key);
  RT_ListRemove(m_stack, key, 0);
  m_depth--;
  return (int64_t)data - 1;
}

// The data area of the current chunk (or the whole store): [*begin, *end).
void c_GUIB_Store::Area(uint64_t *begin, uint64_t *end) const {
  *begin = 0;
  *end = m_used;
  if (m_current >= 0) {
    uint32_t c = (uint32_t)m_current;
    *begin = (uint64_t)c + Get32(c + 12);
    *end = *begin + Get32(c + 16);
  }
}

// Checks the header at pos against the bytes left before end: 0, or 255 when broken.
uint32_t c_GUIB_Store::CheckHeader(uint64_t pos, uint64_t end) const {
  if (end - pos < kHeader) return GUIB_ERR_CORRUPT;
  uint32_t p = (uint32_t)pos;
  if (Get32(p) != GUIB_STORE_MAGIC) return GUIB_ERR_CORRUPT;
  uint32_t hsize = Get32(p + 12), dsize = Get32(p + 16);
  if (hsize < kHeader || hsize > end - pos || dsize > end - pos - hsize) return GUIB_ERR_CORRUPT;
  return 0;
}

// Walks the records directly inside the current chunk for the first one of this kind,
// type (chunks) and id. 0 with its offset, 14 when absent, 255 when a header is broken.
uint32_t c_GUIB_Store::Search(uint32_t kind, uint32_t type, uint32_t id, uint32_t *offset) {
  if (m_writing) return GUIB_ERR_MODE;
  if (!m_buffer) return GUIB_ERR_NOTFOUND;
  uint64_t pos, end;
  Area(&pos, &end);
  while (pos < end) {
    if (CheckHeader(pos, end)) return GUIB_ERR_CORRUPT;
    uint32_t p = (uint32_t)pos;
    uint32_t k = Get32(p + 20);
    if (k == kind && Get32(p + 8) == id && (kind != GUIB_KIND_CHUNK || Get32(p + 4) == type)) {
      *offset = p;
      return 0;
    }
    pos += (uint64_t)Get32(p + 12) + Get32(p + 16);
  }
  return GUIB_ERR_NOTFOUND;
}

uint32_t c_GUIB_Store::NextRecord(uint32_t *cursor, GUIB_RecordInfo *info) {
  if (m_writing) return GUIB_ERR_MODE;
  if (!m_buffer) return GUIB_ERR_NOTFOUND;
  uint64_t begin, end;
  Area(&begin, &end);
  uint64_t pos = begin + *cursor;
  if (pos >= end) return GUIB_ERR_NOTFOUND;
  if (CheckHeader(pos, end)) return GUIB_ERR_CORRUPT;
  uint32_t p = (uint32_t)pos;
  info->offset = p;
  info->type = Get32(p + 4);
  info->id = Get32(p + 8);
  info->kind = Get32(p + 20);
  *cursor = (uint32_t)(pos + Get32(p + 12) + Get32(p + 16) - begin);
  return 0;
}

uint32_t c_GUIB_Store::OpenChunkAt(uint32_t offset) {
  if (m_writing) return GUIB_ERR_MODE;
  if (!m_buffer) return GUIB_ERR_NOTFOUND;
  // The header must lie inside the current chunk and pass the checks of a walk, so no
  // offset can make the store read outside the buffer.
  uint64_t pos = offset, begin, end;
  Area(&begin, &end);
  if (pos < begin || pos >= end) return GUIB_ERR_NOTFOUND;
  if (CheckHeader(pos, end)) return GUIB_ERR_CORRUPT;
  if (Get32(offset + 20) != GUIB_KIND_CHUNK) return GUIB_ERR_NOTFOUND;
  Push(m_current);
  m_current = offset;
  return 0;
}

uint32_t c_GUIB_Store::OpenChunk(uint32_t type, uint32_t id) {
  uint32_t off;
  uint32_t rc = Search(GUIB_KIND_CHUNK, type, id, &off);
  if (rc) return rc;
  Push(m_current);
  m_current = off;
  return 0;
}

uint32_t c_GUIB_Store::FindRecord(uint32_t number, const uint8_t **data, uint32_t *size) {
  uint32_t off;
  uint32_t rc = Search(GUIB_KIND_DATA, 0, number, &off);
  if (rc) return rc;
  if (data) *data = m_buffer + off + Get32(off + 12);
  if (size) *size = Get32(off + 16);
  return 0;
}

uint32_t c_GUIB_Store::CloseChunk() {
  if (m_current < 0) return GUIB_ERR_NOTHING;
  if (m_writing) {
    uint32_t c = (uint32_t)m_current;
    Put32(c + 16, m_used - c - Get32(c + 12));
  }
  m_current = Pop();
  if (m_current < 0 && m_record < 0) m_writing = false;
  return 0;
}

uint32_t c_GUIB_Store::BeginChunk(uint32_t type, uint32_t id, const char *name) {
  if (m_record >= 0 || (!m_writing && m_current >= 0)) return GUIB_ERR_MODE;
  uint32_t nameLen = name ? RT_StrLen(name) : 0;
  if (nameLen > 0xFFFF) return GUIB_ERR_RANGE;
  uint32_t hsize = kHeader + 1 + nameLen;
  uint32_t rc = Grow(hsize);
  if (rc) return rc;
  uint32_t off = m_used;
  m_used += hsize;
  Put32(off, GUIB_STORE_MAGIC);
  Put32(off + 4, type);
  Put32(off + 8, id);
  Put32(off + 12, hsize);
  Put32(off + 16, off);  // own offset while open
  Put32(off + 20, GUIB_KIND_CHUNK);
  if (nameLen) memcpy(m_buffer + off + kHeader, name, nameLen);
  m_buffer[off + kHeader + nameLen] = 0;
  Push(m_current);
  m_current = off;
  m_writing = true;
  return 0;
}

uint32_t c_GUIB_Store::BeginRecord(uint32_t number) {
  if (m_record >= 0 || (!m_writing && m_current >= 0)) return GUIB_ERR_MODE;
  uint32_t rc = Grow(kHeader);
  if (rc) return rc;
  uint32_t off = m_used;
  m_used += kHeader;
  Put32(off, GUIB_STORE_MAGIC);
  Put32(off + 4, 0);
  Put32(off + 8, number);
  Put32(off + 12, kHeader);
  Put32(off + 16, off);
  Put32(off + 20, GUIB_KIND_DATA);
  m_record = off;
  m_writing = true;
  return 0;
}

uint32_t c_GUIB_Store::WriteData(const void *bytes, uint32_t length) {
  if (m_record < 0) return GUIB_ERR_NOTHING;
  return Append(bytes, length);
}

uint32_t c_GUIB_Store::EndRecord() {
  if (m_record < 0) return GUIB_ERR_NOTHING;
  uint32_t r = (uint32_t)m_record;
  Put32(r + 16, m_used - r - kHeader);
  m_record = -1;
  if (m_current < 0) m_writing = false;
  return 0;
}

uint32_t c_GUIB_Store::WriteRecord(uint32_t number, const void *bytes, uint32_t length) {
  uint32_t rc = BeginRecord(number);
  if (rc) return rc;
  uint32_t rc2 = WriteData(bytes, length);
  uint32_t rc3 = EndRecord();
  return rc2 ? rc2 : rc3;
}

uint32_t c_GUIB_Store::SaveToFile(const char *path) const {
  RT_Handle f = RT_FileCreate(path);
  if (!f) return RT_ERR_FAIL;
  uint32_t rc = m_used ? RT_FileWrite(f, m_buffer, m_used) : 0;
  RT_FileClose(f);
  return rc ? 3 : 0;
}
