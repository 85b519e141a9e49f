// img_common.cpp - pixel buffers, the memory reader and the read helpers shared by the
// decoders.
#include <cstdlib>
#include <cstring>

#include "img.h"
#include "img_internal.h"

// malloc(0) may answer null, so an empty request takes one byte and null means only failure.
void *IMG_Alloc(uint32_t bytes) { return malloc(bytes ? bytes : 1); }

void IMG_Free(void *pixels) { free(pixels); }

static uint32_t MemRead(void *context, void *buffer, uint32_t count) {
  IMG_MemSource *s = (IMG_MemSource *)context;
  // pos never passes size, because n is cut to what is left. With size 10 and pos 8, a request for
  // 5 copies 2 bytes, and the next one answers 0.
  uint32_t left = s->size - s->pos;
  uint32_t n = count < left ? count : left;
  if (n) memcpy(buffer, s->data + s->pos, n);
  s->pos += n;
  return n;
}

void IMG_MemReader(IMG_Reader *reader, IMG_MemSource *source, const void *data, uint32_t size) {
  source->data = (const uint8_t *)data;
  // Null data counts as an empty source whatever size says, so MemRead never copies from null.
  source->size = data ? size : 0;
  source->pos = 0;
  reader->read = MemRead;
  reader->context = source;
  reader->size = source->size;
}

uint32_t img_ReadSome(IMG_Reader *rd, void *buffer, uint32_t count) {
  uint32_t got = 0;
  while (got < count) {
    uint32_t n = rd->read(rd->context, (uint8_t *)buffer + got, count - got);
    // A count above the request is taken as failure; adding it would push got past the buffer.
    if (n == 0 || n > count - got) break;
    got += n;
  }
  // size keeps meaning "bytes still ahead", which the decoders compare with the picture's needs
  // after the header. It stops at 0, and an unknown size stays unknown.
  if (rd->size != IMG_SIZE_UNKNOWN) rd->size = got < rd->size ? rd->size - got : 0;
  return got;
}

int img_ReadAll(IMG_Reader *rd, void *buffer, uint32_t count) {
  return img_ReadSome(rd, buffer, count) == count;
}

int img_Skip(IMG_Reader *rd, uint32_t count) {
  // A reader cannot seek, so bytes are dropped by reading them: 10000 goes as 4096, 4096 and 1808.
  uint8_t tmp[4096];
  while (count) {
    uint32_t n = count < sizeof(tmp) ? count : (uint32_t)sizeof(tmp);
    if (!img_ReadAll(rd, tmp, n)) return 0;
    count -= n;
  }
  return 1;
}

int IMG_LoadBmpMem(const void *data, uint32_t size, IMG_Image *image) {
  IMG_Reader r;
  IMG_MemSource s;
  IMG_MemReader(&r, &s, data, size);
  return IMG_DecodeBmp(&r, image);
}

int IMG_LoadTgaMem(const void *data, uint32_t size, IMG_Image *image) {
  IMG_Reader r;
  IMG_MemSource s;
  IMG_MemReader(&r, &s, data, size);
  return IMG_DecodeTga(&r, image);
}

int IMG_LoadJpegMem(const void *data, uint32_t size, IMG_Image *image) {
  IMG_Reader r;
  IMG_MemSource s;
  IMG_MemReader(&r, &s, data, size);
  return IMG_DecodeJpeg(&r, image);
}
