// ptch_patchdef.h - the patch definition and the content of the patch archive.
//
// The patch definition is "patcher.txt" (and the chosen language's file over it) loaded
// into the text database; the patcher reads it purely by entry number. The patch archive
// holds the folder "patch" (installed for every distribution) and "Distributions\N" or
// "Distributions\Other" (installed for distribution N, or for any distribution without a
// folder of its own). PTCH_BuildFileList turns them into the list of files to copy.
#pragma once

#include <cstddef>
#include <cstdint>

#include "rt.h"

// Entry numbers of the patch definition used by this part.
enum : uint32_t {
  PTCH_E_GAME_PROGRAM = 400,
  PTCH_E_GAME_ARGUMENTS = 401,
  PTCH_E_INSTALL_VALUE = 413,
  PTCH_E_MENU_FOLDER = 414,
  PTCH_E_NEW_NAME = 420,
  PTCH_E_NEW_VERSION = 421,
  PTCH_E_NEW_DATE = 422,
  PTCH_E_PRODUCT = 423,
  PTCH_E_MIN_VERSION = 424,
  PTCH_E_SHORTCUTS = 450  // ten slots of five entries
};

// One file of a patch.
struct FileItem {
  char *source;       // path in the virtual file system, as the search returned it
  char *destination;  // path relative to the game directory, lower case
  uint64_t size;      // bytes, as the file system reports them
};

// 1 when the entry's wide text is not empty and is not "NONE" in any case.
int PTCH_IsSet(uint32_t entry);

// The entry as a decimal number (ML_GetNumber): 1 with *result, or 0 with *result
// unchanged. The empty entry reads as 0.
int PTCH_GetNumber(uint32_t entry, int32_t *result);

// Parses a date "year.month.day" (RT_StrTok at '.'): 1 with the packed date when there
// are exactly three tokens and each is a decimal number; 0 and *packed = 0 otherwise.
int PTCH_ParseDate(const char *text, uint32_t *packed);

// Entry texts used as formats (entries 101 and 194) come from translation files. A format
// fits when every conversion in it takes a wide text (%s, %ls or %ws, with flags, width and
// precision written as digits) and it has at most `texts` of them; "%%" is a plain '%'. Any
// other conversion (%d, %hs, %*s, a lone '%' ...) would read an argument of another type or
// one that is not there. 1 when the format fits, else 0.
int PTCH_FormatFits(const char16_t *format, uint32_t texts);

// Formats the entry's wide text with `texts` wide-text arguments (const char16_t *) into
// dst (cap units, always terminated) when it fits; otherwise copies the entry's text as it
// stands, as plain text. Answers the length written.
uint32_t PTCH_FormatEntry(char16_t *dst, size_t cap, uint32_t entry, uint32_t texts, ...);

// The new version of this patch: name (entry 420, owned by the text table), number
// (entry 421; 0 when it is not a number) and packed date (entry 422; 0 when it does not
// parse).
struct PTCH_NewVersion {
  const char *name;
  uint32_t version;
  uint32_t date;
};
void PTCH_ReadNewVersion(PTCH_NewVersion *out);

// 1 when a destination name stays below the game directory: not empty, not absolute
// (no ':' anywhere, no leading '\' or '/'), and no component made of dots and blanks
// only (such as ".."), '/' counted as a separator as Windows does.
int PTCH_IsSafeDestination(const char *name);

// Builds the file list for the source folder ("patch") and the installed distribution:
// every file below the folder, then every file of "Distributions\<distribution>" or, when
// that folder has none, of "Distributions\Other". Destination names are the found paths
// without their folder prefix, in lower case, kept as found (the copy refuses a list with
// a name that would leave the game directory, PTCH_IsSafeDestination). Keys are 0, 1, 2, ... in the
// order of adding; the list's destructor frees the items. *total is the sum of the sizes. 1, or 0
// (nothing returned, so that no file is silently missing) when memory runs out or a folder name is
// too long.
int PTCH_BuildFileList(const char *sourceFolder, uint32_t distribution, RT_List **list,
                       uint64_t *total);
