// ptch_start.cpp - start-up, the main flow, shutdown and the program's run.

#include "ptch_start.h"

#include <new>

#include "bf.h"
#include "guib_bitmap.h"
#include "guib_font.h"
#include "ml.h"
#include "ptch_app.h"
#include "ptch_cmdline.h"
#include "ptch_host.h"
#include "ptch_langdlg.h"
#include "ptch_log.h"
#include "ptch_patchdef.h"
#include "ptch_shortcut.h"
#include "ptch_version.h"
#include "ptch_wizard.h"

namespace {

// Takes the program from its command line to its exit and decides which page the user sees first.
// PTCH_RunMain finds the program folder, starts the layers from the bottom up, lets PTCH_Start
// compare the installed game with the patch, then waits and pumps until the running flag drops.
// The steps share g_ptch and g_wizard and build on each other: the patch definition gives the
// product index, that gives the version record, and the record or else the Languages folder gives
// the language. On the way out the copy worker is stopped before the layers it uses.
char g_languageFile[PTCH_PATH_BYTES];  // Languages\CODE.txt of the chosen language
PTCH_LoopHook g_loopHook = nullptr;    // tests only
void *g_loopContext = nullptr;
int g_started = 0;  // PTCH_Init succeeded: PTCH_Done has work to do

void Box(const char16_t *caption, const char16_t *format, const char *argument) {
  char16_t text[PTCH_PATH_BYTES + 128];
  RT_WSnprintf(text, sizeof text / sizeof text[0], format, argument ? argument : "");
  RT_MessageBox(nullptr, text, caption, RT_MB_OK);
}
void Fatal(const char16_t *format, const char *argument) { Box(u"Fatal error", format, argument); }
void Critical(const char16_t *text) { Box(u"Critical error", text, nullptr); }

// "Languages\CODE.ext" into dst (PTCH_PATH_BYTES).
void LanguagePath(char *dst, const char *code, const char *extension) {
  RT_Snprintf(dst, PTCH_PATH_BYTES, "%s\\%s.%s", "Languages", code, extension);
}

// The product index of entry 423; an entry that is not a number selects the key of an
// unknown version (index 3).
uint32_t ProductIndex() {
  int32_t index = 0;
  if (!PTCH_GetNumber(PTCH_E_PRODUCT, &index)) index = 3;
  return (uint32_t)index;
}

// Step 6 of start-up: the language of the installed version record, when its file exists.
int LanguageFromRecord() {
  // A failed load leaves g_ptch.installed zeroed, so PTCH_Start later sees installed version 0.
  // When the load works but the language is unusable, the record stays in place for the version
  // checks.
  if (!PTCH_LoadInstalledVersion(ProductIndex(), &g_ptch.installed)) {
    PTCH_Log(u"language: no version record, chosen from the language files");
    return 0;
  }
  // The record holds a language number, not a table row: number 5 is found in row 1, AME.
  int32_t row = PTCH_FindLanguageNumber(g_ptch.installed.language);
  if (row < 0) {
    PTCH_Log(u"language: the record's language number %u is not known, chosen from the files",
             g_ptch.installed.language);
    return 0;
  }
  char path[PTCH_PATH_BYTES];
  LanguagePath(path, PTCH_Languages[row].code, "txt");
  if (!BF_Exists(path)) {
    PTCH_Log(u"language: the record's language %hs has no file %hs, chosen from the files",
             PTCH_Languages[row].code, path);
    return 0;
  }
  g_ptch.languageCode = PTCH_Languages[row].code;
  PTCH_Log(u"language: %hs (%hs), the language of the version record (number %u)",
           PTCH_Languages[row].code, PTCH_Languages[row].displayName, g_ptch.installed.language);
  return 1;
}

// Steps 7 and 8: the language files found. 1 with the language chosen; 0 after the
// message (if any) when there is none or the user left the dialog.
int LanguageFromFiles() {
  char pattern[PTCH_PATH_BYTES];
  RT_Snprintf(pattern, sizeof pattern, "%s\\*.%s", "Languages", "txt");
  BF_FindState state = {};
  const char *name = BF_FindFirst(pattern, 0, &state);
  if (!name) {
    Critical(u"No language definition file found.");
    return 0;
  }
  uint32_t rows[PTCH_LANGUAGE_COUNT];
  uint32_t count = 0;
  for (; name; name = BF_FindNext(&state)) {
    char file[BF_MAX_FOUND_NAME + 1];
    if (RT_StrLen(name) > BF_MAX_FOUND_NAME) continue;
    BF_GetFileName(file, name);
    // Cuts at the first dot, so eng.txt and ENG.old.txt both become ENG after the upper-casing,
    // which the exact comparison below needs because the table's codes are upper case.
    for (char *p = file; *p; p++)
      if (*p == '.') {
        *p = 0;
        break;
      }
    RT_StrUpr(file);
    for (uint32_t row = 0; row < PTCH_LANGUAGE_COUNT; row++) {
      if (RT_StrCmp(file, PTCH_Languages[row].code) != 0) continue;
      bool known = false;
      // Two files can give the same row, as ENG.txt and ENG.old.txt do, and a row listed twice
      // would make one language look like a choice between two.
      for (uint32_t i = 0; i < count; i++) known |= rows[i] == row;
      if (!known && count < PTCH_LANGUAGE_COUNT) rows[count++] = row;
      break;
    }
  }
  BF_FindClose(&state);
  if (count == 0) {
    Critical(u"No supported language definition file found.");
    return 0;
  }
  if (count == 1) {
    g_ptch.languageCode = PTCH_Languages[rows[0]].code;
  } else {
    // Five bytes a language are enough: a three-letter code and a two-character separator, which
    // the first code does without, leaving room for the terminator. Eleven codes take 33 + 20 + 1
    // = 54 of 55 bytes.
    char codes[PTCH_LANGUAGE_COUNT * 5] = "";
    for (uint32_t i = 0; i < count; i++) {
      uint32_t n = RT_StrLen(codes);
      RT_Snprintf(codes + n, sizeof codes - n, "%s%s", i ? ", " : "", PTCH_Languages[rows[i]].code);
    }
    PTCH_Log(u"language: %u language files (%hs), the language dialog is shown", count, codes);
    if (!GetLanguageDialog(count, rows)) {
      PTCH_Log(u"language: the dialog was left without a choice");
      return 0;
    }
  }
  int32_t chosen = PTCH_FindLanguageCode(g_ptch.languageCode);
  PTCH_Log(u"language: %hs (%hs), %hs", PTCH_Languages[chosen].code,
           PTCH_Languages[chosen].displayName,
           count > 1 ? "chosen in the language dialog" : "the only language file");
  return 1;
}

}  // namespace

int PTCH_Init(void *instance) {
  RT_Settings rs = {12, "patch.log", instance};
  if (RT_Start(&rs) == 1) return 0;
  PTCH_LogOpen(g_ptch.programDir, rs.logFile);

  char mask[16];
  RT_Snprintf(mask, sizeof mask, "*.%s", "cbf");
  BF_Settings bs = {};
  bs.ArchiveMask = mask;
  bs.BaseDir = g_ptch.programDir;
  // Only the runtime is up at this point, so it is stopped directly; cleanup would also shut down
  // the toolkit and the file system.
  if (!BF_Init(&bs)) {
    PTCH_Log(u"start: the file system could not be started");
    RT_Stop();
    return 0;
  }

  // Set up ahead of the first goto because C++ does not let a jump to cleanup pass over an
  // initialised variable in the same scope; the toolkit options further down sit in a block of
  // their own for the same reason. definition tells cleanup whether the text table has to be
  // freed.
  int definition = 0;
  c_GUIB_Context *context = nullptr;
  char path[PTCH_PATH_BYTES + 16];
  // The name is appended without a separator, so programDir has to end in a backslash; the path of
  // the patch archive in PTCH_Start relies on the same.
  RT_Snprintf(path, sizeof path, "%s%s", g_ptch.programDir, "patcher.cbf");
  if (BF_AddArchive(path, BF_MOUNT_APPEND) != 0) {
    Fatal(u"Cannot load installer data file (%hs)", "patcher.cbf");
    goto cleanup;
  }
  // Has to come before the language choice: ProductIndex reads its number from this definition,
  // and the product index picks the registry key of the version record.
  if (!ML_Init("ENG", "patcher.txt")) {
    Fatal(u"Patch definition CBF file missing or corrupted(%hs)", "patcher.txt");
    goto cleanup;
  }
  definition = 1;
  PTCH_Log(u"start: installer data %hs mounted, patch definition %hs loaded", "patcher.cbf",
           "patcher.txt");
  {
    GUIB_InitOptions options = {1};
    uint32_t code = GUIB_Init(&options, &context);
    if (code != 0) {
      PTCH_Log(u"start: the GUI toolkit could not be started (code %u)", code);
      goto cleanup;
    }
  }
  g_wizard.context = context;
  if (!LanguageFromRecord() && !LanguageFromFiles()) goto cleanup;

  LanguagePath(g_languageFile, g_ptch.languageCode, "txt");
  if (!ML_Load(g_ptch.languageCode, g_languageFile)) {
    Fatal(u"Cannot load language file (%hs)", g_languageFile);
    goto cleanup;
  }
  PTCH_Log(u"language: %hs loaded", g_languageFile);
  PTCH_ComInit();
  // Set last, so PTCH_Done does nothing after a failed start; the failing path has already stopped
  // everything itself.
  g_started = 1;
  return 1;

cleanup:
  PTCH_Log(u"start: start-up failed, everything started is stopped again");
  // The jumps arrive from different depths, so the store may never have been opened; the close
  // writes only an open, changed record. A distribution number corrected while the record was
  // loaded is therefore still written when a later step fails.
  PTCH_VersionClose();
  PTCH_VersionFree(&g_ptch.installed);
  GUIB_Done();
  g_wizard.context = nullptr;
  if (definition) ML_FreeAll();
  BF_Done();
  RT_Stop();
  return 0;
}

// Toolkit pictures registered in the context.
static const struct {
  uint32_t key;
  const char *file;
} kIcons[] = {{1, "Icons\\Icon_scroll_up.tga"},
              {2, "Icons\\Icon_scroll_up_mo.tga"},
              {3, "Icons\\Icon_scroll_dn.tga"},
              {4, "Icons\\Icon_scroll_dn_mo.tga"},
              {5, "Icons\\Icon_scroll_lf.tga"},
              {6, "Icons\\Icon_scroll_lf_mo.tga"},
              {7, "Icons\\Icon_scroll_rg.tga"},
              {8, "Icons\\Icon_scroll_rg_mo.tga"},
              {9, "Icons\\Icon_combo.tga"},
              {10, "Icons\\Icon_combo_mo.tga"},
              {11, "Icons\\Icon_slide.tga"},
              {12, "Icons\\Icon_slide_mo.tga"},
              {20, "Icons\\Icon_scrollbutton.tga"},
              {21, "Icons\\Icon_scrollbutton_down.tga"},
              {22, "Icons\\Icon_scrollbutton_up.tga"},
              {23, "Icons\\Icon_scrollbutton_scroll.tga"},
              {24, "Icons\\ft_dir.tga"},
              {25, "Icons\\ft_dir_o.tga"},
              {26, "Icons\\ft_file.tga"}};

// Theme colours of the context's property table.
static const struct {
  uint32_t id, value;
} kTheme[] = {{0, 0xFF281E08},  {1, 0xFF483A24},  {5, 0xFFE9D489},  {8, 0xC0CBB977},
              {9, 0xC0634F22},  {10, 0xC0CBB977}, {11, 0xC0F0D78C}, {13, 0xC03E3321},
              {14, 0xC0504624}, {15, 0xFF0F0300}};

int PTCH_InitGUI() {
  c_GUIB_Context *context = g_wizard.context;
  if (!context) return 0;
  // g_wizard owns the desktop from here on. The failure return for the font leaves it in place,
  // because PTCH_RunMain then calls PTCH_Done, which releases it.
  g_wizard.desktop =
      PTCH_CreateDesktop(context, PTCH_DESKTOP_W, PTCH_DESKTOP_H, ML_GetText(300), PTCH_AppIcon());
  if (!g_wizard.desktop) {
    PTCH_Log(u"window: the main window could not be created");
    return 0;
  }

  // One bitmap, reloaded for each picture; the registry keeps a copy of each.
  c_GUIB_Bitmap *picture = new (std::nothrow) c_GUIB_Bitmap();
  if (picture) {
    // A picture that does not load is skipped and start-up goes on; a missing font file, in
    // contrast, ends it.
    for (auto &icon : kIcons)
      if (picture->LoadPicture(icon.file)) context->AddPicture(icon.key, picture);
    picture->Release();
  }
  for (auto &t : kTheme) context->SetProperty(t.id, t.value);

  char path[PTCH_PATH_BYTES];
  LanguagePath(path, g_ptch.languageCode, "fnt");
  if (!BF_Exists(path)) {
    Fatal(u"Cannot load font file. (%hs)", path);
    return 0;
  }
  c_GUIB_Font *font = new (std::nothrow) c_GUIB_Font(path);
  if (font) {
    context->SetProperty(GUIB_PROP_FONT, (uintptr_t)font);
    font->Release();
  }
  PTCH_Log(u"window: %d x %d, font %hs", PTCH_DESKTOP_W, PTCH_DESKTOP_H, path);
  g_ptch.running = 1;
  return 1;
}

// Each check that fails shows its page and returns, so the order decides what the user is told: an
// archive that cannot be mounted, a missing game, an installed version newer than the patch, one
// below the minimum, and otherwise the welcome page. With neither game nor archive, for example,
// the error page about the archive appears.
void PTCH_Start() {
  g_ptchShortcutCount = 0;
  PTCH_ResetWizard();
  g_ptch.newVersion = {};
  // PTCH_ReleaseLists destroys this list. It has to run before another PTCH_Start, which would
  // overwrite the pointer to the old one.
  g_ptchShortcuts = PTCH_ShortcutListCreate();
  g_ptch.shortcutDesktop = 1;
  g_ptch.shortcutMenu = 1;

  PTCH_BuildMainWindow();

  // The game: its folder from the product key, its program and arguments.
  int found =
      PTCH_ReadGameDir(PTCH_ProductKey(ProductIndex()), ML_GetText(PTCH_E_INSTALL_VALUE),
                       g_ptch.gameDir) &&
      PTCH_MakeGameProgramPath(g_ptch.gameProgram, g_ptch.gameDir, ML_GetText(PTCH_E_GAME_PROGRAM));
  // Cleared first, so a patch definition without the entry, or a game that was not found, leaves
  // an empty string and not old arguments.
  g_ptch.gameArguments[0] = 0;
  if (found && PTCH_IsSet(PTCH_E_GAME_ARGUMENTS))
    RT_StrLCpy(g_ptch.gameArguments, sizeof g_ptch.gameArguments,
               ML_GetText(PTCH_E_GAME_ARGUMENTS));

  const char *productKey = PTCH_ProductKey(ProductIndex());
  if (found)
    PTCH_Log(
        u"game: found in %hs (HKLM\\%hs in the registry's %hs, value \"%hs\"); program %hs, "
        u"arguments \"%hs\"",
        g_ptch.gameDir, productKey, RT_RegViewName(), ML_GetText(PTCH_E_INSTALL_VALUE),
        g_ptch.gameProgram, g_ptch.gameArguments);
  else
    PTCH_Log(u"game: not installed (no folder in HKLM\\%hs in the registry's %hs, value \"%hs\")",
             productKey, RT_RegViewName(), ML_GetText(PTCH_E_INSTALL_VALUE));

  char name[32], path[PTCH_PATH_BYTES + 32];
  RT_Snprintf(name, sizeof name, "%s.%s", "patch", "cbf");
  RT_Snprintf(path, sizeof path, "%s%s", g_ptch.programDir, name);
  if (BF_AddArchive(path, BF_MOUNT_APPEND) != 0) {
    PTCH_Log(u"patch: the archive %hs cannot be mounted", path);
    PTCH_SetErrorEntryPath(191, path);
    PTCH_ShowPage(PTCH_PAGE_ERROR, g_ptch.errorText, nullptr);
    return;
  }
  PTCH_Log(u"patch: archive %hs mounted", path);

  PTCH_ReadNewVersion(&g_ptch.newVersion);
  {
    int32_t y, m, d;
    PTCH_UnpackDate(g_ptch.newVersion.date, &y, &m, &d);
    PTCH_Log(u"patch: new version \"%hs\", %u (%u.%02u), dated %04d-%02d-%02d",
             g_ptch.newVersion.name ? g_ptch.newVersion.name : "", g_ptch.newVersion.version,
             g_ptch.newVersion.version / 100, g_ptch.newVersion.version % 100, y, m, d);
  }
  // The missing game is acted on here and not where it was noticed, so the log already names the
  // patch's version.
  if (!found) {
    PTCH_ShowPage(PTCH_PAGE_NOGAME, nullptr, nullptr);
    return;
  }
  uint32_t installed = g_ptch.installed.patchVersion;
  // Version 0 is also what a missing record or value gives. Only 0 and 100 are looked at again:
  // with Ranmoor_101.cbf in the game program's folder the record counts as 101, and installed is
  // read anew so the checks below use that number.
  if (installed == 0 || installed == 100) {
    PTCH_Fixup101(&g_ptch.installed);
    if (g_ptch.installed.patchVersion != installed)
      PTCH_Log(u"version check: installed patch version %u counts as %u (Ranmoor_101.cbf found)",
               installed, g_ptch.installed.patchVersion);
    installed = g_ptch.installed.patchVersion;
  }
  // An equal version passes, so a patch to 101 can be run again on a game at 101.
  if (installed > g_ptch.newVersion.version) {
    PTCH_Log(u"version check: the installed version %u is newer than the patch's %u", installed,
             g_ptch.newVersion.version);
    PTCH_ShowPage(PTCH_PAGE_NEWER, nullptr, nullptr);
    return;
  }
  int32_t minimum = 0;
  // A minimum that is not a number or is 0 sets no limit. With a minimum of 101, an installed 100
  // is too old unless the fix-up above has turned it into 101. The cast keeps the comparison
  // signed.
  if (PTCH_GetNumber(PTCH_E_MIN_VERSION, &minimum) && minimum != 0 &&
      minimum > (int32_t)installed) {
    PTCH_Log(u"version check: the installed version %u is older than the minimum %d", installed,
             minimum);
    PTCH_ShowPage(PTCH_PAGE_TOOOLD, nullptr, nullptr);
    return;
  }
  PTCH_Log(u"version check: installed version %u can be patched to %u", installed,
           g_ptch.newVersion.version);

  char16_t wideDir[PTCH_PATH_BYTES];
  RT_TextToWide(wideDir, PTCH_PATH_BYTES, g_ptch.gameDir);
  g_ptchShortcutCount = LoadLinks(g_ptchShortcuts, PTCH_E_SHORTCUTS, 5, 10, wideDir);
  PTCH_Log(u"shortcuts: %u defined", g_ptchShortcutCount);
  PTCH_ShowPage(PTCH_PAGE_WELCOME, nullptr, nullptr);
}

void PTCH_ReleaseLists() {
  // A copy that ended after the loop's last tick is finished first: it needs the list.
  PTCH_StopWorker();
  if (g_ptchShortcuts) RT_ListDestroy(g_ptchShortcuts, 1, 0);
  g_ptchShortcuts = nullptr;
  g_ptchShortcutCount = 0;
}

void PTCH_Done() {
  // Covers a failed PTCH_Init and a second call; the flag is dropped at the end.
  if (!g_started) return;
  PTCH_Log(u"shutdown");
  // A worker still copying is stopped first: it reads through the file system and its
  // end may still update the version record, both of which are stopped below.
  PTCH_StopWorker();
  PTCH_ComDone();
  // Writes a pending record through the runtime layer's registry calls, so it has to come before
  // RT_Stop.
  PTCH_VersionClose();
  PTCH_VersionFree(&g_ptch.installed);
  ML_FreeAll();
  if (g_wizard.desktop) g_wizard.desktop->Release();
  g_wizard.desktop = nullptr;
  PTCH_ResetWizard();
  GUIB_Done();
  g_wizard.context = nullptr;
  BF_Done();
  RT_Stop();
  g_started = 0;
}

void PTCH_SetMainLoopHook(PTCH_LoopHook hook, void *context) {
  g_loopHook = hook;
  g_loopContext = context;
}

uint32_t PTCH_Pump() { return PTCH_DesktopUpdate(g_wizard.desktop); }

int PTCH_RunMain(void *instance, const char *commandLine) {
  g_ptch.platformNT = RT_GetPlatformId() >= 2;
  if (!PTCH_ParseCommandLine(commandLine)) {
    RT_MessageBox(nullptr,
                  u"The installer's folder path is too long. Move the installer to a folder "
                  u"with a shorter path.",
                  u"Fatal error", RT_MB_OK);
    return -1;
  }
  RT_StrLCpy(g_ptch.programDir, sizeof g_ptch.programDir, PTCH_GetProgramDir());
  g_ptch.programDirLength = RT_StrLen(g_ptch.programDir);

  if (!PTCH_Init(instance)) {
    PTCH_LogClose(-1);
    return -1;
  }
  if (!PTCH_InitGUI()) {
    // PTCH_Init has succeeded here, so the lower layers are running and must be taken down, along
    // with a desktop that PTCH_InitGUI may have left.
    PTCH_Done();
    PTCH_LogClose(-1);
    return -1;
  }
  PTCH_Start();
  while (g_ptch.running) {
    if (g_loopHook) {
      g_loopHook(g_loopContext);
      // A hook that clears the flag ends the loop at once, without another wait for input or a
      // pump of the desktop.
      if (!g_ptch.running) break;
    }
    PTCH_WaitInput();
    if (!PTCH_Pump()) {
      PTCH_Log(u"window: closed on page %u %hs", g_wizard.currentPage,
               PTCH_LogPageName(g_wizard.currentPage));
      g_ptch.running = 0;
    }
  }
  // The list goes first, while the file system and the version store that a finishing copy still
  // needs are up.
  PTCH_ReleaseLists();
  PTCH_Done();
  PTCH_LogClose(0);
  return 0;
}
