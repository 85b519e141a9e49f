// Bitmaps: blending, lines, clipping of copies, frames, stretching, recolouring,
// presentation on the virtual host's screen and the BMP writer.
#include <gtest/gtest.h>

#include "gui_fixture.h"
#include "guib_host.h"
#include "img.h"

namespace {

c_GUIB_Bitmap *Filled(int w, int h, uint32_t c) {
  c_GUIB_Bitmap *b = new c_GUIB_Bitmap(w, h);
  b->SetColor(c);
  b->FillRect(0, 0, w, h);
  return b;
}

std::vector<std::pair<int, int>> SetPixels(c_GUIB_Bitmap *b, uint32_t c) {
  std::vector<std::pair<int, int>> v;
  for (int y = 0; y < b->Height(); y++)
    for (int x = 0; x < b->Width(); x++)
      if (b->GetPixel(x, y) == c) v.push_back({x, y});
  return v;
}

}  // namespace

TEST(Bitmap, BlendRule) {
  struct Case {
    uint32_t s, t, want;
  } cases[] = {
      {0x80FF0000, 0xFF000000, 0xFF800000},  // (255 * 129) >> 8 = 128, target alpha kept
      {0x00123456, 0xFF654321, 0xFF654321},  // transparent source: unchanged
      {0xFF123456, 0x80654321, 0xFF123456},  // opaque source: copied, alpha included
      {0x40123456, 0x00654321, 0x40123456},  // transparent target: copied exactly
      {0x80FFFFFF, 0x80000000, 0x80808080},  // white at 128 over black at 128
      {0x01FFFFFF, 0xFF000000, 0xFF010101},  // (255 * 2) >> 8 = 1
  };
  for (auto &c : cases) {
    c_GUIB_Bitmap *s = Filled(1, 1, c.s), *t = Filled(1, 1, c.t);
    s->BlendTo(t, 0, 0, 0, 0, 1, 1);
    EXPECT_EQ(t->GetPixel(0, 0), c.want) << std::hex << c.s << " over " << c.t;
    EXPECT_EQ(GUIB_BlendPixel(c.s, c.t), c.want);
    s->Release();
    t->Release();
  }
}

TEST(Bitmap, LineStepping) {
  struct Case {
    int x1, y1, x2, y2;
    std::vector<std::pair<int, int>> want;  // sorted by y, then x
  } cases[] = {
      // The row changes at the end of each run.
      {0,
       0,
       10,
       1,
       {{0, 0}, {1, 0}, {2, 0}, {3, 0}, {4, 0}, {5, 0}, {6, 0}, {7, 0}, {8, 0}, {9, 0}, {10, 1}}},
      {10,
       1,
       0,
       0,
       {{0, 0}, {1, 0}, {2, 0}, {3, 0}, {4, 0}, {5, 0}, {6, 0}, {7, 0}, {8, 0}, {9, 0}, {10, 1}}},
      {-5, 5, 5, 5, {{0, 5}, {1, 5}, {2, 5}, {3, 5}, {4, 5}, {5, 5}}},  // clipped on the left
      {3, 3, 3, 3, {{3, 3}}},
      {0, 0, 2, 2, {{0, 0}, {1, 1}, {2, 2}}},
      {1, 0, 0, 3, {{1, 0}, {1, 1}, {1, 2}, {0, 3}}},  // steep: x moves at the end of its run
      {5,
       -3,
       5,
       20,
       {{5, 0},
        {5, 1},
        {5, 2},
        {5, 3},
        {5, 4},
        {5, 5},
        {5, 6},
        {5, 7},
        {5, 8},
        {5, 9},
        {5, 10},
        {5, 11}}},
      {-5, -5, -1, 20, {}},  // both ends left of the bitmap
      {20, 0, 30, 5, {}},
  };
  for (auto &c : cases) {
    c_GUIB_Bitmap *b = Filled(12, 12, 0);
    b->SetColor(0xFFFFFFFF);
    b->DrawLine(c.x1, c.y1, c.x2, c.y2);
    EXPECT_EQ(SetPixels(b, 0xFFFFFFFF), c.want)
        << c.x1 << "," << c.y1 << " " << c.x2 << "," << c.y2;
    b->Release();
  }
}

TEST(Bitmap, LinesStayInsideAnyBitmap) {
  // Far-away and degenerate end points on thin bitmaps never write outside (ASan watches).
  const int sizes[][2] = {{1, 1}, {1, 9}, {9, 1}, {7, 5}};
  const int ends[] = {-100000, -7, -1, 0, 1, 3, 8, 100000, 2000000000};
  for (auto &sz : sizes) {
    c_GUIB_Bitmap *b = Filled(sz[0], sz[1], 0);
    b->SetColor(0xFFFFFFFF);
    for (int a : ends)
      for (int c : ends) {
        b->DrawLine(a, c, c, a);
        b->DrawLine(a, -c, c, 3);
      }
    b->Release();
  }
}

TEST(Bitmap, CopyAndBlendClipping) {
  struct Case {
    int x, y, sx, sy, w, h;
    int firstTx, firstTy;  // first target pixel written
    uint32_t firstSource;  // source pixel value expected there
    int written;
  } cases[] = {
      {-3, 0, 0, 0, 5, 1, 0, 0, 3, 2},   // x = -3: source column 3 lands in target column 0
      {0, -2, 0, 0, 1, 5, 0, 0, 20, 3},  // y = -2: source row 2 at target row 0
      {8, 0, 0, 0, 5, 1, 8, 0, 0, 1},    // cut by the target's right edge
      {0, 0, 3, 0, 10, 1, 0, 0, 3, 2},   // cut by the source's right edge
      {0, 0, 10, 10, 3, 3, 0, 0, 0, 0},  // source rectangle outside
      {20, 0, 0, 0, 3, 3, 0, 0, 0, 0},   // target rectangle outside
  };
  for (int blend = 0; blend < 2; blend++)
    for (auto &c : cases) {
      c_GUIB_Bitmap *s = new c_GUIB_Bitmap(5, 5), *t = Filled(10, 10, 0xFF000000);
      for (int y = 0; y < 5; y++)
        for (int x = 0; x < 5; x++) s->SetPixel(x, y, 0xFF000000u | (uint32_t)(y * 10 + x));
      if (blend)
        s->BlendTo(t, c.x, c.y, c.sx, c.sy, c.w, c.h);
      else
        s->CopyTo(t, c.x, c.y, c.sx, c.sy, c.w, c.h);
      int written = 0;
      for (int y = 0; y < 10; y++)
        for (int x = 0; x < 10; x++) written += t->GetPixel(x, y) != 0xFF000000u;
      // Pixel value 0 (source 0,0) is indistinguishable from the fill; count the rest.
      if (c.written) {
        EXPECT_EQ(t->GetPixel(c.firstTx, c.firstTy), 0xFF000000u | c.firstSource)
            << blend << " " << c.x << "," << c.y;
      }
      EXPECT_EQ(written, c.written) << blend << " " << c.x << "," << c.y;
      s->Release();
      t->Release();
    }
}

TEST(Bitmap, FramesAndFills) {
  c_GUIB_Bitmap *b = Filled(6, 6, 0);
  b->SetColor(0xFF0000FF);
  b->FrameFillRect({1, 1, 3, 3}, 0xFF00FF00);  // 2 x 2: frame only
  EXPECT_EQ(SetPixels(b, 0xFF0000FF).size(), 4u);
  EXPECT_TRUE(SetPixels(b, 0xFF00FF00).empty());
  b->FrameFillRect({0, 0, 6, 5}, 0xFF00FF00);
  EXPECT_EQ(b->GetPixel(5, 4), 0xFF0000FFu);
  EXPECT_EQ(b->GetPixel(1, 1), 0xFF00FF00u);
  EXPECT_EQ(b->GetPixel(4, 3), 0xFF00FF00u);
  EXPECT_EQ(b->GetPixel(0, 5), 0u);
  EXPECT_EQ(SetPixels(b, 0xFF00FF00).size(), 4u * 3u);
  b->SetColor(0x12345678);
  b->FillRect(4, 4, 2, 9);  // empty: nothing
  b->FillRect(-5, 5, 100, 100);
  EXPECT_EQ(SetPixels(b, 0x12345678).size(), 6u);
  b->Recolor(-1, -1, 3, 100, 0xFFABCDEF);
  EXPECT_EQ(b->GetPixel(0, 5), 0x12ABCDEFu);  // alpha kept
  EXPECT_EQ(b->GetPixel(3, 5), 0x12345678u);
  EXPECT_EQ(b->GetPixel(-1, 0), 0xFF000000u);
  b->SetPixel(6, 0, 1);  // outside: ignored
  b->Release();
}

TEST(Bitmap, StretchAreaWeights) {
  // 2 x 2 to 1 x 1: truncated mean per channel, alpha included.
  c_GUIB_Bitmap *b = new c_GUIB_Bitmap(2, 2);
  b->SetPixel(0, 0, 0xFF000000);
  b->SetPixel(1, 0, 0xFF010203);
  b->SetPixel(0, 1, 0x00FFFFFF);
  b->SetPixel(1, 1, 0x0A0A0A0A);
  b->Stretch(1, 1);
  EXPECT_EQ(b->Width(), 1);
  uint32_t want = ((0xFF + 0xFF + 0 + 0x0A) / 4) << 24 | ((0 + 1 + 0xFF + 0x0A) / 4) << 16 |
                  ((0 + 2 + 0xFF + 0x0A) / 4) << 8 | ((0 + 3 + 0xFF + 0x0A) / 4);
  EXPECT_EQ(b->GetPixel(0, 0), want);
  uint32_t *before = b->GetPixels();
  b->Stretch(1, 1);  // same size: nothing
  EXPECT_EQ(b->GetPixels(), before);
  b->Stretch(0, 5);
  EXPECT_EQ(b->Width(), 1);
  b->Release();

  // Enlarging 2 -> 3 along x: the middle pixel straddles both sources, weights 1 and 1
  // over S = 2; the outer ones are copied.
  b = new c_GUIB_Bitmap(2, 1);
  b->SetPixel(0, 0, 0xFF000010);
  b->SetPixel(1, 0, 0xFF000021);
  b->Stretch(3, 1);
  EXPECT_EQ(b->GetPixel(0, 0), 0xFF000010u);
  EXPECT_EQ(b->GetPixel(1, 0), 0xFF000018u);  // (0x10 + 0x21) / 2
  EXPECT_EQ(b->GetPixel(2, 0), 0xFF000021u);
  b->Release();

  // Shrinking 3 -> 2: target 0 covers source 0 fully (weight 2) and half of 1 (weight 1).
  b = new c_GUIB_Bitmap(3, 1);
  b->SetPixel(0, 0, 0xFF000000 | 30);
  b->SetPixel(1, 0, 0xFF000000 | 60);
  b->SetPixel(2, 0, 0xFF000000 | 91);
  b->Stretch(2, 1);
  EXPECT_EQ(b->GetPixel(0, 0) & 0xFF, (30u * 2 + 60) / 3);
  EXPECT_EQ(b->GetPixel(1, 0) & 0xFF, (60u + 91 * 2) / 3);
  b->Release();
}

TEST(Bitmap, StretchKeepsUniformColourAtAnyShape) {
  // A uniform picture stays uniform through every path (direct, and both mixed paths
  // through the temporary buffer), including 1 x N and N x 1.
  const int sizes[][2] = {{1, 1}, {1, 7}, {7, 1}, {5, 3}, {3, 5}, {13, 2}, {2, 13}};
  for (auto &from : sizes)
    for (auto &to : sizes) {
      c_GUIB_Bitmap *b = Filled(from[0], from[1], 0x80406080);
      b->Stretch(to[0], to[1]);
      ASSERT_EQ(b->Width(), to[0]);
      ASSERT_EQ(b->Height(), to[1]);
      EXPECT_EQ(SetPixels(b, 0x80406080).size(), (size_t)(to[0] * to[1]))
          << from[0] << "x" << from[1] << " -> " << to[0] << "x" << to[1];
      b->Release();
    }
}

TEST(Bitmap, PresentClipsToTheBitmap) {
  uint32_t pix[20 * 10] = {};
  GUIB_Screen screen = {20, 10, pix, 0};
  c_GUIB_Bitmap *b = new c_GUIB_Bitmap(4, 3);
  for (int y = 0; y < 3; y++)
    for (int x = 0; x < 4; x++) b->SetPixel(x, y, 0xFF000000u | (uint32_t)(y * 16 + x + 1));
  b->Present((uintptr_t)&screen, 5, 2, {2, 1, 10, 10});  // only {2,1,4,3} is inside
  EXPECT_EQ(screen.presents, 1u);
  std::vector<std::pair<int, int>> got;
  for (int y = 0; y < 10; y++)
    for (int x = 0; x < 20; x++)
      if (pix[y * 20 + x]) got.push_back({x, y});
  EXPECT_EQ(got, (std::vector<std::pair<int, int>>{{5, 2}, {6, 2}, {5, 3}, {6, 3}}));
  EXPECT_EQ(pix[2 * 20 + 5], 0xFF000000u | (1 * 16 + 2 + 1));
  EXPECT_EQ(pix[3 * 20 + 6], 0xFF000000u | (2 * 16 + 3 + 1));
  b->Present((uintptr_t)&screen, 0, 0, {4, 0, 8, 3});  // nothing inside
  EXPECT_EQ(screen.presents, 1u);
  b->Release();
}

TEST(Bitmap, WithoutPixelsEverythingIsANoOp) {
  c_GUIB_Bitmap *big = new c_GUIB_Bitmap(1 << 20, 1 << 20);  // refused: too many pixels
  EXPECT_EQ(big->GetPixels(), nullptr);
  EXPECT_EQ(big->Width(), 1 << 20);
  c_GUIB_Bitmap *t = Filled(4, 4, 0xFF112233);
  big->FillRect(0, 0, 10, 10);
  big->DrawLine(0, 0, 5, 5);
  big->CopyTo(t, 0, 0, 0, 0, 4, 4);
  big->BlendTo(t, 0, 0, 0, 0, 4, 4);
  t->CopyTo(big, 0, 0, 0, 0, 4, 4);
  big->Stretch(3, 3);
  big->Recolor(0, 0, 4, 4, 0);
  EXPECT_EQ(big->GetPixel(0, 0), 0xFF000000u);
  EXPECT_EQ(t->GetPixel(3, 3), 0xFF112233u);
  c_GUIB_Bitmap copy(*big);
  EXPECT_EQ(copy.GetPixels(), nullptr);
  big->Release();
  t->Release();
}

TEST(Bitmap, BmpWriterRoundTrip) {
  c_GUIB_Bitmap *b = new c_GUIB_Bitmap(5, 3);
  for (int y = 0; y < 3; y++)
    for (int x = 0; x < 5; x++)
      b->SetPixel(x, y, 0xFF000000u | (uint32_t)(x * 40) << 16 | (uint32_t)(y * 80) << 8 | 7);
  uint8_t *data;
  uint32_t size;
  ASSERT_EQ(GUIB_EncodeBmp(b, &data, &size), 0u);
  ASSERT_EQ(size, 54u + 5 * 3 * 4);
  EXPECT_EQ(data[0], 'B');
  EXPECT_EQ(data[28], 32);
  // Bottom row first, bytes B, G, R, A.
  EXPECT_EQ(data[54 + 0], 7);
  EXPECT_EQ(data[54 + 1], 160);
  EXPECT_EQ(data[54 + 2], 0);
  RT_Free(data);
  if (HaveTool("convert")) {
    std::string bmp = GuiTempDir() + "/writer.bmp", txt = GuiTempDir() + "/writer.txt";
    ASSERT_EQ(GUIB_SaveBmp(b, bmp.c_str()), 0u);
    ASSERT_TRUE(RunCommand("convert " + bmp + " -depth 8 rgb:" + txt));
    std::vector<uint8_t> rgb = pt_test::ReadBytes(txt);
    ASSERT_EQ(rgb.size(), 5u * 3 * 3);
    for (int y = 0; y < 3; y++)
      for (int x = 0; x < 5; x++) {
        uint32_t p = b->GetPixel(x, y);
        const uint8_t *q = &rgb[(y * 5 + x) * 3];
        EXPECT_EQ(q[0], (p >> 16) & 0xFF);
        EXPECT_EQ(q[1], (p >> 8) & 0xFF);
        EXPECT_EQ(q[2], p & 0xFF);
      }
  }
  b->Release();
}
