// Meshtool.dlu: the utility's class descriptor (for the shell's DLL entry point and
// exports) and the rollup panel's dialog procedure, which hands its events to the one
// static QmxUtility.
#include <windows.h>

#include "mt_resource.h"
#include "mt_utility.h"
#include "rt.h"
#include "shell/shell.h"

namespace {

QmxUtility g_utility;
ShellProgress *g_progress = nullptr;

// The panel's own check boxes and buttons.
class WinPanelView : public MtPanelView {
 public:
  HWND w = nullptr;
  int IsChecked(int id) override { return IsDlgButtonChecked(w, id) == BST_CHECKED; }
  void SetChecked(int id, int on) override {
    CheckDlgButton(w, id, on ? BST_CHECKED : BST_UNCHECKED);
  }
  void Enable(int id, int on) override { EnableWindow(GetDlgItem(w, id), on ? TRUE : FALSE); }
  void SetText(int id, const char *text) override {
    RT_WideArg wide(text);
    SetDlgItemTextW(w, id, reinterpret_cast<const wchar_t *>(wide.get()));
  }
  void Focus(int id) override { SetFocus(GetDlgItem(w, id)); }
};

WinPanelView g_view;

INT_PTR CALLBACK PanelProc(HWND w, UINT msg, WPARAM wp, LPARAM) {
  switch (msg) {
    case WM_INITDIALOG:
      g_view.w = w;
      g_utility.OnInit(uintptr_t(w), &g_view);
      return FALSE;  // the focus was set
    case WM_DESTROY:
      if (g_view.w == w) {
        g_utility.OnDestroy();
        g_view.w = nullptr;
      }
      return FALSE;
    case WM_COMMAND:
      if (g_view.w != w || HIWORD(wp) != BN_CLICKED) return FALSE;
      switch (LOWORD(wp)) {
        case kMtExport:
          g_utility.OnExport();
          return TRUE;
        case kMtRunEngine:
          g_utility.OnRunEngine();
          return TRUE;
        case kMtChoose:
          g_utility.OnChooseFile();
          return TRUE;
        case kMtClose:
          g_utility.OnCloseButton();
          return TRUE;
      }
      return FALSE;
  }
  return FALSE;
}

// The one static utility object, with the shell's services.
void *CreateUtility() {
  if (!g_progress) g_progress = new ShellProgress(SHELL_Module(), IDD_PROGRESS);
  g_utility.SetServices(&SHELL_System(), SHELL_Module(), reinterpret_cast<uintptr_t>(&PanelProc),
                        g_progress);
  g_utility.rollupTitle = SHELL_String(IDS_PARAMS);
  return static_cast<HostUtilityObj *>(&g_utility);
}

// The utility's class descriptor; its one static instance is what LibClassDesc gives.
class QmxUtilityClassDesc : public ShellClassDesc {
 public:
  QmxUtilityClassDesc()
      : ShellClassDesc(CreateUtility, IDS_CLASS_NAME, kUtilityClass,
                       ClassId{0x76221164, 0x129b73b1}, IDS_CATEGORY, "") {}
};

QmxUtilityClassDesc g_desc;

}  // namespace

HostClassDesc *SHELL_PluginClass() { return &g_desc; }
int SHELL_PluginDescriptionId() { return IDS_LIBDESCRIPTION; }
