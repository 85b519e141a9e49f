// guib_store_file.cpp - c_GUIB_Store read from a file of the virtual file system
// (font files such as Languages\\CODE.fnt may lie in a CBF archive).
#include "bf.h"
#include "guib_store.h"
#include "rt.h"

static constexpr size_t kReserve = 0x1000000;  // 16 MB

c_GUIB_Store::c_GUIB_Store(const char *fileName) {
  m_stack = RT_ListCreate(nullptr, 0);
  uint32_t h = BF_Open(fileName, 0x80000000u);
  if (!h) return;
  uint64_t size = BF_GetSize(h);
  if (size <= GUIB_STORE_MAX_FILE) {
    // At least one byte more than the file, in both the reservation and the commit.
    Reserve(((size_t)size / kReserve + 1) * kReserve);
    if (m_buffer && Grow((uint32_t)size) == 0) {
      uint32_t got = size ? BF_Read(h, m_buffer, (uint32_t)size) : 0;
      m_used = got == size ? (uint32_t)size : 0;
    }
  }
  BF_Close(h);
}
