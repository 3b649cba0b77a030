/*
 * Keeps one process-wide set of GPU functions and forwards scale and flip calls to it, answering
 * false while the needed entry is null.
 */
#include "media/image/ops/gpu_hooks.h"

#include "media/image/image_buffer.h"

namespace {
LImageOpsGPUHooks g_hooks;
}

// The struct is copied, so the caller's own may go away afterwards.
void LImageOpsSetGPUHooks(const LImageOpsGPUHooks* hooks) { g_hooks = hooks ? *hooks : LImageOpsGPUHooks(); }

const LImageOpsGPUHooks* LImageOpsGetGPUHooks() { return &g_hooks; }

bool LIsGPUProcessingAvailable() { return g_hooks.isProcessingAvailable && g_hooks.isProcessingAvailable(); }

bool LImageScaleGPU(LImageBuffer& destination, const LImageBuffer& source, int width, int height) {
  return g_hooks.scale && g_hooks.scale(destination, source, width, height);
}

bool LImageFlipGPU(uint32_t mode, LImageBuffer& destination, const LImageBuffer& source) {
  return g_hooks.flip && g_hooks.flip(mode, destination, source);
}
