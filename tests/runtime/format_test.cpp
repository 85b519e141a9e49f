// The printf-style formatter: the wide convention (%s wide, %hs/%S ANSI), bounds, and
// the same integer/flag rules in both widths.
#include <gtest/gtest.h>

#include <climits>
#include <string>

#include "rt.h"

namespace {

// Checks the wide and narrow formatters mainly by comparing finished strings. W and A pass their
// variadic arguments on to RT_WVSnprintf and RT_VSnprintf with a 256-unit buffer, and also check
// that the returned count equals the length of the text. The tests of bounds call the formatters
// directly, because there the count is that of the whole text and may exceed what was stored.
std::u16string W(const char16_t *fmt, ...) {
  char16_t buf[256];
  va_list ap;
  va_start(ap, fmt);
  int n = RT_WVSnprintf(buf, 256, fmt, ap);
  va_end(ap);
  // The count is that of the untruncated text, so a result too long for the buffer would fail here
  // as well.
  EXPECT_EQ((size_t)n, std::u16string(buf).size());
  return buf;
}

std::string A(const char *fmt, ...) {
  char buf[256];
  va_list ap;
  va_start(ap, fmt);
  int n = RT_VSnprintf(buf, 256, fmt, ap);
  va_end(ap);
  EXPECT_EQ((size_t)n, std::string(buf).size());
  return buf;
}

TEST(WideFormat, Conversions) {
  EXPECT_EQ(W(u"%s|%hs|%S|%ls", u"wide", "ansi", "ansi2", u"wide2"), u"wide|ansi|ansi2|wide2");
  EXPECT_EQ(W(u"%c%hc%C", (int)u'\u20ac', 'a', 'b'), u"\u20acab");
  EXPECT_EQ(W(u"%d %i %u", -5, 7, 4000000000u), u"-5 7 4000000000");
  // The sign counts toward the width: %05d of -42 gives -0042, five characters.
  EXPECT_EQ(W(u"%5d|%-5d|%05d|%+d|% d", 42, 42, -42, 3, 3), u"   42|42   |-0042|+3| 3");
  EXPECT_EQ(W(u"%x %X %#x %#o %o", 255, 255, 255, 8, 0), u"ff FF 0xff 010 0");
  // Precision is a minimum number of digits: 7 becomes 007, and zero with precision 0 prints
  // nothing at all.
  EXPECT_EQ(W(u"%.3d|%.0d|%8.3d", 7, 0, -7), u"007||    -007");
  EXPECT_EQ(W(u"%I64d %lld %I64u", (long long)-1234567890123LL, 5LL, 18446744073709551615ULL),
            u"-1234567890123 5 18446744073709551615");
  EXPECT_EQ(W(u"%zu %Iu", (size_t)12, (size_t)13), u"12 13");
  // The argument is cut to the size named: 70000 - 65536 = 4464, and 300 - 256 = 44.
  EXPECT_EQ(W(u"%hd %hu %hhd", 70000, 70000, 300), u"4464 4464 44");
  // INT_MIN has no positive counterpart in int, so its digits cannot come from plain negation.
  EXPECT_EQ(W(u"%d", INT_MIN), u"-2147483648");
  EXPECT_EQ(W(u"%*d|%-*d|%.*s", 4, 1, 3, 2, 2, u"abcdef"), u"   1|2  |ab");
  // A negative width taken from an argument means left alignment in its absolute value.
  EXPECT_EQ(W(u"%*d", -3, 9), u"9  ");
  EXPECT_EQ(W(u"%8s|%-4s|%.2hs", u"ab", u"c", "xyz"), u"      ab|c   |xy");
  EXPECT_EQ(W(u"%s %hs", (const char16_t *)nullptr, (const char *)nullptr), u"(null) (null)");
  EXPECT_EQ(W(u"100%%"), u"100%");
  EXPECT_EQ(W(u"%.2f %e", 3.14159, 1000.0), u"3.14 1.000000e+03");
  EXPECT_EQ(W(u"%q %n"), u"%q %n");  // unknown conversions (and %n) stand as written
  EXPECT_EQ(W(u"%s\\%s.%s", u"Languages", u"ENG", u"txt"), u"Languages\\ENG.txt");
  // A narrow text in a wide result: UTF-8 is decoded, other bytes are widened one by one.
  EXPECT_EQ(W(u"%hs|%-6hs|%hs", "caf\xc3\xa9", "\xd0\x9a", "\xe4rger"),
            u"caf\u00e9|\u041a     |\u00e4rger");
}

TEST(WideFormat, PointerIsWindowsStyle) {
  // No 0x prefix: upper-case hex digits, padded with zeros to the full pointer width.
  std::u16string s = W(u"%p", (void *)0xABC);
  EXPECT_EQ(s.size(), sizeof(void *) * 2);
  EXPECT_EQ(s.substr(s.size() - 4), u"0ABC");
}

TEST(WideFormat, BoundedWritesNoMoreThanCap) {
  char16_t buf[8];
  for (auto &c : buf) c = u'#';
  // Room for 5 holds four characters and the terminator, yet the result is 3 + 1 + 5 = 9.
  EXPECT_EQ(RT_WSnprintf(buf, 5, u"%s-%d", u"abc", 12345), 9);
  EXPECT_EQ(std::u16string(buf), u"abc-");
  EXPECT_EQ(buf[5], u'#');
  // With no buffer and no room the call only measures.
  EXPECT_EQ(RT_WSnprintf(nullptr, 0, u"%d", 123), 3);
  EXPECT_EQ(RT_WSnprintf(buf, 1, u"xyz"), 3);
  EXPECT_EQ(buf[0], 0);
  char16_t big[32];
  EXPECT_EQ(RT_WSprintf(big, u"%s %d", u"n", 5), 3);
  EXPECT_EQ(std::u16string(big), u"n 5");
}

TEST(AnsiFormat, SameRulesOwnWidth) {
  // The euro sign does not fit the narrow result and becomes a question mark.
  EXPECT_EQ(A("%s|%ls|%S|%hs", "ansi", u"w\u20ac", u"w2", "a2"), "ansi|w?|w2|a2");
  EXPECT_EQ(A("%c%lc", 'x', (int)u'\u00e9'), "x\xe9");
  EXPECT_EQ(A("%05d|%-3x|%#X|%I64d", -3, 10, 255, (long long)1 << 40),
            "-0003|a  |0XFF|1099511627776");
  EXPECT_EQ(A("%s.%s", "patch", "cbf"), "patch.cbf");
  char small[4];
  EXPECT_EQ(RT_Snprintf(small, sizeof small, "%s", "abcdef"), 6);
  EXPECT_STREQ(small, "abc");
  char buf[32];
  EXPECT_EQ(RT_Sprintf(buf, "%u items", 3u), 7);
  EXPECT_STREQ(buf, "3 items");
  // 2.25 is exact in binary, so the tie goes to the even digit: 2.2.
  EXPECT_EQ(A("%.1f|%8.3e|%g", 2.25, 12345.678, 0.0001), "2.2|1.235e+04|0.0001");
}

}  // namespace
