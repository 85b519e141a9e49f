// Range controls and the scroll bar: SetInfo's clamping, the thumb geometry, track
// clicks, dragging, the wheel, the arrow buttons and their icons, and the drawing.
#include "widget_fixture.h"

namespace {

struct RangeTest : WidgetTest {
  // A vertical bar 16 × 100: arrows of 16, a track of 68 pixels.
  c_GUIB_ScrollBar *Bar(float min, float max, float value, float page, float step = 1.0f,
                        int32_t w = 16, int32_t h = 100) {
    c_GUIB_ScrollBar *b = new c_GUIB_ScrollBar(At(0, 0, w, h));
    EXPECT_EQ(b->SetInfo({min, max, value, page, step, 0}), 0u);
    log.Attach(b);
    return b;
  }
  void Click(c_GUIB_Button *button) {
    Input(button, GUIB_IN_LDOWN, 1, 1);
    Input(button, GUIB_IN_LUP, 1, 1);
  }
};

}  // namespace

TEST_F(RangeTest, SetInfoClampsAndRefusesInvertedRanges) {
  struct Case {
    GUIB_RangeInfo in;
    uint32_t result;
    float value;
  } cases[] = {
      {{0, 100, 95, 10, 1, 0}, 0, 90},  // above maximum - page
      {{0, 100, -5, 10, 1, 0}, 0, 0},   // below minimum
      {{20, 20, 7, 0, 1, 0}, 0, 20},    // equal bounds are accepted
      {{10, 5, 7, 0, 1, 0}, 5, 33},     // refused: the old values stay
      {{0, 5, 3, 10, 1, 0}, 0, -5},     // page larger than the range: maximum - page
  };
  for (const Case &c : cases) {
    c_GUIB_ScrollBar *b = new c_GUIB_ScrollBar(At(0, 0, 16, 100));
    b->SetInfo({0, 100, 33, 10, 1, 0});
    EXPECT_EQ(b->SetInfo(c.in), c.result);
    GUIB_RangeInfo out;
    b->GetInfo(&out);
    EXPECT_EQ(out.value, c.value) << c.in.minimum << ".." << c.in.maximum;
    if (c.result == 0) {
      EXPECT_EQ(out.minimum, c.in.minimum);
      EXPECT_EQ(out.maximum, c.in.maximum);
      EXPECT_EQ(out.page, c.in.page);
    }
    EXPECT_EQ(out.flags & 3u, (uint32_t)GUIB_RG_VERTICAL);
    b->Release();
  }
}

TEST_F(RangeTest, ThumbGeometry) {
  struct Case {
    int32_t w, h;
    float max, value, page;
    int32_t arrow, track, thumb, pos;
  } cases[] = {
      {16, 100, 100, 0, 25, 16, 68, 17, 0},   {16, 100, 100, 75, 25, 16, 68, 17, 51},
      {16, 100, 100, 40, 25, 16, 68, 17, 27},  // 51 * 40 / 75 = 27.2
      {16, 100, 10, 0, 10, 16, 68, 0, 0},      // range = page: no thumb
      {16, 20, 100, 0, 10, 10, 0, 0, 0},       // shorter than 32: arrows of half the length
      {8, 100, 100, 0, 50, 8, 84, 42, 0},      // thinner than 16: arrows as thick as the bar
      {100, 16, 200, 190, 10, 16, 68, 3, 65},  // horizontal
  };
  for (const Case &c : cases) {
    c_GUIB_ScrollBar *b = Bar(0, c.max, c.value, c.page, 1, c.w, c.h);
    EXPECT_EQ(b->GetArrowSize(), c.arrow) << c.w << "x" << c.h;
    EXPECT_EQ(b->GetTrackStart(), c.arrow);
    EXPECT_EQ(b->GetTrackLength(), c.track);
    EXPECT_EQ(b->GetThumbLength(), c.thumb);
    EXPECT_EQ(b->GetThumbPos(), c.pos);
    int32_t iw, ih, ix, iy;
    b->GetIncButton()->GetSize(&iw, &ih);
    b->GetIncButton()->GetPosition(&ix, &iy);
    if (c.w > c.h) {
      EXPECT_EQ((std::vector<int>{ix, iy, iw, ih}),
                (std::vector<int>{c.w - c.arrow, 0, c.arrow, c.h}));
    } else {
      EXPECT_EQ((std::vector<int>{ix, iy, iw, ih}),
                (std::vector<int>{0, c.h - c.arrow, c.w, c.arrow}));
    }
    b->Release();
  }
}

TEST_F(RangeTest, NoThumbMeansClicksAndArrowsDoNothing) {
  c_GUIB_ScrollBar *b = Bar(0, 10, 0, 10);
  ASSERT_EQ(b->GetThumbLength(), 0);
  Input(b, GUIB_IN_LDOWN, 5, 50);
  Input(b, GUIB_IN_LUP, 5, 50);
  Click(b->GetIncButton());
  Click(b->GetDecButton());
  EXPECT_EQ(b->GetValue(), 0.0f);
  EXPECT_TRUE(log.events.empty());
  EXPECT_EQ(root->capture, nullptr);
  b->Release();
}

TEST_F(RangeTest, TrackClickCentresTheThumbOnThePoint) {
  struct Case {
    float from;
    int32_t y;  // widget coordinates: the track starts at 16
    int32_t pos;
    intptr_t event;  // -1: nothing fired
  } cases[] = {
      {0, 16 + 40, 32, 47},   // thumb to 40 - 17 / 2 = 32: 32 / 51 * 75 = 47.06
      {50, 17, 0, 0},         // clamped at the start
      {0, 16 + 67, 51, 75},   // clamped at the end
      {75, 16 + 60, 51, -1},  // on the thumb: a drag starts, nothing is fired
  };
  for (const Case &c : cases) {
    log.events.clear();
    c_GUIB_ScrollBar *b = Bar(0, 100, c.from, 25);
    Input(b, GUIB_IN_LDOWN, 5, c.y);
    EXPECT_EQ(b->GetThumbPos(), c.pos) << c.y;
    if (c.event < 0) {
      EXPECT_TRUE(log.events.empty());
    } else {
      EXPECT_EQ(log.P1(GUIB_EV_SCROLL), std::vector<intptr_t>{c.event});
    }
    EXPECT_EQ(b->IsDragging(), c.event < 0);
    b->Release();
  }
}

TEST_F(RangeTest, DraggingFiresOnEveryChangeAndOnceOnRelease) {
  c_GUIB_ScrollBar *b = Bar(0, 100, 0, 25);
  Input(b, GUIB_IN_LDOWN, 5, 16 + 5);  // on the thumb (0 .. 16), grabbed at 5
  EXPECT_TRUE(b->IsDragging());
  EXPECT_EQ(root->capture, b);
  Input(b, GUIB_IN_MOVE, 5, 16 + 5 + 10, 1);
  Input(b, GUIB_IN_MOVE, 5, 16 + 5 + 10, 1);  // no change: nothing
  Input(b, GUIB_IN_MOVE, 5, 16 + 5 + 20, 1);
  Input(b, GUIB_IN_MOVE, 5, 16 + 5 + 200, 1);  // clamped at the end
  Input(b, GUIB_IN_MOVE, 5, 16 + 5 + 300, 1);  // still the end: nothing
  EXPECT_EQ(log.P1(GUIB_EV_SCROLLING), (std::vector<intptr_t>{14, 29, 75}));
  EXPECT_EQ(log.Count(GUIB_EV_SCROLL), 0u);
  Input(b, GUIB_IN_LUP, 5, 16 + 5 + 300);
  EXPECT_EQ(log.P1(GUIB_EV_SCROLL), std::vector<intptr_t>{75});  // also without change
  EXPECT_FALSE(b->IsDragging());
  EXPECT_EQ(root->capture, nullptr);
  EXPECT_EQ(b->GetThumbPos(), 51);
  b->Release();
}

TEST_F(RangeTest, WheelMovesByStepsUpwardsForPositiveSteps) {
  struct Case {
    float from;
    int32_t wheel;
    float to;
  } cases[] = {
      {50, 1, 45}, {50, -1, 55}, {50, 3, 35}, {3, 1, 0}, {74, -2, 75}, {0, 1, 0},
  };
  for (const Case &c : cases) {
    log.events.clear();
    c_GUIB_ScrollBar *b = Bar(0, 100, c.from, 25, 5);
    Input(b, GUIB_IN_WHEEL, 5, 50, Wheel(c.wheel));
    EXPECT_EQ(b->GetValue(), c.to) << c.from << " " << c.wheel;
    EXPECT_EQ(log.Count(GUIB_EV_SCROLL), c.to == c.from ? 0u : 1u);
    b->Release();
  }
}

TEST_F(RangeTest, ArrowsStepAndRepeat) {
  c_GUIB_ScrollBar *b = Bar(0, 100, 70, 25, 3);
  Click(b->GetIncButton());
  EXPECT_EQ(b->GetValue(), 73.0f);
  Click(b->GetIncButton());  // not above maximum - page
  EXPECT_EQ(b->GetValue(), 75.0f);
  Click(b->GetIncButton());  // no change: no event
  EXPECT_EQ(log.P1(GUIB_EV_SCROLL), (std::vector<intptr_t>{73, 75}));
  b->GetDecButton()->FireEvent(GUIB_EV_REPEAT, 0, 0);  // auto-repeat steps too
  EXPECT_EQ(b->GetValue(), 72.0f);
  EXPECT_EQ(b->GetThumbPos(), 49);  // 51 * 72 / 75 = 48.96
  b->Release();
}

TEST_F(RangeTest, ArrowIconsComeFromThePictureRegistry) {
  c_GUIB_Bitmap *up = SolidBitmap(4, 4, 0xFF000001), *upOver = SolidBitmap(4, 4, 0xFF000002);
  c_GUIB_Bitmap *left = SolidBitmap(4, 4, 0xFF000005);
  ctx->AddPicture(1, up);
  ctx->AddPicture(2, upOver);
  ctx->AddPicture(5, left);
  up->Release();
  upOver->Release();
  left->Release();
  c_GUIB_ScrollBar *b = new c_GUIB_ScrollBar(At(0, 0, 16, 100));
  c_GUIB_Button *dec = b->GetDecButton(), *inc = b->GetIncButton();
  ASSERT_NE(dec->GetIcon(0), nullptr);
  EXPECT_EQ(dec->GetIcon(0)->GetPixel(0, 0), 0xFF000001u);
  EXPECT_EQ(dec->GetIcon(6), dec->GetIcon(0));
  EXPECT_EQ(dec->GetIcon(4)->GetPixel(0, 0), 0xFF000002u);
  EXPECT_EQ(dec->GetIcon(7), dec->GetIcon(4));
  EXPECT_EQ(inc->GetIcon(0), nullptr);  // keys 3 and 4 are missing
  // Turning horizontal takes the left and right arrows.
  b->Resize(100, 16);
  b->SetInfo({0, 100, 0, 10, 1, GUIB_RG_HORIZONTAL});
  EXPECT_EQ(b->GetDecButton(), dec);  // the buttons are kept, resized
  ASSERT_NE(dec->GetIcon(0), nullptr);
  EXPECT_EQ(dec->GetIcon(0)->GetPixel(0, 0), 0xFF000005u);
  EXPECT_EQ(dec->GetIcon(4), nullptr);
  int32_t x, y;
  inc->GetPosition(&x, &y);
  EXPECT_EQ(x, 84);
  EXPECT_EQ(y, 0);
  EXPECT_EQ(inc->GetFeedback(2), (uint32_t)ctx->Prop(29));
  b->Release();
}

TEST_F(RangeTest, PlainRangeHasNoArrowsAndFiresNothing) {
  c_GUIB_Range *r = new c_GUIB_Range(At(0, 0, 100, 16));
  log.Attach(r);
  EXPECT_EQ(r->GetOrientation(), (uint32_t)(GUIB_RG_HORIZONTAL | GUIB_RG_NOARROWS));
  EXPECT_EQ(r->SetInfo({0, 50, 10, 0, 2, 0}), 0u);
  EXPECT_EQ(r->GetDecButton(), nullptr);
  EXPECT_EQ(r->GetTrackLength(), 100);
  Input(r, GUIB_IN_WHEEL, 5, 5, Wheel(1));
  EXPECT_EQ(r->GetValue(), 8.0f);
  EXPECT_TRUE(log.events.empty());
  r->Release();
}

TEST_F(RangeTest, DrawsTrackThumbAndHover) {
  c_GUIB_ScrollBar *b = Bar(0, 100, 0, 25);
  b->SetFillColor(2, 0xFF000022);
  b->SetFillColor(0, 0x40000010);
  b->SetFillColor(4, 0xFF000014);
  b->SetFillColor(7, 0xFF000017);
  b->SetFillColor(3, 0xFF000033);
  c_GUIB_Bitmap *bm = Paint(b);
  EXPECT_EQ(bm->GetPixel(8, 50), 0xFF000022u);  // track
  EXPECT_EQ(bm->GetPixel(0, 16), 0xFF000033u);  // thumb frame
  EXPECT_EQ(bm->GetPixel(8, 24), 0xFF000010u);  // thumb, made opaque
  Input(b, GUIB_IN_MOVE, 8, 20);
  EXPECT_EQ(Paint(b)->GetPixel(8, 24), 0xFF000014u);
  Input(b, GUIB_IN_LEAVE);
  EXPECT_EQ(Paint(b)->GetPixel(8, 24), 0xFF000010u);
  Input(b, GUIB_IN_LDOWN, 8, 20);
  EXPECT_EQ(Paint(b)->GetPixel(8, 24), 0xFF000017u);
  Input(b, GUIB_IN_LUP, 8, 20);
  b->Release();
}

TEST_F(RangeTest, ArrowHeldElsewhereOutlivesTheBarAsAnOrphan) {
  c_GUIB_ScrollBar *b = Bar(0, 100, 50, 25);
  c_GUIB_Button *inc = b->GetIncButton();
  inc->AddRef();  // as input holds a button it delivers a release to
  inc->SetCapture();
  b->Release();
  EXPECT_EQ(inc->GetParent(), nullptr);
  EXPECT_EQ(root->capture, nullptr);
  EXPECT_EQ(inc->GetRefCount(), 1u);
  EXPECT_EQ(inc->FireEvent(GUIB_EV_CLICKED, 0, 0), 0u);  // no longer reaches the bar
  inc->Release();
}
