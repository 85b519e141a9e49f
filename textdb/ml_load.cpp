// ml_load.cpp - loading text database files: reading through the virtual file system,
// telling UTF-16LE from single-byte text, and the two entry points ML_Init and ML_Load.

#include "bf.h"
#include "ml_internal.h"
#include "rt.h"

// Largest file a load accepts; text files of the patcher are a few kilobytes.
static const uint64_t kMaxFileBytes = 64u << 20;

// Builds a wide copy for ml_Parse, which cuts lines in place, so the caller's bytes stay
// untouched. The error text is cleared first, so an early return leaves no old message.
int ML_LoadBuffer(const void *data, size_t size, const char *language) {
  g_mlError[0] = 0;
  // Null data passes only with size 0, which parses as a file without lines.
  if (size > kMaxFileBytes || (!data && size)) return 0;
  const uint8_t *bytes = (const uint8_t *)data;

  bool wide = false;
  if (size >= 2 && size % 2 == 0) {
    // One zero high byte is enough: "#1" in UTF-16LE is 23 00 31 00, so offset 1 decides it.
    for (size_t i = 1; i < size && !wide; i += 2) wide = bytes[i] == 0;
  }
  size_t length = wide ? size / 2 : size;
  // The extra unit holds the terminator that ml_Parse writes at text[length].
  char16_t *text =
      (char16_t *)RT_Alloc((length + 1) * sizeof(char16_t), "ML_LoadDefinition: text file", ML_TAG);
  uint32_t languageLength = RT_StrLen(language);
  char16_t *languageW = (char16_t *)RT_Alloc(((size_t)languageLength + 1) * sizeof(char16_t),
                                             "ML_LoadDefinition: language name", ML_TAG);
  if (!text || !languageW) {
    RT_Free(text);
    RT_Free(languageW);
    return 0;
  }
  // The parser compares this name with upper-cased command words, so "eng" would match no line.
  RT_AnsiToWide(languageW, language);

  size_t n = 0;
  if (wide) {
    size_t i = 0;
    // Left in, the mark would become part of the first word, which must start with '#'.
    if (bytes[0] == 0xFF && bytes[1] == 0xFE) i = 2;  // byte-order mark U+FEFF
    for (; i < size; i += 2) text[n++] = (char16_t)(bytes[i] | (bytes[i + 1] << 8));
  } else {
    for (; n < size; n++) text[n] = bytes[n];
  }
  int ok = ml_Parse(text, (uint32_t)n, languageW);
  RT_Free(text);
  RT_Free(languageW);
  return ok;
}

int ML_LoadDefinition(const char *fileName, const char *language) {
  g_mlError[0] = 0;
  BF_Handle file = BF_Open(fileName, 0);
  if (!file) return 0;
  uint64_t size = BF_GetSize(file);
  if (size == BF_BAD_SIZE || size > kMaxFileBytes) {
    BF_Close(file);
    return 0;
  }
  // The extra bytes are not parsed; they keep the request above zero for an empty file.
  uint8_t *data = (uint8_t *)RT_Alloc((size_t)size + 2, "ML_LoadDefinition: text file", ML_TAG);
  if (!data) {
    BF_Close(file);
    return 0;
  }
  uint64_t got = 0;
  // A read may return fewer bytes than asked; a 0 before the end leaves got short, and the load
  // then fails without parsing.
  while (got < size) {
    uint32_t n = BF_Read(file, data + got, (uint32_t)(size - got));
    if (n == 0) break;
    got += n;
  }
  BF_Close(file);
  int ok = got == size ? ML_LoadBuffer(data, (size_t)size, language) : 0;
  RT_Free(data);
  return ok;
}

int ML_Load(const char *language, const char *fileName) {
  return ML_LoadDefinition(fileName, language);
}

int ML_Init(const char *language, const char *fileName) {
  // The fallback is set before loading because a $NAME$ reference to an unset id reads it. A
  // failed load does not bring the earlier texts back.
  ML_FreeAll();
  ML_SetString(ML_MAX_ID, "");
  return ML_LoadDefinition(fileName, language);
}
