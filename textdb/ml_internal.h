// ml_internal.h - what the parts of the text database share: the table, the error
// buffer and the allocation tag.
#pragma once

#include <cstdint>

#include "ml.h"

#define ML_TAG "MLDB"

struct ML_Entry {
  char *ansi;       // owned, null when unset
  char16_t *wide;   // owned, null when unset (the master copy)
  uint32_t length;  // characters
};

extern ML_Entry g_mlTable[ML_ENTRIES];
extern char16_t g_mlError[ML_ERROR_CHARS];

// Frees the entry's texts and stores wide (taking ownership; it must come from RT_Alloc)
// with its length and a narrowed copy. 1, or 0 when the copy cannot be allocated (the
// entry is then unset and wide freed). id must be at most ML_MAX_ID.
int ml_StoreWide(uint32_t id, char16_t *wide, uint32_t length);

// Wide text and length of an entry under the lookup rule (ids above 1000 and unset
// entries read entry 1000).
const char16_t *ml_LookupW(uint32_t id, uint32_t *length);

// Parses a terminated wide text of length characters in place (lines are cut by writing
// terminators) for the wide language name. 1 or 0 after the message box.
int ml_Parse(char16_t *text, uint32_t length, const char16_t *language);
