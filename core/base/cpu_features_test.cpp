#include "core/base/cpu_features.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

namespace {

constexpr uint32_t kAll =
    kLCPUFeatureSSE2 | kLCPUFeatureSSSE3 | kLCPUFeatureAVX | kLCPUFeatureAVX2 | kLCPUFeatureFMA;

TEST(CPUFeatures, MaskTable) {
  const struct {
    uint32_t detected;
    const char* mask;
    uint32_t expected;
  } cases[] = {
      {kAll, nullptr, kAll},
      {kAll, "", kAll},
      {kAll, "none", 0},
      {kAll, "sse2,ssse3", kLCPUFeatureSSE2 | kLCPUFeatureSSSE3},
      {kAll, "-avx2,-fma", kLCPUFeatureSSE2 | kLCPUFeatureSSSE3 | kLCPUFeatureAVX},
      {kAll, "avx2, fma,-fma", kLCPUFeatureAVX2},
      // A mask never adds what the processor lacks.
      {kLCPUFeatureSSE2, "sse2,avx2", kLCPUFeatureSSE2},
      // Unknown names are ignored; the known ones still count.
      {kAll, "sse9,avx", kLCPUFeatureAVX},
      {kAll, "-avx512", kAll},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(LCPUMaskFeatures(c.detected, c.mask), c.expected) << (c.mask ? c.mask : "(null)");
  }
}

TEST(CPUFeatures, ProcessorAnswersConsistently) {
  const uint32_t detected = LCPUDetectFeatures();
#if defined(__x86_64__)
  // Every x86-64 processor has SSE2.
  EXPECT_TRUE(detected & kLCPUFeatureSSE2);
#endif
  // AVX2 and FMA are never usable where AVX (its registers) is not.
  if (detected & (kLCPUFeatureAVX2 | kLCPUFeatureFMA)) {
    EXPECT_TRUE(detected & kLCPUFeatureAVX);
  }
  // What the program may use is what the processor has, masked by the
  // environment (ctest runs this program once more with everything masked).
  const char* mask = getenv("MOVRA_CPU_FEATURES");
  EXPECT_EQ(LCPUGetFeatures(), LCPUMaskFeatures(detected, mask));
  if (mask && strcmp(mask, "none") == 0) {
    EXPECT_EQ(LCPUGetFeatures(), 0u);
  }
}

}  // namespace
