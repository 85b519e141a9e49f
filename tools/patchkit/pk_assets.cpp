// pk_assets.cpp - generated fonts and pictures.
#include "pk_assets.h"

#include <cstring>
#include <vector>

#include "guib_bitmap.h"
#include "guib_font.h"
#include "guib_store.h"
#include "guib_text.h"
#include "rt.h"

// Makes the fonts and pictures a patch ships and reads font files back. Font requests go through
// Rasterise; PK_MakeFont saves the result into a store, writes the file, then loads that file
// again and compares it glyph by glyph, while PK_MakeFittingFont first probes heights to find one
// that fits. Pictures are drawn into bitmaps by PK_DrawBanner and PK_DrawIcon, and PK_WriteTga
// turns a bitmap into a file. Fonts, stores and bitmaps are counted objects: whoever receives one
// from these functions must release it.
const char *const PK_ICON_FILES[19] = {"Icon_scroll_up.tga",
                                       "Icon_scroll_up_mo.tga",
                                       "Icon_scroll_dn.tga",
                                       "Icon_scroll_dn_mo.tga",
                                       "Icon_scroll_lf.tga",
                                       "Icon_scroll_lf_mo.tga",
                                       "Icon_scroll_rg.tga",
                                       "Icon_scroll_rg_mo.tga",
                                       "Icon_combo.tga",
                                       "Icon_combo_mo.tga",
                                       "Icon_slide.tga",
                                       "Icon_slide_mo.tga",
                                       "Icon_scrollbutton.tga",
                                       "Icon_scrollbutton_down.tga",
                                       "Icon_scrollbutton_up.tga",
                                       "Icon_scrollbutton_scroll.tga",
                                       "ft_dir.tga",
                                       "ft_dir_o.tga",
                                       "ft_file.tga"};

namespace {

// Returns null when the file cannot be opened, is larger than GUIB_STORE_MAX_FILE or is read
// short. An empty file skips the read and still yields a store, made from zero bytes. The caller
// releases the store.
c_GUIB_Store *ReadStore(const std::string &path) {
  RT_Handle f = RT_FileOpen(path.c_str(), RT_FILE_READ);
  if (!f) return nullptr;
  uint64_t size = RT_FileSize(f);
  if (size == RT_BAD_POS || size > GUIB_STORE_MAX_FILE) {
    RT_FileClose(f);
    return nullptr;
  }
  std::vector<uint8_t> data((size_t)size);
  uint32_t got = size ? RT_FileRead(f, data.data(), (uint32_t)size, nullptr) : 0;
  RT_FileClose(f);
  if (got != size) return nullptr;
  return new c_GUIB_Store(data.data(), (uint32_t)size);
}

// Glyph by glyph comparison: codes, sizes, overhangs, colours and images.
bool SameFont(c_GUIB_Font *a, c_GUIB_Font *b) {
  uint32_t *codes, n;
  if (a->GetCodes(&codes, &n) || n != b->GetGlyphCount()) return false;
  bool same = a->GetFlags() == b->GetFlags() && a->GetLineHeight() == b->GetLineHeight() &&
              a->GetAscent() == b->GetAscent();
  // The glyph counts are already known to be equal, so finding each code of a in b also shows that
  // b holds no others. Each glyph found is released again within the same round.
  for (uint32_t i = 0; i < n && same; i++) {
    GUIB_Glyph *x, *y;
    if (!a->FindGlyph(codes[i], &x)) {
      same = false;
      break;
    }
    if (b->FindGlyph(codes[i], &y)) {
      same = x->width == y->width && x->height == y->height && x->overhang == y->overhang &&
             x->color == y->color && x->bitmap->Width() == y->bitmap->Width() &&
             x->bitmap->Height() == y->bitmap->Height();
      size_t px = (size_t)x->bitmap->Width() * x->bitmap->Height();
      // Compared only once the image sizes agree, because the byte count comes from x alone.
      // Glyphs without pixels have nothing to compare.
      if (same && px) same = memcmp(x->bitmap->GetPixels(), y->bitmap->GetPixels(), px * 4) == 0;
      b->ReleaseGlyph(codes[i]);
    } else {
      same = false;
    }
    a->ReleaseGlyph(codes[i]);
  }
  RT_ListFreeKeys(codes);
  return same;
}

// Returns a font the caller must release, or null with *error set. The code range includes both
// ends: first 32 and last 255 ask for 224 codes.
c_GUIB_Font *Rasterise(const PK_FontSpec &request, std::string *error) {
  GUIB_LogFont lf = {};
  // A negative height asks for the character height; a positive one would mean the cell height,
  // which includes the internal leading.
  lf.lfHeight = -request.height;
  lf.lfWeight = request.weight;
  lf.lfOutPrecision = 3;
  lf.lfClipPrecision = 2;
  lf.lfQuality = 1;
  lf.lfPitchAndFamily = 0x22;
  RT_StrLCpy(lf.lfFaceName, sizeof(lf.lfFaceName), request.face.c_str());
  GUIB_SetFontFile(request.file.empty() ? nullptr : request.file.c_str());
  GUIB_FontOptions opt = {0, request.ansi ? 1u : 0u};
  c_GUIB_Font *font = new c_GUIB_Font();
  uint32_t rc =
      font->CreateFontFromWindows(&lf, request.first, request.last - request.first + 1, &opt);
  // The font file is a setting shared by later font creation, so it is cleared before the result
  // is examined, on failure as well as on success.
  GUIB_SetFontFile(nullptr);
  if (rc) {
    *error = "cannot make the font \"" + request.face + "\" (code " + std::to_string(rc) + ")";
    font->Release();
    return nullptr;
  }
  return font;
}

// Colour of step i of n, with a at step 0 and b at step n - 1. The alpha bytes of both inputs are
// ignored and the result is opaque. For a channel going from 28 to 59, step 160 of 320 gives 28 +
// 31 * 160 / 319 = 43. With n = 1 the divisor becomes 1, which avoids a division by zero.
uint32_t Mix(uint32_t a, uint32_t b, int32_t i, int32_t n) {
  uint32_t out = 0xFF000000u;
  for (int shift = 0; shift < 24; shift += 8) {
    int32_t x = (a >> shift) & 0xFF, y = (b >> shift) & 0xFF;
    out |= (uint32_t)(x + (y - x) * i / (n > 1 ? n - 1 : 1)) << shift;
  }
  return out;
}

}  // namespace

// A non-null result says only that the file was read; what the store held decides whether the font
// has glyphs. The caller releases the font.
c_GUIB_Font *PK_ReadFont(const std::string &path) {
  c_GUIB_Store *store = ReadStore(path);
  if (!store) return nullptr;
  c_GUIB_Font *font = new c_GUIB_Font();
  font->LoadFromStore(store, 0);
  store->Release();
  return font;
}

// *info is filled once the file has been written, even if the comparison then fails; when the font
// cannot be made or written it is left untouched.
int PK_MakeFont(const PK_FontSpec &request, const std::string &outPath, PK_FontInfo *info,
                std::string *error) {
  c_GUIB_Font *font = Rasterise(request, error);
  if (!font) return 1;
  c_GUIB_Store *store = new c_GUIB_Store();
  uint32_t rc = font->SaveToStore(store, 0);
  if (!rc) rc = store->SaveToFile(outPath.c_str());
  store->Release();
  if (rc) {
    *error = "cannot write " + outPath + " (code " + std::to_string(rc) + ")";
    font->Release();
    return 1;
  }
  c_GUIB_Store *check = ReadStore(outPath);
  c_GUIB_Font *back = new c_GUIB_Font();
  // The order of the tests matters: check may be null, and SameFont makes sense only after a
  // successful load.
  bool same = check && back->LoadFromStore(check, 0) == 0 && SameFont(font, back);
  info->glyphs = font->GetGlyphCount();
  info->lineHeight = font->GetLineHeight();
  info->ascent = font->GetAscent();
  if (check) check->Release();
  back->Release();
  font->Release();
  if (!same) {
    *error = outPath + ": the file read back differs from the font made";
    return 1;
  }
  return 0;
}

// Takes the request by value because it counts the height down, 13, 12 and so on to 6. Each probe
// is thrown away, and PK_MakeFont rasterises the height that fits once more to write it. A face
// that cannot be rasterised ends the search at once instead of trying smaller sizes.
int PK_MakeFittingFont(PK_FontSpec request, const std::string &outPath, PK_FontInfo *info,
                       std::string *error) {
  for (; request.height >= 6; request.height--) {
    std::string why;
    c_GUIB_Font *probe = Rasterise(request, &why);
    if (!probe) {
      *error = why;
      return 1;
    }
    int32_t line = probe->GetLineHeight();
    probe->Release();
    if (line <= PK_LINE_HEIGHT) return PK_MakeFont(request, outPath, info, error);
  }
  *error = "no size of \"" + request.face + "\" fits the toolkit's line height of " +
           std::to_string(PK_LINE_HEIGHT) + " pixels";
  return 1;
}

PK_FontSpec PK_DefaultFace() {
  PK_FontSpec s;
#ifdef _WIN32
  s.face = "Tahoma";
#else
  s.face = "DejaVu Sans";
  const char *file = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
  // With the file absent, s.file stays empty and Rasterise falls back to looking the face up by
  // name.
  if (RT_GetAttributes(file) != RT_ATTR_INVALID) s.file = file;
#endif
  s.height = 13;
  s.first = 32;
  s.last = 255;
  return s;
}

bool PK_WriteTga(const c_GUIB_Bitmap *bitmap, const std::string &path) {
  int32_t w = bitmap->Width(), h = bitmap->Height();
  // The header stores width and height in 16 bits each, so larger bitmaps are refused rather than
  // cut off.
  if (w < 1 || h < 1 || w > 0xFFFF || h > 0xFFFF || !bitmap->GetPixels()) return false;
  uint8_t head[18] = {};
  head[2] = 2;  // uncompressed true colour
  // Sizes are stored low byte first: a width of 437 (0x1B5) becomes B5 01.
  head[12] = (uint8_t)w;
  head[13] = (uint8_t)(w >> 8);
  head[14] = (uint8_t)h;
  head[15] = (uint8_t)(h >> 8);
  head[16] = 32;
  head[17] = 0x28;  // 8 alpha bits, top row first
  std::vector<uint8_t> data(head, head + 18);
  data.reserve(18 + (size_t)w * h * 4);
  const uint32_t *px = bitmap->GetPixels();
  for (size_t i = 0; i < (size_t)w * h; i++) {
    uint32_t p = px[i];  // TGA stores blue, green, red, alpha: the bitmap's own order
    for (int k = 0; k < 4; k++) data.push_back((uint8_t)(p >> (8 * k)));
  }
  RT_Handle f = RT_FileCreate(path.c_str());
  if (!f) return false;
  bool ok = RT_FileWrite(f, data.data(), (uint32_t)data.size()) == RT_OK;
  // The close comes first in the expression so that it runs after a failed write too, and an error
  // on closing also counts as failure.
  ok = RT_FileClose(f) == RT_OK && ok;
  return ok;
}

c_GUIB_Bitmap *PK_DrawBanner(int32_t width, int32_t height, uint32_t top, uint32_t bottom,
                             c_GUIB_Font *font, const std::string &text) {
  c_GUIB_Bitmap *b = new c_GUIB_Bitmap(width, height);
  for (int32_t y = 0; y < height; y++) {
    b->SetColor(Mix(top, bottom, y, height));
    b->FillRect(0, y, width, y + 1);
  }
  if (font && !text.empty()) {
    GUIB_Rect r = {0, 0, width, height};
    // PlaceText moves r to where the text belongs. The shadow goes first, two pixels right and
    // down, so that the white text covers it where they overlap.
    font->PlaceText(text.c_str(), &r, 0x30);
    font->OutText(b, 0xFF101010, r.left + 2, r.top + 2, text.c_str());
    font->OutText(b, 0xFFFFFFFF, r.left, r.top, text.c_str());
  }
  return b;
}

// Names are matched by how they start, so the "_mo" files share the shape of their plain partners
// and differ only in ink. The underscore in "Icon_scroll_" keeps the arrows apart from the
// "Icon_scrollbutton" boxes. The caller releases the bitmap.
c_GUIB_Bitmap *PK_DrawIcon(const std::string &fileName) {
  std::string n = fileName;
  bool hover = n.find("_mo.") != std::string::npos;
  uint32_t ink = hover ? 0xFFFFFFFF : 0xFFD0D8E8;
  c_GUIB_Bitmap *b = new c_GUIB_Bitmap(16, 16);
  b->SetColor(0x00000000);
  b->FillRect(0, 0, 16, 16);
  auto triangle = [&](int dir) {  // 0 up, 1 down, 2 left, 3 right
    b->SetColor(ink);
    for (int i = 0; i < 6; i++) {
      int a = 8 - i, z = 8 + i;  // span of row i of the arrow
      int line = 4 + i;
      switch (dir) {
        case 0:
          b->DrawLine(a, line, z - 1, line);
          break;
        case 1:
          b->DrawLine(a, 15 - line, z - 1, 15 - line);
          break;
        case 2:
          b->DrawLine(line, a, line, z - 1);
          break;
        default:
          b->DrawLine(15 - line, a, 15 - line, z - 1);
          break;
      }
    }
  };
  auto box = [&](uint32_t fill, uint32_t frame, GUIB_Rect r) {
    b->SetColor(frame);
    b->FrameFillRect(r, fill);
  };
  if (n.rfind("Icon_scroll_up", 0) == 0)
    triangle(0);
  else if (n.rfind("Icon_scroll_dn", 0) == 0 || n.rfind("Icon_combo", 0) == 0)
    triangle(1);
  else if (n.rfind("Icon_scroll_lf", 0) == 0)
    triangle(2);
  else if (n.rfind("Icon_scroll_rg", 0) == 0)
    triangle(3);
  else if (n.rfind("Icon_slide", 0) == 0)
    box(ink, 0xFF404858, {4, 2, 12, 14});
  else if (n == "Icon_scrollbutton.tga" || n == "Icon_scrollbutton_up.tga")
    box(0xFF8898B8, 0xFF404858, {2, 2, 14, 14});
  else if (n == "Icon_scrollbutton_down.tga")
    box(0xFFA8B8D8, 0xFF404858, {2, 2, 14, 14});
  else if (n == "Icon_scrollbutton_scroll.tga")
    box(0xFFC8D0E0, 0xFF404858, {2, 2, 14, 14});
  else if (n == "ft_dir.tga")
    box(0xFFE8C060, 0xFF806020, {1, 4, 15, 14});
  else if (n == "ft_dir_o.tga")
    box(0xFFF0D080, 0xFF806020, {1, 5, 15, 14});
  else if (n == "ft_file.tga")
    box(0xFFE0E0E0, 0xFF606060, {3, 1, 13, 15});
  else {
    b->Release();
    return nullptr;
  }
  return b;
}
