// GUIB under real Win32 (Wine): glyphs rasterised by GDI and presentation through
// SetDIBitsToDevice into a memory device context.
#include <gtest/gtest.h>
#include <windows.h>

#include <cstring>

#include "guib_bitmap.h"
#include "guib_font.h"
#include "guib_text.h"

TEST(GuiWin, GdiGlyphsFollowTheRules) {
  GUIB_LogFont lf = GUIB_DefaultLogFont();
  c_GUIB_Font *f = new c_GUIB_Font();
  // A zero third argument is refused with 12, and the same object still accepts the valid call
  // that follows.
  EXPECT_EQ(f->CreateFontFromWindows(&lf, 32, 0, nullptr), 12u);
  ASSERT_EQ(f->CreateFontFromWindows(&lf, 32, 96, nullptr), 0u);
  EXPECT_GT(f->GetGlyphCount(), 90u);
  EXPECT_LE(f->GetGlyphCount(), 96u);
  EXPECT_GT(f->GetLineHeight(), 8);
  GUIB_Glyph *sp, *m;
  // Each successful FindGlyph here is paired with a ReleaseGlyph once the glyph's pixels have been
  // read.
  ASSERT_TRUE(f->FindGlyph(' ', &sp));
  EXPECT_GT(sp->width, 0);
  ASSERT_TRUE(f->FindGlyph('M', &m));
  EXPECT_GT(m->width, sp->width);
  EXPECT_EQ(m->bitmap->Width(), m->width);
  int ink = 0;
  // Ink is any pixel with a nonzero top byte, the alpha; colour is ignored.
  for (int i = 0; i < m->width * m->height; i++) ink += (m->bitmap->GetPixels()[i] >> 24) != 0;
  EXPECT_GT(ink, 10);
  f->ReleaseGlyph(' ');
  f->ReleaseGlyph('M');
  // Text drawn with it lands inside the rectangle.
  c_GUIB_Bitmap *page = new c_GUIB_Bitmap(100, 40);
  page->SetColor(0xFFFFFFFF);
  page->FillRect(0, 0, 100, 40);
  // The page is 40 pixels wider than the rectangle, so text running past its right edge would
  // darken columns 60 to 99.
  f->iOutTextRect(page, 0xFF000000, u"Hello world again", {0, 0, 60, 40});
  int dark = 0;
  for (int y = 0; y < 40; y++)
    for (int x = 60; x < 100; x++) dark += (page->GetPixel(x, y) & 0xFF) < 128;
  EXPECT_EQ(dark, 0);
  page->Release();
  c_GUIB_Font *c = new c_GUIB_Font();
  EXPECT_EQ(c->CopyFrom(f), 0u);
  EXPECT_EQ(c->GetGlyphCount(), f->GetGlyphCount());
  c->Release();
  f->Release();
}

TEST(GuiWin, PresentThroughSetDIBitsToDevice) {
  HDC screen = GetDC(nullptr);
  HDC mem = CreateCompatibleDC(screen);
  BITMAPINFO bi = {};
  bi.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  bi.bmiHeader.biWidth = 20;
  bi.bmiHeader.biHeight = -10;  // top-down, so the test reads rows in order
  bi.bmiHeader.biPlanes = 1;
  bi.bmiHeader.biBitCount = 32;
  bi.bmiHeader.biCompression = BI_RGB;
  void *bits = nullptr;
  HBITMAP dib = CreateDIBSection(mem, &bi, DIB_RGB_COLORS, &bits, nullptr, 0);
  ASSERT_NE(dib, nullptr);
  HGDIOBJ old = SelectObject(mem, dib);
  memset(bits, 0, 20 * 10 * 4);
  c_GUIB_Bitmap *b = new c_GUIB_Bitmap(4, 3);
  // The + 1 keeps pixel (0, 0) nonzero, so every copied pixel differs from the cleared target.
  for (int y = 0; y < 3; y++)
    for (int x = 0; x < 4; x++) b->SetPixel(x, y, 0xFF000000u | (uint32_t)(y * 16 + x + 1));
  b->Present((uintptr_t)mem, 5, 2, {2, 1, 10, 10});  // only {2, 1, 4, 3} is inside
  // GDI may batch drawing calls, so flush before reading the section's memory directly.
  GdiFlush();
  const uint32_t *px = (const uint32_t *)bits;
  int set = 0;
  for (int i = 0; i < 200; i++) set += (px[i] & 0xFFFFFF) != 0;
  // The clipped source is 2 by 2 pixels.
  EXPECT_EQ(set, 4);
  // Source (2, 1) lands on the destination origin (5, 2): index 45, value 19.
  EXPECT_EQ(px[2 * 20 + 5] & 0xFFFFFF, (uint32_t)(1 * 16 + 2 + 1));
  EXPECT_EQ(px[3 * 20 + 6] & 0xFFFFFF, (uint32_t)(2 * 16 + 3 + 1));
  b->Release();
  // A bitmap must not be deleted while selected into a device context, so the old one goes back
  // first.
  SelectObject(mem, old);
  DeleteObject(dib);
  DeleteDC(mem);
  ReleaseDC(nullptr, screen);
}
