// ptch_app.cpp - the global application state and the error text helpers.

#include "ptch_app.h"

#include <cstdarg>

#include "ml.h"

// Holds the one zeroed state object and feeds its fields to overloads with explicit parameters, so
// those fields must be filled before a wrapper runs.
PTCH_AppState g_ptch = {};

void PTCH_SetErrorText(const char16_t *format, ...) {
  va_list ap;
  va_start(ap, format);
  // A failed format leaves the text empty, which CopyMember takes as no error set yet. No argument
  // may point into errorText, as it is being overwritten.
  if (RT_WVSnprintf(g_ptch.errorText, PTCH_ERROR_CHARS, format, ap) < 0) g_ptch.errorText[0] = 0;
  va_end(ap);
  g_ptch.errorText[PTCH_ERROR_CHARS - 1] = 0;
}

void PTCH_SetErrorEntryPath(uint32_t entry, const char *path) {
  PTCH_SetErrorText(u"%s\n%hs", ML_GetTextW(entry), path ? path : "");
}

int PTCH_BuildFileList(const char *sourceFolder, RT_List **list, uint64_t *total) {
  // The fourth argument selects the other overload, so this does not recurse.
  return PTCH_BuildFileList(sourceFolder, g_ptch.installed.distribution, list, total);
}

void PTCH_Fixup101(VersionRecord *record) { PTCH_Fixup101(record, g_ptch.gameProgram); }

int PTCH_UpdateVersionInfo() {
  return PTCH_UpdateVersionInfo(g_ptch.newVersion.name, g_ptch.newVersion.version,
                                g_ptch.newVersion.date);
}
