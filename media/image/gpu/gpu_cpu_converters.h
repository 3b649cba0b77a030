// The CPU conversions that the GPU layer's two-step paths need (a format
// without a program is first converted on the CPU). The converter library
// registers them; until it does, those paths answer false.
#pragma once

class LImageBuffer;

struct LGPUCPUConverters
{
  // The general dispatch: source into destination's format and size
  // (LImageBuffer::ConvertFrom).
  bool (*convertFrom)(LImageBuffer& destination, const LImageBuffer& source) = nullptr;
  // NV12 into I420 video range (destination format set by the caller).
  bool (*nv12ToI420)(LImageBuffer& destination, const LImageBuffer& source) = nullptr;
  // B,G,R into B,G,R,A.
  bool (*bgrToBGRA)(LImageBuffer& destination, const LImageBuffer& source) = nullptr;
};

// Installs (copies) the converters; null removes them. Called once at
// start-up before images are converted on other threads.
void LGPUSetCPUConverters(const LGPUCPUConverters* converters);

bool LGPUConvertOnCPU(LImageBuffer& destination, const LImageBuffer& source);
bool LGPUConvertNV12ToI420OnCPU(LImageBuffer& destination, const LImageBuffer& source);
bool LGPUConvertBGRToBGRAOnCPU(LImageBuffer& destination, const LImageBuffer& source);
