// Thumbnail of the active viewport: the 32-bit image of its graphics window reduced to
// 64 x 64 pixels (blue, green, red; top row first) by averaging blocks of pixels. Images
// of other depths, viewports smaller than 64 pixels and malformed images give no
// thumbnail; the image and the viewport are released on every path.
#include <new>
#include <vector>

#include "qmx_format.h"
#include "se_stages.h"

namespace {

constexpr int kBitmapInfoSize = 40;

int32_t GetI32(const uint8_t *p) { return int32_t(RT_GetLE32(p)); }

// Reduces the image (header and pixels, size bytes) into dest. Returns 12288 or 0.
uint32_t Reduce(QmxExporter &exp, HostGraphicsWindow *gw, uint8_t *dest) {
  const char *driver = gw->getDriverString();
  bool reversed = driver && (driver[0] == 'O' || driver[0] == 'S');
  int size = 0;
  if (!gw->getDIB(nullptr, &size) || size < kBitmapInfoSize) return 0;
  std::vector<uint8_t> image, work;
  try {
    image.assign(size_t(size), 0);
  } catch (const std::bad_alloc &) {
    return 0;
  }
  int got = size;
  if (!gw->getDIB(image.data(), &got)) return 0;
  const int32_t w = GetI32(&image[4]), h = GetI32(&image[8]);
  const uint32_t bits = RT_GetLE16(&image[14]);
  if (bits != 32) {
    exp.Message("Thumbnails are for the present supported only for 32 bpp", "Msg", kMbOk);
    return 0;
  }
  const size_t dataSize = size_t(size) - kBitmapInfoSize;
  // Blocks need at least one pixel each way, and the pixels must all be there.
  if (w < 64 || h < 64 || uint64_t(w) * uint64_t(h) * 4 > dataSize) return 0;
  try {
    work.assign(dataSize, 0);
  } catch (const std::bad_alloc &) {
    return 0;
  }
  const size_t row = size_t(w) * 4;
  const uint8_t *pixels = image.data() + kBitmapInfoSize;
  for (int32_t r = 0; r < h; r++) {
    int32_t src = reversed ? h - 1 - r : r;
    std::copy(pixels + size_t(src) * row, pixels + size_t(src + 1) * row, work.begin() + r * row);
  }
  // Pack to 3 bytes per pixel in place.
  const size_t count = dataSize / 4;
  for (size_t i = 0; i < count; i++)
    for (int c = 0; c < 3; c++) work[3 * i + c] = work[4 * i + c];

  const float sx = float(w) * 0.015625f, sy = float(h) * 0.015625f;
  const int bw = int(sx), bh = int(sy);
  const size_t limit = dataSize / 3;
  float fy = 0;
  for (int y = 0; y < 64; y++, fy += sy) {
    const int y0 = int(fy);
    float fx = 0;
    for (int x = 0; x < 64; x++, fx += sx) {
      const int x0 = int(fx);
      uint32_t sum[3] = {0, 0, 0};
      for (int r = y0; r < y0 + bh; r++)
        for (int c = x0; c < x0 + bw; c++) {
          size_t idx = size_t(r) * size_t(w) + size_t(c);
          if (idx >= limit) idx = limit - 1;
          for (int k = 0; k < 3; k++) sum[k] += work[3 * idx + k];
        }
      uint8_t *d = dest + 3 * (size_t(y) * 64 + size_t(x));
      for (int k = 0; k < 3; k++) d[k] = uint8_t(sum[k] / uint32_t(bw * bh));
    }
  }
  return uint32_t(kQmxThumbSize);
}

}  // namespace

uint32_t SE_MakeThumbnail(QmxExporter &exp, uint8_t *dest) {
  if (!exp.ip || !dest) return 0;
  HostViewport *vp = exp.ip->GetActiveViewport();
  HostGraphicsWindow *gw = vp ? vp->getGW() : nullptr;
  uint32_t r = gw ? Reduce(exp, gw, dest) : 0;
  if (vp) exp.ip->ReleaseViewport(vp);
  if (r == 0) std::fill(dest, dest + kQmxThumbSize, 0);
  return r;
}
