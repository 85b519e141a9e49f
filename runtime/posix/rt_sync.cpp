// rt_sync.cpp (posix) - Win32-style synchronisation over pthreads: manual-reset events,
// recursive mutexes owned by a thread, threads as waitable objects, timed waits, the
// tick count, sleeping, and reserved/committed address space.
#include <pthread.h>
#include <sys/mman.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <new>

#include "rt_posix.h"

namespace {

// One condition variable on the monotonic clock with its mutex.
struct Cond {
  pthread_mutex_t m;
  pthread_cond_t c;
  bool Init() {
    pthread_condattr_t a;
    if (pthread_condattr_init(&a)) return false;
    // pthread_cond_timedwait compares its absolute time with this clock, so it must be the one
    // Deadline reads. Changes to the wall clock then do not stretch or shorten a wait.
    pthread_condattr_setclock(&a, CLOCK_MONOTONIC);
    bool ok = pthread_cond_init(&c, &a) == 0;
    pthread_condattr_destroy(&a);
    if (!ok) return false;
    if (pthread_mutex_init(&m, nullptr)) {
      // A failed Init leaves nothing to destroy, so callers just delete the object.
      pthread_cond_destroy(&c);
      return false;
    }
    return true;
  }
  void Destroy() {
    pthread_cond_destroy(&c);
    pthread_mutex_destroy(&m);
  }
};

// Turns a relative timeout into an absolute time. For 1500 ms at 10 s 700000000 ns the sum is 11 s
// 1200000000 ns, which carries to 12 s 200000000 ns. One carry is enough, since both nanosecond
// parts are below a second.
timespec Deadline(uint32_t ms) {
  timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  t.tv_sec += ms / 1000;
  t.tv_nsec += (long)(ms % 1000) * 1000000L;
  if (t.tv_nsec >= 1000000000L) {
    t.tv_sec++;
    t.tv_nsec -= 1000000000L;
  }
  return t;
}

// Waits (cond mutex held) until ready() holds; 0, or 2 when the time ran out.
template <typename F>
RT_Result WaitUntil(Cond &c, uint32_t ms, F ready) {
  timespec dl = Deadline(ms == RT_INFINITE ? 0 : ms);
  // The condition is tested again after every wakeup because condition variables can wake
  // spuriously. The deadline is absolute, so waiting again does not extend the timeout. With ms 0
  // the deadline has already passed, which makes the call a poll.
  while (!ready()) {
    if (ms == RT_INFINITE) {
      pthread_cond_wait(&c.c, &c.m);
    } else if (pthread_cond_timedwait(&c.c, &c.m, &dl) == ETIMEDOUT) {
      // The state may have changed between the timeout and getting the mutex back, so a condition
      // that holds by now still counts as success.
      if (!ready()) return RT_ERR_TIMEOUT;
    }
  }
  return RT_OK;
}

// A successful wait leaves signalled set, so the event lets every waiter through until RT_EventSet
// clears it. As in the other handle objects, kind must stay first because RT_KindOf reads it
// there.
struct PEvent {
  uint32_t kind;
  Cond c;
  bool signalled;
};

// Ownership is the owned flag, not the pthread mutex inside c, which is held just while these
// fields are read or changed. The owner field has meaning only while owned is true.
struct PMutex {
  uint32_t kind;
  Cond c;
  bool owned;
  pthread_t owner;
  uint32_t depth;
};

struct PThread {
  uint32_t kind;
  Cond c;
  RT_ThreadProc proc;
  void *argument;
  uint32_t exitCode;
  // done is guarded by the mutex in c. joined records that the pthread was joined or detached,
  // which may happen only once.
  bool done, joined;
  pthread_t thread;
  std::atomic<int> refs;  // the handle and the running thread
};

void Unref(PThread *t) {
  if (--t->refs == 0) {
    t->c.Destroy();
    t->kind = RT_KIND_DEAD;
    delete t;
  }
}

void *ThreadMain(void *p) {
  PThread *t = (PThread *)p;
  uint32_t code = t->proc(t->argument);
  // The exit code is stored before done under the lock, so a waiter that sees done also sees the
  // code.
  pthread_mutex_lock(&t->c.m);
  t->exitCode = code;
  t->done = true;
  pthread_cond_broadcast(&t->c.c);
  pthread_mutex_unlock(&t->c.m);
  // This may free t if the handle is already closed, so nothing may touch t afterwards.
  Unref(t);
  return nullptr;
}

RT_Result MutexAcquire(PMutex *mx, uint32_t ms) {
  pthread_t self = pthread_self();
  pthread_mutex_lock(&mx->c.m);
  RT_Result r = RT_OK;
  // The owner never blocks on its own mutex. Acquiring it twice gives depth 2, and it becomes free
  // at the second release.
  if (mx->owned && pthread_equal(mx->owner, self)) {
    mx->depth++;
  } else {
    r = WaitUntil(mx->c, ms, [&] { return !mx->owned; });
    if (r == RT_OK) {
      mx->owned = true;
      mx->owner = self;
      mx->depth = 1;
    }
  }
  pthread_mutex_unlock(&mx->c.m);
  return r;
}

}  // namespace

RT_Handle RT_EventCreate() {
  PEvent *e = new (std::nothrow) PEvent;
  if (!e) return nullptr;
  if (!e->c.Init()) {
    delete e;
    return nullptr;
  }
  e->kind = RT_KIND_EVENT;
  e->signalled = false;
  return e;
}

RT_Result RT_EventSet(RT_Handle event, int on) {
  if (event == RT_NO_HANDLE) return RT_OK;
  if (RT_KindOf(event) != RT_KIND_EVENT) return RT_ERR_FAIL;
  PEvent *e = (PEvent *)event;
  pthread_mutex_lock(&e->c.m);
  e->signalled = on != 0;
  // Broadcast, because one set event releases all its waiters; clearing the event gives nobody a
  // reason to wake.
  if (on) pthread_cond_broadcast(&e->c.c);
  pthread_mutex_unlock(&e->c.m);
  return RT_OK;
}

RT_Result RT_EventClose(RT_Handle event) {
  if (event == RT_NO_HANDLE) return RT_OK;
  if (RT_KindOf(event) != RT_KIND_EVENT) return RT_ERR_FAIL;
  PEvent *e = (PEvent *)event;
  e->c.Destroy();
  e->kind = RT_KIND_DEAD;
  delete e;
  return RT_OK;
}

RT_Result RT_Wait(RT_Handle handle, uint32_t milliseconds) {
  // This test comes first because RT_KindOf reports RT_NO_HANDLE as dead, which would end in
  // RT_ERR_FAIL below.
  if (handle == RT_NO_HANDLE) return RT_OK;
  switch (RT_KindOf(handle)) {
    case RT_KIND_EVENT: {
      PEvent *e = (PEvent *)handle;
      pthread_mutex_lock(&e->c.m);
      RT_Result r = WaitUntil(e->c, milliseconds, [&] { return e->signalled; });
      pthread_mutex_unlock(&e->c.m);
      return r;
    }
    case RT_KIND_MUTEX:
      // Unlike the other kinds, a successful wait here changes the object: the caller now owns the
      // mutex and must release it.
      return MutexAcquire((PMutex *)handle, milliseconds);
    case RT_KIND_THREAD: {
      PThread *t = (PThread *)handle;
      pthread_mutex_lock(&t->c.m);
      RT_Result r = WaitUntil(t->c, milliseconds, [&] { return t->done; });
      pthread_mutex_unlock(&t->c.m);
      return r;
    }
    default:
      return RT_ERR_FAIL;
  }
}

RT_Result RT_MutexWait(RT_Handle mutex, uint32_t milliseconds) {
  return RT_Wait(mutex, milliseconds);
}

RT_Handle RT_MutexCreate(int initiallyOwned) {
  PMutex *mx = new (std::nothrow) PMutex;
  if (!mx) return nullptr;
  if (!mx->c.Init()) {
    delete mx;
    return nullptr;
  }
  mx->kind = RT_KIND_MUTEX;
  mx->owned = initiallyOwned != 0;
  mx->owner = pthread_self();
  mx->depth = initiallyOwned ? 1 : 0;
  return mx;
}

RT_Result RT_MutexRelease(RT_Handle mutex) {
  if (mutex == RT_NO_HANDLE) return RT_OK;
  if (RT_KindOf(mutex) != RT_KIND_MUTEX) return RT_ERR_FAIL;
  PMutex *mx = (PMutex *)mutex;
  pthread_mutex_lock(&mx->c.m);
  RT_Result r = RT_OK;
  if (!mx->owned || !pthread_equal(mx->owner, pthread_self())) {
    r = RT_ERR_FAIL;  // only the owner releases, as in Win32
  } else if (--mx->depth == 0) {
    mx->owned = false;
    // Waking one waiter is enough, since only one can become the owner.
    pthread_cond_signal(&mx->c.c);
  }
  pthread_mutex_unlock(&mx->c.m);
  return r;
}

RT_Result RT_MutexClose(RT_Handle mutex) {
  if (mutex == RT_NO_HANDLE) return RT_OK;
  if (RT_KindOf(mutex) != RT_KIND_MUTEX) return RT_ERR_FAIL;
  PMutex *mx = (PMutex *)mutex;
  mx->c.Destroy();
  mx->kind = RT_KIND_DEAD;
  delete mx;
  return RT_OK;
}

RT_Handle RT_ThreadCreate(RT_ThreadProc proc, void *argument) {
  if (!proc) return nullptr;
  PThread *t = new (std::nothrow) PThread;
  if (!t) return nullptr;
  if (!t->c.Init()) {
    delete t;
    return nullptr;
  }
  t->kind = RT_KIND_THREAD;
  t->proc = proc;
  t->argument = argument;
  t->exitCode = 0;
  t->done = t->joined = false;
  // Both references must be counted before the thread starts, as it may finish and drop its own
  // before pthread_create returns.
  t->refs = 2;
  if (pthread_create(&t->thread, nullptr, ThreadMain, t) != 0) {
    // No thread runs, so the object is freed directly instead of through two Unref calls.
    t->c.Destroy();
    delete t;
    return nullptr;
  }
  return t;
}

RT_Result RT_ThreadJoin(RT_Handle thread, uint32_t milliseconds, uint32_t *exitCode) {
  if (RT_KindOf(thread) != RT_KIND_THREAD) return RT_ERR_FAIL;
  PThread *t = (PThread *)thread;
  RT_Result r = RT_Wait(thread, milliseconds);
  // After a timeout the thread stays unjoined, and the call can be repeated.
  if (r) return r;
  if (!t->joined) {
    // done is set shortly before the thread really ends; the join waits for that remainder and
    // reclaims the thread. Later calls skip it and report the same exit code.
    pthread_join(t->thread, nullptr);
    t->joined = true;
  }
  if (exitCode) *exitCode = t->exitCode;
  return RT_OK;
}

// Closing does not stop a running thread. The object lives until both the handle and the thread
// have dropped their references.
RT_Result RT_ThreadClose(RT_Handle thread) {
  if (RT_KindOf(thread) != RT_KIND_THREAD) return RT_ERR_FAIL;
  PThread *t = (PThread *)thread;
  if (!t->joined) pthread_detach(t->thread);  // it frees itself when it ends
  t->joined = true;
  Unref(t);
  return RT_OK;
}

uint32_t RT_GetTicks() {
  timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  // The cast wraps the count to zero about every 49.7 days, so intervals should be taken by
  // unsigned 32-bit subtraction.
  return (uint32_t)((uint64_t)t.tv_sec * 1000u + (uint64_t)t.tv_nsec / 1000000u);
}

void RT_Sleep(uint32_t milliseconds) {
  timespec t{(time_t)(milliseconds / 1000), (long)(milliseconds % 1000) * 1000000L};
  // nanosleep writes the unslept time back into t, so a sleep interrupted by a signal resumes with
  // the remainder only.
  while (nanosleep(&t, &t) != 0 && errno == EINTR) {
  }
}

// ---------------------------------------------------------------------------
// Address space
// ---------------------------------------------------------------------------
void *RT_VmReserve(size_t bytes) {
  if (!bytes) return nullptr;
  // PROT_NONE claims addresses only: touching them faults until RT_VmCommit opens the pages.
  void *p = mmap(nullptr, bytes, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  return p == MAP_FAILED ? nullptr : p;
}

int RT_VmCommit(void *base, size_t bytes) {
  if (!base) return 0;
  if (!bytes) return 1;
  uintptr_t page = (uintptr_t)sysconf(_SC_PAGESIZE);
  // mprotect needs a page-aligned start, so the range grows outwards to whole pages. With
  // 4096-byte pages, base 0x10010 and 0x2000 bytes give 0x10000 to 0x13000, three pages.
  uintptr_t start = (uintptr_t)base & ~(page - 1);
  uintptr_t end = ((uintptr_t)base + bytes + page - 1) & ~(page - 1);
  return mprotect((void *)start, end - start, PROT_READ | PROT_WRITE) == 0 ? 1 : 0;
}

void RT_VmRelease(void *base, size_t reservedBytes) {
  // munmap drops committed and merely reserved pages alike, so the full reserved size belongs
  // here.
  if (base && reservedBytes) munmap(base, reservedBytes);
}
