/*
 * Builds chains that bring frames from one video format to another by wrapping a source or sink in
 * one node after another, skipping several of them when the formats already agree. On the source
 * side frames pass the nodes in the order they are added; on the sink side each new node goes in
 * front, so the last one added sees the frame first.
 */
#include "media/video/format_adapt.h"

#include <cstdlib>

#include "media/image/gpu/gpu_resize.h"
#include "media/video/fit_size_node.h"
#include "media/video/pixel_format_node.h"
#include "media/video/scale_node.h"

// Writes the alpha into the upstream's frame in place; formats other than these three pass through
// unchanged.
bool LVideoSourceOpaqueAlpha::ReadFrame(LProcessInterface* owner, LVideoFrame& frame, uint32_t waitMs) {
  if (!ReadUpstream(owner, frame, waitMs)) return false;
  LImageBuffer& image = frame.GetImage();
  const int code = image.GetPixelFormat();
  if (code != kLPixelFormatBGRA32 && code != kLPixelFormatRGBA32 && code != kLPixelFormatARGB1555) return true;
  // The loops below write through a CPU pointer, so a picture on the GPU has to be brought back
  // first.
  if (image.IsOnGPU() && !image.ReadBackFromGPU()) {
    SetError(kVideoErrorFrameFailed);
    return false;
  }
  uint8_t* data = image.GetWritableData();
  if (!data) {
    SetError(kVideoErrorFrameFailed);
    return false;
  }
  const int width = image.GetWidth(), height = image.GetHeight();
  for (int y = 0; y < height; ++y) {
    uint8_t* row = data + uint64_t(y) * image.GetStride();
    // The alpha of this 16-bit format is the top bit of the pixel, held in its second byte; the
    // 32-bit formats both keep it in the fourth.
    if (code == kLPixelFormatARGB1555) {
      for (int x = 0; x < width; ++x) row[x * 2 + 1] |= 0x80;
    } else {
      for (int x = 0; x < width; ++x) row[x * 4 + 3] = 255;
    }
  }
  return true;
}

LVideoSourcePtr LAdaptVideoSourceToFormat(LVideoSourcePtr source, const LVideoFormat& target, bool quality,
                                          bool addAlphaNode, bool storageAspect) {
  if (source.HasError()) return LVideoSourcePtr();
  const LRational targetAspect = target.GetDisplayAspectRatio();
  if (!storageAspect && !source.GetFormat().HasSquarePixels()) {
    source = LMakeSquarePixelSource(source, targetAspect.numerator, targetAspect.denominator, quality ? 1 : 0);
    if (source.HasError()) return LVideoSourcePtr();
  }
  const LVideoFormat& format = source.GetFormat();
  if (!format.IsSameSize(target) || !LImageFormat::IsSameDisplayAspectRatio(format, target)) {
    int width = target.GetWidth(), height = target.GetHeight();
    if (format.IsValid()) {
      int fitWidth = 0, fitHeight = 0;
      LFitSizeKeepAspect(format.GetWidth(), format.GetHeight(), width, height, fitWidth, fitHeight);
      // For a 1280 x 720 target, a 4:3 source fits at 960 x 720, so the width becomes 960 and the
      // height stays. A difference of one pixel is taken as rounding and scaled away instead of
      // leaving a thin black line.
      if (std::abs(fitWidth - width) > 1) width = fitWidth;
      if (std::abs(fitHeight - height) > 1) height = fitHeight;
    }
    source = LMakeScaledSource(source, width, height, quality ? 1 : 0);
  }
  if (addAlphaNode && !source.HasError()) source = LVideoSourcePtr(new LVideoSourceOpaqueAlpha(source));
  source = CreatePixelFormatSource(source, target.GetPixelFormat());
  if (source.HasError()) return LVideoSourcePtr();
  // Fills what the fit left over: 960 in 1280 leaves 160 black columns on each side.
  return LMakeCenterToSizeSource(source, target.GetWidth(), target.GetHeight());
}

LVideoSinkPtr LAdaptVideoSinkToFormat(const LVideoFormat& input, LVideoSinkPtr sink) {
  if (sink.HasError()) return LVideoSinkPtr(kVideoErrorCannotDeliver);
  // Each step compares input with the format of the sink as wrapped so far, because the node just
  // added may have changed what the front accepts.
  if (!LImageFormat::IsSameDisplayAspectRatio(input, sink.GetFormat())) sink = LMakeSquarePixelSink(input, sink);
  if (!sink.HasError() && !input.IsSameSize(sink.GetFormat()))
    sink = LMakeFitToSizeSink(input.GetWidth(), input.GetHeight(), sink);
  if (!sink.HasError() && !input.IsSamePixelFormat(sink.GetFormat()))
    sink = CreatePixelFormatSink(input.GetPixelFormat(), sink);
  if (sink.HasError()) return LVideoSinkPtr(kVideoErrorCannotDeliver);
  return sink;
}
