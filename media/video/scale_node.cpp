/*
 * Scales frames between video nodes while avoiding work on pixels that did not change. The source
 * node passes frames of the target size through, gives B,G,R,A pictures in memory to LScaleKeeper,
 * and scales the rest with LScaleNodePicture unless the upstream says nothing changed since
 * m_kept. This reuse rests on the damage list: its serials number the pictures, and a node renames
 * a known list to itself so that the next node can recognise it. The sink node scales into one
 * work frame, and the LMake functions settle sizes and add pixel format conversions.
 */
#include "media/video/scale_node.h"

#include <algorithm>
#include <cstdlib>

#include "core/base/rational.h"
#include "media/image/ops/image_resize.h"
#include "media/image/ops/resample_rows.h"
#include "media/image/ops/resize_i420.h"
#include "media/image/ops/scale_dispatch.h"
#include "media/video/pixel_format_node.h"

namespace {

bool IsYUV(int code) { return code >= 8 && code <= 11; }
// Adds 1 and clears the lowest bit: 641 becomes 642, 640 stays 640.
int RoundUpEven(int v) { return (v + 1) & ~1; }

}  // namespace

bool LScaleKeeper::CanScale(const LImageBuffer& image, const LImageFormat& frame, const LRectangle& place) {
  return image.IsValid() && !image.IsOnGPU() && image.GetPixelFormat() == kLPixelFormatBGRA32 &&
         frame.GetPixelFormat() == kLPixelFormatBGRA32 && image.GetWidth() >= 2 && image.GetHeight() >= 2 &&
         place.GetWidth() >= 2 && place.GetHeight() >= 2 && place.left >= 0 && place.top >= 0 &&
         place.right <= frame.GetWidth() && place.bottom <= frame.GetHeight();
}

void LScaleKeeper::Reset() {
  for (Picture& picture : m_pictures) {
    picture.image.Reset();
    picture.serial = 0;
  }
  m_history.Clear();
}

// Needs m_plan prepared for the current sizes and the spans in ascending order. Consecutive
// reached rows are joined into one run with an exclusive end. Say output rows 3, 4 and 5 blend
// from source rows 6, 7 and 9, and the span is 7 to 8: row 3 reads 6 and 7, row 4 reads 7 and 8,
// row 5 starts past the span, so placeTop + 3 to placeTop + 5 is added.
void LScaleKeeper::MapRows(const LVideoFrameDamage& in, int placeTop, int placeHeight, LVideoFrameDamage& out) const {
  // Source rows read by an output row only move down the picture, so one
  // pass over the rows and the spans is enough.
  int span = 0, runTop = -1;
  for (int y = 0; y < placeHeight; ++y) {
    const LResampleStep& step = m_plan.GetRow(y);
    const int first = step.index, end = step.index + (step.mode == kResampleCopy ? 1 : 2);
    while (span < in.count && in.spans[span].bottom <= first) ++span;
    const bool reached = span < in.count && in.spans[span].top < end;
    if (reached && runTop < 0) runTop = y;
    if (!reached && runTop >= 0) {
      out.Add(placeTop + runTop, placeTop + y);
      runTop = -1;
    }
  }
  if (runTop >= 0) out.Add(placeTop + runTop, placeTop + placeHeight);
}

bool LScaleKeeper::Scale(const LImageBuffer& image, const LVideoFrameDamage& damage, const void* upstream,
                         const LImageFormat& frame, const LRectangle& place, const void* self, LImageBuffer& out,
                         LVideoFrameDamage& outDamage) {
  const int key[8] = {image.GetWidth(),  image.GetHeight(), frame.GetWidth(), frame.GetHeight(),
                      place.left,        place.top,         place.right,      place.bottom};
  // A kept picture fits only one combination of input size, frame size and place, so a change in
  // one of the eight numbers drops them all.
  if (!std::equal(key, key + 8, m_key)) {
    Reset();
    std::copy(key, key + 8, m_key);
  }
  const int srcWidth = image.GetWidth(), srcHeight = image.GetHeight();
  const int width = place.GetWidth(), height = place.GetHeight();
  const uint8_t* table = LGetReciprocal255Table();
  // Has to come before MapRows, which reads the plan's row steps.
  m_plan.Prepare(LSmoothResizePlan::kPackedStepping, table, srcWidth, srcHeight, width, height);
  // The input's list, kept for bringing older pictures up to date.
  const bool named = damage.producer != nullptr && damage.producer == upstream && damage.serial != 0;
  // Serial 0 stands for an unknown picture: it rules out both the reuse and the partial update
  // below, and leads to a whole scale.
  const uint64_t serial = named ? damage.serial : 0;
  if (named) {
    m_history.Add(damage.serial, damage.since, damage);
  } else {
    // Nothing tells how this picture relates to any kept one.
    for (Picture& picture : m_pictures) picture.serial = 0;
  }
  if (named) {
    // The output keeps the input's serial and since, so its pictures carry the input's numbers;
    // only the producer and the rows are replaced.
    outDamage = damage;
    outDamage.producer = self;
    if (!damage.IsWhole()) {
      outDamage.count = 0;
      MapRows(damage, place.top, height, outDamage);
    }
  } else {
    outDamage.SetWhole();
  }
  // A picture that is already this one (nothing changed since it), held or
  // not, goes out again as it is.
  Picture* newest = nullptr;
  for (Picture& picture : m_pictures) {
    if (picture.image.IsValid() && picture.serial != 0 && (!newest || picture.serial > newest->serial)) {
      newest = &picture;
    }
  }
  if (newest && serial != 0) {
    LVideoFrameDamage rows;
    rows.SetEmpty(this, serial, newest->serial);
    // Say the newest kept picture shows 7 and 9 comes in: if the history covers that step and
    // lists no rows, the pixels are already right. The picture is then renumbered 9, so the next
    // comparison starts from there.
    if (m_history.RowsSince(newest->serial, serial, rows) && rows.count == 0) {
      newest->serial = serial;
      if (!out.ShareFrom(newest->image)) return false;
      outDamage.pixels = out.GetData();  // this keeper holds them too
      return true;
    }
  }
  // Else the newest picture no frame holds, an empty place, or the oldest
  // (its frames keep their pixels).
  Picture* chosen = nullptr;
  // The highest serial is the least out of date and needs the fewest rows redone. A shared picture
  // must not be written, as a frame already handed out still shows its pixels.
  for (Picture& picture : m_pictures) {
    if (picture.image.IsValid() && !picture.image.IsShared() && (!chosen || picture.serial > chosen->serial)) {
      chosen = &picture;
    }
  }
  for (Picture& picture : m_pictures) {
    if (!chosen && !picture.image.IsValid()) chosen = &picture;
  }
  if (!chosen) {
    chosen = &m_pictures[0];
    for (Picture& picture : m_pictures) {
      if (picture.serial < chosen->serial) chosen = &picture;
    }
    // Lets go of this keeper's share only; a new buffer is allocated for the slot below.
    chosen->image.Reset();
  }
  if (!chosen->image.IsValid()) {
    // A new buffer shows no known picture, so it must not count as a base for a partial update.
    chosen->serial = 0;
    LImageFormat format = frame;
    format.Set(kLPixelFormatBGRA32, frame.GetWidth(), frame.GetHeight());
    if (!m_pool.Allocate(chosen->image, format) || !chosen->image.IsValid()) return false;
  }
  LVideoFrameDamage rows;
  rows.SetEmpty(this, serial, chosen->serial);
  // The rows must cover everything since the chosen picture, not just this frame's own list: if it
  // shows 5 and the input is 8, the changes of 6, 7 and 8 are all missing from it.
  const bool partial = serial != 0 && chosen->serial != 0 && m_history.RowsSince(chosen->serial, serial, rows);
  LImageBuffer::ConstRowIterator in(image);
  uint8_t* base = chosen->image.GetWritableData();
  if (!in.IsValid() || !base) return false;
  const int64_t stride = int64_t(chosen->image.GetStride());
  uint8_t* dst = base + place.top * stride + int64_t(place.left) * 4;
  const int64_t srcStride = int64_t(in.GetStep());
  if (partial) {
    LVideoFrameDamage reached;
    reached.SetEmpty(this, serial, chosen->serial);
    // The offset is 0 here because dst already points at the top of the place, whereas outDamage
    // counts rows of the whole frame.
    MapRows(rows, 0, height, reached);
    for (int i = 0; i < reached.count; ++i) {
      if (LImageResizeSmoothRowRange(kPacked32, table, dst, stride, width, height, in.GetRow(), srcStride, srcWidth,
                                     srcHeight, reached.spans[i].top, reached.spans[i].bottom, &m_plan) != 0) {
        return false;
      }
    }
  } else {
    // The border is painted only with a whole scale; partial updates write inside the place and
    // leave it black. A place as large as the frame has no border to paint.
    if (place.GetWidth() != frame.GetWidth() || place.GetHeight() != frame.GetHeight()) {
      chosen->image.FillOpaqueBlack();
    }
    if (LImageResizeSmoothRows(kPacked32, table, dst, stride, width, height, in.GetRow(), srcStride, srcWidth,
                               srcHeight, &m_plan) != 0) {
      return false;
    }
  }
  // Set only once the rows are written: after a partial update that failed, the picture keeps its
  // older number, so the next attempt still counts from there.
  chosen->serial = serial;
  if (!out.ShareFrom(chosen->image)) return false;
  outDamage.pixels = out.GetData();
  return true;
}

LVideoSourceScale::LVideoSourceScale(const LVideoSourcePtr& upstream, int width, int height, int quality)
    : LVideoSourceFilter(upstream), m_width(width), m_height(height), m_quality(quality) {
  m_format.Set(m_format.GetPixelFormat(), width, height);
}

bool LScaleNodePicture(LImageBuffer& scaled, const LImageBuffer& image, int width, int height, bool smooth,
                       LImageBufferPool& pool, LImageScaler& scaler) {
  LImageFormat target = image.GetFormat();
  target.Set(image.GetPixelFormat(), width, height);
  // A GPU picture gets only its format here and takes no memory from the pool.
  if (image.IsOnGPU()) {
    scaled.SetFormat(target);
  } else if (!pool.Allocate(scaled, target)) {
    return false;
  }
  if (smooth)
    LImageBufferScaleIntoSmooth(scaled, image, &scaler);
  else if (!LImageBufferScaleInto(scaled, image, &scaler))
    return false;
  // No result of the smooth scaler is looked at above, so this check is what reports its failure.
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
    // The rows still hold for an unscaled picture, but the next node compares the producer with
    // its own upstream, which is this node.
    if (described) damage.producer = this;
    return true;
  }
  const LRectangle place(0, 0, m_width, m_height);
  LImageFormat target = image.GetFormat();
  target.Set(image.GetPixelFormat(), m_width, m_height);
  if (LScaleKeeper::CanScale(image, target, place)) {
    // The keeper and m_kept serve different kinds of picture; taking one path clears the other, so
    // neither holds on to pictures from before a change of format.
    m_kept.Reset();
    m_keptSerial = 0;
    LImageBuffer scaled;
    // Scale fills its output list while it still reads the input one, so the two must be separate
    // objects.
    LVideoFrameDamage listed;
    if (!m_keeper.Scale(image, damage, upstream, target, place, this, scaled, listed)) {
      m_error = kVideoErrorFrameFailed;
      return false;
    }
    image.TakeFrom(scaled);
    damage = listed;
    return true;
  }
  m_keeper.Reset();
  // An empty list only says that nothing changed since the picture it counts from, so that must be
  // the one m_kept shows.
  if (described && damage.count == 0 && damage.AppliesAfter(upstream, m_keptSerial) && m_kept.IsValid() &&
      m_kept.GetPixelFormat() == image.GetPixelFormat() && !image.IsOnGPU()) {
    // Nothing changed: the same picture scales to the same picture.
    if (!image.ShareFrom(m_kept)) {
      m_error = kVideoErrorFrameFailed;
      return false;
    }
    m_keptSerial = damage.serial;
    damage.producer = this;
    damage.pixels = image.GetData();
    return true;
  }
  LImageBuffer scaled;
  if (!LScaleNodePicture(scaled, image, m_width, m_height, m_quality != 0, m_pool, m_scaler)) {
    m_error = kVideoErrorFrameFailed;
    return false;
  }
  // Sharing is tried last, so if it fails the else branch runs and the list is dropped along with
  // m_kept.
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
  if (damage.producer == this) damage.pixels = image.GetData();  // m_kept holds them too
  return true;
}

LVideoSinkScale::LVideoSinkScale(int width, int height, const LVideoSinkPtr& downstream)
    : LVideoSinkFilter(downstream) {
  // m_format is the size accepted here; the size produced is the downstream's. In the source node
  // it is the size delivered.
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
  // The work picture is allocated again only when the code or target size changes; otherwise each
  // frame is scaled over the previous one.
  if (!work.IsValid() || work.GetPixelFormat() != code || !work.IsSameSize(to)) {
    LImageFormat target = to.GetImageFormat();
    target.Set(code, to.GetWidth(), to.GetHeight());
    if (!m_work.Allocate(target, frame.GetTime(), true)) {
      m_error = kVideoErrorOutOfMemory;
      return false;
    }
  }
  // The work frame is reused, so without this it would carry the time and flags of an earlier
  // frame.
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
  // I420 stores one colour sample per 2x2 pixels, so 321x241 becomes 322x242. Callers should take
  // the final size from the returned source's format.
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
  // The width the current height calls for decides which side grows, so neither shrinks. 720x576
  // at 16:9 calls for 1024 and becomes 1024x576; 1440x480 at 4:3 calls for only 640, so the height
  // grows to 1440 * 3 / 4 = 1080.
  const int wide = LRationalScaleInt(height, height, aspect);
  int newWidth, newHeight;
  if (width < wide) {
    newWidth = wide;
    newHeight = height;
  } else {
    newWidth = width;
    newHeight = LRationalScaleInt(width, width, LRational{aspect.denominator, aspect.numerator});
  }
  // Rounding comes before the comparison, so an odd size such as 641x481 is scaled to 642x482 even
  // when its aspect already fits.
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
  // Only the width is adapted: a 720x576 sink shown at 16:9 gets a node that accepts 1024x576 and
  // squeezes it to 720.
  const int width = LRationalScaleInt(to.GetWidth(), to.GetHeight(), format.GetDisplayAspectRatio());
  LVideoSinkPtr result = sink;
  if (width != to.GetWidth()) result = LMakeScaledSink(width, to.GetHeight(), sink);
  result.GetFormat().SetSquarePixels();
  return result;
}
