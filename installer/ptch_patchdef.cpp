// ptch_patchdef.cpp - reading the patch definition by entry number, and the file list
// built from the mounted patch archive.

#include "ptch_patchdef.h"

#include <cstdarg>

#include "bf.h"
#include "ml.h"
#include "ptch_version.h"

// Reads values out of the text database by entry number and turns archive folders into a list of
// heap-allocated FileItem records. The entry helpers fetch their text on each call and keep no
// state here, so the definition must be loaded first. PTCH_BuildFileList runs AddFiles over the
// source folder and then the distribution folders, carrying one key counter and one size sum
// through the passes, and hands the list over only when they all succeed. The list is built
// without calling PTCH_IsSafeDestination, so testing the names is a separate step.
#define PTCH_TAG "PTCH"

int PTCH_IsSet(uint32_t entry) {
  const char16_t *text = ML_GetTextW(entry);
  uint32_t length = RT_WStrLen(text);
  if (length == 0) return 0;
  // Only a four-unit text can be "NONE", and this check also guarantees that the text and its
  // terminator fit upper[5].
  if (length != 4) return 1;
  char16_t upper[5];
  RT_WStrUprCopy(upper, text);
  return RT_WStrCmp(upper, u"NONE") == 0 ? 0 : 1;
}

int PTCH_GetNumber(uint32_t entry, int32_t *result) { return ML_GetNumber(entry, result); }

int PTCH_ParseDate(const char *text, uint32_t *packed) {
  *packed = 0;
  uint32_t length = RT_StrLen(text);
  char *tokens = (char *)RT_Alloc((size_t)length + 2, "Date tokens", PTCH_TAG);
  if (!tokens) return 0;
  int ok = 0;
  if (RT_StrTok(tokens, text, ".") == 3) {
    int32_t parts[3];
    const char *t = tokens;
    ok = 1;
    for (int i = 0; i < 3; i++) {
      if (RT_StrToInt(&parts[i], t) != RT_OK) ok = 0;
      // Tokens lie back to back, each with its own terminator: "2004.5.12" gives tokens at offsets
      // 0, 5 and 7.
      t += RT_StrLen(t) + 1;
    }
    if (ok) *packed = PTCH_PackDate(parts[0], parts[1], parts[2]);
  }
  RT_Free(tokens);
  return ok;
}

int PTCH_FormatFits(const char16_t *format, uint32_t texts) {
  uint32_t used = 0;
  for (const char16_t *f = format ? format : u""; *f; f++) {
    if (*f != u'%') continue;
    f++;
    if (*f == u'%') continue;
    while (*f == u'-' || *f == u'+' || *f == u' ' || *f == u'0' || *f == u'#') f++;
    while (*f >= u'0' && *f <= u'9') f++;
    if (*f == u'.') {
      f++;
      while (*f >= u'0' && *f <= u'9') f++;
    }
    if (*f == u'l' || *f == u'w') f++;
    // A '%' at the end of the text leaves f on the terminator, which fails here before the loop
    // could step past it. With texts = 1, "%s of %5s" is refused at its second conversion, when
    // used becomes 2.
    if (*f != u's' || ++used > texts) return 0;
  }
  return 1;
}

uint32_t PTCH_FormatEntry(char16_t *dst, size_t cap, uint32_t entry, uint32_t texts, ...) {
  if (!dst || cap == 0) return 0;
  const char16_t *format = ML_GetTextW(entry);
  if (!PTCH_FormatFits(format, texts)) {
    uint32_t n = 0;
    for (; format && format[n] && n + 1 < cap; n++) dst[n] = format[n];
    dst[n] = 0;
    return n;
  }
  va_list ap;
  va_start(ap, texts);
  int n = RT_WVSnprintf(dst, cap, format, ap);
  va_end(ap);
  if (n < 0) {
    dst[0] = 0;
    return 0;
  }
  // A result of cap or more means the text was cut, so the length actually held is reported: cap 8
  // and n 12 give 7.
  return (size_t)n < cap ? (uint32_t)n : (uint32_t)(cap - 1);
}

void PTCH_ReadNewVersion(PTCH_NewVersion *out) {
  int32_t version = 0;
  out->name = ML_GetText(PTCH_E_NEW_NAME);
  out->version = PTCH_GetNumber(PTCH_E_NEW_VERSION, &version) ? (uint32_t)version : 0;
  PTCH_ParseDate(ML_GetText(PTCH_E_NEW_DATE), &out->date);
}

int PTCH_IsSafeDestination(const char *name) {
  if (!name || !name[0] || name[0] == '\\' || name[0] == '/') return 0;
  const char *component = name;
  for (const char *p = name;; p++) {
    if (*p == ':') return 0;
    // The terminator ends a component too, so the last one is tested before 1 is returned.
    if (*p == '\\' || *p == '/' || *p == 0) {
      // An empty component, as in "a\\b" with two separators or after a trailing one, starts as
      // false and is accepted.
      bool onlyDots = p > component;
      for (const char *c = component; c < p; c++)
        if (*c != '.' && *c != ' ') onlyDots = false;
      if (onlyDots) return 0;
      if (*p == 0) return 1;
      component = p + 1;
    }
  }
}

// Serves as the list's destructor and also frees items that AddFiles could not finish or add.
static void DestroyFileItem(uint32_t key, uintptr_t data) {
  FileItem *item = (FileItem *)data;
  if (!item) return;
  RT_Free(item->source);
  RT_Free(item->destination);
  RT_Free(item);
}

static char *CopyText(const char *text) {
  char *copy = (char *)RT_Alloc((size_t)RT_StrLen(text) + 1, "FileItem name", PTCH_TAG);
  if (copy) RT_StrCpy(copy, text);
  return copy;
}

// Lists pattern (recursing) into the list, each destination being the found name without
// its first prefixLength characters. *found tells whether the search listed any name.
// 1, or 0 when memory runs out.
static int AddFiles(RT_List *list, uint32_t *nextKey, const char *pattern, uint32_t prefixLength,
                    uint64_t *total, int *found) {
  BF_FindState state = {};
  *found = 0;
  for (const char *name = BF_FindFirst(pattern, 1, &state); name; name = BF_FindNext(&state)) {
    *found = 1;
    // Such a name would leave an empty destination; it is skipped but still counts as found.
    if (RT_StrLen(name) <= prefixLength) continue;
    FileItem *item = (FileItem *)RT_AllocZero(sizeof(FileItem), "FileItem", PTCH_TAG);
    if (item) {
      item->source = CopyText(name);
      item->destination = CopyText(name + prefixLength);
    }
    if (!item || !item->source || !item->destination) {
      DestroyFileItem(0, (uintptr_t)item);
      BF_FindClose(&state);
      return 0;
    }
    RT_StrLwr(item->destination);
    uint64_t size = BF_GetFileSize(name);
    item->size = size == BF_BAD_SIZE ? 0 : size;
    // The list owns the item only once this succeeds; until then it must be freed here.
    if (RT_ListAdd(list, *nextKey, (uintptr_t)item, RT_LIST_LAST) != RT_OK) {
      DestroyFileItem(0, (uintptr_t)item);
      BF_FindClose(&state);
      return 0;
    }
    ++*nextKey;
    *total += item->size;
  }
  return 1;
}

int PTCH_BuildFileList(const char *sourceFolder, uint32_t distribution, RT_List **list,
                       uint64_t *total) {
  *list = nullptr;
  *total = 0;
  char pattern[PTCH_PATH_BYTES];
  uint32_t n = RT_StrLen(sourceFolder);
  const char *sep = n == 0 || sourceFolder[n - 1] == '\\' ? "" : "\\";
  int prefix = RT_Snprintf(pattern, sizeof pattern, "%s%s", sourceFolder ? sourceFolder : "", sep);
  if (prefix < 0 || prefix + 4 > (int)sizeof pattern) return 0;  // "*.*" and the 0 fit
  RT_StrCpy(pattern + prefix, "*.*");

  RT_List *files = RT_ListCreate(DestroyFileItem, 0);
  if (!files) return 0;
  uint32_t key = 0;
  uint64_t sum = 0;
  int found = 0;
  int ok = AddFiles(files, &key, pattern, (uint32_t)prefix, &sum, &found);
  if (ok) {
    int len = RT_Snprintf(pattern, sizeof pattern, "%s\\%u\\*.*", "Distributions", distribution);
    // Dropping the three characters of "*.*" leaves the folder prefix: for distribution 12 that is
    // 17, so "Distributions\12\data\a.txt" becomes "data\a.txt".
    ok = AddFiles(files, &key, pattern, (uint32_t)len - 3, &sum, &found);
    // AddFiles resets found on each call, so this reflects the numbered folder alone, not the
    // source folder.
    if (ok && !found) {
      len = RT_Snprintf(pattern, sizeof pattern, "%s\\%s\\*.*", "Distributions", "Other");
      ok = AddFiles(files, &key, pattern, (uint32_t)len - 3, &sum, &found);
    }
  }
  if (!ok) {
    RT_ListDestroy(files, 1, 0);
    return 0;
  }
  *list = files;
  *total = sum;
  return 1;
}
