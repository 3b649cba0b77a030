/*
 * Reduces, approximates and rescales integer ratios, using 64-bit or 128-bit intermediates so that
 * products of the terms do not overflow. LRationalReduceTo is the core: division and conversion
 * from double build a wide fraction and let it find terms within a limit, and the pixel aspect
 * goes through division. Rescaling is separate, with its own exact product and explicit rounding.
 */
#include "core/base/rational.h"

#include <climits>
#include <cmath>

namespace {
int64_t Gcd(int64_t a, int64_t b) {
  while (b) {
    int64_t t = a % b;
    a = b;
    b = t;
  }
  return a;
}
int64_t Abs64(int64_t v) { return v < 0 ? -v : v; }
}  // namespace

void LRational::Reduce() {
  // The terms are widened before Abs64, so the lowest int can be negated.
  int64_t g = Gcd(Abs64(numerator), Abs64(denominator));
  if (g == 0) return;  // 0:0
  numerator = (int)(numerator / g);
  denominator = (int)(denominator / g);
}

bool LRationalReduceTo(LRational* out, int64_t num, int64_t den, int64_t max) {
  bool negative = (num < 0) != (den < 0);
  // Negating as unsigned gives the right magnitude even for INT64_MIN.
  uint64_t n = (uint64_t)(num < 0 ? -(uint64_t)num : (uint64_t)num);
  uint64_t d = (uint64_t)(den < 0 ? -(uint64_t)den : (uint64_t)den);
  uint64_t g = n, t = d;
  while (t) {
    uint64_t r = g % t;
    g = t;
    t = r;
  }
  if (g) {
    n /= g;
    d /= g;
  }
  // Convergents h(k)/k(k) of the continued fraction of n/d: prev = h(k-2),
  // cur = h(k-1).
  uint64_t pn = 0, pd = 1;  // h(-2)/k(-2)
  uint64_t cn = 1, cd = 0;  // h(-1)/k(-1)
  bool exact = true;
  if (n <= (uint64_t)max && d <= (uint64_t)max) {
    cn = n;
    cd = d;
  } else {
    while (d) {
      uint64_t a = n / d;
      uint64_t next = n - a * d;
      uint64_t hn = a * cn + pn;
      uint64_t hd = a * cd + pd;
      if (hn > (uint64_t)max || hd > (uint64_t)max) {
        // The largest semiconvergent that fits, taken when it is closer than
        // the last convergent.
        uint64_t k = a;
        // k is the largest multiplier that keeps both terms within max. For 355/113 and max 300,
        // the convergents 3/1 and 22/7 fit and 355/113 does not; k = (300 - 3) / 22 = 13 gives
        // 289/92.
        if (cn) k = ((uint64_t)max - pn) / cn;
        if (cd && ((uint64_t)max - pd) / cd < k) k = ((uint64_t)max - pd) / cd;
        // In 128 bits: n and d may take 62 bits here.
        using U128 = unsigned __int128;
        // Decides whether the semiconvergent is nearer than the last convergent. In that example 1
        // * (2 * 13 * 7 + 1) = 183 exceeds 16 * 7 = 112, so 289/92 is taken; with max 100, k is 4,
        // 57 does not exceed 112, and 22/7 stays.
        if (U128(d) * (2 * U128(k) * cd + pd) > U128(n) * cd) {
          cn = k * cn + pn;
          cd = k * cd + pd;
        }
        exact = false;
        break;
      }
      pn = cn;
      pd = cd;
      cn = hn;
      cd = hd;
      n = d;
      d = next;
    }
  }
  out->numerator = negative ? -(int)cn : (int)cn;
  out->denominator = (int)cd;
  return exact;
}

LRational LRationalDivide(LRational a, LRational b) {
  LRational r;
  LRationalReduceTo(&r, (int64_t)a.numerator * b.denominator, (int64_t)a.denominator * b.numerator, INT_MAX);
  return r;
}

LRational LRationalPixelAspect(LRational displayAspect, int width, int height) {
  LRational one = {1, 1};
  if (displayAspect.numerator == 0 || displayAspect.denominator == 0) return one;
  if (width != 0 && height != 0 &&
      (int64_t)height * displayAspect.numerator == (int64_t)width * displayAspect.denominator)
    return one;
  LRational frame = {width, height};
  // For 16:9 shown from 720 x 576 this is 9216/6480, reduced to 64/45.
  LRational r = LRationalDivide(displayAspect, frame);
  if (r.numerator > 255 || r.denominator > 255) return one;
  // A frame with a zero side has no pixel aspect (the division gives a zero
  // term); negative terms make no sense either.
  if (r.numerator <= 0 || r.denominator <= 0) return one;
  return r;
}

int LRationalScaleInt(int fallback, int value, LRational ratio) {
  if (ratio.numerator == 0 || ratio.denominator == 0) return fallback;
  int64_t v = (int64_t)value * ratio.numerator / ratio.denominator;
  if (v < 0) return 0;
  if (v > INT_MAX) return INT_MAX;
  return (int)v;
}

int64_t LRationalRescale(int64_t a, int64_t b, int64_t c, LRationalRounding rounding) {
  // INT64_MIN doubles as the error result, so callers must test for it before using the value.
  if (c <= 0 || b < 0) return INT64_MIN;
  __int128 p = __int128(a) * b;
  __int128 q = p / c;  // truncated towards zero
  __int128 r = p % c;  // same sign as p
  if (r != 0) {
    bool negative = p < 0;
    switch (rounding) {
      case kLRationalRoundZero:
        break;
      case kLRationalRoundInf:
        q += negative ? -1 : 1;
        break;
      case kLRationalRoundDown:
        if (negative) q -= 1;
        break;
      case kLRationalRoundUp:
        if (!negative) q += 1;
        break;
      case kLRationalRoundNearInf: {
        // Compares twice the remainder with c to avoid a fraction. For -7/2, q is -3 and r is -1;
        // 2 >= 2 moves q away from zero to -4.
        __int128 twice = (r < 0 ? -r : r) * 2;
        if (twice >= c) q += negative ? -1 : 1;
        break;
      }
    }
  }
  if (q > INT64_MAX || q < INT64_MIN) return INT64_MIN;
  return int64_t(q);
}

int64_t LRationalRescaleQ(int64_t a, LRational from, LRational to, LRationalRounding rounding) {
  // Cross-multiplies the units: 40 in units of 1/1000 becomes 40 * 90000 / 1000 = 3600 in units of
  // 1/90000.
  return LRationalRescale(a, int64_t(from.numerator) * to.denominator, int64_t(to.numerator) * from.denominator, rounding);
}

LRational LRationalFromDouble(double d, int max) {
  LRational r = {0, 0};
  if (std::isnan(d)) return r;
  if (std::fabs(d) > double(INT_MAX) + 3.0) return LRational{d < 0 ? -1 : 1, 0};
  int exponent = 0;
  std::frexp(d, &exponent);
  exponent = exponent - 1 > 0 ? exponent - 1 : 0;
  // The denominator is a power of two chosen so that the numerator stays below 2^63. For 3.0 the
  // exponent becomes 1, giving 3 * 2^61 over 2^61, which reduces to 3/1.
  const int64_t den = int64_t(1) << (62 - exponent);
  const int64_t num = int64_t(std::floor(d * double(den) + 0.5));
  LRationalReduceTo(&r, num, den, max);
  // A small max can round a nonzero value to a zero term: 0.001 with max 100 gives 0/1. The second
  // try with INT_MAX gives 1/1000, so the terms may then exceed max.
  if ((!r.numerator || !r.denominator) && d != 0 && max > 0 && max < INT_MAX) LRationalReduceTo(&r, num, den, INT_MAX);
  return r;
}
