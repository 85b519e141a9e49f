// ptch_version.h - the installed game and its version record in the registry.
//
// The patch definition's product index (entry 423) selects a product key below the
// local-machine hive; its value named by entry 413 holds the game folder, and its
// "Version Info" subkey holds the nine-value version record. One version store per
// process reads that record once, keeps changes and writes them back on flush or close.
// Also here: packed dates, the language table, the corrections of old records and the
// version block text of the wizard's version pages.
#pragma once

#include <cstddef>
#include <cstdint>

// The installed version record. Versions are version * 100 + revision (101 is 1.01);
// times are packed dates (PTCH_PackDate).
struct VersionRecord {
  char *mainVersionName;  // null when absent
  uint32_t mainVersion;
  uint32_t mainVersionTime;
  char *patchVersionName;  // null when absent
  uint32_t patchVersion;
  uint32_t patchVersionTime;
  uint32_t marketingLine;
  uint32_t distribution;
  uint32_t language;
};

constexpr uint32_t PTCH_PATH_BYTES = 260;  // game folder and program path, terminator included

// The product key of a product index: 0 "SOFTWARE\Korvane\Ranmoor", 1 "... Demo",
// 2 "... preview", 4 "... SP Demo", every other value "... - unknown version".
const char *PTCH_ProductKey(uint32_t productIndex);

// ---------------------------------------------------------------------------
// Packed dates: bits 0-7 year - 1950 (modulo 256), bits 8-11 month, bits 12-16 day.
// Only years 1950 to 2205 survive a round trip.
// ---------------------------------------------------------------------------
uint32_t PTCH_PackDate(int32_t year, int32_t month, int32_t day);
void PTCH_UnpackDate(uint32_t packed, int32_t *year, int32_t *month, int32_t *day);

// ---------------------------------------------------------------------------
// Language table: 11 rows; the row index is what the language dialog returns.
// ---------------------------------------------------------------------------
struct PTCH_Language {
  uint32_t number;          // the record's language number
  const char *code;         // "ENG", names Languages\CODE.txt, .fnt, .la, .nws
  const char *displayName;  // what the language dialog lists
};
constexpr uint32_t PTCH_LANGUAGE_COUNT = 11;
extern const PTCH_Language PTCH_Languages[PTCH_LANGUAGE_COUNT];

// Row of a language number, or -1.
int32_t PTCH_FindLanguageNumber(uint32_t number);
// Row of a code (compared without regard to the case of a-z), or -1.
int32_t PTCH_FindLanguageCode(const char *code);

// ---------------------------------------------------------------------------
// The version store (one per process).
// ---------------------------------------------------------------------------

// Opens the store for a product key: builds the "Version Info" subkey path, clears the
// record, sets loaded and changed to 0. Nothing is read yet. A store already open is
// closed first (writing a changed record). 1, or 0 when the path does not fit.
int PTCH_VersionOpen(const char *productKey);

// Copies the record into out (the caller's own copy: free its names with
// PTCH_VersionFree). The first get of an open store reads the registry. 1, or 0 when the
// store is not open or the subkey does not exist (out is then all zero).
int PTCH_VersionGet(VersionRecord *out);

// The store's record becomes a copy of record (names copied; null stays null); loaded and
// changed become 1. 1, or 0 when the store is not open or memory runs out.
int PTCH_VersionSet(const VersionRecord *record);

// Writes a changed record. 1 when nothing was changed or the record was written; 0 when
// the subkey cannot be created (changed then stays 1).
int PTCH_VersionFlush();

// When open and changed, writes the record; frees the names; the store is closed.
void PTCH_VersionClose();

// Frees the names of a record copy and clears them.
void PTCH_VersionFree(VersionRecord *record);

// ---------------------------------------------------------------------------
// Rules and the uses of the record.
// ---------------------------------------------------------------------------

// Distributions 793 to 796 are corrected by 11 (793 becomes 804). 1 when it changed.
int PTCH_CorrectDistribution(VersionRecord *record);

// Start-up: opens the store for the product index's key and gets the record into
// installed (the caller's copy; free it with PTCH_VersionFree). When it was read and its
// distribution lies in 793 to 796, the corrected record is set in the store, so that it
// is written at close. 1 when a record was read; 0 (installed all zero) when there is
// none.
int PTCH_LoadInstalledVersion(uint32_t productIndex, VersionRecord *installed);

// For an installed patch version of 0 or 100: when "Ranmoor_101.cbf" in the folder of
// gameProgramPath can be opened for reading, the patch version becomes 101. In every
// case the record is then set in the store, so that it is written at shutdown.
void PTCH_Fixup101(VersionRecord *record, const char *gameProgramPath);

// After a successful copy: gets the record, clears its main version name (the registry
// keeps its own), puts in the new patch version's name, number and packed date, sets the
// record and flushes the store. Returns 1 whatever the registry answers.
int PTCH_UpdateVersionInfo(const char *newName, uint32_t newVersion, uint32_t newDate);

// Game detection: opens the product key and reads the value named valueName (entry 413)
// as the game folder into gameDir (PTCH_PATH_BYTES). 1 when both succeed; 0 when the key
// or the value is missing, the value is empty or does not fit (refused, never cut).
int PTCH_ReadGameDir(const char *productKey, const char *valueName, char *gameDir);

// The game program path: gameDir, a '\' unless it ends in one, and programName, into
// path (PTCH_PATH_BYTES). 1, or 0 when it does not fit.
int PTCH_MakeGameProgramPath(char *path, const char *gameDir, const char *programName);

// The version block of the wizard's version pages:
// "%s\n%s: %s\n%s: %d.%02d\n%s: %04d-%02d-%02d" from the heading, the name label and the
// patch version name (widened; empty when null), the version label and the patch version,
// the date label and the patch version time. Written into dst (cap units, always
// terminated); answers the length the whole text has.
int PTCH_FormatVersionBlock(char16_t *dst, size_t cap, const char16_t *heading,
                            const char16_t *nameLabel, const char16_t *versionLabel,
                            const char16_t *dateLabel, const VersionRecord *record);
