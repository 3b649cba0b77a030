// The one probe of the processor's vector instructions. Every choice between
// a plain routine and its SIMD twin asks here.
//
// MOVRA_CPU_FEATURES in the environment narrows what the program may use
// (tests run the plain or narrower paths on any machine): a comma-separated
// list of feature names (sse2, ssse3, avx, avx2, fma). Plain names allow only
// those, "-name" masks one off, "none" allows none. It can never add what the
// processor lacks.
#pragma once

#include <cstdint>

enum LCPUFeature : uint32_t {
  kLCPUFeatureSSE2 = 1u << 0,
  kLCPUFeatureSSSE3 = 1u << 1,
  kLCPUFeatureAVX = 1u << 2,
  kLCPUFeatureAVX2 = 1u << 3,
  kLCPUFeatureFMA = 1u << 4,
};

// What this processor and the operating system support, unmasked.
uint32_t LCPUDetectFeatures();
// detected narrowed by a mask text in the MOVRA_CPU_FEATURES form (null: no
// mask). Unknown names are reported on stderr and ignored.
uint32_t LCPUMaskFeatures(uint32_t detected, const char* mask);
// The features the program may use: detected, masked by MOVRA_CPU_FEATURES.
// Decided once per process.
uint32_t LCPUGetFeatures();
inline bool LCPUHasFeature(LCPUFeature feature) { return (LCPUGetFeatures() & feature) != 0; }
