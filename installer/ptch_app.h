// ptch_app.h - the patcher's global application state.
//
// One instance lives for the whole run. Start-up fills the folders and the version
// records; the wizard and the patch engine read them. The error text is what the error
// page shows: it is written by the main flow, the free-space check and the copy worker
// (the worker only before it reports failure, see ptch_engine.h).
#pragma once

#include <cstdint>

#include "ptch_patchdef.h"
#include "ptch_version.h"
#include "rt.h"

constexpr uint32_t PTCH_ERROR_CHARS = 2048;  // error text, terminator included

struct PTCH_AppState {
  uint32_t platformNT;               // 1 on the NT family
  char programDir[PTCH_PATH_BYTES];  // folder of the program file, ends in '\'
  uint32_t programDirLength;
  uint32_t running;                        // the main loop runs while 1
  const char *languageCode;                // "ENG", ...
  VersionRecord installed;                 // copy of the installed version record
  char gameDir[PTCH_PATH_BYTES];           // installation folder of the game
  char gameProgram[PTCH_PATH_BYTES];       // game folder plus entry 400
  char gameArguments[PTCH_PATH_BYTES];     // entry 401, or empty
  PTCH_NewVersion newVersion;              // entries 420, 421, 422
  uint32_t shortcutDesktop, shortcutMenu;  // shortcut options, both start as 1
  char16_t errorText[PTCH_ERROR_CHARS];    // shown by the error page
  RT_Handle workerThread;                  // the copy worker, null when none
};

extern PTCH_AppState g_ptch;

// Sets the error text to a formatted wide text (cut to fit, always terminated).
void PTCH_SetErrorText(const char16_t *format, ...);

// Sets the error text to an entry's wide text, a line break and an ANSI path.
void PTCH_SetErrorEntryPath(uint32_t entry, const char *path);

// The forms that take the application's globals instead of parameters.
// PTCH_BuildFileList for the installed record's distribution.
int PTCH_BuildFileList(const char *sourceFolder, RT_List **list, uint64_t *total);
// PTCH_Fixup101 with the game program path.
void PTCH_Fixup101(VersionRecord *record);
// PTCH_UpdateVersionInfo with the new version of this patch.
int PTCH_UpdateVersionInfo();
