#include "media/video/scale_node.h"

#include <cstdlib>

#include "core/base/rational.h"
#include "media/image/ops/image_resize.h"
#include "media/image/ops/resize_i420.h"
#include "media/image/ops/scale_dispatch.h"
#include "media/video/pixel_format_node.h"

namespace {

bool IsYUV(int code) { return code >= 8 && code <= 11; }
int RoundUpEven(int v) { return (v + 1) & ~1; }

}  // namespace

LVideoSourceScale::LVideoSourceScale(const LVideoSourcePtr& upstream, int width, int height, int quality)
    : LVideoSourceFilter(upstream), m_width(width), m_height(height), m_quality(quality) {
  m_format.Set(m_format.GetPixelFormat(), width, height);
}

bool LScaleNodePicture(LImageBuffer& scaled, const LImageBuffer& image, int width, int height, bool smooth,
                       LImageBufferPool& pool, LImageScaler& scaler) {
  LImageFormat target = image.GetFormat();
  target.Set(image.GetPixelFormat(), width, height);
  if (image.IsOnGPU()) {
    scaled.SetFormat(target);
  } else if (!pool.Allocate(scaled, target)) {
    return false;
  }
  if (smooth)
    LImageBufferScaleIntoSmooth(scaled, image, &scaler);
  else if (!LImageBufferScaleInto(scaled, image, &scaler))
    return false;
  return scaled.IsValid() && scaled.GetWidth() == width && scaled.GetHeight() == height;
}

bool LVideoSourceScale::ReadFrame(LProcessInterface* owner, LVideoFrame& frame, uint32_t waitMs) {
  // Only the upstream's own list counts.
  frame.GetDamage().SetWhole();
  if (!ReadUpstream(owner, frame, waitMs)) return false;
  LImageBuffer& image = frame.GetImage();
  LVideoFrameDamage& damage = frame.GetDamage();
  const void* upstream = m_upstream.Get();
  const bool described = damage.producer != nullptr && damage.producer == upstream;
  if (image.GetWidth() == m_width && image.GetHeight() == m_height) {
    m_kept.Reset();
    m_keptSerial = 0;
    if (described) damage.producer = this;
    return true;
  }
  if (described && damage.count == 0 && damage.AppliesAfter(upstream, m_keptSerial) && m_kept.IsValid() &&
      m_kept.GetPixelFormat() == image.GetPixelFormat() && !image.IsOnGPU()) {
    // Nothing changed: the same picture scales to the same picture.
    if (!image.ShareFrom(m_kept)) {
      m_error = kVideoErrorFrameFailed;
      return false;
    }
    m_keptSerial = damage.serial;
    damage.producer = this;
    return true;
  }
  LImageBuffer scaled;
  if (!LScaleNodePicture(scaled, image, m_width, m_height, m_quality != 0, m_pool, m_scaler)) {
    m_error = kVideoErrorFrameFailed;
    return false;
  }
  if (described && damage.serial != 0 && !scaled.IsOnGPU() && m_kept.ShareFrom(scaled)) {
    // The changed rows are not followed through the filter: the scaled
    // frame counts as wholly changed, but the next unchanged one is free.
    m_keptSerial = damage.serial;
    damage.count = -1;
    damage.producer = this;
  } else {
    m_kept.Reset();
    m_keptSerial = 0;
    damage.SetWhole();
  }
  image.TakeFrom(scaled);
  return true;
}

LVideoSinkScale::LVideoSinkScale(int width, int height, const LVideoSinkPtr& downstream)
    : LVideoSinkFilter(downstream) {
  m_format.Set(m_format.GetPixelFormat(), width, height);
}

bool LVideoSinkScale::WriteFrame(const LVideoFrame& frame) {
  const LImageBuffer& image = frame.GetImage();
  const LVideoFormat& to = m_downstream.GetFormat();
  if (image.IsSameSize(to)) return WriteDownstream(frame);
  const int code = image.GetPixelFormat();
  if (code != to.GetPixelFormat() || (!(code >= 0 && code <= 5) && code != 9)) {
    m_error = kVideoErrorCannotDeliver;
    return false;
  }
  LImageBuffer& work = m_work.GetImage();
  if (!work.IsValid() || work.GetPixelFormat() != code || !work.IsSameSize(to)) {
    LImageFormat target = to.GetImageFormat();
    target.Set(code, to.GetWidth(), to.GetHeight());
    if (!m_work.Allocate(target, frame.GetTime(), true)) {
      m_error = kVideoErrorOutOfMemory;
      return false;
    }
  }
  m_work.SetTime(frame.GetTime());
  m_work.SetFlags(frame.GetFlags());
  const uint8_t* table = LGetReciprocal255Table();
  bool ok;
  if (code == 0)
    ok = LImageResize(nullptr, work, image, m_scaler.GetPackedPlan()) == 0;
  else if (code == 9)
    ok = (LImageResizeI420(table, work, image, m_scaler.GetI420Plan()), true);
  else
    ok = LImageResizeByFormat(work, image, table, m_scaler.GetPackedPlan()) == 0;
  if (!ok) {
    m_error = kVideoErrorFrameFailed;
    return false;
  }
  return WriteDownstream(m_work);
}

LVideoSourcePtr LMakeScaledSource(const LVideoSourcePtr& source, int width, int height, int quality) {
  if (source.HasError()) return LVideoSourcePtr();
  LVideoSourcePtr upstream = source;
  const LPixelFormat code = source.GetFormat().GetPixelFormat();
  if (IsYUV(code)) {
    width = RoundUpEven(width);
    height = RoundUpEven(height);
  }
  if (code == kLPixelFormatYUY2) upstream = CreatePixelFormatSource(source, kLPixelFormatI420);
  return LVideoSourcePtr(new LVideoSourceScale(upstream, width, height, quality));
}

LVideoSinkPtr LMakeScaledSink(int width, int height, const LVideoSinkPtr& sink) {
  if (sink.HasError()) return LVideoSinkPtr(kVideoErrorCannotDeliver);
  LVideoSinkPtr downstream = sink;
  const LPixelFormat code = sink.GetFormat().GetPixelFormat();
  // Sinks of YUV and the other codes above 7 but I420 take B,G,R,A frames.
  if (code > kLPixelFormatOther32 && code != kLPixelFormatI420)
    downstream = CreatePixelFormatSink(kLPixelFormatBGRA32, sink);
  return LVideoSinkPtr(new LVideoSinkScale(width, height, downstream));
}

LVideoSourcePtr LMakeSquarePixelSource(const LVideoSourcePtr& source, int num, int den, int quality) {
  if (source.HasError()) return LVideoSourcePtr();
  const LVideoFormat& format = source.GetFormat();
  const int width = std::abs(format.GetWidth());
  const int height = std::abs(format.GetHeight());
  LRational aspect{num, den};
  if (num == 0 && den == 0) aspect = format.GetDisplayAspectRatio();
  if (aspect.numerator == 0 || aspect.denominator == 0) return LVideoSourcePtr();
  const int wide = LRationalScaleInt(height, height, aspect);
  int newWidth, newHeight;
  if (width < wide) {
    newWidth = wide;
    newHeight = height;
  } else {
    newWidth = width;
    newHeight = LRationalScaleInt(width, width, LRational{aspect.denominator, aspect.numerator});
  }
  newWidth = RoundUpEven(newWidth);
  newHeight = RoundUpEven(newHeight);
  LVideoSourcePtr result = source;
  if (newWidth != width || newHeight != height) result = LMakeScaledSource(source, newWidth, newHeight, quality);
  result.GetFormat().SetSquarePixels();
  return result;
}

LVideoSinkPtr LMakeSquarePixelSink(const LImageFormat& format, const LVideoSinkPtr& sink) {
  if (sink.HasError()) return LVideoSinkPtr(kVideoErrorCannotDeliver);
  if (sink.GetFormat().HasSquarePixels()) return sink;
  const LVideoFormat& to = sink.GetFormat();
  const int width = LRationalScaleInt(to.GetWidth(), to.GetHeight(), format.GetDisplayAspectRatio());
  LVideoSinkPtr result = sink;
  if (width != to.GetWidth()) result = LMakeScaledSink(width, to.GetHeight(), sink);
  result.GetFormat().SetSquarePixels();
  return result;
}
