// ptch_langdlg.h - the language dialog of start-up: a small window of its own, before
// the main window exists, that lists the languages whose files were found.
#pragma once

#include <cstdint>

#include "guib_object.h"

// Shows the dialog on the GUI context (g_wizard.context) with `count` rows of the language
// table (indices into PTCH_Languages, in this order; each list item's data is its row),
// first row selected, and runs its pump until the user confirms ("Ok", or a double-click
// on the current row), quits ("Quit") or closes the window. 1 when confirmed: the chosen
// row's code is then the language code (g_ptch.languageCode); 0 when the user quit or
// closed it, or when the window cannot be created.
int GetLanguageDialog(uint32_t count, const uint32_t *rows);

// Test hook: called once per pump iteration of the dialog with its desktop (null in the
// program).
typedef void (*PTCH_DialogHook)(c_GUIB_Window *desktop, void *context);
void PTCH_SetLanguageDialogHook(PTCH_DialogHook hook, void *context);
