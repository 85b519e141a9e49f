// bench_gui - the toolkit's hot paths on the patcher's 437 x 320 back buffer, beside
// memcpy of the same bytes (the physical limit): copying, blending (translucent theme
// colours, which take the full arithmetic, and a mixed widget picture) and iOutTextRect
// of a page of text. Every benchmark reports the back buffer's bytes per second.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "bench_ratio.h"
#include "guib_bitmap.h"
#include "guib_font.h"
#include "guib_text.h"
#include "rt.h"

namespace {

constexpr int kW = 437, kH = 320;
constexpr size_t kBytes = (size_t)kW * kH * 4;

c_GUIB_Bitmap *Page(uint32_t color) {
  c_GUIB_Bitmap *b = new c_GUIB_Bitmap(kW, kH);
  b->SetColor(color);
  b->FillRect(0, 0, kW, kH);
  return b;
}

void BM_Memcpy(benchmark::State &st) {
  std::vector<uint8_t> a(kBytes, 1), b(kBytes);
  for (auto _ : st) {
    memcpy(b.data(), a.data(), kBytes);
    benchmark::DoNotOptimize(b.data());
    benchmark::ClobberMemory();
  }
  st.SetBytesProcessed((int64_t)st.iterations() * kBytes);
}
BENCHMARK(BM_Memcpy);

void BM_CopyTo(benchmark::State &st) {
  c_GUIB_Bitmap *s = Page(0xFF336699), *t = Page(0xFF000000);
  for (auto _ : st) {
    s->CopyTo(t, 0, 0, 0, 0, kW, kH);
    benchmark::ClobberMemory();
  }
  st.SetBytesProcessed((int64_t)st.iterations() * kBytes);
  s->Release();
  t->Release();
}
BENCHMARK(BM_CopyTo);

// Every pixel translucent (the theme fills have alpha 0xD8): the arithmetic path.
void BM_BlendTranslucent(benchmark::State &st) {
  c_GUIB_Bitmap *s = Page(0xD8A3BA69), *t = Page(0xFF434F25);
  for (auto _ : st) {
    s->BlendTo(t, 0, 0, 0, 0, kW, kH);
    benchmark::ClobberMemory();
  }
  st.SetBytesProcessed((int64_t)st.iterations() * kBytes);
  s->Release();
  t->Release();
}
BENCHMARK(BM_BlendTranslucent);

// A page as widgets leave it: opaque areas, transparent holes and translucent panels.
void BM_BlendMixed(benchmark::State &st) {
  c_GUIB_Bitmap *s = Page(0xFF202020), *t = Page(0xFF434F25);
  s->SetColor(0);
  s->FillRect(20, 20, 200, 300);
  s->SetColor(0xD8C1E0A5);
  s->FillRect(220, 40, 420, 200);
  for (auto _ : st) {
    s->BlendTo(t, 0, 0, 0, 0, kW, kH);
    benchmark::ClobberMemory();
  }
  st.SetBytesProcessed((int64_t)st.iterations() * kBytes);
  s->Release();
  t->Release();
}
BENCHMARK(BM_BlendMixed);

c_GUIB_Font *BenchFont() {
  GUIB_LogFont lf = GUIB_DefaultLogFont();
  c_GUIB_Font *f = new c_GUIB_Font();
  if (f->CreateFontFromWindows(&lf, 32, 96, nullptr) == 0) {
    // The patcher's font comes from a font file: loaded through a store, as here, its
    // glyph table is sorted for binary search.
    c_GUIB_Font *loaded = new c_GUIB_Font();
    loaded->CopyFrom(f);
    f->Release();
    return loaded;
  }
  // No scalable face: solid 6 x 13 glyphs.
  for (uint32_t c = 32; c < 128; c++) {
    c_GUIB_Bitmap *g = new c_GUIB_Bitmap(6, 13);
    g->SetColor(c == ' ' ? 0 : 0xFF000000);
    g->FillRect(0, 0, 6, 13);
    f->AddGlyph(c, 6, 13, 0, 0xFF000000, g);
  }
  f->ComputeLineHeight();
  return f;
}

// A licence page: wrapped paragraphs filling the 437 x 320 page.
void BM_iOutTextRectPage(benchmark::State &st) {
  c_GUIB_Font *f = BenchFont();
  c_GUIB_Bitmap *page = Page(0xFFFFFFFF);
  std::u16string text;
  const char16_t *para =
      u"This software is provided as is, without warranty of any kind. By installing the patch "
      u"you agree that the files of your game folder are replaced by newer versions. ";
  while (text.size() < 3000) text += para;
  text[1400] = u'\n';
  GUIB_Rect r = {4, 4, kW - 4, kH - 4};
  uint32_t color = 0xFF000000;
  for (auto _ : st) {
    f->iOutTextRect(page, color, text.c_str(), r);
    benchmark::ClobberMemory();
  }
  st.SetBytesProcessed((int64_t)st.iterations() * kBytes);
  st.counters["chars"] = (double)text.size();
  page->Release();
  f->Release();
}
BENCHMARK(BM_iOutTextRectPage);

}  // namespace

// Loading a font whose code list names many codes beside its glyph chunks (the
// argument: listed codes; 2000 glyph chunks). The load walks the font chunk once, so
// the time grows with the file, not with codes x chunks.
void BM_FontLoadManyCodes(benchmark::State &st) {
  const uint32_t listed = (uint32_t)st.range(0), glyphs = 2000;
  c_GUIB_Store *s = new c_GUIB_Store();
  s->BeginChunk(GUIB_CHUNK_FONT, 0, nullptr);
  uint8_t head[20] = {80};
  s->WriteRecord(1, head, 20);
  std::vector<uint8_t> codes;
  for (uint32_t c = 0; c < listed; c++)
    for (int k = 0; k < 4; k++) codes.push_back((uint8_t)((c + 0x10000) >> (8 * k)));
  s->WriteRecord(2, codes.data(), (uint32_t)codes.size());
  for (uint32_t g = 0; g < glyphs; g++) {
    s->BeginChunk(GUIB_CHUNK_GLYPH, 0x10000 + listed - 1 - g, nullptr);
    uint8_t rec[20] = {1, 0, 0, 0, 1};
    s->WriteRecord(1, rec, 20);
    c_GUIB_Bitmap *bm = new c_GUIB_Bitmap(1, 1);
    bm->SetPixel(0, 0, 0xFF000000u);
    bm->SaveToStore(s, 0);
    bm->Release();
    s->CloseChunk();
  }
  s->CloseChunk();
  for (auto _ : st) {
    c_GUIB_Font *f = new c_GUIB_Font();
    f->LoadFromStore(s, 0);
    benchmark::DoNotOptimize(f->GetGlyphCount());
    f->Release();
  }
  st.SetBytesProcessed((int64_t)st.iterations() * s->GetUsed());
  s->Release();
}
BENCHMARK(BM_FontLoadManyCodes)->Arg(2000)->Arg(20000)->Unit(benchmark::kMillisecond);

int main(int argc, char **argv) {
  benchmark::Initialize(&argc, argv);
  RatioReporter rep;
  benchmark::RunSpecifiedBenchmarks(&rep);
  std::printf("\nratios (this run):\n");
  PrintRatio("CopyTo / memcpy (speed)", RatioReporter::Of(rep.rate, "BM_CopyTo", "BM_Memcpy"), true,
             0.8);
  // The font chunk is walked once: ten times the listed codes costs far less than ten times.
  PrintRatio(
      "font load, 20,000 / 2,000 listed codes (time)",
      RatioReporter::Of(rep.seconds, "BM_FontLoadManyCodes/20000", "BM_FontLoadManyCodes/2000"),
      false, 2.0);
  benchmark::Shutdown();
  return 0;
}
