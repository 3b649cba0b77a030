#include "media/video/pixel_format_node.h"

#include <algorithm>

#include "media/image/convert/convert.h"
#include "media/image/ops/alpha_flatten.h"

bool LPixelFormatHasAlpha(LPixelFormat code) {
  return code == kLPixelFormatBGRA32 || code == kLPixelFormatARGB1555 || code == kLPixelFormatRGBA32 ||
         code == kLPixelFormatOther32;
}

namespace {

bool HasPath(int from, int to) {
  if (from == to) return true;
  if (LGetImageBufferConverter(from, to) != nullptr) return true;
  return LGetImageBufferConverter(from, kLPixelFormatBGRA32) != nullptr &&
         LGetImageBufferConverter(kLPixelFormatBGRA32, to) != nullptr;
}

}  // namespace

bool LVideoCanConvert(int from, int to) {
  if (HasPath(from, to)) return true;
  return (from == kLPixelFormatNV12 || to == kLPixelFormatNV12) && HasPath(from, kLPixelFormatI420) &&
         HasPath(kLPixelFormatI420, to);
}

bool LVideoConvertImage(LImageBuffer& destination, const LImageBuffer& source, LImageBuffer* middle) {
  const int from = source.GetPixelFormat(), to = destination.GetPixelFormat();
  // NV12 to and from the RGB codes in one pass where the pictures are in memory.
  if (LImageBufferConverter direct = LGetNV12Converter(from, to)) {
    if (!source.IsOnGPU() && destination.IsValid() && !destination.IsOnGPU() && direct(destination, source)) return true;
  }
  if (HasPath(from, to) || !LVideoCanConvert(from, to)) return destination.ConvertFrom(source);
  LImageFormat format = source.GetFormat();
  format.Set(kLPixelFormatI420, source.GetWidth(), source.GetHeight());
  LImageBuffer own;
  LImageBuffer& i420 = middle ? *middle : own;
  return i420.Allocate(format) && i420.IsValid() && i420.ConvertFrom(source) && destination.ConvertFrom(i420);
}

LVideoSourcePixelFormat::LVideoSourcePixelFormat(const LVideoSourcePtr& upstream, LPixelFormat pixelFormat)
    : LVideoSourceFilter(upstream), m_pixelFormat(pixelFormat) {
  const LVideoFormat& from = upstream.GetFormat();
  m_format.Set(pixelFormat, from.GetWidth(), from.GetHeight());
  // A conversion to a format without alpha never reads alpha: the upstream
  // may lend pictures whose fourth bytes hold none.
  if (!LPixelFormatHasAlpha(pixelFormat) && upstream.Get()) {
    upstream.Control(kVideoControlAcceptUnsetAlpha, upstream.Get());
  }
}

bool LVideoSourcePixelFormat::ConvertDamagedRows(const LImageBuffer& image, const LVideoFrameDamage& damage) {
  // Nothing changed (a repeat): the kept picture is this frame's too.
  if (damage.count == 0) return true;
  if (m_kept.IsShared()) {
    // A frame still out shows the kept picture: go on in a copy.
    LImageBuffer copy;
    if (!m_pool.Allocate(copy, m_kept.GetFormat()) || !LImageBufferCopyPixels(copy, m_kept)) return false;
    m_kept.TakeFrom(copy);
  }
  const int height = image.GetHeight();
  for (int i = 0; i < damage.count; ++i) {
    // Whole 2 x 2 chroma blocks: from the even row at or above the span to
    // the even row at or below its end (or the last row).
    const int top = damage.spans[i].top & ~1;
    const int bottom = std::min(height, (damage.spans[i].bottom + 1) & ~1);
    if (top < bottom && !LConvertBGRAToI420Rows(m_kept, image, top, bottom)) return false;
  }
  return true;
}

bool LVideoSourcePixelFormat::ReadFrame(LProcessInterface* owner, LVideoFrame& frame, uint32_t waitMs) {
  // Only the upstream's own list counts: a list left in the frame from
  // before is not this frame's.
  frame.GetDamage().SetWhole();
  if (!ReadUpstream(owner, frame, waitMs)) return false;
  LImageBuffer& image = frame.GetImage();
  LVideoFrameDamage& damage = frame.GetDamage();
  const void* upstream = m_upstream.Get();
  const bool described = damage.producer != nullptr && damage.producer == upstream;
  if (image.GetPixelFormat() == m_pixelFormat) {
    // Passed on unchanged: the list holds for this node's frames too.
    m_kept.Reset();
    m_keptSerial = 0;
    if (described) damage.producer = this;
    return true;
  }
  const int32_t flags = frame.GetFlags();
  const bool opaque = (flags & (kVideoFrameFlagOpaque | kVideoFrameFlagAlphaUnset)) != 0;
  const bool rows = opaque && image.GetPixelFormat() == kLPixelFormatBGRA32 && !image.IsOnGPU() &&
                    (m_pixelFormat == kLPixelFormatI420 || m_pixelFormat == kLPixelFormatI420Full);
  if (rows && described && damage.AppliesAfter(upstream, m_keptSerial) && m_kept.IsValid() &&
      m_kept.IsSameSize(image)) {
    if (!ConvertDamagedRows(image, damage) || !image.ShareFrom(m_kept)) {
      m_error = kVideoErrorFrameFailed;
      return false;
    }
    m_keptSerial = damage.serial;
    damage.producer = this;
    damage.pixels = image.GetData();  // m_kept holds them too
    frame.SetFlags(flags & ~kVideoFrameFlagAlphaUnset);
    return true;
  }
  if (!opaque && LPixelFormatHasAlpha(image.GetPixelFormat()) && !LPixelFormatHasAlpha(m_pixelFormat)) {
    // Flattening writes into the pixels: a store lent by a decoder, or one
    // another holder shares (an upstream node's kept picture), is copied
    // first into a picture of this node's pool, so that no frame costs a
    // new allocation.
    if (image.GetStore() != nullptr && (!image.GetStore()->IsMovable() || image.IsShared())) {
      LImageBuffer own;
      if (!m_flattenPool.Allocate(own, image.GetFormat()) || !LImageBufferCopyPixels(own, image)) {
        m_error = kVideoErrorOutOfMemory;
        return false;
      }
      image.TakeFrom(own);
    }
    if (LImageFlattenAlpha(image) != 0) {
      m_error = kVideoErrorCannotDeliver;
      return false;
    }
  }
  LImageFormat target = image.GetFormat();
  target.Set(m_pixelFormat, image.GetWidth(), image.GetHeight());
  LImageBuffer converted;
  if (!m_pool.Allocate(converted, target) || !LVideoConvertImage(converted, image, &m_middle) || !converted.IsValid() ||
      converted.GetPixelFormat() != m_pixelFormat || !converted.IsSameSize(image)) {
    m_error = kVideoErrorFrameFailed;
    return false;
  }
  if (rows && described && damage.serial != 0) {
    // The upstream describes its frames: the next one may need only rows.
    if (!m_kept.ShareFrom(converted)) m_kept.Reset();
    m_keptSerial = m_kept.IsValid() ? damage.serial : 0;
    damage.producer = this;
  } else {
    m_kept.Reset();
    m_keptSerial = 0;
    damage.SetWhole();
  }
  image.TakeFrom(converted);
  if (damage.producer == this) damage.pixels = image.GetData();  // m_kept holds them too
  frame.SetFlags(flags & ~kVideoFrameFlagAlphaUnset);
  return true;
}

LVideoSinkPixelFormat::LVideoSinkPixelFormat(LPixelFormat pixelFormat, const LVideoSinkPtr& downstream)
    : LVideoSinkFilter(downstream) {
  const LVideoFormat& to = downstream.GetFormat();
  m_format.Set(pixelFormat, to.GetWidth(), to.GetHeight());
}

bool LVideoSinkPixelFormat::WriteFrame(const LVideoFrame& frame) {
  const LImageBuffer& image = frame.GetImage();
  const LPixelFormat code = m_downstream.GetFormat().GetPixelFormat();
  if (image.GetPixelFormat() == code) return WriteDownstream(frame);
  // The work frame takes the frame's size: a conversion never scales.
  LImageFormat target = image.GetFormat();
  target.Set(code, image.GetWidth(), image.GetHeight());
  LImageBuffer& work = m_work.GetImage();
  if (!work.IsValid() || work.GetPixelFormat() != code || !work.IsSameSize(image)) {
    if (!m_work.Allocate(target, frame.GetTime(), true)) {
      m_error = kVideoErrorOutOfMemory;
      return false;
    }
  }
  m_work.SetTime(frame.GetTime());
  m_work.SetFlags(frame.GetFlags());
  if (!LVideoConvertImage(work, image, &m_middle)) {
    m_error = kVideoErrorFrameFailed;
    return false;
  }
  return WriteDownstream(m_work);
}

LVideoSourcePtr CreatePixelFormatSource(const LVideoSourcePtr& source, LPixelFormat pixelFormat) {
  if (source.HasError()) return LVideoSourcePtr();
  return LVideoSourcePtr(new LVideoSourcePixelFormat(source, pixelFormat));
}

LVideoSinkPtr CreatePixelFormatSink(LPixelFormat pixelFormat, const LVideoSinkPtr& sink) {
  if (sink.HasError()) return LVideoSinkPtr(kVideoErrorCannotDeliver);
  return LVideoSinkPtr(new LVideoSinkPixelFormat(pixelFormat, sink));
}
