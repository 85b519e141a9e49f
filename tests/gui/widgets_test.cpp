// Standard widgets: the label's placement, the progress bar's filled length and text,
// the button's click, auto-repeat, visual states and icon placement, the check box's
// toggling and layout, and the picture's placement modes and scroll bars.
#include "guib_host.h"
#include "rt.h"
#include "widget_fixture.h"

namespace {

// These are opaque colours with alpha in the top byte. The pixel helpers compare the whole 32-bit
// word, so a blended or slightly different pixel counts as a miss.
constexpr uint32_t kRed = 0xFFFF0000u, kBlue = 0xFF0000FFu, kGreen = 0xFF00FF00u;

// A font whose only glyph 'x' is 6 × 20 with ink on row 10 alone; lines are 20 high.
c_GUIB_Font *RowFont() {
  // The font is returned with a reference that the calling test has to release.
  c_GUIB_Font *f = new c_GUIB_Font();
  c_GUIB_Bitmap *g = new c_GUIB_Bitmap(6, 20);
  // The whole glyph is set to 0 first, so nothing but the ink row can match a text colour when a
  // test scans the drawn pixels.
  g->SetColor(0);
  g->FillRect(0, 0, 6, 20);
  g->SetColor(0xFF000000u);
  // The right and bottom edges are exclusive: this fills columns 0 to 4 of row 10 and leaves
  // column 5 as the gap between letters.
  g->FillRect(0, 10, 5, 11);
  f->AddGlyph('x', 6, 20, 0, 0xFF000000u, g);
  f->SetFlags(GUIB_FONT_RECOLOR);
  f->SetMetrics(20, 16);
  return f;
}

// Scans column x from the top and returns the first matching row. The answer is -1 when the colour
// is absent, so a letter that was not drawn fails the comparison with the expected row.
int32_t FirstRowWith(c_GUIB_Bitmap *b, int32_t x, uint32_t color) {
  for (int32_t y = 0; y < b->Height(); y++)
    if (b->GetPixel(x, y) == color) return y;
  return -1;
}

}  // namespace

// ---------------------------------------------------------------------------
// Label
// ---------------------------------------------------------------------------

TEST_F(WidgetTest, LabelTooTallFontCentresWhateverTheFormat) {
  // The fixture's font is only 10 high, so it could not overflow a 12-pixel label. This one is 20
  // high and replaces it in the context before any label is created.
  c_GUIB_Font *rf = RowFont();
  ctx->SetProperty(GUIB_PROP_FONT, (uintptr_t)rf);
  struct Case {
    int32_t height;
    uint32_t format;
    int32_t inkRow;  // ink sits 10 rows below the line's top
  } cases[] = {
      {12, GUIB_TF_LEFT | GUIB_TF_TOP, 6},  // (12 - 20) / 2 = -4
      {12, GUIB_TF_LEFT | GUIB_TF_BOTTOM, 6},  {12, GUIB_TF_LEFT | GUIB_TF_VCENTER, 6},
      {30, GUIB_TF_LEFT | GUIB_TF_TOP, 10},  // the font fits: the format rules
      {30, GUIB_TF_LEFT | GUIB_TF_BOTTOM, 20}, {30, GUIB_TF_LEFT | GUIB_TF_VCENTER, 15},
  };
  // The expected row is the line's top plus 10. At height 30, bottom gives 30 - 20 = 10 and so row
  // 20, and centring gives (30 - 20) / 2 = 5 and so row 15. At height 12 the top is -4 for all
  // three formats, which puts the ink on row 6. Column 1 lies inside the letter's five ink
  // columns.
  for (const Case &c : cases) {
    c_GUIB_Label *l = new c_GUIB_Label(At(0, 0, 40, c.height));
    l->SetTextColor(0, kRed);
    l->SetTextFormat(c.format);
    l->SetText("x");
    EXPECT_EQ(FirstRowWith(Paint(l), 1, kRed), c.inkRow) << c.height << " " << c.format;
    l->Release();
  }
  rf->Release();
}

TEST_F(WidgetTest, LabelFillsBordersAndWraps) {
  c_GUIB_Label *l = new c_GUIB_Label(At(0, 0, 40, 30, GUIB_F_BORDER));
  // The slots differ by role: fill 1 is the interior of an enabled label, fill 3 its border, and
  // fill and text 6 are used once it is disabled.
  l->SetFillColor(1, kBlue);
  l->SetFillColor(3, kGreen);
  l->SetTextColor(0, kRed);
  l->SetTextFormat(GUIB_TF_WRAPPED);
  l->SetText("aaa bbb");  // 39 px: wraps in the 33 px text box
  c_GUIB_Bitmap *b = Paint(l);
  EXPECT_EQ(b->GetPixel(0, 0), kGreen);
  EXPECT_EQ(b->GetPixel(39, 29), kGreen);
  EXPECT_EQ(b->GetPixel(20, 28), kBlue);
  // Lines are 10 high and start at y = 1, so row 5 cuts through the first and row 15 through the
  // second. Three letters on each show that the break fell at the space.
  EXPECT_EQ(Letters(b, 5, kRed), 3);      // first line at the text box's top (1)
  EXPECT_EQ(Letters(b, 15, kRed), 3);     // second line
  EXPECT_EQ(RunRight(b, 3, 5, kRed), 5);  // text box starts at x = 3
  // The label is disabled before its slot 6 colours are set, and the same two spots are then read
  // again, so a label that ignored its state would still show blue fill and red letters.
  l->Enable(false);
  l->SetFillColor(6, kGreen);
  l->SetTextColor(6, kBlue);
  b = Paint(l);
  EXPECT_EQ(b->GetPixel(20, 28), kGreen);
  EXPECT_EQ(Letters(b, 5, kBlue), 3);
  l->Release();
}

// ---------------------------------------------------------------------------
// Progress bar
// ---------------------------------------------------------------------------

TEST_F(WidgetTest, ProgressBarFilledLengthAndText) {
  // Each case sets one value on a new bar and checks three results that must agree: the computed
  // length, the text and the painted pixels.
  struct Case {
    uint32_t style;
    uint32_t flags;
    int32_t value;
    int32_t filled;    // GetFilled
    int32_t firstRun;  // pixels of FillColor[4] along the bar's first row / column
    const char *text;
  } cases[] = {
      {0, 0, 5, 5, 5, "  5 %"},
      {0, 0, 0, 0, 0, "  0 %"},  // unchanged from the initial value
      {0, 0, 57, 57, 57, " 57 %"},
      {0, 0, 100, 100, 100, "100 %"},
      {0, 0, 250, 100, 100, "100 %"},  // clamped
      {0, 0, -4, 0, 0, "  0 %"},
      {0, GUIB_F_BORDER, 50, 50, 49, " 50 %"},  // (101 - 1) * 50 / 100, from x = 0 under the frame
      {GUIB_PB_VERTICAL, 0, 25, 25, 25, " 25 %"},
      {GUIB_PB_REVERSED, 0, 30, 30, 30, " 30 %"},  // grows from the right
      {GUIB_PB_REVERSED | GUIB_PB_VERTICAL, 0, 30, 30, 30, " 30 %"},
  };
  for (const Case &c : cases) {
    const bool vertical = c.style & GUIB_PB_VERTICAL;
    // A bordered bar is one pixel longer, so that its usable length of 101 - 1 is again 100 and
    // the filled length equals the percentage.
    const int32_t len = c.flags & GUIB_F_BORDER ? 101 : 100;
    c_GUIB_ProgressBar *p =
        new c_GUIB_ProgressBar(At(0, 0, vertical ? 16 : len, vertical ? len : 16, c.flags));
    p->SetStyle(c.style);
    p->SetFillColor(4, kRed);
    p->SetFillColor(0, kBlue);
    p->SetValue(c.value);
    EXPECT_EQ(p->GetFilled(), c.filled) << c.value;
    EXPECT_STREQ(p->GetBarText(), c.text);
    c_GUIB_Bitmap *b = Paint(p);
    // With a border the scan moves one pixel inwards, because row or column 0 would show the frame
    // instead of the bar.
    const int32_t line = c.flags & GUIB_F_BORDER ? 1 : 0;
    if (vertical) {
      EXPECT_EQ(CountOnColumn(b, line, kRed), c.firstRun);
      // Filled from the bottom, or from the top when reversed.
      if (c.firstRun) {
        EXPECT_EQ(b->GetPixel(line, c.style & GUIB_PB_REVERSED ? 0 : len - 1), kRed);
      }
    } else {
      EXPECT_EQ(CountOnRow(b, line, kRed), c.firstRun) << c.value;
      // Red and blue together must account for the whole row apart from the two frame pixels. For
      // the bordered case that is 49 red + 50 blue + 2 = 101.
      EXPECT_EQ(CountOnRow(b, line, kBlue), len - c.firstRun - 2 * line) << c.value;
      if (c.firstRun) {
        EXPECT_EQ(b->GetPixel(c.style & GUIB_PB_REVERSED ? len - 1 : line, line), kRed);
      }
    }
    p->Release();
  }
}

TEST_F(WidgetTest, ProgressBarUnchangedValueAndOptions) {
  c_GUIB_ProgressBar *p = new c_GUIB_ProgressBar(At(0, 0, 100, 16));
  // A new widget may be Dirty from its creation. Repainting first gives a known state, so a later
  // Dirty flag can only come from the call under test.
  Repaint(p);
  ASSERT_FALSE(Dirty(p));
  p->SetValue(0);  // the current value: nothing happens
  EXPECT_FALSE(Dirty(p));
  // The value is stored, as GetPercent shows, but no redraw is requested. The next call therefore
  // uses 41: setting 40 again would count as unchanged and would not mark the bar.
  p->SetValue(40, GUIB_PB_NODIRTY);
  EXPECT_FALSE(Dirty(p));
  EXPECT_EQ(p->GetPercent(), 40);
  p->SetValue(41);
  EXPECT_TRUE(Dirty(p));
  // Text: the percentage's letters are centred (three digit glyphs and a space).
  p->SetTextColor(0, kRed);
  c_GUIB_Bitmap *b = Paint(p);
  EXPECT_EQ(Letters(b, 5, kRed), 2);  // "4", "1"; no glyph for '%'
  p->SetStyle(GUIB_PB_NOTEXT | GUIB_PB_NOBAR);
  p->SetFillColor(4, kGreen);
  // The widget's own bitmap is painted blue by hand. With text and bar both switched off, Paint
  // has to leave all 100 pixels of the row as they are; the new green bar colour would show up if
  // it were used.
  b->SetColor(kBlue);
  b->FillRect(0, 0, 100, 16);
  Paint(p);
  EXPECT_EQ(CountOnRow(b, 5, kBlue), 100);  // nothing drawn at all
  // A maximum below the minimum is refused with 5. With the range 0 to 200 accepted afterwards,
  // the value 50 is 25 percent.
  EXPECT_EQ(p->SetRange(10, 5), 5u);
  EXPECT_EQ(p->SetRange(0, 200), 0u);
  p->SetValue(50);
  EXPECT_EQ(p->GetPercent(), 25);
  p->Release();
}

// ---------------------------------------------------------------------------
// Button
// ---------------------------------------------------------------------------

TEST_F(WidgetTest, ButtonClickNeedsReleaseOverIt) {
  // Each step is an input event number and a point: 1 is the left press, 0 a move, 3 the left
  // release. The button is 40 wide, so x = 50 is outside it.
  struct Case {
    std::vector<std::pair<uint32_t, GUIB_Point>> steps;
    size_t clicks;
  } cases[] = {
      {{{1, {5, 5}}, {3, {5, 5}}}, 1},
      {{{1, {5, 5}}, {0, {50, 5}}, {3, {50, 5}}}, 0},              // dragged off
      {{{1, {5, 5}}, {0, {50, 5}}, {0, {6, 6}}, {3, {6, 6}}}, 1},  // and back in
      {{{2, {5, 5}}, {3, {5, 5}}}, 1},                             // double-click press
      {{{3, {5, 5}}}, 0},                                          // release only
      {{{4, {5, 5}}, {5, {5, 5}}}, 0},                             // right button
  };
  for (const Case &c : cases) {
    EventLog events;
    c_GUIB_Button *b = new c_GUIB_Button(At(0, 0, 40, 16));
    // Slot 2 is the click feedback. Giving it a value lets the test count feedback messages at the
    // root and require one for each click and none otherwise.
    b->SetFeedback(2, 77);
    events.Attach(b);
    // The root is shared by all the cases, so its recorded messages are cleared to keep the
    // feedback count separate for each case.
    root->got.clear();
    // Input calls the button directly and does no hit testing, so the outside points reach it just
    // as they would while it holds the capture. Deciding whether the release counts is left to the
    // button.
    for (auto &s : c.steps) Input(b, s.first, s.second.x, s.second.y);
    EXPECT_EQ(events.Count(GUIB_EV_CLICKED), c.clicks);
    EXPECT_EQ(root->Count(GUIB_MSG_FEEDBACK), c.clicks);
    // Capture and button state have to be back to nothing after every sequence, including the one
    // that ends off the button without a click.
    EXPECT_EQ(root->capture, nullptr);
    EXPECT_EQ(b->GetButtonState(), 0u);
    b->Release();
  }
}

// Time is simulated by passing it in the tick message, so the test does not wait. Only the moment
// of the press is read from the host clock.
TEST_F(WidgetTest, ButtonAutoRepeatOnTicks) {
  c_GUIB_Button *b = new c_GUIB_Button(At(0, 0, 40, 16));
  log.Attach(b);
  // Repeats need the pointer over the button as well as the button held, so the enter call has to
  // come before the ticks.
  b->MouseEnter();
  // The clock is read before and after the press, because the exact time the button recorded is
  // unknown but must lie between t0 and t1.
  const uint32_t t0 = GUIB_HostTicks();
  Input(b, GUIB_IN_LDOWN, 5, 5);
  const uint32_t t1 = GUIB_HostTicks();
  std::vector<uint32_t> times;
  // Ticks come every 10 ms and a repeat needs more than 250 ms. For a press at t0 the tick at +250
  // is too early and the one at +260 fires; more than 50 ms must then pass, giving +320, +380,
  // +440 and +500.
  for (uint32_t now = t0; now < t0 + 520; now += 10) {
    size_t before = log.Count(GUIB_EV_REPEAT);
    b->Message(GUIB_MSG_TICK, now, 0);
    if (log.Count(GUIB_EV_REPEAT) != before) times.push_back(now);
  }
  ASSERT_GE(times.size(), 4u);
  EXPECT_GT(times[0], t0 + 250);
  EXPECT_LE(times[0], t1 + 260);
  for (size_t i = 1; i < times.size(); i++) {
    EXPECT_GT(times[i] - times[i - 1], 50u);
    EXPECT_LE(times[i] - times[i - 1], 60u);
  }
  // Off the button (still held): no repeats.
  b->MouseLeave();
  size_t n = log.Count(GUIB_EV_REPEAT);
  // This tick is long overdue, so the silence can only be due to the pointer having left.
  b->Message(GUIB_MSG_TICK, t0 + 2000, 0);
  EXPECT_EQ(log.Count(GUIB_EV_REPEAT), n);
  b->Release();
}

TEST_F(WidgetTest, ButtonVisualStates) {
  c_GUIB_Button *b = new c_GUIB_Button(At(0, 0, 40, 16, GUIB_F_BORDER));
  const uint32_t fills[GUIB_STATES] = {0xFF000010, 0,          0,          kGreen, 0xFF000014,
                                       0,          0xFF000016, 0xFF000017, 0};
  // Each slot the test expects to see has its own colour, so one pixel tells which was used: 0 at
  // rest, 3 for the border, 4 under the pointer, 6 disabled, 7 pressed.
  for (uint32_t i = 0; i < GUIB_STATES; i++) b->SetFillColor(i, fills[i]);
  struct Step {
    const char *what;
    uint32_t state;
  };
  EXPECT_FALSE(b->GetFlags() & GUIB_F_FOCUSABLE);
  EXPECT_EQ(Paint(b)->GetPixel(5, 5), fills[0]);
  EXPECT_EQ(b->GetBitmap()->GetPixel(0, 0), kGreen);  // border
  b->MouseEnter();
  EXPECT_EQ(b->VisualState(), 4u);
  EXPECT_EQ(Paint(b)->GetPixel(5, 5), fills[4]);
  Input(b, GUIB_IN_LDOWN, 5, 5);
  EXPECT_EQ(b->VisualState(), 7u);
  EXPECT_EQ(Paint(b)->GetPixel(5, 5), fills[7]);
  // The left button is still held here, yet the look returns to 0: the pressed state needs both
  // the press and the pointer over the button.
  b->MouseLeave();
  EXPECT_EQ(b->VisualState(), 0u);
  // The release outside ends the press, so the disabled state that follows is not mixed with a
  // held button.
  Input(b, GUIB_IN_LUP, 50, 5);
  b->Enable(false);
  EXPECT_EQ(b->VisualState(), 6u);
  EXPECT_EQ(Paint(b)->GetPixel(5, 5), fills[6]);
  // The fill table above covers slots 0 to 8. Slot 9 is refused with the answer 7.
  EXPECT_EQ(b->SetIcon(nullptr, 9), 7u);
  b->Release();
}

// Icon and caption are placed as one group. The caption is centred in the width plus the icon's 8
// pixels, (48 - 12) / 2 = 18, and the icon sits directly to its left at 18 - 8 = 10.
TEST_F(WidgetTest, ButtonCentresIconAndCaptionTogether) {
  struct Case {
    const char *text;
    bool withFont;
    int32_t iconLeft;
    int32_t textLeft;  // -1: no caption
  } cases[] = {
      {nullptr, true, 16, -1},  // (40 + 8) / 2 - 8
      {"ab", true, 10, 18},     // "ab" is 12 wide: centred in {0, 0, 48, 16} at 18
      {"ab", false, 16, -1},    // no font: no caption, icon as without text
  };
  for (const Case &c : cases) {
    // The font property is not put back, so the case without a font has to stay last in the table.
    if (!c.withFont) ctx->SetProperty(GUIB_PROP_FONT, 0);
    c_GUIB_Button *b = new c_GUIB_Button(At(0, 0, 40, 16));
    b->SetFillColor(0, 0xFF101010);
    b->SetTextColor(0, kRed);
    c_GUIB_Bitmap *icon = SolidBitmap(8, 8, kBlue);
    EXPECT_EQ(b->SetIcon(icon, 0), 0u);
    // The test gives up its reference right after SetIcon, so the paint below also shows that the
    // button does not depend on the caller keeping the icon.
    icon->Release();
    if (c.text) b->SetText(c.text);
    c_GUIB_Bitmap *bm = Paint(b);
    EXPECT_EQ(RunRight(bm, c.iconLeft, 4, kBlue), 8) << (c.text ? c.text : "-");
    // The pixels just left of and just above the icon still have the fill colour. Together with
    // the run of exactly 8 this fixes the icon's position to the pixel.
    EXPECT_EQ(bm->GetPixel(c.iconLeft - 1, 4), 0xFF101010u);
    EXPECT_EQ(bm->GetPixel(c.iconLeft, 3), 0xFF101010u);  // (16 - 8) / 2 = 4
    if (c.textLeft >= 0) {
      EXPECT_EQ(RunRight(bm, c.textLeft, 8, kRed), 5);
      EXPECT_EQ(Letters(bm, 8, kRed), 2);
    } else {
      EXPECT_EQ(Letters(bm, 8, kRed), 0);
    }
    b->Release();
  }
}

// The image lands at (20 - 10) / 2 = 5 and (10 - 4) / 2 = 3, so it covers columns 5 to 14 and rows
// 3 to 6. The checks read its first and last pixel and the one just outside.
TEST_F(WidgetTest, ButtonBackgroundImageDrawnCentred) {
  c_GUIB_Button *b = new c_GUIB_Button(At(0, 0, 20, 10));
  b->SetFillColor(0, kGreen);
  c_GUIB_Bitmap *img = SolidBitmap(10, 4, kBlue);
  EXPECT_EQ(b->SetImage(img, 0), 0u);
  img->Release();
  c_GUIB_Bitmap *bm = b->GetBitmap();
  // Red is put into the button's bitmap beforehand to tell untouched pixels from drawn ones. The
  // green fill colour must not appear around the image either.
  bm->SetColor(kRed);
  bm->FillRect(0, 0, 20, 10);
  Paint(b);
  EXPECT_EQ(bm->GetPixel(5, 3), kBlue);
  EXPECT_EQ(bm->GetPixel(14, 6), kBlue);
  EXPECT_EQ(bm->GetPixel(4, 3), kRed);  // around a smaller image nothing is written
  b->Release();
}

// ---------------------------------------------------------------------------
// Check box
// ---------------------------------------------------------------------------

TEST_F(WidgetTest, CheckBoxToggles) {
  // A click on any state other than 0 leads to 0, so the third state 2 is left by clicking but not
  // reached by it.
  struct Case {
    uint32_t from, to;
  } cases[] = {{0, 1}, {1, 0}, {2, 0}};
  for (const Case &c : cases) {
    EventLog events;
    c_GUIB_CheckBox *cb = new c_GUIB_CheckBox(At(0, 0, 100, 16));
    cb->SetState(c.from);
    // The log is attached after SetState, so it holds only what the click itself reports.
    events.Attach(cb);
    Input(cb, GUIB_IN_LDOWN, 3, 5);
    EXPECT_EQ(root->capture, cb);
    Input(cb, GUIB_IN_LUP, 3, 5);
    EXPECT_EQ(root->capture, nullptr);
    EXPECT_EQ(cb->GetState(), c.to);
    EXPECT_EQ(events.P1(GUIB_EV_TOGGLED), std::vector<intptr_t>{(intptr_t)c.to});
    Input(cb, GUIB_IN_LUP, 3, 5);  // a release without press does nothing
    EXPECT_EQ(events.Count(GUIB_EV_TOGGLED), 1u);
    cb->Release();
  }
  // Feedback: [0] on entering, [2] (property 29 for check boxes) on a click.
  ctx->SetProperty(29, 61);
  c_GUIB_CheckBox *cb = new c_GUIB_CheckBox(At(0, 0, 100, 16));
  EXPECT_EQ(cb->GetFeedback(2), 61u);
  cb->SetFeedback(0, 60);
  root->got.clear();
  cb->MouseEnter();
  Input(cb, GUIB_IN_LDOWN, 3, 5);
  Input(cb, GUIB_IN_LUP, 3, 5);
  std::vector<uintptr_t> fb;
  for (auto &g : root->got)
    if (g.message == GUIB_MSG_FEEDBACK) fb.push_back(g.p1);
  // The order matters: entering gives 60, then the completed click gives 61. The press alone adds
  // nothing.
  EXPECT_EQ(fb, (std::vector<uintptr_t>{60, 61}));
  cb->SetState(0);
  Repaint(cb);
  // The two calls work as a pair. If 3 were stored, the following 0 would be a real change and
  // would mark the box Dirty.
  cb->SetState(3);  // not a state
  cb->SetState(0);  // unchanged
  EXPECT_FALSE(Dirty(cb));
  cb->SetState(2);
  EXPECT_TRUE(Dirty(cb));
  cb->Release();
}

// The box is centred at (16 - 10) / 2 = 3 and the text starts at 15. With the box on the right
// this is mirrored: the box starts at 100 - 10 = 90, the text ends at 100 - 15 = 85 and starts at
// 85 - 12 = 73.
TEST_F(WidgetTest, CheckBoxLayoutAndHitTest) {
  // s = 10, g = 15; "ab" is 12 wide.
  struct Case {
    uint32_t style;
    GUIB_Rect box, text;
  } cases[] = {
      {GUIB_CB_DEFAULT, {0, 3, 10, 13}, {15, 0, 27, 16}},
      {GUIB_CB_DEFAULT | GUIB_CB_RIGHT, {90, 3, 100, 13}, {73, 0, 85, 16}},
      {1, {0, 0, 10, 10}, {15, 0, 27, 16}},  // (line height 10 - 10 + 1) >> 1
  };
  for (const Case &c : cases) {
    c_GUIB_CheckBox *cb = new c_GUIB_CheckBox(At(0, 0, 100, 16));
    cb->SetStyle(c.style);
    cb->SetText("ab");
    const GUIB_Rect &b = cb->GetBoxRect(), &t = cb->GetTextRect();
    EXPECT_EQ((std::vector<int>{b.left, b.top, b.right, b.bottom}),
              (std::vector<int>{c.box.left, c.box.top, c.box.right, c.box.bottom}));
    EXPECT_EQ((std::vector<int>{t.left, t.top, t.right, t.bottom}),
              (std::vector<int>{c.text.left, c.text.top, c.text.right, c.text.bottom}));
    EXPECT_TRUE(cb->HitTest(c.box.left + 1, c.box.top + 1));
    // Right and bottom are exclusive: row 15 is the last row of the text area and still hits,
    // while x = text.right already misses.
    EXPECT_TRUE(cb->HitTest(c.text.left, 15));
    EXPECT_FALSE(cb->HitTest(c.text.right, 5));
    EXPECT_FALSE(cb->HitTest(c.style & GUIB_CB_RIGHT ? 87 : 12, 5));  // the gap
    cb->Release();
  }
  // A text wider than the room is capped at w - g.
  c_GUIB_CheckBox *cb = new c_GUIB_CheckBox(At(0, 0, 40, 16));
  cb->SetText("abcdefgh");
  // Eight letters need 48 pixels but only 40 - 15 = 25 are left, so the text area is cut to 25.
  EXPECT_EQ(cb->GetTextRect().right - cb->GetTextRect().left, 25);
  cb->Release();
}

TEST_F(WidgetTest, CheckBoxDrawsMarkAndHoverColours) {
  c_GUIB_CheckBox *cb = new c_GUIB_CheckBox(At(0, 0, 100, 16));
  cb->SetFillColor(0, kBlue);
  cb->SetFillColor(4, kGreen);
  cb->SetFillColor(3, kRed);
  cb->SetTextColor(0, 0xFF111111);
  cb->SetTextColor(7, 0xFF777777);
  cb->SetText("ab");
  c_GUIB_Bitmap *b = Paint(cb);
  EXPECT_EQ(b->GetPixel(0, 3), kRed);   // frame
  EXPECT_EQ(b->GetPixel(4, 6), kBlue);  // inside, unchecked
  EXPECT_EQ(RunRight(b, 15, 5, 0xFF111111), 5);
  cb->SetState(1);
  b = Paint(cb);
  EXPECT_EQ(b->GetPixel(2, 5), kRed);  // the cross: (2, 5) .. (7, 10) and (7, 5) .. (2, 10)
  EXPECT_EQ(b->GetPixel(7, 5), kRed);
  // The point (4, 6) lies between the arms of the cross, which pass row 6 at x = 3 and x = 6. It
  // keeps showing the fill colour and can be used to check the fill in every state.
  EXPECT_EQ(b->GetPixel(4, 6), kBlue);
  // Under the pointer the fill comes from slot 4 and the text from slot 7, so the two parts take
  // their hover colour from different slots.
  cb->MouseEnter();
  b = Paint(cb);
  EXPECT_EQ(b->GetPixel(4, 6), kGreen);
  EXPECT_EQ(RunRight(b, 15, 5, 0xFF777777), 5);
  cb->Release();
}

// ---------------------------------------------------------------------------
// Picture
// ---------------------------------------------------------------------------

TEST_F(WidgetTest, PictureScrollModeGetsTheBarsItNeeds) {
  // A bar is 16 thick, and adding one takes room from the other direction. A 95 x 81 picture is
  // too high for 80, so the vertical bar leaves a width of 84 and 95 no longer fits. For 101 x 70
  // the horizontal bar leaves a height of 64.
  struct Case {
    int32_t pw, ph;
    bool h, v;
  } cases[] = {
      {50, 50, false, false}, {100, 80, false, false}, {150, 50, true, false},
      {50, 100, false, true}, {150, 100, true, true},  {95, 81, true, true},  // v forces h
      {101, 70, true, true},                                                  // h forces v: 70 > 64
  };
  for (const Case &c : cases) {
    c_GUIB_Picture *p = new c_GUIB_Picture(At(0, 0, 100, 80));
    c_GUIB_Bitmap *pic = SolidBitmap(c.pw, c.ph, kBlue);
    EXPECT_EQ(p->SetPicture(kGreen, pic, GUIB_PIC_SCROLL), 0u);
    pic->Release();
    EXPECT_EQ(p->GetHBar() != nullptr, c.h) << c.pw << "x" << c.ph;
    EXPECT_EQ(p->GetVBar() != nullptr, c.v) << c.pw << "x" << c.ph;
    // The visible area is the widget less the bars that are present. The bar sizes, the scroll
    // page and the pixel checks below are all measured against it.
    const int32_t vw = c.v ? 84 : 100, vh = c.h ? 64 : 80;
    int32_t x, y, w, h;
    if (c_GUIB_ScrollBar *vb = p->GetVBar()) {
      vb->GetPosition(&x, &y);
      vb->GetSize(&w, &h);
      EXPECT_EQ((std::vector<int>{x, y, w, h}), (std::vector<int>{84, 0, 16, vh}));
      GUIB_RangeInfo info;
      vb->GetInfo(&info);
      EXPECT_EQ(info.maximum, (float)c.ph);
      EXPECT_EQ(info.page, (float)vh);
      EXPECT_EQ(info.step, 16.0f);
    }
    if (c_GUIB_ScrollBar *hb = p->GetHBar()) {
      hb->GetPosition(&x, &y);
      hb->GetSize(&w, &h);
      EXPECT_EQ((std::vector<int>{x, y, w, h}), (std::vector<int>{0, 64, vw, 16}));
    }
    c_GUIB_Bitmap *b = Paint(p);
    // The last visible pixel belongs to the picture only if the picture reaches it in both
    // directions. A 150 x 50 picture ends above row 63, so green is expected there.
    EXPECT_EQ(b->GetPixel(vw - 1, vh - 1), c.pw >= vw && c.ph >= vh ? kBlue : kGreen);
    if (c.h && c.v) {
      EXPECT_EQ(b->GetPixel(92, 72), kGreen);  // the corner square
    }
    if (c.v) {
      EXPECT_EQ(b->GetPixel(92, 10), 0u);  // under the bar: cleared
    }
    p->Release();
  }
}

TEST_F(WidgetTest, PictureScrollsWithWheelAndBarEvents) {
  c_GUIB_Picture *p = new c_GUIB_Picture(At(0, 0, 100, 80));
  c_GUIB_Bitmap *pic = SolidBitmap(50, 200, kBlue);
  // Two marked pixels sit at the rows that should come to the top after the scrolls below, so the
  // painted result is checked as well as the offset.
  pic->SetPixel(0, 16, kRed);
  pic->SetPixel(0, 120, kGreen);
  p->SetPicture(0xFF000000, pic, GUIB_PIC_SCROLL);
  pic->Release();
  ASSERT_NE(p->GetVBar(), nullptr);
  Input(p, GUIB_IN_WHEEL, 5, 5, Wheel(-1));  // one step down: 16 pixels
  EXPECT_EQ(p->GetScrollY(), 16);
  EXPECT_EQ(Paint(p)->GetPixel(0, 0), kRed);
  // Twenty steps from 16 would lead to 336; the end is 120, where the last 80 rows fill the view.
  Input(p, GUIB_IN_WHEEL, 5, 5, Wheel(-20));  // clamped at 200 - 80
  EXPECT_EQ(p->GetScrollY(), 120);
  EXPECT_EQ(Paint(p)->GetPixel(0, 0), kGreen);
  Repaint(p);
  Input(p, GUIB_IN_WHEEL, 5, 5, Wheel(-1));  // at the end: nothing changes
  EXPECT_FALSE(Dirty(p));
  // The bar's own events move the picture too.
  Input(p->GetVBar(), GUIB_IN_WHEEL, 5, 5, Wheel(1));
  EXPECT_EQ(p->GetScrollY(), 104);
  // A picture without vertical bar ignores the wheel.
  c_GUIB_Picture *q = new c_GUIB_Picture(At(0, 0, 100, 80));
  c_GUIB_Bitmap *small = SolidBitmap(150, 20, kBlue);
  q->SetPicture(0, small, GUIB_PIC_SCROLL);
  small->Release();
  ASSERT_EQ(q->GetVBar(), nullptr);
  Repaint(q);
  Input(q, GUIB_IN_WHEEL, 5, 5, Wheel(-1));
  EXPECT_FALSE(Dirty(q));
  EXPECT_EQ(q->GetScrollY(), 0);
  q->Release();
  p->Release();
}

TEST_F(WidgetTest, PicturePlacementModes) {
  c_GUIB_Picture *p = new c_GUIB_Picture(At(0, 0, 30, 30));
  EXPECT_FALSE(p->GetFlags() & GUIB_F_FOCUSABLE);
  c_GUIB_Bitmap *pic = SolidBitmap(10, 10, kBlue);
  pic->SetPixel(0, 0, kRed);
  // The picture's red corner shows where it was placed. Centring gives (30 - 10) / 2 = 10; tiling
  // repeats the corner every 10 pixels, so it is looked for in the third tile both ways. The tiles
  // cover everything, and -1 skips the background check.
  struct Case {
    uint32_t mode;
    GUIB_Point redAt;  // where the picture's (0, 0) lands
    GUIB_Point background;
  } cases[] = {
      {GUIB_PIC_TOPLEFT, {0, 0}, {15, 15}},
      {GUIB_PIC_CENTRED, {10, 10}, {5, 5}},
      {GUIB_PIC_TILED, {20, 20}, {-1, -1}},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(p->SetPicture(kGreen, pic, c.mode), 0u);
    c_GUIB_Bitmap *b = Paint(p);
    EXPECT_EQ(b->GetPixel(c.redAt.x, c.redAt.y), kRed) << c.mode;
    if (c.background.x >= 0) {
      EXPECT_EQ(b->GetPixel(c.background.x, c.background.y), kGreen);
    }
  }
  GUIB_PictureInfo info;
  p->GetPicture(&info);
  EXPECT_EQ(info.color, kGreen);
  EXPECT_EQ(info.bitmap, pic);
  EXPECT_EQ(info.flags, (uint32_t)GUIB_PIC_TILED);
  // An unknown mode answers 5 and marks nothing.
  Repaint(p);
  EXPECT_EQ(p->SetPicture(kGreen, pic, 3), 5u);
  EXPECT_FALSE(Dirty(p));
  // No bitmap: Dirty only when a picture was released.
  EXPECT_EQ(p->SetPicture(kGreen, nullptr, 0), 0u);
  EXPECT_TRUE(Dirty(p));
  EXPECT_EQ(Paint(p)->GetPixel(0, 0), kGreen);
  EXPECT_EQ(p->SetPicture(kGreen, nullptr, 0), 0u);
  EXPECT_FALSE(Dirty(p));
  // Only the test's own reference may be left after the repeated SetPicture calls, so each call
  // must have balanced what the one before it took.
  EXPECT_EQ(pic->GetRefCount(), 1u);
  pic->Release();
  p->Release();
}

TEST_F(WidgetTest, PictureStretchShrinkAndBackBuffer) {
  struct Case {
    uint32_t mode;
    int32_t pw, ph, w, h;
  } cases[] = {
      {GUIB_PIC_STRETCH, 10, 10, 100, 80},  {GUIB_PIC_SHRINK, 200, 100, 100, 50},  // f = 2
      {GUIB_PIC_SHRINK, 100, 200, 40, 80},                                         // f = 2.5
      {GUIB_PIC_SHRINK, 30, 30, 30, 30},     // smaller: unchanged
      {GUIB_PIC_SHRINK, 300, 90, 100, 30},   // f = 3
      {GUIB_PIC_TOPLEFT, 300, 90, 300, 90},  // never changed
  };
  // The bitmap passed in is itself resized, which is why its own size is checked. Shrinking
  // divides both sides by the larger ratio: 200 x 100 has 2 and 1.25, so f = 2 gives 100 x 50, and
  // 100 x 200 gives 40 x 80 with f = 2.5.
  for (const Case &c : cases) {
    c_GUIB_Picture *p = new c_GUIB_Picture(At(0, 0, 100, 80));
    c_GUIB_Bitmap *pic = SolidBitmap(c.pw, c.ph, kBlue);
    p->SetPicture(0, pic, c.mode);
    EXPECT_EQ(pic->Width(), c.w);
    EXPECT_EQ(pic->Height(), c.h);
    pic->Release();
    p->Release();
  }
  c_GUIB_Picture *p = new c_GUIB_Picture(At(0, 0, 100, 80));
  c_GUIB_Bitmap *pic = SolidBitmap(100, 80, kBlue);
  EXPECT_EQ(p->SetPicture(0, pic, GUIB_PIC_BACKBUFFER), 0u);
  EXPECT_EQ(p->GetBitmap(), pic);
  // In this mode the picture becomes the widget's drawing surface and is shared: one reference is
  // the test's and one the widget's.
  EXPECT_EQ(pic->GetRefCount(), 2u);
  Paint(p);
  EXPECT_EQ(pic->GetPixel(50, 50), kBlue);  // nothing drawn over it
  p->Release();
  EXPECT_EQ(pic->GetRefCount(), 1u);
  pic->Release();
}

TEST_F(WidgetTest, PictureLeavingScrollModeDropsBarsAndOffsets) {
  c_GUIB_Picture *p = new c_GUIB_Picture(At(0, 0, 100, 80));
  c_GUIB_Bitmap *big = SolidBitmap(50, 300, kBlue);
  p->SetPicture(0, big, GUIB_PIC_SCROLL);
  Input(p, GUIB_IN_WHEEL, 5, 5, Wheel(-2));
  EXPECT_EQ(p->GetScrollY(), 32);
  c_GUIB_Bitmap *small = SolidBitmap(10, 10, kRed);
  p->SetPicture(kGreen, small, GUIB_PIC_TOPLEFT);
  EXPECT_EQ(p->GetVBar(), nullptr);
  EXPECT_EQ(p->GetScrollY(), 0);
  EXPECT_EQ(Paint(p)->GetPixel(5, 5), kRed);
  // A new scrolled picture that fits needs no bar and starts at its top.
  p->SetPicture(0, big, GUIB_PIC_SCROLL);
  Input(p, GUIB_IN_WHEEL, 5, 5, Wheel(-2));
  // The mode stays the same here and only the picture changes. The bar and the old offset must
  // still go, since 10 x 10 fits without scrolling.
  p->SetPicture(0, small, GUIB_PIC_SCROLL);
  EXPECT_EQ(p->GetVBar(), nullptr);
  EXPECT_EQ(p->GetScrollY(), 0);
  c_GUIB_Window **kids;
  uint32_t n;
  ASSERT_EQ(p->GetChildren(&kids, &n), 0u);
  // The child list is checked as well as GetVBar, because a bar could be forgotten by the picture
  // and still be linked as its child.
  EXPECT_EQ(n, 0u);
  // The array from GetChildren is given back even when it holds no children.
  GUIB_FreeChildren(kids, n);
  big->Release();
  small->Release();
  p->Release();
}

TEST_F(WidgetTest, PictureGivenTheBitmapItShowsKeepsIt) {
  // The caller dropped its own reference: the widget's is the last one.
  for (uint32_t flags :
       {(uint32_t)GUIB_PIC_TOPLEFT, (uint32_t)GUIB_PIC_SCROLL, (uint32_t)GUIB_PIC_BACKBUFFER}) {
    c_GUIB_Picture *p = new c_GUIB_Picture(At(0, 0, 40, 30));
    c_GUIB_Bitmap *pic = SolidBitmap(60, 50, kRed);
    p->SetPicture(0, pic, flags);
    pic->Release();
    // The picture holds the last reference to the very bitmap it is given. If the old one were
    // released before the new one is taken, the bitmap would be destroyed in between. The count
    // must also stay at 1 and not grow.
    EXPECT_EQ(p->SetPicture(kBlue, pic, flags), 0u) << flags;
    EXPECT_EQ(pic->GetRefCount(), 1u);
    GUIB_PictureInfo info;
    p->GetPicture(&info);
    if (flags & GUIB_PIC_BACKBUFFER) {
      EXPECT_EQ(p->GetBitmap(), pic);
      // A back buffer picture is held as the widget's own bitmap, so the picture info reports
      // none.
      EXPECT_EQ(info.bitmap, nullptr);
    } else {
      EXPECT_EQ(info.bitmap, pic);
    }
    EXPECT_EQ(pic->GetPixel(0, 0), kRed);
    EXPECT_EQ(Paint(p)->GetPixel(5, 5), kRed);
    p->Release();
  }
}

// Once the mode is left, the widget needs a buffer of its own in its own size. Going on with the
// old one would paint over the caller's picture.
TEST_F(WidgetTest, PictureLeavingTheBackBufferModeLeavesTheCallersBitmapAlone) {
  struct Case {
    bool withPicture;
    uint32_t flags;
  } cases[] = {{false, GUIB_PIC_TOPLEFT}, {true, GUIB_PIC_TOPLEFT}, {true, GUIB_PIC_TILED}};
  for (const Case &c : cases) {
    c_GUIB_Picture *p = new c_GUIB_Picture(At(0, 0, 40, 30));
    c_GUIB_Bitmap *mine = SolidBitmap(40, 30, kRed);
    c_GUIB_Bitmap *next = SolidBitmap(10, 10, kGreen);
    p->SetPicture(0, mine, GUIB_PIC_BACKBUFFER);
    ASSERT_EQ(p->GetBitmap(), mine);
    p->SetPicture(kBlue, c.withPicture ? next : nullptr, c.flags);
    EXPECT_TRUE(Dirty(p));
    c_GUIB_Bitmap *b = Paint(p);
    EXPECT_NE(b, mine);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->Width(), 40);
    EXPECT_EQ(b->Height(), 30);
    // The point (35, 25) lies outside a single 10 x 10 picture, so it shows the background unless
    // the picture is tiled.
    EXPECT_EQ(b->GetPixel(35, 25), c.flags == GUIB_PIC_TILED ? kGreen : kBlue);
    EXPECT_EQ(mine->GetPixel(35, 25), kRed);  // the caller's picture is not painted over
    EXPECT_EQ(mine->GetRefCount(), 1u);
    mine->Release();
    next->Release();
    p->Release();
  }
}

TEST_F(WidgetTest, PictureResizedInTheBackBufferModeDrawsItsNewBuffer) {
  c_GUIB_Picture *p = new c_GUIB_Picture(At(0, 0, 40, 30));
  c_GUIB_Bitmap *mine = SolidBitmap(40, 30, kRed);
  p->SetPicture(kBlue, mine, GUIB_PIC_BACKBUFFER);
  p->Resize(60, 50);
  // The caller's bitmap went with the old buffer: the new one is the widget's own and
  // is drawn (the background), not composed as it came from the allocator.
  EXPECT_EQ(mine->GetRefCount(), 1u);
  GUIB_PictureInfo info;
  p->GetPicture(&info);
  // Resizing replaces the buffer, so the mode flag has to go with it. If it stayed, Paint would
  // skip drawing, as it does for a caller's bitmap.
  EXPECT_FALSE(info.flags & GUIB_PIC_BACKBUFFER);
  c_GUIB_Bitmap *b = Paint(p);
  ASSERT_NE(b, mine);
  EXPECT_EQ(b->Width(), 60);
  EXPECT_EQ(b->Height(), 50);
  // Two full rows of 60 make 120, and the column below adds all 50 rows. This reaches the area the
  // resize added, beyond the old 40 x 30.
  EXPECT_EQ(CountOnRow(b, 0, kBlue) + CountOnRow(b, 49, kBlue), 120);
  EXPECT_EQ(CountOnColumn(b, 30, kBlue), 50);
  EXPECT_EQ(mine->GetPixel(5, 5), kRed);
  mine->Release();
  p->Release();
}

TEST_F(WidgetTest, PictureBarsHeldElsewhereLeaveTheTreeOnce) {
  // A bar that input still holds (a drag in progress) when the picture drops its bars.
  c_GUIB_Picture *p = new c_GUIB_Picture(At(0, 0, 50, 40));
  c_GUIB_Bitmap *big = SolidBitmap(100, 100, kBlue), *small = SolidBitmap(10, 10, kRed);
  p->SetPicture(0, big, GUIB_PIC_SCROLL);
  c_GUIB_ScrollBar *v = p->GetVBar();
  ASSERT_NE(v, nullptr);
  // The extra reference keeps the bar alive after the picture has dropped it, so its parent and
  // count can still be read.
  v->AddRef();
  v->SetCapture();
  p->SetPicture(0, small, GUIB_PIC_TOPLEFT);
  EXPECT_EQ(p->GetVBar(), nullptr);
  EXPECT_EQ(v->GetParent(), nullptr);  // unlinked, not left in the child list
  EXPECT_EQ(root->capture, nullptr);   // and the root's pointers given back
  c_GUIB_Window **kids;
  uint32_t n;
  ASSERT_EQ(p->GetChildren(&kids, &n), 0u);
  EXPECT_EQ(n, 0u);
  GUIB_FreeChildren(kids, n);
  p->Release();
  // The picture was released first. A count of 1 shows that it gave up its reference to the bar
  // once, not a second time when it was destroyed.
  EXPECT_EQ(v->GetRefCount(), 1u);
  v->Release();
  big->Release();
  small->Release();
}

TEST_F(WidgetTest, CheckBoxTextSetThroughTheWidgetBaseIsLaidOut) {
  c_GUIB_CheckBox *cb = new c_GUIB_CheckBox(At(0, 0, 100, 16));
  // Both SetText overloads, wide and narrow, are called through the base class pointer. The text
  // area has to be measured again each time: 2 letters give 12 pixels, 4 give 24.
  c_GUIB_Window *w = cb;
  w->SetText(u"ab");
  EXPECT_EQ(cb->GetTextRect().right - cb->GetTextRect().left, 12);
  EXPECT_TRUE(cb->HitTest(20, 5));  // on the text
  w->SetText("abcd");
  EXPECT_EQ(cb->GetTextRect().right - cb->GetTextRect().left, 24);
  cb->Release();
}

TEST_F(WidgetTest, ButtonAndCheckBoxWithoutContextUseTheDefaults) {
  // With the clock fixed, the press is recorded at exactly 1000, so the limits can be tested to
  // the millisecond.
  GUIB_VirtualSetClock(1000);
  EventLog events;
  c_GUIB_Button *b = new c_GUIB_Button(
      GUIB_CreateParams{0, 0, 40, 20, 0, 0, root, nullptr, EventLog::Handler, (uintptr_t)&events});
  b->MouseEnter();
  Input(b, GUIB_IN_LDOWN, 5, 5);
  b->Message(GUIB_MSG_TICK, 1000 + 250, 0);
  EXPECT_EQ(events.Count(GUIB_EV_REPEAT), 0u);
  // The delay must be exceeded, not just reached: 250 is silent and 251 fires. Counted from there,
  // 301 is only 50 later and is silent, while 302 fires the second repeat.
  b->Message(GUIB_MSG_TICK, 1000 + 251, 0);  // property 34: 250 ms
  b->Message(GUIB_MSG_TICK, 1000 + 301, 0);
  b->Message(GUIB_MSG_TICK, 1000 + 302, 0);  // property 35: 50 ms
  EXPECT_EQ(events.Count(GUIB_EV_REPEAT), 2u);
  Input(b, GUIB_IN_LUP, 5, 5);
  EXPECT_EQ(events.Count(GUIB_EV_CLICKED), 1u);
  Paint(b);
  b->Release();
  c_GUIB_CheckBox *cb = new c_GUIB_CheckBox(
      GUIB_CreateParams{0, 0, 100, 16, 0, 0, root, nullptr, EventLog::Handler, (uintptr_t)&events});
  cb->SetText("ab");                                              // no font: no text width
  EXPECT_EQ(cb->GetBoxRect().right - cb->GetBoxRect().left, 10);  // property 21
  Input(cb, GUIB_IN_LDOWN, 3, 8);
  Input(cb, GUIB_IN_LUP, 3, 8);
  EXPECT_EQ(events.P1(GUIB_EV_TOGGLED), std::vector<intptr_t>{1});
  Paint(cb);
  cb->Release();
  // The fixed clock is not tied to this test's objects, so it has to be reset for tests that read
  // the host time. The checks above are EXPECT ones, so a failed check does not skip this line.
  GUIB_VirtualRealClock();
}
