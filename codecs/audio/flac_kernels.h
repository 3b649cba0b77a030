// Hot loops of the lossless frame encoder: the autocorrelation of a
// windowed block and the residual of a fixed-point linear prediction. A
// plain reference and an AVX2 version chosen at run time; both give the
// same bits (the sums of each lag run in the same order, without fused
// multiply-adds, and the prediction is exact integer arithmetic).
#pragma once

#include <cstdint>

// r[j] = sum over k of x[k] x[k + j] for j = 0..maxLag (at most 32), each
// sum taken in ascending k, starting from 0.
using LFlacAutocorrelationFn = void (*)(const double* x, int n, int maxLag, double* r);
// e[t] = x[t] - ((sum of c[j] x[t - j], j = 1..order) >> shift) for t =
// order..n-1 (arithmetic shift); answers the sum of |e[t]|. Values of x
// within 25 bits, coefficients within 15 bits, order 1 to 32.
using LFlacResidualFn = uint64_t (*)(const int32_t* x, int n, const int32_t* c, int order, int shift, int64_t* e);

struct LFlacKernels {
  const char* name;
  LFlacAutocorrelationFn autocorrelation;
  LFlacResidualFn residual;
};

enum LFlacSIMDLevel : int { kLFlacSIMDNone = 0, kLFlacSIMDAVX2 = 1 };

const LFlacKernels& LFlacGetKernelsOfLevel(int level);
// The best level the processor has, or the one set by LFlacSetSIMDLevel.
const LFlacKernels& LFlacGetKernels();
int LFlacGetSupportedSIMDLevel();
void LFlacSetSIMDLevel(int level);  // -1 restores the best level

// The references.
void LFlacAutocorrelation_C(const double* x, int n, int maxLag, double* r);
uint64_t LFlacResidual_C(const int32_t* x, int n, const int32_t* c, int order, int shift, int64_t* e);
extern const LFlacKernels kLFlacKernelsAVX2;
