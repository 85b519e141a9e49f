// ptch_pages.h - the three window classes that fill the wizard's page area: a page of
// text rows and check boxes, a page that shows the licence or news text with a scroll
// bar when needed, and the copy progress page that owns the state shared with the copy
// worker.
//
// Pages are children of the main panel; the tree owns them (the constructor's reference).
// Everything here runs on the GUI thread.
#pragma once

#include <cstdint>

#include "guib_range.h"
#include "guib_widgets.h"
#include "ptch_engine.h"

// Completion events the progress page fires to its own handlers.
enum : uint32_t { PTCH_EV_COPY_OK = 0x8000000Cu, PTCH_EV_COPY_FAILED = 0x8000000Du };

// Kinds and pins of a page item.
enum : uint32_t { PTCH_ITEM_EMPTY = 0, PTCH_ITEM_TEXT = 1, PTCH_ITEM_CHECK = 3 };
enum : uint32_t { PTCH_PIN_TOP = 4, PTCH_PIN_BOTTOM = 8 };
constexpr uint32_t PTCH_MAX_ITEMS = 20;

// One row of a text page.
struct PTCH_PageItem {
  uint32_t kind;         // PTCH_ITEM_...
  const char16_t *text;  // the row's text (copied by the row widget)
  uint32_t pin;          // non-zero on the first item: top; on the last (of two or more): bottom
  uint32_t *variable;    // check box: the value it shows and sets (0 or 1)
  int32_t margin;        // left and right margin; 0 means a tenth of the page width
};

// Text rows and check boxes laid out top to bottom: pinned first and last rows at the
// edges, the rows between them spread with equal gaps (a run of check boxes counts as one
// row for the gaps). At most PTCH_MAX_ITEMS items are used. A check box writes its new
// state into its variable when toggled.
class c_PTCH_TextPage : public c_GUIB_Window {
 public:
  c_PTCH_TextPage(const GUIB_CreateParams &params, const PTCH_PageItem *items, uint32_t count);
  ~c_PTCH_TextPage() override;
  void Draw() override;

  uint32_t GetCheckCount() const { return m_comboCount; }
  // The y and height each item got (for tests); false past the item count.
  bool GetRow(uint32_t index, int32_t *y, int32_t *height) const;

 private:
  struct Combo {
    c_GUIB_CheckBox *box;
    uint32_t *variable;
  };
  Combo *m_combo = nullptr;  // ComboList
  uint32_t m_comboCount = 0;
  uint32_t m_rows = 0;
  int32_t m_rowY[PTCH_MAX_ITEMS] = {};
  int32_t m_rowH[PTCH_MAX_ITEMS] = {};

  static uint32_t OnRow(c_GUIB_Window *sender, uintptr_t user, uint32_t event, intptr_t p1,
                        intptr_t p2);
};

// Document kinds.
enum : uint32_t { PTCH_DOC_LICENCE = 1, PTCH_DOC_NEWS = 2 };
constexpr uint32_t PTCH_DOC_MAX_BYTES = 128u * 1024;  // longer documents are cut here
// Bound of the text bitmap (pixels); a text that would need a taller one is cut to fit.
constexpr uint64_t PTCH_DOC_MAX_PIXELS = 16ull * 1024 * 1024;
// Put after the last whole line of a document that is shown cut.
constexpr char PTCH_DOC_CUT_NOTICE[] =
    "\n[The text is too long to be shown in full and was cut here.]";

// A heading (entry 40 or 80) over the text of Languages\CODE.la or Languages\CODE.nws,
// drawn once into a bitmap; a scroll bar of width L appears when the text is taller than
// its area and scrolls the bitmap through the text panel.
class c_PTCH_DocPage : public c_GUIB_Window {
 public:
  c_PTCH_DocPage(const GUIB_CreateParams &params, uint32_t kind);
  ~c_PTCH_DocPage() override;
  void Draw() override;

  c_GUIB_ScrollBar *GetScrollBar() const { return m_bar; }
  c_GUIB_Picture *GetPanel() const { return m_panel; }
  c_GUIB_Bitmap *GetFullText() const { return m_full; }
  // True when the document was shown cut (with the notice at its end).
  bool WasCut() const { return m_cut; }

 private:
  c_GUIB_Label *m_heading = nullptr;
  c_GUIB_ScrollBar *m_bar = nullptr;
  c_GUIB_Picture *m_panel = nullptr;
  c_GUIB_Bitmap *m_full = nullptr;  // own reference
  int32_t m_panelWidth = 0, m_areaHeight = 0;
  bool m_cut = false;

  void ScrollTo(int32_t row);
  static uint32_t OnBar(c_GUIB_Window *sender, uintptr_t user, uint32_t event, intptr_t p1,
                        intptr_t p2);
};

// The copy's progress: the current file and two bars (file, total). On every tick (also
// while hidden) it samples the CopyState and, once the worker has ended, fires
// PTCH_EV_COPY_OK or PTCH_EV_COPY_FAILED to its handlers exactly once.
class c_PTCH_ProgressPage : public c_GUIB_Picture {
 public:
  explicit c_PTCH_ProgressPage(const GUIB_CreateParams &params);
  // Stops a worker that still runs (orderly, see PTCH_StopCopy), then closes the state.
  ~c_PTCH_ProgressPage() override;
  uint32_t Message(uint32_t message, uintptr_t p1, uintptr_t p2) override;

  // 1 when the lock and the start event were created.
  int Valid() const { return m_valid; }
  CopyState *GetCopyState() { return &m_cs; }
  c_GUIB_ProgressBar *GetFileBar() const { return m_fileBar; }
  c_GUIB_ProgressBar *GetTotalBar() const { return m_totalBar; }
  c_GUIB_Label *GetFileLabel() const { return m_fileLabel; }

 private:
  CopyState m_cs = {};
  int m_valid = 0;
  c_GUIB_Label *m_fileLabel = nullptr;
  c_GUIB_ProgressBar *m_fileBar = nullptr;
  c_GUIB_ProgressBar *m_totalBar = nullptr;
  char m_shownFile[PTCH_CURRENT_FILE] = {};

  void Tick();
};

// PTCH_StartCopy on the progress page's copy state; 0 when the page has none.
int PTCH_StartCopy(c_PTCH_ProgressPage *page, const char *sourceFolder);

// A label, a check box or a picture with the usual parameters: x, y, w, h under parent.
GUIB_CreateParams PTCH_Params(c_GUIB_Window *parent, int32_t x, int32_t y, int32_t w, int32_t h,
                              GUIB_Handler handler, uintptr_t user);
// The context's line height (property 22).
int32_t PTCH_LineHeight(c_GUIB_Context *context);
