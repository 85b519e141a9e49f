// guib_font.cpp - c_GUIB_Font: the glyph table, font chunks of a record store, deep
// copies and the entry points of the platform rasterisers.
//
// The glyph table is an RT_List keyed by character code whose elements are GUIB_Glyph
// records; releasing an element releases its bitmap. After a load the table is sorted
// so that lookups are binary searches.
#include "guib_font.h"

#include <algorithm>
#include <cstring>

#include "rt.h"

// Builds and keeps the glyph table that text drawing reads. Glyphs enter it either from coverage
// cells, through GUIB_AddCoverageGlyph and AddGlyph, or from a store, through LoadFromStore;
// CopyFrom chains SaveToStore and LoadFromStore. The table owns its glyph records and their bitmap
// references, and GlyphDestructor gives both back. A successful table lookup that returns a glyph
// holds the element, so it must be paired with a release of the same code.
GUIB_LogFont GUIB_DefaultLogFont() {
  GUIB_LogFont lf = {};
  lf.lfHeight = -11;
  lf.lfWeight = 400;
  lf.lfOutPrecision = 3;
  lf.lfClipPrecision = 2;
  lf.lfQuality = 1;
  lf.lfPitchAndFamily = 0x22;
  RT_StrCpy(lf.lfFaceName, "Verdana");
  return lf;
}

// Besides serving as the list's destructor, this is called directly for records that could not be
// added, so that record and bitmap are freed the same way in both cases.
static void GlyphDestructor(uint32_t, uintptr_t data) {
  GUIB_Glyph *g = (GUIB_Glyph *)data;
  if (!g) return;
  if (g->bitmap) g->bitmap->Release();
  RT_Free(g);
}

c_GUIB_Font::c_GUIB_Font() { m_glyphs = RT_ListCreate(GlyphDestructor, 0); }

// The delegated constructor creates the table first, which loading relies on. The load result
// isn't passed on; a caller can check GetGlyphCount afterwards.
c_GUIB_Font::c_GUIB_Font(const char *fileName) : c_GUIB_Font() {
  c_GUIB_Store *store = new c_GUIB_Store(fileName);
  LoadFromStore(store, 0);
  store->Release();
}

c_GUIB_Font::~c_GUIB_Font() {
  if (m_glyphs) RT_ListDestroy(m_glyphs, 1, 0);
}

// Replaces only the table. Flags, line height and ascent keep their values until the caller sets
// them.
void c_GUIB_Font::Clear() {
  if (m_glyphs) RT_ListDestroy(m_glyphs, 1, 0);
  m_glyphs = RT_ListCreate(GlyphDestructor, 0);
}

uint32_t c_GUIB_Font::GetGlyphCount() const {
  uint32_t n = 0;
  if (m_glyphs) RT_ListCount(m_glyphs, &n);
  return n;
}

uint32_t c_GUIB_Font::GetCodes(uint32_t **codes, uint32_t *count) const {
  *codes = nullptr;
  *count = 0;
  if (!m_glyphs) return GUIB_ERR_NOMEM;
  return RT_ListKeys(m_glyphs, codes, count);
}

// The line height is that of the tallest glyph: heights 9, 13 and 11 give 13. With no glyphs the
// method returns early and the previous value stays.
void c_GUIB_Font::ComputeLineHeight() {
  uint32_t *codes, n;
  if (GetCodes(&codes, &n) || n == 0) return;
  int32_t best = 0;
  for (uint32_t i = 0; i < n; i++) {
    uintptr_t d;
    if (RT_ListGet(m_glyphs, codes[i], &d) == RT_OK) {
      GUIB_Glyph *g = (GUIB_Glyph *)d;
      if (g->height > best) best = g->height;
      RT_ListRelease(m_glyphs, codes[i]);
    }
  }
  RT_ListFreeKeys(codes);
  m_lineHeight = best;
}

// On success the caller must call ReleaseGlyph with the same code once it is done with the
// pointer; on failure nothing is held and *glyph is null.
bool c_GUIB_Font::FindGlyph(uint32_t code, GUIB_Glyph **glyph) {
  uintptr_t d = 0;
  *glyph = nullptr;
  if (!m_glyphs || RT_ListGet(m_glyphs, code, &d) != RT_OK) return false;
  *glyph = (GUIB_Glyph *)d;
  return true;
}

void c_GUIB_Font::ReleaseGlyph(uint32_t code) {
  if (m_glyphs) RT_ListRelease(m_glyphs, code);
}

void c_GUIB_Font::GetMetrics(int32_t pair[2]) const {
  pair[0] = m_lineHeight;
  pair[1] = m_ascent;
}

uint32_t c_GUIB_Font::AddGlyph(uint32_t code, int32_t width, int32_t height, int32_t overhang,
                               uint32_t color, c_GUIB_Bitmap *bitmap) {
  GUIB_Glyph *g = (GUIB_Glyph *)RT_Alloc(sizeof(GUIB_Glyph), "character", "GUIB");
  if (!g || !m_glyphs) {
    RT_Free(g);
    // The bitmap reference belongs to this method from the call on, so it is given up on failure
    // too and the caller must not release it again.
    if (bitmap) bitmap->Release();
    return GUIB_ERR_NOMEM;
  }
  *g = {width, height, overhang, color, bitmap};
  // A code already in the table is refused and its existing glyph stays; the new record is then
  // destroyed below together with its bitmap.
  uint32_t rc = RT_ListGet(m_glyphs, code, nullptr) == RT_OK ? RT_ERR_FAIL : RT_OK;
  if (!rc) rc = RT_ListAdd(m_glyphs, code, (uintptr_t)g, RT_LIST_LAST);
  if (rc) GlyphDestructor(code, (uintptr_t)g);
  return rc;
}

uint32_t GUIB_AddCoverageGlyph(c_GUIB_Font *font, uint32_t code, int32_t width, int32_t height,
                               int32_t overhang, const uint8_t *coverage, int32_t cellWidth,
                               int32_t cellHeight) {
  c_GUIB_Bitmap *bm = new c_GUIB_Bitmap(width, height);
  uint32_t *px = bm->GetPixels();
  if (!px) {
    bm->Release();
    return GUIB_ERR_NOMEM;
  }
  // Pixels that the cell doesn't cover, or where it has no ink, stay fully transparent.
  memset(px, 0, (size_t)width * height * 4);
  const uint32_t rgb = 0x000000;  // font colour 0xFF000000 without its alpha
  for (int32_t y = 0; y < height && y < cellHeight; y++)
    for (int32_t x = 0; x < width && x < cellWidth; x++) {
      // Cell and image may differ in width, so each has its own row stride: with cellWidth 8 and
      // width 5, row 2, column 3 reads index 19 and writes index 13.
      uint8_t ink = coverage[(size_t)y * cellWidth + x];
      // Coverage goes into the alpha byte over black, so an ink of 0x80 gives 0x80000000.
      if (ink) px[(size_t)y * width + x] = ((uint32_t)ink << 24) | rgb;
    }
  // AddGlyph takes over the reference to bm whether or not it succeeds, hence no Release here.
  return font->AddGlyph(code, width, height, overhang, 0xFF000000u, bm);
}

uint32_t c_GUIB_Font::CreateFontFromWindows(const GUIB_LogFont *description, uint32_t first,
                                            uint32_t count, const GUIB_FontOptions *options) {
  if (count == 0) return GUIB_ERR_EMPTY;
  // Codes are 16 bits wide, so there are only 0x10000 different ones and a larger count would just
  // repeat them.
  if (count > 0x10000) count = 0x10000;
  uint16_t *codes =
      (uint16_t *)RT_Alloc((size_t)count * 2, "c_GUIB_Font::CreateFontFromWindows", "GUIB");
  if (!codes) return GUIB_ERR_NOMEM;
  // The cast wraps past the top: first 0xFFFE with count 4 gives 0xFFFE, 0xFFFF, 0 and 1.
  for (uint32_t i = 0; i < count; i++) codes[i] = (uint16_t)(first + i);
  uint32_t rc = CreateFontFromList(description, codes, count, options);
  RT_Free(codes);
  return rc;
}

uint32_t c_GUIB_Font::CreateFontFromList(const GUIB_LogFont *description, const uint16_t *codes,
                                         uint32_t count, const GUIB_FontOptions *options) {
  if (count == 0) return GUIB_ERR_EMPTY;
  if (!description || !codes) return GUIB_ERR_GDI;
  uint32_t rc = GUIB_RasteriseFont(this, description, codes, count, options);
  if (rc) return rc;
  if (GetGlyphCount()) ComputeLineHeight();
  // Set only after rasterising succeeded; a failure returns earlier and leaves the flags alone.
  m_flags |= GUIB_FONT_RECOLOR;
  return 0;
}

uint32_t c_GUIB_Font::SaveToStore(c_GUIB_Store *store, uint32_t id) const {
  uint32_t rc = store->BeginChunk(GUIB_CHUNK_FONT, id, nullptr);
  if (rc) return rc;
  uint8_t head[20];
  RT_PutLE32(head, GUIB_FONT_VERSION);
  RT_PutLE32(head + 4, 0);
  RT_PutLE32(head + 8, m_flags);
  // Signed values are stored as their 32-bit pattern, so -1 is written as 0xFFFFFFFF and the cast
  // back in LoadFromStore restores it.
  RT_PutLE32(head + 12, (uint32_t)m_lineHeight);
  RT_PutLE32(head + 16, (uint32_t)m_ascent);
  store->WriteRecord(1, head, 20);
  uint32_t *codes = nullptr, n = 0;
  rc = GetCodes(&codes, &n);
  if (!rc && n) {
    store->BeginRecord(2);
    for (uint32_t i = 0; i < n; i++) {
      uint8_t b[4];
      RT_PutLE32(b, codes[i]);
      store->WriteData(b, 4);
    }
    store->EndRecord();
    for (uint32_t i = 0; i < n; i++) {
      uintptr_t d;
      if (RT_ListGet(m_glyphs, codes[i], &d) != RT_OK) continue;
      GUIB_Glyph *g = (GUIB_Glyph *)d;
      // The font chunk is still open, so each glyph chunk is nested inside it, with the character
      // code as its id. LoadFromStore relies on that when it matches ids against the code list.
      if (store->BeginChunk(GUIB_CHUNK_GLYPH, codes[i], nullptr) == 0) {
        uint8_t rec[20];
        RT_PutLE32(rec, (uint32_t)g->width);
        RT_PutLE32(rec + 4, (uint32_t)g->height);
        RT_PutLE32(rec + 8, (uint32_t)g->overhang);
        RT_PutLE32(rec + 12, g->color);
        // This slot corresponds to the bitmap pointer in memory, which means nothing on disk; it
        // is there to fill the record to the 20 bytes that loading requires.
        RT_PutLE32(rec + 16, 0);
        store->WriteRecord(1, rec, 20);
        if (g->bitmap) {
          g->bitmap->SaveToStore(store, 0);
        } else {
          // A glyph without an image still gets an empty bitmap written, because loading
          // constructs a bitmap from every glyph chunk it accepts.
          c_GUIB_Bitmap *empty = new c_GUIB_Bitmap();
          empty->SaveToStore(store, 0);
          empty->Release();
        }
        store->CloseChunk();
      }
      RT_ListRelease(m_glyphs, codes[i]);
    }
  }
  RT_ListFreeKeys(codes);
  store->CloseChunk();
  return rc;
}

uint32_t c_GUIB_Font::LoadFromStore(c_GUIB_Store *store, uint32_t id) {
  if (!store) return GUIB_ERR_NOTFOUND;
  uint32_t rc = store->OpenChunk(GUIB_CHUNK_FONT, id);
  if (rc) return rc;
  const uint8_t *head;
  uint32_t size;
  rc = store->FindRecord(1, &head, &size);
  if (rc) {
    store->CloseChunk();
    return rc;
  }
  if (size != 20 || RT_GetLE32(head) < GUIB_FONT_VERSION) {
    RT_Trace("GUIB", 0, "c_GUIB_Font::LoadFromStore - corrupted file or wrong version");
    store->CloseChunk();
    return 0;
  }
  uint32_t flags = RT_GetLE32(head + 8);
  int32_t lineHeight = (int32_t)RT_GetLE32(head + 12), ascent = (int32_t)RT_GetLE32(head + 16);
  const uint8_t *list;
  uint32_t listSize;
  rc = store->FindRecord(2, &list, &listSize);
  if (rc) {
    store->CloseChunk();
    return rc;
  }
  // The old glyphs are dropped only once both the header and the code list have been found, so a
  // store lacking either leaves the font as it was.
  Clear();
  if (!m_glyphs) {
    store->CloseChunk();
    return GUIB_ERR_NOMEM;
  }
  m_flags = flags;
  m_lineHeight = lineHeight;
  m_ascent = ascent;
  // The glyph chunks are found in one walk of the font chunk, and each listed code is
  // loaded once, from its first glyph chunk: looking every code up by itself would scan
  // the chunk once per code, and a code listed again would load its image again. The
  // sorted copy of the list tells which codes are wanted and which are done.
  uint32_t count = listSize / 4;
  uint32_t *seen =
      count ? (uint32_t *)RT_Alloc((size_t)count * 4, "character codes", "GUIB") : nullptr;
  uint8_t *done = count ? (uint8_t *)RT_Alloc(count, "character codes", "GUIB") : nullptr;
  if (count && (!seen || !done)) {
    RT_Free(seen);
    RT_Free(done);
    store->CloseChunk();
    return GUIB_ERR_NOMEM;
  }
  // The list is raw little-endian bytes, decoded one value at a time, so neither host byte order
  // nor alignment matters.
  for (uint32_t i = 0; i < count; i++) seen[i] = RT_GetLE32(list + (size_t)i * 4);
  std::sort(seen, seen + count);
  if (count) memset(done, 0, count);
  uint32_t cursor = 0;
  GUIB_RecordInfo info;
  while (count && store->NextRecord(&cursor, &info) == 0) {
    if (info.kind != GUIB_KIND_CHUNK || info.type != GUIB_CHUNK_GLYPH) continue;
    const uint32_t code = info.id;
    // lower_bound returns the first of equal entries, so repeated codes share one done flag: in
    // {65, 65, 66}, code 65 always lands on index 0.
    const uint32_t *hit = std::lower_bound(seen, seen + count, code);
    if (hit == seen + count || *hit != code || done[hit - seen]) continue;
    // Marked before the chunk is opened, so a later chunk with the same code is ignored even if
    // this one turns out to be unusable.
    done[hit - seen] = 1;
    if (store->OpenChunkAt(info.offset) != 0) continue;
    const uint8_t *rec;
    uint32_t recSize;
    // A glyph record of another size than 20 bytes is not a glyph: skip it.
    if (store->FindRecord(1, &rec, &recSize) == 0 && recSize == GUIB_GLYPH_RECORD) {
      GUIB_Glyph *g = (GUIB_Glyph *)RT_Alloc(sizeof(GUIB_Glyph), "character header", "GUIB");
      if (g) {
        g->width = (int32_t)RT_GetLE32(rec);
        g->height = (int32_t)RT_GetLE32(rec + 4);
        g->overhang = (int32_t)RT_GetLE32(rec + 8);
        g->color = RT_GetLE32(rec + 12);
        g->bitmap = new c_GUIB_Bitmap(store, 0);
        // The insert position doesn't matter, since the table is sorted after the loop. If the add
        // fails, the record and its bitmap are freed at once.
        if (RT_ListAdd(m_glyphs, code, (uintptr_t)g, RT_LIST_FIRST) != RT_OK)
          GlyphDestructor(code, (uintptr_t)g);
      }
    }
    // Closing the glyph chunk returns to the font chunk, where the walk continues from cursor.
    store->CloseChunk();
  }
  RT_Free(seen);
  RT_Free(done);
  store->CloseChunk();
  RT_ListSort(m_glyphs);
  // Recomputed from the glyphs actually loaded, so the stored line height survives only when the
  // table ends up empty.
  ComputeLineHeight();
  return 0;
}

// Passing the glyphs through a store gives this font bitmaps of its own, so later changes to one
// font's images don't show in the other. If saving fails, this font is left untouched.
uint32_t c_GUIB_Font::CopyFrom(const c_GUIB_Font *other) {
  if (!other) return GUIB_ERR_NOTFOUND;
  c_GUIB_Store *store = new c_GUIB_Store();
  uint32_t rc = other->SaveToStore(store, 1);
  if (!rc) rc = LoadFromStore(store, 1);
  store->Release();
  return rc;
}
