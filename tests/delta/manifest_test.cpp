// The patch manifest: the writer's exact text and the parser reading it back, lookups by
// source, every truncated prefix and a table of damaged texts refused with a reason, and
// the entries the writer refuses.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "pd_manifest.h"
#include "rt.h"

namespace {

// SHA-256 digests as 64 hex digits. kH2 is zeros up to a final ff, so lost leading zeros or
// swapped byte order would show.
const std::string kH1(64, 'a'), kH2 = std::string(62, '0') + "ff", kH3(64, '7');

// Fields are separated by tabs: kind, size, hash, old size, old hash, source, destination. A whole
// entry carries "-" in both old fields. The damage table below counts lines in this text: header
// 1, count 2, entries 3 to 5, end 6.
const std::string kGolden =
    "PDMANIFEST 1\n"
    "count 3\n"
    "whole\t150000\t" +
    kH1 +
    "\t-\t-\tpatch\\Game.exe\tgame.exe\n"
    "delta\t0\t" +
    kH2 + "\t281474976710656\t" + kH3 +
    "\tpatch\\Data\\a b.bin\tdata\\a b.bin\n"
    "whole\t9\t" +
    kH3 +
    "\t-\t-\tDistributions\\805\\Data\\a b.bin\tdata\\a b.bin\n"
    "end\n";

// On success the caller owns *m and releases it with PD_ManifestFree; on refusal the tests expect
// it to be null.
uint32_t Parse(const std::string &text, PD_Manifest **m, std::string *why = nullptr) {
  // A buffer of its own, so that the sanitizer sees a read past the end.
  std::vector<uint8_t> copy(text.begin(), text.end());
  char error[128];
  uint32_t r =
      PD_ManifestParse(copy.empty() ? nullptr : copy.data(), copy.size(), m, error, sizeof error);
  if (why) *why = error;
  return r;
}

// ASSERT_EQ needs a void function, and its failure returns from this helper only, not from the
// calling test.
void Hash(const std::string &hex, uint8_t *out) { ASSERT_EQ(PD_HashFromHex(hex.c_str(), out), 1); }

TEST(Manifest, WriterTextAndParserAgree) {
  PD_Manifest *m = PD_ManifestCreate();
  ASSERT_NE(m, nullptr);
  PD_Entry e = {};
  e.kind = PD_KIND_WHOLE;
  e.size = 150000;
  Hash(kH1, e.sha256);
  e.source = (char *)"patch\\Game.exe";
  e.destination = (char *)"game.exe";
  ASSERT_EQ(PD_ManifestAdd(m, &e), 0u);
  PD_Entry d = {};
  d.kind = PD_KIND_DELTA;
  d.size = 0;
  Hash(kH2, d.sha256);
  // The largest size allowed, 281474976710656 (2 to the 48th) in the golden text; one more is
  // refused by both the parser and PD_ManifestAdd.
  d.oldSize = PD_SIZE_MAX;
  Hash(kH3, d.oldSha256);
  d.source = (char *)"patch\\Data\\a b.bin";
  d.destination = (char *)"data\\a b.bin";
  ASSERT_EQ(PD_ManifestAdd(m, &d), 0u);
  // e is changed and added again, so the manifest has to keep its own copy of the first entry's
  // values for the golden text to match.
  e.size = 9;
  Hash(kH3, e.sha256);
  e.source = (char *)"Distributions\\805\\Data\\a b.bin";
  e.destination = (char *)"data\\a b.bin";  // a destination may repeat
  ASSERT_EQ(PD_ManifestAdd(m, &e), 0u);
  uint8_t *text;
  size_t bytes;
  ASSERT_EQ(PD_ManifestWrite(m, &text, &bytes), 0u);
  EXPECT_EQ(std::string((char *)text, bytes), kGolden);
  RT_Free(text);
  PD_ManifestFree(m);

  ASSERT_EQ(Parse(kGolden, &m), 0u);
  ASSERT_EQ(PD_ManifestCount(m), 3u);
  const PD_Entry *a = PD_ManifestAt(m, 1);
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(a->kind, (uint32_t)PD_KIND_DELTA);
  EXPECT_EQ(a->size, 0u);
  EXPECT_EQ(a->oldSize, PD_SIZE_MAX);
  char hex[65];
  // 64 digits and the terminator fill hex exactly.
  PD_HashToHex(a->sha256, hex);
  EXPECT_EQ(hex, kH2);
  PD_HashToHex(a->oldSha256, hex);
  EXPECT_EQ(hex, kH3);
  EXPECT_STREQ(a->source, "patch\\Data\\a b.bin");
  EXPECT_STREQ(a->destination, "data\\a b.bin");
  EXPECT_EQ(PD_ManifestAt(m, 3), nullptr);
  // Sources are found as the archive finds names: a-z case and '/' ignored.
  EXPECT_EQ(PD_ManifestFind(m, "PATCH/game.EXE"), PD_ManifestAt(m, 0));
  // Entries 1 and 2 share a destination, so only a lookup by source can tell them apart.
  EXPECT_EQ(PD_ManifestFind(m, "distributions\\805\\data\\A B.BIN"), PD_ManifestAt(m, 2));
  // One character short of an existing source: a prefix is no match.
  EXPECT_EQ(PD_ManifestFind(m, "patch\\Game.ex"), nullptr);
  PD_ManifestFree(m);
}

TEST(Manifest, ManyEntriesAreFoundAfterGrowing) {
  PD_Manifest *m = PD_ManifestCreate();
  std::vector<std::string> names;
  for (int i = 0; i < 3000; i++) names.push_back("patch\\f" + std::to_string(i));
  for (auto &n : names) {
    PD_Entry e = {};
    e.kind = PD_KIND_WHOLE;
    e.size = n.size();
    e.source = (char *)n.c_str();
    // Skips the six characters of "patch\", so "patch\f12" gets the destination "f12".
    e.destination = (char *)n.c_str() + 6;
    ASSERT_EQ(PD_ManifestAdd(m, &e), 0u);
  }
  uint8_t *text;
  size_t bytes;
  ASSERT_EQ(PD_ManifestWrite(m, &text, &bytes), 0u);
  // The written text is a separate allocation: it is parsed after its manifest is gone and needs
  // its own RT_Free.
  PD_ManifestFree(m);
  ASSERT_EQ(Parse(std::string((char *)text, bytes), &m), 0u);
  RT_Free(text);
  for (auto &n : names) {
    const PD_Entry *e = PD_ManifestFind(m, n.c_str());
    ASSERT_NE(e, nullptr) << n;
    EXPECT_STREQ(e->source, n.c_str());
  }
  PD_ManifestFree(m);
}

TEST(Manifest, EveryTruncatedPrefixIsDamaged) {
  // Runs from the empty text to the one lacking just the final newline, so even a complete "end"
  // without its line break is refused.
  for (size_t n = 0; n < kGolden.size(); n++) {
    // A non-null start value proves that the parser itself clears the pointer on failure.
    PD_Manifest *m = (PD_Manifest *)1;
    EXPECT_EQ(Parse(kGolden.substr(0, n), &m), (uint32_t)PD_ERR_DAMAGED) << n << " bytes";
    EXPECT_EQ(m, nullptr);
  }
}

TEST(Manifest, DamagedTextsAreRefusedWithTheLine) {
  auto with = [](const std::string &from, const std::string &to) {
    std::string s = kGolden;
    size_t at = s.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    return s.replace(at, from.size(), to);
  };
  // Valid in itself; it is refused only because it stands where the count of 3 calls for "end".
  std::string entry = "whole\t9\t" + kH3 + "\t-\t-\tpatch\\x\tx\n";
  std::string longName(PD_NAME_MAX + 1, 'n');
  const struct {
    std::string text;
    const char *line;
  } cases[] = {
      {with("PDMANIFEST 1", "PDMANIFEST 2"), "line 1:"},
      {"\xEF\xBB\xBF" + kGolden, "line 1:"},
      {with("count 3", "count 4"), "line 6:"},
      {with("count 3", "count 2"), "line 5:"},
      {with("count 3", "count 03"), "line 2:"},
      {with("count 3", "count 1048577"), "line 2:"},
      {with("count 3", "count -3"), "line 2:"},
      {with("end\n", "end"), "line 6:"},
      {with("end\n", "end\r\n"), "line 6:"},
      {with("end\n", "end\n\n"), "line 6:"},
      {with("end\n", entry + "end\n"), "line 6:"},
      {with("\n", "\r\n"), "line 1:"},
      {with("\t-\t-\tpatch\\Game.exe", "\t-\tpatch\\Game.exe"), "line 3:"},
      {with("\tgame.exe", "\tgame.exe\textra"), "line 3:"},
      {with("whole\t150000", "Whole\t150000"), "line 3:"},
      {with("whole\t150000", "whole\t0150000"), "line 3:"},
      {with("whole\t150000", "whole\t+150000"), "line 3:"},
      {with("whole\t150000", "whole\t"), "line 3:"},
      {with("whole\t150000", "whole\t281474976710657"), "line 3:"},
      {with("whole\t150000", "whole\t99999999999999999999"), "line 3:"},
      {with("whole\t150000", "whole\t184467440737095516160"), "line 3:"},
      {with("\t" + kH1, "\t" + std::string(64, 'A')), "line 3:"},
      {with("\t" + kH1, "\t" + std::string(63, 'a')), "line 3:"},
      {with("\t" + kH1, "\t" + kH1 + "a"), "line 3:"},
      {with("\t" + kH1, "\t" + std::string(64, 'g')), "line 3:"},
      {with("\t" + kH1 + "\t-\t-", "\t" + kH1 + "\t0\t-"), "line 3:"},
      {with("\t281474976710656\t" + kH3, "\t-\t-"), "line 4:"},
      {with("\t281474976710656\t" + kH3, "\t281474976710656\t-"), "line 4:"},
      {with("\t281474976710656\t", "\t281474976710657\t"), "line 4:"},
      {with("patch\\Game.exe\t", "\t"), "line 3:"},
      {with("\tgame.exe", "\t"), "line 3:"},
      {with("patch\\Game.exe", "patch\\Ga\x01me.exe"), "line 3:"},
      {with("\tgame.exe", "\tgame\x7F.exe"), "line 3:"},
      {with("patch\\Game.exe", longName), "line 3:"},
      {with("Distributions\\805\\Data\\a b.bin", "PATCH/game.exe"), "line 5:"},  // twice
  };
  for (auto &c : cases) {
    PD_Manifest *m = nullptr;
    std::string why;
    EXPECT_EQ(Parse(c.text, &m, &why), (uint32_t)PD_ERR_DAMAGED) << c.text;
    EXPECT_EQ(m, nullptr);
    EXPECT_EQ(why.rfind(c.line, 0), 0u) << why << "\n" << c.text;
  }
  PD_Manifest *m = nullptr;
  // One byte above the size limit. No line is checked here, only the refusal.
  std::string huge(PD_MANIFEST_MAX_BYTES + 1, ' ');
  EXPECT_EQ(Parse(huge, &m), (uint32_t)PD_ERR_DAMAGED);
  // The longest name and the largest size pass.
  ASSERT_EQ(Parse(with("patch\\Game.exe", std::string(PD_NAME_MAX, 'n')), &m), 0u);
  PD_ManifestFree(m);
}

TEST(Manifest, WriterRefusesWhatWouldNotParseBack) {
  PD_Manifest *m = PD_ManifestCreate();
  PD_Entry good = {};
  good.kind = PD_KIND_WHOLE;
  good.source = (char *)"patch\\a";
  good.destination = (char *)"a";
  ASSERT_EQ(PD_ManifestAdd(m, &good), 0u);
  std::string longName(PD_NAME_MAX + 1, 'n');
  // Each copy breaks one field of a valid entry, so a refusal can be traced to that field. bad[5]
  // leaves the source as a duplicate of good under the case and slash rule.
  std::vector<PD_Entry> bad(7, good);
  bad[0].kind = 0;
  bad[1].size = PD_SIZE_MAX + 1;
  // A tab separates fields, so inside a name it would split the line wrongly when read back.
  bad[2].source = (char *)"patch\\tab\there";
  bad[3].destination = (char *)"";
  bad[4].oldSize = 1;                 // old fields on a whole file
  bad[5].source = (char *)"PATCH/A";  // already there
  bad[6].destination = (char *)longName.c_str();
  for (size_t i = 0; i < bad.size(); i++)
    EXPECT_EQ(PD_ManifestAdd(m, &bad[i]), (uint32_t)PD_ERR_ARG) << i;
  // A refused entry leaves the manifest as it was, with just the good one.
  EXPECT_EQ(PD_ManifestCount(m), 1u);
  PD_ManifestFree(m);
  uint8_t h[RT_SHA256_BYTES];
  // 63 digits, then 65: the length must be exact, with no padding and no cutting.
  EXPECT_EQ(PD_HashFromHex(kH1.substr(1).c_str(), h), 0);
  EXPECT_EQ(PD_HashFromHex((kH1 + "a").c_str(), h), 0);
}

}  // namespace
