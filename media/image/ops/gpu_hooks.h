// Dispatch points for the GPU forms of the image operations.
//
// The GPU layer (media/image/gpu) registers its operations here once at
// start-up. Until it does, every GPU form answers "not available" (false) and
// the operations take their CPU paths. A GPU form that fails is not an error.
#pragma once

#include <cstdint>

class LImageBuffer;
struct LImageRotation;

struct LImageOpsGPUHooks {
  // Whether GPU processing is available at all (an accelerated renderer).
  bool (*isProcessingAvailable)() = nullptr;
  // Scales source into destination at width x height; destination ends up
  // GPU-held.
  bool (*scale)(LImageBuffer& destination, const LImageBuffer& source, int width, int height) = nullptr;
  // Quarter turn with crop into a GPU-held destination.
  bool (*rotateCrop)(const LImageRotation& rotation, LImageBuffer& destination, const LImageBuffer& source) = nullptr;
  // Flip (mode 1 horizontal, 2 vertical, 3 both) into destination, or in
  // place when destination is the source.
  bool (*flip)(uint32_t mode, LImageBuffer& destination, const LImageBuffer& source) = nullptr;
};

// Installs the hooks (null removes them). Not synchronised: called once
// before any image work runs on other threads.
void LImageOpsSetGPUHooks(const LImageOpsGPUHooks* hooks);
const LImageOpsGPUHooks* LImageOpsGetGPUHooks();

// True when GPU processing is available (a registered, answering layer).
bool LIsGPUProcessingAvailable();

// The GPU scale of the scaling dispatch: false when not available or failed.
bool LImageScaleGPU(LImageBuffer& destination, const LImageBuffer& source, int width, int height);
// The GPU flip: false when not available or failed.
bool LImageFlipGPU(uint32_t mode, LImageBuffer& destination, const LImageBuffer& source);
