// guib_store.h - c_GUIB_Store, the toolkit's record store: a flat buffer of tagged,
// nested records (font files, font copies, bitmap chunks).
//
// Record layout (little-endian): magic 0x2E5C2F2E, chunk type (0 in data records),
// chunk id or record number, header size (24 for data, 25 + name length for chunks),
// data size, kind (1 chunk, 2 data), then a chunk's NUL-terminated name. The next record
// follows at header offset + header size + data size.
//
// The buffer is one reservation that never moves, committed in 4 KB pages as it grows,
// so open records are referred to by their offset. A store is either read (OpenChunk /
// FindRecord) or written (BeginChunk / BeginRecord ...); the other mode answers 16.
// Every header read from the buffer is checked against the bytes of its parent.
#pragma once

#include "guib_object.h"

constexpr uint32_t GUIB_STORE_MAGIC = 0x2E5C2F2Eu;
enum : uint32_t { GUIB_KIND_CHUNK = 1, GUIB_KIND_DATA = 2 };
enum : uint32_t { GUIB_CHUNK_BITMAP = 0x1001, GUIB_CHUNK_FONT = 0x1002, GUIB_CHUNK_GLYPH = 0x1003 };
// Largest store file read (larger files give a store without buffer).
constexpr uint32_t GUIB_STORE_MAX_FILE = 64u * 1024 * 1024;

// One record as a walk of a chunk finds it (NextRecord).
struct GUIB_RecordInfo {
  uint32_t offset;  // of the header in the buffer
  uint32_t kind;    // GUIB_KIND_CHUNK or GUIB_KIND_DATA
  uint32_t type;    // chunk type (0 in data records)
  uint32_t id;      // chunk id or record number
};

class c_GUIB_Store : public c_GUIB_BasicObject {
 public:
  // Empty store for writing: 16 MB reserved, nothing committed.
  c_GUIB_Store();
  // Reads a whole file through the virtual file system; no buffer when it cannot be
  // opened, empty (0 bytes used) when the read comes up short.
  explicit c_GUIB_Store(const char *fileName);
  // Copies a block of memory as the store's contents (for stores that do not come from
  // a file); no buffer when it cannot be reserved.
  c_GUIB_Store(const void *data, uint32_t size);
  ~c_GUIB_Store() override;

  // Reading: makes the first chunk of this type and id inside the current chunk current.
  // 14 not found, 255 a record without the magic, 16 while writing.
  uint32_t OpenChunk(uint32_t type, uint32_t id);
  // Reading: first data record with this number inside the current chunk; *data points
  // into the buffer (valid while the store lives). 14, 255, 16.
  uint32_t FindRecord(uint32_t number, const uint8_t **data, uint32_t *size);
  // Reading: steps through the records directly inside the current chunk (or the whole
  // store) in order. *cursor starts at 0 and is advanced past the record; 14 after the
  // last one, 255 for a broken header, 16 while writing.
  uint32_t NextRecord(uint32_t *cursor, GUIB_RecordInfo *info);
  // Reading: makes the chunk whose header is at offset (from NextRecord) current.
  // 14 when there is no chunk header inside the current chunk there, 255, 16.
  uint32_t OpenChunkAt(uint32_t offset);
  // Closes the current chunk (fixing its size when writing); 9 when none is open.
  uint32_t CloseChunk();
  // Writing: appends a chunk header and makes it current. 16 while a data record is
  // open or a chunk is open for reading; 6 when the buffer cannot grow.
  uint32_t BeginChunk(uint32_t type, uint32_t id, const char *name);
  // Writing: appends a data record header and opens it. 16 and 6 as above.
  uint32_t BeginRecord(uint32_t number);
  // Appends to the open data record; 9 without one, 6 when the buffer cannot grow.
  uint32_t WriteData(const void *bytes, uint32_t length);
  // Fixes the open record's size; 9 without one.
  uint32_t EndRecord();
  // BeginRecord + WriteData + EndRecord (closed even when writing failed; first error).
  uint32_t WriteRecord(uint32_t number, const void *bytes, uint32_t length);

  const uint8_t *GetData() const { return m_buffer; }
  uint32_t GetUsed() const { return m_used; }
  bool HasBuffer() const { return m_buffer != nullptr; }
  bool IsWriting() const { return m_writing; }
  // Writes the used bytes into a file (created or truncated); 0 or 3.
  uint32_t SaveToFile(const char *path) const;

 private:
  uint8_t *m_buffer = nullptr;
  size_t m_reserved = 0;
  uint32_t m_used = 0;
  uint32_t m_committed = 0;
  RT_List *m_stack = nullptr;  // offsets of the chunks opened before the current one
  uint32_t m_depth = 0;
  int64_t m_record = -1;   // offset of the data record being written
  int64_t m_current = -1;  // offset of the current chunk
  bool m_writing = false;

  void Reserve(size_t bytes);
  uint32_t Grow(uint32_t n);
  uint32_t Append(const void *bytes, uint32_t n);
  void Put32(uint32_t offset, uint32_t value);
  uint32_t Get32(uint32_t offset) const;
  void Area(uint64_t *begin, uint64_t *end) const;
  uint32_t CheckHeader(uint64_t pos, uint64_t end) const;
  uint32_t Search(uint32_t kind, uint32_t type, uint32_t id, uint32_t *offset);
  void Push(int64_t offset);
  int64_t Pop();
};
