// guib_widgets.h - the toolkit's simple widgets: static text, picture, push button,
// check box and progress bar. Each is a c_GUIB_Window that marks itself Dirty at
// construction and repaints its whole back buffer in Draw (then invalidates its client
// rectangle so the desktop recomposes it).
//
// Colours come from the widget's FillColor / TextColor tables (by visual state), the
// font from its objects table, entry 0. With the Border flag every widget draws a
// one-pixel frame in FillColor[3]. Fills store colours (no blending), text is blended.
#pragma once

#include "guib_bitmap.h"
#include "guib_desktop.h"  // input codes, button word and wheel step
#include "guib_font.h"
#include "guib_object.h"
#include "guib_text.h"

class c_GUIB_ScrollBar;

// Events fired by these widgets.
enum : uint32_t {
  GUIB_EV_CLICKED = 257,    // button clicked
  GUIB_EV_REPEAT = 258,     // button held: auto-repeat
  GUIB_EV_TOGGLED = 513,    // check box: p1 = new state
  GUIB_EV_SCROLL = 1025,    // scroll bar value set (click, arrow, wheel, end of drag)
  GUIB_EV_SCROLLING = 1026  // scroll bar thumb dragged
};

// The one-pixel frame of the Border flag, in colour, on a w × h back buffer: top,
// right, bottom and left lines, stored (not blended).
void GUIB_DrawFrame(c_GUIB_Bitmap *bitmap, int32_t w, int32_t h, uint32_t color);

// Static text. Draw: FillColor[1] background (FillColor[6] when Disabled), text in
// TextColor[0] (TextColor[6] when Disabled) placed by TextFormat; TextFormat exactly
// GUIB_TF_WRAPPED draws word-wrapped text. A font taller than the text rectangle centres
// the text vertically whatever the format.
class c_GUIB_Label : public c_GUIB_Window {
 public:
  explicit c_GUIB_Label(const GUIB_CreateParams &params);
  void Draw() override;
};

// Picture flags (mode = flags & 0x1F).
enum : uint32_t {
  GUIB_PIC_TOPLEFT = 0,
  GUIB_PIC_TILED = 1,
  GUIB_PIC_CENTRED = 2,
  GUIB_PIC_STRETCH = 4,  // the caller's bitmap is stretched to the widget's size
  GUIB_PIC_SHRINK = 8,   // the caller's bitmap is shrunk to fit, proportions kept
  GUIB_PIC_SCROLL = 16,  // natural size with scroll bars as needed
  GUIB_PIC_MODEMASK = 0x1F,
  GUIB_PIC_BACKBUFFER = 0x100  // the bitmap becomes the back buffer; nothing is drawn
};

struct GUIB_PictureInfo {
  uint32_t color;         // background colour
  c_GUIB_Bitmap *bitmap;  // not a new reference
  uint32_t flags;
};

// An image over a background colour (kept in FillColor[1]). Not focusable. In mode 16
// the picture keeps its size and gets c_GUIB_ScrollBar children as needed; the wheel
// scrolls the vertical one.
class c_GUIB_Picture : public c_GUIB_Window {
 public:
  explicit c_GUIB_Picture(const GUIB_CreateParams &params);
  ~c_GUIB_Picture() override;
  // The base Resize. In the back-buffer mode the given bitmap goes with the old buffer:
  // the widget leaves that mode and draws its new buffer (the background).
  void Resize(int32_t width, int32_t height) override;
  void OnInput(uint32_t event, const GUIB_Point *point, uint32_t buttons,
               const GUIB_Rect *clip) override;
  void Draw() override;

  // Releases the current picture, stores colour and flags, keeps a reference to bitmap
  // (may be null). Modes 4 and 8 change the caller's bitmap. 0, or 5 for an unknown
  // mode (the bitmap is then kept as picture but nothing is marked Dirty).
  uint32_t SetPicture(uint32_t color, c_GUIB_Bitmap *bitmap, uint32_t flags);
  void GetPicture(GUIB_PictureInfo *info) const;
  int32_t GetScrollX() const { return m_scrollX; }
  int32_t GetScrollY() const { return m_scrollY; }
  c_GUIB_ScrollBar *GetHBar() const { return m_hbar; }  // not new references
  c_GUIB_ScrollBar *GetVBar() const { return m_vbar; }

 protected:
  c_GUIB_ScrollBar *m_hbar = nullptr;  // children; the child list owns them
  c_GUIB_ScrollBar *m_vbar = nullptr;
  int32_t m_scrollX = 0;
  int32_t m_scrollY = 0;
  uint32_t *m_background;  // &m_fillColor[1]
  uint32_t m_picFlags = 0;
  c_GUIB_Bitmap *m_picture = nullptr;

  void LayoutBars(int32_t pw, int32_t ph);
  void ReleaseBars();
  static uint32_t OnBar(c_GUIB_Window *bar, uintptr_t user, uint32_t event, intptr_t p1,
                        intptr_t p2);
};

// Button state bits.
enum : uint32_t { GUIB_BTN_PRESSED = 0x1, GUIB_BTN_TRACKING = 0x2 };

// Push button: fires 257 when released over itself after a press, 258 on ticks while
// held (first after property 34 ms, then every property 35 ms). Visual state: 6
// disabled, 7 pressed in hover, 4 hover, else 0. Not focusable.
class c_GUIB_Button : public c_GUIB_Window {
 public:
  explicit c_GUIB_Button(const GUIB_CreateParams &params);
  ~c_GUIB_Button() override;
  void OnInput(uint32_t event, const GUIB_Point *point, uint32_t buttons,
               const GUIB_Rect *clip) override;
  void Draw() override;
  uint32_t Message(uint32_t message, uintptr_t p1, uintptr_t p2) override;

  // 7 when state >= 9; else the old icon of that state is released, a reference to the
  // new one (or null) kept, Dirty marked, 0.
  uint32_t SetIcon(c_GUIB_Bitmap *bitmap, uint32_t state);
  // Background image of a state, drawn centred instead of the fill (same rules as
  // SetIcon).
  uint32_t SetImage(c_GUIB_Bitmap *bitmap, uint32_t state);
  // Icon of a state (not a new reference), null when unset or out of range.
  c_GUIB_Bitmap *GetIcon(uint32_t state) const {
    return state < GUIB_STATES ? m_icons[state] : nullptr;
  }
  uint32_t GetButtonState() const { return m_state; }
  // Visual state index of the current flags and button state.
  uint32_t VisualState() const;

 protected:
  c_GUIB_Bitmap *m_images[GUIB_STATES] = {};
  c_GUIB_Bitmap *m_icons[GUIB_STATES] = {};
  uint32_t m_state = 0;
  uint32_t m_nextRepeat = 0;
};

// Check box styles and states.
enum : uint32_t {
  GUIB_CB_RIGHT = 0x2,     // box on the right of the text
  GUIB_CB_VCENTRE = 0x20,  // box centred on the widget's height
  GUIB_CB_DEFAULT = 33,
  GUIB_CB_UNCHECKED = 0,
  GUIB_CB_CHECKED = 1,
  GUIB_CB_NEITHER = 2
};

// Check box: a square of property 21 pixels and a text; a click toggles 0 <-> 1 (2
// goes to 0) and fires 513 with the new state. Hit only on the box or the text.
class c_GUIB_CheckBox : public c_GUIB_Window {
 public:
  explicit c_GUIB_CheckBox(const GUIB_CreateParams &params);
  ~c_GUIB_CheckBox() override;
  void OnInput(uint32_t event, const GUIB_Point *point, uint32_t buttons,
               const GUIB_Rect *clip) override;
  void Draw() override;
  // Message 13 about itself (the capture taken away) drops a press; the rest to the base.
  uint32_t Message(uint32_t message, uintptr_t p1, uintptr_t p2) override;
  bool HitTest(int32_t x, int32_t y) override;

  // States 0 to 2 only (others ignored); marks Dirty when it changes.
  void SetState(uint32_t state);
  uint32_t GetState() const { return m_checkState; }
  void SetStyle(uint32_t style);  // then the layout
  uint32_t GetStyle() const { return m_style; }
  // The base SetText, then the layout.
  void SetText(const char16_t *text) override;
  void SetText(const char *text) override;
  const GUIB_Rect &GetTextRect() const { return m_textRect; }
  const GUIB_Rect &GetBoxRect() const { return m_boxRect; }

 protected:
  uint32_t m_pressed = 0;
  uint32_t m_style = GUIB_CB_DEFAULT;
  uint32_t m_checkState = 0;
  GUIB_Rect m_textRect = {0, 0, 0, 0};
  GUIB_Rect m_boxRect = {0, 0, 0, 0};
  c_GUIB_Font *m_font = nullptr;

  void Layout();
};

// Progress bar styles and SetValue options.
enum : uint32_t {
  GUIB_PB_VERTICAL = 0x1,
  GUIB_PB_NOBAR = 0x2,
  GUIB_PB_REVERSED = 0x4,
  GUIB_PB_NOTEXT = 0x8,
  GUIB_PB_NODIRTY = 0x8000  // SetValue option
};

// Progress bar over minimum .. maximum (0 .. 100) with a percentage text "  5 %".
class c_GUIB_ProgressBar : public c_GUIB_Window {
 public:
  explicit c_GUIB_ProgressBar(const GUIB_CreateParams &params);
  void Draw() override;

  // Clamps to minimum .. maximum; nothing happens when unchanged. Updates percent,
  // filled length and text; marks Dirty unless options has GUIB_PB_NODIRTY.
  void SetValue(int32_t value, uint32_t options = 0);
  // New range (minimum <= maximum, else 5); the value is clamped and recomputed.
  uint32_t SetRange(int32_t minimum, int32_t maximum);
  void SetStyle(uint32_t style);
  uint32_t GetStyle() const { return m_style; }
  int32_t GetValue() const { return m_value; }
  int32_t GetPercent() const { return m_percent; }
  int32_t GetFilled() const { return m_filled; }
  const char *GetBarText() const { return m_barText; }

 protected:
  int32_t m_minimum = 0;
  int32_t m_maximum = 100;
  int32_t m_range = 100;
  int32_t m_value = 0;
  int32_t m_percent = 0;
  int32_t m_filled = 0;
  char m_barText[8] = "  0 %";
  uint32_t m_style = 0;

  void Recompute();
};
