// ptch_shortcut.cpp - reading the shortcut slots of the patch definition and writing the
// link files after the copy. The shell work itself is in the win32 / posix backends.

#include "ptch_shortcut.h"

#include "ml.h"
#include "ptch_app.h"
#include "ptch_log.h"
#include "ptch_patchdef.h"

RT_List *g_ptchShortcuts = nullptr;
uint32_t g_ptchShortcutCount = 0;

static const char kTag[] = "PTCH";
constexpr uint32_t kPathUnits = 1024;  // wide link and folder paths

static char16_t *CopyW(const char16_t *text) {
  if (!text) return nullptr;
  uint32_t n = RT_WStrLen(text);
  char16_t *copy = (char16_t *)RT_Alloc((n + 1) * sizeof(char16_t), "Shortcut text", kTag);
  if (copy) RT_Copy(copy, text, (n + 1) * sizeof(char16_t));
  return copy;
}

// a followed by b, a new text.
static char16_t *JoinW(const char16_t *a, const char16_t *b) {
  uint32_t na = RT_WStrLen(a), nb = RT_WStrLen(b);
  char16_t *s = (char16_t *)RT_Alloc((na + nb + 1) * sizeof(char16_t), "Shortcut text", kTag);
  if (!s) return nullptr;
  RT_Copy(s, a, na * sizeof(char16_t));
  RT_Copy(s + na, b, (nb + 1) * sizeof(char16_t));
  return s;
}

static void FreeShortcut(Shortcut *s) {
  if (!s) return;
  RT_Free(s->name);
  RT_Free(s->target);
  RT_Free(s->arguments);
  RT_Free(s->description);
  RT_Free(s->iconFile);
  RT_Free(s);
}

static void ShortcutDestructor(uint32_t, uintptr_t data) { FreeShortcut((Shortcut *)data); }

RT_List *PTCH_ShortcutListCreate() { return RT_ListCreate(ShortcutDestructor, 0); }

// 1 when the wide text is a decimal number (an icon entry that gives no icon file).
static int IsNumber(const char16_t *text) {
  int32_t value = 0;
  return RT_WStrToInt(&value, text) == RT_OK;
}

// Builds one record of slot entries starting at `e`; null when out of memory.
static Shortcut *MakeShortcut(uint32_t kind, uint32_t e, const char16_t *dir) {
  Shortcut *s = (Shortcut *)RT_AllocZero(sizeof(Shortcut), "Shortcut", kTag);
  if (!s) return nullptr;
  s->kind = kind;
  const char16_t *nameEntry = ML_GetTextW(e);
  char16_t *bare = CopyW(nameEntry[0] ? nameEntry + 1 : nameEntry);
  if (bare) {
    s->name = JoinW(bare, u".lnk");
    RT_Free(bare);
  }
  if (PTCH_IsSet(e + 1)) {
    s->target = JoinW(dir, ML_GetTextW(e + 1));
    if (PTCH_IsSet(e + 2)) s->arguments = CopyW(ML_GetTextW(e + 2));
  } else {
    s->target = CopyW(ML_GetTextW(e + 2));
  }
  if (PTCH_IsSet(e + 3)) s->description = CopyW(ML_GetTextW(e + 3));
  if (PTCH_IsSet(e + 4) && !IsNumber(ML_GetTextW(e + 4)))
    s->iconFile = JoinW(dir, ML_GetTextW(e + 4));
  s->iconIndex = 0;
  if (!s->name || !s->target) {
    FreeShortcut(s);
    return nullptr;
  }
  return s;
}

// Adds the record at the front under the list's count; 1 when it was added.
static int AddFront(RT_List *list, Shortcut *s) {
  uint32_t count = 0;
  RT_ListCount(list, &count);
  if (RT_ListAdd(list, count, (uintptr_t)s, RT_LIST_FIRST) != RT_OK) {
    FreeShortcut(s);
    return 0;
  }
  return 1;
}

uint32_t LoadLinks(RT_List *list, uint32_t first, uint32_t perSlot, uint32_t slots,
                   const char16_t *gameDir) {
  if (!list) return 0;
  uint32_t n = RT_WStrLen(gameDir);
  char16_t *dir = (char16_t *)RT_Alloc((n + 2) * sizeof(char16_t), "Shortcut dir", kTag);
  if (!dir) return 0;
  RT_Copy(dir, gameDir ? gameDir : u"", n * sizeof(char16_t));
  if (n == 0 || dir[n - 1] != u'\\') dir[n++] = u'\\';
  dir[n] = 0;

  uint32_t added = 0;
  for (uint32_t slot = 0; slot < slots; slot++) {
    uint32_t e = first + slot * perSlot;
    if (!PTCH_IsSet(e)) continue;
    char16_t letter = ML_GetTextW(e)[0];
    if (letter == u'X') {
      Shortcut *menu = MakeShortcut(PTCH_LINK_MENU, e, dir);
      if (menu) added += AddFront(list, menu);
      Shortcut *desk = MakeShortcut(PTCH_LINK_DESKTOP, e, dir);
      if (desk) added += AddFront(list, desk);
    } else {
      Shortcut *s = MakeShortcut(letter == u'D' ? PTCH_LINK_DESKTOP : PTCH_LINK_MENU, e, dir);
      if (s) added += AddFront(list, s);
    }
  }
  RT_Free(dir);
  return added;
}

int PTCH_IsPlainName(const char16_t *text) {
  if (!text || !text[0]) return 0;
  int onlyDots = 1;
  for (const char16_t *p = text; *p; p++) {
    char16_t c = *p;
    if (c < 32 || c == u'\\' || c == u'/' || c == u':' || c == u'*' || c == u'?' || c == u'"' ||
        c == u'<' || c == u'>' || c == u'|')
      return 0;
    if (c != u'.' && c != u' ') onlyDots = 0;
  }
  return !onlyDots;
}

// The log line of one link: every field as it was handed to the link object.
static void LogLink(const char16_t *path, const char16_t *target, const char16_t *arguments,
                    const char16_t *workDir, const char16_t *iconFile, uint32_t iconIndex,
                    const char16_t *description, int ok) {
  char16_t icon[kPathUnits + 16] = u"(none)";
  if (iconFile) RT_WSnprintf(icon, kPathUnits + 16, u"%s,%u", iconFile, iconIndex);
  PTCH_Log(
      u"shortcut %hs: %s; target %s; arguments %s; working folder %s; icon %s; "
      u"description %s",
      ok ? "written" : "NOT written", path, target ? target : u"(none)",
      arguments ? arguments : u"(none)", workDir ? workDir : u"(none)", icon,
      description ? description : u"(none)");
}

// folder, a '\' unless it ends in one, and name into dst; 0 when it does not fit.
static int JoinPath(char16_t *dst, uint32_t cap, const char16_t *folder, const char16_t *name) {
  uint32_t n = RT_WStrLen(folder), m = RT_WStrLen(name);
  if (n + m + 2 > cap) return 0;
  RT_Copy(dst, folder, n * sizeof(char16_t));
  if (n == 0 || dst[n - 1] != u'\\') dst[n++] = u'\\';
  RT_Copy(dst + n, name, (m + 1) * sizeof(char16_t));
  return 1;
}

// The folders a link may go to: an elevated run may belong to another account than the
// player's, so it writes for all users first (as installers running as administrator
// do) and takes the user's own folder when the common one cannot be written.
struct LinkPlace {
  uint32_t folder;
  const char *what;  // for the log
};
static const LinkPlace kDesktopPlaces[2] = {{PTCH_FOLDER_COMMON_DESKTOP, "all users' desktop"},
                                            {PTCH_FOLDER_DESKTOP, "user's desktop"}};
static const LinkPlace kMenuPlaces[2] = {{PTCH_FOLDER_COMMON_PROGRAMS, "all users' programs"},
                                         {PTCH_FOLDER_PROGRAMS, "user's programs"}};

// 1 when the link file at the wide path exists.
static int LinkExists(const char16_t *path) {
  char *text = RT_WideToTextAlloc(path);
  int found = text && RT_FileExists(text);
  RT_Free(text);
  return found;
}

// Writes the link `name` into the special folder of `place` (its sub-folder `sub` when
// not null, created when missing). In a common folder an existing link is removed first
// and the new one must be there afterwards, so that a folder the run cannot write counts
// as not written. 1 written there, else 0.
static int LinkIn(const LinkPlace &place, int common, const char16_t *sub, const char16_t *name,
                  const char16_t *target, const char16_t *description, const char16_t *workDir,
                  const char16_t *iconFile, uint32_t iconIndex, const char16_t *arguments) {
  char16_t base[kPathUnits], folder[kPathUnits], path[kPathUnits];
  if (!PTCH_ShellFolder(place.folder, base, kPathUnits)) {
    PTCH_Log(u"shortcut %hs: %s, the %hs folder cannot be found", common ? "not common" : "skipped",
             name, place.what);
    return 0;
  }
  if (sub) {
    if (!JoinPath(folder, kPathUnits, base, sub)) return 0;
    if (!PTCH_ShellCreateFolder(folder)) {
      PTCH_Log(u"shortcut %hs: %s, the folder %s cannot be created",
               common ? "not common" : "skipped", name, folder);
      return 0;
    }
  } else {
    RT_WStrLCpy(folder, kPathUnits, base);
  }
  if (!JoinPath(path, kPathUnits, folder, name)) return 0;
  if (common) {
    char *text = RT_WideToTextAlloc(path);
    RT_Result gone = text ? RT_FileDelete(text, 0) : RT_ERR_NOMEM;
    RT_Free(text);
    if (gone != RT_OK && gone != RT_ERR_NOFILE) {
      PTCH_Log(u"shortcut not common: %s cannot be replaced in the %hs folder", path, place.what);
      return 0;
    }
  }
  int ok = CreateLink(path, target, description, workDir, iconFile, iconIndex, arguments);
  if (common && ok && !LinkExists(path)) {
    PTCH_Log(u"shortcut not common: %s cannot be written in the %hs folder", path, place.what);
    return 0;
  }
  LogLink(path, target, arguments, workDir, iconFile, iconIndex, description, ok);
  return ok;
}

// The common place first when the run is elevated, then the user's.
static int WriteLink(const LinkPlace places[2], const char16_t *sub, const char16_t *name,
                     const char16_t *target, const char16_t *description, const char16_t *workDir,
                     const char16_t *iconFile, uint32_t iconIndex, const char16_t *arguments) {
  if (PTCH_ShellElevated()) {
    if (LinkIn(places[0], 1, sub, name, target, description, workDir, iconFile, iconIndex,
               arguments))
      return 1;
    PTCH_Log(u"shortcut: %s goes to the %hs folder instead", name, places[1].what);
  }
  return LinkIn(places[1], 0, sub, name, target, description, workDir, iconFile, iconIndex,
                arguments);
}

int PTCH_DesktopLink(const char16_t *name, const char16_t *target, const char16_t *description,
                     const char16_t *workDir, const char16_t *iconFile, uint32_t iconIndex,
                     const char16_t *arguments) {
  if (!PTCH_IsPlainName(name)) {
    PTCH_Log(u"shortcut skipped: the name \"%s\" is not a plain file name", name ? name : u"");
    return 0;
  }
  return WriteLink(kDesktopPlaces, nullptr, name, target, description, workDir, iconFile, iconIndex,
                   arguments);
}

int PTCH_MenuLink(const char16_t *name, const char16_t *folderName, const char16_t *target,
                  const char16_t *description, const char16_t *workDir, const char16_t *iconFile,
                  uint32_t iconIndex, const char16_t *arguments) {
  // An empty folder name puts the link into the programs folder itself.
  bool sub = folderName && folderName[0];
  if (!PTCH_IsPlainName(name) || (sub && !PTCH_IsPlainName(folderName))) {
    PTCH_Log(u"shortcut skipped: the name \"%s\" or the folder \"%s\" is not a plain file name",
             name ? name : u"", folderName ? folderName : u"");
    return 0;
  }
  return WriteLink(kMenuPlaces, sub ? folderName : nullptr, name, target, description, workDir,
                   iconFile, iconIndex, arguments);
}

int PTCH_WriteShortcuts(RT_List *list, uint32_t desktop, uint32_t menu,
                        const char16_t *menuFolder) {
  uint32_t count = 0;
  if (!list || RT_ListCount(list, &count) != RT_OK || count == 0) return 0;
  if (PTCH_ShellElevated())
    PTCH_Log(
        u"shortcuts: the run is elevated (administrator), the links go to the all users' "
        u"desktop and programs folders");
  else
    PTCH_Log(
        u"shortcuts: the run is not elevated, the links go to the user's desktop and "
        u"programs folders");
  for (uint32_t i = 0; i < count; i++) {
    uint32_t key = 0;
    uintptr_t data = 0;
    if (RT_ListGetAt(list, (int32_t)i, &key, &data) != RT_OK) continue;
    Shortcut *s = (Shortcut *)data;
    // Working directory: the target's folder with its '\'.
    uint32_t n = RT_WStrLen(s->target);
    char16_t *work = (char16_t *)RT_Alloc((n + 1) * sizeof(char16_t), "Shortcut dir", kTag);
    if (work) {
      RT_WGetDir(work, s->target);
      const char16_t *dir = work[0] ? work : nullptr;
      if (s->kind == PTCH_LINK_DESKTOP && desktop)
        PTCH_DesktopLink(s->name, s->target, s->description, dir, s->iconFile, s->iconIndex,
                         s->arguments);
      else if (s->kind == PTCH_LINK_MENU && menu)
        PTCH_MenuLink(s->name, menuFolder, s->target, s->description, dir, s->iconFile,
                      s->iconIndex, s->arguments);
      else
        PTCH_Log(u"shortcut skipped: %s on the %hs, switched off on the options page", s->name,
                 s->kind == PTCH_LINK_DESKTOP ? "desktop" : "start menu");
      RT_Free(work);
    }
    RT_ListRelease(list, key);
  }
  return 1;
}

int PTCH_CreateShortcuts() {
  return PTCH_WriteShortcuts(g_ptchShortcuts, g_ptch.shortcutDesktop, g_ptch.shortcutMenu,
                             ML_GetTextW(PTCH_E_MENU_FOLDER));
}
