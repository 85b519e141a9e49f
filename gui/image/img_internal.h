// img_internal.h - helpers shared by the decoders of gui/image (not part of img.h).
#pragma once

#include "img.h"

// Reads exactly count bytes; 1, or 0 when the source ends first.
int img_ReadAll(IMG_Reader *reader, void *buffer, uint32_t count);
// Reads up to count bytes; answers how many arrived.
uint32_t img_ReadSome(IMG_Reader *reader, void *buffer, uint32_t count);
// Drops count bytes; 1, or 0 when the source ends first.
int img_Skip(IMG_Reader *reader, uint32_t count);
// Reader over an open BF_ handle (context = the handle), sized by BF_GetSize and the
// current position.
void img_BfReader(IMG_Reader *reader, uint32_t handle);
// Installs the reader-backed data source in a libjpeg decompressor.
void img_JpegInstall(void *decompressor, const IMG_Reader *reader);
