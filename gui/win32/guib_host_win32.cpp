// guib_host_win32.cpp - presentation in the win32 build: a bottom-up 32-bit DIB handed
// to SetDIBitsToDevice on the device context.
#include <windows.h>

#include "guib_host.h"

int GUIB_HostPresent(uintptr_t device, int32_t x, int32_t y, int32_t width, int32_t height,
                     const uint32_t *rows) {
  HDC dc = (HDC)device;
  if (!dc || !rows || width <= 0 || height <= 0) return 0;
  BITMAPINFO bi = {};
  bi.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  bi.bmiHeader.biWidth = width;
  bi.bmiHeader.biHeight = height;  // positive: bottom-up
  bi.bmiHeader.biPlanes = 1;
  bi.bmiHeader.biBitCount = 32;
  bi.bmiHeader.biCompression = BI_RGB;
  return SetDIBitsToDevice(dc, x, y, (DWORD)width, (DWORD)height, 0, 0, 0, (UINT)height, rows, &bi,
                           DIB_RGB_COLORS) != 0;
}
