/*
 * Picks the table of row routines by SIMD level and output size. The level in use is one
 * process-wide atomic, filled by detection on first use or set by a caller; lookups that take no
 * level read it.
 */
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

// By [streaming][level].
const LConvertRowKernels* const kTables[2][3] = {
    {&kLConvertRowKernelsC, &kLConvertRowKernelsSSSE3, &kLConvertRowKernelsAVX2},
    {&kLConvertRowKernelsC, &kLConvertRowKernelsSSSE3Streaming, &kLConvertRowKernelsAVX2Streaming}};

// A level outside 0 to 2 falls back to the C++ table, which keeps the index in range.
const LConvertRowKernels& TableOf(int level, bool streaming) {
  return *kTables[streaming][level >= kLConvertSIMDNone && level <= kLConvertSIMDAVX2 ? level : kLConvertSIMDNone];
}

int LevelInUse() {
  int level = g_level.load(std::memory_order_relaxed);
  if (level == -2) {
    level = LGetSupportedConvertSIMDLevel();
    g_level.store(level, std::memory_order_relaxed);
  }
  return level;
}

}  // namespace

int LGetSupportedConvertSIMDLevel() {
  static const int level = DetectLevel();
  return level;
}

const LConvertRowKernels& LGetConvertRowKernelsOfLevel(int level) { return TableOf(level, false); }

const LConvertRowKernels& LGetStreamingConvertRowKernelsOfLevel(int level) { return TableOf(level, true); }

void LSetConvertSIMDLevel(int level) {
  const int supported = LGetSupportedConvertSIMDLevel();
  // With only SSSE3 present, 2 becomes 1; -1 becomes the best level.
  if (level < 0 || level > supported) level = supported;
  g_level.store(level, std::memory_order_relaxed);
}

const LConvertRowKernels& LGetConvertRowKernels() { return TableOf(LevelInUse(), false); }

const LConvertRowKernels& LGetConvertRowKernelsForOutput(size_t destinationBytes) {
  // At 4 bytes per pixel, 1920 x 1080 is 8,294,400 bytes, below the 16,777,216 limit; 3840 x 2160
  // is above it.
  return TableOf(LevelInUse(), destinationBytes >= kLConvertStreamingBytes);
}
