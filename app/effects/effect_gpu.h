// The GPU programs of the live effects (black and white, sepia, hue,
// saturation, chroma key) beside the layer's own negative and tone sets.
// Each runs in place over a B,G,R,A picture that is already held on the
// GPU; a picture in memory is left to the CPU loops, so a chain of frames
// in memory never moves to the GPU and back for one effect.
#pragma once

#include <cstdint>

class LImageBuffer;
class LGPUProgramSet;
class LColorMatrix;

LGPUProgramSet& LGPUBlackAndWhiteSet();  // 478
LGPUProgramSet& LGPUSepiaSet();          // 569
LGPUProgramSet& LGPUHueSet();            // 516
LGPUProgramSet& LGPUSaturationSet();     // 565
LGPUProgramSet& LGPUChromaKeySet();      // 486

// False (picture unchanged) unless GPU processing is available, the picture
// is held on the GPU in pixel format 0 and the program ran.
bool LGPURunEffect(LGPUProgramSet& set, const LColorMatrix& uniforms, LImageBuffer& image);
bool LGPUNegative(LImageBuffer& image);
bool LGPUApplyToneOnGPU(LImageBuffer& image, int brightness, int contrast, double gamma);
