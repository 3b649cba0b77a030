/*
 * Resizes packed pictures smoothly or by nearest neighbour, and passes quarter turns on to
 * LImageRotateCropPacked once the format codes agree. On the smooth path SmoothMember checks the
 * images and turns them into row pointers and steps, and LImageResizeSmoothRowRange then prepares
 * a plan and picks one of two row loops, by whether the height shrinks. The nearest path works out
 * its column and row indices first and then copies whole pixels. A plan handed in by the caller is
 * rewritten by each smooth resize, tables and row buffers alike, so two resizes must not use one
 * plan at the same time.
 */
#include "media/image/ops/image_resize.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "core/threads/process_interface.h"
#include "media/image/image_buffer.h"
#include "media/image/ops/rotate_crop.h"
#include "media/image/ops/scale_dispatch.h"

namespace {

// Two resampled source rows in the plan's buffers 0 and 1, so that every
// source row is resampled at most once while the vertical pass needs it and
// its neighbour.
class RowCache {
 public:
  // The plan must already be prepared for this resize, because the buffer size comes from its
  // column count. It must also outlive the cache, which borrows both its column table and its
  // buffers.
  RowCache(LPackedKind kind, const uint8_t* src, int64_t srcStride, LSmoothResizePlan& plan)
      : m_kind(kind), m_src(src), m_srcStride(srcStride), m_plan(plan.GetColumns()) {
    const size_t bytes = static_cast<size_t>(m_plan.dstCount) * LPackedKindBytes(kind);
    m_rows[0] = plan.GetBuffer(0, bytes);
    m_rows[1] = plan.GetBuffer(1, bytes);
  }

  // The resampled row r; the slot holding keep is not reused.
  const uint8_t* Get(int r, int keep) {
    // A hit costs no resampling. Row numbers asked for are not negative, so an empty slot at -1
    // cannot match.
    for (int i = 0; i < 2; i++)
      if (m_index[i] == r) return m_rows[i];
    // With no row to keep, the slot with the lower row number is given up, as the vertical pass
    // moves downwards. Starting empty, Get(0, -1) fills slot 1 and Get(1, 0) then fills slot 0. A
    // following Get(1, -1) is a hit, and Get(2, 1) replaces row 0 in slot 1.
    int slot;
    if (keep >= 0 && m_index[0] == keep)
      slot = 1;
    else if (keep >= 0 && m_index[1] == keep)
      slot = 0;
    else
      slot = m_index[0] < m_index[1] ? 0 : 1;
    // The stride is 64 bits wide, so the row offset is computed in 64 bits even though r is an
    // int.
    LResampleRowPacked(m_kind, m_rows[slot], m_src + r * m_srcStride, m_plan);
    m_index[slot] = r;
    return m_rows[slot];
  }

 private:
  LPackedKind m_kind;
  const uint8_t* m_src;
  int64_t m_srcStride;
  const LRowPlan& m_plan;
  uint8_t* m_rows[2];
  // Buffers of a kept plan may still hold rows of an earlier picture. Starting at -1 makes each
  // cache fill its slots afresh instead of taking those for hits.
  int m_index[2] = {-1, -1};
};

// Codes 0 and 5 share the default, as both take four bytes a pixel. A code outside 0..5 would land
// there too, so callers must rule it out first.
LPackedKind KindOfCode(int code) {
  switch (code) {
    case 1:
      return kPacked24;
    case 2:
      return kPackedRGB565;
    case 3:
      return kPackedARGB1555;
    case 4:
      return kPackedRGB555;
    default:
      return kPacked32;
  }
}

int SmoothMember(int code, const uint8_t* table, LImageBuffer& dst, const LImageBuffer& src,
                 LSmoothResizePlan* plan = nullptr) {
  // These checks come before the row iterators are made and before the code is turned into a pixel
  // kind. Both images must carry the code the caller names, since one pixel size serves both
  // sides.
  if (!dst.IsValid() || !src.IsValid()) return 2;
  if (src.GetPixelFormat() != code || dst.GetPixelFormat() != code) return 2;
  if (src.GetWidth() < 2 || src.GetHeight() < 2 || dst.GetWidth() < 2 || dst.GetHeight() < 2) return 2;
  LImageBuffer::ConstRowIterator in(src);
  LImageBuffer::RowIterator out(dst);
  if (!in.IsValid() || !out.IsValid()) return 2;
  // A null table means the standard reciprocal table. A null plan is passed on, and the row range
  // then makes its own.
  return LImageResizeSmoothRows(KindOfCode(code), table ? table : LGetReciprocal255Table(), out.GetRow(),
                                static_cast<int64_t>(out.GetStep()), dst.GetWidth(), dst.GetHeight(), in.GetRow(),
                                static_cast<int64_t>(in.GetStep()), src.GetWidth(), src.GetHeight(), plan);
}

}  // namespace

int LImageResizeSmoothRows(LPackedKind kind, const uint8_t* table, uint8_t* dst, int64_t dstStride, int dstWidth,
                           int dstHeight, const uint8_t* src, int64_t srcStride, int srcWidth, int srcHeight,
                           LSmoothResizePlan* kept) {
  return LImageResizeSmoothRowRange(kind, table, dst, dstStride, dstWidth, dstHeight, src, srcStride, srcWidth,
                                    srcHeight, 0, dstHeight, kept);
}

int LImageResizeSmoothRowRange(LPackedKind kind, const uint8_t* table, uint8_t* dst, int64_t dstStride, int dstWidth,
                               int dstHeight, const uint8_t* src, int64_t srcStride, int srcWidth, int srcHeight,
                               int top, int bottom, LSmoothResizePlan* kept) {
  if (!dst || !src || srcWidth < 2 || srcHeight < 2 || dstWidth < 2 || dstHeight < 2) return 2;
  // Without a kept plan this local one serves the call, and its tables and buffers go when the
  // call returns.
  LSmoothResizePlan once;
  LSmoothResizePlan& plan = kept ? *kept : once;
  // Prepared for the full destination height, not for top and bottom. That is why a row gets the
  // same step, and so the same bytes, whichever range it is asked for in.
  plan.Prepare(LSmoothResizePlan::kPackedStepping, table, srcWidth, srcHeight, dstWidth, dstHeight);
  const LRowPlan& columns = plan.GetColumns();
  // An empty or reversed range after the cut runs neither loop and still answers 0.
  top = std::max(top, 0);
  bottom = std::min(bottom, dstHeight);

  const int bytesPerPixel = LPackedKindBytes(kind);
  const size_t rowBytes = static_cast<size_t>(dstWidth) * bytesPerPixel;
  // Equal heights are not shrinking and take the cached loop below.
  if (dstHeight < srcHeight) {
    // Shrinking: rows are rarely needed twice, so each destination row is
    // resampled straight from its one or two source rows.
    uint8_t* scratch = plan.GetBuffer(0, rowBytes);
    for (int y = top; y < bottom; y++) {
      uint8_t* out = dst + y * dstStride;
      const LResampleStep& st = plan.GetRow(y);
      // A blending step also reads the row below this one, at a + srcStride. Only the copy mode
      // may therefore stand on the last source row.
      const uint8_t* a = src + st.index * srcStride;
      if (st.mode == kResampleCopy)
        LResampleRowPacked(kind, out, a, columns);
      else
        LResampleBlendRowsPacked(kind, out, a, a + srcStride, st.weight, columns, scratch);
    }
    return 0;
  }
  // Enlarging uses the same pair of source rows for several destination rows, so they are kept
  // resampled to the destination width and only the vertical blend is done per row.
  RowCache cache(kind, src, srcStride, plan);
  for (int y = top; y < bottom; y++) {
    uint8_t* out = dst + y * dstStride;
    const LResampleStep& st = plan.GetRow(y);
    if (st.mode == kResampleCopy)
      memcpy(out, cache.Get(st.index, -1), rowBytes);
    else {
      const uint8_t* a = cache.Get(st.index, -1);
      // Passing st.index as the row to keep guarantees that this call does not overwrite the
      // buffer a points into.
      const uint8_t* b = cache.Get(st.index + 1, st.index);
      LBlendRowsPacked(kind, out, a, b, st.weight, dstWidth);
    }
  }
  return 0;
}

int LImageResizeSmoothBGRA(const uint8_t* table, LImageBuffer& dst, const LImageBuffer& src, LSmoothResizePlan* plan) {
  return SmoothMember(0, table, dst, src, plan);
}
// This member and the ones after it take no plan, so their tables are built anew for each call.
int LImageResizeSmoothBGR(const uint8_t* table, LImageBuffer& dst, const LImageBuffer& src) {
  return SmoothMember(1, table, dst, src);
}
int LImageResizeSmoothRGB565(const uint8_t* table, LImageBuffer& dst, const LImageBuffer& src) {
  return SmoothMember(2, table, dst, src);
}
int LImageResizeSmoothARGB1555(const uint8_t* table, LImageBuffer& dst, const LImageBuffer& src) {
  return SmoothMember(3, table, dst, src);
}
int LImageResizeSmoothRGB555(const uint8_t* table, LImageBuffer& dst, const LImageBuffer& src) {
  return SmoothMember(4, table, dst, src);
}
int LImageResizeSmoothRGBA(const uint8_t* table, LImageBuffer& dst, const LImageBuffer& src) {
  return SmoothMember(5, table, dst, src);
}

int LImageResizeByFormat(LImageBuffer& dst, const LImageBuffer& src, const uint8_t* table, LSmoothResizePlan* plan) {
  if (!dst.IsValid() || !src.IsValid()) return 0;
  const int code = src.GetPixelFormat();
  // Checked here because SmoothMember would compare the code only with itself, and KindOfCode
  // would treat an unknown one as four bytes a pixel.
  if (code < 0 || code > 5) return 2;
  return SmoothMember(code, table, dst, src, plan);
}

namespace {

// Source index of destination position i: trunc((i + 0.5) * extent / count + origin),
// or -1 when it does not fit an int.
int64_t NearestIndex(int i, double extent, int count, double origin) {
  // The half puts the sample at the centre of the destination pixel. Four source columns onto two
  // give 0.5 * 4 / 2 = 1 and 1.5 * 4 / 2 = 3. Truncation is towards zero, so a position such as
  // -0.5 still counts as index 0.
  const double v = (i + 0.5) * extent / count + origin;
  // Written as a negated range so that a NaN, which fails both comparisons, also gives -1.
  if (!(v > -2147483648.0 && v < 2147483648.0)) return -1;
  return static_cast<int64_t>(v);
}

}  // namespace

int LImageResizeNearest(const LImageResizeRect& rect, LImageBuffer& dst, const LImageBuffer& src, int bytesPerPixel) {
  if (!dst.IsValid() || !src.IsValid()) return 2;
  if (dst.GetPixelFormat() != src.GetPixelFormat()) return 2;
  const int sw = src.GetWidth(), sh = src.GetHeight();
  const int dw = dst.GetWidth(), dh = dst.GetHeight();
  // Only the right and bottom edges are cut to the source; a negative x or y stays. If x lies
  // beyond the source the extent turns negative, but the positions stay at or past sw and the
  // column check refuses them: x = 10 and sw = 4 give -6, and the first of two columns falls at
  // 8.5.
  const double ew = rect.x + rect.width > sw ? sw - rect.x : rect.width;
  const double eh = rect.y + rect.height > sh ? sh - rect.y : rect.height;
  std::vector<int64_t> cols(dw), rows(dh);
  // The column table is complete before a pixel is written, so a refusal here leaves the
  // destination untouched.
  for (int i = 0; i < dw; i++) {
    cols[i] = NearestIndex(i, ew, dw, rect.x);
    // Columns left of or beyond the source would be read outside it.
    if (cols[i] < 0 || cols[i] >= sw) return 2;
  }
  // Rows are not refused here. They are tested in the copy loop, where rows already written stay
  // and the result is still 0.
  for (int j = 0; j < dh; j++) rows[j] = NearestIndex(j, eh, dh, rect.y);
  LImageBuffer::ConstRowIterator in(src);
  LImageBuffer::RowIterator out(dst);
  if (!in.IsValid() || !out.IsValid()) return 2;
  const uint8_t* base = in.GetRow();
  const int64_t srcStride = static_cast<int64_t>(in.GetStep());
  for (int j = 0; j < dh; j++, out.Next()) {
    // A row outside the source ends the copy.
    if (rows[j] < 0 || rows[j] >= sh) return 0;
    const uint8_t* s = base + rows[j] * srcStride;
    uint8_t* d = out.GetRow();
    // The caller must give the pixel size that belongs to the images' code, as it is not checked
    // against them. Sizes other than 4 and 3 are copied as 2. memcpy also serves pixels that are
    // not aligned.
    switch (bytesPerPixel) {
      case 4:
        for (int i = 0; i < dw; i++) memcpy(d + i * 4, s + cols[i] * 4, 4);
        break;
      case 3:
        for (int i = 0; i < dw; i++) memcpy(d + i * 3, s + cols[i] * 3, 3);
        break;
      default:
        for (int i = 0; i < dw; i++) memcpy(d + i * 2, s + cols[i] * 2, 2);
        break;
    }
  }
  return 0;
}

// These members fix only the pixel size. The images' codes are compared with each other, not with
// the format in the name.
int LImageResizeNearestBGRA(const LImageResizeRect& r, LImageBuffer& d, const LImageBuffer& s) {
  return LImageResizeNearest(r, d, s, 4);
}
int LImageResizeNearestBGR(const LImageResizeRect& r, LImageBuffer& d, const LImageBuffer& s) {
  return LImageResizeNearest(r, d, s, 3);
}
int LImageResizeNearestRGB565(const LImageResizeRect& r, LImageBuffer& d, const LImageBuffer& s) {
  return LImageResizeNearest(r, d, s, 2);
}
int LImageResizeNearestARGB1555(const LImageResizeRect& r, LImageBuffer& d, const LImageBuffer& s) {
  return LImageResizeNearest(r, d, s, 2);
}
int LImageResizeNearestRGB555(const LImageResizeRect& r, LImageBuffer& d, const LImageBuffer& s) {
  return LImageResizeNearest(r, d, s, 2);
}
int LImageResizeNearestRGBA(const LImageResizeRect& r, LImageBuffer& d, const LImageBuffer& s) {
  return LImageResizeNearest(r, d, s, 4);
}

int LImageResizeNearestByFormat(LImageBuffer& dst, const LImageBuffer& src, const LImageResizeRect& rect,
                                LProcessInterface* job) {
  LProcessInterfaceVoid quiet;
  if (!job) job = &quiet;
  // The job is asked once, before the images are looked at. After that the copy runs through
  // without another chance to stop.
  if (job->IsToStop()) return 1;
  static const int kBytes[6] = {4, 3, 2, 2, 2, 4};
  const int code = src.GetPixelFormat();
  // This must come before kBytes is indexed by the code.
  if (code < 0 || code > 5) return 2;
  const int result = LImageResizeNearest(rect, dst, src, kBytes[code]);
  // Reported for a failed copy as well; the two early returns above leave the progress alone.
  job->SetProgress(1.0);
  return result;
}

int LImageResizeNearestWhole(LImageBuffer& dst, const LImageBuffer& src) {
  LImageResizeRect whole;
  // Larger than an int can hold, so LImageResizeNearest cuts both extents to the source's own
  // size.
  whole.width = 4294967295.0;
  whole.height = 4294967295.0;
  LProcessInterfaceVoid quiet;
  return LImageResizeNearestByFormat(dst, src, whole, &quiet);
}

int LImageResizeNearestPacked(LImageBuffer& dst, const LImageBuffer& src) {
  // Code 6 gets past this test but still ends as 2 in LImageResizeNearestByFormat, which takes 0
  // to 5.
  if (src.GetPixelFormat() > 6) return 2;
  return LImageResizeNearestWhole(dst, src);
}

int LImageResize(void*, LImageBuffer& dst, const LImageBuffer& src, LSmoothResizePlan* plan) {
  // A failed scale is not reported; the smooth resize below then does the work and decides the
  // status.
  if (dst.GetPixelFormat() == 0 && src.GetPixelFormat() == 0 && LVImageScaleBGRA(dst, src, plan)) return 0;
  return LImageResizeByFormat(dst, src, LGetReciprocal255Table(), plan);
}

namespace {

int RotateMember(int code, int bytesPerPixel, const LImageRotation& rotation, LImageBuffer& dst,
                 const LImageBuffer& src) {
  // The destination is asked only for a valid format here, not for IsValid as in the resizes.
  if (src.GetPixelFormat() != code || dst.GetPixelFormat() != code || !dst.IsFormatValid()) return 2;
  return LImageRotateCropPacked(dst, src, rotation, bytesPerPixel);
}

}  // namespace

int LImageRotateRGBA(const LImageRotation& r, LImageBuffer& d, const LImageBuffer& s) {
  return RotateMember(5, 4, r, d, s);
}
int LImageRotateBGR(const LImageRotation& r, LImageBuffer& d, const LImageBuffer& s) {
  return RotateMember(1, 3, r, d, s);
}
int LImageRotateRGB565(const LImageRotation& r, LImageBuffer& d, const LImageBuffer& s) {
  return RotateMember(2, 2, r, d, s);
}
int LImageRotateARGB1555(const LImageRotation& r, LImageBuffer& d, const LImageBuffer& s) {
  return RotateMember(3, 2, r, d, s);
}
int LImageRotateRGB555(const LImageRotation& r, LImageBuffer& d, const LImageBuffer& s) {
  return RotateMember(4, 2, r, d, s);
}

int LImageRotateByFormat(const LImageRotation& rotation, LImageBuffer& dst, const LImageBuffer& src) {
  switch (src.GetPixelFormat()) {
    case 5:
      return LImageRotateRGBA(rotation, dst, src);
    case 1:
      return LImageRotateBGR(rotation, dst, src);
    case 2:
      return LImageRotateRGB565(rotation, dst, src);
    case 3:
      return LImageRotateARGB1555(rotation, dst, src);
    case 4:
      return LImageRotateRGB555(rotation, dst, src);
    // Code 0 has no rotation member and gets 2 here, like an unknown code.
    default:
      return 2;
  }
}
