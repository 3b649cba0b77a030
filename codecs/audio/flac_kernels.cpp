/*
 * Holds the portable loops and picks at run time which kernel table callers get. LFlacGetKernels
 * returns the table for the level cached in g_level, which detection fills on first use and
 * LFlacSetSIMDLevel overwrites.
 */
#include "codecs/audio/flac_kernels.h"

#include <atomic>

#include "core/base/cpu_features.h"

namespace {

// -2: not yet detected.
std::atomic<int> g_level{-2};

int DetectLevel() { return LCPUHasFeature(kLCPUFeatureAVX2) ? kLFlacSIMDAVX2 : kLFlacSIMDNone; }

const LFlacKernels kLFlacKernelsC = {"C", LFlacAutocorrelation_C, LFlacResidual_C};

}  // namespace

void LFlacAutocorrelation_C(const double* x, int n, int maxLag, double* r) {
  for (int j = 0; j <= maxLag; j++) {
    double sum = 0;
    for (int k = 0; k + j < n; k++) sum += x[k] * x[k + j];
    r[j] = sum;
  }
}

uint64_t LFlacResidual_C(const int32_t* x, int n, const int32_t* c, int order, int shift, int64_t* e) {
  uint64_t total = 0;
  for (int t = order; t < n; t++) {
    int64_t sum = 0;
    for (int j = 1; j <= order; j++) sum += int64_t(c[j]) * x[t - j];
    e[t] = x[t] - (sum >> shift);
    total += uint64_t(e[t] < 0 ? -e[t] : e[t]);
  }
  return total;
}

int LFlacGetSupportedSIMDLevel() {
  static const int level = DetectLevel();
  return level;
}

// Does not look at the processor: a caller asking for AVX2 here must first have checked
// LFlacGetSupportedSIMDLevel.
const LFlacKernels& LFlacGetKernelsOfLevel(int level) {
  return level == kLFlacSIMDAVX2 ? kLFlacKernelsAVX2 : kLFlacKernelsC;
}

void LFlacSetSIMDLevel(int level) {
  const int supported = LFlacGetSupportedSIMDLevel();
  // Both -1 and a level above the supported one become the detected level, so the cache cannot
  // select instructions the processor lacks.
  if (level < 0 || level > supported) level = supported;
  g_level.store(level, std::memory_order_relaxed);
}

const LFlacKernels& LFlacGetKernels() {
  int level = g_level.load(std::memory_order_relaxed);
  if (level == -2) {
    level = LFlacGetSupportedSIMDLevel();
    g_level.store(level, std::memory_order_relaxed);
  }
  return LFlacGetKernelsOfLevel(level);
}
