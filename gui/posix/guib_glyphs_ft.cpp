// guib_glyphs_ft.cpp - glyph rasterisation in the posix build: FreeType renders the face
// that fontconfig matches for the description's face name and weight (or a font file set
// with GUIB_SetFontFile) at the description's pixel height.
//
// The glyphs follow the rules of the GDI rasteriser: each character is drawn at the
// left edge of a 100 x 100 cell with its line's top at the top offset; A, B, C are the
// left bearing, ink width and right bearing; width = B + max(A, 0) + max(C, 0), overhang
// = -min(A, 0) - min(C, 0), height = the line height (ascent + descent); ink is the
// coverage. Draft and non-antialiased qualities (1, 3) render without antialiasing.
#include <ft2build.h>
#include FT_FREETYPE_H
#include <fontconfig/fontconfig.h>

#include <cstring>
#include <string>

#include "guib_font.h"
#include "rt.h"

namespace {

std::string g_fontFile;
constexpr int kCell = 100;

// Windows-1252 for the bytes 0x80..0x9F (the rest of the page is Latin-1).
const uint16_t kCp1252[32] = {0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                              0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
                              0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                              0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

bool FindFace(const GUIB_LogFont *lf, std::string *file, int *index) {
  if (!g_fontFile.empty()) {
    *file = g_fontFile;
    *index = 0;
    return true;
  }
  // A private configuration per call keeps no fontconfig state alive afterwards.
  FcConfig *cfg = FcInitLoadConfigAndFonts();
  if (!cfg) return false;
  char face[33];
  memcpy(face, lf->lfFaceName, 32);
  face[32] = 0;
  FcPattern *pat = FcPatternCreate();
  if (!pat) {
    FcConfigDestroy(cfg);
    return false;
  }
  if (face[0]) FcPatternAddString(pat, FC_FAMILY, (const FcChar8 *)face);
  int weight = lf->lfWeight > 0 ? lf->lfWeight : 400;
  FcPatternAddInteger(pat, FC_WEIGHT, FcWeightFromOpenType(weight));
  FcPatternAddInteger(pat, FC_SLANT, lf->lfItalic ? FC_SLANT_ITALIC : FC_SLANT_ROMAN);
  FcPatternAddBool(pat, FC_SCALABLE, FcTrue);
  FcConfigSubstitute(cfg, pat, FcMatchPattern);
  FcDefaultSubstitute(pat);
  FcResult res;
  FcPattern *match = FcFontMatch(cfg, pat, &res);
  bool ok = false;
  if (match) {
    FcChar8 *path = nullptr;
    int idx = 0;
    if (FcPatternGetString(match, FC_FILE, 0, &path) == FcResultMatch && path) {
      FcPatternGetInteger(match, FC_INDEX, 0, &idx);
      *file = (const char *)path;
      *index = idx;
      ok = true;
    }
    FcPatternDestroy(match);
  }
  FcPatternDestroy(pat);
  FcConfigDestroy(cfg);
  return ok;
}

int Ceil26(long v) { return (int)((v + 63) >> 6); }

}  // namespace

void GUIB_SetFontFile(const char *path) { g_fontFile = path ? path : ""; }

uint32_t GUIB_RasteriseFont(c_GUIB_Font *font, const GUIB_LogFont *lf, const uint16_t *codes,
                            uint32_t count, const GUIB_FontOptions *options) {
  GUIB_FontOptions opt = options ? *options : GUIB_FontOptions{0, 0};
  std::string file;
  int index = 0;
  if (!FindFace(lf, &file, &index)) return GUIB_ERR_GDI;
  FT_Library lib;
  if (FT_Init_FreeType(&lib)) return GUIB_ERR_GDI;
  FT_Face face;
  if (FT_New_Face(lib, file.c_str(), index, &face)) {
    FT_Done_FreeType(lib);
    return GUIB_ERR_GDI;
  }
  FT_Error err;
  if (lf->lfHeight < 0) {
    err = FT_Set_Pixel_Sizes(face, 0, (FT_UInt) - (int64_t)lf->lfHeight);
  } else {
    // Positive heights give the cell (ascent + descent), 0 a default size.
    FT_Size_RequestRec req = {};
    req.type = lf->lfHeight > 0 ? FT_SIZE_REQUEST_TYPE_REAL_DIM : FT_SIZE_REQUEST_TYPE_NOMINAL;
    req.height = (FT_Long)(lf->lfHeight > 0 ? lf->lfHeight : 16) << 6;
    err = FT_Request_Size(face, &req);
  }
  if (err) {
    FT_Done_Face(face);
    FT_Done_FreeType(lib);
    return GUIB_ERR_GDI;
  }
  int ascent = Ceil26(face->size->metrics.ascender);
  int descent = Ceil26(-face->size->metrics.descender);
  int lineHeight = ascent + descent;
  font->SetMetrics(lineHeight, ascent);
  bool mono = lf->lfQuality == 1 || lf->lfQuality == 3;
  FT_Int32 loadFlags = FT_LOAD_DEFAULT | (mono ? FT_LOAD_TARGET_MONO : FT_LOAD_TARGET_NORMAL);
  static uint8_t cell[kCell * kCell];
  for (uint32_t i = 0; i < count; i++) {
    uint32_t c = codes[i];
    uint32_t uc = c;
    if (opt.ansi) {
      uint32_t b = c & 0xFF;
      uc = b >= 0x80 && b < 0xA0 ? kCp1252[b - 0x80] : b;
    }
    FT_UInt gi = FT_Get_Char_Index(face, uc);
    if (FT_Load_Glyph(face, gi, loadFlags)) continue;
    if (FT_Render_Glyph(face->glyph, mono ? FT_RENDER_MODE_MONO : FT_RENDER_MODE_NORMAL)) continue;
    FT_GlyphSlot g = face->glyph;
    int advance = (int)((g->advance.x + 32) >> 6);
    const FT_Bitmap &bm = g->bitmap;
    int A = bm.width ? g->bitmap_left : 0;
    int B = (int)bm.width;
    int C = advance - A - B;
    int width = B + (A >= 0 ? A : 0) + (C >= 0 ? C : 0);
    int overhang = (A < 0 ? -A : 0) + (C < 0 ? -C : 0);
    int height = lineHeight;
    if (width < 1 || height < 1 || advance == 0) continue;
    memset(cell, 0, sizeof(cell));
    int baseline = opt.topOffset + ascent;
    for (unsigned r = 0; r < bm.rows; r++) {
      int y = baseline - g->bitmap_top + (int)r;
      if (y < 0 || y >= kCell) continue;
      const uint8_t *src = bm.buffer + (ptrdiff_t)r * bm.pitch;
      for (unsigned x0 = 0; x0 < bm.width; x0++) {
        int x = A + (int)x0;
        if (x < 0 || x >= kCell) continue;
        uint8_t ink = mono ? ((src[x0 >> 3] >> (7 - (x0 & 7))) & 1 ? 255 : 0) : src[x0];
        cell[y * kCell + x] = ink;
      }
    }
    GUIB_AddCoverageGlyph(font, c, width, height, overhang, cell, kCell, kCell);
  }
  FT_Done_Face(face);
  FT_Done_FreeType(lib);
  return 0;
}
