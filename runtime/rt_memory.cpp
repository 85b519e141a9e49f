// rt_memory.cpp - memory blocks, start/stop, trace hooks and the two rounding helpers.
//
// Blocks come from the C allocator; label and tag exist for diagnostics only. The
// rounding helpers switch the floating-point rounding mode for one operation and put
// the previous mode back, so the caller's mode is never disturbed.
#include <atomic>
#include <cfenv>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "rt.h"

void *RT_Alloc(size_t size, const char *label, const char *tag) {
  return std::malloc(size ? size : 1);
}

void *RT_AllocZero(size_t size, const char *label, const char *tag) {
  return std::calloc(size ? size : 1, 1);
}

void RT_Free(void *block) { std::free(block); }

void RT_Fill(void *dst, uint32_t unit, uint32_t count, uint32_t value) {
  if (!dst) return;
  if (unit == 4) {
    uint8_t b[4] = {(uint8_t)value, (uint8_t)(value >> 8), (uint8_t)(value >> 16),
                    (uint8_t)(value >> 24)};
    uint8_t *d = (uint8_t *)dst;
    for (uint32_t i = 0; i < count; i++, d += 4) std::memcpy(d, b, 4);
  } else if (unit == 2) {
    uint8_t b[2] = {(uint8_t)value, (uint8_t)(value >> 8)};
    uint8_t *d = (uint8_t *)dst;
    for (uint32_t i = 0; i < count; i++, d += 2) std::memcpy(d, b, 2);
  } else {
    std::memset(dst, (int)(value & 0xFF), count);
  }
}

void RT_Zero(void *dst, size_t bytes) {
  if (dst && bytes) std::memset(dst, 0, bytes);
}

void RT_Copy(void *dst, const void *src, size_t bytes) {
  if (!dst || !src) return;
  // Forward, four bytes at a time, then the rest; overlap safe when dst < src.
  uint8_t *d = (uint8_t *)dst;
  const uint8_t *s = (const uint8_t *)src;
  size_t i = 0;
  for (; i + 4 <= bytes; i += 4) {
    uint8_t t[4];
    std::memcpy(t, s + i, 4);
    std::memcpy(d + i, t, 4);
  }
  for (; i < bytes; i++) d[i] = s[i];
}

void RT_MoveUp(void *dst, const void *src, size_t bytes) {
  if (!dst || !src) return;
  uint8_t *d = (uint8_t *)dst;
  const uint8_t *s = (const uint8_t *)src;
  while (bytes) {
    bytes--;
    d[bytes] = s[bytes];
  }
}

// ---------------------------------------------------------------------------
// Start and stop
// ---------------------------------------------------------------------------
static std::atomic<int> g_started{0};
static RT_Settings g_settings;

uint32_t RT_Start(const RT_Settings *settings) {
  int expected = 0;
  if (!g_started.compare_exchange_strong(expected, 1)) return 1;
  if (settings)
    g_settings = *settings;
  else
    g_settings = RT_Settings{0, nullptr, nullptr};
  std::srand(RT_GetTicks());
  return 0;
}

void RT_Stop() { g_started = 0; }

int RT_IsStarted() { return g_started.load(); }

void RT_Trace(const char *tag, uint32_t number, const char *text) {}

// ---------------------------------------------------------------------------
// Numbers
// ---------------------------------------------------------------------------
float RT_Trunc(float value) {
  const int saved = std::fegetround();
  std::fesetround(FE_TOWARDZERO);
  volatile float v = value;
  float r = std::nearbyintf(v);
  std::fesetround(saved);
  return r;
}

int32_t RT_Round(float value) {
  const int saved = std::fegetround();
  std::fesetround(FE_TONEAREST);
  volatile float v = value;
  float r = std::nearbyintf(v);
  std::fesetround(saved);
  // Out of range and NaN give the integer-indefinite value, as the x87 store does.
  if (!(r >= -2147483648.0f && r < 2147483648.0f)) return INT32_MIN;
  return (int32_t)r;
}
