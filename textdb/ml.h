// ml.h - the multi-language text database: one global table of 1001 numbered texts.
//
// The table is filled from line-oriented text files: "#12:" selects text 12, "#ENG text"
// gives its text in one language, "#DEFINE NAME value" names a piece that later texts use
// as $NAME$. A load keeps only the lines of one language, so one file can carry every
// translation, and a second load overlays the texts it names. Lookups never fail: an
// unset or out-of-range id reads as entry 1000, the empty text.
//
// Each set entry holds its text twice: the wide text (the master) and an ANSI copy
// narrowed from it (characters above 255 become '?'). Texts belong to the table and stay
// valid until the entry is set again or freed. No lock: load during start-up, then read.
#pragma once

#include <cstddef>
#include <cstdint>

constexpr uint32_t ML_MAX_ID = 1000;  // the fallback entry; ids 0..1000
constexpr uint32_t ML_ENTRIES = 1001;
constexpr uint32_t ML_ERROR_CHARS = 512;      // error buffer, terminator included
constexpr uint32_t ML_MAX_DEFINE_NAME = 511;  // longest define name accepted
// Longest text (characters) a load builds; one load builds at most twice its file's
// characters plus ML_MAX_TEXT in all (defines that double each other fail at a clear
// "Text is too long." error instead of exhausting memory).
constexpr uint32_t ML_MAX_TEXT = 1u << 24;

// Clears the table (freeing what an earlier run left), sets entry 1000 to the empty text
// and loads fileName under the language (upper case, such as "ENG"). 1 on success, 0 on
// failure (see ML_LoadDefinition).
int ML_Init(const char *language, const char *fileName);

// Loads fileName over the texts already present: ids it names are replaced, the others
// keep their texts. 1 on success, 0 on failure.
int ML_Load(const char *language, const char *fileName);

// Frees every entry (ids 0 to 1000, the fallback too).
void ML_FreeAll();

// Reads fileName through the virtual file system (BF_Open, which prompts when it is
// missing) and parses it. 0 without a message when the file cannot be opened, is larger
// than 64 MiB, memory runs out or it cannot be read whole; 0 after the message box
// "Error loading multi-language database" on a syntax error; 1 on success. Texts stored
// before a failing line stay in the table.
int ML_LoadDefinition(const char *fileName, const char *language);

// Parses file contents held in memory, as ML_LoadDefinition does after reading: UTF-16LE
// (with or without a byte-order mark) when size is even, at least 2 and a byte at an odd
// offset is 0, else one character per byte. 1 on success, 0 on a syntax error (message
// box shown) or when memory runs out.
int ML_LoadBuffer(const void *data, size_t size, const char *language);

// Frees the entry's texts; with a text stores a copy, its widened copy and its length;
// with null leaves the entry unset. Ids above 1000 are ignored.
void ML_SetString(uint32_t id, const char *text);

// The entry's ANSI text; an unset entry or an id above 1000 reads entry 1000 (the empty
// text; also when the table has been freed). Never null.
const char *ML_GetText(uint32_t id);

// The entry's wide text, with the same lookup rule. Never null.
const char16_t *ML_GetTextW(uint32_t id);

// Stores the ANSI text (lookup rule as ML_GetText) and returns its length in characters.
uint32_t ML_GetTextLen(uint32_t id, const char **text);

// Reads the entry's text as a decimal integer (optional '-', digits only; the empty text
// is 0): 1 and *value, or 0 with *value unchanged when it holds any other character or
// the id is above 1000. An unset entry reads as 0 with success.
int ML_GetNumber(uint32_t id, int32_t *value);

// 1 when the entry holds a text of its own (ids 0..1000), else 0. For tools and checks.
int ML_HasText(uint32_t id);

// The message of the last failed load, with its " (line N)" part, as shown in the box;
// the empty text after a successful load. Owned by the database.
const char16_t *ML_GetError();
