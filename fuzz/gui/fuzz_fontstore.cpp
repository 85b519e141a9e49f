// fuzz_fontstore - a record store of arbitrary bytes read as a font file: the font
// loader, the bitmap chunk reader and text drawing with whatever glyphs came out.
#include <cstdint>

#include "guib_font.h"
#include "guib_store.h"
#include "guib_text.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size > 1u << 20) return 0;
  c_GUIB_Store *store = new c_GUIB_Store(data, (uint32_t)size);
  c_GUIB_Font *font = new c_GUIB_Font();
  font->LoadFromStore(store, 0);
  c_GUIB_Bitmap *bm = new c_GUIB_Bitmap(store, 0);
  bm->Release();
  store->Release();
  c_GUIB_Bitmap *page = new c_GUIB_Bitmap(64, 32);
  page->SetColor(0xFFFFFFFF);
  page->FillRect(0, 0, 64, 32);
  font->OutText(page, 0xFF000000, 1, 1, "Ab.\n 0");
  font->iOutTextRect(page, 0xFF0000FF, u"Wrap this text ... please", {2, 2, 40, 30});
  font->GetTextRectHeight("some text to wrap", 20);
  page->Release();
  c_GUIB_Font *copy = new c_GUIB_Font();
  copy->CopyFrom(font);
  copy->Release();
  font->Release();
  return 0;
}
