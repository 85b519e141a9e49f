// gui_fixture.h - fixtures of the toolkit tests and of the tests above the toolkit: a font
// written into a record store by the test itself (so text tests never depend on the
// machine's fonts), a small root widget that records what reaches it, little-endian
// helpers, a scratch folder and peer tools.
#pragma once

#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "files.h"
#include "guib_bitmap.h"
#include "guib_font.h"
#include "guib_object.h"
#include "guib_store.h"
#include "os.h"
#include "rt.h"
#include "temp_dir.h"

inline void PutLe32(std::vector<uint8_t> &v, uint32_t x) {
  for (int i = 0; i < 4; i++) v.push_back((uint8_t)(x >> (8 * i)));
}

struct TestGlyph {
  uint32_t code;
  int32_t width, height, overhang;
};

// Writes a font chunk (id) whose glyph images are solid blocks of alpha 255 (one
// column of alpha 0 on the right so overlaps are visible), colour 0xFF000000.
inline void WriteTestFont(c_GUIB_Store *s, uint32_t id, const std::vector<TestGlyph> &glyphs,
                          int32_t lineHeight, int32_t ascent, uint32_t flags = 1,
                          const std::vector<uint32_t> *extraCodes = nullptr) {
  s->BeginChunk(GUIB_CHUNK_FONT, id, nullptr);
  std::vector<uint8_t> head;
  PutLe32(head, 80);
  PutLe32(head, 0);
  PutLe32(head, flags);
  PutLe32(head, (uint32_t)lineHeight);
  PutLe32(head, (uint32_t)ascent);
  s->WriteRecord(1, head.data(), (uint32_t)head.size());
  std::vector<uint8_t> codes;
  for (auto &g : glyphs) PutLe32(codes, g.code);
  if (extraCodes)
    for (uint32_t c : *extraCodes) PutLe32(codes, c);
  s->WriteRecord(2, codes.data(), (uint32_t)codes.size());
  for (auto &g : glyphs) {
    s->BeginChunk(GUIB_CHUNK_GLYPH, g.code, nullptr);
    std::vector<uint8_t> rec;
    PutLe32(rec, (uint32_t)g.width);
    PutLe32(rec, (uint32_t)g.height);
    PutLe32(rec, (uint32_t)g.overhang);
    PutLe32(rec, 0xFF000000u);
    PutLe32(rec, 0xDEADBEEF);
    s->WriteRecord(1, rec.data(), 20);
    c_GUIB_Bitmap *bm = new c_GUIB_Bitmap(g.width, g.height);
    for (int y = 0; y < g.height; y++)
      for (int x = 0; x < g.width; x++)
        bm->SetPixel(x, y, (x == g.width - 1 && g.width > 1) ? 0 : 0xFF000000u);
    bm->SaveToStore(s, 0);
    bm->Release();
    s->CloseChunk();
  }
  s->CloseChunk();
}

// A font of fixed widths: letters a-z, A-Z and digits 6 px, space 3, '.' 2, height 10.
inline std::vector<TestGlyph> StandardGlyphs() {
  std::vector<TestGlyph> g;
  for (char c = 'a'; c <= 'z'; c++) g.push_back({(uint32_t)c, 6, 10, 0});
  for (char c = 'A'; c <= 'Z'; c++) g.push_back({(uint32_t)c, 6, 10, 0});
  for (char c = '0'; c <= '9'; c++) g.push_back({(uint32_t)c, 6, 10, 0});
  g.push_back({' ', 3, 10, 0});
  g.push_back({'.', 2, 10, 0});
  return g;
}

inline c_GUIB_Font *MakeTestFont(const std::vector<TestGlyph> &glyphs = StandardGlyphs(),
                                 int32_t lineHeight = 10) {
  c_GUIB_Store *s = new c_GUIB_Store();
  WriteTestFont(s, 0, glyphs, lineHeight, 8);
  c_GUIB_Font *f = new c_GUIB_Font();
  f->LoadFromStore(s, 0);
  s->Release();
  return f;
}

// A root widget for tests: records the messages that reach it and keeps the capture,
// focus and hover pointers as the desktop does.
class TestRoot : public c_GUIB_Window {
 public:
  explicit TestRoot(c_GUIB_Context *ctx, int32_t w = 100, int32_t h = 100)
      : c_GUIB_Window(
            GUIB_CreateParams{0, 0, w, h, 0, GUIB_F_ACTIVATABLE, nullptr, ctx, nullptr, 0}) {}
  struct Got {
    uint32_t message;
    uintptr_t p1, p2;
    GUIB_Rect rect;
  };
  std::vector<Got> got;
  std::vector<GUIB_Rect> dirty;
  c_GUIB_Window *capture = nullptr, *focus = nullptr, *hover = nullptr;
  uint32_t Message(uint32_t m, uintptr_t p1, uintptr_t p2) override {
    Got g = {m, p1, p2, {0, 0, 0, 0}};
    if ((m == GUIB_MSG_INVALIDATE || m == GUIB_MSG_ADDDIRTY) && p2) g.rect = *(GUIB_Rect *)p2;
    got.push_back(g);
    switch (m) {
      case GUIB_MSG_CAPTURE:
        capture = (c_GUIB_Window *)p1;
        return 0;
      case GUIB_MSG_RELEASECAPTURE:
        capture = nullptr;
        return 0;
      case GUIB_MSG_SETFOCUS:
        if (focus && focus != (c_GUIB_Window *)p1) focus->KillFocus();
        focus = (c_GUIB_Window *)p1;
        return 0;
      case GUIB_MSG_KILLFOCUS:
        if (focus == (c_GUIB_Window *)p1) focus = nullptr;
        return 0;
      case GUIB_MSG_MOUSEENTER:
        hover = (c_GUIB_Window *)p1;
        return 0;
      case GUIB_MSG_MOUSELEAVE:
        hover = nullptr;
        return 0;
      case GUIB_MSG_ADDDIRTY:
        if (p2) dirty.push_back(*(GUIB_Rect *)p2);
        return 0;
      case GUIB_MSG_COMPOSE:
        return 0;
      default:
        return c_GUIB_Window::Message(m, p1, p2);
    }
  }
  size_t Count(uint32_t m) const {
    size_t n = 0;
    for (auto &g : got) n += g.message == m;
    return n;
  }
  // Composes every child into target inside rect (back to front, visible only).
  void Compose(c_GUIB_Bitmap *target, const GUIB_Rect &rect) {
    GUIB_PaintContext pc = {target, rect, rect, {0, 0}};
    c_GUIB_Window **kids;
    uint32_t n;
    if (GetChildren(&kids, &n)) return;
    for (uint32_t i = n; i-- > 0;)
      kids[i]->Broadcast(GUIB_MSG_COMPOSE, (uintptr_t)&pc, 0,
                         GUIB_BC_SKIPHIDDEN | GUIB_BC_BACKTOFRONT);
    GUIB_FreeChildren(kids, n);
  }
};

inline GUIB_CreateParams Params(c_GUIB_Context *ctx, c_GUIB_Window *parent, int32_t x, int32_t y,
                                int32_t w, int32_t h, uint32_t style = 0, uint32_t id = 0) {
  return GUIB_CreateParams{x, y, w, h, id, style, parent, ctx, nullptr, 0};
}

// Path of a scratch folder for this test program (created on first use).
inline std::string GuiTempDir() {
  static const std::string dir = [] {
    std::string d = pt_test::MakeTempDir("gui_tests");
    return d.empty() ? std::string("/tmp") : d;
  }();
  return dir;
}
// Runs a shell command; true when it exits with 0.
inline bool RunCommand(const std::string &cmd) { return pt_test::RunShell(cmd) == 0; }
inline bool HaveTool(const char *name) { return RunCommand(std::string("command -v ") + name); }
