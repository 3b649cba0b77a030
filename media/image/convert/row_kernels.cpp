#include "media/image/convert/row_kernels.h"

#include <atomic>

#include "core/base/cpu_features.h"

namespace {

// -2: not yet detected; otherwise the level in use.
std::atomic<int> g_level{-2};

int DetectLevel() {
  if (LCPUHasFeature(kLCPUFeatureAVX2)) return kLConvertSIMDAVX2;
  if (LCPUHasFeature(kLCPUFeatureSSSE3)) return kLConvertSIMDSSSE3;
  return kLConvertSIMDNone;
}

}  // namespace

int LGetSupportedConvertSIMDLevel() {
  static const int level = DetectLevel();
  return level;
}

const LConvertRowKernels& LGetConvertRowKernelsOfLevel(int level) {
  switch (level) {
    case kLConvertSIMDAVX2:
      return kLConvertRowKernelsAVX2;
    case kLConvertSIMDSSSE3:
      return kLConvertRowKernelsSSSE3;
    default:
      return kLConvertRowKernelsC;
  }
}

void LSetConvertSIMDLevel(int level) {
  const int supported = LGetSupportedConvertSIMDLevel();
  if (level < 0 || level > supported) level = supported;
  g_level.store(level, std::memory_order_relaxed);
}

const LConvertRowKernels& LGetConvertRowKernels() {
  int level = g_level.load(std::memory_order_relaxed);
  if (level == -2) {
    level = LGetSupportedConvertSIMDLevel();
    g_level.store(level, std::memory_order_relaxed);
  }
  return LGetConvertRowKernelsOfLevel(level);
}
