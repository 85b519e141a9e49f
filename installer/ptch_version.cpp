// ptch_version.cpp - product keys, packed dates, the language table and the version
// store over the runtime's registry calls.
//
// The store reads the "Version Info" subkey on its first get and keeps one record with
// its own two name texts; sets mark it changed, and a flush or the close writes it back.
// Registry strings are read into a block one byte larger than the value, so they are
// always terminated whatever the stored bytes are.

#include "ptch_version.h"

#include "ptch_log.h"
#include "rt.h"

// Translates between the registry's form of the installed version and the VersionRecord that the
// program works with. PTCH_VersionOpen just builds the key path, a get reads the values if none
// are loaded, a set replaces the record in memory, and a flush or close writes it if it changed.
// There is a single store, s_store, so opening another key closes the current one, pending write
// included. A get and a set both copy the two names, so the store and its callers each free their
// own. The other functions pack dates, look up languages, correct records and build paths and
// texts.
#define PTCH_TAG "PTCH"

// Longest version name read from the registry; longer values count as missing.
static const uint32_t kMaxNameBytes = 65536;

const char *PTCH_ProductKey(uint32_t productIndex) {
  switch (productIndex) {
    case 0:
      return "SOFTWARE\\Korvane\\Ranmoor";
    case 1:
      return "SOFTWARE\\Korvane\\Ranmoor Demo";
    case 2:
      return "SOFTWARE\\Korvane\\Ranmoor preview";
    case 4:
      return "SOFTWARE\\Korvane\\Ranmoor SP Demo";
    default:
      return "SOFTWARE\\Korvane\\Ranmoor - unknown version";
  }
}

// Bits 0 to 7 hold the year minus 1950, bits 8 to 11 the month and bits 12 to 16 the day. Adding
// 98 does the subtraction modulo 256, since 1950 + 98 = 2048 is a multiple of 256. 5 September
// 2003 gives (5 * 16 | 9) * 256 = 22784 plus 2101 & 255 = 53, so 22837. Years outside 1950 to 2205
// wrap.
uint32_t PTCH_PackDate(int32_t year, int32_t month, int32_t day) {
  return ((((uint32_t)day & 31) * 16 | ((uint32_t)month & 15)) * 256) |
         (((uint32_t)year + 98) & 255);
}

// Nothing is checked: a missing date of 0 comes out as year 1950, month 0, day 0. Null pointers
// skip their part.
void PTCH_UnpackDate(uint32_t packed, int32_t *year, int32_t *month, int32_t *day) {
  if (year) *year = (int32_t)(packed & 255) + 1950;
  if (month) *month = (int32_t)((packed >> 8) & 15);
  if (day) *day = (int32_t)((packed >> 12) & 31);
}

// Rows are not ordered by number, so a row index and a registry number must not be mixed: number 2
// is GER in row 2, but number 5 is AME in row 1.
const PTCH_Language PTCH_Languages[PTCH_LANGUAGE_COUNT] = {
    {1, "ENG", "English mature"}, {5, "AME", "US teen"},   {2, "GER", "Deutch"},
    {3, "ITA", "Italiano"},       {7, "FRE", "Francais"},  {8, "SPA", "Espanol"},
    {6, "CZE", "Czech"},          {4, "RUS", "Russian"},   {10, "JAP", "Japanese"},
    {9, "CHI", "Chinese"},        {11, "TAI", "Taiwanese"}};

int32_t PTCH_FindLanguageNumber(uint32_t number) {
  for (uint32_t i = 0; i < PTCH_LANGUAGE_COUNT; i++)
    if (PTCH_Languages[i].number == number) return (int32_t)i;
  return -1;
}

int32_t PTCH_FindLanguageCode(const char *code) {
  if (!code) return -1;
  for (uint32_t i = 0; i < PTCH_LANGUAGE_COUNT; i++)
    if (RT_StrICmp(PTCH_Languages[i].code, code) == 0) return (int32_t)i;
  return -1;
}

// ---------------------------------------------------------------------------
// The store
// ---------------------------------------------------------------------------

static struct {
  char keyPath[PTCH_PATH_BYTES + 16];
  VersionRecord record;
  // opened means keyPath is usable, loaded that record holds values from the registry or from a
  // set, and changed that those values still have to be written.
  int opened, loaded, changed;
} s_store;

static const char *const kNames[2] = {"Main version name", "Patch version name"};
// The order must match NumberField, as kNames must match NameField; the read and write loops pair
// them by index.
static const char *const kNumbers[7] = {
    "Main version",   "Main version time", "Patch version", "Patch version time",
    "Marketing line", "Distribution",      "Language"};

static char **NameField(VersionRecord *r, int i) {
  return i == 0 ? &r->mainVersionName : &r->patchVersionName;
}

static uint32_t *NumberField(VersionRecord *r, int i) {
  uint32_t *fields[7] = {&r->mainVersion,      &r->mainVersionTime, &r->patchVersion,
                         &r->patchVersionTime, &r->marketingLine,   &r->distribution,
                         &r->language};
  return fields[i];
}

static char *CopyName(const char *name) {
  if (!name) return nullptr;
  char *copy = (char *)RT_Alloc((size_t)RT_StrLen(name) + 1, "Version name", PTCH_TAG);
  if (copy) RT_StrCpy(copy, name);
  return copy;
}

void PTCH_VersionFree(VersionRecord *record) {
  if (!record) return;
  RT_Free(record->mainVersionName);
  RT_Free(record->patchVersionName);
  record->mainVersionName = nullptr;
  record->patchVersionName = nullptr;
}

// A string value, terminated after its stored bytes; null when missing or too large.
static char *ReadString(RT_Handle key, const char *name) {
  uint32_t size = 0;
  if (RT_RegQuerySize(key, name, &size) != RT_OK || size > kMaxNameBytes) return nullptr;
  char *text = (char *)RT_AllocZero((size_t)size + 1, "Version name", PTCH_TAG);
  if (!text) return nullptr;
  // A value of size 0 is not queried and yields an empty string, unlike a missing one, which
  // yields null.
  if (size && RT_RegQuery(key, name, text, size) != RT_OK) {
    RT_Free(text);
    return nullptr;
  }
  text[size] = 0;
  return text;
}

static uint32_t ReadNumber(RT_Handle key, const char *name) {
  uint8_t b[4] = {0, 0, 0, 0};
  if (RT_RegQuery(key, name, b, 4) != RT_OK) return 0;
  // Builds the number from little-endian bytes: 65 00 00 00 in hex gives 101. A missing value
  // gives 0 and cannot be told from a stored 0.
  return (uint32_t)b[0] | (uint32_t)b[1] << 8 | (uint32_t)b[2] << 16 | (uint32_t)b[3] << 24;
}

// One log line with every value of a record.
static void LogRecord(const char *what, const VersionRecord *r, int writing) {
  const char *absent = writing ? "(not written)" : "(none)";
  int32_t my, mm, md, py, pm, pd;
  PTCH_UnpackDate(r->mainVersionTime, &my, &mm, &md);
  PTCH_UnpackDate(r->patchVersionTime, &py, &pm, &pd);
  PTCH_Log(
      u"version record %hs HKLM\\%hs (%hs): Main version name %hs%hs%hs, Main version %u, "
      u"Main version time %u (%04d-%02d-%02d), Patch version name %hs%hs%hs, "
      u"Patch version %u (%u.%02u), Patch version time %u (%04d-%02d-%02d), "
      u"Marketing line %u, Distribution %u, Language %u",
      what, s_store.keyPath, RT_RegViewName(), r->mainVersionName ? "\"" : "",
      r->mainVersionName ? r->mainVersionName : absent, r->mainVersionName ? "\"" : "",
      r->mainVersion, r->mainVersionTime, my, mm, md, r->patchVersionName ? "\"" : "",
      r->patchVersionName ? r->patchVersionName : absent, r->patchVersionName ? "\"" : "",
      r->patchVersion, r->patchVersion / 100, r->patchVersion % 100, r->patchVersionTime, py, pm,
      pd, r->marketingLine, r->distribution, r->language);
}

static int ReadRecord(VersionRecord *r) {
  RT_Handle key = RT_RegOpenKey(s_store.keyPath);
  if (!key) {
    PTCH_Log(u"version record: none at HKLM\\%hs (%hs)", s_store.keyPath, RT_RegViewName());
    return 0;
  }
  // Missing values do not fail the read. The name pointers are overwritten without a free, so r
  // must come in empty.
  for (int i = 0; i < 2; i++) *NameField(r, i) = ReadString(key, kNames[i]);
  for (int i = 0; i < 7; i++) *NumberField(r, i) = ReadNumber(key, kNumbers[i]);
  RT_RegCloseKey(key);
  LogRecord("read from", r, 0);
  return 1;
}

static int WriteRecord(VersionRecord *r) {
  RT_Handle key = RT_RegCreateKey(s_store.keyPath);
  if (!key) {
    PTCH_Log(u"version record: HKLM\\%hs (%hs) cannot be created, the record is not written",
             s_store.keyPath, RT_RegViewName());
    return 0;
  }
  uint32_t failed = 0;
  // A null name is not written, so the registry keeps the value it has; PTCH_UpdateVersionInfo
  // relies on this. Values that fail are just counted for the log line, and 0 is returned only
  // when the key cannot be opened or created.
  for (int i = 0; i < 2; i++)
    if (*NameField(r, i) && RT_RegSetString(key, kNames[i], *NameField(r, i)) != RT_OK) failed++;
  for (int i = 0; i < 7; i++)
    if (RT_RegSetDword(key, kNumbers[i], *NumberField(r, i)) != RT_OK) failed++;
  RT_RegCloseKey(key);
  LogRecord(failed ? "written, with failed values, to" : "written to", r, 1);
  return 1;
}

int PTCH_VersionOpen(const char *productKey) {
  if (s_store.opened) PTCH_VersionClose();
  uint32_t n = RT_StrLen(productKey);
  const char *sep = n && productKey[n - 1] == '\\' ? "" : "\\";
  int len = RT_Snprintf(s_store.keyPath, sizeof s_store.keyPath, "%s%sVersion Info",
                        productKey ? productKey : "", sep);
  if (len < 0 || (size_t)len >= sizeof s_store.keyPath) {
    s_store.keyPath[0] = 0;
    return 0;
  }
  RT_Zero(&s_store.record, sizeof s_store.record);
  s_store.loaded = 0;
  s_store.changed = 0;
  s_store.opened = 1;
  return 1;
}

int PTCH_VersionGet(VersionRecord *out) {
  // Cleared without freeing, so out must not own names at this point.
  RT_Zero(out, sizeof *out);
  if (!s_store.opened) return 0;
  if (!s_store.loaded) {
    VersionRecord r = {};
    if (!ReadRecord(&r)) return 0;
    // The names read into r now belong to the store. After a failed read loaded stays 0, and the
    // next get tries again.
    s_store.record = r;
    s_store.loaded = 1;
  }
  *out = s_store.record;
  out->mainVersionName = CopyName(s_store.record.mainVersionName);
  out->patchVersionName = CopyName(s_store.record.patchVersionName);
  return 1;
}

int PTCH_VersionSet(const VersionRecord *record) {
  if (!s_store.opened || !record) return 0;
  VersionRecord copy = *record;
  copy.mainVersionName = CopyName(record->mainVersionName);
  copy.patchVersionName = CopyName(record->patchVersionName);
  // Checked before the old record is freed, so a failed allocation leaves the store as it was.
  // Copying first also allows a record that shares the store's name pointers.
  if ((record->mainVersionName && !copy.mainVersionName) ||
      (record->patchVersionName && !copy.patchVersionName)) {
    PTCH_VersionFree(&copy);
    return 0;
  }
  PTCH_VersionFree(&s_store.record);
  s_store.record = copy;
  s_store.loaded = 1;
  s_store.changed = 1;
  return 1;
}

int PTCH_VersionFlush() {
  if (!s_store.opened || !s_store.changed) return 1;
  // On failure changed stays set, and the close tries the write again.
  if (!WriteRecord(&s_store.record)) return 0;
  s_store.changed = 0;
  return 1;
}

void PTCH_VersionClose() {
  if (s_store.opened && s_store.changed) WriteRecord(&s_store.record);
  PTCH_VersionFree(&s_store.record);
  RT_Zero(&s_store.record, sizeof s_store.record);
  s_store.opened = s_store.loaded = s_store.changed = 0;
}

// ---------------------------------------------------------------------------
// Rules
// ---------------------------------------------------------------------------

int PTCH_CorrectDistribution(VersionRecord *record) {
  // Moves 793 to 796 up to 804 to 807. The results lie outside the tested range, so a corrected
  // record is not moved again.
  if (record->distribution < 793 || record->distribution > 796) return 0;
  record->distribution += 11;
  return 1;
}

int PTCH_LoadInstalledVersion(uint32_t productIndex, VersionRecord *installed) {
  RT_Zero(installed, sizeof *installed);
  // The store stays open after this, which the later sets in PTCH_Fixup101 and
  // PTCH_UpdateVersionInfo need.
  if (!PTCH_VersionOpen(PTCH_ProductKey(productIndex))) return 0;
  if (!PTCH_VersionGet(installed)) return 0;
  uint32_t distribution = installed->distribution;
  if (PTCH_CorrectDistribution(installed)) {
    PTCH_VersionSet(installed);
    PTCH_Log(u"version record: distribution %u corrected to %u (written at the end of the run)",
             distribution, installed->distribution);
  }
  return 1;
}

void PTCH_Fixup101(VersionRecord *record, const char *gameProgramPath) {
  char path[PTCH_PATH_BYTES + 32];
  char dir[PTCH_PATH_BYTES + 1];
  if (RT_StrLen(gameProgramPath) <= PTCH_PATH_BYTES) {
    RT_GetDir(dir, gameProgramPath);
    int len = RT_Snprintf(path, sizeof path, "%sRanmoor_101.cbf", dir);
    if (len > 0 && (size_t)len < sizeof path) {
      RT_Handle f = RT_FileOpen(path, RT_FILE_READ);
      if (f) {
        record->patchVersion = 101;
        RT_FileClose(f);
      }
    }
  }
  // Runs even when no file was found, so the store counts as changed from here on and the close
  // writes the record.
  PTCH_VersionSet(record);
}

int PTCH_UpdateVersionInfo(const char *newName, uint32_t newVersion, uint32_t newDate) {
  VersionRecord r;
  PTCH_VersionGet(&r);
  RT_Free(r.mainVersionName);
  // With this name null, WriteRecord leaves the main version name in the registry alone.
  r.mainVersionName = nullptr;
  RT_Free(r.patchVersionName);
  // Still owned by the caller, so r must not go to PTCH_VersionFree.
  r.patchVersionName = (char *)newName;  // copied by the set
  r.patchVersion = newVersion;
  r.patchVersionTime = newDate;
  PTCH_VersionSet(&r);
  PTCH_VersionFlush();
  return 1;
}

int PTCH_ReadGameDir(const char *productKey, const char *valueName, char *gameDir) {
  gameDir[0] = 0;
  RT_Handle key = RT_RegOpenKey(productKey);
  if (!key) return 0;
  char value[PTCH_PATH_BYTES + 1];
  uint32_t size = 0;
  // size is limited to PTCH_PATH_BYTES, which leaves the last byte of value for the terminator set
  // below. The length is tested again before the copy, because gameDir holds one character less.
  int ok = RT_RegQuerySize(key, valueName, &size) == RT_OK && size <= PTCH_PATH_BYTES &&
           RT_RegQuery(key, valueName, value, size) == RT_OK;
  RT_RegCloseKey(key);
  if (!ok) return 0;
  value[size] = 0;
  uint32_t len = RT_StrLen(value);
  if (len == 0 || len >= PTCH_PATH_BYTES) return 0;
  RT_StrCpy(gameDir, value);
  return 1;
}

int PTCH_MakeGameProgramPath(char *path, const char *gameDir, const char *programName) {
  uint32_t n = RT_StrLen(gameDir);
  const char *sep = n && gameDir[n - 1] == '\\' ? "" : "\\";
  int len = RT_Snprintf(path, PTCH_PATH_BYTES, "%s%s%s", gameDir ? gameDir : "", sep,
                        programName ? programName : "");
  if (len < 0 || len >= (int)PTCH_PATH_BYTES) {
    path[0] = 0;
    return 0;
  }
  return 1;
}

int PTCH_FormatVersionBlock(char16_t *dst, size_t cap, const char16_t *heading,
                            const char16_t *nameLabel, const char16_t *versionLabel,
                            const char16_t *dateLabel, const VersionRecord *record) {
  const char *name = record->patchVersionName ? record->patchVersionName : "";
  char16_t *wideName = (char16_t *)RT_Alloc(((size_t)RT_StrLen(name) + 1) * sizeof(char16_t),
                                            "Version name", PTCH_TAG);
  if (!wideName) {
    if (cap) dst[0] = 0;
    return 0;
  }
  RT_TextToWide(wideName, (size_t)RT_StrLen(name) + 1, name);
  int32_t y, m, d;
  PTCH_UnpackDate(record->patchVersionTime, &y, &m, &d);
  // Gives four lines: heading, name, version and date. Patch version 101 is shown as 1.01 and the
  // packed date 22837 as 2003-09-05.
  int len = RT_WSnprintf(dst, cap, u"%s\n%s: %s\n%s: %d.%02d\n%s: %04d-%02d-%02d",
                         heading ? heading : u"", nameLabel ? nameLabel : u"", wideName,
                         versionLabel ? versionLabel : u"", (int)(record->patchVersion / 100),
                         (int)(record->patchVersion % 100), dateLabel ? dateLabel : u"", y, m, d);
  RT_Free(wideName);
  return len;
}
