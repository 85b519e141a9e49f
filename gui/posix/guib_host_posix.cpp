// guib_host_posix.cpp - presentation in the posix build: the virtual host's screen is a
// GUIB_Screen in memory that tests read back.
#include <cstring>

#include "guib_host.h"

int GUIB_HostPresent(uintptr_t device, int32_t x, int32_t y, int32_t width, int32_t height,
                     const uint32_t *rows) {
  GUIB_Screen *s = (GUIB_Screen *)device;
  if (!s || !s->pixels || !rows || width <= 0 || height <= 0) return 0;
  s->presents++;
  for (int32_t r = 0; r < height; r++) {
    int64_t sy = (int64_t)y + r;
    if (sy < 0 || sy >= s->height) continue;
    const uint32_t *src = rows + (size_t)(height - 1 - r) * width;  // bottom-up block
    int64_t x0 = x < 0 ? 0 : x, x1 = (int64_t)x + width;
    if (x1 > s->width) x1 = s->width;
    if (x0 >= x1) continue;
    memcpy(s->pixels + (size_t)sy * s->width + x0, src + (x0 - x), (size_t)(x1 - x0) * 4);
  }
  return 1;
}
