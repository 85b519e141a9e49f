// Truncation toward zero and round-half-even, with the caller's rounding mode left alone.
#include <gtest/gtest.h>

#include <cfenv>
#include <cmath>

#include "rt.h"

namespace {

// Compares RT_Trunc and RT_Round with tables of ordinary values, ties and extremes, then runs both
// under upward rounding to show that the caller's mode neither affects them nor is lost.
TEST(Numbers, TruncTowardZero) {
  const struct {
    float in, out;
  } cases[] = {{2.7f, 2.0f}, {-2.7f, -2.0f},          {0.5f, 0.0f}, {-0.5f, -0.0f}, {3.0f, 3.0f},
               {1e9f, 1e9f}, {8388607.5f, 8388607.0f}};
  for (auto &c : cases) EXPECT_EQ(RT_Trunc(c.in), c.out) << c.in;
  // Signs of zero compare equal, so the table cannot show that -0.25 gives negative zero.
  EXPECT_TRUE(std::signbit(RT_Trunc(-0.25f)));
  EXPECT_TRUE(std::isnan(RT_Trunc(NAN)));
}

TEST(Numbers, RoundHalfEven) {
  // Values that do not fit int32_t, and NaN, give INT32_MIN.
  const struct {
    float in;
    int32_t out;
  } cases[] = {{0.5f, 0},   {1.5f, 2},          {2.5f, 2},        {-0.5f, 0},
               {-1.5f, -2}, {-2.5f, -2},        {2.4999f, 2},     {2.6f, 3},
               {-7.0f, -7}, {1e10f, INT32_MIN}, {NAN, INT32_MIN}, {-2147483648.0f, INT32_MIN}};
  for (auto &c : cases) EXPECT_EQ(RT_Round(c.in), c.out) << c.in;
}

TEST(Numbers, CallerRoundingModeRestored) {
  const int saved = std::fegetround();
  std::fesetround(FE_UPWARD);
  // Upward rounding would give 3.
  EXPECT_EQ(RT_Round(2.2f), 2);
  EXPECT_EQ(RT_Trunc(2.9f), 2.0f);
  EXPECT_EQ(std::fegetround(), FE_UPWARD);
  std::fesetround(saved);
}

}  // namespace
