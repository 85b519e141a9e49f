// The fntmake tool: a font file it makes is read back identically by LoadFromStore, and
// its preview is a picture of the wrapped text.
#include <gtest/gtest.h>

#include "gui_fixture.h"
#include "img.h"

#ifdef GUI_FNTMAKE

namespace {

c_GUIB_Font *LoadFnt(const std::string &path) {
  std::vector<uint8_t> data = pt_test::ReadBytes(path);
  c_GUIB_Store *s = new c_GUIB_Store(data.data(), (uint32_t)data.size());
  c_GUIB_Font *f = new c_GUIB_Font();
  EXPECT_EQ(f->LoadFromStore(s, 0), 0u);
  s->Release();
  return f;
}

}  // namespace

TEST(Fntmake, MakesAFontAndAPreview) {
  std::string dir = GuiTempDir(), fnt = dir + "/make.fnt", bmp = dir + "/make.bmp";
  std::string tool = GUI_FNTMAKE;
  const char *ttf = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
  std::string file = RunCommand(std::string("test -f ") + ttf) ? std::string(" --file ") + ttf : "";
  if (!RunCommand(tool + " " + fnt + " --face Verdana --height 12 --chars 32-126" + file))
    GTEST_SKIP() << "no scalable font on this machine";
  c_GUIB_Font *f = LoadFnt(fnt);
  EXPECT_GT(f->GetGlyphCount(), 90u);
  EXPECT_LE(f->GetGlyphCount(), 95u);
  EXPECT_EQ(f->GetFlags() & 1, 1u);
  // (fntmake itself compares the file it wrote with the font it made, glyph by glyph,
  // and fails otherwise.) Saved and loaded once more, the font stays the same.
  c_GUIB_Store *s = new c_GUIB_Store();
  ASSERT_EQ(f->SaveToStore(s, 0), 0u);
  c_GUIB_Font *g = new c_GUIB_Font();
  ASSERT_EQ(g->LoadFromStore(s, 0), 0u);
  EXPECT_EQ(g->GetGlyphCount(), f->GetGlyphCount());
  EXPECT_EQ(g->GetLineHeight(), f->GetLineHeight());
  s->Release();
  g->Release();
  // Preview: wrapped into the width, black on white.
  ASSERT_TRUE(RunCommand(tool + " --preview " + fnt + " " + bmp +
                         " 'Hello world, this line wraps into two or more lines.' --width 120"));
  std::vector<uint8_t> b = pt_test::ReadBytes(bmp);
  ASSERT_GT(b.size(), 54u);
  uint32_t w = b[18] | b[19] << 8, h = b[22] | b[23] << 8;
  EXPECT_EQ(w, 128u);
  EXPECT_GE(h, (uint32_t)(2 * f->GetLineHeight() + 8));
  size_t dark = 0;
  for (size_t i = 54; i + 3 < b.size(); i += 4) dark += b[i] < 128;
  EXPECT_GT(dark, 50u);
  EXPECT_FALSE(RunCommand(tool + " --preview " + dir + "/none.fnt " + bmp + " x"));
  EXPECT_FALSE(RunCommand(tool + " " + fnt + " --height 12"));  // no face
  for (const char *chars : {"''", "-5", "5-", "9-3", "0-70000"})
    EXPECT_FALSE(RunCommand(tool + " " + fnt + " --face Verdana --height 12 --chars " + chars))
        << chars;
  f->Release();
}

// A font whose line height exceeds the toolkit's line height (16) makes fntmake warn: a
// two-line label would show one line ending in "...". A font that fits does not.
TEST(Fntmake, WarnsWhenTheLineHeightExceedsTheToolkits) {
  const char *ttf = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
  if (!RunCommand(std::string("test -f ") + ttf)) GTEST_SKIP() << "no DejaVu Sans";
  std::string dir = GuiTempDir(), tool = GUI_FNTMAKE;
  struct Case {
    int height;
    bool warns;
  } cases[] = {{18, true}, {9, false}};
  for (auto &c : cases) {
    std::string fnt = dir + "/warn" + std::to_string(c.height) + ".fnt";
    std::string err = fnt + ".err";
    int rc = pt_test::RunShell(tool + " " + fnt + " --face 'DejaVu Sans' --height " +
                               std::to_string(c.height) + " --chars 32-255 --file " + ttf +
                               " >/dev/null 2>" + err);
    EXPECT_EQ(rc, 0) << c.height;  // a warning, not a failure
    std::vector<uint8_t> e = pt_test::ReadBytes(err);
    std::string text(e.begin(), e.end());
    c_GUIB_Font *f = LoadFnt(fnt);
    EXPECT_EQ(f->GetLineHeight() > 16, c.warns) << c.height;
    EXPECT_EQ(text.find("warning: the line height") != std::string::npos, c.warns)
        << c.height << ": " << text;
    f->Release();
  }
}

#endif
