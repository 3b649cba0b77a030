/*
 * Holds three process-wide function pointers to CPU conversions and forwards each call through one
 * of them, loading the pointer a single time so that the null test and the call use the same
 * value; an empty slot answers false.
 */
#include "media/image/gpu/gpu_cpu_converters.h"

#include <atomic>

namespace {
std::atomic<bool (*)(LImageBuffer&, const LImageBuffer&)> s_convertFrom{nullptr};
std::atomic<bool (*)(LImageBuffer&, const LImageBuffer&)> s_nv12ToI420{nullptr};
std::atomic<bool (*)(LImageBuffer&, const LImageBuffer&)> s_bgrToBGRA{nullptr};
}  // namespace

void LGPUSetCPUConverters(const LGPUCPUConverters* converters)
{
  // The three stores are separate steps, so a conversion running alongside could meet old and new
  // pointers mixed.
  s_convertFrom.store(converters ? converters->convertFrom : nullptr);
  s_nv12ToI420.store(converters ? converters->nv12ToI420 : nullptr);
  s_bgrToBGRA.store(converters ? converters->bgrToBGRA : nullptr);
}

bool LGPUConvertOnCPU(LImageBuffer& destination, const LImageBuffer& source)
{
  auto function = s_convertFrom.load();
  return function && function(destination, source);
}

bool LGPUConvertNV12ToI420OnCPU(LImageBuffer& destination, const LImageBuffer& source)
{
  auto function = s_nv12ToI420.load();
  return function && function(destination, source);
}

bool LGPUConvertBGRToBGRAOnCPU(LImageBuffer& destination, const LImageBuffer& source)
{
  auto function = s_bgrToBGRA.load();
  return function && function(destination, source);
}
