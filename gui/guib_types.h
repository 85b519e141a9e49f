// guib_types.h - small value types shared by every area of the GUIB toolkit:
// rectangles, points, result codes and the forward declarations of its classes.
//
// Rectangles are {left, top, right, bottom} with exclusive right and bottom edges.
#pragma once

#include <cstddef>
#include <cstdint>

struct GUIB_Rect {
  int32_t left, top, right, bottom;
};

struct GUIB_Point {
  int32_t x, y;
};

// Result codes of the toolkit (0 = success); RT_List codes pass through unchanged.
enum : uint32_t {
  GUIB_OK = 0,
  GUIB_ERR_GDI = 4,         // glyph rasteriser could not make the font
  GUIB_ERR_NOMEM = 6,       // out of memory, or the store cannot grow
  GUIB_ERR_RANGE = 7,       // index or id out of range
  GUIB_ERR_NOTHING = 9,     // empty property slot / nothing open to close
  GUIB_ERR_EMPTY = 12,      // empty object slot / empty character range
  GUIB_ERR_NOTFOUND = 14,   // chunk or record not found
  GUIB_ERR_MODE = 16,       // reading while writing or the reverse
  GUIB_ERR_DUPLICATE = 18,  // id already registered
  GUIB_ERR_CORRUPT = 255    // a record without the magic
};

// Largest presentation scale (screen pixels per desktop pixel): a bogus DPI must not
// make absurd buffers.
constexpr int32_t GUIB_MAX_SCALE = 8;

class c_GUIB_BasicObject;
class c_GUIB_Bitmap;
class c_GUIB_Font;
class c_GUIB_Store;
class c_GUIB_Window;
class c_GUIB_Context;

// Intersection of two rectangles; empty (all zero) when they do not overlap. 1 when
// the result is not empty.
int GUIB_IntersectRect(GUIB_Rect *out, const GUIB_Rect &a, const GUIB_Rect &b);
inline bool GUIB_RectEmpty(const GUIB_Rect &r) { return r.left >= r.right || r.top >= r.bottom; }
