// RT_List: positions, references and the destructor, removal with waiting across
// threads, names, key snapshots, moves, and the sorted index.
#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <vector>

#include "rt.h"

namespace {

// Exercises RT_List through its result codes, the key order that Keys reads back, and destructor
// calls counted per key here. Each ListTest case runs twice, with 0 and with 1 as the second
// argument of RT_ListCreate, and SetUp clears the counts first. A lookup that is given a place for
// the data takes a reference, which RT_ListRelease gives back; with a null place it takes none.
// The ListThreads tests pass 1, as several threads share their list.
std::map<uint32_t, int> g_destroyed;  // key -> destructor calls
// The list ReentrantDestructor works on, since a destructor is handed only the key and the data.
// It must be set before the first removal.
RT_List *g_reentrant = nullptr;

void CountDestructor(uint32_t key, uintptr_t data) { g_destroyed[key]++; }

// Copies the snapshot into a vector, so that the array can go back through RT_ListFreeKeys before
// the comparison.
std::vector<uint32_t> Keys(RT_List *l) {
  uint32_t *k = nullptr, n = 0;
  EXPECT_EQ(RT_ListKeys(l, &k, &n), 0u);
  std::vector<uint32_t> v(k, k + n);
  RT_ListFreeKeys(k);
  return v;
}

class ListTest : public ::testing::TestWithParam<int> {
 protected:
  void SetUp() override {
    g_destroyed.clear();
    list = RT_ListCreate(CountDestructor, GetParam());
    ASSERT_NE(list, nullptr);
  }
  void TearDown() override {
    // A test that destroys the list itself sets the pointer to null, which keeps it from being
    // destroyed a second time here.
    if (list) {
      EXPECT_EQ(RT_ListDestroy(list, 1, 0), 0u);
    }
  }
  RT_List *list = nullptr;
};

TEST_P(ListTest, AddPositions) {
  EXPECT_EQ(RT_ListAdd(list, 1, 10, RT_LIST_LAST), 0u);
  EXPECT_EQ(RT_ListAdd(list, 2, 20, RT_LIST_FIRST), 0u);
  EXPECT_EQ(RT_ListAdd(list, 3, 30, 2), 0u);   // index == count appends
  EXPECT_EQ(RT_ListAdd(list, 4, 40, 4), 13u);  // count + 1
  // Index 0 turns 2 1 3 into 5 2 1 3, and index 1 then puts 6 second: 5 6 2 1 3.
  EXPECT_EQ(RT_ListAdd(list, 5, 50, 0), 0u);
  EXPECT_EQ(RT_ListAdd(list, 6, 60, 1), 0u);
  // A negative position that is not one of the named ones counts as out of range, like an index
  // past the end.
  EXPECT_EQ(RT_ListAdd(list, 7, 70, -7), 13u);
  EXPECT_EQ(Keys(list), (std::vector<uint32_t>{5, 6, 2, 1, 3}));
  uint32_t n = 0;
  EXPECT_EQ(RT_ListCount(list, &n), 0u);
  EXPECT_EQ(n, 5u);
}

TEST_P(ListTest, InsertModes) {
  RT_ListInsert(list, 1, 0, RT_LIST_LAST, 0);
  RT_ListInsert(list, 2, 0, RT_LIST_LAST, 0);
  // The last argument depends on the mode: a key for AFTER_KEY and BEFORE_KEY, an index for
  // AT_INDEX. From 1 2 the list becomes 1 3 2, then 4 1 3 2, and index 4 equals the count, so 5 is
  // appended.
  EXPECT_EQ(RT_ListInsert(list, 3, 0, RT_LIST_AFTER_KEY, 1), 0u);
  EXPECT_EQ(RT_ListInsert(list, 4, 0, RT_LIST_BEFORE_KEY, 1), 0u);
  EXPECT_EQ(RT_ListInsert(list, 5, 0, RT_LIST_AT_INDEX, 4), 0u);
  // Three refusals with different codes: 13 for an index beyond the count of 5, 3 for an anchor
  // key that is absent, and 7 for an unknown mode.
  EXPECT_EQ(RT_ListInsert(list, 6, 0, RT_LIST_AT_INDEX, 6), 13u);
  EXPECT_EQ(RT_ListInsert(list, 7, 0, RT_LIST_AFTER_KEY, 99), 3u);
  EXPECT_EQ(RT_ListInsert(list, 8, 0, -9, 0), 7u);
  EXPECT_EQ(RT_ListInsert(list, 9, 0, RT_LIST_FIRST, 0), 0u);
  EXPECT_EQ(Keys(list), (std::vector<uint32_t>{9, 4, 1, 3, 2, 5}));
  EXPECT_TRUE(g_destroyed.empty());  // refused items were never the list's
}

TEST_P(ListTest, MoveRelinksOrRestores) {
  for (uint32_t k = 1; k <= 4; k++) RT_ListAdd(list, k, 0, RT_LIST_LAST);
  // From 1 2 3 4 the three moves give 2 3 4 1, then 2 3 1 4, then 3 2 1 4.
  EXPECT_EQ(RT_ListMove(list, 1, RT_LIST_LAST, 0), 0u);
  EXPECT_EQ(RT_ListMove(list, 4, RT_LIST_AFTER_KEY, 1), 0u);
  EXPECT_EQ(RT_ListMove(list, 3, RT_LIST_AT_INDEX, 0), 0u);
  EXPECT_EQ(Keys(list), (std::vector<uint32_t>{3, 2, 1, 4}));
  EXPECT_EQ(RT_ListMove(list, 99, RT_LIST_FIRST, 0), 0u);     // absent: nothing
  EXPECT_EQ(RT_ListMove(list, 2, RT_LIST_AFTER_KEY, 2), 3u);  // after itself: stays
  EXPECT_EQ(RT_ListMove(list, 2, 12, 0), 7u);
  // The moved item is not counted in its own move: three others remain, so index 3 would be the
  // end and 4 is out of range.
  EXPECT_EQ(RT_ListMove(list, 2, RT_LIST_AT_INDEX, 4), 13u);
  EXPECT_EQ(Keys(list), (std::vector<uint32_t>{3, 2, 1, 4}));
}

TEST_P(ListTest, GetTwiceReleaseTwiceThenRemoveDestroysOnce) {
  RT_ListAdd(list, 7, 0x77, RT_LIST_LAST);
  uintptr_t d = 0;
  EXPECT_EQ(RT_ListGet(list, 7, &d), 0u);
  EXPECT_EQ(d, 0x77u);
  // Each get takes its own reference, so two releases are needed before a remove can destroy the
  // item at once.
  EXPECT_EQ(RT_ListGet(list, 7, &d), 0u);
  EXPECT_EQ(RT_ListRelease(list, 7), 0u);
  EXPECT_EQ(RT_ListRelease(list, 7), 0u);
  EXPECT_EQ(RT_ListGet(list, 7, nullptr), 0u);  // still there; no reference taken
  EXPECT_TRUE(g_destroyed.empty());
  EXPECT_EQ(RT_ListRemove(list, 7, 0), 0u);
  EXPECT_EQ(g_destroyed[7], 1);
  // The list is now empty, which get and release report as 12, while remove reports 3 as for any
  // absent key.
  EXPECT_EQ(RT_ListGet(list, 7, &d), 12u);
  EXPECT_EQ(RT_ListRemove(list, 7, 0), 3u);
  EXPECT_EQ(RT_ListRelease(list, 7), 12u);
  EXPECT_EQ(g_destroyed[7], 1);
}

TEST_P(ListTest, RemovedItemLivesUntilLastHolderReleases) {
  RT_ListAdd(list, 1, 0, RT_LIST_LAST);
  RT_ListAdd(list, 2, 0, RT_LIST_LAST);
  uintptr_t d;
  RT_ListGet(list, 1, &d);
  // With 0 as the last argument the remove does not wait: it succeeds at once, and the destructor
  // is left to the holder's release.
  EXPECT_EQ(RT_ListRemove(list, 1, 0), 0u);
  EXPECT_EQ(g_destroyed.count(1), 0u);
  // A second remove of the key must not take the holder's reference.
  EXPECT_EQ(RT_ListRemove(list, 1, 0), 3u);
  EXPECT_EQ(g_destroyed.count(1), 0u);
  // The holder can still release by key although the item has left the list, and this last release
  // runs the destructor.
  EXPECT_EQ(RT_ListRelease(list, 1), 0u);
  EXPECT_EQ(g_destroyed[1], 1);
  // Key 2 is still listed, so the answer is 3 for an absent key and not 12 for an empty list.
  EXPECT_EQ(RT_ListRelease(list, 1), 3u);
}

TEST_P(ListTest, DuplicateKeysAllRemovedByDestroy) {
  RT_ListAdd(list, 5, 1, RT_LIST_LAST);
  RT_ListAdd(list, 5, 2, RT_LIST_LAST);
  uintptr_t d = 0;
  EXPECT_EQ(RT_ListGet(list, 5, &d), 0u);  // first match
  EXPECT_EQ(d, 1u);
  // The reference from the lookup is given back first, so that destroying the list can destroy
  // both items.
  RT_ListRelease(list, 5);
  EXPECT_EQ(RT_ListDestroy(list, 1, 0), 0u);
  list = nullptr;
  EXPECT_EQ(g_destroyed[5], 2);
}

TEST_P(ListTest, GetAtAndEmptyCodes) {
  uint32_t k;
  uintptr_t d;
  // On an empty list FIRST and LAST answer 12, but a numeric index answers 13, because it is
  // judged by range.
  EXPECT_EQ(RT_ListGetAt(list, RT_LIST_FIRST, &k, nullptr), 12u);
  EXPECT_EQ(RT_ListGetAt(list, RT_LIST_LAST, &k, nullptr), 12u);
  EXPECT_EQ(RT_ListGetAt(list, 0, &k, nullptr), 13u);
  EXPECT_EQ(RT_ListGet(list, 1, nullptr), 12u);
  RT_ListAdd(list, 1, 11, RT_LIST_LAST);
  RT_ListAdd(list, 2, 22, RT_LIST_LAST);
  EXPECT_EQ(RT_ListGet(list, 3, nullptr), 3u);
  EXPECT_EQ(RT_ListGetAt(list, RT_LIST_LAST, &k, &d), 0u);
  EXPECT_EQ(k, 2u);
  EXPECT_EQ(d, 22u);
  // Needed because the lookup above was given a place for the data and so took a reference.
  RT_ListRelease(list, 2);
  EXPECT_EQ(RT_ListGetAt(list, 0, &k, nullptr), 0u);
  EXPECT_EQ(k, 1u);
  EXPECT_EQ(RT_ListGetAt(list, 2, &k, nullptr), 13u);
  EXPECT_EQ(RT_ListGetAt(list, -3, &k, nullptr), 13u);
  uint32_t *keys = (uint32_t *)1;
  // Starts at a non-zero value so that the zero below must have been written by the call.
  uint32_t n = 9;
  RT_List *empty = RT_ListCreate(nullptr, GetParam());
  EXPECT_EQ(RT_ListKeys(empty, &keys, &n), 0u);
  EXPECT_EQ(n, 0u);
  RT_ListDestroy(empty, 1, 0);
}

TEST_P(ListTest, Names) {
  RT_ListAdd(list, 1, 100, RT_LIST_LAST);
  RT_ListAdd(list, 2, 200, RT_LIST_LAST);
  EXPECT_EQ(RT_ListSetName(list, 2, "patch.cbf"), 0u);
  EXPECT_EQ(RT_ListSetName(list, 9, "x"), 3u);
  uint32_t k = 0;
  uintptr_t d = 0;
  EXPECT_EQ(RT_ListFindName(list, "patch.cbf", &k, &d), 0u);
  EXPECT_EQ(k, 2u);
  EXPECT_EQ(d, 200u);
  // Finding by name with a place for the data takes a reference too, under the key it found.
  RT_ListRelease(list, 2);
  EXPECT_EQ(RT_ListFindName(list, "PATCH.CBF", &k, nullptr), 3u);  // exact comparison
  // An item has one name: setting another replaces it, and null clears it, after which neither
  // name is found.
  EXPECT_EQ(RT_ListSetName(list, 2, "other"), 0u);
  EXPECT_EQ(RT_ListFindName(list, "patch.cbf", &k, nullptr), 3u);
  EXPECT_EQ(RT_ListSetName(list, 2, nullptr), 0u);
  EXPECT_EQ(RT_ListFindName(list, "other", &k, nullptr), 3u);
}

TEST_P(ListTest, SortedLookupAfterSort) {
  // Holds both ends of the key range and two duplicated keys, 7 and 0, in no order.
  const uint32_t keys[] = {50, 0, 7, 0xFFFFFFFFu, 7, 3, 1000, 0, 42};
  for (uint32_t i = 0; i < 9; i++) RT_ListAdd(list, keys[i], i, RT_LIST_LAST);
  EXPECT_EQ(RT_ListSort(list), 0u);  // finishes even with the all-ones key
  for (uint32_t i = 0; i < 9; i++) {
    uintptr_t d = 99;
    ASSERT_EQ(RT_ListGet(list, keys[i], &d), 0u) << keys[i];
    // The data is the position in the array, so for a duplicated key either of its items is
    // accepted: for 7, position 2 or 4.
    EXPECT_EQ(keys[d], keys[i]);
    RT_ListRelease(list, keys[i]);
  }
  // Most of these sit right beside a stored key, where a search that ends one place off would
  // report a false match.
  for (uint32_t absent : {1u, 6u, 8u, 49u, 51u, 999u, 1001u, 0xFFFFFFFEu})
    EXPECT_EQ(RT_ListGet(list, absent, nullptr), 3u) << absent;
  // Removals keep the index right.
  EXPECT_EQ(RT_ListRemove(list, 50, 0), 0u);
  EXPECT_EQ(RT_ListRemove(list, 42, 0), 0u);
  EXPECT_EQ(RT_ListGet(list, 50, nullptr), 3u);
  EXPECT_EQ(RT_ListGet(list, 1000, nullptr), 0u);
  EXPECT_EQ(RT_ListGet(list, 0xFFFFFFFFu, nullptr), 0u);
  // An item added after the sort is found too.
  EXPECT_EQ(RT_ListAdd(list, 5, 0, RT_LIST_FIRST), 0u);
  EXPECT_EQ(RT_ListGet(list, 5, nullptr), 0u);
  // List order is untouched by sorting.
  EXPECT_EQ(Keys(list), (std::vector<uint32_t>{5, 0, 7, 0xFFFFFFFFu, 7, 3, 1000, 0}));
}

TEST_P(ListTest, SortedLookupEveryKeyOfEverySize) {
  // Going through all sizes up to 33 covers the powers of two and their neighbours, where a
  // halving search tends to go wrong at the edges.
  for (uint32_t n = 1; n <= 33; n++) {
    RT_List *l = RT_ListCreate(nullptr, GetParam());
    // 97 is prime, so the keys are distinct for these sizes, and they come unsorted: 0, 124, 54
    // and so on. Doubling keeps them even, so that k + 1 below is sure to be absent.
    for (uint32_t i = 0; i < n; i++) RT_ListAdd(l, (i * 7919u) % 97u * 2u, 0, RT_LIST_LAST);
    ASSERT_EQ(RT_ListSort(l), 0u);
    for (uint32_t i = 0; i < n; i++) {
      uint32_t k = (i * 7919u) % 97u * 2u;
      EXPECT_EQ(RT_ListGet(l, k, nullptr), 0u) << n << " " << k;
      EXPECT_EQ(RT_ListGet(l, k + 1, nullptr), 3u) << n << " " << k;
    }
    RT_ListDestroy(l, 1, 0);
  }
}

void ReentrantDestructor(uint32_t key, uintptr_t data) {
  g_destroyed[key]++;
  // The destructor runs outside the lock: it may use the list.
  uint32_t n = 0;
  RT_ListCount(g_reentrant, &n);
  // Removing key 2 from inside the destructor of key 1 nests a second destructor call. It stops
  // there, because key 2 removes nothing.
  if (key == 1) RT_ListRemove(g_reentrant, 2, 0);
}

TEST_P(ListTest, DestructorMayUseTheList) {
  RT_List *l = RT_ListCreate(ReentrantDestructor, GetParam());
  g_reentrant = l;
  RT_ListAdd(l, 1, 0, RT_LIST_LAST);
  RT_ListAdd(l, 2, 0, RT_LIST_LAST);
  EXPECT_EQ(RT_ListRemove(l, 1, 0), 0u);
  // Both destructors have run by the time the single outer remove returns.
  EXPECT_EQ(g_destroyed[1], 1);
  EXPECT_EQ(g_destroyed[2], 1);
  uint32_t n = 9;
  RT_ListCount(l, &n);
  EXPECT_EQ(n, 0u);
  RT_ListDestroy(l, 1, 0);
}

TEST_P(ListTest, AddRefusedWhileClosing) {
  // A destructor that tries to add while the list is being destroyed gets 15, whatever
  // the position it asks for (closing is seen before the position is looked at).
  static RT_List *s_list;
  static uint32_t s_code;
  static int32_t s_position;
  // Outside a closing list, 5 and -7 would be refused with 13, so a 15 for them shows which check
  // comes first.
  for (int32_t position : {(int32_t)RT_LIST_LAST, 0, 5, -7}) {
    s_position = position;
    // The lambda must capture nothing to convert to a plain function pointer, which is why the
    // list, code and position are static.
    s_list = RT_ListCreate(
        [](uint32_t, uintptr_t) { s_code = RT_ListAdd(s_list, 9, 0, s_position); }, GetParam());
    RT_ListAdd(s_list, 1, 0, RT_LIST_LAST);
    // Cleared in each round, so that a 15 can only come from the destructor call of this round.
    s_code = 0;
    EXPECT_EQ(RT_ListDestroy(s_list, 1, 0), 0u);
    EXPECT_EQ(s_code, 15u) << position;
  }
}

INSTANTIATE_TEST_SUITE_P(LockedAndUnlocked, ListTest, ::testing::Values(0, 1));

// --- two threads -------------------------------------------------------------
struct Holder {
  RT_List *list;
  RT_Handle got;      // set once the holder has its reference
  RT_Handle release;  // the holder releases when this is set
  // Set just before the reference is given back. It is atomic because the main thread reads it
  // while the holder may still be running.
  std::atomic<int> released{0};
};

// Takes a reference, reports it, and gives it back only when told to. The exit code 1 tells the
// main thread that the lookup failed.
uint32_t HolderThread(void *p) {
  Holder *h = (Holder *)p;
  uintptr_t d;
  if (RT_ListGet(h->list, 1, &d) != 0) return 1;
  RT_EventSet(h->got, 1);
  RT_Wait(h->release, RT_INFINITE);
  // Gives the main thread time to enter the waiting remove. A remove that did not wait would then
  // return while released is still 0.
  RT_Sleep(50);
  h->released = 1;
  RT_ListRelease(h->list, 1);
  return 0;
}

TEST(ListThreads, RemoveWithWaitReturnsAfterTheOtherHolderReleases) {
  g_destroyed.clear();
  Holder h;
  h.list = RT_ListCreate(CountDestructor, 1);
  h.got = RT_EventCreate();
  h.release = RT_EventCreate();
  RT_ListAdd(h.list, 1, 0, RT_LIST_LAST);
  RT_Handle t = RT_ThreadCreate(HolderThread, &h);
  ASSERT_NE(t, nullptr);
  // The item must not be removed before the holder has its reference. The time limit turns a
  // holder that failed into a test failure rather than a hang.
  ASSERT_EQ(RT_Wait(h.got, 5000), 0u);
  // Must come before the remove, which blocks until the holder lets go. In the other order both
  // threads would wait for each other.
  RT_EventSet(h.release, 1);
  EXPECT_EQ(RT_ListRemove(h.list, 1, 1), 0u);
  EXPECT_EQ(h.released.load(), 1);  // the wait ended only after the release
  EXPECT_EQ(g_destroyed[1], 1);
  uint32_t code = 9;
  EXPECT_EQ(RT_ThreadJoin(t, 5000, &code), 0u);
  EXPECT_EQ(code, 0u);
  RT_ThreadClose(t);
  RT_EventClose(h.got);
  RT_EventClose(h.release);
  EXPECT_EQ(RT_ListDestroy(h.list, 1, 1), 0u);
}

// Threads share the same 50 keys, 1000 to 1049, so duplicates arise and one thread may remove an
// item another added. The totals still agree, as each successful add is followed by one remove of
// the same key.
uint32_t Hammer(void *p) {
  RT_List *l = (RT_List *)p;
  for (uint32_t i = 0; i < 2000; i++) {
    uint32_t key = 1000 + i % 50;
    if (RT_ListAdd(l, key, key, RT_LIST_LAST) == 0) {
      uintptr_t d;
      if (RT_ListGet(l, key, &d) == 0) RT_ListRelease(l, key);
      RT_ListRemove(l, key, 0);
    }
  }
  return 0;
}

TEST(ListThreads, ConcurrentAddGetRemoveKeepsCounts) {
  static std::atomic<int> destroyed;
  // A static keeps its value if the test is repeated in one process, so it is reset here.
  destroyed = 0;
  RT_List *l = RT_ListCreate([](uint32_t, uintptr_t) { destroyed++; }, 1);
  RT_Handle t[4];
  for (auto &h : t) h = RT_ThreadCreate(Hammer, l);
  for (auto &h : t) {
    EXPECT_EQ(RT_ThreadJoin(h, RT_INFINITE, nullptr), 0u);
    RT_ThreadClose(h);
  }
  uint32_t n = 9;
  RT_ListCount(l, &n);
  EXPECT_EQ(n, 0u);
  // Four threads with 2000 rounds each: every add must succeed and every item must be destroyed
  // exactly once.
  EXPECT_EQ(destroyed.load(), 8000);
  RT_ListDestroy(l, 1, 0);
}

}  // namespace
