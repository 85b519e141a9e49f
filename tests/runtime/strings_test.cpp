// Text helpers: decimal parsing, tokens, comment stripping, comparisons, directory parts,
// bounded copies and the UTF conversions.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "rt.h"

namespace {

// Fixed inputs go through the RT_ text, conversion and memory calls, and the tests compare both
// the returned count or code and the contents left behind. The integer cases form one table shared
// by the narrow and the wide parser test; the other tables belong to a single test. Where an
// untouched place must be told from a written one, the destination is filled beforehand, for
// instance with 12345, 0x7f or 'x'. No test leaves state for another, so their order is free.
struct IntCase {
  const char *text;
  uint32_t code;
  int32_t value;  // when code is 0
};

// The parser keeps the low 32 bits, so 4294967297 (2^32 + 1) gives 1. An empty text and a lone
// minus count as 0, but a blank, a plus sign or a misplaced minus is refused with 5.
const IntCase kIntCases[] = {
    {"", 0, 0},
    {"-", 0, 0},
    {"007", 0, 7},
    {"12a", 5, 0},
    {" 1", 5, 0},
    {"+1", 5, 0},
    {"1 ", 5, 0},
    {"--1", 5, 0},
    {"-42", 0, -42},
    {"2147483647", 0, 2147483647},
    {"-2147483648", 0, INT32_MIN},
    {"4294967296", 0, 0},  // wraps at 32 bits
    {"4294967297", 0, 1},
    {"1-", 5, 0},
};

TEST(StrToInt, Table) {
  for (const IntCase &c : kIntCases) {
    int32_t v = 12345;
    EXPECT_EQ(RT_StrToInt(&v, c.text), c.code) << c.text;
    EXPECT_EQ(v, c.code ? 12345 : c.value) << c.text;  // unchanged on failure
  }
  // Null succeeds like an empty text and stores 0 over the 9, whereas a failure would leave the 9.
  int32_t v = 9;
  EXPECT_EQ(RT_StrToInt(&v, nullptr), 0u);
  EXPECT_EQ(v, 0);
}

TEST(StrToInt, WideNarrowsLikeWideToAnsi) {
  for (const IntCase &c : kIntCases) {
    char16_t w[32];
    RT_AnsiToWide(w, c.text);
    int32_t v = 12345;
    EXPECT_EQ(RT_WStrToInt(&v, w), c.code) << c.text;
    EXPECT_EQ(v, c.code ? 12345 : c.value) << c.text;
  }
  // A character whose low byte is a digit is still not a digit.
  int32_t v = 3;
  // The low bytes of U+0131 and U+0130 are 0x31 and 0x30, so a parser that cut units to bytes
  // would read 11 and 0 here.
  EXPECT_EQ(RT_WStrToInt(&v, u"1\u0131"), 5u);
  EXPECT_EQ(RT_WStrToInt(&v, u"\u0130"), 5u);
  EXPECT_EQ(v, 3);
}

// The expected bytes contain zeros, so the rows pass an explicit length; built from a bare
// literal, the string would end at the first zero.
struct TokCase {
  const char *src, *seps;
  uint32_t count;
  std::string expected;  // destination bytes up to and including the terminators
};

TEST(StrTok, Table) {
  // A run of separators splits once and leading ones give no empty token. A separator after the
  // last token adds one more zero: "a..b." yields 5 bytes, "a..b" yields 4.
  const TokCase cases[] = {
      {"a..b.", ".", 2, std::string("a\0b\0\0", 5)},
      {"a..b", ".", 2, std::string("a\0b\0", 4)},
      {"", ".", 0, std::string("\0\0", 2)},
      {"...", ".", 0, std::string("\0\0", 2)},
      {"..ab", ".", 1, std::string("ab\0", 3)},
      {"a b,c", " ,", 3, std::string("a\0b\0c\0", 6)},
      {"abc", "", 1, std::string("abc\0", 4)},
  };
  for (const TokCase &c : cases) {
    // The bound comes from texts without a token: "" has length 0 but still gets two zeros. Four
    // 0x7f bytes behind the bound reveal an overrun.
    size_t cap = strlen(c.src) + 2;
    std::string dst(cap + 4, '\x7f');
    EXPECT_EQ(RT_StrTok(dst.data(), c.src, c.seps), c.count) << c.src;
    EXPECT_EQ(dst.substr(0, c.expected.size()), c.expected) << c.src;
    EXPECT_EQ(dst.substr(cap), std::string(4, '\x7f')) << "wrote past len+2: " << c.src;
    // Reading the tokens by stepping over each 0, limited by the count.
    const char *p = dst.data();
    // The count has to end this walk, because "a..b" promises no empty string after its last
    // token.
    for (uint32_t i = 0; i < c.count; i++) p += strlen(p) + 1;
    EXPECT_LE(p, dst.data() + cap);
  }
}

TEST(StripComments, CarriesBlockStateAcrossLines) {
  struct Case {
    const char16_t *line;
    uint8_t stateIn, stateOut;
    const char16_t *out;
  };
  const Case cases[] = {
      {u"abc // tail", 0, 0, u"abc "},
      {u"a/*x*/b", 0, 0, u"ab"},
      {u"a /* open", 0, 1, u"a "},
      {u"still */ b", 1, 0, u" b"},
      {u"inside // not a line comment", 1, 1, u""},
      {u"/*/ x", 0, 1, u""},  // the '*' of "/*" does not close it
      {u"x */ y // z", 0, 0, u"x */ y "},
      {u"a/", 0, 0, u"a/"},
      {u"", 1, 1, u""},
      {u"**/", 1, 0, u""},
  };
  for (const Case &c : cases) {
    char16_t dst[64];
    uint8_t state = c.stateIn;
    // The state byte is read and then updated: 1 means the line starts or ends inside a block
    // comment. The result counts bytes without the terminator, so the four units of "abc " give 8.
    uint32_t bytes = RT_WStripComments(dst, c.line, &state);
    EXPECT_EQ(std::u16string(dst), std::u16string(c.out));
    EXPECT_EQ(bytes, 2 * std::u16string(c.out).size());
    EXPECT_EQ(state, c.stateOut);
  }
}

// The exact comparisons answer 0 for equal, 1 when the first text is greater and 2 when it is
// less, with a prefix sorting first and null equal to "". The case-blind ones answer a signed
// number, so its sign is checked.
TEST(StrCmp, OrderAndNull) {
  EXPECT_EQ(RT_StrCmp("ab", "abc"), 2u);
  EXPECT_EQ(RT_StrCmp("abc", "ab"), 1u);
  EXPECT_EQ(RT_StrCmp("ab", "ab"), 0u);
  EXPECT_EQ(RT_StrCmp(nullptr, ""), 0u);
  EXPECT_EQ(RT_StrCmp(nullptr, "a"), 2u);
  // As unsigned bytes 0xe9 is 233, above 'z' at 122; as a signed char it would be -23 and sort
  // below.
  EXPECT_EQ(RT_StrCmp("\xe9", "z"), 1u);  // bytes compare unsigned
  EXPECT_EQ(RT_WStrCmp(u"\u00e9", u"z"), 1u);
  EXPECT_EQ(RT_WStrCmp(u"ab", u"abc"), 2u);
  EXPECT_EQ(RT_StrICmp("Hello", "hELLO"), 0);
  EXPECT_NE(RT_StrICmp("\xc9", "\xe9"), 0);  // only A-Z fold
  EXPECT_LT(RT_StrICmp("a", "B"), 0);
  EXPECT_EQ(RT_WStrICmp(u"Version Info", u"VERSION INFO"), 0);
}

TEST(Case, OnlyAsciiLettersChange) {
  char s[] = "aZ\xe9-q";
  // The result is the length of the text, not the number of changes: 5 here, although just 'a' and
  // 'q' change.
  EXPECT_EQ(RT_StrUpr(s), 5u);
  EXPECT_STREQ(s, "AZ\xe9-Q");
  EXPECT_EQ(RT_StrLwr(s), 5u);
  EXPECT_STREQ(s, "az\xe9-q");
  char16_t w[8];
  EXPECT_EQ(RT_WStrUprCopy(w, u"ab\u00e9z"), 4u);
  EXPECT_EQ(std::u16string(w), u"AB\u00e9Z");
  EXPECT_EQ(RT_StrUpr(nullptr), 0u);
}

TEST(Widen, BytesAndQuestionMarks) {
  char16_t w[8];
  EXPECT_EQ(RT_AnsiToWide(w, "a\xff"), 2u);
  // The byte must widen without sign extension, which would give 0xFFFF.
  EXPECT_EQ(w[1], 0xFF);
  char a[8];
  EXPECT_EQ(RT_WideToAnsi(a, u"a\u00ff\u0100\u20ac"), 4u);
  EXPECT_STREQ(a, "a\xff??");
  // A null source empties the destination, so the previous text does not linger.
  EXPECT_EQ(RT_StrCpy(a, nullptr), 0u);
  EXPECT_STREQ(a, "");
  EXPECT_EQ(RT_StrCpy(nullptr, "x"), 0u);
}

// The directory part runs through the last backslash, which it includes: "C:\\dir\\file.txt" gives
// 7 characters. A forward slash does not separate here, so "a/b/c" has no directory part.
TEST(GetDir, Table) {
  struct Case {
    const char *path, *dir;
  } cases[] = {{"C:\\dir\\file.txt", "C:\\dir\\"},
               {"file.txt", ""},
               {"\\\\srv\\share\\", "\\\\srv\\share\\"},
               {"", ""},
               {"a/b/c", ""}};
  for (auto &c : cases) {
    char d[64] = "junk";
    EXPECT_EQ(RT_GetDir(d, c.path), strlen(c.dir));
    EXPECT_STREQ(d, c.dir);
    char16_t wp[64], wd[64];
    RT_AnsiToWide(wp, c.path);
    EXPECT_EQ(RT_WGetDir(wd, wp), strlen(c.dir));
  }
}

TEST(BoundedCopy, NeverPassesCap) {
  char d[6];
  memset(d, 'x', sizeof d);
  // The capacity includes the terminator and the result is the full source length, so a result not
  // below the capacity means the text was cut: 6 against 4 here.
  EXPECT_EQ(RT_StrLCpy(d, 4, "abcdef"), 6u);
  EXPECT_STREQ(d, "abc");
  EXPECT_EQ(d[4], 'x');
  EXPECT_EQ(RT_StrLCpy(d, 0, "abc"), 3u);
  EXPECT_EQ(RT_StrLCpy(d, 6, "abc"), 3u);
  EXPECT_STREQ(d, "abc");
  char16_t w[3];
  EXPECT_EQ(RT_WStrLCpy(w, 3, u"xyz"), 3u);
  EXPECT_EQ(std::u16string(w), u"xy");
}

// Program texts are UTF-8; anything else (an older archive's ANSI names) is told apart
// and, natively, widened byte by byte instead of being read as UTF-8.
TEST(Utf, ValidUtf8IsToldFromAnsiTexts) {
  // The flag judges the whole text, while the conversion decides for each part between slashes or
  // backslashes. In the last row the lone E4 and the pair C3 A4 both become U+00E4, so 5 bytes
  // give 4 units.
  struct {
    const char *text;
    int utf8;
    std::u16string wide;
  } cases[] = {
      {"", 1, u""},
      {"Data\\Maps\\a.map", 1, u"Data\\Maps\\a.map"},
      {"caf\xc3\xa9.txt", 1, u"caf\u00e9.txt"},
      {"\xd0\x9a\xd0\xb0\xd1\x80\xd1\x82\xd0\xb0", 1, u"\u041a\u0430\u0440\u0442\u0430"},
      {"\xe3\x83\x87\xe3\x83\xbc\xe3\x82\xbf", 1, u"\u30c7\u30fc\u30bf"},
      {"\xf0\x9f\x98\x80", 1, u"\U0001F600"},
      {"\xef\xbf\xbd", 1, u"\ufffd"},                        // U+FFFD itself is valid
      {"\xc4rger.txt", 0, u"\u00c4rger.txt"},                // Windows-1252 / Latin-1
      {"caf\xe9", 0, u"caf\u00e9"},                          // a lead byte at the end
      {"\xc0\xaf", 0, u"\u00c0\u00af"},                      // overlong
      {"\xed\xa0\x80", 0, u"\u00ed\u00a0\u0080"},            // a surrogate
      {"\xf4\x90\x80\x80", 0, u"\u00f4\u0090\u0080\u0080"},  // above U+10FFFF
      {"\x80", 0, u"\u0080"},
      // A UTF-8 folder and an ANSI name: each name is read in its own way.
      {"C:\\Spiele\\\xc3\x9c" "ber\\\xe4rger.txt", 0, u"C:\\Spiele\\\u00dcber\\\u00e4rger.txt"},
      {"\xe4/\xc3\xa4\\", 0, u"\u00e4/\u00e4\\"},
  };
  for (auto &c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(RT_IsUtf8(c.text), c.utf8);
    char16_t w[32];
    EXPECT_EQ(RT_TextToWide(w, 32, c.text), c.wide.size());
    EXPECT_EQ(std::u16string(w), c.wide);
    char16_t *a = RT_TextToWideAlloc(c.text);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(std::u16string(a), c.wide);
    // The caller owns the converted text and gives it back through RT_Free.
    RT_Free(a);
  }
  EXPECT_EQ(RT_IsUtf8(nullptr), 1);
  EXPECT_EQ(RT_TextToWideAlloc(nullptr), nullptr);
  EXPECT_EQ(RT_WideToTextAlloc(nullptr), nullptr);
  char *t = RT_WideToTextAlloc(u"\u00dcber");
  ASSERT_NE(t, nullptr);
  // The literal is split because a hex escape takes in all hex digits that follow, and 'b' and 'e'
  // are such digits.
  EXPECT_STREQ(t,
               "\xc3\x9c"
               "ber");
  RT_Free(t);
  // Bounded: the start is kept, the whole length answered.
  char16_t small[3];
  EXPECT_EQ(RT_TextToWide(small, 3, "\xc4rger"), 5u);
  EXPECT_EQ(std::u16string(small), u"\u00c4r");
}

TEST(Utf, RoundTripAndReplacement) {
  const char *s = "a\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80";  // a é € 😀
  char16_t w[16];
  // One unit each for the first three characters plus a surrogate pair makes 5 units, from 1 + 2 +
  // 3 + 4 = 10 bytes.
  EXPECT_EQ(RT_Utf8ToUtf16(w, 16, s), 5u);
  EXPECT_EQ(std::u16string(w), u"a\u00e9\u20ac\U0001F600");
  char back[32];
  EXPECT_EQ(RT_Utf16ToUtf8(back, sizeof back, w), strlen(s));
  EXPECT_STREQ(back, s);
  // Malformed input: lone continuation, overlong, truncated, surrogate code point.
  EXPECT_EQ(RT_Utf8ToUtf16(w, 16, "\x80"), 1u);
  EXPECT_EQ(w[0], 0xFFFD);
  // The overlong pair counts as two replacements, but a truncated sequence or an encoded surrogate
  // collapses into one.
  EXPECT_EQ(RT_Utf8ToUtf16(w, 16, "\xc0\xaf"), 2u);
  EXPECT_EQ(RT_Utf8ToUtf16(w, 16, "\xe2\x82"), 1u);
  EXPECT_EQ(RT_Utf8ToUtf16(w, 16, "\xed\xa0\x80"), 1u);
  EXPECT_EQ(w[0], 0xFFFD);
  const char16_t lone[] = {0xD800, u'x', 0};
  EXPECT_EQ(RT_Utf16ToUtf8(back, sizeof back, lone), 4u);
  EXPECT_STREQ(back, "\xef\xbf\xbdx");
  // A pair that does not fit is not split.
  EXPECT_EQ(RT_Utf8ToUtf16(w, 2, "a\xf0\x9f\x98\x80"), 3u);
  EXPECT_EQ(std::u16string(w), u"a");
  // Capacity 3 leaves two units before the terminator, enough for 'a' and half of the pair; the
  // half is dropped, yet the full need of 3 is answered.
  EXPECT_EQ(RT_Utf8ToUtf16(w, 3, "a\xf0\x9f\x98\x80"), 3u);
  EXPECT_EQ(std::u16string(w), u"a");
  EXPECT_EQ(RT_Utf16ToUtf8(back, 3, u"a\u20ac"), 4u);
  EXPECT_STREQ(back, "a");
}

TEST(Memory, FillCopyMove) {
  uint8_t b[12] = {0};
  // The arguments after the destination are element width, count and value, stored low byte first.
  // Two elements of 4 bytes end at b[7], so b[8] must stay 0.
  RT_Fill(b, 4, 2, 0x11223344);
  EXPECT_EQ(b[0], 0x44);
  EXPECT_EQ(b[7], 0x11);
  EXPECT_EQ(b[8], 0);
  RT_Fill(b, 2, 1, 0xAABB);
  EXPECT_EQ(b[0], 0xBB);
  EXPECT_EQ(b[1], 0xAA);
  RT_Fill(b, 1, 12, 0x1FF);
  EXPECT_EQ(b[11], 0xFF);
  uint8_t s[11];
  for (int i = 0; i < 11; i++) s[i] = (uint8_t)i;
  RT_Copy(s, s + 1, 10);  // overlap, destination below
  EXPECT_EQ(s[0], 1);
  EXPECT_EQ(s[9], 10);
  for (int i = 0; i < 11; i++) s[i] = (uint8_t)i;
  // An ascending byte copy would spread s[0] through the whole range and leave 0 in s[10] instead
  // of 9.
  RT_MoveUp(s + 1, s, 10);  // overlap, destination above
  EXPECT_EQ(s[1], 0);
  EXPECT_EQ(s[10], 9);
  RT_Copy(nullptr, s, 3);
  RT_Zero(nullptr, 3);
}

TEST(Memory, ReserveAndCommitInSteps) {
  const size_t total = 64u << 20;
  uint8_t *p = (uint8_t *)RT_VmReserve(total);
  ASSERT_NE(p, nullptr);
  ASSERT_EQ(RT_VmCommit(p, 65536), 1);
  EXPECT_EQ(p[65535], 0);
  p[0] = 1;
  // Committing goes on where the first 65536 bytes ended, and the 100 new bytes are usable up to
  // offset 65635. The release takes the base and the full reserved size, not the committed part.
  ASSERT_EQ(RT_VmCommit(p + 65536, 100), 1);
  p[65536 + 99] = 2;
  RT_VmRelease(p, total);
}

}  // namespace
