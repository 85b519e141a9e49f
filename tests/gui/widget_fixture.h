// widget_fixture.h - what the widget tests share: a context whose default font is made
// by the test (letters 6 px wide with 5 px of ink, line height 10), a root that answers
// the modifier query as a desktop does, an event recorder and pixel helpers.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "gui_fixture.h"
#include "guib_listbox.h"
#include "guib_range.h"
#include "guib_widgets.h"

// TestRoot plus the modifier word of message 20.
class WidgetRoot : public TestRoot {
 public:
  explicit WidgetRoot(c_GUIB_Context *ctx, int32_t w = 400, int32_t h = 300)
      : TestRoot(ctx, w, h) {}
  uint32_t modifiers = 0;
  uint32_t Message(uint32_t m, uintptr_t p1, uintptr_t p2) override {
    if (m == GUIB_MSG_MODIFIERS) {
      if (p1) *(uint32_t *)p1 = modifiers;
      return 0;
    }
    return TestRoot::Message(m, p1, p2);
  }
};

struct Fired {
  uint32_t event;
  intptr_t p1, p2;
};

// Records every event of the widgets it is attached to; answers `veto` for `vetoEvent`.
struct EventLog {
  std::vector<Fired> events;
  uint32_t vetoEvent = 0, veto = 0;
  static uint32_t Handler(c_GUIB_Window *, uintptr_t user, uint32_t ev, intptr_t p1, intptr_t p2) {
    EventLog *log = (EventLog *)user;
    if (ev == GUIB_EV_MOUSEENTER || ev == GUIB_EV_MOUSELEAVE) return 0;
    log->events.push_back({ev, p1, p2});
    return ev == log->vetoEvent ? log->veto : 0;
  }
  void Attach(c_GUIB_Window *w) { w->AddHandler(Handler, (uintptr_t)this); }
  size_t Count(uint32_t ev) const {
    size_t n = 0;
    for (auto &e : events) n += e.event == ev;
    return n;
  }
  std::vector<intptr_t> P1(uint32_t ev) const {
    std::vector<intptr_t> v;
    for (auto &e : events)
      if (e.event == ev) v.push_back(e.p1);
    return v;
  }
};

struct WidgetTest : ::testing::Test {
  c_GUIB_Context *ctx = nullptr;
  WidgetRoot *root = nullptr;
  c_GUIB_Font *font = nullptr;
  EventLog log;
  void SetUp() override {
    ctx = new c_GUIB_Context();
    font = MakeTestFont();
    ctx->SetProperty(GUIB_PROP_FONT, (uintptr_t)font);
    root = new WidgetRoot(ctx);
  }
  void TearDown() override {
    root->Release();
    font->Release();
    delete ctx;
  }
  GUIB_CreateParams At(int32_t x, int32_t y, int32_t w, int32_t h, uint32_t style = 0,
                       c_GUIB_Window *parent = nullptr) {
    return Params(ctx, parent ? parent : root, x, y, w, h, style);
  }
};

inline void Input(c_GUIB_Window *w, uint32_t event, int32_t x = 0, int32_t y = 0,
                  uint32_t buttons = 0) {
  GUIB_Point p = {x, y};
  GUIB_Rect clip = w->GetClientRect();
  w->OnInput(event, &p, buttons, &clip);
}

// Button word with a wheel step in its top byte (sign and magnitude).
inline uint32_t Wheel(int32_t step) {
  return step < 0 ? (0x80000000u | ((uint32_t)-step << 24)) : ((uint32_t)step << 24);
}

inline bool Dirty(c_GUIB_Window *w) { return (w->GetFlags() & GUIB_F_DIRTY) != 0; }
// The redraw pass on one widget: a Dirty widget clears Dirty and draws.
inline void Repaint(c_GUIB_Window *w) { w->Broadcast(GUIB_MSG_REDRAW, 0, 0, GUIB_BC_NODESCEND); }
// Draws the widget whether or not it is Dirty.
inline c_GUIB_Bitmap *Paint(c_GUIB_Window *w) {
  w->MarkDirty();
  Repaint(w);
  return w->GetBitmap();
}

// Length of the run of `color` pixels on row y starting at x0 and going right.
inline int32_t RunRight(c_GUIB_Bitmap *b, int32_t x0, int32_t y, uint32_t color) {
  int32_t n = 0;
  while (x0 + n < b->Width() && b->GetPixel(x0 + n, y) == color) n++;
  return n;
}
inline int32_t CountOnRow(c_GUIB_Bitmap *b, int32_t y, uint32_t color) {
  int32_t n = 0;
  for (int32_t x = 0; x < b->Width(); x++) n += b->GetPixel(x, y) == color;
  return n;
}
inline int32_t CountOnColumn(c_GUIB_Bitmap *b, int32_t x, uint32_t color) {
  int32_t n = 0;
  for (int32_t y = 0; y < b->Height(); y++) n += b->GetPixel(x, y) == color;
  return n;
}
// Number of 5-pixel ink runs (one per letter) of colour on row y.
inline int32_t Letters(c_GUIB_Bitmap *b, int32_t y, uint32_t color, int32_t x0 = 0,
                       int32_t x1 = -1) {
  if (x1 < 0) x1 = b->Width();
  int32_t n = 0, run = 0;
  for (int32_t x = x0; x <= x1; x++) {
    bool ink = x < x1 && b->GetPixel(x, y) == color;
    if (ink) {
      run++;
    } else {
      if (run == 5) n++;
      run = 0;
    }
  }
  return n;
}

inline c_GUIB_Bitmap *SolidBitmap(int32_t w, int32_t h, uint32_t color) {
  c_GUIB_Bitmap *b = new c_GUIB_Bitmap(w, h);
  b->SetColor(color);
  b->FillRect(0, 0, w, h);
  return b;
}
