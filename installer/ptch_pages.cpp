// ptch_pages.cpp - the wizard's page classes: text page layout, the document page with
// its scrolled text bitmap, and the progress page's tick.

#include "ptch_pages.h"

#include <new>

#include "bf.h"
#include "ml.h"
#include "ptch_app.h"
#include "ptch_log.h"

// Builds the wizard's pages in their constructors and afterwards only reacts to events and ticks.
// The text page measures its rows before it places them and ties each check box to a caller's
// variable. The document page renders its whole text once into a bitmap, and scrolling copies a
// slice of that into the panel. The progress page owns the copy state, polls it on ticks and turns
// the final result into an event. Static handlers find their page through the user value passed at
// creation.
static const char kTag[] = "PTCH";
constexpr uint32_t kRowTextColor = 0xFFE7E3CE;

// Negative sizes become 0, so callers may subtract margins from a narrow parent without checking.
// The context is taken from the parent, and a null parent gives a null context.
GUIB_CreateParams PTCH_Params(c_GUIB_Window *parent, int32_t x, int32_t y, int32_t w, int32_t h,
                              GUIB_Handler handler, uintptr_t user) {
  GUIB_CreateParams p = {};
  p.x = x;
  p.y = y;
  p.width = w < 0 ? 0 : w;
  p.height = h < 0 ? 0 : h;
  p.parent = parent;
  p.context = parent ? parent->GetContext() : nullptr;
  p.handler = handler;
  p.user = user;
  return p;
}

int32_t PTCH_LineHeight(c_GUIB_Context *context) {
  int32_t l = context ? (int32_t)context->Prop(GUIB_PROP_SCROLLSIZE) : 0;
  return l > 0 ? l : 16;
}

// The window's font (objects entry 0) without a new reference; null when it has none.
static c_GUIB_Font *FontOf(c_GUIB_Window *w) {
  c_GUIB_BasicObject *o = nullptr;
  if (w->GetObject(0, &o) != 0 || !o) return nullptr;
  o->Release();  // the window keeps its own reference
  return static_cast<c_GUIB_Font *>(o);
}

// ---------------------------------------------------------------------------
// Text page
// ---------------------------------------------------------------------------

c_PTCH_TextPage::c_PTCH_TextPage(const GUIB_CreateParams &params, const PTCH_PageItem *items,
                                 uint32_t count)
    : c_GUIB_Window(params) {
  if (!items) count = 0;
  if (count > PTCH_MAX_ITEMS) count = PTCH_MAX_ITEMS;
  m_rows = count;
  int32_t W = m_client.right, H = m_client.bottom;
  int32_t m0 = W / 10;
  int32_t box = m_context ? (int32_t)m_context->Prop(GUIB_PROP_CHECKSIZE) : 10;
  // The width kept free for the box and its gap: a box of 10 reserves 15, and the text is measured
  // in what remains of the row.
  int32_t s = box + box / 2;
  c_GUIB_Font *F = FontOf(this);

  int32_t margin[PTCH_MAX_ITEMS];
  uint32_t checks = 0;
  for (uint32_t i = 0; i < count; i++) {
    margin[i] = items[i].margin ? items[i].margin : m0;
    int32_t rowW = W - 2 * margin[i];
    const char16_t *text = items[i].text ? items[i].text : u"";
    int32_t h = 0;
    if (items[i].kind == PTCH_ITEM_TEXT) {
      h = (F && rowW > 0 ? (int32_t)F->GetTextRectHeight(text, (uint32_t)rowW) : 0) + 2;
    } else if (items[i].kind == PTCH_ITEM_CHECK) {
      h = (F && rowW - s > 0 ? (int32_t)F->GetTextRectHeight(text, (uint32_t)(rowW - s)) : 0) + 2;
      checks++;
    }
    m_rowH[i] = h;
  }

  // Pinned rows at the edges; the rows between share the rest with equal gaps.
  uint32_t first = 0, last = count;  // the middle rows are [first, last)
  int32_t used = 0, avail = H;
  if (count > 0 && items[0].pin) {
    m_rowY[0] = 0;
    used = m_rowH[0] + 1;
    first = 1;
  }
  if (count >= 2 && items[count - 1].pin) {
    // The pinned bottom row also sets avail, so the middle rows share only the space between the
    // two pinned ones.
    m_rowY[count - 1] = H - m_rowH[count - 1] + 1;
    avail = m_rowY[count - 1];
    last = count - 1;
  }
  // A check box directly below another gets no gap of its own. The test i > first keeps i - 1 in
  // range and makes the first middle row start a new group even under a pinned check box.
  auto followsCheck = [&](uint32_t i) {
    return items[i].kind == PTCH_ITEM_CHECK && i > first && items[i - 1].kind == PTCH_ITEM_CHECK;
  };
  // Counting starts at 1 for the gap below the last group. With H = 200, no pins, and a text and
  // two check boxes of 18 each, total is 54, gaps is 3 and gap is 48: the rows land at 48, 114 and
  // 132.
  int32_t total = 0, gaps = 1;
  for (uint32_t i = first; i < last; i++) {
    total += m_rowH[i];
    if (!followsCheck(i)) gaps++;
  }
  int32_t freeH = avail - used;
  // Rows that need more than the free height get a gap of 0 and are stacked directly below one
  // another.
  int32_t gap = (freeH >= 0 && freeH >= total) ? (freeH - total) / gaps : 0;
  int32_t y = used;
  for (uint32_t i = first; i < last; i++) {
    if (!followsCheck(i)) y += gap;
    m_rowY[i] = y;
    y += m_rowH[i];
  }

  // Sized by the check boxes counted while measuring; one entry is added per box created, so
  // m_comboCount cannot pass it.
  if (checks) m_combo = (Combo *)RT_AllocZero(checks * sizeof(Combo), "ComboList", kTag);
  for (uint32_t i = 0; i < count; i++) {
    int32_t rowW = W - 2 * margin[i];
    const char16_t *text = items[i].text ? items[i].text : u"";
    if (items[i].kind == PTCH_ITEM_TEXT) {
      // The label is 2 wider than the row on each side: margin 40 and rowW 320 give x = 38 and
      // width 324.
      c_GUIB_Label *label = new (std::nothrow) c_GUIB_Label(
          PTCH_Params(this, margin[i] - 2, m_rowY[i], rowW + 4, m_rowH[i], OnRow, (uintptr_t)this));
      if (!label) continue;
      label->SetAuxColor(0);
      label->SetFillColor(1, 0);
      label->SetTextColor(0, kRowTextColor);
      label->SetTextFormat(GUIB_TF_WRAPPED);
      label->SetText(text);
    } else if (items[i].kind == PTCH_ITEM_CHECK) {
      c_GUIB_CheckBox *cb = new (std::nothrow) c_GUIB_CheckBox(
          PTCH_Params(this, margin[i], m_rowY[i], rowW, m_rowH[i], OnRow, (uintptr_t)this));
      if (!cb) continue;
      cb->SetAuxColor(0);
      cb->SetFillColor(1, 0);
      cb->SetTextColor(4, kRowTextColor);
      cb->SetTextColor(0, 0xFFF0F0A6);
      cb->SetText(text);
      cb->SetState(items[i].variable ? *items[i].variable : 0);
      // The page keeps the pointer, not the value, so the variable must outlive the page. A null
      // variable is allowed: the box starts at 0 and its toggles are only logged.
      if (m_combo) m_combo[m_comboCount++] = {cb, items[i].variable};
    }
  }
  MarkDirty();
}

c_PTCH_TextPage::~c_PTCH_TextPage() { RT_Free(m_combo); }

bool c_PTCH_TextPage::GetRow(uint32_t index, int32_t *y, int32_t *height) const {
  if (index >= m_rows) return false;
  if (y) *y = m_rowY[index];
  if (height) *height = m_rowH[index];
  return true;
}

// Finds the box by its window pointer in the list built by the constructor and stores p1, the new
// state, through its variable. Returns 1 only for a toggle of a listed box.
uint32_t c_PTCH_TextPage::OnRow(c_GUIB_Window *sender, uintptr_t user, uint32_t event, intptr_t p1,
                                intptr_t) {
  if (event != GUIB_EV_TOGGLED) return 0;
  c_PTCH_TextPage *page = (c_PTCH_TextPage *)user;
  for (uint32_t i = 0; i < page->m_comboCount; i++) {
    if (page->m_combo[i].box == sender) {
      if (page->m_combo[i].variable) *page->m_combo[i].variable = (uint32_t)p1;
      const char16_t *text = sender->GetText();
      PTCH_Log(u"check box \"%s\" %hs", text ? text : u"", p1 ? "on" : "off");
      return 1;
    }
  }
  return 0;
}

void c_PTCH_TextPage::Draw() {
  if (m_bitmap) {
    // The top bit of m_auxColor selects a framed fill, which uses two of the fill colours;
    // otherwise the client area is filled with one.
    if (m_auxColor & 0x80000000u) {
      m_bitmap->SetColor(m_fillColor[3]);
      m_bitmap->FrameFillRect(m_client, m_fillColor[1]);
    } else {
      m_bitmap->SetColor(m_fillColor[1]);
      m_bitmap->FillRect(m_client);
    }
  }
  Invalidate(m_client);
}

// ---------------------------------------------------------------------------
// Document page
// ---------------------------------------------------------------------------

// Reads a document through the file system (with the retry prompt), at most
// PTCH_DOC_MAX_BYTES of it; a new 0-terminated RT_Alloc text with room for the cut notice
// behind it, or null when it cannot be opened or read. *cut tells that the file is longer
// than that.
static char *ReadDocument(const char *path, uint32_t *length, bool *cut) {
  *length = 0;
  *cut = false;
  BF_Handle h = BF_Open(path, BF_ACCESS_READ);
  if (!h) return nullptr;
  uint64_t size = BF_GetSize(h);
  char *text = nullptr;
  if (size != BF_BAD_SIZE) {
    uint32_t n = size > PTCH_DOC_MAX_BYTES ? PTCH_DOC_MAX_BYTES : (uint32_t)size;
    // The size of the notice includes its terminator, so this also covers the 0 written after n
    // bytes and an empty file still gets a valid text.
    text = (char *)RT_Alloc(n + sizeof PTCH_DOC_CUT_NOTICE, "Document", kTag);
    if (text) {
      uint32_t got = n ? BF_Read(h, text, n) : 0;
      // A count above the request cannot be a length and is taken as nothing read. The result is
      // then an empty text, not null, so the page shows no missing-file message.
      if (got > n) got = 0;
      text[got] = 0;
      *length = got;
      *cut = size > n && got == n;
    }
  }
  BF_Close(h);
  return text;
}

// Cuts a text (with room for the notice) to its first `keep` bytes, back to the end of
// its last whole line when there is one, and puts the notice behind.
static void CutText(char *text, uint32_t keep) {
  // Steps back to just after the last line break: "ab\ncd" with keep 4 is cut to "ab\n". A text
  // without a break before keep is cut at keep itself.
  uint32_t end = keep;
  while (end > 0 && text[end - 1] != '\n') end--;
  if (end == 0) end = keep;
  RT_Copy(text + end, PTCH_DOC_CUT_NOTICE, sizeof PTCH_DOC_CUT_NOTICE);
}

// The order matters: the text is read and cut to its byte limit, then measured, since its height
// decides whether a bar narrows the panel, and only then drawn into a bitmap of the final width.
c_PTCH_DocPage::c_PTCH_DocPage(const GUIB_CreateParams &params, uint32_t kind)
    : c_GUIB_Window(params) {
  int32_t W = m_client.right, H = m_client.bottom;
  int32_t L = PTCH_LineHeight(m_context);
  bool licence = kind == PTCH_DOC_LICENCE;

  m_heading = new (std::nothrow) c_GUIB_Label(PTCH_Params(this, 0, 0, W, L, nullptr, 0));
  if (m_heading) {
    m_heading->SetTextColor(0, kRowTextColor);
    m_heading->SetTextFormat(GUIB_TF_HCENTER | GUIB_TF_VCENTER);
    m_heading->SetText(ML_GetText(licence ? 40 : 80));
  }

  char path[PTCH_PATH_BYTES];
  RT_Snprintf(path, sizeof path, "%s\\%s.%s", "Languages",
              g_ptch.languageCode ? g_ptch.languageCode : "ENG", licence ? "la" : "nws");
  uint32_t length = 0;
  char *text = ReadDocument(path, &length, &m_cut);
  if (text && m_cut) {
    CutText(text, length);
    // Leaves length at the document's own bytes, so a second cut by height starts from them and
    // does not carry the first notice along.
    length = RT_StrLen(text) - (uint32_t)(sizeof PTCH_DOC_CUT_NOTICE - 1);  // without it
  }
  char message[PTCH_PATH_BYTES + 80];
  if (!text) {
    RT_Snprintf(message, sizeof message,
                licence ? "Cannot show license agreement. %s file missing!"
                        : "Cannot show readme file. Maybe, this file missing! (%s)",
                path);
    PTCH_Log(u"document: %hs cannot be read, the page shows: %hs", path, message);
  } else {
    PTCH_Log(u"document: %hs shown (%u bytes)", path, RT_StrLen(text));
  }
  // Only borrows one of the two buffers. A later cut rewrites text in place, so this pointer stays
  // good until text is freed after drawing.
  const char *shown = text ? text : message;

  c_GUIB_Font *F = FontOf(this);
  // The panel starts at L - 1, one pixel row into the heading, so this height ends exactly at H.
  int32_t A = H - L + 1;
  m_areaHeight = A;
  m_panelWidth = W;
  int32_t measured = (F && W > 6 ? (int32_t)F->GetTextRectHeight(shown, (uint32_t)(W - 6)) : 0) + 4;
  if (measured > A) {
    // The bar narrows the panel to W - L + 1, and 3 pixels stay free on each side. For W = 400 and
    // L = 16 that is 385 and a text width of 379; the narrower wrap can add lines, hence the
    // second measurement.
    int32_t w2 = W - L - 5;
    measured = (F && w2 > 0 ? (int32_t)F->GetTextRectHeight(shown, (uint32_t)w2) : 0) + 4;
    // The text bitmap stays bounded: a text too tall for it is cut to the longest part
    // that fits with the notice.
    int32_t maxHeight = (int32_t)(PTCH_DOC_MAX_PIXELS / (uint64_t)(W - L + 1 > 0 ? W - L + 1 : 1));
    // A scratch copy, because each trial cut overwrites the bytes behind it while the search still
    // needs the full text. The message shown for an unreadable file is never cut.
    char *probe = text && measured > maxHeight
                      ? (char *)RT_Alloc(length + sizeof PTCH_DOC_CUT_NOTICE, "Document", kTag)
                      : nullptr;
    if (probe) {
      auto height = [&](uint32_t keep) {
        RT_Copy(probe, text, keep);
        CutText(probe, keep);
        return (F && w2 > 0 ? (int32_t)F->GetTextRectHeight(probe, (uint32_t)w2) : 0) + 4;
      };
      uint32_t lo = 0, hi = length;  // the longest keep whose height fits lies in [lo, hi]
      while (lo < hi) {
        // Rounding up is what ends the loop: with lo = 4 and hi = 5 it tries 5, while rounding
        // down would try 4 again and leave lo unchanged forever.
        uint32_t mid = lo + (hi - lo + 1) / 2;
        if (height(mid) <= maxHeight)
          lo = mid;
        else
          hi = mid - 1;
      }
      // The last trial may have been a length that did not fit, so the probe is rebuilt for lo
      // before it is copied back.
      measured = height(lo);
      RT_Copy(text, probe, RT_StrLen(probe) + 1);
      RT_Free(probe);
      m_cut = true;
    }
    m_bar = new (std::nothrow)
        c_GUIB_ScrollBar(PTCH_Params(this, W - L, L - 1, L, A, OnBar, (uintptr_t)this));
    if (m_bar) {
      GUIB_RangeInfo info = {};
      info.minimum = 0;
      // The range is in pixel rows of the text bitmap, so the bar's value can go to ScrollTo
      // without conversion.
      info.maximum = (float)measured;
      info.value = 0;
      info.page = (float)A;
      info.step = (float)(F ? F->GetLineHeight() : L);
      info.flags = GUIB_RG_VERTICAL;
      m_bar->SetInfo(info);
    }
    // Applies even when the bar could not be created, since the text was measured for this width.
    m_panelWidth = W - L + 1;
  }

  // At least as tall as the area, so a short text still has background down to the panel's bottom.
  int32_t bh = measured > A ? measured : A;
  m_full = new (std::nothrow) c_GUIB_Bitmap(m_panelWidth, bh);
  if (m_full) {
    m_full->SetColor(m_fillColor[2]);
    m_full->FillRect(0, 0, m_panelWidth, bh);
    GUIB_Rect r = {3, 2, m_panelWidth - 3, bh};
    if (F) F->iOutTextRect(m_full, 0xFF000000u, shown, r);
  }
  RT_Free(text);

  m_panel =
      new (std::nothrow) c_GUIB_Picture(PTCH_Params(this, 0, L - 1, m_panelWidth, A, nullptr, 0));
  if (m_panel && m_full) m_panel->SetPicture(m_fillColor[2], m_full, GUIB_PIC_TOPLEFT);
  MarkDirty();
}

c_PTCH_DocPage::~c_PTCH_DocPage() {
  if (m_full) m_full->Release();
}

void c_PTCH_DocPage::Draw() {
  // The children draw; the page's own buffer stays transparent.
  if (m_bitmap) {
    m_bitmap->SetColor(0);
    m_bitmap->FillRect(m_client);
  }
  Invalidate(m_client);
}

// Copies m_areaHeight rows from row on into a new bitmap and hands that to the panel; m_full
// itself is not changed. When no view can be created, the panel keeps its present picture.
void c_PTCH_DocPage::ScrollTo(int32_t row) {
  if (!m_panel || !m_full) return;
  c_GUIB_Bitmap *view = new (std::nothrow) c_GUIB_Bitmap(m_panelWidth, m_areaHeight);
  if (!view) return;
  view->SetColor(m_fillColor[2]);
  // Filled first, so any part of the view the copy does not cover shows the background colour.
  view->FillRect(0, 0, m_panelWidth, m_areaHeight);
  if (row < 0) row = 0;
  m_full->CopyTo(view, 0, 0, 0, row, m_panelWidth, m_areaHeight);
  m_panel->SetPicture(m_fillColor[2], view, GUIB_PIC_TOPLEFT);
  view->Release();
}

uint32_t c_PTCH_DocPage::OnBar(c_GUIB_Window *, uintptr_t user, uint32_t event, intptr_t p1,
                               intptr_t) {
  if (event != GUIB_EV_SCROLL && event != GUIB_EV_SCROLLING) return 0;
  ((c_PTCH_DocPage *)user)->ScrollTo((int32_t)p1);
  return 1;
}

// ---------------------------------------------------------------------------
// Progress page
// ---------------------------------------------------------------------------

static c_GUIB_Label *ProgressLabel(c_GUIB_Window *page, int32_t x, int32_t y, int32_t w,
                                   int32_t h) {
  c_GUIB_Label *l = new (std::nothrow) c_GUIB_Label(PTCH_Params(page, x, y, w, h, nullptr, 0));
  if (l) {
    l->SetAuxColor(0);
    l->SetFillColor(1, 0);
    l->SetTextColor(0, kRowTextColor);
  }
  return l;
}

c_PTCH_ProgressPage::c_PTCH_ProgressPage(const GUIB_CreateParams &params) : c_GUIB_Picture(params) {
  int32_t W = m_client.right, H = m_client.bottom;
  int32_t L = PTCH_LineHeight(m_context);
  // Centres a block of five lines: with H = 200 and L = 16 it starts at 60, with the file name at
  // 60, its bar at 76, the total's caption at 108 and its bar at 124.
  int32_t m = W / 10, w = W - 2 * m, top = (H - 5 * L) / 2;

  c_GUIB_Label *head = ProgressLabel(this, m, 0, w, 2 * L);
  if (head) {
    head->SetTextFormat(GUIB_TF_WRAPPED);
    head->SetText(ML_GetText(110));
  }
  m_fileLabel = ProgressLabel(this, m, top, w, L);
  m_fileBar =
      new (std::nothrow) c_GUIB_ProgressBar(PTCH_Params(this, m, top + L, w, L, nullptr, 0));
  c_GUIB_Label *total = ProgressLabel(this, m, top + 3 * L, w, L);
  if (total) {
    total->SetTextFormat(GUIB_TF_WRAPPED);
    total->SetText(ML_GetText(111));
  }
  m_totalBar =
      new (std::nothrow) c_GUIB_ProgressBar(PTCH_Params(this, m, top + 4 * L, w, L, nullptr, 0));
  if (m_fileBar) m_fileBar->SetValue(0);
  if (m_totalBar) m_totalBar->SetValue(0);
  // The result guards both Tick and the destructor, so a state that failed to initialise is
  // neither polled nor closed.
  m_valid = PTCH_CopyStateInit(&m_cs);
}

c_PTCH_ProgressPage::~c_PTCH_ProgressPage() {
  if (m_valid) PTCH_CopyStateDone(&m_cs);
}

int PTCH_StartCopy(c_PTCH_ProgressPage *page, const char *sourceFolder) {
  return page && page->Valid() ? PTCH_StartCopy(page->GetCopyState(), sourceFolder) : 0;
}

void c_PTCH_ProgressPage::Tick() {
  PTCH_CopyProgress p = {};
  uint32_t result = PTCH_PollCopy(&m_cs, &p);
  // The text is set only when the name changes, so the label is not given the same text on every
  // tick.
  if (m_fileLabel && RT_StrCmp(m_shownFile, p.currentFile) != 0) {
    RT_StrLCpy(m_shownFile, sizeof m_shownFile, p.currentFile);
    m_fileLabel->SetText(m_shownFile);
  }
  if (m_fileBar) m_fileBar->SetValue((int32_t)p.filePercent);
  if (m_totalBar) m_totalBar->SetValue((int32_t)p.totalPercent);
  // Fired last, so handlers see the final name and percentages, and no member is used afterwards.
  // No flag here records that it was sent; sending it once rests on PTCH_PollCopy reporting the
  // end once.
  if (result == PTCH_POLL_SUCCEEDED)
    FireEvent(PTCH_EV_COPY_OK, 0, 0);
  else if (result == PTCH_POLL_FAILED)
    FireEvent(PTCH_EV_COPY_FAILED, 0, 0);
}

uint32_t c_PTCH_ProgressPage::Message(uint32_t message, uintptr_t p1, uintptr_t p2) {
  // Ticks end here and do not reach the base class; every other message does.
  if (message == GUIB_MSG_TICK) {
    if (m_valid) Tick();
    return 0;
  }
  return c_GUIB_Picture::Message(message, p1, p2);
}
