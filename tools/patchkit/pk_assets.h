// pk_assets.h - fonts, banners, the background and the icons a patch ships, made with the
// toolkit's own code: fonts rasterised by the toolkit (GDI or FreeType) and written as
// record stores, pictures drawn into toolkit bitmaps and written as TGA files.
#pragma once

#include <cstdint>
#include <string>

class c_GUIB_Bitmap;
class c_GUIB_Font;

// The toolkit's line height L (context property 22 by default): a label two lines high
// holds two lines of a font only when the font's line height is at most this.
constexpr int32_t PK_LINE_HEIGHT = 16;

struct PK_FontSpec {
  std::string face;
  std::string file;    // native build: rasterise this font file ("" = by face name)
  int32_t height = 0;  // character height in pixels
  int32_t weight = 400;
  uint32_t first = 32, last = 127;
  bool ansi = false;
};

struct PK_FontInfo {
  uint32_t glyphs = 0;
  int32_t lineHeight = 0, ascent = 0;
};

// Rasterises the font, writes it as font chunk 0 of a record store and reads the file
// back, which must hold exactly the glyphs made. 0 on success; 1 when the font cannot be
// made or written or reads back differently (*error says which).
int PK_MakeFont(const PK_FontSpec &request, const std::string &outPath, PK_FontInfo *info,
                std::string *error);

// Reads font chunk 0 of a font file (through the runtime's files, no file system
// layer); null when the file cannot be read. The font may be empty.
c_GUIB_Font *PK_ReadFont(const std::string &path);

// The largest character height from `request.height` down whose line height fits
// PK_LINE_HEIGHT, written to outPath. 1 when none fits or the font cannot be made.
int PK_MakeFittingFont(PK_FontSpec request, const std::string &outPath, PK_FontInfo *info,
                       std::string *error);

// The default face of this build (and its file in the native build, when present).
PK_FontSpec PK_DefaultFace();

// Writes a 32-bit TGA (with alpha, top row first). false when it cannot be written.
bool PK_WriteTga(const c_GUIB_Bitmap *bitmap, const std::string &path);

// Vertical gradient from top to bottom colour (0xAARRGGBB), the text centred on it in
// white with a dark shadow (the text is left out when font is null).
c_GUIB_Bitmap *PK_DrawBanner(int32_t width, int32_t height, uint32_t top, uint32_t bottom,
                             c_GUIB_Font *font, const std::string &text);

// Draws the icon file named as in the wizard's picture table ("Icon_scroll_up.tga",
// "ft_dir.tga", ...): 16 x 16 arrows, sliders, buttons and folder and file marks. Null
// for an unknown name.
c_GUIB_Bitmap *PK_DrawIcon(const std::string &fileName);

// The icon file names of the wizard's picture table (keys 1-26), below "Icons\".
extern const char *const PK_ICON_FILES[19];
