// Scene image storage: a zero-filled block that doubles when a write passes its end.
// Allocation failure is kept as a state instead of an exception.
#include "qmx_image.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

// Keeps a growing byte image with a write offset and a high mark for the end of written data. The
// Put calls go through Span, which calls Ensure for room. A failure sticks until Release, and
// later writes do nothing but still advance the offset.
float QMX_GetF32(const uint8_t *p) {
  uint32_t v = RT_GetLE32(p);
  float f;
  std::memcpy(&f, &v, 4);
  return f;
}

void QMX_PutF32(uint8_t *p, float f) {
  uint32_t v;
  std::memcpy(&v, &f, 4);
  RT_PutLE32(p, v);
}

int QmxImage::Reserve(size_t initial) {
  Release();
  if (initial && !Grow(initial)) {
    failed_ = true;
    return 0;
  }
  return 1;
}

void QmxImage::Release() {
  bytes_.reset();
  size_ = capacity_ = 0;
  offset_ = high_ = 0;
  failed_ = false;
}

bool QmxImage::Grow(size_t capacity) {
  void *p = std::realloc(bytes_.get(), capacity);
  if (!p) return false;
  // realloc has already taken over the old block, so ownership is dropped without freeing it; on
  // failure the old block stays owned.
  bytes_.release();
  bytes_.reset(static_cast<uint8_t *>(p));
  capacity_ = capacity;
  return true;
}

bool QmxImage::Ensure(size_t end) {
  if (failed_) return false;
  if (end <= size_) return true;
  if (end > capacity_) {
    // Starts at 4096: an end of 10000 gives 16384.
    size_t cap = capacity_ ? capacity_ : 4096;
    while (cap < end && cap <= SIZE_MAX / 2) cap *= 2;
    if (cap < end || !Grow(cap)) {
      failed_ = true;
      return false;
    }
  }
  std::memset(bytes_.get() + size_, 0, end - size_);
  size_ = end;
  return true;
}

// Seeking back discards what lay behind: with the mark at 100, Seek(40) zeroes bytes 40 to 99 and
// lowers the mark to 40.
void QmxImage::Seek(size_t offset) {
  if (offset < high_ && offset < size_)
    std::memset(bytes_.get() + offset, 0, std::min(high_, size_) - offset);
  if (offset < high_) high_ = offset;
  offset_ = offset;
}

// The pointer holds only until the next growth, which may move the block.
uint8_t *QmxImage::Span(size_t at, size_t n) {
  if (n > SIZE_MAX - at) failed_ = true;
  if (!Ensure(at + n)) return nullptr;
  if (at + n > high_) high_ = at + n;
  return bytes_.get() + at;
}

uint8_t *QmxImage::PutSpan(size_t n) {
  uint8_t *d = Span(offset_, n);
  offset_ += n;
  return d;
}

void QmxImage::PutBytesAt(size_t at, const void *p, size_t n) {
  uint8_t *d = Span(at, n);
  if (d && n) std::memcpy(d, p, n);
}

void QmxImage::Put32At(size_t at, uint32_t v) {
  uint8_t *d = Span(at, 4);
  if (d) RT_PutLE32(d, v);
}

uint32_t QmxImage::Get32At(size_t at) const {
  return at + 4 <= size_ ? RT_GetLE32(bytes_.get() + at) : 0;
}

void QmxImage::Put32(uint32_t v) {
  Put32At(offset_, v);
  offset_ += 4;
}

void QmxImage::PutF32(float f) {
  uint8_t b[4];
  QMX_PutF32(b, f);
  PutBytes(b, 4);
}

void QmxImage::PutBytes(const void *p, size_t n) {
  PutBytesAt(offset_, p, n);
  offset_ += n;
}

void QmxImage::PutString(std::string_view s) {
  PutBytes(s.data(), s.size());
  uint8_t z = 0;
  PutBytes(&z, 1);
}
