// Events, mutexes and threads with Win32 semantics: manual reset, recursion, ownership,
// timeouts, and the no-handle value.
#include <gtest/gtest.h>

#include <atomic>

#include "rt.h"

namespace {

// These tests pin the result codes of waits, mutexes, events and threads: 0 for success, 2 for a
// time-out, 3 for a bad handle or a mutex the caller does not own. Mutex ownership shows up only
// between threads, so small thread procedures act on a shared probe and the test reads it after
// joining them.
TEST(Sync, NoHandleSucceedsAtOnce) {
  EXPECT_EQ(RT_Wait(RT_NO_HANDLE, RT_INFINITE), 0u);
  EXPECT_EQ(RT_MutexWait(RT_NO_HANDLE, RT_INFINITE), 0u);
  EXPECT_EQ(RT_MutexRelease(RT_NO_HANDLE), 0u);
  EXPECT_EQ(RT_MutexClose(RT_NO_HANDLE), 0u);
  EXPECT_EQ(RT_EventSet(RT_NO_HANDLE, 1), 0u);
  EXPECT_EQ(RT_EventClose(RT_NO_HANDLE), 0u);
  EXPECT_EQ(RT_EventClose(nullptr), 3u);
  EXPECT_EQ(RT_Wait(nullptr, 0), 3u);
}

TEST(Sync, EventIsManualReset) {
  RT_Handle e = RT_EventCreate();
  ASSERT_NE(e, nullptr);
  uint32_t t0 = RT_GetTicks();
  EXPECT_EQ(RT_Wait(e, 60), 2u);
  // The 10 ms of slack allow for coarse ticks, and the unsigned difference stays right if the
  // counter wraps.
  EXPECT_GE(RT_GetTicks() - t0, 50u);
  EXPECT_EQ(RT_EventSet(e, 1), 0u);
  EXPECT_EQ(RT_Wait(e, 0), 0u);
  EXPECT_EQ(RT_Wait(e, 0), 0u);  // stays signalled
  EXPECT_EQ(RT_EventSet(e, 0), 0u);
  EXPECT_EQ(RT_Wait(e, 0), 2u);
  EXPECT_EQ(RT_EventClose(e), 0u);
}

struct MutexProbe {
  RT_Handle mutex;
  uint32_t waitMs;
  RT_Result result;
  RT_Result releaseResult;
};

uint32_t TryMutex(void *p) {
  MutexProbe *m = (MutexProbe *)p;
  m->result = RT_MutexWait(m->mutex, m->waitMs);
  // Releasing at once keeps a successful probe from changing the mutex for the steps that follow.
  if (m->result == 0) RT_MutexRelease(m->mutex);
  return 0;
}

uint32_t ReleaseForeign(void *p) {
  MutexProbe *m = (MutexProbe *)p;
  m->releaseResult = RT_MutexRelease(m->mutex);
  return 0;
}

// The join makes the probe's results ready to read. A failed ASSERT leaves this helper but not the
// test that called it.
void RunOn(RT_ThreadProc proc, MutexProbe *m) {
  RT_Handle t = RT_ThreadCreate(proc, m);
  ASSERT_NE(t, nullptr);
  ASSERT_EQ(RT_ThreadJoin(t, 10000, nullptr), 0u);
  RT_ThreadClose(t);
}

TEST(Sync, MutexIsRecursiveAndOwned) {
  // Created with 1, the mutex already belongs to this thread. The wait below raises the hold to
  // two, so another thread gets in after two releases.
  RT_Handle mx = RT_MutexCreate(1);
  ASSERT_NE(mx, nullptr);
  EXPECT_EQ(RT_MutexWait(mx, 0), 0u);  // the owner enters again
  MutexProbe p{mx, 50, 99, 99};
  RunOn(TryMutex, &p);
  EXPECT_EQ(p.result, 2u);  // held by us: the other thread times out
  RunOn(ReleaseForeign, &p);
  EXPECT_EQ(p.releaseResult, 3u);  // a non-owner cannot release
  EXPECT_EQ(RT_MutexRelease(mx), 0u);
  RunOn(TryMutex, &p);
  EXPECT_EQ(p.result, 2u);  // still held once
  EXPECT_EQ(RT_MutexRelease(mx), 0u);
  RunOn(TryMutex, &p);
  EXPECT_EQ(p.result, 0u);
  EXPECT_EQ(RT_MutexRelease(mx), 3u);  // not owned any more
  EXPECT_EQ(RT_MutexClose(mx), 0u);
}

uint32_t SetLater(void *e) {
  RT_Sleep(30);
  RT_EventSet(e, 1);
  return 42;
}

TEST(Sync, ThreadIsWaitable) {
  RT_Handle e = RT_EventCreate();
  RT_Handle t = RT_ThreadCreate(SetLater, e);
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(RT_Wait(e, 10000), 0u);
  // The event is set before the thread returns, so its end needs a wait of its own; after that a
  // join with time-out 0 can fetch 42.
  EXPECT_EQ(RT_Wait(t, 10000), 0u);
  uint32_t code = 0;
  EXPECT_EQ(RT_ThreadJoin(t, 0, &code), 0u);
  EXPECT_EQ(code, 42u);
  EXPECT_EQ(RT_ThreadClose(t), 0u);
  RT_EventClose(e);
}

uint32_t Block(void *e) {
  RT_Wait(e, RT_INFINITE);
  return 7;
}

TEST(Sync, ThreadJoinTimesOutThenCloseWhileRunning) {
  RT_Handle e = RT_EventCreate();
  RT_Handle t = RT_ThreadCreate(Block, e);
  EXPECT_EQ(RT_ThreadJoin(t, 30, nullptr), 2u);
  EXPECT_EQ(RT_ThreadClose(t), 0u);  // the thread goes on and cleans up after itself
  // The event must stay open until the thread has left its wait, hence the pause before closing.
  RT_EventSet(e, 1);
  RT_Sleep(50);
  RT_EventClose(e);
}

TEST(Sync, StartStop) {
  RT_Settings s{1, "log.txt", nullptr};
  // Stopping first gives a known state, so the first start answers 0 and the repeated one 1.
  RT_Stop();
  EXPECT_EQ(RT_Start(&s), 0u);
  EXPECT_EQ(RT_Start(&s), 1u);
  EXPECT_EQ(RT_IsStarted(), 1);
  RT_Stop();
  EXPECT_EQ(RT_IsStarted(), 0);
  RT_Trace("PTCH", 1, "!PTCH_InitGUI: can't set output to a MasterWindow");
}

}  // namespace
