// The exporter's options dialog (settings and comment before a run) and its About box.
#include <windows.h>

#include "mw_resource.h"
#include "qmx_format.h"
#include "se_export.h"
#include "shell/shell.h"

namespace {

// Runs the exporter's two modal dialogs. MW_OptionsDialog passes the exporter's address as the
// creation parameter; this procedure keeps it in the window's user data, fills the controls from
// the exporter and copies check boxes and comment back on OK alone, so Cancel leaves the settings
// as they were. The exporter must outlive the dialog, which holds since the call blocks until
// EndDialog. The value given to EndDialog becomes MW_OptionsDialog's result.
INT_PTR CALLBACK OptionsProc(HWND w, UINT msg, WPARAM wp, LPARAM lp) {
  auto *e = reinterpret_cast<QmxExporter *>(GetWindowLongPtrA(w, GWLP_USERDATA));
  if (msg == WM_INITDIALOG) {
    e = reinterpret_cast<QmxExporter *>(lp);
    SetWindowLongPtrA(w, GWLP_USERDATA, LONG_PTR(lp));
    CheckDlgButton(w, IDC_SMOOTH_SCENE, e->settings.smoothScene ? BST_CHECKED : BST_UNCHECKED);
    CheckDlgButton(w, IDC_RESMOOTH, e->settings.resmooth ? BST_CHECKED : BST_UNCHECKED);
    CheckDlgButton(w, IDC_LODS, e->settings.lods ? BST_CHECKED : BST_UNCHECKED);
    SendDlgItemMessageA(w, IDC_USER, EM_LIMITTEXT, 63, 0);
    SendDlgItemMessageA(w, IDC_COMMENT, EM_LIMITTEXT, kQmxCommentMax, 0);
    SetDlgItemTextA(w, IDC_USER, e->UserText().c_str());
    SHELL_DialogUp(uintptr_t(w), IDD_OPTIONS);
    return TRUE;
  }
  // Windows sends some messages, such as WM_SETFONT, before WM_INITDIALOG; the user data is still
  // zero then, so they must leave here before e is used.
  if (!e || msg != WM_COMMAND) return FALSE;
  switch (LOWORD(wp)) {
    case IDC_OK:
    case IDOK: {
      e->settings.smoothScene = IsDlgButtonChecked(w, IDC_SMOOTH_SCENE) == BST_CHECKED;
      e->settings.resmooth = IsDlgButtonChecked(w, IDC_RESMOOTH) == BST_CHECKED;
      e->settings.lods = IsDlgButtonChecked(w, IDC_LODS) == BST_CHECKED;
      // One byte more than the edit's limit, for the closing zero. An empty edit leaves an empty
      // string, which replaces the exporter's comment too.
      char comment[kQmxCommentMax + 1] = "";
      GetDlgItemTextA(w, IDC_COMMENT, comment, sizeof comment);
      e->SetComment(comment);
      EndDialog(w, IDOK);
      return TRUE;
    }
    case IDC_CANCEL:
    case IDCANCEL:  // Escape and the close box
      EndDialog(w, IDCANCEL);
      return TRUE;
  }
  return FALSE;
}

INT_PTR CALLBACK AboutProc(HWND w, UINT msg, WPARAM wp, LPARAM) {
  if (msg == WM_INITDIALOG) {
    SHELL_DialogUp(uintptr_t(w), IDD_ABOUT);
    return TRUE;
  }
  // Accepts the box's own button as well as IDOK and IDCANCEL, which Windows sends for Enter and
  // Escape.
  if (msg == WM_COMMAND && (LOWORD(wp) == IDC_OK || LOWORD(wp) == IDOK || LOWORD(wp) == IDCANCEL)) {
    EndDialog(w, 1);
    return TRUE;
  }
  return FALSE;
}

}  // namespace

// Shows the options dialog modally for the exporter; IDOK, IDCANCEL, or 0 / -1 when it
// could not be shown.
INT_PTR MW_OptionsDialog(QmxExporter &exporter, uintptr_t owner) {
  return DialogBoxParamA(reinterpret_cast<HINSTANCE>(SHELL_Module()), MAKEINTRESOURCEA(IDD_OPTIONS),
                         reinterpret_cast<HWND>(owner), OptionsProc,
                         reinterpret_cast<LPARAM>(&exporter));
}

// Shows the About box modally, owned by the window.
void MW_AboutDialog(uintptr_t owner) {
  DialogBoxParamA(reinterpret_cast<HINSTANCE>(SHELL_Module()), MAKEINTRESOURCEA(IDD_ABOUT),
                  reinterpret_cast<HWND>(owner), AboutProc, 0);
}
