// rt_sync.cpp (win32) - events, mutexes, threads, waits, ticks, sleep and address space
// over the Win32 objects. The no-handle value never reaches the system.
#include <windows.h>

#include "rt_internal.h"

// Wraps Win32 events, mutexes, threads and address space and turns their results into the
// program's own codes. Events, mutexes and waits treat RT_NO_HANDLE as an object that is already
// signalled, so the call succeeds, while null fails; the thread calls refuse both. RT_MutexWait
// and RT_ThreadJoin go through RT_Wait. Events are manual-reset and start unsignalled: once set,
// they let waiters through until RT_EventSet turns them off.
RT_Handle RT_EventCreate() { return (RT_Handle)CreateEventW(nullptr, TRUE, FALSE, nullptr); }

RT_Result RT_EventSet(RT_Handle event, int on) {
  if (event == RT_NO_HANDLE) return RT_OK;
  if (!event) return RT_ERR_FAIL;
  return (on ? SetEvent((HANDLE)event) : ResetEvent((HANDLE)event)) ? RT_OK : RT_ERR_FAIL;
}

RT_Result RT_EventClose(RT_Handle event) {
  if (event == RT_NO_HANDLE) return RT_OK;
  if (!event) return RT_ERR_FAIL;
  return CloseHandle((HANDLE)event) ? RT_OK : RT_ERR_FAIL;
}

// The time goes to the system unchanged: 0 only tests the state, INFINITE waits without limit.
RT_Result RT_Wait(RT_Handle handle, uint32_t milliseconds) {
  if (handle == RT_NO_HANDLE) return RT_OK;
  if (!handle) return RT_ERR_FAIL;
  switch (WaitForSingleObject((HANDLE)handle, milliseconds)) {
    case WAIT_OBJECT_0:
    case WAIT_ABANDONED:  // a mutex whose owner ended: acquired all the same
      return RT_OK;
    case WAIT_TIMEOUT:
      return RT_ERR_TIMEOUT;
    default:
      return RT_ERR_FAIL;
  }
}

RT_Result RT_MutexWait(RT_Handle mutex, uint32_t milliseconds) {
  return RT_Wait(mutex, milliseconds);
}

RT_Handle RT_MutexCreate(int initiallyOwned) {
  return (RT_Handle)CreateMutexW(nullptr, initiallyOwned ? TRUE : FALSE, nullptr);
}

// Fails unless the calling thread owns the mutex; a thread that acquired it twice must release it
// twice.
RT_Result RT_MutexRelease(RT_Handle mutex) {
  if (mutex == RT_NO_HANDLE) return RT_OK;
  if (!mutex) return RT_ERR_FAIL;
  return ReleaseMutex((HANDLE)mutex) ? RT_OK : RT_ERR_FAIL;
}

RT_Result RT_MutexClose(RT_Handle mutex) {
  if (mutex == RT_NO_HANDLE) return RT_OK;
  if (!mutex) return RT_ERR_FAIL;
  return CloseHandle((HANDLE)mutex) ? RT_OK : RT_ERR_FAIL;
}

namespace {
struct Start {
  RT_ThreadProc proc;
  void *argument;
};

// Owns the Start block from here on: it is copied to the stack and freed first, so nothing leaks
// if proc ends the thread itself.
DWORD WINAPI ThreadMain(LPVOID p) {
  Start s = *(Start *)p;
  RT_Free(p);
  return s.proc(s.argument);
}
}  // namespace

RT_Handle RT_ThreadCreate(RT_ThreadProc proc, void *argument) {
  if (!proc) return nullptr;
  Start *s = (Start *)RT_Alloc(sizeof(Start), "Thread start", "RT  ");
  if (!s) return nullptr;
  s->proc = proc;
  s->argument = argument;
  HANDLE h = CreateThread(nullptr, 0, ThreadMain, s, 0, nullptr);
  // No thread exists to free the block. After a success s belongs to ThreadMain and must not be
  // touched.
  if (!h) RT_Free(s);
  return (RT_Handle)h;
}

// A timeout leaves exitCode unwritten, and the handle stays open in every case until
// RT_ThreadClose.
RT_Result RT_ThreadJoin(RT_Handle thread, uint32_t milliseconds, uint32_t *exitCode) {
  if (!thread || thread == RT_NO_HANDLE) return RT_ERR_FAIL;
  RT_Result r = RT_Wait(thread, milliseconds);
  if (r) return r;
  DWORD code = 0;
  if (exitCode) {
    if (!GetExitCodeThread((HANDLE)thread, &code)) return RT_ERR_FAIL;
    *exitCode = code;
  }
  return RT_OK;
}

RT_Result RT_ThreadClose(RT_Handle thread) {
  if (!thread || thread == RT_NO_HANDLE) return RT_ERR_FAIL;
  return CloseHandle((HANDLE)thread) ? RT_OK : RT_ERR_FAIL;
}

uint32_t RT_GetTicks() { return GetTickCount(); }

void RT_Sleep(uint32_t milliseconds) { Sleep(milliseconds); }

void *RT_VmReserve(size_t bytes) {
  if (!bytes) return nullptr;
  return VirtualAlloc(nullptr, bytes, MEM_RESERVE, PAGE_NOACCESS);
}

// Pages from RT_VmReserve fault on access until committed here; fresh ones read as zero.
int RT_VmCommit(void *base, size_t bytes) {
  if (!base) return 0;
  if (!bytes) return 1;
  return VirtualAlloc(base, bytes, MEM_COMMIT, PAGE_READWRITE) ? 1 : 0;
}

void RT_VmRelease(void *base, size_t reservedBytes) {
  // MEM_RELEASE demands size 0 and the exact base of the reservation, and gives back all of it,
  // committed pages included.
  if (base) VirtualFree(base, 0, MEM_RELEASE);
}
