// The progress window of an export run. It lives on a thread of its own with its own
// message loop so that it repaints while the run keeps the caller's thread busy; the run
// talks to it only through synchronous window messages on its handle.
#include <windows.h>
// After windows.h:
#include <commctrl.h>

#include "shell/shell.h"

namespace {

enum {
  kOverallBar = 1023,
  kNodeText = 1024,
  kOperationText = 1025,
  kPhaseBar = 1027,
  kAbort = 1022,
  kQuit = WM_APP + 1,  // destroy the window and leave the loop
};

INT_PTR CALLBACK ProgressProc(HWND w, UINT msg, WPARAM wp, LPARAM lp) {
  auto *self = reinterpret_cast<ShellProgress *>(GetWindowLongPtrA(w, GWLP_USERDATA));
  switch (msg) {
    case WM_INITDIALOG:
      self = reinterpret_cast<ShellProgress *>(lp);
      SetWindowLongPtrA(w, GWLP_USERDATA, LONG_PTR(lp));
      SendDlgItemMessageA(w, kOverallBar, PBM_SETRANGE32, 0, LPARAM(self->nodeCount));
      SendDlgItemMessageA(w, kOverallBar, PBM_SETPOS, 0, 0);
      SendDlgItemMessageA(w, kPhaseBar, PBM_SETPOS, 0, 0);
      return TRUE;
    case WM_COMMAND:
      if (!self) return FALSE;
      // Abort, or the close box of a window with a system menu.
      if (LOWORD(wp) == kAbort || LOWORD(wp) == IDCANCEL) {
        if (!self->AbortRequested() &&
            SHELL_System().ShowMessageBox(uintptr_t(w), "Are you sure?",
                                          "You want to abort export!",
                                          kMbYesNo | kMbIconQuestion) == kIdYes) {
          self->RequestAbort();
          EnableWindow(GetDlgItem(w, kAbort), FALSE);
        }
        return TRUE;
      }
      return FALSE;
    case kQuit:
      ShowWindow(w, SW_HIDE);
      DestroyWindow(w);
      PostQuitMessage(0);
      return TRUE;
  }
  return FALSE;
}

DWORD WINAPI ProgressThread(LPVOID self) {
  static_cast<ShellProgress *>(self)->RunWindow();
  return 0;
}

}  // namespace

// The window's thread: makes the window, publishes it, tells the run it is ready (also
// when there is no window) and runs the window's message loop until it is told to quit.
void ShellProgress::RunWindow() {
  HWND w = CreateDialogParamA(reinterpret_cast<HINSTANCE>(module_), MAKEINTRESOURCEA(dialogId_),
                              nullptr, ProgressProc, reinterpret_cast<LPARAM>(this));
  window_.store(reinterpret_cast<uintptr_t>(w));
  if (w) SHELL_DialogUp(uintptr_t(w), dialogId_);
  SetEvent(reinterpret_cast<HANDLE>(ready_));
  if (!w) return;
  MSG m;
  while (GetMessageA(&m, nullptr, 0, 0) > 0) {
    if (!IsDialogMessageA(w, &m)) {
      TranslateMessage(&m);
      DispatchMessageA(&m);
    }
  }
}

void ShellProgress::Start(uint32_t count, const char *title) {
  Close();
  nodeCount = count;
  abort_.store(false);
  HANDLE ready = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  if (!ready) return;
  ready_ = reinterpret_cast<uintptr_t>(ready);
  HANDLE t = CreateThread(nullptr, 0, ProgressThread, this, 0, nullptr);
  if (t) {
    // Ready, or a thread that ended without a window.
    HANDLE both[2] = {ready, t};
    WaitForMultipleObjects(2, both, FALSE, INFINITE);
    thread_ = reinterpret_cast<uintptr_t>(t);
  }
  CloseHandle(ready);
  ready_ = 0;
  if (HWND w = reinterpret_cast<HWND>(Window())) SetWindowTextA(w, title ? title : "");
}

void ShellProgress::SetOverall(const char *node, const char *operation, int position) {
  HWND w = reinterpret_cast<HWND>(Window());
  if (!w) return;
  if (position != -1) SendDlgItemMessageA(w, kOverallBar, PBM_SETPOS, WPARAM(position), 0);
  if (node) SetDlgItemTextA(w, kNodeText, node);
  if (operation) SetDlgItemTextA(w, kOperationText, operation);
}

void ShellProgress::SetPhase(int low, int high, int position) {
  HWND w = reinterpret_cast<HWND>(Window());
  if (!w) return;
  if (low != -1) SendDlgItemMessageA(w, kPhaseBar, PBM_SETRANGE32, WPARAM(low), LPARAM(high));
  SendDlgItemMessageA(w, kPhaseBar, PBM_SETPOS, WPARAM(position), 0);
}

void ShellProgress::Close() {
  HANDLE t = reinterpret_cast<HANDLE>(thread_);
  if (!t) return;
  // The window is hidden and destroyed by its own thread, which then leaves its loop.
  if (HWND w = reinterpret_cast<HWND>(Window())) PostMessageA(w, kQuit, 0, 0);
  WaitForSingleObject(t, INFINITE);
  CloseHandle(t);
  thread_ = 0;
  window_.store(0);
}
