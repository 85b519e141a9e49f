// Record store and fonts: chunk layout, modes, corrupt input (truncated prefixes and
// broken headers), bitmap chunks, font round trips and copies.
#include <gtest/gtest.h>

#include "gui_fixture.h"

namespace {

uint32_t At32(const uint8_t *p) { return p[0] | p[1] << 8 | p[2] << 16 | (uint32_t)p[3] << 24; }

// Glyph codes, sizes, overhangs and images of two fonts are the same.
void ExpectSameFont(c_GUIB_Font *a, c_GUIB_Font *b) {
  uint32_t *ca, *cb, na, nb;
  ASSERT_EQ(a->GetCodes(&ca, &na), 0u);
  ASSERT_EQ(b->GetCodes(&cb, &nb), 0u);
  ASSERT_EQ(na, nb);
  std::vector<uint32_t> va(ca, ca + na), vb(cb, cb + nb);
  std::sort(va.begin(), va.end());
  std::sort(vb.begin(), vb.end());
  EXPECT_EQ(va, vb);
  for (uint32_t c : va) {
    GUIB_Glyph *ga, *gb;
    ASSERT_TRUE(a->FindGlyph(c, &ga));
    ASSERT_TRUE(b->FindGlyph(c, &gb));
    EXPECT_EQ(ga->width, gb->width);
    EXPECT_EQ(ga->height, gb->height);
    EXPECT_EQ(ga->overhang, gb->overhang);
    EXPECT_EQ(ga->color, gb->color);
    ASSERT_EQ(ga->bitmap->Width(), gb->bitmap->Width());
    ASSERT_EQ(ga->bitmap->Height(), gb->bitmap->Height());
    size_t n = (size_t)ga->bitmap->Width() * ga->bitmap->Height();
    if (n) {
      EXPECT_EQ(memcmp(ga->bitmap->GetPixels(), gb->bitmap->GetPixels(), n * 4), 0) << c;
    }
    a->ReleaseGlyph(c);
    b->ReleaseGlyph(c);
  }
  RT_ListFreeKeys(ca);
  RT_ListFreeKeys(cb);
  EXPECT_EQ(a->GetFlags(), b->GetFlags());
  EXPECT_EQ(a->GetLineHeight(), b->GetLineHeight());
  EXPECT_EQ(a->GetAscent(), b->GetAscent());
}

}  // namespace

TEST(Store, ChunkWithTwoRecordsHasTheirTotalSize) {
  c_GUIB_Store *s = new c_GUIB_Store();
  ASSERT_EQ(s->BeginChunk(7, 3, nullptr), 0u);
  EXPECT_TRUE(s->IsWriting());
  ASSERT_EQ(s->WriteRecord(1, "abcd", 4), 0u);
  ASSERT_EQ(s->WriteRecord(2, "xyz", 3), 0u);
  ASSERT_EQ(s->CloseChunk(), 0u);
  EXPECT_FALSE(s->IsWriting());
  const uint8_t *d = s->GetData();
  ASSERT_EQ(s->GetUsed(), 25u + 24 + 4 + 24 + 3);
  EXPECT_EQ(At32(d), GUIB_STORE_MAGIC);
  EXPECT_EQ(At32(d + 4), 7u);
  EXPECT_EQ(At32(d + 8), 3u);
  EXPECT_EQ(At32(d + 12), 25u);
  EXPECT_EQ(At32(d + 16), 24u + 4 + 24 + 3);
  EXPECT_EQ(At32(d + 20), 1u);
  EXPECT_EQ(d[24], 0);
  EXPECT_EQ(At32(d + 25 + 16), 4u);  // first data record's size
  EXPECT_EQ(At32(d + 25 + 20), 2u);
  // Read it back.
  const uint8_t *p;
  uint32_t n;
  EXPECT_EQ(s->FindRecord(1, &p, &n), GUIB_ERR_NOTFOUND);  // not at top level
  ASSERT_EQ(s->OpenChunk(7, 3), 0u);
  ASSERT_EQ(s->FindRecord(2, &p, &n), 0u);
  EXPECT_EQ(n, 3u);
  EXPECT_EQ(memcmp(p, "xyz", 3), 0);
  EXPECT_EQ(s->FindRecord(3, &p, &n), GUIB_ERR_NOTFOUND);
  EXPECT_EQ(s->OpenChunk(7, 4), GUIB_ERR_NOTFOUND);
  // Modes: writing while a chunk is open for reading.
  EXPECT_EQ(s->BeginChunk(1, 1, nullptr), GUIB_ERR_MODE);
  EXPECT_EQ(s->BeginRecord(1), GUIB_ERR_MODE);
  EXPECT_EQ(s->CloseChunk(), 0u);
  EXPECT_EQ(s->CloseChunk(), GUIB_ERR_NOTHING);
  s->Release();
}

TEST(Store, WalkingTheRecordsOfAChunk) {
  c_GUIB_Store *s = new c_GUIB_Store();
  s->BeginChunk(GUIB_CHUNK_FONT, 3, "named");
  s->WriteRecord(1, "abcd", 4);
  s->BeginChunk(GUIB_CHUNK_GLYPH, 65, nullptr);
  s->WriteRecord(1, "inner", 5);
  s->CloseChunk();
  s->WriteRecord(2, "ef", 2);
  s->CloseChunk();
  s->WriteRecord(9, "top", 3);
  GUIB_RecordInfo r;
  uint32_t cursor = 0;
  uint32_t rc = s->BeginRecord(4);
  ASSERT_EQ(rc, 0u);
  EXPECT_EQ(s->NextRecord(&cursor, &r), GUIB_ERR_MODE);
  EXPECT_EQ(s->OpenChunkAt(0), GUIB_ERR_MODE);
  s->EndRecord();
  // Top level: the chunk, record 9, record 4.
  std::vector<std::pair<uint32_t, uint32_t>> top;
  while (s->NextRecord(&cursor, &r) == 0) top.push_back({r.kind, r.id});
  EXPECT_EQ(top, (std::vector<std::pair<uint32_t, uint32_t>>{
                     {GUIB_KIND_CHUNK, 3}, {GUIB_KIND_DATA, 9}, {GUIB_KIND_DATA, 4}}));
  // Inside the chunk: record 1, the glyph chunk, record 2.
  ASSERT_EQ(s->OpenChunkAt(0), 0u);
  cursor = 0;
  std::vector<GUIB_RecordInfo> in;
  while (s->NextRecord(&cursor, &r) == 0) in.push_back(r);
  ASSERT_EQ(in.size(), 3u);
  EXPECT_EQ(in[1].kind, GUIB_KIND_CHUNK);
  EXPECT_EQ(in[1].type, GUIB_CHUNK_GLYPH);
  EXPECT_EQ(in[1].id, 65u);
  EXPECT_EQ(s->OpenChunkAt(in[0].offset), GUIB_ERR_NOTFOUND);     // a data record
  EXPECT_EQ(s->OpenChunkAt(0), GUIB_ERR_NOTFOUND);                // outside the current chunk
  EXPECT_EQ(s->OpenChunkAt(in[1].offset + 1), GUIB_ERR_CORRUPT);  // not a header
  ASSERT_EQ(s->OpenChunkAt(in[1].offset), 0u);
  const uint8_t *d;
  uint32_t n;
  ASSERT_EQ(s->FindRecord(1, &d, &n), 0u);
  EXPECT_EQ(std::string((const char *)d, n), "inner");
  EXPECT_EQ(s->CloseChunk(), 0u);
  EXPECT_EQ(s->CloseChunk(), 0u);
  EXPECT_EQ(s->CloseChunk(), GUIB_ERR_NOTHING);
  s->Release();
  // A broken header ends the walk with 255; a store without buffer has nothing.
  uint8_t junk[30] = {1};
  c_GUIB_Store *j = new c_GUIB_Store(junk, sizeof(junk));
  cursor = 0;
  EXPECT_EQ(j->NextRecord(&cursor, &r), GUIB_ERR_CORRUPT);
  j->Release();
  c_GUIB_Store *none = new c_GUIB_Store("no such file.fnt");
  cursor = 0;
  EXPECT_EQ(none->NextRecord(&cursor, &r), GUIB_ERR_NOTFOUND);
  EXPECT_EQ(none->OpenChunkAt(0), GUIB_ERR_NOTFOUND);
  none->Release();
}

TEST(Store, ModesAndNames) {
  c_GUIB_Store *s = new c_GUIB_Store();
  EXPECT_EQ(s->WriteData("a", 1), GUIB_ERR_NOTHING);
  EXPECT_EQ(s->EndRecord(), GUIB_ERR_NOTHING);
  ASSERT_EQ(s->BeginChunk(1, 1, "name"), 0u);
  EXPECT_EQ(s->OpenChunk(1, 1), GUIB_ERR_MODE);  // reading while writing
  uint32_t n;
  EXPECT_EQ(s->FindRecord(1, nullptr, &n), GUIB_ERR_MODE);
  ASSERT_EQ(s->BeginRecord(5), 0u);
  EXPECT_EQ(s->BeginChunk(2, 2, nullptr), GUIB_ERR_MODE);  // a data record is open
  EXPECT_EQ(s->BeginRecord(6), GUIB_ERR_MODE);
  ASSERT_EQ(s->EndRecord(), 0u);
  ASSERT_EQ(s->BeginChunk(2, 2, nullptr), 0u);  // nested
  ASSERT_EQ(s->WriteRecord(9, "q", 1), 0u);
  ASSERT_EQ(s->CloseChunk(), 0u);
  ASSERT_EQ(s->CloseChunk(), 0u);
  EXPECT_EQ(At32(s->GetData() + 12), 25u + 4);  // header with the name "name"
  ASSERT_EQ(s->OpenChunk(1, 1), 0u);
  EXPECT_EQ(s->FindRecord(9, nullptr, &n), GUIB_ERR_NOTFOUND);  // only direct children
  ASSERT_EQ(s->OpenChunk(2, 2), 0u);
  ASSERT_EQ(s->FindRecord(9, nullptr, &n), 0u);
  EXPECT_EQ(n, 1u);
  s->Release();
}

TEST(Store, GrowsPastManyPages) {
  c_GUIB_Store *s = new c_GUIB_Store();
  std::vector<uint8_t> big(100000, 0x5A);
  ASSERT_EQ(s->WriteRecord(1, big.data(), (uint32_t)big.size()), 0u);
  ASSERT_EQ(s->WriteRecord(2, big.data(), 4095), 0u);
  const uint8_t *p;
  uint32_t n;
  ASSERT_EQ(s->FindRecord(1, &p, &n), 0u);
  EXPECT_EQ(n, big.size());
  EXPECT_EQ(p[n - 1], 0x5A);
  // 16 MB is the limit of one store.
  std::vector<uint8_t> huge(17u * 1024 * 1024);
  EXPECT_EQ(s->WriteRecord(3, huge.data(), (uint32_t)huge.size()), GUIB_ERR_NOMEM);
  s->Release();
}

TEST(Store, CorruptInputIsRefused) {
  // A store whose first bytes are not the magic.
  uint8_t junk[40] = {1, 2, 3, 4};
  c_GUIB_Store *s = new c_GUIB_Store(junk, sizeof(junk));
  EXPECT_EQ(s->OpenChunk(GUIB_CHUNK_FONT, 0), GUIB_ERR_CORRUPT);
  s->Release();

  // Every truncated prefix of a valid font store, and single-byte corruptions of its
  // size fields: the font loader never reads outside the buffer (ASan watches).
  c_GUIB_Store *w = new c_GUIB_Store();
  WriteTestFont(w, 0, StandardGlyphs(), 10, 8);
  std::vector<uint8_t> good(w->GetData(), w->GetData() + w->GetUsed());
  w->Release();
  for (size_t len = 0; len < good.size(); len += (len < 200 ? 1 : 37)) {
    std::vector<uint8_t> part(good.begin(), good.begin() + len);
    c_GUIB_Store *t = new c_GUIB_Store(part.data(), (uint32_t)part.size());
    c_GUIB_Font *f = new c_GUIB_Font();
    f->LoadFromStore(t, 0);
    f->Release();
    t->Release();
  }
  const size_t fields[] = {12, 13, 15, 16, 17, 19, 25 + 12, 25 + 16, 25 + 19, 25 + 24 + 20 + 16};
  for (size_t off : fields)
    for (uint8_t v : {0x00, 0x01, 0x17, 0x7F, 0xFF}) {
      std::vector<uint8_t> bad = good;
      bad[off] = v;
      c_GUIB_Store *t = new c_GUIB_Store(bad.data(), (uint32_t)bad.size());
      c_GUIB_Font *f = new c_GUIB_Font();
      f->LoadFromStore(t, 0);
      f->Release();
      t->Release();
    }
}

TEST(Store, BitmapChunkWithOddPixelRecord) {
  // A longer pixel record fills only the allocation; a shorter or missing one is
  // refused before anything is allocated (the image must lie in the store).
  for (uint32_t have : {0u, 7u, 24u, 63u, 64u, 200u, ~0u}) {
    c_GUIB_Store *s = new c_GUIB_Store();
    s->BeginChunk(GUIB_CHUNK_BITMAP, 5, nullptr);
    std::vector<uint8_t> head;
    PutLe32(head, 0);
    PutLe32(head, 0);
    PutLe32(head, 4);
    PutLe32(head, 4);
    s->WriteRecord(1, head.data(), 16);
    if (have != ~0u) {
      std::vector<uint8_t> px(have, 0xAB);
      s->WriteRecord(2, px.data(), have);
    }
    s->CloseChunk();
    c_GUIB_Bitmap *b = new c_GUIB_Bitmap();
    uint32_t rc = b->LoadFromStore(s, 5);
    if (have != ~0u && have >= 64) {
      EXPECT_EQ(rc, 0u);
      ASSERT_EQ(b->Width(), 4);
      ASSERT_NE(b->GetPixels(), nullptr);
      EXPECT_EQ(b->GetPixel(0, 0), 0xABABABABu);
      EXPECT_EQ(b->GetPixel(3, 3), 0xABABABABu);
    } else {
      EXPECT_NE(rc, 0u) << have;
      EXPECT_EQ(b->Width(), 0) << have;
      EXPECT_EQ(b->GetPixels(), nullptr) << have;
    }
    EXPECT_FALSE(s->IsWriting());
    b->Release();
    s->Release();
  }
  // A size that the store cannot possibly hold is refused before allocating.
  c_GUIB_Store *s = new c_GUIB_Store();
  s->BeginChunk(GUIB_CHUNK_BITMAP, 0, nullptr);
  std::vector<uint8_t> head;
  PutLe32(head, 0);
  PutLe32(head, 0);
  PutLe32(head, 60000);
  PutLe32(head, 60000);
  s->WriteRecord(1, head.data(), 16);
  s->CloseChunk();
  c_GUIB_Bitmap *b = new c_GUIB_Bitmap(s, 0);
  EXPECT_EQ(b->GetPixels(), nullptr);
  EXPECT_EQ(b->Width(), 0);
  b->Release();
  s->Release();
}

TEST(Font, StoreRoundTripAndCopyAreIdentical) {
  std::vector<TestGlyph> g = StandardGlyphs();
  g.push_back({0x20AC, 9, 12, 2});  // a UTF-16 code with an overhang, taller than the rest
  c_GUIB_Font *f = MakeTestFont(g);
  EXPECT_EQ(f->GetGlyphCount(), g.size());
  EXPECT_EQ(f->GetLineHeight(), 12);  // the largest glyph height
  EXPECT_EQ(f->GetAscent(), 8);
  EXPECT_EQ(f->GetFlags(), 1u);
  c_GUIB_Font *copy = new c_GUIB_Font();
  ASSERT_EQ(copy->CopyFrom(f), 0u);
  ExpectSameFont(f, copy);
  c_GUIB_Store *s = new c_GUIB_Store();
  ASSERT_EQ(copy->SaveToStore(s, 0), 0u);
  c_GUIB_Font *back = new c_GUIB_Font();
  ASSERT_EQ(back->LoadFromStore(s, 0), 0u);
  ExpectSameFont(f, back);
  GUIB_Glyph *e;
  ASSERT_TRUE(back->FindGlyph(0x20AC, &e));
  EXPECT_EQ(e->overhang, 2);
  back->ReleaseGlyph(0x20AC);
  EXPECT_FALSE(back->FindGlyph('!', &e));
  s->Release();
  f->Release();
  copy->Release();
  back->Release();
}

TEST(Font, LoadFromStoreEdgeCases) {
  // A code without glyph chunk is skipped; the other glyphs load.
  c_GUIB_Store *s = new c_GUIB_Store();
  std::vector<uint32_t> extra = {'!'};
  WriteTestFont(s, 0, {{'a', 3, 5, 0}, {'b', 4, 6, 1}}, 6, 5, 1, &extra);
  c_GUIB_Font *f = new c_GUIB_Font();
  EXPECT_EQ(f->LoadFromStore(s, 0), 0u);
  EXPECT_EQ(f->GetGlyphCount(), 2u);
  EXPECT_EQ(f->LoadFromStore(s, 1), GUIB_ERR_NOTFOUND);  // no chunk with that id
  f->Release();
  s->Release();

  // Wrong header size or version: trace, font unchanged, answer 0.
  for (int variant = 0; variant < 2; variant++) {
    c_GUIB_Store *t = new c_GUIB_Store();
    t->BeginChunk(GUIB_CHUNK_FONT, 0, nullptr);
    std::vector<uint8_t> head;
    PutLe32(head, variant ? 79 : 80);
    PutLe32(head, 0);
    PutLe32(head, 1);
    PutLe32(head, 10);
    if (variant) PutLe32(head, 8);  // variant 0: only 16 bytes
    t->WriteRecord(1, head.data(), (uint32_t)head.size());
    t->CloseChunk();
    c_GUIB_Font *g = MakeTestFont({{'x', 2, 2, 0}}, 2);
    EXPECT_EQ(g->LoadFromStore(t, 0), 0u);
    EXPECT_EQ(g->GetGlyphCount(), 1u);
    g->Release();
    t->Release();
  }

  // A code listed many times loads its glyph once: the list cannot make the loader
  // allocate the same image again and again.
  {
    c_GUIB_Store *d = new c_GUIB_Store();
    std::vector<uint32_t> again(2000, 'b');
    WriteTestFont(d, 0, {{'a', 3, 5, 0}, {'b', 4, 6, 1}}, 6, 5, 1, &again);
    c_GUIB_Font *df = new c_GUIB_Font();
    EXPECT_EQ(df->LoadFromStore(d, 0), 0u);
    EXPECT_EQ(df->GetGlyphCount(), 2u);
    GUIB_Glyph *gb;
    ASSERT_TRUE(df->FindGlyph('b', &gb));
    EXPECT_EQ(gb->width, 4);
    df->ReleaseGlyph('b');
    df->Release();
    d->Release();
  }

  // Glyph chunks in any order; the first chunk of a code wins; chunks of codes the list
  // does not name and records of other kinds are passed over.
  {
    c_GUIB_Store *o = new c_GUIB_Store();
    o->BeginChunk(GUIB_CHUNK_FONT, 0, nullptr);
    std::vector<uint8_t> head;
    for (uint32_t v : {80u, 0u, 1u, 10u, 8u}) PutLe32(head, v);
    o->WriteRecord(1, head.data(), 20);
    std::vector<uint8_t> codes;
    for (uint32_t c : {'a', 'b', 'c'}) PutLe32(codes, c);
    o->WriteRecord(2, codes.data(), (uint32_t)codes.size());
    auto glyph = [&](uint32_t code, int32_t width) {
      o->BeginChunk(GUIB_CHUNK_GLYPH, code, nullptr);
      std::vector<uint8_t> rec;
      for (uint32_t v : {(uint32_t)width, 1u, 0u, 0xFF000000u, 0u}) PutLe32(rec, v);
      o->WriteRecord(1, rec.data(), 20);
      c_GUIB_Bitmap *bm = new c_GUIB_Bitmap(width, 1);
      for (int32_t x = 0; x < width; x++) bm->SetPixel(x, 0, 0xFF000000u);
      bm->SaveToStore(o, 0);
      bm->Release();
      o->CloseChunk();
    };
    glyph('c', 3);
    o->WriteRecord(7, "x", 1);
    glyph('z', 9);  // not listed
    glyph('a', 1);
    glyph('a', 5);  // a second chunk for 'a'
    o->CloseChunk();
    c_GUIB_Font *of = new c_GUIB_Font();
    EXPECT_EQ(of->LoadFromStore(o, 0), 0u);
    EXPECT_EQ(of->GetGlyphCount(), 2u);
    GUIB_Glyph *g;
    ASSERT_TRUE(of->FindGlyph('a', &g));
    EXPECT_EQ(g->width, 1);
    EXPECT_EQ(g->bitmap->Width(), 1);
    of->ReleaseGlyph('a');
    ASSERT_TRUE(of->FindGlyph('c', &g));
    EXPECT_EQ(g->width, 3);
    of->ReleaseGlyph('c');
    EXPECT_FALSE(of->FindGlyph('b', &g));
    EXPECT_FALSE(of->FindGlyph('z', &g));
    EXPECT_FALSE(o->IsWriting());
    EXPECT_EQ(o->CloseChunk(), GUIB_ERR_NOTHING);  // the loader left nothing open
    of->Release();
    o->Release();
  }

  // A glyph record that is not 20 bytes is not a glyph.
  c_GUIB_Store *u = new c_GUIB_Store();
  u->BeginChunk(GUIB_CHUNK_FONT, 0, nullptr);
  std::vector<uint8_t> head;
  for (uint32_t v : {80u, 0u, 1u, 10u, 8u}) PutLe32(head, v);
  u->WriteRecord(1, head.data(), 20);
  std::vector<uint8_t> codes;
  PutLe32(codes, 'a');
  u->WriteRecord(2, codes.data(), 4);
  u->BeginChunk(GUIB_CHUNK_GLYPH, 'a', nullptr);
  u->WriteRecord(1, "short", 5);
  u->CloseChunk();
  u->CloseChunk();
  c_GUIB_Font *h = new c_GUIB_Font();
  EXPECT_EQ(h->LoadFromStore(u, 0), 0u);
  EXPECT_EQ(h->GetGlyphCount(), 0u);
  h->Release();
  u->Release();
}

TEST(Font, RasteriserFollowsTheGlyphRules) {
  // The machine's rasteriser (FreeType here, GDI on Windows) makes the default font.
  GUIB_LogFont lf = GUIB_DefaultLogFont();
  c_GUIB_Font *f = new c_GUIB_Font();
  EXPECT_EQ(f->CreateFontFromWindows(&lf, 32, 0, nullptr), GUIB_ERR_EMPTY);
  uint32_t rc = f->CreateFontFromWindows(&lf, 32, 96, nullptr);
  if (rc == GUIB_ERR_GDI) {
    f->Release();
    GTEST_SKIP() << "no scalable font on this machine";
  }
  ASSERT_EQ(rc, 0u);
  EXPECT_LE(f->GetGlyphCount(), 96u);
  EXPECT_GT(f->GetGlyphCount(), 90u);
  EXPECT_EQ(f->GetFlags() & 1, 1u);
  GUIB_Glyph *sp, *m, *dot;
  ASSERT_TRUE(f->FindGlyph(' ', &sp));  // no ink, positive width: still a glyph
  EXPECT_GT(sp->width, 0);
  bool anyInk = false;
  for (int i = 0; i < sp->width * sp->height; i++)
    anyInk |= (sp->bitmap->GetPixels()[i] >> 24) != 0;
  EXPECT_FALSE(anyInk);
  ASSERT_TRUE(f->FindGlyph('M', &m));
  ASSERT_TRUE(f->FindGlyph('.', &dot));
  EXPECT_GT(m->width, dot->width);
  EXPECT_EQ(m->height, f->GetLineHeight());
  EXPECT_EQ(m->bitmap->Width(), m->width);
  EXPECT_EQ(m->color, 0xFF000000u);
  int ink = 0;
  for (int i = 0; i < m->width * m->height; i++) {
    uint32_t p = m->bitmap->GetPixels()[i];
    EXPECT_EQ(p & 0xFFFFFF, 0u);  // the font colour, black
    ink += (p >> 24) != 0;
  }
  EXPECT_GT(ink, 10);
  f->ReleaseGlyph(' ');
  f->ReleaseGlyph('M');
  f->ReleaseGlyph('.');
  // A copy of a rasterised font is identical too.
  c_GUIB_Font *c = new c_GUIB_Font();
  ASSERT_EQ(c->CopyFrom(f), 0u);
  ExpectSameFont(f, c);
  c->Release();
  f->Release();
}

TEST(Font, RasteriserOptions) {
  GUIB_LogFont lf = {};
  lf.lfHeight = -14;
  lf.lfWeight = 400;
  lf.lfQuality = 1;
  strcpy(lf.lfFaceName, "DejaVu Sans");
  // ANSI codes are bytes of the Windows code page: 0x80 is the euro sign U+20AC.
  GUIB_FontOptions ansi = {0, 1}, shifted = {2, 0};
  uint16_t euroAnsi = 0x80, euro = 0x20AC, h = 'H';
  c_GUIB_Font *a = new c_GUIB_Font(), *w = new c_GUIB_Font(), *s = new c_GUIB_Font();
  if (a->CreateFontFromList(&lf, &euroAnsi, 1, &ansi) != 0) {
    a->Release();
    w->Release();
    s->Release();
    GTEST_SKIP() << "no scalable font on this machine";
  }
  ASSERT_EQ(w->CreateFontFromList(&lf, &euro, 1, nullptr), 0u);
  GUIB_Glyph *ga, *gw;
  ASSERT_TRUE(a->FindGlyph(0x80, &ga));
  ASSERT_TRUE(w->FindGlyph(0x20AC, &gw));
  EXPECT_EQ(ga->width, gw->width);
  EXPECT_EQ(
      memcmp(ga->bitmap->GetPixels(), gw->bitmap->GetPixels(), (size_t)ga->width * ga->height * 4),
      0);
  a->ReleaseGlyph(0x80);
  w->ReleaseGlyph(0x20AC);
  // The top offset moves the ink down inside the glyph image.
  ASSERT_EQ(w->CreateFontFromList(&lf, &h, 1, nullptr), 0u);
  ASSERT_EQ(s->CreateFontFromList(&lf, &h, 1, &shifted), 0u);
  GUIB_Glyph *g0, *g2;
  ASSERT_TRUE(w->FindGlyph('H', &g0));
  ASSERT_TRUE(s->FindGlyph('H', &g2));
  auto firstInkRow = [](GUIB_Glyph *g) {
    for (int y = 0; y < g->height; y++)
      for (int x = 0; x < g->width; x++)
        if (g->bitmap->GetPixel(x, y) >> 24) return y;
    return -1;
  };
  EXPECT_EQ(firstInkRow(g2), firstInkRow(g0) + 2);
  w->ReleaseGlyph('H');
  s->ReleaseGlyph('H');
  a->Release();
  w->Release();
  s->Release();
}
