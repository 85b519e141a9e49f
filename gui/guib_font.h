// guib_font.h - c_GUIB_Font: a table of pre-rendered glyphs, each a small bitmap whose
// alpha holds the ink coverage. Fonts are rasterised once by the platform (GDI in the
// win32 build, FreeType with fontconfig in the posix build) or read from a record store
// (font chunk 4098, one glyph chunk 4099 per character). The text operations that draw
// with a font are declared here too and described in guib_text.h.
#pragma once

#include "guib_bitmap.h"
#include "guib_store.h"

// A Win32 LOGFONTA, field by field (the win32 backend hands it to CreateFontIndirectA).
struct GUIB_LogFont {
  int32_t lfHeight;  // < 0: character height in pixels; > 0: cell height
  int32_t lfWidth;
  int32_t lfEscapement;
  int32_t lfOrientation;
  int32_t lfWeight;  // 400 normal, 700 bold
  uint8_t lfItalic;
  uint8_t lfUnderline;
  uint8_t lfStrikeOut;
  uint8_t lfCharSet;
  uint8_t lfOutPrecision;
  uint8_t lfClipPrecision;
  uint8_t lfQuality;
  uint8_t lfPitchAndFamily;
  char lfFaceName[32];
};

// The context's default font: 11-pixel Verdana, normal weight.
GUIB_LogFont GUIB_DefaultLogFont();

// Options of the rasterising operations; null means {0, 0}.
struct GUIB_FontOptions {
  int32_t topOffset;
  uint32_t ansi;  // non-zero: codes are bytes of the ANSI code page
};

// Glyph record, 20 bytes on disk (the bitmap field is meaningless there).
struct GUIB_Glyph {
  int32_t width;  // image width and advance before overhang
  int32_t height;
  int32_t overhang;  // how far the next glyph moves back to the left
  uint32_t color;    // colour the image currently has
  c_GUIB_Bitmap *bitmap;
};
constexpr uint32_t GUIB_GLYPH_RECORD = 20;
constexpr uint32_t GUIB_FONT_VERSION = 80;
enum : uint32_t { GUIB_FONT_RECOLOR = 0x1 };

class c_GUIB_Font : public c_GUIB_BasicObject {
 public:
  c_GUIB_Font();  // empty: no glyphs, flags 0
  // An empty font, then LoadFromStore(store read from the file, 0).
  explicit c_GUIB_Font(const char *fileName);
  ~c_GUIB_Font() override;

  // Rasterises first .. first + count - 1. 12 for count 0, 4 when the platform cannot
  // make the font, 6 out of memory, else 0.
  uint32_t CreateFontFromWindows(const GUIB_LogFont *description, uint32_t first, uint32_t count,
                                 const GUIB_FontOptions *options);
  // The same for an explicit list of codes.
  uint32_t CreateFontFromList(const GUIB_LogFont *description, const uint16_t *codes,
                              uint32_t count, const GUIB_FontOptions *options);
  // Looks the code up and holds its table element (*glyph stays valid until
  // ReleaseGlyph(code)); false when the font has no such glyph.
  bool FindGlyph(uint32_t code, GUIB_Glyph **glyph);
  void ReleaseGlyph(uint32_t code);
  // Font chunk 4098 with this id; see the file format above.
  uint32_t LoadFromStore(c_GUIB_Store *store, uint32_t id);
  uint32_t SaveToStore(c_GUIB_Store *store, uint32_t id) const;
  // Deep copy through a temporary store (chunk id 1).
  uint32_t CopyFrom(const c_GUIB_Font *other);
  // Adds a glyph made elsewhere (the font takes over the bitmap reference); 0, or the
  // list's code (the bitmap is then released).
  uint32_t AddGlyph(uint32_t code, int32_t width, int32_t height, int32_t overhang, uint32_t color,
                    c_GUIB_Bitmap *bitmap);
  // Glyph codes in table order (RT_Alloc'ed, free with RT_ListFreeKeys).
  uint32_t GetCodes(uint32_t **codes, uint32_t *count) const;
  uint32_t GetGlyphCount() const;

  uint32_t GetFlags() const { return m_flags; }
  void SetFlags(uint32_t flags) { m_flags = flags; }
  int32_t GetLineHeight() const { return m_lineHeight; }
  int32_t GetAscent() const { return m_ascent; }

  // Text output (guib_text.h). ANSI and UTF-16 variants share one implementation.
  void OutText(c_GUIB_Bitmap *target, uint32_t color, int32_t x, int32_t y, const char *text);
  void OutText(c_GUIB_Bitmap *target, uint32_t color, int32_t x, int32_t y, const char16_t *text);
  void PlaceText(const char *text, GUIB_Rect *rect, uint32_t format);
  void PlaceText(const char16_t *text, GUIB_Rect *rect, uint32_t format);
  void iOutTextRect(c_GUIB_Bitmap *target, uint32_t color, const char *text, const GUIB_Rect &rect);
  void iOutTextRect(c_GUIB_Bitmap *target, uint32_t color, const char16_t *text,
                    const GUIB_Rect &rect);
  uint32_t GetTextRectHeight(const char *text, uint32_t width);
  uint32_t GetTextRectHeight(const char16_t *text, uint32_t width);
  void GetMetrics(int32_t pair[2]) const;

  // Used by the text implementation.
  RT_List *Table() const { return m_glyphs; }
  void ComputeLineHeight();
  void SetMetrics(int32_t lineHeight, int32_t ascent) {
    m_lineHeight = lineHeight;
    m_ascent = ascent;
  }
  void Clear();

 private:
  uint32_t m_flags = 0;
  uint32_t m_color = 0xFF000000u;
  int32_t m_lineHeight = 0;
  int32_t m_ascent = 0;
  RT_List *m_glyphs = nullptr;
};

// The posix rasteriser takes its faces from fontconfig; with a file set here it uses
// that font file instead (fntmake's --file). Null goes back to fontconfig. The win32
// build ignores it.
void GUIB_SetFontFile(const char *path);

// Platform rasteriser (win32/ or posix/): fills font from the description for the codes.
// The backend computes width, overhang and coverage as GDI's DrawText / ABC widths do.
uint32_t GUIB_RasteriseFont(c_GUIB_Font *font, const GUIB_LogFont *description,
                            const uint16_t *codes, uint32_t count, const GUIB_FontOptions *options);

// Glyph from a cell of ink coverage (0..255, row by row, cellWidth wide), shared by the
// backends: makes the width × height image in the font colour and adds it under code.
// Returns 0, or the table's code when the glyph is not added.
uint32_t GUIB_AddCoverageGlyph(c_GUIB_Font *font, uint32_t code, int32_t width, int32_t height,
                               int32_t overhang, const uint8_t *coverage, int32_t cellWidth,
                               int32_t cellHeight);
