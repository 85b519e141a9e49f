// guib_stretch.cpp - c_GUIB_Bitmap::Stretch: area-weighted resampling in integers.
//
// Along one axis with source length S and target length T, source pixel i covers
// [i*T, (i+1)*T) and target pixel j covers [j*S, (j+1)*S); the weights are the overlaps,
// multiplied for the two axes. When one source pixel covers a whole target pixel on an
// axis it counts with weight 1 and divisor 1 (the pixel is copied unchanged); otherwise
// the divisor is S (the weights along the axis add up to S). Enlarging one axis while
// shrinking the other goes through a temporary buffer, enlarging first.
#include <cstring>

#include "guib_bitmap.h"
#include "rt.h"

namespace {

struct Tap {
  uint32_t first;  // offset into the weight array
  uint32_t count;
  uint64_t divisor;
};

struct Axis {
  Tap *taps = nullptr;
  uint32_t *index = nullptr;
  uint64_t *weight = nullptr;
  bool Build(uint32_t S, uint32_t T);
  ~Axis() {
    RT_Free(taps);
    RT_Free(index);
    RT_Free(weight);
  }
};

bool Axis::Build(uint32_t S, uint32_t T) {
  // Every target pixel overlaps at most S / T + 2 source pixels.
  uint64_t cap = (uint64_t)T * ((S + T - 1) / T + 2);
  taps = (Tap *)RT_Alloc((size_t)T * sizeof(Tap), "Stretch: taps", "GUIB");
  index = (uint32_t *)RT_Alloc((size_t)cap * sizeof(uint32_t), "Stretch: taps", "GUIB");
  weight = (uint64_t *)RT_Alloc((size_t)cap * sizeof(uint64_t), "Stretch: taps", "GUIB");
  if (!taps || !index || !weight) return false;
  uint32_t n = 0;
  for (uint32_t j = 0; j < T; j++) {
    uint64_t lo = (uint64_t)j * S, hi = lo + S;
    uint32_t i0 = (uint32_t)(lo / T), i1 = (uint32_t)((hi - 1) / T);
    taps[j].first = n;
    for (uint32_t i = i0; i <= i1 && i < S; i++) {
      uint64_t a = (uint64_t)i * T, b = a + T;
      uint64_t w = (b < hi ? b : hi) - (a > lo ? a : lo);
      index[n] = i;
      weight[n] = w;
      n++;
    }
    taps[j].count = n - taps[j].first;
    if (taps[j].count == 1) {
      weight[taps[j].first] = 1;
      taps[j].divisor = 1;
    } else {
      taps[j].divisor = S;
    }
  }
  return true;
}

// Resamples src (sw x sh) into dst (dw x dh).
bool Resample(const uint32_t *src, uint32_t sw, uint32_t sh, uint32_t *dst, uint32_t dw,
              uint32_t dh) {
  Axis ax, ay;
  if (!ax.Build(sw, dw) || !ay.Build(sh, dh)) return false;
  for (uint32_t y = 0; y < dh; y++) {
    const Tap &ty = ay.taps[y];
    for (uint32_t x = 0; x < dw; x++) {
      const Tap &tx = ax.taps[x];
      uint64_t sum[4] = {0, 0, 0, 0};
      for (uint32_t b = 0; b < ty.count; b++) {
        uint64_t wy = ay.weight[ty.first + b];
        const uint32_t *row = src + (size_t)ay.index[ty.first + b] * sw;
        for (uint32_t a = 0; a < tx.count; a++) {
          uint64_t w = wy * ax.weight[tx.first + a];
          uint32_t p = row[ax.index[tx.first + a]];
          sum[0] += w * (p & 0xFF);
          sum[1] += w * ((p >> 8) & 0xFF);
          sum[2] += w * ((p >> 16) & 0xFF);
          sum[3] += w * (p >> 24);
        }
      }
      uint64_t div = tx.divisor * ty.divisor;
      dst[(size_t)y * dw + x] = (uint32_t)(sum[0] / div) | (uint32_t)(sum[1] / div) << 8 |
                                (uint32_t)(sum[2] / div) << 16 | (uint32_t)(sum[3] / div) << 24;
    }
  }
  return true;
}

}  // namespace

void c_GUIB_Bitmap::Stretch(int32_t width, int32_t height) {
  if (width <= 0 || height <= 0 || !m_pixels) return;
  if (width == m_width && height == m_height) return;
  if ((uint64_t)width * height > GUIB_MAX_PIXELS) return;
  uint32_t w = (uint32_t)m_width, h = (uint32_t)m_height;
  uint32_t nw = (uint32_t)width, nh = (uint32_t)height;
  uint32_t *out = (uint32_t *)RT_Alloc((size_t)nw * nh * 4, "Bitmap data", "GUIB");
  if (!out) return;
  bool ok;
  if ((nw > w && nh < h) || (nw <= w && nh > h)) {
    // Mixed: enlarge along the growing axis first, then shrink the other.
    uint32_t tw = nw > w ? nw : w, th = nw > w ? h : nh;
    if ((uint64_t)tw * th > GUIB_MAX_PIXELS) {
      RT_Free(out);
      return;
    }
    uint32_t *tmp = (uint32_t *)RT_Alloc((size_t)tw * th * 4, "Stretch: tmp bitmap", "GUIB");
    ok = tmp && Resample(m_pixels, w, h, tmp, tw, th) && Resample(tmp, tw, th, out, nw, nh);
    RT_Free(tmp);
  } else {
    ok = Resample(m_pixels, w, h, out, nw, nh);
  }
  if (!ok) {
    RT_Free(out);
    return;
  }
  RT_Free(m_pixels);
  m_pixels = out;
  m_width = width;
  m_height = height;
}
