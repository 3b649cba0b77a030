/*
 * Fills two static tables of function pointers and hands their addresses to the converter and
 * image-operation layers, which then reach the GPU code through them. The adapters hold no logic
 * of their own beyond reshaping arguments. Installing stores the same addresses each time, so
 * repeating it changes nothing.
 */
#include "media/image/gpu/gpu_install.h"

#include "media/image/convert/convert.h"
#include "media/image/gpu/gpu_cpu_converters.h"
#include "media/image/gpu/gpu_device.h"
#include "media/image/gpu/gpu_resize.h"
#include "media/image/gpu/gpu_rotate_flip.h"
#include "media/image/gpu/gpu_texture.h"
#include "media/image/gpu/gpu_yuv.h"
#include "media/image/ops/gpu_hooks.h"
#include "media/image/ops/rotate_crop.h"

namespace {

bool ConvertFromAdapter(LImageBuffer& destination, const LImageBuffer& source)
{
  return destination.ConvertFrom(source);
}

bool ScaleAdapter(LImageBuffer& destination, const LImageBuffer& source, int width, int height)
{
  return LGPUResize(destination, source, width, height);
}

bool RotateAdapter(const LImageRotation& rotation, LImageBuffer& destination, const LImageBuffer& source)
{
  // The GPU turn takes angle and crop as separate arguments, so the angle is normalised here
  // before it is passed on.
  return LGPURotateCrop(LNormalizeAngle(rotation.angle), rotation.crop, destination, source);
}

bool FlipAdapter(uint32_t mode, LImageBuffer& destination, const LImageBuffer& source)
{
  return LGPUFlip(mode, destination, source);
}

const LGPUCPUConverters s_cpuConverters{ConvertFromAdapter, LConvertNV12ToI420, LConvertBGRToBGRA};
const LImageOpsGPUHooks s_opsHooks{LGPUProcessingAvailable, ScaleAdapter, RotateAdapter, FlipAdapter};

// Defined after both tables, so they are already initialised when this constructor passes on their
// addresses.
struct InstallAtLoad
{
  InstallAtLoad() { LGPUInstallHooks(); }
} s_installAtLoad;

}  // namespace

void LGPUInstallHooks()
{
  LGPUInstallImageHooks();
  LGPUSetCPUConverters(&s_cpuConverters);
  LImageBufferSetYUVMatrixConverter(LImageBufferConvertYUVWithMatrix);
  LImageOpsSetGPUHooks(&s_opsHooks);
}
