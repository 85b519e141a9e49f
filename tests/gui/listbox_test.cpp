// List box: sorted insertion, the current item across insertions, mouse selection in the
// three modes, vetoes, double-clicks, keyboard navigation, scrolling and what is drawn
// where, hit testing with and without header, fonts and resizing.
#include "widget_fixture.h"

namespace {

constexpr uint32_t kRed = 0xFFFF0000u;
// The same shift bit travels two ways: kShiftKey is or'ed into the key code of a key message,
// kShiftMod goes into root->modifiers for mouse input.
constexpr uint32_t kShiftKey = 0x80000, kCtrl = 0x40000, kShiftMod = 0x80000;

// Fixture for the list tests: List builds and fills a list and hooks it to the shared event log,
// ClickRow drives it, and Selected and Texts read its state back for comparison. Each list belongs
// to the test that made it and has to be released there, or by a handler.
struct ListTest : WidgetTest {
  // 100 × 150: rows of 15 pixels (property 22 - 1), 10 visible rows.
  c_GUIB_ListBox *List(uint32_t count, uint32_t style = 0, int32_t h = 150) {
    c_GUIB_ListBox *l = new c_GUIB_ListBox(At(0, 0, 100, h));
    l->SetStyle(style);
    // With the sorted style the index check below holds for up to 26 items. Item 26 would be
    // "aaa", which sorts in at index 1, right after "a".
    for (uint32_t i = 0; i < count; i++) {
      // Item i shows (i % 4) + 1 letters, so rows can be told apart on screen.
      std::string text(i % 4 + 1, (char)('a' + i % 26));
      EXPECT_EQ(l->AddItem(text.c_str()), (int32_t)i);
    }
    // Attached after filling, so nothing fired during the insertions can end up in the log.
    log.Attach(l);
    return l;
  }
  // A press (and release) on item row r of a list without header.
  void ClickRow(c_GUIB_ListBox *l, uint32_t row, uint32_t mods = 0) {
    // The modifiers cover both press and release and are then reset, so that the next input a test
    // sends is unmodified.
    root->modifiers = mods;
    // The row counts from the top of the view, not from item 0: row 1 gives y = 23, the middle of
    // that row. A scrolled list needs item - GetTop().
    Input(l, GUIB_IN_LDOWN, 10, (int32_t)row * 15 + 8, 1);
    Input(l, GUIB_IN_LUP, 10, (int32_t)row * 15 + 8, 0);
    root->modifiers = 0;
  }
  std::vector<uint32_t> Selected(c_GUIB_ListBox *l) {
    std::vector<uint32_t> v;
    // The comparison with 1 matters because IsSelected answers 0xFFFFFFFF for a bad index, which a
    // plain truth test would take as selected.
    for (uint32_t i = 0; i < l->GetCount(); i++)
      if (l->IsSelected(i) == 1) v.push_back(i);
    return v;
  }
  std::vector<std::string> Texts(c_GUIB_ListBox *l) {
    std::vector<std::string> v;
    for (uint32_t i = 0; i < l->GetCount(); i++) {
      std::string s;
      // A null text reads as an empty string. Each code unit is cut down to a char, so this suits
      // ASCII texts only.
      for (const char16_t *t = l->GetItemText(i); t && *t; t++) s += (char)*t;
      v.push_back(s);
    }
    return v;
  }
};

using Strings = std::vector<std::string>;
using Indexes = std::vector<uint32_t>;

}  // namespace

TEST_F(ListTest, SortedInsertion) {
  struct Case {
    Strings start;
    const char *added;
    int32_t index;
    Strings after;
  } cases[] = {
      {{"a", "c"}, "b", 1, {"a", "b", "c"}},
      {{"a", "c"}, "d", 2, {"a", "c", "d"}},
      {{"a", "c"}, "0", 0, {"0", "a", "c"}},
      {{"ab", "b"}, "a", 0, {"a", "ab", "b"}},  // a prefix sorts first
      {{"B", "a"}, "C", 1, {"B", "C", "a"}},    // by code unit: capitals first
      {{"a", "b"}, "a", 1, {"a", "a", "b"}},    // after equal texts
      {{"b"}, "a", 0, {"a", "b"}},              // already with one item
      {{}, "x", 0, {"x"}},
  };
  for (const Case &c : cases) {
    c_GUIB_ListBox *l = new c_GUIB_ListBox(At(0, 0, 100, 150));
    l->SetStyle(GUIB_LB_SORTED);
    // The starting texts go through sorted insertion too, so Texts also shows that they were
    // placed correctly before the last one was added.
    for (auto &s : c.start) l->AddItem(s.c_str());
    EXPECT_EQ(l->AddItem(c.added), c.index) << c.added;
    EXPECT_EQ(Texts(l), c.after);
    l->Release();
  }
  c_GUIB_ListBox *l = List(0);
  // The cast picks the overload. A null text must add nothing, which the index 0 of the next
  // insertion confirms.
  EXPECT_EQ(l->AddItem((const char *)nullptr), -1);
  EXPECT_EQ(l->AddItem((const c_GUIB_WString *)nullptr), -1);
  // The first character lies above 0xFF, so it would be damaged if the wide text were narrowed on
  // its way in.
  c_GUIB_WString wide(u"\u0142\u00e9");
  EXPECT_EQ(l->AddItem(&wide), 0);
  EXPECT_EQ(l->GetItemText(0)[0], u'\u0142');
  EXPECT_EQ(l->GetItemHeight(0), 15);
  l->Release();
}

TEST_F(ListTest, InsertionBeforeTheCurrentItemKeepsIt) {
  c_GUIB_ListBox *l = List(0, GUIB_LB_SORTED);
  l->AddItem("b");
  l->AddItem("d");
  l->SetCurrent(1, true);
  // "a" pushes "b" to 1 and "d" to 2. Both the current index and the selection mark have to move
  // along with "d", or they would point at "b".
  EXPECT_EQ(l->AddItem("a"), 0);
  EXPECT_EQ(l->GetCurrent(), 2u);
  EXPECT_EQ(Texts(l)[2], "d");
  EXPECT_EQ(Selected(l), Indexes{2});
  EXPECT_EQ(l->AddItem("e"), 3);  // after the current item: nothing moves
  EXPECT_EQ(l->GetCurrent(), 2u);
  l->Release();
}

TEST_F(ListTest, MouseSelectionByMode) {
  struct Case {
    uint32_t mode;
    // The first row is clicked plainly and becomes the anchor; the second is clicked with mods. A
    // shift range runs from the anchor in either direction, so 3 then 1 marks 1 to 3 and leaves 1
    // current.
    uint32_t firstRow, secondRow, mods;
    Indexes selected;
    uint32_t current;
  } cases[] = {
      {GUIB_LB_MULTIPLE, 1, 3, kShiftMod, {1, 2, 3}, 3},
      {GUIB_LB_SINGLE, 1, 3, kShiftMod, {3}, 3},
      {GUIB_LB_MULTIPLE, 3, 1, kShiftMod, {1, 2, 3}, 1},
      {GUIB_LB_MULTIPLE, 1, 3, kCtrl, {1, 3}, 3},
      {GUIB_LB_MULTIPLE, 1, 1, kCtrl, {}, GUIB_LB_NONE},  // Ctrl-click on the selected item
      {GUIB_LB_SINGLE, 1, 3, kCtrl, {3}, 3},
      {GUIB_LB_NOMARKS, 1, 3, kShiftMod, {}, 3},
      {GUIB_LB_MULTIPLE, 1, 3, 0, {3}, 3},
  };
  for (const Case &c : cases) {
    // Eight items fit into the ten visible rows, so row numbers and item indexes are the same
    // here.
    c_GUIB_ListBox *l = List(8, c.mode);
    log.events.clear();
    ClickRow(l, c.firstRow);
    ClickRow(l, c.secondRow, c.mods);
    EXPECT_EQ(Selected(l), c.selected) << c.mode << " " << c.mods;
    EXPECT_EQ(l->GetCurrent(), c.current);
    // SELCHANGING carries the current item before the change: none for the first click, the first
    // row for the second.
    EXPECT_EQ(log.P1(GUIB_EV_SELCHANGING),
              (std::vector<intptr_t>{(intptr_t)GUIB_LB_NONE, (intptr_t)c.firstRow}));
    // SELCHANGED carries the item that is current afterwards, which is GUIB_LB_NONE when
    // Ctrl-click has just unmarked it.
    EXPECT_EQ(log.P1(GUIB_EV_SELCHANGED),
              (std::vector<intptr_t>{(intptr_t)c.firstRow, (intptr_t)c.current}));
    // For mouse changes p2 is 1; the keyboard tests expect 2.
    EXPECT_EQ(log.events[0].p2, 1);
    // The release gives the capture back, while the focus taken by the click stays with the list.
    EXPECT_EQ(root->capture, nullptr);
    EXPECT_EQ(root->focus, l);
    l->Release();
  }
}

TEST_F(ListTest, DragSelectsTheSweptRangeOrMovesTheAnchor) {
  for (uint32_t option : {0u, (uint32_t)GUIB_LB_DRAGANCHOR}) {
    c_GUIB_ListBox *l = List(8, option);
    // The press lands on row 1 and the moves on rows 2 and 3, giving three changes. With a fixed
    // anchor the marks span 1 to 3; when the anchor follows the drag, the range shrinks to item 3
    // alone.
    Input(l, GUIB_IN_LDOWN, 10, 15 + 8, 1);
    Input(l, GUIB_IN_MOVE, 10, 30 + 8, 1);
    Input(l, GUIB_IN_MOVE, 10, 45 + 8, 1);
    Input(l, GUIB_IN_MOVE, 10, 45 + 9, 1);  // same item: nothing
    Input(l, GUIB_IN_LUP, 10, 45 + 8, 0);
    Input(l, GUIB_IN_MOVE, 10, 60 + 8, 1);  // not captured any more: nothing
    EXPECT_EQ(l->GetCurrent(), 3u);
    EXPECT_EQ(Selected(l), option ? Indexes{3} : (Indexes{1, 2, 3}));
    EXPECT_EQ(log.Count(GUIB_EV_SELCHANGED), 3u);
    // Both passes share one log, so without this the second would count six changes instead of
    // three.
    log.events.clear();
    l->Release();
  }
}

TEST_F(ListTest, VetoCancelsMouseAndKeysButNotTheWheel) {
  c_GUIB_ListBox *l = List(8);
  l->SetCurrent(2, true);
  // The log now answers 1 to SELCHANGING, which refuses the change.
  log.vetoEvent = GUIB_EV_SELCHANGING;
  log.veto = 1;
  ClickRow(l, 5);
  l->Message(GUIB_MSG_KEYDOWN, 40, 0);
  EXPECT_EQ(l->GetCurrent(), 2u);
  EXPECT_EQ(Selected(l), Indexes{2});
  EXPECT_EQ(log.Count(GUIB_EV_SELCHANGED), 0u);
  // The wheel moves the current item from 2 to 4 despite the veto, and reports the two steps as a
  // single SELCHANGED.
  Input(l, GUIB_IN_WHEEL, 10, 10, Wheel(-2));
  EXPECT_EQ(l->GetCurrent(), 4u);
  EXPECT_EQ(log.P1(GUIB_EV_SELCHANGED), std::vector<intptr_t>{4});
  l->Release();
}

TEST_F(ListTest, DoubleClickOnlyOnTheCurrentItem) {
  c_GUIB_ListBox *l = List(3);
  ClickRow(l, 1);
  Input(l, GUIB_IN_LDOUBLE, 10, 15 + 8, 1);
  Input(l, GUIB_IN_LDOUBLE, 10, 8, 1);           // another item
  Input(l, GUIB_IN_LDOUBLE, 10, 3 * 15 + 8, 1);  // below the last item
  Input(l, GUIB_IN_LDOUBLE, 10, 0, 1);           // the top edge
  // An assertion, because the next line reads element 0 of the recorded events.
  ASSERT_EQ(log.Count(GUIB_EV_DBLCLICK), 1u);
  EXPECT_EQ(log.P1(GUIB_EV_DBLCLICK)[0], 1);
  l->Release();
}

TEST_F(ListTest, Keys) {
  // 30 items, 10 visible rows: the bar's page is 10.
  struct Case {
    // Keys 33 to 40 are Page Up, Page Down, End, Home, Left, Up, Right and Down. A page moves by
    // 9, one less than the visible rows, so one row stays in view: 0 goes to 9, then 18. Near the
    // ends the target is clamped, so 25 goes to 29.
    uint32_t from, key;
    uint32_t to;
    Indexes selected;  // empty: just the new current
  } cases[] = {
      {0, 34, 9, {}},  // Page Down
      {9, 34, 18, {}},
      {25, 34, 29, {}},
      {15, 33, 6, {}},  // Page Up
      {3, 33, 0, {}},
      {0, 38, 0, {}},  // Up on the first item
      {5, 40, 6, {}},
      {29, 40, 29, {}},
      {5, 37, 4, {}},
      {5, 39, 6, {}},
      {5, 36, 0, {}},
      {5, 35, 29, {}},  // Home, End
      {5, 40 | kShiftKey, 6, {5, 6}},
      {5, 38 | kShiftKey, 4, {4, 5}},
      {27, 35 | kShiftKey, 29, {27, 28, 29}},
  };
  // The anchor is set at c.from by a click on it.
  for (const Case &c : cases) {
    c_GUIB_ListBox *l = List(30);
    // Scrolls the start item into view first, so that the click can reach it: item 25 puts the top
    // at 16 and is clicked as row 9.
    l->SetCurrent(c.from, true);
    ClickRow(l, c.from - l->GetTop());  // current and anchor = c.from
    ASSERT_EQ(l->GetCurrent(), c.from);
    log.events.clear();
    l->Message(GUIB_MSG_KEYDOWN, c.key, 0);
    EXPECT_EQ(l->GetCurrent(), c.to) << c.from << " key " << c.key;
    EXPECT_EQ(Selected(l), c.selected.empty() ? Indexes{c.to} : c.selected);
    // Both events come even when the current item cannot move, as with Up on item 0 or Down on
    // item 29.
    ASSERT_EQ(log.events.size(), 2u);
    EXPECT_EQ(log.events[0].event, (uint32_t)GUIB_EV_SELCHANGING);
    EXPECT_EQ(log.events[0].p2, 2);
    EXPECT_EQ(log.events[1].event, (uint32_t)GUIB_EV_SELCHANGED);
    EXPECT_EQ(log.events[1].p1, (intptr_t)c.to);
    l->Release();
  }
}

TEST_F(ListTest, KeysThatAreNotNavigation) {
  c_GUIB_ListBox *l = List(5);
  l->SetCurrent(2, true);
  l->Message(GUIB_MSG_KEYDOWN, 0x10000 | '!', 0);  // the character 33, not Page Up
  // 41 is the first code past the navigation keys 33 to 40.
  l->Message(GUIB_MSG_KEYDOWN, 41, 0);
  l->Message(GUIB_MSG_KEYUP, 40, 0);
  EXPECT_EQ(l->GetCurrent(), 2u);
  // This also shows that SetCurrent, called from code, fires no event.
  EXPECT_TRUE(log.events.empty());
  c_GUIB_ListBox *empty = List(0);
  empty->Message(GUIB_MSG_KEYDOWN, 40, 0);
  EXPECT_EQ(empty->GetCurrent(), GUIB_LB_NONE);
  EXPECT_TRUE(log.events.empty());
  empty->Release();
  l->Release();
}

static uint32_t ReleaseOnChange(c_GUIB_Window *w, uintptr_t, uint32_t ev, intptr_t, intptr_t) {
  // Drops the test's reference while the list is still inside Message, so the code after the event
  // must not touch the list's members.
  if (ev == GUIB_EV_SELCHANGED) w->Release();
  return 0;
}

TEST_F(ListTest, KeyWhoseHandlerReleasesTheList) {
  c_GUIB_ListBox *l = List(3);
  // The id has to be read now, since l dangles after the key message. For the same reason the test
  // does not release the list at its end.
  const uint32_t id = l->GetId();
  l->AddHandler(ReleaseOnChange, 0);
  l->Message(GUIB_MSG_KEYDOWN, 40, 0);  // Down: 1281, and the list is gone
  EXPECT_EQ(ctx->Lookup(id), nullptr);
}

TEST_F(ListTest, VisibleRowsAfterScrolling) {
  c_GUIB_ListBox *l = List(30);
  l->SetTextColor(4, kRed);
  ASSERT_TRUE(l->IsBarShown());
  EXPECT_EQ(l->GetVisibleRows(), 10u);
  struct Step {
    const char *what;
    uint32_t top;
  };
  // Row r must show item top + r: with top 11, row 0 is item 11 and has 11 % 4 + 1 = 4 letters.
  // The pattern repeats every four items, so the top and the bar's value are compared as well.
  auto checkRows = [&](uint32_t top) {
    EXPECT_EQ(l->GetTop(), top);
    EXPECT_EQ(l->GetBar()->GetValue(), (float)top);
    c_GUIB_Bitmap *b = Paint(l);
    for (uint32_t r = 0; r < 10; r++)
      EXPECT_EQ(Letters(b, (int32_t)r * 15 + 6, kRed), (int32_t)((top + r) % 4 + 1))
          << "top " << top << " row " << r;
  };
  checkRows(0);
  // 20 - 10 + 1 = 11 is the top that puts item 20 in the last of ten rows.
  l->SetCurrent(20, true);  // below the view: it becomes the last visible row
  checkRows(11);
  l->SetCurrent(5, true);  // above: it becomes the first
  checkRows(5);
  l->SetCurrent(9, true);  // visible: nothing moves
  checkRows(5);
  l->GetBar()->SetInfo({0, 30, 12, 10, 1, 0});
  l->GetBar()->FireEvent(GUIB_EV_SCROLL, 12, 0);  // as a click on the bar does
  EXPECT_EQ(l->GetTop(), 12u);
  Input(l->GetBar(), GUIB_IN_WHEEL, 5, 50, Wheel(-100));  // the bar clamps at 30 - 10
  checkRows(20);
  EXPECT_EQ(l->ItemAt({10, 1}), 20u);
  l->Release();
}

TEST_F(ListTest, SetTopStaysInTheScrollRange) {
  struct Case {
    // The largest top is count - 10, or 0 when everything fits. The index 0xFFFFFFFF must be
    // clamped like any other large value, without wrapping around.
    uint32_t count, index, top;
  } cases[] = {
      {30, 7, 7}, {30, 20, 20}, {30, 25, 20}, {30, 0xFFFFFFFFu, 20}, {5, 3, 0}, {10, 1, 0},
  };
  for (const Case &c : cases) {
    c_GUIB_ListBox *l = List(c.count);
    l->SetTextColor(4, kRed);
    EXPECT_EQ(l->SetTop(c.index), 0u);
    EXPECT_EQ(l->GetTop(), c.top) << c.count << " items, top " << c.index;
    if (l->IsBarShown()) {
      EXPECT_EQ(l->GetBar()->GetValue(), (float)c.top);
    }
    c_GUIB_Bitmap *b = Paint(l);
    const uint32_t rows = c.count < 10 ? c.count : 10;
    for (uint32_t r = 0; r < rows; r++)  // no row left blank
      EXPECT_EQ(Letters(b, (int32_t)r * 15 + 6, kRed), (int32_t)((c.top + r) % 4 + 1))
          << "row " << r;
    l->Release();
  }
}

TEST_F(ListTest, BarNarrowsTheItemArea) {
  for (uint32_t count : {5u, 30u}) {
    c_GUIB_ListBox *l = List(count);
    l->SetFillColor(4, kRed);
    l->SetCurrent(0, true);
    EXPECT_EQ(l->IsBarShown(), count == 30);
    c_GUIB_Bitmap *b = Paint(l);
    // The bar is 16 wide, so the fill ends at column 83 with it and at 98 without.
    const int32_t right = count == 30 ? 84 : 99;              // R = w - bar width, or w - 1
    EXPECT_EQ(RunRight(b, 1, 13, kRed), right - 1) << count;  // below the text
    if (count == 30) {
      EXPECT_EQ(b->GetPixel(90, 13), 0u);  // the bar's column is left to the bar
    }
    l->Release();
  }
}

TEST_F(ListTest, ItemAtRows) {
  struct Case {
    // Neighbouring spans share their edge pixel, and it goes to the upper row: y = 16 is still
    // item 0. Under a header the spans begin at 15, but that pixel counts as header, so item 0
    // answers from 16 to 30.
    uint32_t style;
    int32_t y;
    uint32_t item;
  } cases[] = {
      {0, 0, GUIB_LB_NONE},
      {0, 1, 0},
      {0, 16, 0},
      {0, 17, 1},  // spans [1, 16], [16, 31]
      {0, 46, 2},
      {0, 47, GUIB_LB_NONE},  // below the last item
      {GUIB_LB_HEADER, 15, GUIB_LB_NONE},
      {GUIB_LB_HEADER, 16, 0},
      {GUIB_LB_HEADER, 30, 0},
      {GUIB_LB_HEADER, 31, 1},
  };
  for (const Case &c : cases) {
    c_GUIB_ListBox *l = List(3, c.style);
    EXPECT_EQ(l->ItemAt({10, c.y}), c.item) << c.style << " y " << c.y;
    l->Release();
  }
  c_GUIB_ListBox *l = List(30, GUIB_LB_HEADER);
  EXPECT_EQ(l->GetVisibleRows(), 9u);  // (150 - 15) / 15
  // Item 8 starts at 15 + 8 * 15 = 135, so its span reaches the bottom edge of the list.
  EXPECT_EQ(l->ItemAt({10, 149}), 8u);
  l->Release();
}

TEST_F(ListTest, HeaderAndGridDrawing) {
  c_GUIB_ListBox *l = List(3, GUIB_LB_HEADER);
  l->SetFillColor(8, kRed);
  // Two nearly black but different values let the pixel checks tell the header's fill from the
  // line below it.
  l->SetFillColor(1, 0xFF000001);
  l->SetFillColor(3, 0xFF000003);
  l->SetHeaderText(u"abc");
  c_GUIB_Bitmap *b = Paint(l);
  EXPECT_EQ(Letters(b, 5, kRed), 3);           // text at y = (15 - 10) >> 1 = 2
  EXPECT_EQ(RunRight(b, 3, 5, kRed), 5);       // from x = 3
  EXPECT_EQ(b->GetPixel(1, 1), 0xFF000001u);   // header fill
  EXPECT_EQ(b->GetPixel(0, 15), 0xFF000003u);  // the line under it (the first row covers the rest)
  l->Release();
}

TEST_F(ListTest, FontResizeAndOperations) {
  c_GUIB_ListBox *l = List(8);
  EXPECT_FALSE(l->IsBarShown());
  EXPECT_EQ(l->SetFont(nullptr), -1);
  std::vector<TestGlyph> tall = StandardGlyphs();
  for (auto &g : tall) g.height = 12;
  c_GUIB_Font *f = MakeTestFont(tall, 12);
  ASSERT_EQ(f->GetLineHeight(), 12);
  EXPECT_EQ(l->SetFont(f), 0);
  // 150 / 12 gives 12 rows for 8 items, so the difference is -4 and has to be computed signed;
  // unsigned, it would wrap to a huge number and show the bar.
  EXPECT_EQ(l->GetItemHeight(7), 12);
  EXPECT_FALSE(l->IsBarShown());  // 8 - 150 / 12 < 2
  l->Resize(100, 70);             // 4 rows of 15 for 8 items
  EXPECT_TRUE(l->IsBarShown());
  int32_t x, y, w, h;
  l->GetBar()->GetPosition(&x, &y);
  l->GetBar()->GetSize(&w, &h);
  EXPECT_EQ((std::vector<int>{x, y, w, h}), (std::vector<int>{84, 0, 16, 70}));
  // Scrolls away from 0 first, otherwise the return to the top after growing could not be seen.
  l->SetTop(3);
  l->Resize(200, 400);  // everything fits: back to the top, bar hidden
  EXPECT_FALSE(l->IsBarShown());
  EXPECT_EQ(l->GetTop(), 0u);
  // The hidden bar still follows the right edge: 200 - 16 = 184.
  l->GetBar()->GetPosition(&x, &y);
  EXPECT_EQ(x, 184);
  f->Release();
  // A font with tall lines shows the bar when two or more items no longer fit.
  c_GUIB_ListBox *m = List(6, 0, 100);
  std::vector<TestGlyph> huge = StandardGlyphs();
  for (auto &g : huge) g.height = 40;
  c_GUIB_Font *hf = MakeTestFont(huge, 40);
  EXPECT_FALSE(m->IsBarShown());
  m->SetFont(hf);
  EXPECT_TRUE(m->IsBarShown());  // 6 - 100 / 40 = 4
  EXPECT_EQ(m->GetItemHeight(0), 40);
  hf->Release();
  m->Release();
  // Result codes of the item operations.
  EXPECT_EQ(l->SetCurrent(8, true), 0xFFFFFFFFu);
  EXPECT_EQ(l->IsSelected(8), 0xFFFFFFFFu);
  EXPECT_EQ(l->SelectItem(8, true), 0xFFFFFFFFu);
  // The index 0xFFFFFFFF addresses all items at once, so all eight end up marked.
  EXPECT_EQ(l->SelectItem(0xFFFFFFFFu, true), GUIB_LB_NONE);
  EXPECT_EQ(Selected(l).size(), 8u);
  // The result is the previous mark, here 1.
  EXPECT_EQ(l->SelectItem(2, false), 1u);
  // The bounds may come in reverse order and both are included: items 1 to 6 are cleared, leaving
  // 0 and 7.
  EXPECT_EQ(l->SelectRange(6, 1, false), 0);
  EXPECT_EQ(Selected(l), (Indexes{0, 7}));
  // Index 8 is past the end, and the range is refused rather than cut short.
  EXPECT_EQ(l->SelectRange(1, 8, true), -1);
  EXPECT_EQ(l->SetItemData(3, 42), 0u);
  EXPECT_EQ(l->GetItemData(3), 42u);
  EXPECT_EQ(l->GetItemData(9), (uintptr_t)-1);
  // Setters such as this one, SetStyle and SetCurrent answer with the value they replace.
  EXPECT_EQ(l->SetItemHeight(3, 20), 12);
  EXPECT_EQ(l->SetStyle(GUIB_LB_SINGLE), 0u);
  // Single selection refuses a range even though both indexes are valid.
  EXPECT_EQ(l->SelectRange(1, 2, true), -1);
  EXPECT_EQ(l->SetStyle(GUIB_LB_NOMARKS), (uint32_t)GUIB_LB_SINGLE);
  EXPECT_EQ(l->SelectItem(1, true), 0xFFFFFFFFu);
  EXPECT_EQ(l->SetCurrent(4, true), GUIB_LB_NONE);
  EXPECT_EQ(l->IsSelected(4), 0u);  // mode 1 keeps no marks
  EXPECT_EQ(l->SetCurrent(GUIB_LB_NONE, false), 4u);
  EXPECT_EQ(l->ShowBar(true), false);
  EXPECT_EQ(l->ShowBar(false), true);
  l->Release();
}

TEST_F(ListTest, HoverTrackingAndPopupPresses) {
  c_GUIB_ListBox *l = List(5, GUIB_LB_HOVER);
  // No button is down, yet the item under the mouse becomes current and marked. Hovering fires
  // SELCHANGING but no SELCHANGED.
  Input(l, GUIB_IN_MOVE, 10, 30 + 8, 0);
  EXPECT_EQ(l->GetCurrent(), 2u);
  EXPECT_EQ(Selected(l), Indexes{2});
  EXPECT_EQ(log.Count(GUIB_EV_SELCHANGED), 0u);
  EXPECT_EQ(log.Count(GUIB_EV_SELCHANGING), 1u);
  GUIB_Point pt = {300, 300};
  GUIB_Rect clip = l->GetClientRect();
  l->OnInput(GUIB_IN_OUTSIDE, &pt, 1, &clip);
  ASSERT_EQ(log.Count(GUIB_EV_OUTSIDE), 1u);
  // The event passes on the caller's own pointer. Here it is a local variable, so a handler must
  // not keep it beyond the call.
  EXPECT_EQ(log.events.back().p1, (intptr_t)&pt);
  EXPECT_EQ(log.events.back().p2, 1);
  l->Release();
}

TEST_F(ListTest, GrowsPastItsFirstCapacity) {
  c_GUIB_ListBox *l = new c_GUIB_ListBox(At(0, 0, 100, 150));
  // Asserting stops at the first wrong index instead of reporting thousands of failures.
  for (uint32_t i = 0; i < 4200; i++) ASSERT_EQ(l->AddItem("x"), (int32_t)i);
  l->SetCurrent(4199, true);
  // 4199 - 10 + 1 = 4190 makes the last item the last visible row, which y = 140 then hits.
  EXPECT_EQ(l->GetTop(), 4190u);
  EXPECT_EQ(l->ItemAt({10, 150 - 10}), 4199u);
  l->Release();
}
