#include "media/image/ops/scale_dispatch.h"

#include "media/ffmpeg/ffmpeg_library.h"
#include "media/image/image_buffer.h"
#include "media/image/ops/gpu_hooks.h"
#include "media/image/ops/image_resize.h"
#include "media/image/ops/resize_i420.h"

namespace {

const int kSwsBilinear = 2;
const int kSwsBicubic = 4;

bool AllocateOwn(LImageBuffer &image) {
  const LImageFormat format = image.GetFormat();
  return image.Allocate(format);
}

bool IsI420(int code) { return code == 9 || code == 10; }

bool ScaleI420(LImageBuffer &dst, const LImageBuffer &src, int flags) {
  const bool sameCode = dst.GetPixelFormat() == src.GetPixelFormat();
  if (sameCode && LVImageScaleI420(dst, src)) return true;
  if (LSwsScaleImage(dst, src, flags)) return true;
  // Without FFmpeg our own plane-by-plane resize does the work.
  if (sameCode && IsI420(src.GetPixelFormat()) && !LFFMPEGLibrary::Get()->swscale && dst.IsValid() && src.IsValid()) {
    LImageResizeI420(LGetReciprocal255Table(), dst, src);
    return true;
  }
  return false;
}

// Plane pointers and row bytes of an image through its row iterators.
bool GatherPlanes(const LImageBuffer &image, uint8_t *planes[4], int strides[4]) {
  for (int i = 0; i < 4; i++) {
    planes[i] = nullptr;
    strides[i] = 0;
  }
  const int code = image.GetPixelFormat();
  LImageBuffer::ConstRowIterator y(image);
  if (!y.IsValid() || y.GetStep() > 0x7FFFFFFF) return false;
  planes[0] = const_cast<uint8_t *>(y.GetRow());
  strides[0] = static_cast<int>(y.GetStep());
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

bool LImageBufferScaleInto(LImageBuffer &dst, const LImageBuffer &src) {
  if (dst.GetPixelFormat() != src.GetPixelFormat() || !src.IsValid() || !dst.IsFormatValid()) return false;
  if ((dst.IsOnGPU() || src.IsOnGPU()) && LImageScaleGPU(dst, src, dst.GetWidth(), dst.GetHeight())) return true;
  if (!dst.GetStore() && !AllocateOwn(dst)) return false;
  const int code = src.GetPixelFormat();
  if (code >= 0 && code <= 6) return LImageScalePackedDraw(dst, src);
  if (IsI420(code)) return LImageScaleI420Bilinear(dst, src);
  return false;
}

void LImageBufferScaleIntoSmooth(LImageBuffer &dst, const LImageBuffer &src) {
  if ((dst.IsOnGPU() || src.IsOnGPU() || dst.GetPixelFormat() == 11) && LImageScaleGPU(dst, src, dst.GetWidth(), dst.GetHeight()))
    return;
  if (!AllocateOwn(dst)) return;
  const int code = src.GetPixelFormat();
  if (code >= 0 && code <= 6)
    LImageScalePackedSmooth(dst, src);
  else if (IsI420(code))
    LImageScaleI420Bicubic(dst, src);
}

bool LVImageScaleBGRA(LImageBuffer &dst, const LImageBuffer &src) {
  if (dst.GetPixelFormat() != 0 || src.GetPixelFormat() != 0) return false;
  if (!dst.GetStore() && !AllocateOwn(dst)) return false;
  return LImageResizeSmoothBGRA(LGetReciprocal255Table(), dst, src) == 0;
}

bool LVImageScaleI420(LImageBuffer &, const LImageBuffer &) { return false; }

bool LImageScaleI420Bilinear(LImageBuffer &dst, const LImageBuffer &src) { return ScaleI420(dst, src, kSwsBilinear); }

bool LImageScaleI420Bicubic(LImageBuffer &dst, const LImageBuffer &src) { return ScaleI420(dst, src, kSwsBicubic); }

bool LImageScalePackedDraw(LImageBuffer &dst, const LImageBuffer &src) {
  if (dst.GetPixelFormat() == 0 && src.GetPixelFormat() == 0 && LVImageScaleBGRA(dst, src)) return true;
  return LImageScaleDrawQt(dst, src);
}

int LImageScalePackedSmooth(LImageBuffer &dst, const LImageBuffer &src) {
  if (dst.GetPixelFormat() == 0 && src.GetPixelFormat() == 0) return LImageScalePackedDraw(dst, src) ? 0 : 2;
  const int result = LImageResizeByFormat(dst, src, LGetReciprocal255Table());
  if (result == 0 && dst.IsValid() && src.IsValid()) return 0;
  return LImageScalePackedDraw(dst, src) ? 0 : 2;
}

bool LSwsScaleImage(LImageBuffer &dst, const LImageBuffer &src, int flags) {
  const int code = dst.GetPixelFormat();
  if (!dst.IsValid() || code < 8 || code > 11 || src.GetPixelFormat() != code || !src.IsValid()) return false;
  LFFMPEGLibrary *library = LFFMPEGLibrary::Get();
  if (!library->swscale) return false;
  auto getContext =
      reinterpret_cast<LFFMPEGLibrary::SwsGetContextFn>(LFFMPEGLibrary::FindSymbol(library->swscale, "sws_getContext"));
  auto freeContext =
      reinterpret_cast<LFFMPEGLibrary::SwsFreeContextFn>(LFFMPEGLibrary::FindSymbol(library->swscale, "sws_freeContext"));
  if (!getContext) return false;
  // Both sides share one range, so full-range I420 scales as the plain 4:2:0
  // layout: nothing is converted, and the scaler does not warn about its
  // deprecated full-range format on every call.
  const int format = LImageFormatToAVPixelFormat(code == kLPixelFormatI420Full ? kLPixelFormatI420 : code);
  SwsContext *context = getContext(src.GetWidth(), src.GetHeight(), format, dst.GetWidth(), dst.GetHeight(), format, flags,
                                   nullptr, nullptr, nullptr);
  if (!context) return false;
  bool ok = false;
  uint8_t *srcPlanes[4];
  uint8_t *dstPlanes[4];
  int srcStrides[4], dstStrides[4];
  if (GatherPlanes(src, srcPlanes, srcStrides) && GatherPlanes(dst, dstPlanes, dstStrides))
    ok = LFFMPEG_sws_scale(context, srcPlanes, srcStrides, 0, src.GetHeight(), dstPlanes, dstStrides) > 0;
  if (freeContext) freeContext(context);
  return ok;
}
