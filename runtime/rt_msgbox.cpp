// rt_msgbox.cpp - message box dispatch: the test hook when one is set, else the OS.
#include <mutex>

#include "rt_internal.h"

// Answers a message box request through the hook when one is set, else through RT_OsMessageBox,
// then passes the answer to the observer. The lock covers just the copying of each pointer with
// its context, so a hook or observer may call back into these functions without deadlock. The
// observer is read after the answer arrives, so one installed while the box is open still hears of
// it.
static std::mutex g_hookLock;
static RT_MessageBoxHook g_hook = nullptr;
static void *g_hookContext = nullptr;
static RT_MessageBoxObserver g_observer = nullptr;
static void *g_observerContext = nullptr;

void RT_SetMessageBoxHook(RT_MessageBoxHook hook, void *context) {
  std::lock_guard<std::mutex> g(g_hookLock);
  g_hook = hook;
  g_hookContext = hook ? context : nullptr;
}

void RT_SetMessageBoxObserver(RT_MessageBoxObserver observer, void *context) {
  std::lock_guard<std::mutex> g(g_hookLock);
  g_observer = observer;
  g_observerContext = observer ? context : nullptr;
}

uint32_t RT_MessageBox(RT_Handle owner, const char16_t *text, const char16_t *caption,
                       uint32_t flags) {
  RT_MessageBoxHook hook;
  void *context;
  {
    std::lock_guard<std::mutex> g(g_hookLock);
    hook = g_hook;
    context = g_hookContext;
  }
  if (!text) text = u"";
  if (!caption) caption = u"";
  uint32_t answer =
      hook ? hook(context, text, caption, flags) : RT_OsMessageBox(owner, text, caption, flags);
  RT_MessageBoxObserver observer;
  {
    std::lock_guard<std::mutex> g(g_hookLock);
    observer = g_observer;
    context = g_observerContext;
  }
  if (observer) observer(context, text, caption, flags, answer);
  return answer;
}

// The low four bits pick the button set and bits 8 to 11 the default button: 0x104 gives set 4,
// button 1, RT_IDNO. A position the set lacks falls back to its first button.
uint32_t RT_MessageBoxDefaultAnswer(uint32_t flags) {
  static const uint32_t sets[7][3] = {
      {RT_IDOK, 0, 0},
      {RT_IDOK, RT_IDCANCEL, 0},
      {RT_IDABORT, RT_IDRETRY, RT_IDIGNORE},
      {RT_IDYES, RT_IDNO, RT_IDCANCEL},
      {RT_IDYES, RT_IDNO, 0},
      {RT_IDRETRY, RT_IDCANCEL, 0},
      {RT_IDCANCEL, 10 /* IDTRYAGAIN */, 11 /* IDCONTINUE */},
  };
  uint32_t set = flags & 0xF;
  if (set > 6) set = 0;
  uint32_t button = (flags >> 8) & 0xF;
  if (button > 2 || sets[set][button] == 0) button = 0;
  return sets[set][button];
}
