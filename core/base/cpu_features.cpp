/*
 * Finds the processor's vector features and narrows them by a mask text. Detection yields a set of
 * bits; the mask is parsed into bits to allow and bits to remove, and both are applied to that
 * set. The result is kept for the life of the process, so changing the environment variable later
 * has no effect.
 */
#include "core/base/cpu_features.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

struct FeatureName {
  const char* name;
  LCPUFeature feature;
};

constexpr FeatureName kNames[] = {
    {"sse2", kLCPUFeatureSSE2}, {"ssse3", kLCPUFeatureSSSE3}, {"avx", kLCPUFeatureAVX},
    {"avx2", kLCPUFeatureAVX2}, {"fma", kLCPUFeatureFMA},
};

// The feature bit of a name of the given length; 0 when unknown.
uint32_t FeatureOfName(const char* name, size_t length) {
  for (const FeatureName& entry : kNames) {
    // name points into the mask and does not end at length. Without the length test, "ss" would
    // match "sse2".
    if (strlen(entry.name) == length && strncmp(entry.name, name, length) == 0) return entry.feature;
  }
  return 0;
}

}  // namespace

uint32_t LCPUDetectFeatures() {
  uint32_t features = 0;
#if defined(__x86_64__) || defined(__i386__)
  __builtin_cpu_init();
  if (__builtin_cpu_supports("sse2")) features |= kLCPUFeatureSSE2;
  if (__builtin_cpu_supports("ssse3")) features |= kLCPUFeatureSSSE3;
  if (__builtin_cpu_supports("avx")) features |= kLCPUFeatureAVX;
  if (__builtin_cpu_supports("avx2")) features |= kLCPUFeatureAVX2;
  if (__builtin_cpu_supports("fma")) features |= kLCPUFeatureFMA;
#endif
  return features;
}

uint32_t LCPUMaskFeatures(uint32_t detected, const char* mask) {
  if (!mask) return detected;
  uint32_t allowed = 0, removed = 0;
  bool listed = false;
  for (const char* p = mask; *p;) {
    const size_t length = strcspn(p, ", ");
    if (length > 0) {
      const bool off = p[0] == '-';
      const char* name = off ? p + 1 : p;
      const size_t nameLength = off ? length - 1 : length;
      const uint32_t feature = FeatureOfName(name, nameLength);
      // "none" is not in the table, so it must be caught before the branch for unknown names. It
      // allows no bit but still counts as a list.
      if (!off && nameLength == 4 && strncmp(name, "none", 4) == 0) {
        listed = true;
      } else if (feature == 0) {
        fprintf(stderr, "MOVRA_CPU_FEATURES: unknown feature \"%.*s\" ignored\n", int(nameLength), name);
      } else if (off) {
        removed |= feature;
      } else {
        allowed |= feature;
        listed = true;
      }
    }
    p += length;
    if (*p) p++;
  }
  // With no plain name listed, everything starts out allowed. Removal wins in any order: "avx2,
  // fma,-fma" leaves only avx2.
  return detected & (listed ? allowed : ~0u) & ~removed;
}

uint32_t LCPUGetFeatures() {
  // A local static is initialised once, even when several threads make the first call together.
  static const uint32_t features = LCPUMaskFeatures(LCPUDetectFeatures(), getenv("MOVRA_CPU_FEATURES"));
  return features;
}
