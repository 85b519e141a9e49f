// guib_text.h - text output and layout with a c_GUIB_Font (the operations are members
// of c_GUIB_Font, declared in guib_font.h).
//
// Texts end at the first 0; the newline (10) starts a new line; characters without a
// glyph are skipped without advancing. A glyph of width w and overhang o moves the pen
// by w, and by w - o when another character follows. Every line is the font's line
// height high; glyph images sit with their top edge on the line's top. Glyphs are
// recoloured only when drawn in a colour other than their current one (font flag 0x1).
//
//   OutText(target, colour, x, y, text)        first line's top-left at (x, y)
//   PlaceText(text, rect in/out, format)       the text's box placed by the format word
//   iOutTextRect(target, colour, text, rect)   word-wrapped, "..." ends the last line
//   GetTextRectHeight(text, width)             height the wrapped text needs
//   GetMetrics(pair)                           {line height, ascent}
#pragma once

#include "guib_font.h"

// Placement bits of a text format word (0 means left | top).
enum : uint32_t {
  GUIB_TF_LEFT = 0x01,
  GUIB_TF_RIGHT = 0x02,
  GUIB_TF_TOP = 0x04,
  GUIB_TF_BOTTOM = 0x08,
  GUIB_TF_HCENTER = 0x10,
  GUIB_TF_VCENTER = 0x20,
  GUIB_TF_WRAPPED = 0x80000000u  // labels: wrapped output, not a placement
};
