// img_file.cpp - the file entry points of the decoders: picking the decoder by the
// name's extension and reading through the virtual file system (BF_), so pictures may
// lie in CBF archives like every other data file.
#include <cstring>

#include "bf.h"
#include "img.h"
#include "img_internal.h"

namespace {

uint32_t BfRead(void *context, void *buffer, uint32_t count) {
  // The context pointer is the handle value itself, not an address, so nothing has to outlive the
  // call.
  return BF_Read((uint32_t)(uintptr_t)context, buffer, count);
}

char Lower(char c) { return c >= 'A' && c <= 'Z' ? (char)(c - 'A' + 'a') : c; }

// Only ext is lowered, so want must be given in lower case. Both strings must end together: "JPG"
// matches "jpg", "jpgx" does not.
bool SameExt(const char *ext, const char *want) {
  for (; *ext && *want; ext++, want++)
    if (Lower(*ext) != *want) return false;
  return *ext == 0 && *want == 0;
}

}  // namespace

void img_BfReader(IMG_Reader *reader, uint32_t handle) {
  reader->read = BfRead;
  reader->context = (void *)(uintptr_t)handle;
  // Moving by 0 answers the current position, so a handle already advanced counts only the rest:
  // size 1000 at position 200 gives 800.
  uint64_t size = BF_GetSize(handle), pos = BF_Seek(handle, 0, 1);
  reader->size =
      size == ~(uint64_t)0 || pos == ~(uint64_t)0 || pos > size ? IMG_SIZE_UNKNOWN : size - pos;
}

int IMG_LoadBmp(uint32_t handle, IMG_Image *image) {
  IMG_Reader r;
  img_BfReader(&r, handle);
  return IMG_DecodeBmp(&r, image);
}

int IMG_LoadTga(uint32_t handle, IMG_Image *image) {
  IMG_Reader r;
  img_BfReader(&r, handle);
  return IMG_DecodeTga(&r, image);
}

void IMG_JpegSource(void *decompressor, uint32_t handle) {
  IMG_Reader r;
  img_BfReader(&r, handle);
  // The reader is copied into the source, so r may go out of scope, but the handle must stay open
  // until decompression ends.
  img_JpegInstall(decompressor, &r);
}

int IMG_LoadJpeg(const char *name, IMG_Image *image) {
  if (!image) return 0;
  memset(image, 0, sizeof(*image));
  uint32_t h = BF_Open(name, 0x80000000u);
  if (!h) return 0;
  IMG_Reader r;
  img_BfReader(&r, h);
  int ok = IMG_DecodeJpeg(&r, image);
  BF_Close(h);
  return ok;
}

int IMG_LoadFile(const char *name, IMG_Image *image) {
  if (!image) return 0;
  memset(image, 0, sizeof(*image));
  if (!name) return 0;
  const char *dot = strrchr(name, '.');
  // A backslash after the last dot means the dot belongs to a directory: "pics.old\face" has no
  // extension. A name ending in a dot is refused too.
  if (!dot || strchr(dot, '\\') || !dot[1]) return 0;
  const char *ext = dot + 1;
  enum { kBmp, kTga, kJpeg } kind;
  if (SameExt(ext, "bmp"))
    kind = kBmp;
  else if (SameExt(ext, "tga"))
    kind = kTga;
  else if (SameExt(ext, "jpg") || SameExt(ext, "jepg"))
    kind = kJpeg;
  else
    return 0;
  uint32_t h = BF_Open(name, 0x80000000u);
  if (!h) return 0;
  if (kind == kJpeg) {
    // IMG_LoadJpeg takes a name and opens its own handle, so this one is closed first.
    BF_Close(h);
    return IMG_LoadJpeg(name, image);
  }
  int ok = kind == kBmp ? IMG_LoadBmp(h, image) : IMG_LoadTga(h, image);
  BF_Close(h);
  return ok;
}
