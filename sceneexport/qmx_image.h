// The scene image: the in-memory image of one QMX file that an export run builds before
// anything is written. It starts with a reserved block and grows whenever a write goes
// past its end, so a large scene never overflows it; bytes never written read as zero.
//
// Writes address the image by offset. The write offset (Tell/Seek) is the current end of
// the scene; Put* functions write there and advance it, the At variants write anywhere
// without moving it. When growing fails the image turns failed: later writes are dropped
// and Failed() reports it, so a run can stop with a clear error.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string_view>

#include "qmx_format.h"

class QmxImage {
 public:
  // Reserves room for initial bytes (zero-filled as it is used). 0 on allocation failure.
  int Reserve(size_t initial);
  // Frees the image.
  void Release();

  bool Failed() const { return failed_; }
  size_t Tell() const { return offset_; }
  // Moves the write offset; the bytes between the new offset and the highest offset ever
  // written are cleared, so a withdrawn record leaves nothing behind.
  void Seek(size_t offset);
  // Bytes of the image up to the write offset (the file image).
  const uint8_t *Data() const { return bytes_.get(); }
  size_t Size() const { return offset_; }

  void Put32(uint32_t v);
  void PutF32(float f);
  void PutBytes(const void *p, size_t n);
  // Text with its terminating zero.
  void PutString(std::string_view s);
  void Put32At(size_t at, uint32_t v);
  void PutBytesAt(size_t at, const void *p, size_t n);
  // 32-bit field at an offset (0 beyond the end).
  uint32_t Get32At(size_t at) const;
  // Writable bytes at an offset, n of them made available; null when the image failed.
  uint8_t *Span(size_t at, size_t n);
  // The next n bytes at the write offset, which moves past them like a Put; null when the
  // image failed.
  uint8_t *PutSpan(size_t n);

 private:
  bool Ensure(size_t end);
  bool Grow(size_t capacity);
  // Grown with realloc, which moves a large block without copying it.
  struct Free {
    void operator()(uint8_t *p) const { std::free(p); }
  };
  std::unique_ptr<uint8_t, Free> bytes_;
  size_t size_ = 0, capacity_ = 0;  // bytes made available (zero-filled), bytes allocated
  size_t offset_ = 0;
  size_t high_ = 0;
  bool failed_ = false;
};
