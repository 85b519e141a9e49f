// guib_bitmap_io.cpp - what moves a c_GUIB_Bitmap in and out: picture files (through
// the IMG_ decoders), bitmap chunks of a record store, presentation to a device and the
// small BMP writer used for previews and test screenshots.
#include <cstring>

#include "guib_bitmap.h"
#include "guib_host.h"
#include "guib_store.h"
#include "img.h"
#include "rt.h"

bool c_GUIB_Bitmap::LoadPicture(const char *fileName) {
  IMG_Image img;
  if (!IMG_LoadFile(fileName, &img)) return false;
  bool ok = false;
  if (img.bytesPerPixel == 3 || img.bytesPerPixel == 4) {
    uint64_t need = (uint64_t)img.width * img.height * img.bytesPerPixel;
    if (need <= img.size)
      ok = SetPicture(img.width, img.height, img.flags, img.bytesPerPixel, img.pixels);
  }
  IMG_Free(img.pixels);
  return ok;
}

void c_GUIB_Bitmap::Present(uintptr_t device, int32_t x, int32_t y, const GUIB_Rect &rect,
                            int32_t scale) const {
  if (!m_pixels || scale < 1 || scale > GUIB_MAX_SCALE) return;
  GUIB_Rect r;
  if (!GUIB_IntersectRect(&r, rect, {0, 0, m_width, m_height})) return;
  size_t w = (size_t)(r.right - r.left), h = (size_t)(r.bottom - r.top), s = (size_t)scale;
  size_t tw = w * s, th = h * s;
  uint32_t *tmp = (uint32_t *)RT_Alloc(tw * th * 4, "Temporary bitmap", "GUIB");
  if (!tmp) return;
  for (size_t i = 0; i < h; i++) {
    const uint32_t *src = m_pixels + (size_t)(r.top + (int32_t)i) * m_width + r.left;
    uint32_t *row = tmp + (th - 1 - i * s) * tw;  // bottom-up: source row i, first copy
    if (s == 1) {
      memcpy(row, src, w * 4);
      continue;
    }
    for (size_t c = 0; c < w; c++)
      for (size_t k = 0; k < s; k++) row[c * s + k] = src[c];
    for (size_t k = 1; k < s; k++) memcpy(row - k * tw, row, tw * 4);
  }
  GUIB_HostPresent(device, x, y, (int32_t)tw, (int32_t)th, tmp);
  RT_Free(tmp);
}

uint32_t c_GUIB_Bitmap::SaveToStore(c_GUIB_Store *store, uint32_t chunkId) const {
  uint32_t rc = store->BeginChunk(GUIB_CHUNK_BITMAP, chunkId, nullptr);
  if (rc) return rc;
  uint8_t head[16];
  RT_PutLE32(head, 0);
  RT_PutLE32(head + 4, 0);
  RT_PutLE32(head + 8, (uint32_t)m_width);
  RT_PutLE32(head + 12, (uint32_t)m_height);
  rc = store->WriteRecord(1, head, 16);
  if (rc) {
    store->CloseChunk();
    return rc;
  }
  uint32_t bytes = m_pixels ? (uint32_t)((size_t)m_width * m_height * 4) : 0;
  // Pixels as bytes B, G, R, A, whatever the machine's byte order.
  rc = store->BeginRecord(2);
  if (!rc) {
    uint8_t buf[1024];
    uint32_t n = bytes / 4;
    for (uint32_t i = 0; i < n && !rc;) {
      uint32_t k = 0;
      for (; k < sizeof(buf) / 4 && i < n; k++, i++) RT_PutLE32(buf + k * 4, m_pixels[i]);
      rc = store->WriteData(buf, k * 4);
    }
    uint32_t rc2 = store->EndRecord();
    if (!rc) rc = rc2;
  }
  uint32_t rc3 = store->CloseChunk();
  return rc ? rc : rc3;
}

uint32_t c_GUIB_Bitmap::LoadFromStore(c_GUIB_Store *store, uint32_t chunkId) {
  if (!store) return GUIB_ERR_NOTFOUND;
  uint32_t rc = store->OpenChunk(GUIB_CHUNK_BITMAP, chunkId);
  if (rc) return rc;
  const uint8_t *head, *data;
  uint32_t hsize, dsize;
  rc = store->FindRecord(1, &head, &hsize);
  if (!rc && hsize < 16) rc = GUIB_ERR_CORRUPT;
  if (!rc) {
    uint32_t w = RT_GetLE32(head + 8), h = RT_GetLE32(head + 12);
    uint64_t bytes = (uint64_t)w * h * 4;
    // The pixels must lie in the pixel record: a size the record does not hold is not
    // genuine, and refusing it keeps a small file from asking for gigabytes, however
    // many images it names.
    rc = store->FindRecord(2, &data, &dsize);
    if (!rc && (w > 0x7FFFFFFF || h > 0x7FFFFFFF || bytes > dsize)) rc = GUIB_ERR_CORRUPT;
    if (!rc && !Allocate((int32_t)w, (int32_t)h)) rc = GUIB_ERR_NOMEM;
    if (!rc && m_pixels) {
      // A longer record: copy what fits.
      uint32_t n = (uint32_t)(bytes / 4);
      for (uint32_t i = 0; i < n; i++) m_pixels[i] = RT_GetLE32(data + (size_t)i * 4);
    }
  }
  store->CloseChunk();
  return rc;
}

uint32_t GUIB_EncodeBmp(const c_GUIB_Bitmap *bitmap, uint8_t **data, uint32_t *size) {
  *data = nullptr;
  *size = 0;
  if (!bitmap || !bitmap->GetPixels()) return RT_ERR_ARG;
  uint32_t w = (uint32_t)bitmap->Width(), h = (uint32_t)bitmap->Height();
  uint64_t bytes = 54 + (uint64_t)w * h * 4;
  if (bytes > 0x7FFFFFFF) return RT_ERR_ARG;
  uint8_t *p = (uint8_t *)RT_Alloc((size_t)bytes, "BMP file", "GUIB");
  if (!p) return RT_ERR_NOMEM;
  memset(p, 0, 54);
  p[0] = 'B';
  p[1] = 'M';
  RT_PutLE32(p + 2, (uint32_t)bytes);
  RT_PutLE32(p + 10, 54);
  RT_PutLE32(p + 14, 40);
  RT_PutLE32(p + 18, w);
  RT_PutLE32(p + 22, h);
  p[26] = 1;   // planes
  p[28] = 32;  // bits per pixel
  RT_PutLE32(p + 34, (uint32_t)(bytes - 54));
  RT_PutLE32(p + 38, 2835);  // 72 dpi
  RT_PutLE32(p + 42, 2835);
  const uint32_t *px = bitmap->GetPixels();
  uint8_t *o = p + 54;
  for (uint32_t y = 0; y < h; y++) {
    const uint32_t *row = px + (size_t)(h - 1 - y) * w;
    for (uint32_t x = 0; x < w; x++, o += 4) RT_PutLE32(o, row[x]);
  }
  *data = p;
  *size = (uint32_t)bytes;
  return 0;
}

uint32_t GUIB_SaveBmp(const c_GUIB_Bitmap *bitmap, const char *path) {
  uint8_t *data;
  uint32_t size;
  uint32_t rc = GUIB_EncodeBmp(bitmap, &data, &size);
  if (rc) return rc;
  RT_Handle f = RT_FileCreate(path);
  if (!f) {
    RT_Free(data);
    return RT_ERR_FAIL;
  }
  rc = RT_FileWrite(f, data, size);
  RT_FileClose(f);
  RT_Free(data);
  return rc ? 3 : 0;
}
