// Rational helpers of the AVI writer, giving the same results as libavutil's
// av_reduce / av_d2q and av_rescale_q_rnd with rounding to nearest.
#pragma once

#include <cstdint>

struct LAVIRational {
  int num;
  int den;
};

// Best rational approximation of value with terms at most max.
LAVIRational LAVIRationalFromDouble(double value, int max);
// value x from / to, rounded to nearest (halves away from zero).
int64_t LAVIRescaleNearest(int64_t value, LAVIRational from, LAVIRational to);
