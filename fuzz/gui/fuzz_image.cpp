// fuzz_bmp, fuzz_tga, fuzz_jpeg - one picture decoder (FUZZ_IMAGE_LOAD, set by the build)
// on arbitrary bytes: no read or write outside a buffer, no unbounded allocation; a
// decoded picture's size matches its fields.
#include <cstdint>
#include <cstdlib>

#include "img.h"

#ifndef FUZZ_IMAGE_LOAD
#error "FUZZ_IMAGE_LOAD names the decoder: IMG_LoadBmpMem, IMG_LoadTgaMem or IMG_LoadJpegMem"
#endif

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size > 1u << 20) return 0;
  IMG_Image img;
  if (FUZZ_IMAGE_LOAD(data, (uint32_t)size, &img)) {
    if ((uint64_t)img.width * img.height * img.bytesPerPixel != img.size) abort();
    volatile uint8_t sum = 0;
    for (uint32_t i = 0; i < img.size; i += 61) sum = sum + img.pixels[i];
    if (img.size) sum = sum + img.pixels[img.size - 1];
  }
  IMG_Free(img.pixels);
  return 0;
}
