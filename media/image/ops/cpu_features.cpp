#include "media/image/ops/cpu_features.h"

#include <atomic>
#include <cstdlib>

namespace {

LSimdLevel DetectSimdLevel() {
  __builtin_cpu_init();
  if (__builtin_cpu_supports("avx2")) return kSimdAVX2;
  if (__builtin_cpu_supports("ssse3")) return kSimdSSSE3;
  if (__builtin_cpu_supports("sse2")) return kSimdSSE2;
  return kSimdNone;
}

LSimdLevel HardwareLevel() {
  static const LSimdLevel level = DetectSimdLevel();
  return level;
}

LSimdLevel InitialLevel() {
  const char *forced = getenv("MOVRA_SIMD");
  if (forced && forced[0] == '0') return kSimdNone;
  return HardwareLevel();
}

std::atomic<int> &CurrentLevel() {
  static std::atomic<int> level(InitialLevel());
  return level;
}

}  // namespace

LSimdLevel LGetSimdLevel() { return static_cast<LSimdLevel>(CurrentLevel().load(std::memory_order_relaxed)); }

void LSetSimdLevel(LSimdLevel level) {
  if (level > HardwareLevel()) level = HardwareLevel();
  CurrentLevel().store(level, std::memory_order_relaxed);
}
