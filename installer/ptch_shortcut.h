// ptch_shortcut.h - the game's shell shortcuts, defined by the patch and written after a
// successful copy.
//
// The patch definition holds ten slots of five entries (from entry 450): kind letter and
// name, target, arguments (or an absolute target), description, icon. LoadLinks turns
// the set slots into Shortcut records of an RT_List; PTCH_CreateShortcuts writes one link
// file per record on the desktop or in a start-menu programs folder, as the two options of
// the options page allow. The link files themselves are written by the shell backend
// (win32: the shell's link object through COM, which the GUI thread has initialised;
// posix: a small text file below the folder named by PTCH_SHELL_DIR, for tests).
#pragma once

#include <cstdint>

#include "rt.h"

// Kinds of a Shortcut record.
enum : uint32_t { PTCH_LINK_DESKTOP = 1, PTCH_LINK_MENU = 2 };

// One shortcut. Every text is owned by the record (RT_Alloc), null when absent.
struct Shortcut {
  uint32_t kind;          // PTCH_LINK_DESKTOP or PTCH_LINK_MENU
  char16_t *name;         // link file name: the entry without its letter, plus ".lnk"
  char16_t *target;       // what the link points to
  char16_t *arguments;    // command-line arguments
  char16_t *description;  // the link's comment
  char16_t *iconFile;     // icon location, or null
  uint32_t iconIndex;     // always 0
};

// A new shortcut list (no locking) whose destructor frees each record; null when out of
// memory.
RT_List *PTCH_ShortcutListCreate();

// Reads `slots` slots of `perSlot` entries from entry `first` and adds a record at the
// front of the list (key = the list's count then) for every slot whose name entry is set;
// a name with the letter "X" gives a start-menu record and then a desktop record, "D" a
// desktop record, any other letter a start-menu record. gameDir (wide) is the folder that
// relative targets and icon files are taken from. Answers the number of records added
// (a record that cannot be allocated is left out).
uint32_t LoadLinks(RT_List *list, uint32_t first, uint32_t perSlot, uint32_t slots,
                   const char16_t *gameDir);

// Writes the link of every record, by index from the front: desktop records when
// desktop is non-zero, start-menu records into the programs folder `menuFolder` when
// menu is non-zero. The working directory of a link is its target's folder. A link that
// cannot be written is skipped silently. Answers 1, or 0 when the list is empty (or null).
int PTCH_WriteShortcuts(RT_List *list, uint32_t desktop, uint32_t menu, const char16_t *menuFolder);

// The wizard's call after a successful copy: PTCH_WriteShortcuts with the application's
// shortcut list, the two shortcut options and the folder of entry 414.
int PTCH_CreateShortcuts();

// The application's shortcut list (created by PTCH_Start) and its count.
extern RT_List *g_ptchShortcuts;
extern uint32_t g_ptchShortcutCount;

// Writes a link on the desktop (name is a file name such as "Game.lnk"). 1 when the link
// object was filled and asked to save itself; 0 when the desktop folder cannot be found,
// the name is not a plain file name, or the link object cannot be made. An elevated run
// writes into the all users' desktop, or into the user's when that one cannot be written.
int PTCH_DesktopLink(const char16_t *name, const char16_t *target, const char16_t *description,
                     const char16_t *workDir, const char16_t *iconFile, uint32_t iconIndex,
                     const char16_t *arguments);

// The same in the programs folder's sub-folder `folder` (created when missing; it must be
// a plain folder name; empty or null means the programs folder itself). 0 also when the
// folder cannot be created. An elevated run uses the all users' programs folder first.
int PTCH_MenuLink(const char16_t *name, const char16_t *folder, const char16_t *target,
                  const char16_t *description, const char16_t *workDir, const char16_t *iconFile,
                  uint32_t iconIndex, const char16_t *arguments);

// 1 when text is a plain, non-empty file or folder name: no '\', '/', ':' or other
// character Windows refuses in a name, and not made of dots and blanks only.
int PTCH_IsPlainName(const char16_t *text);

// ---------------------------------------------------------------------------
// Shell backend (installer/win32, installer/posix).
// ---------------------------------------------------------------------------

enum : uint32_t {
  PTCH_FOLDER_DESKTOP = 0,
  PTCH_FOLDER_PROGRAMS = 1,
  PTCH_FOLDER_COMMON_DESKTOP = 2,  // all users
  PTCH_FOLDER_COMMON_PROGRAMS = 3
};

// 1 when the process runs elevated, as administrator (win32: an elevated token, or a
// member of the Administrators group where the system has no elevation; posix: the
// environment variable PTCH_SHELL_ELEVATED is "1", for tests).
int PTCH_ShellElevated();

// The file-system path of a special folder into dst (cap units, terminated, without a
// trailing '\' requirement). 1, or 0 when it cannot be found.
int PTCH_ShellFolder(uint32_t folder, char16_t *dst, uint32_t cap);

// Creates one folder level; an existing folder is fine. 1, or 0.
int PTCH_ShellCreateFolder(const char16_t *path);

// Writes the link file at path (replacing an existing one): the target always, the other
// texts only when not null. 1 when the link was filled and asked to save itself, 0 when
// the link object could not be created.
int CreateLink(const char16_t *path, const char16_t *target, const char16_t *description,
               const char16_t *workDir, const char16_t *iconFile, uint32_t iconIndex,
               const char16_t *arguments);
