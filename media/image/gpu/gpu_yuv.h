// Colour conversion on the GPU: everything into or out of NV12 and the
// conversions between two pictures already on the GPU, as BT.601
// video-range colour-matrix programs. The converter dispatch tries
// LImageBufferConvertYUVWithMatrix first and goes on with its table when it
// declines (false).
#pragma once

#include "media/image/gpu/gpu_device.h"

class LImageBuffer;

bool LImageBufferConvertYUVWithMatrix(LImageBuffer& destination, const LImageBuffer& source);
bool LImageBufferConvertNV12ToBGRAOnGPU(LImageBuffer& destination, const LImageBuffer& source);
bool LImageBufferConvertBGRAToNV12OnGPU(LImageBuffer& destination, const LImageBuffer& source);
bool LImageBufferConvertI420ToBGRAOnGPU(LImageBuffer& destination, const LImageBuffer& source);

// The destination quad that fits a w x h source into a W x H destination
// keeping its aspect (bars above and below, or at the sides).
LGPURect LFitQuad(int sourceWidth, int sourceHeight, int destinationWidth, int destinationHeight);
