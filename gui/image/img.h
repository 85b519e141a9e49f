// img.h - the picture decoders: BMP (8 and 24 bits), TGA (types 1, 2, 3, 9, 10, 11) and
// JPEG (through libjpeg). Every decoder fills an IMG_Image whose pixels are red, green,
// blue (and alpha) bytes, rows top to bottom without padding.
//
// Decoders read through an IMG_Reader: the file entry points wrap a handle of the virtual
// file system (BF_), the ...Mem entry points a block of memory. Sizes taken from a file
// are checked against a limit and against the bytes the source holds before anything is
// allocated; pixels that a short file does not provide are 0.
#pragma once

#include <cstdint>

struct IMG_Image {
  uint32_t width;
  uint32_t height;
  uint32_t flags;          // bit 0: the fourth byte of each pixel is alpha
  uint32_t size;           // width × height × bytes per pixel
  uint32_t bytesPerPixel;  // 3 or 4
  uint8_t *pixels;         // owned by the caller after a successful load; IMG_Free
};

enum : uint32_t { IMG_HAS_ALPHA = 0x1 };

// Largest picture decoded, in pixels.
constexpr uint64_t IMG_MAX_PIXELS = 64ull * 1024 * 1024;

// A byte source: read answers the bytes placed in buffer (0 at the end or on failure).
// size is the number of bytes the source holds from its current position, or
// IMG_SIZE_UNKNOWN.
struct IMG_Reader {
  uint32_t (*read)(void *context, void *buffer, uint32_t count);
  void *context;
  uint64_t size;
};
constexpr uint64_t IMG_SIZE_UNKNOWN = ~(uint64_t)0;

// Clears the image, picks the decoder by the name's extension ("bmp", "tga", "jpg" or
// "jepg", any case) and decodes the file. 1, or 0 on any failure (pixels null).
int IMG_LoadFile(const char *name, IMG_Image *image);
// Decoders on an open BF_ handle; 1 or 0. The handle stays open.
int IMG_LoadBmp(uint32_t handle, IMG_Image *image);
int IMG_LoadTga(uint32_t handle, IMG_Image *image);
// Opens the file through the virtual file system and decodes it; 1 or 0.
int IMG_LoadJpeg(const char *name, IMG_Image *image);

// The same decoders on any source and on memory. 1 or 0; image cleared first.
int IMG_DecodeBmp(IMG_Reader *reader, IMG_Image *image);
int IMG_DecodeTga(IMG_Reader *reader, IMG_Image *image);
int IMG_DecodeJpeg(IMG_Reader *reader, IMG_Image *image);
int IMG_LoadBmpMem(const void *data, uint32_t size, IMG_Image *image);
int IMG_LoadTgaMem(const void *data, uint32_t size, IMG_Image *image);
int IMG_LoadJpegMem(const void *data, uint32_t size, IMG_Image *image);

// Pixel buffer from malloc, or null; IMG_Free(null) is ignored.
void *IMG_Alloc(uint32_t bytes);
void IMG_Free(void *pixels);

// Installs the virtual-file-system data source (32768-byte buffer) in a libjpeg
// decompressor (a j_decompress_ptr) for an open BF_ handle.
void IMG_JpegSource(void *decompressor, uint32_t handle);

// Memory reader over data / size (the context is an IMG_MemSource the caller keeps).
struct IMG_MemSource {
  const uint8_t *data;
  uint32_t size;
  uint32_t pos;
};
void IMG_MemReader(IMG_Reader *reader, IMG_MemSource *source, const void *data, uint32_t size);
