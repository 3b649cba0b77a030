/*
 * Checks the rational helpers against literal cases, mostly at the edges: zero terms, negative
 * signs, results too large for an int. Each table row is an input and the exact terms expected
 * back, so an equal but unreduced ratio fails.
 */
#include "core/base/rational.h"

#include <gtest/gtest.h>

#include <climits>

namespace {

TEST(Rational, Reduce) {
  struct {
    // A zero denominator survives reduction with only the sign kept above it: 5/0 becomes 1/0, and
    // 0/0 stays as it is.
    LRational in, out;
  } cases[] = {{{6, 4}, {3, 2}}, {{5, 0}, {1, 0}}, {{0, 0}, {0, 0}}, {{0, 7}, {0, 1}},
               {{-6, 4}, {-3, 2}}, {{-5, 0}, {-1, 0}}, {{1920, 1080}, {16, 9}}, {{INT_MAX, INT_MAX}, {1, 1}}};
  for (auto c : cases) {
    LRational r = c.in;
    r.Reduce();
    EXPECT_EQ(r.numerator, c.out.numerator) << c.in.numerator << ":" << c.in.denominator;
    EXPECT_EQ(r.denominator, c.out.denominator);
  }
}

TEST(Rational, ReduceToBoundedTermsFindsClosestRatio) {
  LRational r;
  EXPECT_TRUE(LRationalReduceTo(&r, 30000, 1001, 100000));
  EXPECT_EQ(r, (LRational{30000, 1001}));
  // pi to 1e9 precision with terms below 1000 gives 355/113.
  EXPECT_FALSE(LRationalReduceTo(&r, 3141592654LL, 1000000000LL, 1000));
  EXPECT_EQ(r, (LRational{355, 113}));
  // With terms capped at 255, 1/3000 lies nearer to 0 than to 1/255, so 0/1 is expected, and false
  // because the ratio is not exact.
  EXPECT_FALSE(LRationalReduceTo(&r, 1, 3000, 255));
  EXPECT_EQ(r, (LRational{0, 1}));
  EXPECT_TRUE(LRationalReduceTo(&r, -4, 6, INT_MAX));
  EXPECT_EQ(r, (LRational{-2, 3}));
  // Terms above INT_MAX are brought back into range.
  LRational q = LRationalDivide({INT_MAX, 1}, {1, INT_MAX});
  // The exact quotient is INT_MAX squared, which no int holds, so only range and sign are checked.
  EXPECT_LE(q.numerator, INT_MAX);
  EXPECT_GT(q.numerator, 0);
  EXPECT_EQ(q.denominator, 1);
}

TEST(Rational, PixelAspect) {
  struct {
    LRational display;
    int w, h;
    LRational out;
  } cases[] = {
      {{16, 9}, 720, 576, {64, 45}}, {{4, 3}, 720, 540, {1, 1}},  {{16, 9}, 1, 1000, {1, 1}},
      {{4, 3}, 720, 480, {8, 9}},    {{0, 1}, 720, 576, {1, 1}},  {{16, 0}, 720, 576, {1, 1}},
      {{16, 9}, 0, 0, {1, 1}},       {{16, 9}, 1920, 1080, {1, 1}},
  };
  for (auto c : cases) {
    LRational r = LRationalPixelAspect(c.display, c.w, c.h);
    EXPECT_EQ(r, c.out) << c.display.numerator << ":" << c.display.denominator << " " << c.w << "x" << c.h
                        << " gave " << r.numerator << ":" << r.denominator;
  }
}

TEST(Rational, ScaleInt) {
  // 1920 * 9 / 16 is 1080. The first argument comes back when either term of the ratio is zero.
  EXPECT_EQ(LRationalScaleInt(7, 1920, {9, 16}), 1080);
  EXPECT_EQ(LRationalScaleInt(7, 1920, {0, 1}), 7);
  EXPECT_EQ(LRationalScaleInt(7, 1920, {1, 0}), 7);
  EXPECT_EQ(LRationalScaleInt(7, 1920, {-1, 2}), 0);
  // 2.5 gives 2, not 3.
  EXPECT_EQ(LRationalScaleInt(7, 5, {1, 2}), 2);
  EXPECT_EQ(LRationalScaleInt(7, INT_MAX, {INT_MAX, 1}), INT_MAX);
}

}  // namespace
