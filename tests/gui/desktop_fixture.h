// desk_fixture.h - the desktop tests' fixture: a toolkit context, a virtual clock and
// key table, a 200 x 100 desktop, and Probe, a widget that records what reaches it and
// paints itself in one colour.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "guib_bitmap.h"
#include "guib_desktop.h"
#include "guib_host.h"
#include "rt.h"

// Runs a desktop on a virtual host, so that tests set the time and keys themselves and read pixels
// back from memory. SetUp builds the context and the root desktop, and Probes are then hung below
// it. Each desk->Update() drives one pump iteration, in which dirty Probes paint and messages
// reach them, and the test compares what they recorded. A host window exists only once a test asks
// for one; without it, drawing still happens but nothing is presented.
struct InputRec {
  uint32_t event;
  GUIB_Point point;
  uint32_t buttons;
};

class Probe : public c_GUIB_Window {
 public:
  Probe(const GUIB_CreateParams &p, uint32_t color, std::vector<std::string> *log = nullptr,
        std::string name = "")
      : c_GUIB_Window(p), color_(color), log_(log), name_(std::move(name)) {
    // Starts dirty, so the first Update draws it.
    MarkDirty();
  }
  ~Probe() override {
    // Writes to the log during destruction, so the log must outlive the widget.
    if (log_) log_->push_back(name_ + ":gone");
  }
  std::vector<InputRec> input;
  std::vector<uint32_t> keys, keyUps, ticks, feedback;
  int draws = 0;
  // When set, the left button's press takes the mouse capture and its release gives it back.
  bool captureOnPress = false;

  void SetColor(uint32_t c) {
    color_ = c;
    MarkDirty();
  }
  uint32_t Color() const { return color_; }
  void OnInput(uint32_t event, const GUIB_Point *pt, uint32_t buttons,
               const GUIB_Rect *clip) override {
    // Stores a copy of the point, so the record stays valid after the call.
    input.push_back({event, *pt, buttons});
    if (captureOnPress && event == GUIB_IN_LDOWN) SetCapture();
    if (captureOnPress && event == GUIB_IN_LUP) ReleaseCapture();
  }
  void Draw() override {
    draws++;
    if (log_) log_->push_back(name_ + ":draw");
    GetBitmap()->SetColor(color_);
    GetBitmap()->FillRect(GetClientRect());
    Invalidate(GetClientRect());
  }
  uint32_t Message(uint32_t m, uintptr_t p1, uintptr_t p2) override {
    if (m == GUIB_MSG_KEYDOWN) keys.push_back((uint32_t)p1);
    if (m == GUIB_MSG_KEYUP) keyUps.push_back((uint32_t)p1);
    if (m == GUIB_MSG_TICK) ticks.push_back((uint32_t)p1);
    if (m == GUIB_MSG_FEEDBACK) feedback.push_back((uint32_t)p1);
    // Recording only observes: the base class still handles each message.
    return c_GUIB_Window::Message(m, p1, p2);
  }
  std::vector<uint32_t> Events() const {
    std::vector<uint32_t> e;
    for (auto &r : input) e.push_back(r.event);
    return e;
  }

 private:
  uint32_t color_;
  std::vector<std::string> *log_;
  std::string name_;
};

class DeskTest : public ::testing::Test {
 protected:
  c_GUIB_Context *ctx = nullptr;
  c_GUIB_Desktop *desk = nullptr;
  std::vector<std::string> log;  // outlives the desktop (released in TearDown)

  void SetUp() override {
    GUIB_VirtualResetKeys();
    // Set before the desktop is created, because ticks are timed from creation: none at 1020, the
    // first at 1021.
    GUIB_VirtualSetClock(1000);
    GUIB_InitOptions o = {0};
    GUIB_Init(&o, &ctx);
    desk = new c_GUIB_Desktop(Params(0, 0, 200, 100, nullptr));
  }
  void TearDown() override {
    // Goes before GUIB_Done, while the context still exists. A test that releases the desktop
    // itself must set desk to null or to a new one.
    if (desk) desk->Release();
    GUIB_Done();
    GUIB_VirtualRealClock();
    GUIB_VirtualResetKeys();
  }
  GUIB_CreateParams Params(int32_t x, int32_t y, int32_t w, int32_t h, c_GUIB_Window *parent,
                           uint32_t style = 0) {
    return {x, y, w, h, 0, style, parent, ctx, nullptr, 0};
  }
  Probe *Add(int32_t x, int32_t y, int32_t w, int32_t h, c_GUIB_Window *parent = nullptr,
             uint32_t color = 0xFF00FF00, uint32_t style = 0) {
    // Without a parent the widget goes under the desktop, whose release also releases its
    // children, so tests need not free the result.
    return new Probe(Params(x, y, w, h, parent ? parent : desk, style), color);
  }
  uintptr_t Window() {
    if (!desk->GetHostWindow()) {
      // EXPECT, since ASSERT cannot be used in a function that returns a value.
      EXPECT_EQ(desk->SetMode(1, nullptr), 0u);
    }
    return desk->GetHostWindow();
  }
  // Needs an open window, so call Window() first. Pixels lie row by row: at a width of 200, (10,
  // 20) is index 4010. Coordinates are not checked.
  uint32_t ScreenPixel(int32_t x, int32_t y) {
    GUIB_Screen *s = GUIB_VirtualScreen(desk->GetHostWindow());
    return s->pixels[y * s->width + x];
  }
};
