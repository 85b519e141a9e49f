// Dirty rectangles and composition: adding and merging, collection from invalidations
// (clipped to the desktop and to ancestors, only where visible widgets are), and the two
// invariants: merged rectangles lie inside the desktop and cover what was collected;
// after any sequence of changes the screen equals a full composition of the tree.
#include <random>

#include "desktop_fixture.h"

namespace {

std::vector<GUIB_Rect> Dirty(c_GUIB_Desktop *d) {
  std::vector<GUIB_Rect> v(d->GetDirtyRects(nullptr, 0));
  d->GetDirtyRects(v.data(), (uint32_t)v.size());
  return v;
}

bool Same(const GUIB_Rect &a, const GUIB_Rect &b) {
  return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

void AddDirty(c_GUIB_Desktop *d, GUIB_Rect r) { d->Message(GUIB_MSG_ADDDIRTY, 0, (uintptr_t)&r); }

bool Covered(const std::vector<GUIB_Rect> &list, int32_t x, int32_t y) {
  for (auto &r : list)
    if (x >= r.left && x < r.right && y >= r.top && y < r.bottom) return true;
  return false;
}

}  // namespace

TEST_F(DeskTest, AddingAndMergingDirtyRectangles) {
  struct Case {
    std::vector<GUIB_Rect> add;
    std::vector<GUIB_Rect> listed, merged;
  } cases[] = {
      // Overlapping halves merge into their bounding box.
      {{{0, 0, 10, 10}, {5, 0, 15, 10}}, {{0, 0, 10, 10}, {5, 0, 15, 10}}, {{0, 0, 15, 10}}},
      // Far apart: the box would cost more area.
      {{{0, 0, 10, 10}, {100, 100, 110, 110}},
       {{0, 0, 10, 10}, {100, 100, 110, 110}},
       {{0, 0, 10, 10}, {100, 100, 110, 110}}},
      // Contained in a listed rectangle: dropped at once.
      {{{0, 0, 50, 50}, {10, 10, 20, 20}, {0, 0, 50, 50}}, {{0, 0, 50, 50}}, {{0, 0, 50, 50}}},
      // Touching side by side: the box costs exactly the two areas.
      {{{0, 0, 10, 10}, {10, 0, 20, 10}}, {{0, 0, 10, 10}, {10, 0, 20, 10}}, {{0, 0, 20, 10}}},
      // A merge in one pass makes another possible in the next.
      {{{0, 0, 10, 10}, {40, 0, 50, 10}, {8, 0, 42, 10}},
       {{0, 0, 10, 10}, {40, 0, 50, 10}, {8, 0, 42, 10}},
       {{0, 0, 50, 10}}},
      // Empty rectangles are never listed.
      {{{5, 5, 5, 9}, {3, 3, 2, 4}}, {}, {}},
  };
  for (const Case &c : cases) {
    desk->Update();  // empties the list
    for (auto &r : c.add) AddDirty(desk, r);
    auto listed = Dirty(desk);
    ASSERT_EQ(listed.size(), c.listed.size());
    for (size_t i = 0; i < listed.size(); i++) EXPECT_TRUE(Same(listed[i], c.listed[i])) << i;
    desk->MergeDirty();
    auto merged = Dirty(desk);
    ASSERT_EQ(merged.size(), c.merged.size());
    for (size_t i = 0; i < merged.size(); i++) EXPECT_TRUE(Same(merged[i], c.merged[i])) << i;
  }
}

TEST_F(DeskTest, InvalidationCollectsOnlyVisibleWidgetAreas) {
  Probe *a = Add(10, 10, 30, 30);
  Probe *hidden = Add(100, 0, 50, 50);
  hidden->Show(false);
  c_GUIB_Window *box = new c_GUIB_Window(Params(150, 50, 40, 40, desk, GUIB_F_NOBITMAP));
  Probe *inner = Add(-10, 20, 100, 100, box);  // clipped by its parent
  desk->Update();
  ASSERT_TRUE(Dirty(desk).empty());

  struct Case {
    GUIB_Rect inval;
    std::vector<GUIB_Rect> want;
  } cases[] = {
      {{0, 0, 5, 5}, {}},                                              // nothing there
      {{0, 0, 20, 20}, {{10, 10, 20, 20}}},                            // the part over a
      {{-50, -50, 500, 500}, {{10, 10, 40, 40}, {150, 70, 190, 90}}},  // clipped to the desktop
      {{120, 0, 140, 40}, {}},                                         // only the hidden widget
      {{195, 95, 300, 300}, {}},                                       // outside box's clip
  };
  for (const Case &c : cases) {
    GUIB_Rect r = c.inval;
    desk->Message(GUIB_MSG_INVALIDATE, 0, (uintptr_t)&r);
    auto got = Dirty(desk);
    ASSERT_EQ(got.size(), c.want.size()) << c.inval.left << "," << c.inval.top;
    for (size_t i = 0; i < got.size(); i++) EXPECT_TRUE(Same(got[i], c.want[i])) << i;
    desk->Update();
  }
  // A widget's own Invalidate arrives in desktop coordinates.
  inner->Invalidate({10, 0, 15, 5});
  auto got = Dirty(desk);
  ASSERT_EQ(got.size(), 1u);
  EXPECT_TRUE(Same(got[0], {150, 70, 155, 75}));
  (void)a;
}

TEST_F(DeskTest, MergedRectanglesStayInsideAndCoverWhatWasCollected) {
  std::mt19937 rng(7);
  auto rnd = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
  for (int i = 0; i < 6; i++) Add(rnd(-30, 180), rnd(-30, 80), rnd(1, 90), rnd(1, 60));
  desk->Update();
  for (int round = 0; round < 200; round++) {
    int n = rnd(1, 8);
    for (int k = 0; k < n; k++) {
      int x = rnd(-60, 220), y = rnd(-60, 120);
      GUIB_Rect r = {x, y, x + rnd(0, 80), y + rnd(0, 80)};
      desk->Message(GUIB_MSG_INVALIDATE, 0, (uintptr_t)&r);
    }
    auto before = Dirty(desk);
    desk->MergeDirty();
    auto after = Dirty(desk);
    ASSERT_LE(after.size(), before.size());
    for (auto &r : after) {
      ASSERT_FALSE(GUIB_RectEmpty(r));
      ASSERT_TRUE(r.left >= 0 && r.top >= 0 && r.right <= 200 && r.bottom <= 100);
    }
    for (auto &r : before)
      for (int y = r.top; y < r.bottom; y++)
        for (int x = r.left; x < r.right; x++) ASSERT_TRUE(Covered(after, x, y)) << round;
    // No two merged rectangles would merge again.
    for (size_t i = 0; i < after.size(); i++)
      for (size_t j = i + 1; j < after.size(); j++) {
        const GUIB_Rect &p = after[i], &q = after[j];
        GUIB_Rect b = {std::min(p.left, q.left), std::min(p.top, q.top), std::max(p.right, q.right),
                       std::max(p.bottom, q.bottom)};
        int64_t ab = (int64_t)(b.right - b.left) * (b.bottom - b.top);
        int64_t ap = (int64_t)(p.right - p.left) * (p.bottom - p.top);
        int64_t aq = (int64_t)(q.right - q.left) * (q.bottom - q.top);
        ASSERT_GT(ab, ap + aq);
      }
    desk->Update();
  }
}

TEST_F(DeskTest, CompositionEqualsAFullRedraw) {
  uintptr_t win = Window();
  std::mt19937 rng(11);
  auto rnd = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
  auto colour = [&]() {
    static const uint32_t alphas[] = {0x00, 0x40, 0x80, 0xD8, 0xFF};
    return (alphas[rnd(0, 4)] << 24) | (uint32_t)(rng() & 0xFFFFFF);
  };
  Add(0, 0, 200, 100, nullptr, 0xFF203040);  // opaque background
  std::vector<c_GUIB_Window *> all;
  for (int i = 0; i < 10; i++) {
    c_GUIB_Window *parent =
        all.empty() || rnd(0, 2) ? (c_GUIB_Window *)desk : all[rnd(0, (int)all.size() - 1)];
    if (rnd(0, 5) == 0)
      all.push_back(new c_GUIB_Window(
          Params(rnd(-20, 150), rnd(-20, 70), rnd(5, 90), rnd(5, 60), parent, GUIB_F_NOBITMAP)));
    else
      all.push_back(
          new Probe(Params(rnd(-20, 150), rnd(-20, 70), rnd(1, 90), rnd(1, 60), parent), colour()));
  }
  c_GUIB_Bitmap ref(200, 100);
  for (int step = 0; step < 300; step++) {
    c_GUIB_Window *w = all[rnd(0, (int)all.size() - 1)];
    // A container without back buffer never draws, so only moving and showing it
    // invalidates its area; its other changes are left out here.
    bool plain = !w->GetBitmap();
    switch (rnd(0, plain ? 2 : 4)) {
      case 0:
        w->Move(rnd(-20, 180), rnd(-20, 90));
        break;
      case 1:
        if (Probe *p = dynamic_cast<Probe *>(w)) p->SetColor(colour());
        break;
      case 2:
        w->Show(!(w->GetFlags() & GUIB_F_VISIBLE));
        break;
      case 3:
        w->BringToFront();
        break;
      case 4:
        w->Resize(rnd(1, 90), rnd(1, 60));
        break;
    }
    ASSERT_EQ(desk->Update(), 1u);
    ref.SetColor(0);
    ref.FillRect(0, 0, 200, 100);
    desk->Compose(&ref, {0, 0, 200, 100});
    GUIB_Screen *s = GUIB_VirtualScreen(win);
    for (int y = 0; y < 100; y++)
      for (int x = 0; x < 200; x++)
        ASSERT_EQ(s->pixels[y * 200 + x], ref.GetPixel(x, y))
            << "step " << step << " at " << x << "," << y;
  }
}
