// Thumbnail: block averages of a 640 x 480 viewport, the row order by driver name, other
// bit depths, small viewports, and the viewport released on every path.
#include <gmock/gmock.h>

#include "se_stages.h"
#include "stage_fixture.h"

namespace {

using ::testing::ElementsAre;

// Drives SE_MakeThumbnail over a made-up viewport whose colours encode their own position, so each
// averaged byte can be worked out from its source columns and rows. Viewport sets size, depth,
// driver name and pixels in host, the stage fills dest with three bytes for each of 64 x 64
// pixels, and Mean or Zero judges the result. Most tests call the stage without DoExport, so the
// constructor hands host to exp; the last one runs a whole export.
struct Thumb : ::testing::Test {
  MemHost host;
  MemSystem sys;
  QmxExporter exp{sys};
  std::vector<uint8_t> dest = std::vector<uint8_t>(kQmxThumbSize, 0);
  Thumb() { exp.ip = &host; }
  void Viewport(int w, int h, int bpp = 32, const std::string &driver = "Direct3D") {
    host.viewport.width = w, host.viewport.height = h, host.viewport.bpp = bpp;
    host.viewport.driver = driver;
    host.viewport.pixels.resize(size_t(w) * size_t(h));
    // blue = column, green = row (both low bytes), red = row / 4
    for (int y = 0; y < h; y++)
      for (int x = 0; x < w; x++)
        host.viewport.pixels[size_t(y) * size_t(w) + size_t(x)] =
            uint32_t(x & 0xFF) | uint32_t(y & 0xFF) << 8 | uint32_t((y / 4) & 0xFF) << 16;
  }
  bool Zero() const {
    for (uint8_t b : dest)
      if (b) return false;
    return true;
  }
};

// Average of a channel over columns x0..x1 and rows y0..y1 (top row 0), truncated.
uint8_t Mean(int x0, int x1, int y0, int y1, int ch) {
  // n counts the pixels visited, and the integer division drops the fraction: columns 630 to 639
  // become 118 to 127 after the mask, mean 122.5, so blue is 122.
  uint32_t sum = 0, n = 0;
  for (int y = y0; y <= y1; y++)
    for (int x = x0; x <= x1; x++, n++) sum += ch == 0 ? (x & 0xFF) : ch == 1 ? (y & 0xFF) : y / 4;
  return uint8_t(sum / n);
}

TEST_F(Thumb, BlocksOf640By480) {
  for (const char *driver : {"Direct3D", "OpenGL", "Software Z-Buffer"}) {
    Viewport(640, 480, 32, driver);
    // Cleared for each driver, so a call that writes nothing can't pass on the bytes of the one
    // before.
    std::fill(dest.begin(), dest.end(), 0);
    ASSERT_EQ(SE_MakeThumbnail(exp, dest.data()), 12288u) << driver;
    EXPECT_EQ(host.viewportsOut, 0);
    // (63, 63): columns 630 to 639 of rows 472 to 478 (sy = 7.5, blocks 10 x 7)
    const uint8_t *p = &dest[3 * (63 * 64 + 63)];
    EXPECT_EQ(p[0], Mean(630, 639, 472, 478, 0)) << driver;
    EXPECT_EQ(p[1], Mean(630, 639, 472, 478, 1)) << driver;
    EXPECT_EQ(p[2], Mean(630, 639, 472, 478, 2)) << driver;
    // (0, 0) and (5, 3): x0 = 50, y0 = 22 (3 x 7.5 truncated)
    EXPECT_EQ(dest[1], Mean(0, 9, 0, 6, 1));
    const uint8_t *q = &dest[3 * (3 * 64 + 5)];
    EXPECT_EQ(q[0], Mean(50, 59, 22, 28, 0));
    // Rows 22 to 28 divided by 4 give 5, 5, 6, 6, 6, 6, 7: 41 over 7 rows, truncated to 5.
    EXPECT_EQ(q[2], Mean(50, 59, 22, 28, 2));
  }
  EXPECT_TRUE(sys.boxes.empty());
}

TEST_F(Thumb, OtherDepthsGiveTheMessageAndZeros) {
  for (int bpp : {16, 24}) {
    Viewport(640, 480, bpp);
    sys.boxes.clear();
    EXPECT_EQ(SE_MakeThumbnail(exp, dest.data()), 0u);
    EXPECT_TRUE(Zero());
    EXPECT_THAT(std::vector<std::string>{sys.boxes.at(0).text},
                ElementsAre("Thumbnails are for the present supported only for 32 bpp"));
    EXPECT_EQ(sys.boxes[0].caption, "Msg");
    EXPECT_EQ(sys.boxes[0].style, uint32_t(kMbOk));
    EXPECT_EQ(host.viewportsOut, 0);
  }
}

TEST_F(Thumb, SmallOrMissingViewportsGiveZeros) {
  // The first two sizes fall one short of 64 on one side only, which tests each limit apart; 64 x
  // 64 below is accepted.
  for (auto [w, h] : {std::pair{63, 480}, std::pair{640, 63}, std::pair{1, 1}}) {
    Viewport(w, h);
    EXPECT_EQ(SE_MakeThumbnail(exp, dest.data()), 0u) << w << "x" << h;
    EXPECT_TRUE(Zero());
    EXPECT_EQ(host.viewportsOut, 0);
  }
  Viewport(64, 64);
  EXPECT_EQ(SE_MakeThumbnail(exp, dest.data()), 12288u);
  EXPECT_EQ(dest[3 * (10 * 64 + 20)], 20);  // one-pixel blocks
  // dest still holds the picture of the 64 x 64 call, so the zeros below show that a failing call
  // clears the buffer itself.
  host.hasViewport = false;
  EXPECT_EQ(SE_MakeThumbnail(exp, dest.data()), 0u);
  EXPECT_TRUE(Zero());
  EXPECT_TRUE(sys.boxes.empty());
}

TEST_F(Thumb, ExportWritesItAtOffset16) {
  pt_test::TempDir dir;
  host.dirs[kPlugCfgDir] = dir.path;
  Viewport(128, 64);
  std::string out = dir.File("t.qmx");
  QmxExporter e(sys);
  ASSERT_EQ(e.DoExport(out.c_str(), nullptr, &host, 1, 0x200), 1);
  std::vector<uint8_t> b = pt_test::ReadBytes(out);
  ASSERT_GT(b.size(), 16u + kQmxThumbSize);
  EXPECT_EQ(b[16 + 3 * 5], 10);  // pixel (5, 0): columns 10 and 11, mean 10
  EXPECT_EQ(host.viewportsOut, 0);
}

}  // namespace
