// cbf_extent.cpp - where a member's stored bytes end, and the method-2 transform, for the
// tools that take archives apart member by member (the delta maker and applier).
#include "bf.h"
#include "cbf.h"
#include "cbf_format.h"

// Exposes the scrambling shared with the readers and measures how many archive bytes a member
// occupies without decoding it. The transforms depend on the member's size but not on a byte's
// position, so a member can be processed in pieces as long as each call gets the full member size.
void CBF_Scramble(uint8_t *data, uint32_t count, uint64_t memberSize) {
  CBF_ScrambleData(data, count, memberSize);
}

void CBF_Unscramble(uint8_t *data, uint32_t count, uint64_t memberSize) {
  CBF_UnscrambleData(data, count, memberSize);
}

uint32_t CBF_StoredLength(RT_Handle archive, uint64_t archiveSize, const CBF_Record *record,
                          uint64_t *length) {
  if (record->method == 0 || record->method == 2) {
    if (record->dataOffset > archiveSize || record->size > archiveSize - record->dataOffset)
      return BF_ERR_BAD_ARCHIVE;
    *length = record->size;
    return BF_OK;
  }
  if (record->method != 1) return BF_ERR_BAD_ARCHIVE;
  uint64_t unpacked = 0, packed = 0;
  while (unpacked < record->size) {
    uint64_t at = record->dataOffset + packed;
    // Comparing by subtraction keeps huge offsets from wrapping past the check.
    if (record->dataOffset > archiveSize || packed > archiveSize - record->dataOffset ||
        archiveSize - at < CBF_BLOCK_HEADER)
      return BF_ERR_BAD_ARCHIVE;
    uint8_t h[CBF_BLOCK_HEADER];
    if (RT_FileSeek(archive, at) != at ||
        RT_FileRead(archive, h, CBF_BLOCK_HEADER, nullptr) != CBF_BLOCK_HEADER)
      return BF_ERR_BAD_ARCHIVE;
    uint32_t p = RT_GetLE32(h + CBF_B_PACKED), u = RT_GetLE32(h + CBF_B_UNPACKED);
    if (RT_GetLE32(h + CBF_B_MAGIC) != CBF_BLOCK_MAGIC || u == 0 ||
        archiveSize - at - CBF_BLOCK_HEADER < p)
      return BF_ERR_BAD_ARCHIVE;
    // The packed length leads to the next header, so block data is skipped unread: blocks with P
    // 100 and 50 give 12 + 100 + 12 + 50 = 174.
    packed += CBF_BLOCK_HEADER + (uint64_t)p;
    unpacked += u;
  }
  if (unpacked != record->size) return BF_ERR_BAD_ARCHIVE;
  *length = packed;
  return BF_OK;
}
