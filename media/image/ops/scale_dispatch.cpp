/*
 * Routes a scaling request by where the pictures are held and by their pixel format, going down a
 * chain of methods until one reports success. The two entry functions offer suitable pairs to the
 * GPU hook, then see to the destination's storage, then split packed codes 0 to 6 from I420 codes
 * 9 and 10. Packed pairs go to the smooth resize or the drawing context, I420 pairs through
 * ScaleI420. An LImageScaler handed down lends its plans and its libswscale context; without one,
 * libswscale gets a context for that single call.
 */
#include "media/image/ops/scale_dispatch.h"

#include <cstring>

#include "media/ffmpeg/ffmpeg_library.h"
#include "media/image/image_buffer.h"
#include "media/image/ops/gpu_hooks.h"
#include "media/image/ops/halve_plane.h"
#include "media/image/ops/image_resize.h"
#include "media/image/ops/resize_i420.h"

namespace {

const int kSwsBilinear = 2;
const int kSwsBicubic = 4;

bool AllocateOwn(LImageBuffer& image) {
  const LImageFormat format = image.GetFormat();
  return image.Allocate(format);
}

bool IsI420(int code) { return code == 9 || code == 10; }

bool ScaleI420(LImageBuffer& dst, const LImageBuffer& src, int flags, LImageScaler* scaler) {
  // Our own I420 steps are tried for equal codes only. A pair of 9 and 10 goes straight to
  // libswscale's wrapper, which refuses it, and the result is false.
  const bool sameCode = dst.GetPixelFormat() == src.GetPixelFormat();
  if (sameCode && LVImageScaleI420(dst, src)) return true;
  // Exactly half the size: our own box filter, the exact antialiasing of a
  // 2:1 reduction and much cheaper than the general scaler.
  if (sameCode && LImageHalveI420(dst, src)) return true;
  if (scaler ? scaler->Scale(dst, src, flags) : LSwsScaleImage(dst, src, flags)) return true;
  // Without FFmpeg our own plane-by-plane resize does the work.
  if (sameCode && IsI420(src.GetPixelFormat()) && !LFFMPEGLibrary::Get()->swscale && dst.IsValid() && src.IsValid()) {
    // Reached only when the library is absent. If libswscale is loaded but fails, the answer is
    // false and this resize does not step in.
    LImageResizeI420(LGetReciprocal255Table(), dst, src, scaler ? scaler->GetI420Plan() : nullptr);
    return true;
  }
  return false;
}

// Plane pointers and row bytes of an image through its row iterators.
bool GatherPlanes(const LImageBuffer& image, uint8_t* planes[4], int strides[4]) {
  // Entries a format does not use stay null with stride 0, as libswscale takes arrays of four.
  for (int i = 0; i < 4; i++) {
    planes[i] = nullptr;
    strides[i] = 0;
  }
  const int code = image.GetPixelFormat();
  LImageBuffer::ConstRowIterator y(image);
  // libswscale takes int strides, so a larger row step is refused before the cast below could cut
  // it.
  if (!y.IsValid() || y.GetStep() > 0x7FFFFFFF) return false;
  // The const is dropped because one function serves both sides; for a source the pointers are
  // just read from.
  planes[0] = const_cast<uint8_t*>(y.GetRow());
  strides[0] = static_cast<int>(y.GetStep());
  // Code 8 is a single packed plane; code 11 below stops after two, since its second plane holds U
  // and V interleaved.
  if (code == 8) return true;
  LImageBuffer::PlaneURowIterator u(image);
  if (!u.IsValid() || u.GetStep() > 0x7FFFFFFF) return false;
  planes[1] = u.GetRow();
  strides[1] = static_cast<int>(u.GetStep());
  if (code == 11) return true;
  LImageBuffer::PlaneVRowIterator v(image);
  if (!v.IsValid() || v.GetStep() > 0x7FFFFFFF) return false;
  planes[2] = v.GetRow();
  strides[2] = static_cast<int>(v.GetStep());
  return true;
}

}  // namespace

bool LImageBufferScaleInto(LImageBuffer& dst, const LImageBuffer& src, LImageScaler* scaler) {
  if (dst.GetPixelFormat() != src.GetPixelFormat() || !src.IsValid() || !dst.IsFormatValid()) return false;
  if ((dst.IsOnGPU() || src.IsOnGPU()) && LImageScaleGPU(dst, src, dst.GetWidth(), dst.GetHeight())) return true;
  // Storage already present is written in place, so a caller can reuse one destination. A GPU
  // scale that declined also ends up here.
  if (!dst.GetStore() && !AllocateOwn(dst)) return false;
  const int code = src.GetPixelFormat();
  if (code >= 0 && code <= 6) return LImageScalePackedDraw(dst, src, scaler ? scaler->GetPackedPlan() : nullptr);
  if (IsI420(code)) return ScaleI420(dst, src, kSwsBilinear, scaler);
  return false;
}

void LImageBufferScaleIntoSmooth(LImageBuffer& dst, const LImageBuffer& src, LImageScaler* scaler) {
  if ((dst.IsOnGPU() || src.IsOnGPU() || dst.GetPixelFormat() == 11) &&
      LImageScaleGPU(dst, src, dst.GetWidth(), dst.GetHeight()))
    return;
  // Unlike LImageBufferScaleInto this calls Allocate even when there is a store. A failure here or
  // in the scaling below is not reported, as the function returns nothing.
  if (!AllocateOwn(dst)) return;
  const int code = src.GetPixelFormat();
  if (code >= 0 && code <= 6)
    LImageScalePackedSmooth(dst, src, scaler ? scaler->GetPackedPlan() : nullptr);
  else if (IsI420(code))
    ScaleI420(dst, src, kSwsBicubic, scaler);
}

bool LVImageScaleBGRA(LImageBuffer& dst, const LImageBuffer& src, LSmoothResizePlan* plan) {
  if (dst.GetPixelFormat() != 0 || src.GetPixelFormat() != 0) return false;
  if (!dst.GetStore() && !AllocateOwn(dst)) return false;
  return LImageResizeSmoothBGRA(LGetReciprocal255Table(), dst, src, plan) == 0;
}

bool LVImageScaleI420(LImageBuffer&, const LImageBuffer&) { return false; }

bool LImageScaleI420Bilinear(LImageBuffer& dst, const LImageBuffer& src) {
  return ScaleI420(dst, src, kSwsBilinear, nullptr);
}

bool LImageScaleI420Bicubic(LImageBuffer& dst, const LImageBuffer& src) {
  return ScaleI420(dst, src, kSwsBicubic, nullptr);
}

bool LImageScalePackedDraw(LImageBuffer& dst, const LImageBuffer& src, LSmoothResizePlan* plan) {
  if (dst.GetPixelFormat() == 0 && src.GetPixelFormat() == 0 && LVImageScaleBGRA(dst, src, plan)) return true;
  return LImageScaleDrawQt(dst, src);
}

int LImageScalePackedSmooth(LImageBuffer& dst, const LImageBuffer& src, LSmoothResizePlan* plan) {
  // For B,G,R,A the smooth resize is the first thing LImageScalePackedDraw tries, so it is not
  // called separately here.
  if (dst.GetPixelFormat() == 0 && src.GetPixelFormat() == 0) return LImageScalePackedDraw(dst, src, plan) ? 0 : 2;
  const int result = LImageResizeByFormat(dst, src, LGetReciprocal255Table(), plan);
  if (result == 0 && dst.IsValid() && src.IsValid()) return 0;
  // No plan is passed: the pair is not both code 0 at this point, and LImageScalePackedDraw uses a
  // plan for that pair alone.
  return LImageScalePackedDraw(dst, src) ? 0 : 2;
}

bool LSwsScaleImage(LImageBuffer& dst, const LImageBuffer& src, int flags) {
  LImageScaler scaler;
  return scaler.Scale(dst, src, flags);
}

LImageScaler::~LImageScaler() {
  if (m_context && m_free) m_free(m_context);
}

bool LImageScaler::Scale(LImageBuffer& dst, const LImageBuffer& src, int flags) {
  const int code = dst.GetPixelFormat();
  // This step never allocates; the destination must come with its pixels.
  if (!dst.IsValid() || code < 8 || code > 11 || src.GetPixelFormat() != code || !src.IsValid()) return false;
  LFFMPEGLibrary* library = LFFMPEGLibrary::Get();
  if (!library->swscale) return false;
  // Both sides share one range, so full-range I420 scales as the plain 4:2:0
  // layout: nothing is converted, and the scaler does not warn about its
  // deprecated full-range format on every call.
  const int format = LImageFormatToAVPixelFormat(code == kLPixelFormatI420Full ? kLPixelFormatI420 : code);
  // The key holds the format after the range was folded, so codes 9 and 10 of equal sizes share a
  // context. The flags belong to it, so switching between bilinear and bicubic on one scaler
  // rebuilds the context.
  const int key[6] = {src.GetWidth(), src.GetHeight(), dst.GetWidth(), dst.GetHeight(), format, flags};
  if (!m_context || memcmp(key, m_key, sizeof(key)) != 0) {
    auto getContext = reinterpret_cast<LFFMPEGLibrary::SwsGetContextFn>(
        LFFMPEGLibrary::FindSymbol(library->swscale, "sws_getContext"));
    auto freeContext = reinterpret_cast<LFFMPEGLibrary::SwsFreeContextFn>(
        LFFMPEGLibrary::FindSymbol(library->swscale, "sws_freeContext"));
    if (!getContext) return false;
    // The old context goes only once the new function is known to exist, and with the free
    // function that was looked up for it.
    if (m_context && m_free) m_free(m_context);
    m_context = getContext(key[0], key[1], format, key[2], key[3], format, flags, nullptr, nullptr, nullptr);
    m_free = freeContext;
    // The key is stored after success. After a failure m_context is null, which alone makes the
    // next call try again, whatever the old key says.
    if (!m_context) return false;
    memcpy(m_key, key, sizeof(key));
  }
  uint8_t* srcPlanes[4];
  uint8_t* dstPlanes[4];
  int srcStrides[4], dstStrides[4];
  if (!GatherPlanes(src, srcPlanes, srcStrides) || !GatherPlanes(dst, dstPlanes, dstStrides)) return false;
  // libswscale returns the number of rows written; zero or a negative error counts as failure.
  return LFFMPEG_sws_scale(m_context, srcPlanes, srcStrides, 0, src.GetHeight(), dstPlanes, dstStrides) > 0;
}
