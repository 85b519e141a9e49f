// Text output and layout with a font made by the test: letters are 6 px wide (5 px of
// ink and a transparent column), a space 3 px (2 of ink), a '.' 2 px (1 of ink), every
// line 10 px high. Reading the ink runs of a drawn line back gives 'x' for a letter,
// ' ' for a space and '.' for a dot, so the tests see what was drawn where.
#include <gtest/gtest.h>

#include "gui_fixture.h"
#include "guib_text.h"

namespace {

struct TextFixture : ::testing::Test {
  c_GUIB_Font *font = nullptr;
  void SetUp() override { font = MakeTestFont(); }
  void TearDown() override { font->Release(); }
};

// Ink runs of row y of the bitmap, decoded; a leading '@n' tells where the first run
// starts when it is not at column 0.
std::string ReadLine(c_GUIB_Bitmap *b, int y) {
  std::string s;
  int x = 0, w = b->Width();
  bool first = true;
  while (x < w) {
    if ((b->GetPixel(x, y) >> 24) == 0) {
      x++;
      continue;
    }
    int start = x;
    while (x < w && (b->GetPixel(x, y) >> 24) != 0) x++;
    int len = x - start;
    if (first && start != 0) s += "@" + std::to_string(start);
    first = false;
    s += len == 5 ? 'x' : len == 2 ? ' ' : len == 1 ? '.' : '?';
  }
  return s;
}

std::vector<std::string> Draw(c_GUIB_Font *f, const char *text, int w, int h) {
  c_GUIB_Bitmap *b = new c_GUIB_Bitmap(200, 100);
  b->SetColor(0);
  b->FillRect(0, 0, 200, 100);
  f->iOutTextRect(b, 0xFFFF0000, text, {0, 0, w, h});
  std::vector<std::string> lines;
  for (int y = 0; y < 100; y += 10) {
    std::string l = ReadLine(b, y);
    if (!l.empty()) lines.push_back(l);
  }
  // Nothing is drawn below the rectangle's lines.
  b->Release();
  return lines;
}

using Lines = std::vector<std::string>;

}  // namespace

TEST_F(TextFixture, WrappingAndEllipsis) {
  struct Case {
    const char *text;
    int w, h;
    Lines want;
  } cases[] = {
      {"aaa bbb ccc", 40, 100, {"xxx xxx", "xxx"}},   // the wrapping space is not drawn
      {"aaaa bbbbb", 40, 100, {"xxxx ", "xxxxx"}},    // a word that does not fit moves
      {"aaaaaaaaa", 20, 100, {"xxx", "xxx", "xxx"}},  // a word wider than W breaks inside
      {"aaaaaaaaaa", 40, 15, {"xxxxx..."}},           // lower than two lines: "..."
      {"aaaaaa", 40, 15, {"xxxxxx"}},                 // the rest fits: no "..."
      {"aaa bbb ccc ddd", 20, 25, {"xxx", "xx..."}},  // "..." on the last line
      {"ab\ncd", 40, 100, {"xx", "xx"}},
      {"ab\ncd", 40, 15, {"xx"}},  // a newline on the last line stops
      {"a  b", 100, 100, {"x  x"}},
      {"aaaaaa  b", 36, 100, {"xxxxxx", "x"}},  // no space at a line start
      {"", 40, 100, {}},
  };
  for (auto &c : cases) EXPECT_EQ(Draw(font, c.text, c.w, c.h), c.want) << '"' << c.text << '"';
}

TEST_F(TextFixture, HeightOfWrappedText) {
  EXPECT_EQ(font->GetTextRectHeight("abc", 100), 10u);
  EXPECT_EQ(font->GetTextRectHeight("aaa bbb ccc", 40), 20u);
  EXPECT_EQ(font->GetTextRectHeight("aaaaaaaaa", 20), 30u);
  EXPECT_EQ(font->GetTextRectHeight("a\n\nb", 100), 30u);
  EXPECT_EQ(font->GetTextRectHeight("", 100), 0u);
  EXPECT_EQ(font->GetTextRectHeight((const char *)nullptr, 100), 0u);
  EXPECT_EQ(font->GetTextRectHeight(u"aaa bbb ccc", 40), 20u);
}

TEST_F(TextFixture, PlaceTextByFormat) {
  struct Case {
    const char *text;
    uint32_t format;
    GUIB_Rect want;
  } cases[] = {
      {"abcde", 0x02, {70, 10, 100, 60}},  // right: left = right - 30, top and bottom kept
      {"abcde", 0x10, {35, 10, 65, 60}},   // centred horizontally only
      {"abcde", 0, {0, 10, 30, 20}},       // 0 counts as left | top
      {"abcde", 0x05, {0, 10, 30, 20}},
      {"abcde", 0x0A, {70, 50, 100, 60}},  // right | bottom
      {"abcde", 0x30, {35, 30, 65, 40}},   // centred both ways
      {"abcde", 0x28, {0, 30, 100, 40}},   // 0x20 comes after 0x08 and wins
      {"", 0x05, {0, 10, 0, 10}},          // empty: 0 x 0 at the placed position
      {"", 0x30, {50, 35, 50, 35}},
      {"a\n", 0x05, {0, 10, 6, 30}},        // one character and a newline: two lines
      {"ab\nabcd", 0x05, {0, 10, 24, 30}},  // width of the widest line
      {"a!b", 0x05, {0, 10, 12, 20}},       // no glyph for '!': skipped, no advance
  };
  for (auto &c : cases) {
    GUIB_Rect r = {0, 10, 100, 60};
    font->PlaceText(c.text, &r, c.format);
    EXPECT_EQ(r.left, c.want.left) << c.text << " " << c.format;
    EXPECT_EQ(r.top, c.want.top) << c.text << " " << c.format;
    EXPECT_EQ(r.right, c.want.right) << c.text << " " << c.format;
    EXPECT_EQ(r.bottom, c.want.bottom) << c.text << " " << c.format;
  }
  int32_t m[2];
  font->GetMetrics(m);
  EXPECT_EQ(m[0], 10);
  EXPECT_EQ(m[1], 8);
}

TEST_F(TextFixture, OverhangAdvance) {
  c_GUIB_Font *f = MakeTestFont({{'a', 6, 10, 2}, {'b', 6, 10, 0}});
  GUIB_Rect r = {0, 0, 100, 100};
  f->PlaceText("aa", &r, 0);
  EXPECT_EQ(r.right, 10);  // 6 - 2, then 6 for the final character
  r = {0, 0, 100, 100};
  f->PlaceText("a\nb", &r, 0);
  EXPECT_EQ(r.right, 6);  // the newline follows: 6 - 2 = 4 < the next line's 6
  c_GUIB_Bitmap *b = new c_GUIB_Bitmap(40, 10);
  b->SetColor(0);
  b->FillRect(0, 0, 40, 10);
  f->OutText(b, 0xFF0000FF, 3, 0, "ab");
  EXPECT_EQ(b->GetPixel(3, 0) >> 24, 255u);   // 'a' at 3
  EXPECT_EQ(b->GetPixel(7, 0), 0xFF0000FFu);  // 'b' at 3 + 4 = 7
  EXPECT_EQ(b->GetPixel(12, 0) >> 24, 0u);    // b's transparent column
  b->Release();
  f->Release();
}

TEST_F(TextFixture, AnsiAndWideDrawTheSame) {
  const char *a = "Hello world. 12 3\nsecond line of text";
  const char16_t *w = u"Hello world. 12 3\nsecond line of text";
  for (int variant = 0; variant < 3; variant++) {
    c_GUIB_Bitmap *x = new c_GUIB_Bitmap(120, 60), *y = new c_GUIB_Bitmap(120, 60);
    for (c_GUIB_Bitmap *b : {x, y}) {
      b->SetColor(0);
      b->FillRect(0, 0, 120, 60);
    }
    if (variant == 0) {
      font->OutText(x, 0xFF00FF00, 2, 3, a);
      font->OutText(y, 0xFF00FF00, 2, 3, w);
    } else {
      GUIB_Rect r = {1, 2, variant == 1 ? 70 : 119, variant == 1 ? 24 : 59};
      font->iOutTextRect(x, 0xFF00FF00, a, r);
      font->iOutTextRect(y, 0xFF00FF00, w, r);
    }
    EXPECT_EQ(memcmp(x->GetPixels(), y->GetPixels(), 120 * 60 * 4), 0) << variant;
    x->Release();
    y->Release();
  }
  font->OutText(nullptr, 0, 0, 0, (const char *)nullptr);
}

TEST_F(TextFixture, RecolourOnlyOnAColourChange) {
  c_GUIB_Bitmap *b = new c_GUIB_Bitmap(20, 10);
  GUIB_Glyph *g;
  ASSERT_TRUE(font->FindGlyph('a', &g));
  font->OutText(b, 0xFF112233, 0, 0, "a");
  EXPECT_EQ(g->color, 0xFF112233u);
  EXPECT_EQ(g->bitmap->GetPixel(0, 0), 0xFF112233u);
  // Mark the image: drawing again in the same colour must not recolour it.
  g->bitmap->SetPixel(1, 1, 0xFF000001);
  font->OutText(b, 0xFF112233, 0, 0, "a");
  EXPECT_EQ(g->bitmap->GetPixel(1, 1), 0xFF000001u);
  font->OutText(b, 0x00445566, 0, 0, "a");  // another colour; its alpha has no effect
  EXPECT_EQ(g->bitmap->GetPixel(1, 1), 0xFF445566u);
  EXPECT_EQ(b->GetPixel(1, 1), 0xFF445566u);
  font->OutText(b, 0xFF112233, 0, 0, "a");
  EXPECT_EQ(g->bitmap->GetPixel(1, 1), 0xFF112233u);
  font->ReleaseGlyph('a');
  // Without flag 0x1 glyphs keep their stored colour.
  font->SetFlags(0);
  font->OutText(b, 0xFFFFFFFF, 10, 0, "b");
  EXPECT_EQ(b->GetPixel(10, 0), 0xFF000000u);
  b->Release();
}

TEST(Text, HugeGlyphSizesFromAFileDoNotOverflow) {
  // Found by fuzz_fontstore: glyph records with extreme widths and overhangs.
  c_GUIB_Font *f = MakeTestFont({{'a', 4, 3, 0}, {'b', 4, 3, 0}});
  GUIB_Glyph *g;
  ASSERT_TRUE(f->FindGlyph('a', &g));
  g->width = 1980891128;
  g->overhang = -1613758494;
  f->ReleaseGlyph('a');
  c_GUIB_Bitmap *b = new c_GUIB_Bitmap(16, 16);
  f->OutText(b, 0xFF000000, 1, 1, "aab\naa");
  f->iOutTextRect(b, 0xFF000000, "aa ba ab aaaa", {0, 0, 16, 16});
  f->iOutTextRect(b, 0xFF000000, "aaab", {0x7FFFFFF0, -0x7FFFFFF0, -5, 0x7FFFFFF0});
  GUIB_Rect r = {0x7FFFFFF0, -0x7FFFFFF0, -0x7FFFFFF0, 0x7FFFFFF0};
  for (uint32_t fmt : {0x01u, 0x02u, 0x10u, 0x20u, 0x08u}) f->PlaceText("aaaa\na\n", &r, fmt);
  f->GetTextRectHeight("aa aa aaa", 3);
  b->Release();
  f->Release();
}
