// bf_internal.h - state shared by the files of the virtual file system (not an
// interface for other modules).
#pragma once

#include <cstddef>
#include <cstdint>

#include "bf.h"
#include "cbf.h"
#include "rt.h"

struct LZW_Context;

// Known (checked) block header of an LZW member: its decoded start, its offset after the
// member's data offset, and its packed and unpacked sizes.
struct BF_BlockMark {
  uint64_t start;
  uint64_t packedOffset;
  uint32_t packed, unpacked;
};

// One per open LZW member: the last block decoded, plus reused buffers and decoder.
struct BF_BlockCache {
  uint8_t *buffer;  // decoded bytes of the cached block, or null
  uint32_t size;    // its unpacked size U
  uint64_t offset;  // its offset in the member's decoded bytes
  uint32_t bufferCapacity;
  uint8_t *spare;  // a decoded-block buffer kept for reuse
  uint32_t spareCapacity;
  uint8_t *window;  // read-ahead: archive bytes [windowStart, windowStart + windowLength)
  uint32_t windowCapacity, windowLength, windowStep;
  uint64_t windowStart;
  LZW_Context *lzw;
  BF_BlockMark *marks;  // ascending
  uint32_t markCount, markCapacity;
};

struct BF_File {
  RT_Handle file;       // runtime file handle to read from
  uint64_t dataOffset;  // 0 for a plain file
  uint32_t attributes;
  uint64_t writeTime;
  uint64_t size;
  uint32_t aux;
  uint32_t method;
  uint32_t flags;
  uint64_t position;
  BF_BlockCache *cache;
  uint64_t limit;       // size of the archive file (data must lie below); 0: plain file
  uint32_t archiveKey;  // archive list key, 0 for a plain file
  uint32_t ownsFile;    // 1: BF_Close closes file (plain files, private handles)
};

struct BF_Entry {
  BF_File f;
  uint32_t nameLength;
  char name[1];  // upper-cased, terminated; the entry is sized to hold it
};

struct BF_Archive {
  RT_Handle file;
  uint32_t mountFlags;
  uint32_t mode;
  char16_t *path;  // a-z upper-cased
  CBF_Header header;
  uint32_t key;
};

struct BF_Slot {
  BF_Handle handle;
  BF_File *file;
};

struct BF_State {
  int started;
  int nt;
  char baseDir[260];
  uint32_t baseLen;
  char secondDir[260];
  uint32_t secondLen;
  uint32_t searchPlain, dirsFirst, keepDuplicates, requiredVersion;
  RT_List *archives;
  uint32_t nextArchiveKey;
  // entry pool
  uint8_t *pool;
  size_t poolCommitted, poolUsed;
  // sorted name index
  BF_Entry **index;
  uint32_t count, capacity;
  // entries of the directory being read, not yet merged into the index
  BF_Entry **pending;
  uint32_t pendingCount, pendingCapacity;
  size_t pendingMark;
  // handle table
  BF_Slot *slots;
  uint32_t slotCapacity, slotUsed;
  uint32_t nextHandle;
};

extern BF_State BF_state;

// Every file the layer opens (plain files and archives) is opened as an existing file for
// reading, shared for reading and writing by others.
constexpr uint32_t BF_OPEN_MODE = RT_FILE_READ | RT_FILE_SHARE_WRITE;

constexpr size_t BF_POOL_BYTES = 64u << 20;
constexpr size_t BF_COMMIT_STEP = 32768;
constexpr uint32_t BF_FIRST_HANDLE = 0x02708010u;

// Index: appends a pending entry for name (upper-cased into the pool); null when the
// name is empty or the pool is exhausted.
BF_Entry *BF_IndexAppend(const char *name, uint32_t length);
// Merges the pending entries into the index: the first of equal names wins, and names
// already indexed keep their entry. 1, or 0 when memory runs out (pending discarded).
int BF_IndexCommit();
// Drops the pending entries and gives their pool bytes back.
void BF_IndexDiscard();
// Empties the index and the pool.
void BF_IndexClear();
// Exact lookup of an upper-cased name; null when absent.
BF_Entry *BF_IndexFind(const char *upperName);
// First index slot whose name is not below prefix (for prefix scans).
uint32_t BF_IndexLowerBound(const char *prefix);
