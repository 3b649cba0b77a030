// Brightness, contrast and gamma on the GPU: program 471 run in place over a
// B,G,R,A picture, with the same channel mapping as LImgProBCG.
#pragma once

class LImageBuffer;

// False (picture unchanged) without GPU processing, for codes other than 0,
// or when any GL step fails; the caller then applies the tone table itself.
bool LGPUApplyTone(LImageBuffer& image, int brightness, int contrast, double gamma);
