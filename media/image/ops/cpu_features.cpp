/*
 * Starts from the widest instruction set the processor reports and keeps the level in use apart
 * from it, so tests can lower that level and raise it again.
 */
#include "media/image/ops/cpu_features.h"

#include <atomic>

#include "core/base/cpu_features.h"

namespace {

LSimdLevel DetectSimdLevel() {
  if (LCPUHasFeature(kLCPUFeatureAVX2)) return kSimdAVX2;
  if (LCPUHasFeature(kLCPUFeatureSSSE3)) return kSimdSSSE3;
  if (LCPUHasFeature(kLCPUFeatureSSE2)) return kSimdSSE2;
  return kSimdNone;
}

LSimdLevel HardwareLevel() {
  static const LSimdLevel level = DetectSimdLevel();
  return level;
}

std::atomic<int> &CurrentLevel() {
  static std::atomic<int> level(HardwareLevel());
  return level;
}

}  // namespace

LSimdLevel LGetSimdLevel() { return static_cast<LSimdLevel>(CurrentLevel().load(std::memory_order_relaxed)); }

void LSetSimdLevel(LSimdLevel level) {
  // Without this cap the row routines could be sent to instructions the processor lacks.
  if (level > HardwareLevel()) level = HardwareLevel();
  CurrentLevel().store(level, std::memory_order_relaxed);
}
