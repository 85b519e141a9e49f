// ml_table.cpp - the table of 1001 texts and its lookups.
//
// The table is a fixed array indexed by id, so a lookup is an index and hands out the
// stored pointer. Entry 1000 is the fallback that answers unset and out-of-range ids.

#include "ml_internal.h"
#include "rt.h"

ML_Entry g_mlTable[ML_ENTRIES];
char16_t g_mlError[ML_ERROR_CHARS];

static char s_emptyAnsi[1] = {0};
static char16_t s_emptyWide[1] = {0};

static void FreeEntry(ML_Entry *e) {
  RT_Free(e->ansi);
  RT_Free(e->wide);
  e->ansi = nullptr;
  e->wide = nullptr;
  e->length = 0;
}

int ml_StoreWide(uint32_t id, char16_t *wide, uint32_t length) {
  ML_Entry *e = &g_mlTable[id];
  FreeEntry(e);
  char *ansi = (char *)RT_Alloc((size_t)length + 1, "ML String ANSI", ML_TAG);
  if (!ansi) {
    RT_Free(wide);
    return 0;
  }
  RT_WideToAnsi(ansi, wide);
  e->ansi = ansi;
  e->wide = wide;
  e->length = length;
  return 1;
}

// The entry that answers a lookup of id, or null when even the fallback is unset.
static const ML_Entry *Lookup(uint32_t id) {
  if (id > ML_MAX_ID || !g_mlTable[id].wide) id = ML_MAX_ID;
  const ML_Entry *e = &g_mlTable[id];
  return e->wide ? e : nullptr;
}

const char16_t *ml_LookupW(uint32_t id, uint32_t *length) {
  const ML_Entry *e = Lookup(id);
  *length = e ? e->length : 0;
  return e ? e->wide : s_emptyWide;
}

void ML_SetString(uint32_t id, const char *text) {
  if (id > ML_MAX_ID) return;
  if (!text) {
    FreeEntry(&g_mlTable[id]);
    return;
  }
  uint32_t length = RT_StrLen(text);
  char16_t *wide =
      (char16_t *)RT_Alloc(((size_t)length + 1) * sizeof(char16_t), "ML String", ML_TAG);
  if (!wide) {
    FreeEntry(&g_mlTable[id]);
    return;
  }
  RT_AnsiToWide(wide, text);
  ml_StoreWide(id, wide, length);
}

void ML_FreeAll() {
  for (uint32_t id = 0; id <= ML_MAX_ID; id++) FreeEntry(&g_mlTable[id]);
}

const char *ML_GetText(uint32_t id) {
  const ML_Entry *e = Lookup(id);
  return e ? e->ansi : s_emptyAnsi;
}

const char16_t *ML_GetTextW(uint32_t id) {
  const ML_Entry *e = Lookup(id);
  return e ? e->wide : s_emptyWide;
}

uint32_t ML_GetTextLen(uint32_t id, const char **text) {
  const ML_Entry *e = Lookup(id);
  if (text) *text = e ? e->ansi : s_emptyAnsi;
  return e ? e->length : 0;
}

int ML_GetNumber(uint32_t id, int32_t *value) {
  if (id > ML_MAX_ID || !value) return 0;
  return RT_StrToInt(value, ML_GetText(id)) == RT_OK ? 1 : 0;
}

int ML_HasText(uint32_t id) { return id <= ML_MAX_ID && g_mlTable[id].wide ? 1 : 0; }

const char16_t *ML_GetError() { return g_mlError; }
