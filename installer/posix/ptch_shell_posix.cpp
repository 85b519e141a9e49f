// ptch_shell_posix.cpp - the shell backend of the native build: special folders below the
// folder named by the environment variable PTCH_SHELL_DIR ("Desktop", "Programs", and for
// all users "All Users/Desktop", "All Users/Programs"), and
// link files written as small UTF-8 text files that tests read back:
//
//   [Shortcut]
//   Target=...            (always)
//   Arguments=...         Description=...   WorkingDirectory=...   IconLocation=file,index
//
// Without PTCH_SHELL_DIR there are no special folders, as on a system without a shell.
// PTCH_SHELL_ELEVATED=1 stands for a run as administrator.

#include <stdlib.h>

#include <string>

#include "ptch_shortcut.h"

static std::string ToUtf8(const char16_t *text) {
  uint32_t n = RT_Utf16ToUtf8(nullptr, 0, text);
  std::string s((size_t)n, '\0');
  RT_Utf16ToUtf8(s.data(), (size_t)n + 1, text);
  return s;
}

int PTCH_ShellFolder(uint32_t folder, char16_t *dst, uint32_t cap) {
  const char *base = getenv("PTCH_SHELL_DIR");
  if (!base || !base[0] || cap == 0) return 0;
  static const char *const names[4] = {"/Desktop", "/Programs", "/All Users/Desktop",
                                       "/All Users/Programs"};
  if (folder > PTCH_FOLDER_COMMON_PROGRAMS) return 0;
  std::string path = std::string(base) + names[folder];
  RT_DirCreate(base);
  if (folder >= PTCH_FOLDER_COMMON_DESKTOP)
    RT_DirCreate((std::string(base) + "/All Users").c_str());
  if (RT_DirCreate(path.c_str()) != RT_OK) return 0;
  if (RT_Utf8ToUtf16(dst, cap, path.c_str()) >= cap) return 0;
  return 1;
}

int PTCH_ShellElevated() {
  const char *e = getenv("PTCH_SHELL_ELEVATED");
  return e && e[0] == '1' && !e[1];
}

int PTCH_ShellCreateFolder(const char16_t *path) {
  return RT_DirCreate(ToUtf8(path).c_str()) == RT_OK;
}

int CreateLink(const char16_t *path, const char16_t *target, const char16_t *description,
               const char16_t *workDir, const char16_t *iconFile, uint32_t iconIndex,
               const char16_t *arguments) {
  std::string text = "[Shortcut]\nTarget=" + ToUtf8(target ? target : u"") + "\n";
  if (arguments) text += "Arguments=" + ToUtf8(arguments) + "\n";
  if (description) text += "Description=" + ToUtf8(description) + "\n";
  if (workDir) text += "WorkingDirectory=" + ToUtf8(workDir) + "\n";
  if (iconFile) text += "IconLocation=" + ToUtf8(iconFile) + "," + std::to_string(iconIndex) + "\n";
  RT_Handle file = RT_FileCreateW(path);
  if (!file) return 1;  // the object was filled; the save's result is not checked
  RT_FileWrite(file, text.data(), (uint32_t)text.size());
  RT_FileClose(file);
  return 1;
}
