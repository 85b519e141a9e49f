// ptch_langdlg.cpp - the language dialog: a second desktop with a list of language names
// and the buttons "Ok" and "Quit".

#include "ptch_langdlg.h"

#include <new>

#include "guib_listbox.h"
#include "ptch_app.h"
#include "ptch_host.h"
#include "ptch_pages.h"
#include "ptch_version.h"
#include "ptch_wizard.h"

namespace {

// Runs a modal choice of language: the window is built, then a local pump turns until a click, a
// double-click or the closing of the window ends it. The widgets share one handler, whose user
// value is a record on the stack of GetLanguageDialog; the handler only sets flags there and the
// pump acts on them. The chosen code goes into g_ptch just before the desktop is released.
struct Dialog {
  c_GUIB_Window *ok = nullptr, *quit = nullptr, *list = nullptr;
  int confirmed = 0, quitting = 0;
};

PTCH_DialogHook g_hook = nullptr;
void *g_hookContext = nullptr;

uint32_t OnDialog(c_GUIB_Window *sender, uintptr_t user, uint32_t event, intptr_t, intptr_t) {
  Dialog *d = (Dialog *)user;
  if (event == GUIB_EV_CLICKED && sender == d->ok) d->confirmed = 1;
  if (event == GUIB_EV_DBLCLICK && sender == d->list) d->confirmed = 1;
  if (event == GUIB_EV_CLICKED && sender == d->quit) d->quitting = 1;
  return 0;
}

}  // namespace

void PTCH_SetLanguageDialogHook(PTCH_DialogHook hook, void *context) {
  g_hook = hook;
  g_hookContext = context;
}

int GetLanguageDialog(uint32_t count, const uint32_t *rows) {
  c_GUIB_Context *context = g_wizard.context;
  if (!context || count == 0 || !rows) return 0;
  int32_t L = PTCH_LineHeight(context);
  int32_t n = (int32_t)count;
  // Two 75-wide buttons, each with 16 on both sides, give W = 214; the list takes the 182 between
  // the outer margins. With 3 rows and L = 16, H is 128 and the buttons start at 96, below the
  // list's end at 78.
  int32_t W = (75 + 2 * 16) * 2, H = (n + 5) * L;
  c_GUIB_Window *desktop =
      PTCH_CreateDesktop(context, W, H, "Korvane's patch installer", PTCH_AppIcon());
  if (!desktop) return 0;

  Dialog d;
  uintptr_t user = (uintptr_t)&d;
  c_GUIB_Picture *back =
      new (std::nothrow) c_GUIB_Picture(PTCH_Params(desktop, 0, 0, W, H, OnDialog, user));
  if (back) {
    uint32_t fill = 0;
    back->GetFillColor(1, &fill);
    back->SetPicture(fill | 0xFF000000u, nullptr, GUIB_PIC_TOPLEFT);
  }
  c_GUIB_Label *label =
      new (std::nothrow) c_GUIB_Label(PTCH_Params(desktop, 16, L, 182, L, OnDialog, user));
  if (label) {
    label->SetTextColor(0, (uint32_t)context->Prop(4));
    label->SetText("Select language");
  }
  c_GUIB_ListBox *list = new (std::nothrow)
      c_GUIB_ListBox(PTCH_Params(desktop, 16, 2 * L, 182, (L - 1) * n + 1, OnDialog, user));
  if (list) {
    for (uint32_t i = 0; i < count; i++) {
      uint32_t row = rows[i] < PTCH_LANGUAGE_COUNT ? rows[i] : 0;
      int32_t index = list->AddItem(PTCH_Languages[row].displayName);
      if (index >= 0) list->SetItemData((uint32_t)index, row);
    }
    list->SetCurrent(0, true);
    list->SetFocus();
  }
  int32_t by = H - 16 - L;
  c_GUIB_Button *ok =
      new (std::nothrow) c_GUIB_Button(PTCH_Params(desktop, 16, by, 75, 16, OnDialog, user));
  if (ok) ok->SetText("Ok");
  c_GUIB_Button *quit =
      new (std::nothrow) c_GUIB_Button(PTCH_Params(desktop, 123, by, 75, 16, OnDialog, user));
  if (quit) quit->SetText("Quit");
  // The members stay null until here, so an event raised while the widgets are being built matches
  // no sender.
  d.ok = ok;
  d.quit = quit;
  d.list = list;

  // The dialog's own pump; a short wait between iterations keeps it from spinning.
  while (!d.confirmed && !d.quitting) {
    if (!PTCH_DesktopUpdate(desktop)) break;
    if (g_hook) g_hook(desktop, g_hookContext);
    // The flags are tested again because the update or the hook may have just set one, and waiting
    // then would delay the close until more input.
    if (!d.confirmed && !d.quitting) PTCH_WaitInput();
  }

  // Quit wins when both flags were set in one iteration; a closed window leaves both at 0 and also
  // returns 0.
  int confirmed = d.confirmed && !d.quitting;
  if (confirmed) {
    uint32_t current = list ? list->GetCurrent() : 0;
    uintptr_t row = list && current < list->GetCount() ? list->GetItemData(current) : rows[0];
    g_ptch.languageCode = PTCH_Languages[row < PTCH_LANGUAGE_COUNT ? row : 0].code;
  }
  desktop->Release();
  return confirmed;
}
