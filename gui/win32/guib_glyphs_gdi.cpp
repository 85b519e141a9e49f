// guib_glyphs_gdi.cpp - glyph rasterisation in the win32 build: each character is drawn
// by GDI in black on white into a 100 x 100 memory bitmap, measured with DT_CALCRECT and
// the ABC widths, and its ink (255 - red) becomes the glyph's coverage.
#include <windows.h>

#include <cstring>

#include "guib_font.h"

void GUIB_SetFontFile(const char *) {}

uint32_t GUIB_RasteriseFont(c_GUIB_Font *font, const GUIB_LogFont *d, const uint16_t *codes,
                            uint32_t count, const GUIB_FontOptions *options) {
  GUIB_FontOptions opt = options ? *options : GUIB_FontOptions{0, 0};
  LOGFONTA lf = {};
  lf.lfHeight = d->lfHeight;
  lf.lfWidth = d->lfWidth;
  lf.lfEscapement = d->lfEscapement;
  lf.lfOrientation = d->lfOrientation;
  lf.lfWeight = d->lfWeight;
  lf.lfItalic = d->lfItalic;
  lf.lfUnderline = d->lfUnderline;
  lf.lfStrikeOut = d->lfStrikeOut;
  lf.lfCharSet = d->lfCharSet;
  lf.lfOutPrecision = d->lfOutPrecision;
  lf.lfClipPrecision = d->lfClipPrecision;
  lf.lfQuality = d->lfQuality;
  lf.lfPitchAndFamily = d->lfPitchAndFamily;
  memcpy(lf.lfFaceName, d->lfFaceName, sizeof(lf.lfFaceName));
  lf.lfFaceName[sizeof(lf.lfFaceName) - 1] = 0;
  HFONT hf = CreateFontIndirectA(&lf);
  if (!hf) return GUIB_ERR_GDI;
  HDC screen = GetDC(nullptr);
  HDC mem = CreateCompatibleDC(screen);
  HBITMAP bmp = CreateCompatibleBitmap(screen, 100, 100);
  HGDIOBJ oldBmp = SelectObject(mem, bmp);
  HGDIOBJ oldFont = SelectObject(mem, hf);
  SetTextColor(mem, RGB(0, 0, 0));
  SetBkColor(mem, RGB(255, 255, 255));
  TEXTMETRICA tm = {};
  GetTextMetricsA(mem, &tm);
  font->SetMetrics(tm.tmHeight, tm.tmAscent);
  static uint8_t cell[100 * 100];
  for (uint32_t i = 0; i < count; i++) {
    uint32_t c = codes[i];
    Rectangle(mem, -1, -1, 100, 100);
    RECT r = {0, opt.topOffset, 99, 99};
    ABC abc;
    BOOL haveAbc;
    if (opt.ansi) {
      char s[2] = {(char)(c & 0xFF), 0};
      DrawTextA(mem, s, 1, &r, DT_NOPREFIX);
      r.top -= opt.topOffset;
      DrawTextA(mem, s, 1, &r, DT_CALCRECT | DT_NOPREFIX);
      haveAbc = GetCharABCWidthsA(mem, c & 0xFF, c & 0xFF, &abc);
    } else {
      // The character itself is drawn (a round trip through the OEM code page would draw
      // another character than the one measured for everything beyond ASCII).
      wchar_t s[2] = {(wchar_t)c, 0};
      DrawTextW(mem, s, 1, &r, DT_NOPREFIX);
      r.top -= opt.topOffset;
      DrawTextW(mem, s, 1, &r, DT_CALCRECT | DT_NOPREFIX);
      haveAbc = GetCharABCWidthsW(mem, c, c, &abc);
    }
    int width, overhang = 0;
    if (haveAbc) {
      width = (int)abc.abcB + (abc.abcA >= 0 ? abc.abcA : 0) + (abc.abcC >= 0 ? abc.abcC : 0);
      overhang = (abc.abcA < 0 ? -abc.abcA : 0) + (abc.abcC < 0 ? -abc.abcC : 0);
    } else {
      width = r.right - r.left;
    }
    int height = r.bottom - r.top;
    if (width < 1 || height < 1 || r.right == 0) continue;
    for (int y = 0; y < 100; y++)
      for (int x = 0; x < 100; x++) {
        COLORREF px = (x < width && y < height) ? GetPixel(mem, x, y) : RGB(255, 255, 255);
        cell[y * 100 + x] = px == CLR_INVALID ? 0 : (uint8_t)(255 - GetRValue(px));
      }
    GUIB_AddCoverageGlyph(font, c, width, height, overhang, cell, 100, 100);
  }
  SelectObject(mem, oldFont);
  SelectObject(mem, oldBmp);
  ReleaseDC(nullptr, screen);
  DeleteDC(mem);
  DeleteObject(bmp);
  DeleteObject(hf);
  return 0;
}
