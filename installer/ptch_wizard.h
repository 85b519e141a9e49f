// ptch_wizard.h - the wizard: one 437 × 320 window with a banner, a page area, a hint
// line and a column of three buttons; twelve numbered pages share this frame and
// PTCH_OnEvent moves between them.
//
// Pages are created on their first show and kept (only hidden when another is shown);
// pages 5 and 11 are rebuilt on every show. The progress page (4), once created, keeps
// its copy state, so that a second visit never starts a second copy. All of it runs on
// the GUI thread, from the widgets' event handlers inside the desktop's Update.
#pragma once

#include <cstdint>

#include "guib_object.h"

// Layout of the main window (pixels).
enum : int32_t {
  PTCH_DESKTOP_W = 437,
  PTCH_DESKTOP_H = 320,
  PTCH_PAGE_W = 350,
  PTCH_BANNER_H = 105,
  PTCH_BUTTON_MARGIN = 6,
  PTCH_BUTTON_W = 75,
  PTCH_BUTTON_H = 16
};

// Page numbers.
enum : uint32_t {
  PTCH_PAGE_WELCOME = 0,
  PTCH_PAGE_LICENCE = 1,
  PTCH_PAGE_OPTIONS = 2,
  PTCH_PAGE_READY = 3,
  PTCH_PAGE_PROGRESS = 4,
  PTCH_PAGE_FINISHED = 5,
  PTCH_PAGE_NOGAME = 6,
  PTCH_PAGE_NONE7 = 7,
  PTCH_PAGE_NEWS = 8,
  PTCH_PAGE_NEWER = 9,
  PTCH_PAGE_TOOOLD = 10,
  PTCH_PAGE_ERROR = 11,
  PTCH_PAGES = 20,
  PTCH_NO_PAGE = 1000
};

class c_GUIB_Picture;
class c_GUIB_Label;
class c_GUIB_Button;
class c_PTCH_ProgressPage;

// The wizard's part of the application state. Widget pointers are not references: the
// desktop's tree owns every widget.
struct PTCH_WizardState {
  c_GUIB_Context *context;
  c_GUIB_Window *desktop;  // own reference (released by PTCH_Done)
  c_GUIB_Picture *mainPanel, *buttonColumn, *banner;
  c_GUIB_Label *hint;
  c_GUIB_Button *button[3];
  uint32_t currentPage;
  c_GUIB_Window *pages[PTCH_PAGES];
};
extern PTCH_WizardState g_wizard;

// Empties the page table and the current page (1000).
void PTCH_ResetWizard();

// Builds the fixed widgets of the main window on the desktop: main panel (entry 200
// stretched), button column, banner, hint and the three buttons. 1, or 0 without a
// desktop.
int PTCH_BuildMainWindow();

// Switches to a page (numbers of 20 and above are ignored). text1 and text2 are the
// error page's extra rows (null when absent).
void PTCH_ShowPage(uint32_t page, const char16_t *text1, const char16_t *text2);

// The handler of every main-window widget and page: the wizard's state machine. 1 when
// the sender was button 1, else 0.
uint32_t PTCH_OnEvent(c_GUIB_Window *sender, uintptr_t user, uint32_t event, intptr_t p1,
                      intptr_t p2);

// Sets the banner to the picture named by the entry's ANSI text (centred, colour 0).
void PTCH_SetBanner(uint32_t entry);

// The progress page when it exists, else null.
c_PTCH_ProgressPage *PTCH_GetProgressPage();

// Stops a copy worker that still runs (orderly: it undoes its work and ends) and reports
// its end as the tick would: a copy that had already finished still gets its shortcuts.
// For shutdown, before the shortcut list and the file system are gone.
void PTCH_StopWorker();
