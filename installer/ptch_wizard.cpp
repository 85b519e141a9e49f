// ptch_wizard.cpp - the main window's fixed widgets, the page table of PTCH_ShowPage and
// the navigation of PTCH_OnEvent.

#include "ptch_wizard.h"

#include <new>

#include "bf.h"
#include "ml.h"
#include "ptch_app.h"
#include "ptch_engine.h"
#include "ptch_log.h"
#include "ptch_pages.h"
#include "ptch_patchdef.h"
#include "ptch_shortcut.h"
#include "ptch_version.h"

// Runs the installer window: PTCH_BuildMainWindow makes the fixed widgets on g_wizard.desktop, and
// PTCH_ShowPage then dresses them from kPages and creates or re-shows the page's own window.
// Clicks and the copy's end events arrive in PTCH_OnEvent, which picks the next page from
// g_wizard.currentPage and calls PTCH_ShowPage again. Page choices and results such as the game
// folder, the shortcut options and the running flag are shared through g_ptch. The desktop and
// context must be set before the build, and the build must come before the first page, since a
// page is not created without the main panel.
PTCH_WizardState g_wizard = {};

constexpr uint32_t kHintColor = 0xFFE7E3CE;
constexpr size_t kRowChars = 1024;

// Forgets the page pointers without releasing the windows. PTCH_NO_PAGE (1000) lies above
// PTCH_PAGES, so the next PTCH_ShowPage finds no old page to hide; a zero here would mean the
// welcome page.
void PTCH_ResetWizard() {
  for (auto &p : g_wizard.pages) p = nullptr;
  g_wizard.currentPage = PTCH_NO_PAGE;
}

// A picture loaded from the file named by an entry; null when it cannot be made.
static c_GUIB_Bitmap *EntryPicture(uint32_t entry) {
  return new (std::nothrow) c_GUIB_Bitmap(ML_GetText(entry));
}

void PTCH_SetBanner(uint32_t entry) {
  if (!g_wizard.banner) return;
  c_GUIB_Bitmap *b = EntryPicture(entry);
  g_wizard.banner->SetPicture(0, b, GUIB_PIC_CENTRED);
  // Drops the reference that came with new, so the widget has to hold one of its own to keep the
  // picture.
  if (b) b->Release();
}

int PTCH_BuildMainWindow() {
  c_GUIB_Window *desk = g_wizard.desktop;
  if (!desk) return 0;
  int32_t L = PTCH_LineHeight(g_wizard.context);
  const int32_t W = PTCH_DESKTOP_W, H = PTCH_DESKTOP_H;

  g_wizard.mainPanel =
      new (std::nothrow) c_GUIB_Picture(PTCH_Params(desk, 0, 0, W, H, PTCH_OnEvent, 0));
  if (g_wizard.mainPanel) {
    c_GUIB_Bitmap *b = EntryPicture(200);
    // The panel's present fill colour is read and handed back, so that setting the picture leaves
    // it as it was.
    uint32_t own = 0;
    g_wizard.mainPanel->GetFillColor(1, &own);
    g_wizard.mainPanel->SetPicture(own, b, GUIB_PIC_STRETCH);
    if (b) b->Release();
  }
  // 437 - (75 + 2 * 6 + 1) = 349, which makes the column 88 pixels wide. Banner and hint are 350
  // wide, so the column shares one pixel with them.
  int32_t columnX = W - (PTCH_BUTTON_W + 2 * PTCH_BUTTON_MARGIN + 1);
  g_wizard.buttonColumn = new (std::nothrow)
      c_GUIB_Picture(PTCH_Params(desk, columnX, 0, W - columnX, H, PTCH_OnEvent, 0));
  g_wizard.banner = new (std::nothrow)
      c_GUIB_Picture(PTCH_Params(desk, 0, 0, PTCH_PAGE_W, PTCH_BANNER_H, PTCH_OnEvent, 0));
  if (g_wizard.banner) {
    c_GUIB_Bitmap *b = EntryPicture(200);
    g_wizard.banner->SetPicture(0xFF000000u, b, GUIB_PIC_TOPLEFT);
    if (b) b->Release();
  }
  g_wizard.hint =
      new (std::nothrow) c_GUIB_Label(PTCH_Params(desk, 0, H - L, PTCH_PAGE_W, L, PTCH_OnEvent, 0));
  if (g_wizard.hint) {
    g_wizard.hint->SetTextFormat(GUIB_TF_HCENTER | GUIB_TF_VCENTER);
    g_wizard.hint->SetTextColor(0, kHintColor);
  }
  // Buttons 1 and 2 at the bottom of the column, button 3 at its top.
  const int32_t step = PTCH_BUTTON_H + PTCH_BUTTON_MARGIN + 1;
  // With a step of 16 + 6 + 1 = 23 the buttons stand at y = 297, 274 and 7; the lowest ends at
  // 313, 7 pixels above the window's edge.
  const int32_t ys[3] = {H - step, H - 2 * step, PTCH_BUTTON_MARGIN + 1};
  for (int i = 0; i < 3; i++) {
    // Cleared first, so that without a column the pointers are null, which the users of the
    // buttons test for.
    g_wizard.button[i] = nullptr;
    if (!g_wizard.buttonColumn) continue;
    g_wizard.button[i] = new (std::nothrow)
        c_GUIB_Button(PTCH_Params(g_wizard.buttonColumn, PTCH_BUTTON_MARGIN + 1, ys[i],
                                  PTCH_BUTTON_W, PTCH_BUTTON_H, PTCH_OnEvent, 0));
  }
  return 1;
}

// ---------------------------------------------------------------------------
// Pages
// ---------------------------------------------------------------------------

struct PageRow {
  // These are text entry numbers: the banner's text names a picture file, while the hint and
  // captions are shown as text. caption[i] belongs to g_wizard.button[i], and the row's index in
  // kPages is the page number.
  uint32_t banner, hint;
  uint32_t caption[3];  // 0: hidden
};

// Banner, hint and button captions of pages 0 to 11 (page 7 shows nothing).
static const PageRow kPages[12] = {
    {201, 29, {13, 16, 19}}, {204, 49, {11, 14, 0}}, {209, 129, {10, 14, 0}},
    {203, 39, {10, 14, 0}},  {205, 119, {0, 0, 0}},  {206, 69, {16, 17, 0}},
    {207, 79, {16, 0, 0}},   {0, 0, {0, 0, 0}},      {208, 89, {18, 0, 0}},
    {207, 99, {16, 0, 0}},   {207, 109, {16, 0, 0}}, {219, 199, {16, 0, 0}}};

// A text of its own for a page row (the row widget copies it; the page builder frees it).
struct RowTexts {
  // The buffers live in CreatePage's frame, so the texts stay valid until the page's constructor
  // has returned.
  char16_t text[4][kRowChars];
  int used = 0;
  // Hands out the four buffers in order, then null. No page takes more than two; a page that needs
  // more than four must also raise the array size and the limit here.
  char16_t *Next() { return used < 4 ? text[used++] : nullptr; }
};

// "%s\n" of an entry and a widened ANSI path.
static const char16_t *TextAndPath(RowTexts &t, uint32_t entry, const char *path) {
  char16_t *s = t.Next();
  if (!s) return u"";
  RT_WSnprintf(s, kRowChars, u"%s\n%hs", ML_GetTextW(entry), path ? path : "");
  return s;
}

// labels is the first of three consecutive entries: name, version and date. With 94 the labels
// come from 94, 95 and 96.
static const char16_t *VersionBlock(RowTexts &t, uint32_t heading, uint32_t labels,
                                    const VersionRecord *record) {
  char16_t *s = t.Next();
  if (!s) return u"";
  PTCH_FormatVersionBlock(s, kRowChars, ML_GetTextW(heading), ML_GetTextW(labels),
                          ML_GetTextW(labels + 1), ML_GetTextW(labels + 2), record);
  return s;
}

static PTCH_PageItem Row(const char16_t *text, uint32_t pin = 0) {
  return {PTCH_ITEM_TEXT, text, pin, nullptr, 0};
}
// The item carries the variable's address, so the variable must outlive the page; the callers pass
// fields of the global g_ptch.
static PTCH_PageItem Check(const char16_t *text, uint32_t *variable) {
  return {PTCH_ITEM_CHECK, text, 0, variable, 0};
}

// items is a local array of CreatePage, so the page has to take what it needs from it during
// construction.
static c_GUIB_Window *NewTextPage(const GUIB_CreateParams &p, const PTCH_PageItem *items,
                                  uint32_t count) {
  return new (std::nothrow) c_PTCH_TextPage(p, items, count);
}

// Creates the window of a page; null for pages without one or when it cannot be made.
static c_GUIB_Window *CreatePage(uint32_t page, const GUIB_CreateParams &p, const char16_t *text1,
                                 const char16_t *text2) {
  RowTexts t;
  PTCH_PageItem items[PTCH_MAX_ITEMS];
  uint32_t n = 0;
  switch (page) {
    case PTCH_PAGE_WELCOME:
      items[n++] = Row(ML_GetTextW(20));
      items[n++] = Row(ML_GetTextW(21));
      return NewTextPage(p, items, n);
    case PTCH_PAGE_LICENCE:
      return new (std::nothrow) c_PTCH_DocPage(p, PTCH_DOC_LICENCE);
    case PTCH_PAGE_OPTIONS:
      items[n++] = Row(ML_GetTextW(120), PTCH_PIN_TOP);
      items[n++] = Check(ML_GetTextW(121), &g_ptch.shortcutDesktop);
      items[n++] = Check(ML_GetTextW(122), &g_ptch.shortcutMenu);
      items[n++] = {PTCH_ITEM_EMPTY, nullptr, 0, nullptr, 0};
      return NewTextPage(p, items, n);
    case PTCH_PAGE_READY:
      items[n++] = Row(ML_GetTextW(30), PTCH_PIN_TOP);
      items[n++] = Row(TextAndPath(t, 31, g_ptch.gameDir));
      items[n++] = Row(ML_GetTextW(32), PTCH_PIN_BOTTOM);
      return NewTextPage(p, items, n);
    case PTCH_PAGE_PROGRESS:
      return new (std::nothrow) c_PTCH_ProgressPage(p);
    case PTCH_PAGE_FINISHED:
      items[n++] = Row(ML_GetTextW(60));
      items[n++] = Row(ML_GetTextW(61), PTCH_PIN_BOTTOM);
      return NewTextPage(p, items, n);
    case PTCH_PAGE_NOGAME:
      items[n++] = Row(ML_GetTextW(70));
      return NewTextPage(p, items, n);
    case PTCH_PAGE_NEWS:
      return new (std::nothrow) c_PTCH_DocPage(p, PTCH_DOC_NEWS);
    case PTCH_PAGE_NEWER: {
      VersionRecord fresh = {};
      // The name is only borrowed from g_ptch, hence the cast; this record must not go to
      // PTCH_VersionFree. Only the three patch fields are filled, because the version block uses
      // no others.
      fresh.patchVersionName = (char *)g_ptch.newVersion.name;
      fresh.patchVersion = g_ptch.newVersion.version;
      fresh.patchVersionTime = g_ptch.newVersion.date;
      items[n++] = Row(ML_GetTextW(90), PTCH_PIN_TOP);
      items[n++] = Row(VersionBlock(t, 91, 94, &g_ptch.installed));
      items[n++] = Row(VersionBlock(t, 92, 94, &fresh));
      return NewTextPage(p, items, n);
    }
    case PTCH_PAGE_TOOOLD: {
      int32_t minimum = 0;
      PTCH_GetNumber(PTCH_E_MIN_VERSION, &minimum);
      char16_t version[32];
      // Splits the version * 100 + revision form: 101 gives 101 / 100 = 1 and 101 % 100 = 1, shown
      // as "1.01".
      RT_WSnprintf(version, 32, u"%d.%02d", minimum / 100, minimum % 100);
      // Not null here, as it is the first buffer this page takes.
      char16_t *row = t.Next();
      PTCH_FormatEntry(row, kRowChars, 101, 1, (const char16_t *)version);
      items[n++] = Row(ML_GetTextW(100), PTCH_PIN_TOP);
      items[n++] = Row(row);
      items[n++] = Row(VersionBlock(t, 102, 104, &g_ptch.installed));
      return NewTextPage(p, items, n);
    }
    case PTCH_PAGE_ERROR:
      items[n++] = Row(ML_GetTextW(190), PTCH_PIN_TOP);
      // A null or empty text gets no row, so the error page has one to three rows.
      if (text1 && text1[0]) items[n++] = Row(text1);
      if (text2 && text2[0]) items[n++] = Row(text2);
      return NewTextPage(p, items, n);
    default:
      return nullptr;
  }
}

// The log line of a page: its buttons, and the texts of the error page.
static void LogPage(uint32_t page, const PageRow &row, const char16_t *text1,
                    const char16_t *text2) {
  char16_t buttons[512] = u"";
  uint32_t used = 0;
  for (int i = 0; i < 3; i++) {
    if (!row.caption[i]) continue;
    c_GUIB_Button *b = g_wizard.button[i];
    // Read from the widget itself, so PTCH_ShowPage must enable or disable button 3 before it logs
    // the page.
    bool disabled = b && (b->GetFlags() & GUIB_F_DISABLED);
    int n = RT_WSnprintf(buttons + used, 512 - used, u"%hsbutton %d \"%s\"%hs", used ? ", " : "",
                         i + 1, ML_GetTextW(row.caption[i]), disabled ? " (disabled)" : "");
    // Caps used at 511, so that 512 - used never drops below 1 and cannot wrap round: with used at
    // 500 and n at 40, the sum 540 becomes 511.
    if (n > 0) used = used + (uint32_t)n < 511 ? used + (uint32_t)n : 511;
  }
  PTCH_Log(u"page %u %hs shown: %s", page, PTCH_LogPageName(page), used ? buttons : u"no buttons");
  if (page == PTCH_PAGE_ERROR) {
    PTCH_Log(u"error shown: %s", ML_GetTextW(190));
    if (text1 && text1[0]) PTCH_Log(u"error shown: %s", text1);
    if (text2 && text2[0]) PTCH_Log(u"error shown: %s", text2);
  }
}

// Hides the old page, sets banner, buttons and hint, then re-shows the kept window or creates one.
// text1 and text2 reach only a newly created page.
void PTCH_ShowPage(uint32_t page, const char16_t *text1, const char16_t *text2) {
  if (page >= PTCH_PAGES) return;
  if (g_wizard.currentPage < PTCH_PAGES && g_wizard.pages[g_wizard.currentPage])
    g_wizard.pages[g_wizard.currentPage]->Show(false);
  // Set before anything is created, so that a nested call from a failed copy start hides the right
  // page.
  g_wizard.currentPage = page;
  // Page 7 and pages 12 to 19 have no window. Returning here also keeps the index into the twelve
  // rows of kPages in range. Banner and hint stay as the previous page left them.
  if (page >= 12 || page == PTCH_PAGE_NONE7) {
    for (c_GUIB_Button *b : g_wizard.button)
      if (b) b->Show(false);
    PTCH_Log(u"page %u %hs shown: no page, no buttons", page, PTCH_LogPageName(page));
    return;
  }

  int32_t L = PTCH_LineHeight(g_wizard.context);
  // The page starts at y = 104, on the banner's last row, and ends at 104 + 217 - L = 321 - L, one
  // row into the hint, which starts at 320 - L.
  GUIB_CreateParams p =
      PTCH_Params(g_wizard.mainPanel, 0, PTCH_BANNER_H - 1, PTCH_PAGE_W, 217 - L, PTCH_OnEvent, 0);
  const PageRow &row = kPages[page];
  PTCH_SetBanner(row.banner);
  for (int i = 0; i < 3; i++) {
    c_GUIB_Button *b = g_wizard.button[i];
    if (!b) continue;
    // A hidden button keeps its old caption, since only rows with a caption set one.
    if (row.caption[i]) b->SetText(ML_GetTextW(row.caption[i]));
    b->Show(row.caption[i] != 0);
  }
  // Checked on every show of the welcome page: without a news file for the current language,
  // button 3 stays visible but disabled.
  if (page == PTCH_PAGE_WELCOME && g_wizard.button[2]) {
    char news[PTCH_PATH_BYTES];
    RT_Snprintf(news, sizeof news, "%s\\%s.%s", "Languages",
                g_ptch.languageCode ? g_ptch.languageCode : "ENG", "nws");
    g_wizard.button[2]->Enable(BF_Exists(news) != 0);
  }
  if (g_wizard.hint) g_wizard.hint->SetText(ML_GetTextW(row.hint));
  LogPage(page, row, text1, text2);

  c_GUIB_Window *&slot = g_wizard.pages[page];
  // The error page must be rebuilt because its rows depend on the texts of this call.
  if (slot && (page == PTCH_PAGE_FINISHED || page == PTCH_PAGE_ERROR)) {
    slot->Release();
    slot = nullptr;
  }
  if (slot) {
    slot->Show(true);
    return;
  }
  if (!g_wizard.mainPanel) return;
  // slot refers to the table itself, so the page is registered before the copy starts and
  // PTCH_GetProgressPage can find it. When creation fails the slot stays null, and the next show
  // tries again.
  slot = CreatePage(page, p, text1, text2);
  if (page == PTCH_PAGE_PROGRESS && slot) {
    // A failed start switches to the error page by a nested call, which goes no deeper because
    // only the progress page starts a copy.
    if (!PTCH_StartCopy(static_cast<c_PTCH_ProgressPage *>(slot), "patch"))
      PTCH_ShowPage(PTCH_PAGE_ERROR, g_ptch.errorText, nullptr);
  }
}

c_PTCH_ProgressPage *PTCH_GetProgressPage() {
  // The cast holds because only CreatePage's progress case fills this slot.
  return static_cast<c_PTCH_ProgressPage *>(g_wizard.pages[PTCH_PAGE_PROGRESS]);
}

// The end of a successful copy, whether the tick reported it or shutdown did: the
// version record is already updated, the shortcuts are written now.
static void FinishCopy() {
  PTCH_Log(u"copy: succeeded, the version record is updated; writing the shortcuts");
  PTCH_CreateShortcuts();
}

void PTCH_StopWorker() {
  c_PTCH_ProgressPage *progress = PTCH_GetProgressPage();
  // Only a success reported by the stopped copy leads to shortcuts; with no valid progress page
  // there is no copy state to ask.
  if (progress && progress->Valid() &&
      PTCH_StopCopy(progress->GetCopyState()) == PTCH_POLL_SUCCEEDED)
    FinishCopy();
}

// ---------------------------------------------------------------------------
// Navigation
// ---------------------------------------------------------------------------

static void Button1(uint32_t page) {
  switch (page) {
    case 0:
      PTCH_ShowPage(1, nullptr, nullptr);
      break;
    case 1:
      // Without shortcuts the options page is skipped. Button2 makes the same test on page 3, so
      // that going back from there leads to page 1; keep the two in step.
      PTCH_ShowPage(g_ptchShortcutCount ? 2 : 3, nullptr, nullptr);
      break;
    case 2:
      PTCH_ShowPage(3, nullptr, nullptr);
      break;
    case 3:
      PTCH_ShowPage(4, nullptr, nullptr);
      break;
    case 5:
    case 6:
    case 9:
    case 10:
    case 11:
      // Only the flag is cleared; the page and its widgets are still there when this handler
      // returns.
      g_ptch.running = 0;
      break;
    case 8:
      PTCH_ShowPage(0, nullptr, nullptr);
      break;
    default:
      break;
  }
}

static void Button2(uint32_t page) {
  switch (page) {
    case 0:
      g_ptch.running = 0;
      break;
    case 1:
      PTCH_ShowPage(0, nullptr, nullptr);
      break;
    case 2:
      PTCH_ShowPage(1, nullptr, nullptr);
      break;
    case 3:
      PTCH_ShowPage(g_ptchShortcutCount ? 2 : 1, nullptr, nullptr);
      break;
    case 5:
      // When the game cannot be started the wizard stays on the finished page, where button 1
      // still ends it.
      if (PTCH_RunProgram(g_ptch.gameProgram, g_ptch.gameArguments)) g_ptch.running = 0;
      break;
    default:
      break;
  }
}

// The result depends on the sender alone: button 1 gives 1 for whatever event it sends. Page and
// sender are noted first, because a page switch below changes currentPage.
uint32_t PTCH_OnEvent(c_GUIB_Window *sender, uintptr_t, uint32_t event, intptr_t, intptr_t) {
  uint32_t page = g_wizard.currentPage;
  bool isButton1 = sender && sender == (c_GUIB_Window *)g_wizard.button[0];
  if (event == GUIB_EV_CLICKED && sender) {
    for (int i = 0; i < 3; i++)
      if (sender == (c_GUIB_Window *)g_wizard.button[i]) {
        // Logged before the action, since switching pages replaces the captions.
        const char16_t *caption = sender->GetText();
        PTCH_Log(u"button %d \"%s\" pressed on page %u %hs", i + 1, caption ? caption : u"", page,
                 PTCH_LogPageName(page));
      }
    if (isButton1)
      Button1(page);
    else if (sender == (c_GUIB_Window *)g_wizard.button[1])
      Button2(page);
    else if (sender == (c_GUIB_Window *)g_wizard.button[2] && page == PTCH_PAGE_WELCOME)
      PTCH_ShowPage(PTCH_PAGE_NEWS, nullptr, nullptr);
  } else if (event == PTCH_EV_COPY_OK) {
    // The shortcuts are written before the finished page appears.
    FinishCopy();
    PTCH_ShowPage(PTCH_PAGE_FINISHED, nullptr, nullptr);
  } else if (event == PTCH_EV_COPY_FAILED) {
    PTCH_Log(u"copy: failed");
    PTCH_ShowPage(PTCH_PAGE_ERROR, g_ptch.errorText, nullptr);
  }
  return isButton1 ? 1 : 0;
}
