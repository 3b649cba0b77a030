// Integer ratios: pixel aspect ratios, frame rates, frame-size scaling.
#pragma once

#include <cstdint>

struct LRational {
  int numerator;
  int denominator;

  // Divides both terms by their greatest common divisor. With denominator 0
  // and a numerator n other than 0 the ratio becomes 1:0; 0:0 stays. The
  // signs are kept as they are (6:-4 gives 3:-2).
  void Reduce();
};

inline bool operator==(const LRational& a, const LRational& b) {
  return a.numerator == b.numerator && a.denominator == b.denominator;
}

// Reduces num/den to the closest ratio whose terms are at most max (the
// best rational approximation by continued fractions when the exact ratio
// does not fit). The sign goes to the numerator. Returns true when the
// result is exact.
bool LRationalReduceTo(LRational* out, int64_t num, int64_t den, int64_t max);

// Rounding of LRationalRescale, numbered as libavutil numbers its own.
enum LRationalRounding : int {
  kLRationalRoundZero = 0,     // towards zero
  kLRationalRoundInf = 1,      // away from zero
  kLRationalRoundDown = 2,     // towards minus infinity
  kLRationalRoundUp = 3,       // towards plus infinity
  kLRationalRoundNearInf = 5,  // to nearest, halfway cases away from zero
};

// a * b / c computed exactly and rounded; INT64_MIN when c <= 0, b < 0 or the
// result does not fit.
int64_t LRationalRescale(int64_t a, int64_t b, int64_t c, LRationalRounding rounding);
// a from units of from seconds to units of to seconds.
int64_t LRationalRescaleQ(int64_t a, LRational from, LRational to, LRationalRounding rounding);
// The fraction closest to d with both terms at most max (0/0 for NaN, +-1/0
// beyond the int range).
LRational LRationalFromDouble(double d, int max);

// a / b, reduced with terms of at most 2147483647.
LRational LRationalDivide(LRational a, LRational b);

// The pixel aspect ratio with which a width x height frame shows with the
// display aspect displayAspect. 1:1 when displayAspect has a zero term, when
// the frame already has that shape, or when a term of the result is above
// 255.
LRational LRationalPixelAspect(LRational displayAspect, int width, int height);

// value * numerator / denominator in 64 bits, truncated toward zero; 0 when
// negative (or above INT_MAX: the largest int); fallback when a term is 0.
int LRationalScaleInt(int fallback, int value, LRational ratio);
