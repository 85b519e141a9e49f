// cbf.h - the CBF archive readers the virtual file system calls.
//
// CBF_ReadDirectory checks an archive's header and enters its directory into the name
// index when it is mounted; CBF_ReadStamp reads the header of an archive placed by
// stamp; CBF_ReadBlocks decodes LZW members block by block with a one-block cache per
// open member. Stored and scrambled members are read by BF_Read itself.
#pragma once

#include <cstdint>

#include "rt.h"

struct BF_File;

// The 13-word header, as read.
struct CBF_Header {
  uint32_t magic;
  uint32_t version;
  uint64_t archiveSize;
  uint32_t entryCount;
  uint64_t dirOffset;
  uint32_t dirSize;
  uint32_t reserved[3];
  uint64_t stamp;
};

// One directory record as the reader reads it (a version-1 method 0 already turned into
// method 2). name points into the directory buffer and is terminated.
struct CBF_Record {
  const char *name;
  uint32_t nameLength;
  uint64_t dataOffset;
  uint32_t attributes;
  uint64_t writeTime;
  uint64_t size;
  uint32_t aux;
  uint32_t method;
  uint32_t flags;
};

// Answers 0 to go on, anything else to stop (that value is returned).
typedef uint32_t (*CBF_RecordFn)(void *context, const CBF_Record *record);

// Decodes the 52 header bytes into fields (no checks).
void CBF_ParseHeader(const uint8_t *bytes, CBF_Header *header);

// Checks a parsed header against the file's real size and the required version (0 for
// any): 0, or BF_ERR_BAD_ARCHIVE for a wrong magic, size or version.
uint32_t CBF_CheckHeader(const CBF_Header *header, uint64_t fileSize, uint32_t requiredVersion);

// Reads the header at the file's current position and enters every directory record
// into the index, with archiveKey and mountFlags in each new entry. Every record, its
// length field and its name must lie inside the directory, names must be terminated,
// and stored or scrambled data must lie inside the archive; a violation refuses the
// archive (BF_ERR_BAD_ARCHIVE) with nothing indexed, as does a bad header. A directory
// outside the file or unreadable gives BF_ERR_DIR_READ, a failed allocation
// BF_ERR_DIR_ALLOC, an empty name or a full pool BF_ERR_INDEX (nothing indexed either).
// On success (0) the header is copied to header when it is not null.
uint32_t CBF_ReadDirectory(RT_Handle file, uint32_t archiveKey, uint32_t mountFlags,
                           CBF_Header *header);

// The same for an archive named by its file handle alone: its entries belong to the
// mounted archive of that handle, or to none (0) when the handle is not one of them (such
// entries read through the handle but cannot be opened with a private handle).
uint32_t CBF_ReadDirectory(RT_Handle file, uint32_t mountFlags, CBF_Header *header);

// Opens the archive at path, checks its header and directory as CBF_ReadDirectory does
// (any version accepted) and calls fn for every record in file order, duplicates
// included; nothing is indexed. 0, a code of CBF_ReadDirectory, BF_ERR_OPEN, or the
// non-zero answer of fn. On success the header is copied out when header is not null.
uint32_t CBF_ForEachRecord(const char *path, CBF_RecordFn fn, void *context, CBF_Header *header);

// Opens the file, checks its header (magic, size, one of the two versions) and stores
// its stamp. 0, BF_ERR_BAD_ARCHIVE, or BF_ERR_OPEN when the file cannot be opened.
uint32_t CBF_ReadStamp(const char16_t *path, uint64_t *stamp);

// Decodes count bytes (at least 1, not past the record's size) of an LZW member from the
// record's position into dst. Answers count, or 0 when a block header is missing or
// damaged, a declared size is out of bounds, a read comes up short or decoding fails;
// the cache is then left as it was. Sequential reads decode each block once.
uint32_t CBF_ReadBlocks(BF_File *file, uint8_t *dst, uint32_t count);

// Frees a record's block cache (buffers, decoder and remembered block offsets).
void CBF_FreeCache(BF_File *file);

// The method-2 byte transform in place (k is the low byte of memberSize), for tools that
// take scrambled members apart and put them back together.
void CBF_Scramble(uint8_t *data, uint32_t count, uint64_t memberSize);
void CBF_Unscramble(uint8_t *data, uint32_t count, uint64_t memberSize);

// Length of a member's stored bytes in the archive: its size for methods 0 and 2, for
// method 1 the length of its blocks, walked from the data offset until their unpacked
// sizes add up to the member's size. 0, or BF_ERR_BAD_ARCHIVE when a block header is
// damaged, the blocks run past archiveSize or do not add up, or the method is unknown.
uint32_t CBF_StoredLength(RT_Handle archive, uint64_t archiveSize, const CBF_Record *record,
                          uint64_t *length);
