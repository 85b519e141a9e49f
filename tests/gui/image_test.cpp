// Picture decoders: hand-made TGA and BMP variants (golden bytes), truncated prefixes
// and corrupted headers, files read through the virtual file system, and pictures
// written by ImageMagick checked against ImageMagick's and djpeg's own decoding.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>

#include "bf.h"
#include "gui_fixture.h"
#include "img.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Builds the 18-byte header plus the image id; callers append the colour map and then the pixels
// with Cat, in that order. Two-byte fields go low byte first, so a width of 60000 (0xEA60) is
// stored as 0x60, 0xEA. A nonzero mapLen also sets the byte that announces a colour map. In desc,
// 0x20 means top row first and the low four bits give the number of alpha bits.
Bytes TgaHeader(uint8_t type, uint16_t w, uint16_t h, uint8_t depth, uint8_t desc,
                uint16_t mapLen = 0, uint8_t mapBits = 0, uint8_t idLen = 0) {
  Bytes b = {idLen,
             (uint8_t)(mapLen ? 1 : 0),
             type,
             0,
             0,
             (uint8_t)mapLen,
             (uint8_t)(mapLen >> 8),
             mapBits,
             0,
             0,
             0,
             0,
             (uint8_t)w,
             (uint8_t)(w >> 8),
             (uint8_t)h,
             (uint8_t)(h >> 8),
             depth,
             desc};
  // The id bytes lie between the header and the map, so they must be added here, before the caller
  // appends anything.
  for (int i = 0; i < idLen; i++) b.push_back('I');
  return b;
}

// Takes a by value, so a header, map or palette used in several cases is not changed by the
// appending.
Bytes Cat(Bytes a, const Bytes &b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// px holds a copy of the pixel bytes. img.pixels has already been passed to IMG_Free when a
// Decoded is returned, so tests may compare it with null but must read bytes from px only.
struct Decoded {
  int ok;
  IMG_Image img;
  Bytes px;
};

// Looks at img.pixels whatever the decoder answered, so it relies on a failed load leaving null
// there.
Decoded Tga(const Bytes &b) {
  Decoded d;
  d.ok = IMG_LoadTgaMem(b.data(), (uint32_t)b.size(), &d.img);
  if (d.img.pixels) d.px.assign(d.img.pixels, d.img.pixels + d.img.size);
  IMG_Free(d.img.pixels);
  return d;
}

Decoded Bmp(const Bytes &b) {
  Decoded d;
  d.ok = IMG_LoadBmpMem(b.data(), (uint32_t)b.size(), &d.img);
  // Tested apart from ok, because a picture of zero height answers 1 with no pixels; px then stays
  // empty.
  if (d.img.pixels) d.px.assign(d.img.pixels, d.img.pixels + d.img.size);
  IMG_Free(d.img.pixels);
  return d;
}

// Lays out the 14-byte file header and an information header of infoSize bytes, then appends body,
// which must hold the palette, if there is one, followed by the rows with their padding. A
// negative h is stored in two's complement and marks a top-down file.
Bytes BmpFile(int32_t w, int32_t h, uint16_t bits, const Bytes &body, uint32_t compression = 0,
              uint32_t used = 0, uint32_t infoSize = 40) {
  Bytes b = {'B', 'M'};
  PutLe32(b, 0);
  PutLe32(b, 0);
  // The data offset stays 54 for every file made here, also with a palette or a longer header.
  // With 256 palette entries the rows really begin at 54 + 1024 = 1078, so the tests expect the
  // decoder to work out the start from the header size and the palette length.
  PutLe32(b, 54);
  PutLe32(b, infoSize);
  PutLe32(b, (uint32_t)w);
  PutLe32(b, (uint32_t)h);
  b.push_back(1);
  b.push_back(0);
  b.push_back((uint8_t)bits);
  b.push_back((uint8_t)(bits >> 8));
  PutLe32(b, compression);
  for (int i = 0; i < 3; i++) PutLe32(b, 0);
  PutLe32(b, used);
  PutLe32(b, 0);
  // Filler for a longer header: 84 bytes when infoSize is 124. The value differs from the expected
  // pixels, so a decoder that took the filler for pixel data would fail the comparison.
  for (uint32_t i = 40; i < infoSize; i++) b.push_back(0xEE);
  return Cat(b, body);
}

uint32_t Cancel(void *, const char16_t *, const char16_t *, uint32_t) { return RT_IDCANCEL; }

// googletest runs SetUp once before the first test and TearDown after the last, so the file system
// stays open for the whole run and every test shares it.
class BfEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    // Installed before BF_Init, so that no prompt can stop an unattended run from that point on.
    RT_SetMessageBoxHook(Cancel, nullptr);  // the file system's retry prompt: give up
    // Must stay alive until BF_Init returns, since the settings point into this string.
    std::string dir = GuiTempDir();
    BF_Settings s = {"*.cbf", dir.c_str(), nullptr, 1, 0, 0, 0};
    BF_Init(&s);
  }
  void TearDown() override { BF_Done(); }
};
// The initialiser registers the environment before main starts the tests. googletest takes
// ownership of the object, so it must not be deleted here.
const auto *g_bf = ::testing::AddGlobalTestEnvironment(new BfEnvironment);

void WriteFile(const std::string &path, const Bytes &b) {
  FILE *f = fopen(path.c_str(), "wb");
  // A failed assertion leaves only this helper; the calling test goes on and fails later at its
  // own checks.
  ASSERT_NE(f, nullptr);
  fwrite(b.data(), 1, b.size(), f);
  fclose(f);
}

}  // namespace

// Each case decodes one small file and compares the answer, the layout and every byte. Expected
// pixels are red, green, blue and perhaps alpha, top row first, while the files store blue first.
// Short plain data is accepted and filled with 0, but 60000 x 60000 pixels from two bytes must be
// refused: one run packet yields at most 128 pixels.
TEST(Tga, TypesAndLayouts) {
  // Entry 0 comes out as 30, 20, 10 and entry 1 as 60, 50, 40, so the indexes {1, 0} give 60, 50,
  // 40, 30, 20, 10.
  const Bytes map = {10, 20, 30, 40, 50, 60};  // two BGR entries
  // bpp, flags and want count only when ok is 1. Five-bit channels are expected shifted up by 3
  // without filling the low bits, so 31 becomes 0xF8 and not 0xFF.
  struct Case {
    const char *what;
    Bytes file;
    int ok;
    uint32_t bpp, flags;
    Bytes want;
  } cases[] = {
      {"type 2, 24 bits, top first",
       Cat(TgaHeader(2, 2, 1, 24, 0x20), {1, 2, 3, 4, 5, 6}),
       1,
       3,
       0,
       {3, 2, 1, 6, 5, 4}},
      {"type 2, 32 bits with 8 alpha bits",
       Cat(TgaHeader(2, 1, 1, 32, 0x28), {1, 2, 3, 4}),
       1,
       4,
       1,
       {3, 2, 1, 4}},
      {"type 2, 32 bits without alpha bits",
       Cat(TgaHeader(2, 1, 1, 32, 0x20), {1, 2, 3, 4}),
       1,
       3,
       0,
       {3, 2, 1}},
      {"type 2, 24 bits with alpha bits: opaque",
       Cat(TgaHeader(2, 1, 1, 24, 0x28), {1, 2, 3}),
       1,
       4,
       1,
       {3, 2, 1, 255}},
      {"type 2, 16 bits",
       Cat(TgaHeader(2, 1, 1, 16, 0x20), {0x1F, 0x7C}),
       1,
       3,
       0,
       {0xF8, 0, 0xF8}},  // 0x7C1F: red 31, green 0, blue 31
      {"type 3 grey, flipped", Cat(TgaHeader(3, 1, 2, 8, 0), {7, 9}), 1, 3, 0, {9, 9, 9, 7, 7, 7}},
      {"type 1 mapped",
       Cat(Cat(TgaHeader(1, 2, 1, 8, 0x20, 2, 24), map), {1, 0}),
       1,
       3,
       0,
       {60, 50, 40, 30, 20, 10}},
      {"type 1 index beyond the map: black",
       Cat(Cat(TgaHeader(1, 1, 1, 8, 0x20, 2, 24), map), {9}),
       1,
       3,
       0,
       {0, 0, 0}},
      {"type 1 without map", Cat(TgaHeader(1, 1, 1, 8, 0x20), {0}), 0, 0, 0, {}},
      {"type 1, 16-bit indexes: the first byte, 32-bit entries",
       Cat(Cat(TgaHeader(1, 2, 1, 16, 0x20, 2, 32), {1, 2, 3, 4, 5, 6, 7, 8}), {1, 0, 0, 1}),
       1,
       3,
       0,
       {7, 6, 5, 3, 2, 1}},
      {"type 2 with a colour map: the map is passed over",
       Cat(Cat(TgaHeader(2, 1, 1, 24, 0x20, 2, 24), map), {1, 2, 3}),
       1,
       3,
       0,
       {3, 2, 1}},
      // A run packet of 3 spans the end of the 2-pixel first row.
      {"type 10 run across rows",
       Cat(TgaHeader(10, 2, 2, 24, 0x20), {0x82, 1, 2, 3, 0x00, 4, 5, 6}),
       1,
       3,
       0,
       {3, 2, 1, 3, 2, 1, 3, 2, 1, 6, 5, 4}},
      {"type 10 with 16 bits fails", Cat(TgaHeader(10, 1, 1, 16, 0x20), {0x80, 1, 2}), 0, 0, 0, {}},
      {"type 10, 32 bits with alpha",
       Cat(TgaHeader(10, 2, 1, 32, 0x28), {0x81, 1, 2, 3, 4}),
       1,
       4,
       1,
       {3, 2, 1, 4, 3, 2, 1, 4}},
      {"type 11 grey",
       Cat(TgaHeader(11, 3, 1, 8, 0x20), {0x01, 5, 6, 0x80, 7}),
       1,
       3,
       0,
       {5, 5, 5, 6, 6, 6, 7, 7, 7}},
      {"type 9 mapped",
       Cat(Cat(TgaHeader(9, 2, 1, 8, 0x20, 2, 24), map), {0x81, 1}),
       1,
       3,
       0,
       {60, 50, 40, 60, 50, 40}},
      {"image id skipped",
       Cat(TgaHeader(3, 1, 1, 8, 0x20, 0, 0, 3), {200}),
       1,
       3,
       0,
       {200, 200, 200}},
      {"short data: the rest is 0",
       Cat(TgaHeader(2, 2, 1, 24, 0x20), {1, 2, 3}),
       1,
       3,
       0,
       {3, 2, 1, 0, 0, 0}},
      {"run-length data ending early", Cat(TgaHeader(11, 4, 1, 8, 0x20), {0x81}), 1, 3, 0,
       Bytes(12, 0)},
      {"unknown type", Cat(TgaHeader(4, 1, 1, 8, 0x20), {0}), 0, 0, 0, {}},
      {"zero size", TgaHeader(2, 0, 5, 24, 0x20), 0, 0, 0, {}},
      {"too many pixels for the data",
       Cat(TgaHeader(11, 60000, 60000, 8, 0x20), {0xFF, 1}),
       0,
       0,
       0,
       {}},
  };
  for (auto &c : cases) {
    Decoded d = Tga(c.file);
    EXPECT_EQ(d.ok, c.ok) << c.what;
    if (!c.ok) {
      // A failed load must leave no buffer behind, as callers free img.pixels without looking at
      // the answer.
      EXPECT_EQ(d.img.pixels, nullptr);
      continue;
    }
    EXPECT_EQ(d.img.bytesPerPixel, c.bpp) << c.what;
    EXPECT_EQ(d.img.flags, c.flags) << c.what;
    EXPECT_EQ(d.px, c.want) << c.what;
  }
}

TEST(Bmp, Variants) {
  // 24 bits, width 5: 15 bytes per row and one byte of padding; bottom row first.
  Bytes body;
  // Green tells the row (10 or 11), blue and red tell the column, so a wrong row order and swapped
  // channels show up as different errors.
  for (int r = 0; r < 2; r++) {
    for (int x = 0; x < 5; x++) {
      body.push_back((uint8_t)(x));        // blue
      body.push_back((uint8_t)(10 + r));   // green
      body.push_back((uint8_t)(100 + x));  // red
    }
    // Pads the 15 bytes to 16. A decoder that did not skip this byte would shift the second row by
    // one.
    body.push_back(0xCC);
  }
  Decoded d = Bmp(BmpFile(5, 2, 24, body));
  ASSERT_EQ(d.ok, 1);
  EXPECT_EQ(d.img.width, 5u);
  EXPECT_EQ(d.img.bytesPerPixel, 3u);
  // 5 x 2 x 3 bytes: the padding is not part of the output.
  ASSERT_EQ(d.px.size(), 30u);
  EXPECT_EQ(d.px[0], 100);  // first output row = last file row (r = 1)
  EXPECT_EQ(d.px[1], 11);
  EXPECT_EQ(d.px[2], 0);
  // Red of the last pixel in the second output row: 100 + 4.
  EXPECT_EQ(d.px[15 + 3 * 4], 104);
  EXPECT_EQ(d.px[15 + 1], 10);
  // A top-down file (negative height) is not flipped.
  d = Bmp(BmpFile(5, -2, 24, body));
  ASSERT_EQ(d.ok, 1);
  // Green 10 belongs to the first file row, which now comes out first.
  EXPECT_EQ(d.px[1], 10);
  // A longer information header is skipped.
  d = Bmp(BmpFile(5, 2, 24, body, 0, 0, 124));
  ASSERT_EQ(d.ok, 1);
  EXPECT_EQ(d.px[0], 100);
  // 8 bits with a full palette and with a short one ("colours used").
  Bytes pal;
  for (int i = 0; i < 256; i++)
    pal.insert(pal.end(), {(uint8_t)i, (uint8_t)(i / 2), (uint8_t)(255 - i), 0});
  d = Bmp(BmpFile(3, 1, 8, Cat(pal, {0, 7, 255, 0})));
  ASSERT_EQ(d.ok, 1);
  // Entry 7 is stored as blue 7, green 3, red 248 and so reads 248, 3, 7. The fourth index byte
  // only pads the row of three.
  EXPECT_EQ(d.px, (Bytes{255, 0, 0, 248, 3, 7, 0, 127, 255}));
  Bytes pal2 = {1, 2, 3, 0, 4, 5, 6, 0};
  // With two colours used, the rows start right after 8 palette bytes; assuming 256 entries would
  // run past the end of this file.
  d = Bmp(BmpFile(2, 1, 8, Cat(pal2, {1, 0, 0, 0}), 0, 2));
  ASSERT_EQ(d.ok, 1);
  EXPECT_EQ(d.px, (Bytes{6, 5, 4, 3, 2, 1}));
  // Zero height succeeds without pixels; failures answer 0 without pixels.
  d = Bmp(BmpFile(4, 0, 24, {}));
  EXPECT_EQ(d.ok, 1);
  EXPECT_EQ(d.img.size, 0u);
  // All of these must be refused. "short rows" has 20 of the 32 bytes needed, and unlike the TGA
  // decoder this one does not fill the rest with 0. "huge" would need 30,000,000,000 bytes, more
  // than a 32-bit size can hold.
  struct Bad {
    const char *what;
    Bytes file;
  } bad[] = {
      {"compressed", BmpFile(1, 1, 24, {1, 2, 3, 0}, 1)},
      {"16 bits", BmpFile(1, 1, 16, {1, 2, 0, 0})},
      {"signature", Cat({'M', 'B'}, Bytes(60, 0))},
      {"short rows", BmpFile(5, 2, 24, Bytes(body.begin(), body.begin() + 20))},
      {"huge", BmpFile(100000, 100000, 24, body)},
  };
  for (auto &b : bad) {
    d = Bmp(b.file);
    EXPECT_EQ(d.ok, 0) << b.what;
    EXPECT_EQ(d.img.pixels, nullptr) << b.what;
  }
}

TEST(Decoders, TruncatedAndCorruptInputStayInBounds) {
  // Every prefix of valid files in its own buffer, and single-byte corruptions of the
  // header fields; the sanitizer sees any read outside.
  Bytes pal;
  for (int i = 0; i < 256; i++) pal.insert(pal.end(), {(uint8_t)i, 1, 2, 0});
  Bytes files[] = {
      Cat(TgaHeader(10, 3, 3, 32, 0x08),
          {0x82, 1,  2,  3,  4,  0x05, 1,  2,  3,  4,  5,  6,  7,  8,  9,
           10,   11, 12, 13, 14, 15,   16, 17, 18, 19, 20, 21, 22, 23, 24}),
      Cat(Cat(TgaHeader(9, 4, 2, 8, 0, 3, 24), {1, 2, 3, 4, 5, 6, 7, 8, 9}),
          {0x83, 2, 0x03, 0, 1, 2, 9}),
      Cat(TgaHeader(2, 3, 2, 16, 0x20), Bytes(12, 0x55)),
      BmpFile(3, 2, 24, Bytes(24, 0x11)),
      BmpFile(3, 2, 8, Cat(pal, Bytes(8, 3))),
  };
  for (const Bytes &f : files) {
    // The TGA files here begin with an id length of 0, so the first byte is enough to tell the
    // formats apart.
    bool tga = f[0] != 'B';
    for (size_t n = 0; n <= f.size(); n++) {
      Bytes part(f.begin(), f.begin() + n);
      Decoded d = tga ? Tga(part) : Bmp(part);
      // Success is allowed, since a TGA cut inside its pixels still decodes. What must hold is
      // that a nonzero size comes with a buffer: px stays empty when pixels is null.
      if (d.ok) {
        EXPECT_EQ(d.px.size(), d.img.size);
      }
    }
    // 18 and 54 are the header lengths of the two formats. The values tried are the edges of a
    // byte, signed and unsigned.
    for (size_t off = 0; off < (tga ? 18u : 54u); off++)
      for (uint8_t v : {0x00, 0x01, 0x7F, 0x80, 0xFF}) {
        Bytes bad = f;
        bad[off] = v;
        Decoded d = tga ? Tga(bad) : Bmp(bad);
        if (d.ok) {
          // Multiplied in 64 bits, so a size that wrapped around in 32 bits cannot match by
          // accident.
          EXPECT_EQ((uint64_t)d.img.width * d.img.height * d.img.bytesPerPixel, d.img.size);
        }
      }
  }
}

TEST(Decoders, FilesThroughTheFileSystem) {
  std::string dir = GuiTempDir();
  Bytes tga = Cat(TgaHeader(2, 1, 1, 24, 0x20), {1, 2, 3});
  WriteFile(dir + "/pic.tga", tga);
  WriteFile(dir + "/pic2.BMP", BmpFile(1, 1, 24, {9, 8, 7, 0}));
  IMG_Image img;
  // The names without a usable extension matter most: in "\pic.d\x" the dot belongs to the folder
  // and must not be taken for the start of one.
  struct Case {
    std::string name;
    int ok;
  } cases[] = {
      {dir + "/pic.tga", 1},   {dir + "/pic.TGA", 1},  // names match without regard to case
      {dir + "/pic2.BMP", 1},  {dir + "/pic2.bmp", 1}, {dir + "/missing.tga", 0}, {dir + "/pic", 0},
      {dir + "\\pic.d\\x", 0}, {dir + "/pic.", 0},     {dir + "/pic.png", 0},
  };
  for (auto &c : cases) {
    EXPECT_EQ(IMG_LoadFile(c.name.c_str(), &img), c.ok) << c.name;
    // img is reused from case to case, so a failed load has to reset pixels to null; otherwise the
    // buffer of the case before would be freed twice.
    IMG_Free(img.pixels);
  }
  EXPECT_EQ(IMG_LoadFile(nullptr, &img), 0);
  EXPECT_EQ(IMG_LoadFile("x.tga", nullptr), 0);
  // The bitmap conversion: red, green, blue bytes into 0xAARRGGBB.
  c_GUIB_Bitmap *b = new c_GUIB_Bitmap((dir + "/pic.tga").c_str());
  ASSERT_EQ(b->Width(), 1);
  // The file bytes 1, 2, 3 are blue, green, red. A picture without alpha gets 0xFF in the top
  // byte.
  EXPECT_EQ(b->GetPixel(0, 0), 0xFF030201u);
  EXPECT_FALSE(b->LoadPicture((dir + "/missing.bmp").c_str()));
  EXPECT_EQ(b->GetPixel(0, 0), 0xFF030201u);  // kept
  ASSERT_TRUE(b->LoadPicture((dir + "/pic2.bmp").c_str()));
  EXPECT_EQ(b->GetPixel(0, 0), 0xFF070809u);
  b->Release();
  // Alpha pictures keep their alpha.
  WriteFile(dir + "/alpha.tga", Cat(TgaHeader(2, 1, 1, 32, 0x28), {1, 2, 3, 0x40}));
  b = new c_GUIB_Bitmap((dir + "/alpha.tga").c_str());
  // The fourth file byte, 0x40, arrives as alpha, and the colours are not multiplied by it.
  EXPECT_EQ(b->GetPixel(0, 0), 0x40030201u);
  b->Release();
  // A font file: a store read whole through the file system.
  c_GUIB_Store *s = new c_GUIB_Store();
  WriteTestFont(s, 0, StandardGlyphs(), 10, 8);
  ASSERT_EQ(s->SaveToFile((dir + "/ENG.fnt").c_str()), 0u);
  s->Release();
  c_GUIB_Font *f = new c_GUIB_Font((dir + "/ENG.fnt").c_str());
  EXPECT_EQ(f->GetGlyphCount(), StandardGlyphs().size());
  f->Release();
  f = new c_GUIB_Font((dir + "/none.fnt").c_str());  // cannot be opened: empty
  EXPECT_EQ(f->GetGlyphCount(), 0u);
  f->Release();
}

// ---------------------------------------------------------------------------
// Peers: ImageMagick writes the files; ImageMagick (BMP, TGA) and djpeg (JPEG) decode
// them; our decoders must give the same pixels.
// ---------------------------------------------------------------------------
namespace {

// Writes a binary PPM named after its size, so tests with different sizes do not overwrite each
// other's source. Both w and h must be at least 2, because the gradients divide by w - 1 and h -
// 1. Red runs from 0 to 255 across, green down, and blue alternates between 0 and 200 in 4-pixel
// squares.
std::string MakeSource(int w, int h) {
  std::string path = GuiTempDir() + "/src_" + std::to_string(w) + "x" + std::to_string(h) + ".ppm";
  FILE *f = fopen(path.c_str(), "wb");
  fprintf(f, "P6\n%d %d\n255\n", w, h);
  for (int y = 0; y < h; y++)
    for (int x = 0; x < w; x++) {
      // Smooth shapes and a few flat areas: realistic for JPEG, runs for RLE.
      int r = (x * 255) / (w - 1), g = (y * 255) / (h - 1), b = ((x / 4 + y / 4) % 2) * 200;
      // The left quarter is flat grey; at width 37 that is columns 0 to 8, which gives the
      // run-length encoders real runs.
      if (x < w / 4) r = g = b = 90;
      fputc(r, f);
      fputc(g, f);
      fputc(b, f);
    }
  fclose(f);
  return path;
}

// Returns what the command writes to its standard output. Every call overwrites the same file, so
// it is read back at once. A failing tool gives an empty result, which callers must catch by
// checking the size.
Bytes PeerRgb(const std::string &cmd) {
  std::string out = GuiTempDir() + "/peer.raw";
  if (pt_test::RunShell(cmd + " > " + out + " 2>/dev/null") != 0) return {};
  return pt_test::ReadBytes(out);
}

// Converts with ImageMagick into path; false when the tool fails.
bool Convert(const std::string &src, const std::string &opts, const std::string &dst) {
  return RunCommand("convert " + src + " " + opts + " " + dst);
}

}  // namespace

// Each format is written by the tool, decoded by both sides and compared byte for byte as plain
// RGB.
TEST(Peers, BmpAndTgaMatchImageMagick) {
  if (!HaveTool("convert")) GTEST_SKIP() << "ImageMagick not installed";
  std::string src = MakeSource(37, 23), dir = GuiTempDir();
  struct Case {
    const char *file;
    const char *opts;
  } cases[] = {
      {"im24.bmp", "-type TrueColor BMP3:"},
      {"im8.bmp", "-colors 200 -type Palette -compress None BMP3:"},
      {"imv5.bmp", "-type TrueColor BMP:"},
      {"im.tga", "-type TrueColor"},
      {"imrle.tga", "-type TrueColor -compress RLE"},
      {"imgrey.tga", "-colorspace Gray -type Grayscale"},
      {"imgreyrle.tga", "-colorspace Gray -type Grayscale -compress RLE"},
      {"impal.tga", "-colors 50 -type Palette"},
      {"impalrle.tga", "-colors 50 -type Palette -compress RLE"},
      {"imflip.tga", "-type TrueColor -orient TopLeft"},
  };
  for (auto &c : cases) {
    std::string path = dir + "/" + c.file;
    std::string opts = c.opts, dst = path;
    // Options ending in a colon carry an output format that must be joined to the path: "-type
    // TrueColor BMP3:" is split at the last space into the option "-type TrueColor" and the target
    // "BMP3:" + path.
    size_t colon = opts.find(':');
    if (colon != std::string::npos) {
      size_t sp = opts.rfind(' ', colon);
      std::string prefix = opts.substr(sp == std::string::npos ? 0 : sp + 1);
      opts = opts.substr(0, sp == std::string::npos ? 0 : sp);
      dst = prefix + path;
    }
    ASSERT_TRUE(Convert(src, opts, dst)) << c.file;
    // -auto-orient: ImageMagick keeps the stored row order unless asked to apply it.
    Bytes want = PeerRgb("convert " + path + " -auto-orient -depth 8 rgb:-");
    // Also stops here when the peer failed and returned nothing.
    ASSERT_EQ(want.size(), 37u * 23 * 3) << c.file;
    IMG_Image img;
    ASSERT_EQ(IMG_LoadFile(path.c_str(), &img), 1) << c.file;
    EXPECT_EQ(img.width, 37u);
    EXPECT_EQ(img.height, 23u);
    Bytes got;
    // Copies three bytes per pixel and drops a possible alpha byte, since the peer's output has
    // none.
    for (uint32_t i = 0; i < img.width * img.height; i++)
      got.insert(got.end(), img.pixels + i * img.bytesPerPixel,
                 img.pixels + i * img.bytesPerPixel + 3);
    IMG_Free(img.pixels);
    EXPECT_EQ(got, want) << c.file;
  }
}

// The colour and grey files must match djpeg exactly; the CMYK file is only compared within a
// tolerance, against ImageMagick's conversion.
TEST(Peers, JpegMatchesLibjpegItself) {
  if (!HaveTool("convert") || !HaveTool("djpeg")) GTEST_SKIP() << "ImageMagick or djpeg missing";
  std::string src = MakeSource(61, 45), dir = GuiTempDir();
  struct Case {
    const char *file;
    const char *opts;
    bool grey;
  } cases[] = {
      {"c.jpg", "-quality 85", false},
      {"p.jepg", "-quality 70 -interlace JPEG", false},  // progressive, and the "jepg" name
      {"g.jpg", "-colorspace Gray -type Grayscale -quality 90", true},
      {"s.JPG", "-quality 95 -sampling-factor 1x1", false},
  };
  for (auto &c : cases) {
    std::string path = dir + "/" + c.file;
    ASSERT_TRUE(Convert(src, c.opts, "jpg:" + path)) << c.file;
    Bytes want = PeerRgb(std::string("djpeg ") + (c.grey ? "-grayscale -pnm " : "-ppm ") + path);
    // Strip the PNM header (3 lines).
    size_t pos = 0;
    // Stops just behind the third newline. Later bytes equal to a newline are pixel data and must
    // stay; the size check ends the loop when the peer returned nothing.
    for (int nl = 0; nl < 3 && pos < want.size(); pos++)
      if (want[pos] == '\n') nl++;
    want.erase(want.begin(), want.begin() + (long)pos);
    IMG_Image img;
    ASSERT_EQ(IMG_LoadFile(path.c_str(), &img), 1) << c.file;
    ASSERT_EQ(img.bytesPerPixel, 3u);
    Bytes got(img.pixels, img.pixels + img.size);
    IMG_Free(img.pixels);
    if (c.grey) {
      // djpeg writes one byte per grey pixel, while the decoder repeats it in three channels: 61 x
      // 45 = 2745 bytes against 8235.
      ASSERT_EQ(want.size() * 3, got.size()) << c.file;
      for (size_t i = 0; i < want.size(); i++) {
        EXPECT_EQ(got[i * 3], want[i]);
        EXPECT_EQ(got[i * 3 + 2], want[i]);
      }
    } else {
      EXPECT_EQ(got, want) << c.file;
    }
  }
  // CMYK: decoded in four components and converted; close to the source colours.
  std::string cmyk = dir + "/k.jpg";
  ASSERT_TRUE(Convert(src, "-colorspace CMYK -quality 95", "jpg:" + cmyk));
  IMG_Image img;
  ASSERT_EQ(IMG_LoadFile(cmyk.c_str(), &img), 1);
  Bytes ref = PeerRgb("convert " + cmyk + " -colorspace sRGB -depth 8 rgb:-");
  ASSERT_EQ(ref.size(), (size_t)img.size);
  int far = 0;
  // Counts the channel values that differ by more than 12. Of 8235 values, fewer than 8235 / 50 =
  // 164 may do so.
  for (size_t i = 0; i < ref.size(); i++) far += std::abs((int)img.pixels[i] - (int)ref[i]) > 12;
  EXPECT_LT(far, (int)ref.size() / 50);
  IMG_Free(img.pixels);
}

TEST(Jpeg, BrokenFilesEndTheLoadWithZero) {
  if (!HaveTool("convert")) GTEST_SKIP() << "ImageMagick not installed";
  std::string src = MakeSource(40, 30), path = GuiTempDir() + "/b.jpg";
  ASSERT_TRUE(Convert(src, "-quality 80", "jpg:" + path));
  Bytes good = pt_test::ReadBytes(path);
  IMG_Image img;
  // Every prefix: either a clean 0 or a picture of the header's size (a premature end
  // is a warning: the rest of the picture comes out grey).
  for (size_t n = 0; n < good.size(); n += 7) {
    Bytes part(good.begin(), good.begin() + (long)n);
    int ok = IMG_LoadJpegMem(part.data(), (uint32_t)part.size(), &img);
    if (ok) {
      EXPECT_EQ(img.size, 40u * 30 * 3);
    } else {
      // Needed for the IMG_Free below, which runs after failures too and would otherwise free the
      // previous round's buffer again.
      EXPECT_EQ(img.pixels, nullptr);
    }
    IMG_Free(img.pixels);
  }
  Bytes junk = {0xFF, 0xD8, 0xFF, 0xC0, 0, 11, 8, 0, 0, 0, 0, 1};
  EXPECT_EQ(IMG_LoadJpegMem(junk.data(), (uint32_t)junk.size(), &img), 0);
  // No data at all is answered with 0 as well.
  EXPECT_EQ(IMG_LoadJpegMem(nullptr, 0, &img), 0);
}
