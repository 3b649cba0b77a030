/*
 * Brings video frames to a fixed size, either scaled with their aspect ratio kept and black bars
 * added, or unscaled and centred, with the overhang cut off. The sources pull a frame from
 * upstream and swap its picture in place; the centring sink draws into a work frame of its own and
 * pushes that on. A node announces its output format when it is built, so the per-frame code has
 * to deliver just that, which is why YUY2 turns into I420 in both places. The LMake functions
 * check their neighbour for errors first and chain the nodes, leaving out those that would change
 * nothing.
 */
#include "media/video/fit_size_node.h"

#include <cstdlib>

#include "media/image/gpu/gpu_resize.h"
#include "media/image/ops/copy_rect_fill.h"
#include "media/image/ops/scale_dispatch.h"
#include "media/video/pixel_format_node.h"
#include "media/video/scale_node.h"

namespace {

// YUY2 frames become I420 (a picture of the node's pool) before any
// geometry work.
bool ConvertYUY2(LImageBuffer& image, LImageBufferPool& pool) {
  if (image.GetPixelFormat() != kLPixelFormatYUY2) return true;
  LImageFormat target = image.GetFormat();
  target.Set(kLPixelFormatI420, image.GetWidth(), image.GetHeight());
  // The conversion goes into a separate picture, so image is still whole when a step fails.
  LImageBuffer converted;
  if (!pool.Allocate(converted, target) || !converted.IsValid() || !converted.ConvertFrom(image)) return false;
  image.TakeFrom(converted);
  return true;
}

// A width x height picture of image's code from the node's pool, with image
// placed at (x, y) on black, replaces image.
bool PlaceOnBlack(LImageBuffer& image, int width, int height, int x, int y, LImageBufferPool& pool) {
  LImageFormat target = image.GetFormat();
  target.Set(image.GetPixelFormat(), width, height);
  LImageBuffer placed;
  // The copy returns 0 on success. A negative x or y is allowed and cuts off the picture's left or
  // top, which the centring source relies on.
  if (!pool.Allocate(placed, target) || !placed.IsValid() || LImageCopyRectPlaced(placed, image, x, y, true) != 0)
    return false;
  image.TakeFrom(placed);
  return true;
}

}  // namespace

LVideoSourceFitToSize::LVideoSourceFitToSize(const LVideoSourcePtr& upstream, int width, int height, bool smooth)
    : LVideoSourceFilter(upstream), m_width(width), m_height(height), m_smooth(smooth) {
  // Announces what ReadFrame will hand out: the upstream code, except that YUY2 is given as I420.
  int code = m_format.GetPixelFormat();
  if (code == kLPixelFormatYUY2) code = kLPixelFormatI420;
  m_format.Set(code, width, height);
}

bool LVideoSourceFitToSize::ReadFrame(LProcessInterface* owner, LVideoFrame& frame, uint32_t waitMs) {
  if (!ReadUpstream(owner, frame, waitMs)) return false;
  if (!m_format.IsValid()) {
    m_error = kVideoErrorCannotDeliver;
    return false;
  }
  LImageBuffer& image = frame.GetImage();
  if (!ConvertYUY2(image, m_pool)) {
    m_error = kVideoErrorFrameFailed;
    return false;
  }
  if (image.GetWidth() == m_width && image.GetHeight() == m_height) return true;

  const int code = image.GetPixelFormat();
  // NV12 is tried on the GPU wherever it lies, B,G,R,A only when it is there already. The result
  // is built in its own buffer, so after any failure image is unchanged and the CPU path can start
  // from it.
  if (code == kLPixelFormatNV12 || (code == kLPixelFormatBGRA32 && image.IsOnGPU())) {
    // On the GPU: fitted and centred in one pass into a picture cleared
    // to black first. Without GPU processing the CPU path below runs.
    LImageFormat target = image.GetFormat();
    target.Set(code, m_width, m_height);
    LImageBuffer fitted;
    if (fitted.AllocateOnGPU(target)) {
      fitted.ClearToBlack();
      const bool ok = m_smooth ? LGPUResizeKeepAspect(fitted, image, m_width, m_height)
                               : LGPULetterbox(fitted, image, m_width, m_height);
      if (ok && fitted.IsValid() && fitted.GetWidth() == m_width && fitted.GetHeight() == m_height) {
        image.TakeFrom(fitted);
        return true;
      }
    }
  }

  int width = 0, height = 0;
  LFitSizeKeepAspect(image.GetWidth(), image.GetHeight(), m_width, m_height, width, height);
  // Rounding can leave a side one short, which would show as a thin bar. A 1366x768 picture fitted
  // into 1920x1080 is about 1079.4 rows high; 1079 is raised to 1080 and the picture fills the
  // frame.
  if (std::abs(width - m_width) <= 1) width = m_width;
  if (std::abs(height - m_height) <= 1) height = m_height;
  // Reached by very flat or narrow pictures: 4000x10 fitted into 64x48 would be 0.16 rows high. It
  // follows the adjustment above, which still turns a 0 into 1 when the target side is 1.
  if (width < 1 || height < 1) {
    m_error = kVideoErrorCannotDeliver;
    return false;
  }
  LImageBuffer scaled;
  if (!LScaleNodePicture(scaled, image, width, height, m_smooth, m_pool, m_scaler)) {
    m_error = kVideoErrorFrameFailed;
    return false;
  }
  // Without bars the scaled picture is the result and the second copy is saved.
  if (width == m_width && height == m_height) {
    image.TakeFrom(scaled);
    return true;
  }
  if (scaled.IsOnGPU() && !scaled.ReadBackFromGPU()) return false;
  // 128x72 into 64x48 scales to 64x36 and lands at y = (48 - 36) / 2 = 6. With an odd remainder
  // the extra row or column of black is at the bottom or right.
  if (!PlaceOnBlack(scaled, m_width, m_height, (m_width - width) / 2, (m_height - height) / 2, m_pool)) {
    m_error = kVideoErrorFrameFailed;
    return false;
  }
  image.TakeFrom(scaled);
  return true;
}

LVideoSourceCenterToSize::LVideoSourceCenterToSize(const LVideoSourcePtr& upstream, int width, int height)
    : LVideoSourceFilter(upstream), m_width(width), m_height(height) {
  int code = m_format.GetPixelFormat();
  if (code == kLPixelFormatYUY2) code = kLPixelFormatI420;
  m_format.Set(code, width, height);
}

bool LVideoSourceCenterToSize::ReadFrame(LProcessInterface* owner, LVideoFrame& frame, uint32_t waitMs) {
  if (!ReadUpstream(owner, frame, waitMs)) return false;
  LImageBuffer& image = frame.GetImage();
  // First, so that a YUY2 picture of the size already is I420 too, as the
  // node's format says.
  if (!ConvertYUY2(image, m_pool)) {
    m_error = kVideoErrorFrameFailed;
    return false;
  }
  if (image.GetWidth() == m_width && image.GetHeight() == m_height) return true;
  if (image.IsOnGPU() && !image.ReadBackFromGPU()) return false;
  // Halved toward zero, as the cut-out's left and top would be.
  const int x = -((image.GetWidth() - m_width) / 2);
  // Both cases in numbers, for 48 rows: a picture of 101 rows gets y = -26, losing 26 rows above
  // and 27 below; one of 35 rows gets y = 6, with 7 black rows below. The axes are independent, so
  // a frame can be cut in one and barred in the other.
  const int y = -((image.GetHeight() - m_height) / 2);
  if (!PlaceOnBlack(image, m_width, m_height, x, y, m_pool)) {
    m_error = kVideoErrorCannotDeliver;
    return false;
  }
  return true;
}

LVideoSinkCenterToSize::LVideoSinkCenterToSize(int width, int height, const LVideoSinkPtr& downstream)
    : LVideoSinkFilter(downstream) {
  // The node's own format is what it accepts: the given size in the downstream sink's pixel
  // format.
  m_format.Set(m_format.GetPixelFormat(), width, height);
}

bool LVideoSinkCenterToSize::WriteFrame(const LVideoFrame& frame) {
  const LImageBuffer& image = frame.GetImage();
  const LVideoFormat& to = m_downstream.GetFormat();
  if (image.IsSameSize(to)) return WriteDownstream(frame);
  if (image.GetPixelFormat() != to.GetPixelFormat()) {
    m_error = kVideoErrorCannotDeliver;
    return false;
  }
  LImageBuffer& work = m_work.GetImage();
  // The work frame is kept from call to call and allocated anew only when it no longer matches the
  // downstream format.
  if (!work.IsValid() || !work.IsSamePixelFormat(to) || !work.IsSameSize(to)) {
    if (!m_work.Allocate(to.GetImageFormat(), frame.GetTime(), true)) {
      m_error = kVideoErrorOutOfMemory;
      return false;
    }
  }
  // Time and flags are set for each frame, since a reused work frame still carries those of the
  // one before.
  m_work.SetTime(frame.GetTime());
  m_work.SetFlags(frame.GetFlags());
  // Each half is rounded by itself, so odd sizes can land one off from the centring source: 35
  // rows in 48 give 24 - 17 = 7 here and 6 there.
  const int x = to.GetWidth() / 2 - image.GetWidth() / 2;
  const int y = to.GetHeight() / 2 - image.GetHeight() / 2;
  if (LImageCopyRectPlaced(work, image, x, y, true) != 0) {
    m_error = kVideoErrorCannotDeliver;
    return false;
  }
  return WriteDownstream(m_work);
}

LVideoSourcePtr LMakeFitToSizeSource(const LVideoSourcePtr& source, int width, int height, bool smooth) {
  if (source.HasError()) return LVideoSourcePtr();
  return LVideoSourcePtr(new LVideoSourceFitToSize(source, width, height, smooth));
}

LVideoSinkPtr LMakeFitToSizeSink(int width, int height, const LVideoSinkPtr& sink) {
  if (sink.HasError()) return LVideoSinkPtr(kVideoErrorCannotDeliver);
  const LVideoFormat& to = sink.GetFormat();
  if (to.GetWidth() == width && to.GetHeight() == height) return sink;
  // The chain is built from its end: frames of width x height are scaled to the fitted size, then
  // centred in the sink. For 128x72 frames and a 64x48 sink the middle size is 64x36. If the
  // fitted size equals the sink's, the centring step returns the sink itself.
  int fitWidth = 0, fitHeight = 0;
  LFitSizeKeepAspect(width, height, to.GetWidth(), to.GetHeight(), fitWidth, fitHeight);
  if (fitWidth < 1 || fitHeight < 1) return LVideoSinkPtr(kVideoErrorCannotDeliver);
  return LMakeScaledSink(width, height, LMakeCenterToSizeSink(fitWidth, fitHeight, sink));
}

LVideoSourcePtr LMakeCenterToSizeSource(const LVideoSourcePtr& source, int width, int height) {
  if (source.HasError()) return LVideoSourcePtr();
  LVideoSourcePtr upstream = source;
  const int code = source.GetFormat().GetPixelFormat();
  if (code == kLPixelFormatPal4 || code == kLPixelFormatGray8) {
    // Without a converter to B,G,R,A the conversion could never succeed.
    if (!LVideoCanConvert(code, kLPixelFormatBGRA32)) return LVideoSourcePtr();
    // The conversion sits before the centring node, which therefore takes over B,G,R,A as its own
    // format.
    upstream = CreatePixelFormatSource(source, kLPixelFormatBGRA32);
    if (upstream.HasError()) return LVideoSourcePtr();
  }
  return LVideoSourcePtr(new LVideoSourceCenterToSize(upstream, width, height));
}

LVideoSinkPtr LMakeCenterToSizeSink(int width, int height, const LVideoSinkPtr& sink) {
  if (sink.HasError()) return LVideoSinkPtr(kVideoErrorCannotDeliver);
  const LVideoFormat& to = sink.GetFormat();
  if (to.GetWidth() == width && to.GetHeight() == height) return sink;
  LVideoSinkPtr downstream = sink;
  const int code = to.GetPixelFormat();
  // For these codes, such as 11, the picture is centred as B,G,R,A and converted afterwards. The
  // returned sink then announces B,G,R,A, and frames that need centring must arrive in it, as
  // WriteFrame refuses a different code.
  if (code > 7 && code != 9 && code != 10) downstream = CreatePixelFormatSink(kLPixelFormatBGRA32, sink);
  return LVideoSinkPtr(new LVideoSinkCenterToSize(width, height, downstream));
}
