// guib_host.h - what the portable toolkit needs from its platform backend for
// presentation: copying a block of pixels to a device.
//
// win32: the device is an HDC and the pixels go through SetDIBitsToDevice.
// posix: the device is a GUIB_Screen, the virtual host's in-memory screen that tests
// read back.
#pragma once

#include <cstdint>

// The virtual host's screen (posix build): width × height pixels, 0xAARRGGBB, top row
// first. The caller owns the pixel buffer.
struct GUIB_Screen {
  int32_t width;
  int32_t height;
  uint32_t *pixels;
  uint32_t presents;  // number of blocks presented so far
};

// Presents a width × height block whose rows are given bottom row first (a bottom-up
// device-independent bitmap) at (x, y) of the device. Answers 1, or 0 on failure.
int GUIB_HostPresent(uintptr_t device, int32_t x, int32_t y, int32_t width, int32_t height,
                     const uint32_t *bottomUpRows);
