// ptch_langdlg.h - the language dialog of start-up: a small window of its own, before
// the main window exists, that lists the languages whose files were found.
#pragma once

#include <cstdint>

#include "guib_object.h"

// Shows the dialog with `count` rows of the language table (indices into
// PTCH_Languages, in this order) on the context, first row selected, and runs its pump
// until the user confirms ("Ok", or a double-click on the current row), quits ("Quit") or
// closes the window. 1 and *chosenRow (the row index) when confirmed; 0 when the user quit
// or closed it, or when the window cannot be created.
int GetLanguageDialog(c_GUIB_Context *context, uint32_t count, const uint32_t *rows,
                      uint32_t *chosenRow);

// Test hook: called once per pump iteration of the dialog with its desktop (null in the
// program).
typedef void (*PTCH_DialogHook)(c_GUIB_Window *desktop, void *context);
void PTCH_SetLanguageDialogHook(PTCH_DialogHook hook, void *context);
