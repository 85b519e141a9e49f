// guib_text.cpp - text output and layout of c_GUIB_Font: OutText, PlaceText,
// iOutTextRect and GetTextRectHeight, written once over the character type so the ANSI
// (byte = code) and UTF-16 (code unit = code) variants are the same code.
//
// iOutTextRect looks every glyph up once into a per-character table, then walks the
// text wrapping at spaces and tabs, breaking words wider than the rectangle, and ends
// the last line with "..." when the rest does not fit.
#include "guib_text.h"

#include <type_traits>

#include "rt.h"

namespace {

// Draws, measures and wraps text glyph by glyph, moving a pen by each glyph's advance. The public
// methods at the end pick the character type and forward to the templates. A glyph found with
// FindGlyph is given back with ReleaseGlyph: at once in the plain walks, after the whole text in
// WrapT, which keeps its glyphs in a table. WrapT measures its dots through PlaceTextT and draws
// them through OutText.
template <typename C>
uint32_t Code(C c) {
  // Going through the unsigned type prevents sign extension: a signed char holding 0xE9 gives 233,
  // not 0xFFFFFFE9.
  return (uint32_t)(typename std::make_unsigned<C>::type)c;
}
template <>
uint32_t Code<char16_t>(char16_t c) {
  return (uint32_t)c;
}

// Pen arithmetic wraps instead of overflowing: glyph sizes may come from any file.
inline int32_t Add(int32_t a, int32_t b) { return (int32_t)((uint32_t)a + (uint32_t)b); }
inline int32_t Sub(int32_t a, int32_t b) { return (int32_t)((uint32_t)a - (uint32_t)b); }
// With width 10 and overhang 2 the pen moves 8, or 10 at the end of the text. A glyph before a
// newline still counts as having more after it.
inline int32_t Advance(const GUIB_Glyph *g, bool more) {
  return more ? Sub(g->width, g->overhang) : g->width;
}

template <typename C>
uint32_t Length(const C *t) {
  uint32_t n = 0;
  if (t)
    while (t[n]) n++;
  return n;
}

// Recolouring changes the glyph's own bitmap, so the colour is remembered and the work repeated
// only when another one is asked for.
void DrawGlyph(c_GUIB_Font *font, GUIB_Glyph *g, c_GUIB_Bitmap *target, uint32_t color, int32_t x,
               int32_t y) {
  if (!g->bitmap) return;
  if ((font->GetFlags() & GUIB_FONT_RECOLOR) && g->color != color) {
    g->bitmap->Recolor(0, 0, g->bitmap->Width(), g->bitmap->Height(), color);
    g->color = color;
  }
  g->bitmap->BlendTo(target, x, y, 0, 0, g->bitmap->Width(), g->bitmap->Height());
}

template <typename C>
void OutTextT(c_GUIB_Font *font, c_GUIB_Bitmap *target, uint32_t color, int32_t x, int32_t y,
              const C *text) {
  if (!text) return;
  int32_t px = x, py = y, L = font->GetLineHeight();
  for (uint32_t i = 0; text[i]; i++) {
    uint32_t c = Code(text[i]);
    if (c == 10) {
      px = x;
      py = Add(py, L);
      continue;
    }
    GUIB_Glyph *g;
    // A character without a glyph takes no space and has nothing to release.
    if (!font->FindGlyph(c, &g)) continue;
    if (target) DrawGlyph(font, g, target, color, px, py);
    px = Add(px, Advance(g, text[i + 1] != 0));
    font->ReleaseGlyph(c);
  }
}

// Width is that of the widest line. Height is one line per newline, plus one if any glyph was
// found: "A\n" gives two lines, "\n" alone gives one.
template <typename C>
void MeasureT(c_GUIB_Font *font, const C *text, int32_t *width, int32_t *height) {
  *width = 0;
  *height = 0;
  if (!text) return;
  int32_t L = font->GetLineHeight(), x = 0, best = 0, lines = 0;
  bool any = false;
  for (uint32_t i = 0; text[i]; i++) {
    uint32_t c = Code(text[i]);
    if (c == 10) {
      x = 0;
      lines++;
      continue;
    }
    GUIB_Glyph *g;
    if (!font->FindGlyph(c, &g)) continue;
    any = true;
    x = Add(x, Advance(g, text[i + 1] != 0));
    if (x > best) best = x;
    font->ReleaseGlyph(c);
  }
  *width = best;
  *height = (int32_t)((uint32_t)L * (uint32_t)lines + (any ? (uint32_t)L : 0));
}

// Each flag works from the untouched copy g, so a later flag overrides an earlier one on the same
// axis. An axis without a flag keeps its edges.
template <typename C>
void PlaceTextT(c_GUIB_Font *font, const C *text, GUIB_Rect *rect, uint32_t format) {
  int32_t w, h;
  MeasureT(font, text, &w, &h);
  if (format == 0) format = GUIB_TF_LEFT | GUIB_TF_TOP;
  const GUIB_Rect g = *rect;
  GUIB_Rect r = g;
  if (format & GUIB_TF_LEFT) r.right = Add(r.left, w);
  if (format & GUIB_TF_RIGHT) {
    r.right = g.right;
    r.left = Sub(g.right, w);
  }
  if (format & GUIB_TF_TOP) r.bottom = Add(r.top, h);
  if (format & GUIB_TF_BOTTOM) {
    r.top = Sub(g.bottom, h);
    r.bottom = g.bottom;
  }
  if (format & GUIB_TF_HCENTER) {
    // In 0 .. 100 a text 40 wide lands on 30 .. 70; one 120 wide starts at -10 and sticks out on
    // both sides.
    r.left = Add(g.left, Sub(Sub(g.right, g.left), w) / 2);
    r.right = Add(r.left, w);
  }
  if (format & GUIB_TF_VCENTER) {
    r.top = Add(g.top, Sub(Sub(g.bottom, g.top), h) / 2);
    r.bottom = Add(r.top, h);
  }
  *rect = r;
}

// The glyph stays null, with zero widths, for newlines and characters the font lacks; otherwise
// the entry holds it until WrapT ends.
struct CharInfo {
  GUIB_Glyph *glyph;
  uint32_t code;
  uint32_t width;
  uint32_t overhang;
  uint32_t rest;  // width of the text from here to the end, by the advance rule
};

// Walk shared by iOutTextRect (draw) and GetTextRectHeight (measure only: no last-line
// rule, nothing drawn). Answers the final y.
template <typename C>
uint32_t WrapT(c_GUIB_Font *font, c_GUIB_Bitmap *target, uint32_t color, const C *text,
               const GUIB_Rect &rect, bool draw) {
  uint32_t n = Length(text);
  if (n == 0) return 0;
  CharInfo *info = (CharInfo *)RT_Alloc((size_t)n * sizeof(CharInfo), "iOutTextRect tmp", "GUIB");
  if (!info) return 0;
  for (uint32_t i = 0; i < n; i++) {
    CharInfo &ci = info[i];
    ci.code = Code(text[i]);
    ci.glyph = nullptr;
    ci.width = ci.overhang = 0;
    if (ci.code != 10 && font->FindGlyph(ci.code, &ci.glyph)) {
      ci.width = (uint32_t)ci.glyph->width;
      ci.overhang = (uint32_t)ci.glyph->overhang;
    }
  }
  // adv(i): the pen's move for character i (no overhang for the final character).
  auto adv = [&](uint32_t i) { return info[i].width - (i + 1 < n ? info[i].overhang : 0); };
  uint32_t rest = 0;
  // Summed from the back: advances 5, 6, 7 give rests 18, 13, 7. Newlines add nothing, so a rest
  // also spans the lines after them.
  for (uint32_t i = n; i-- > 0;) {
    rest += adv(i);
    info[i].rest = rest;
  }
  uint32_t W = (uint32_t)rect.right - (uint32_t)rect.left;
  uint32_t H = (uint32_t)rect.bottom - (uint32_t)rect.top;
  uint32_t L = (uint32_t)font->GetLineHeight();
  uint32_t x = 0, y = 0;
  // A line is the last when another would not fit below it. With L 10 and H 25, y 0 is not last
  // but y 10 is, as 25 < 30. When measuring, this stays false and the height is unlimited.
  bool last = draw && H < 2 * L, wordStart = true;
  uint32_t E = 0;
  if (draw) {
    GUIB_Rect er = {0, 0, 0, 0};
    PlaceTextT(font, "...", &er, 0);
    E = (uint32_t)er.right - (uint32_t)er.left;
  }
  auto wrap = [&]() {
    x = 0;
    y += L;
    if (draw && H < y + 2 * L) last = true;
  };
  for (uint32_t i = 0; i < n; i++) {
    uint32_t c = info[i].code;
    if (c == 10) {
      // On the last line a newline ends the output without dots.
      if (last) break;
      x = 0;
      y += L;
      if (draw && H < y + 2 * L) last = true;
      wordStart = true;
      continue;
    }
    if (!last) {
      if (c == ' ' || c == '\t') {
        // A space that overflows wraps first and is then skipped at x 0 below; a tab is not
        // skipped.
        if (x + adv(i) > W) wrap();
        wordStart = true;
      } else if (wordStart) {
        uint32_t ww = 0;
        for (uint32_t j = i; j < n; j++) {
          ww += adv(j);
          uint32_t nx = j + 1 < n ? info[j + 1].code : 0;
          if (nx == 0 || nx == 10 || nx == ' ' || nx == '\t') break;
        }
        // A word moves down whole only if it fits an empty line. With W 50 and x 30, a word of 25
        // wraps, while one of 60 starts here and is split by the branch below.
        if (x + ww > W && ww <= W) wrap();
        wordStart = false;
      } else if (x + adv(i) > W) {
        wrap();
      }
    }
    if (last) {
      // Dots replace the rest only if it does not fit either. With W 50, E 9, x 38 and an advance
      // of 6, a rest of 12 is still drawn, but a rest of 20 gives dots at 38.
      if (x + E + adv(i) > W && x + info[i].rest > W) {
        font->OutText(target, color, Add(rect.left, (int32_t)x), Add(rect.top, (int32_t)y), "...");
        break;
      }
    }
    if (info[i].glyph && !(c == ' ' && x == 0)) {
      if (draw && target)
        DrawGlyph(font, info[i].glyph, target, color, Add(rect.left, (int32_t)x),
                  Add(rect.top, (int32_t)y));
      x += adv(i);
    }
  }
  // Both breaks above also lead here, so the glyphs are released once per table entry, including
  // those not drawn.
  for (uint32_t i = 0; i < n; i++)
    if (info[i].glyph) font->ReleaseGlyph(info[i].code);
  RT_Free(info);
  return y;
}

}  // namespace

void c_GUIB_Font::OutText(c_GUIB_Bitmap *target, uint32_t color, int32_t x, int32_t y,
                          const char *text) {
  OutTextT(this, target, color, x, y, text);
}
void c_GUIB_Font::OutText(c_GUIB_Bitmap *target, uint32_t color, int32_t x, int32_t y,
                          const char16_t *text) {
  OutTextT(this, target, color, x, y, text);
}
void c_GUIB_Font::PlaceText(const char *text, GUIB_Rect *rect, uint32_t format) {
  PlaceTextT(this, text, rect, format);
}
void c_GUIB_Font::PlaceText(const char16_t *text, GUIB_Rect *rect, uint32_t format) {
  PlaceTextT(this, text, rect, format);
}
void c_GUIB_Font::iOutTextRect(c_GUIB_Bitmap *target, uint32_t color, const char *text,
                               const GUIB_Rect &rect) {
  WrapT(this, target, color, text, rect, true);
}
void c_GUIB_Font::iOutTextRect(c_GUIB_Bitmap *target, uint32_t color, const char16_t *text,
                               const GUIB_Rect &rect) {
  WrapT(this, target, color, text, rect, true);
}
uint32_t c_GUIB_Font::GetTextRectHeight(const char *text, uint32_t width) {
  // Without this test empty text would answer one line height, since WrapT returns 0 for it.
  if (Length(text) == 0) return 0;
  // WrapT answers the top of the final line, so its height is added: three lines of 12 give 24 +
  // 12 = 36. The zero bottom does no harm, as H counts only when drawing.
  return (uint32_t)m_lineHeight + WrapT(this, nullptr, 0, text, {0, 0, (int32_t)width, 0}, false);
}
uint32_t c_GUIB_Font::GetTextRectHeight(const char16_t *text, uint32_t width) {
  if (Length(text) == 0) return 0;
  return (uint32_t)m_lineHeight + WrapT(this, nullptr, 0, text, {0, 0, (int32_t)width, 0}, false);
}
