/*
 * Resizes the three 8-bit planes of a picture, using one set of stepping tables for luma and
 * another for chroma. LImageResizeI420 checks both images, derives the chroma sizes and passes
 * each plane, or the two chroma planes together, to ResizePlanes. That function takes its row
 * plan, vertical steps and work buffers from an LSmoothResizePlan, either the caller's or a local
 * one. When the height shrinks it produces each output row straight from the source; otherwise it
 * blends rows already resized in width, held in a two-slot cache.
 */
#include "media/image/ops/resize_i420.h"

#include <cstring>
#include <vector>

#include "media/image/image_buffer.h"
#include "media/image/ops/resample_rows.h"
#include "media/image/ops/resample_steps.h"

void LResizePlaneRow(const uint8_t* table, uint8_t* dst, const uint8_t* src, int dstSpan, int srcSpan) {
  // Spans are counts minus one, hence the + 1 here; a destination span of -1 gives an empty table
  // and writes nothing.
  std::vector<LResampleStep> steps;
  LBuildPlaneRowSteps(table, srcSpan + 1, dstSpan + 1, steps);
  LApplyPlaneSteps_C(dst, src, steps.data(), dstSpan + 1);
}

void LResizePlaneRow2(const uint8_t* table, uint8_t* dst0, uint8_t* dst1, const uint8_t* src0, const uint8_t* src1,
                      int dstSpan, int srcSpan) {
  std::vector<LResampleStep> steps;
  LBuildPlaneRowSteps(table, srcSpan + 1, dstSpan + 1, steps);
  LApplyPlaneSteps_C(dst0, src0, steps.data(), dstSpan + 1);
  LApplyPlaneSteps_C(dst1, src1, steps.data(), dstSpan + 1);
}

// Weight 127 would round low: for 0 and 2 it gives 254 >> 8 = 0, while 128 gives 256 >> 8 = 1, the
// true average.
void LBlendPlaneRows(uint8_t* dst, const uint8_t* a, const uint8_t* b, int weight, int width) {
  // (128 a + 128 b) >> 8 is the exact floor average.
  LBlendRows8(dst, a, b, weight == 127 ? 128 : weight, width);
}

namespace {

// One or two planes of the same size and row bytes, sharing the row plan and
// the vertical stepping.
void ResizePlanes(const uint8_t* table, uint8_t* const* dst, int dstWidth, int64_t dstStride, int dstHeight,
                  const uint8_t* const* src, int srcWidth, int64_t srcStride, int srcHeight, int planes,
                  LSmoothResizePlan* kept) {
  if (dstWidth <= 0 || dstHeight <= 0 || srcWidth <= 0 || srcHeight <= 0) return;
  for (int i = 0; i < planes; i++)
    if (!dst[i] || !src[i]) return;
  // The local plan has to live until the function returns, because the row plan, steps and buffers
  // used below belong to it. Prepare must run before any of them is fetched.
  LSmoothResizePlan once;
  LSmoothResizePlan& tables = kept ? *kept : once;
  tables.Prepare(LSmoothResizePlan::kPlaneStepping, table, srcWidth, srcHeight, dstWidth, dstHeight);
  const LRowPlan& plan = tables.GetColumns();

  // Buffer 0, the scratch row here, is also the first cache slot of the other path; the two uses
  // cannot meet because this branch returns.
  if (dstHeight < srcHeight) {
    // Shrinking: each destination row straight from its source rows.
    uint8_t* scratch = tables.GetBuffer(0, static_cast<size_t>(dstWidth));
    for (int y = 0; y < dstHeight; y++) {
      const LResampleStep& st = tables.GetRow(y);
      for (int i = 0; i < planes; i++) {
        uint8_t* out = dst[i] + y * dstStride;
        const uint8_t* a = src[i] + st.index * srcStride;
        // An averaging step is blended at 128 whatever its weight field says, since that field may
        // still hold 127.
        if (st.mode == kResampleCopy)
          LResampleRowPlane(out, a, plan);
        else
          LResampleBlendRowsPlane(out, a, a + srcStride, st.mode == kResampleAverage ? 128 : st.weight, plan, scratch);
      }
    }
    return;
  }
  // Two resized source rows per plane, so each source row is resized at
  // most once; both planes keep the same rows in the same slots (the plan's
  // buffers 2 i + slot).
  uint8_t* cache[2][2] = {};
  for (int i = 0; i < planes; i++)
    for (int slot = 0; slot < 2; slot++) cache[i][slot] = tables.GetBuffer(2 * i + slot, static_cast<size_t>(dstWidth));
  // No source row has index -1, so both slots start out empty.
  int cached[2] = {-1, -1};
  // Returns the slot holding source row r, resizing the row for every plane on a miss. The slot
  // holding keep is spared; otherwise the lower row index is evicted, which suits steps that move
  // down the source. For steps copy 0, blend 0 and 1, copy 1, blend 1 and 2, row 0 goes to slot 1,
  // row 1 to slot 0, and row 2 then replaces row 0.
  auto get = [&](int r, int keep) -> int {
    for (int slot = 0; slot < 2; slot++)
      if (cached[slot] == r) return slot;
    int slot;
    if (keep >= 0 && cached[0] == keep)
      slot = 1;
    else if (keep >= 0 && cached[1] == keep)
      slot = 0;
    else
      slot = cached[0] < cached[1] ? 0 : 1;
    for (int i = 0; i < planes; i++) LResampleRowPlane(cache[i][slot], src[i] + r * srcStride, plan);
    cached[slot] = r;
    return slot;
  };
  for (int y = 0; y < dstHeight; y++) {
    const LResampleStep& st = tables.GetRow(y);
    if (st.mode == kResampleCopy) {
      const int slot = get(st.index, -1);
      for (int i = 0; i < planes; i++) memcpy(dst[i] + y * dstStride, cache[i][slot], dstWidth);
    } else {
      const int a = get(st.index, -1);
      // Naming st.index as the row to keep ensures that a and b are different slots, both filled
      // when the blend reads them.
      const int b = get(st.index + 1, st.index);
      for (int i = 0; i < planes; i++)
        LBlendRows8(dst[i] + y * dstStride, cache[i][a], cache[i][b], st.mode == kResampleAverage ? 128 : st.weight,
                    dstWidth);
    }
  }
}

}  // namespace

void LResizePlane(const uint8_t* table, uint8_t* dst, int dstWidth, int64_t dstStride, int dstHeight,
                  const uint8_t* src, int srcWidth, int64_t srcStride, int srcHeight, LSmoothResizePlan* plan) {
  uint8_t* d[1] = {dst};
  const uint8_t* s[1] = {src};
  ResizePlanes(table, d, dstWidth, dstStride, dstHeight, s, srcWidth, srcStride, srcHeight, 1, plan);
}

void LResizePlane2(const uint8_t* table, uint8_t* dst0, uint8_t* dst1, int dstWidth, int64_t dstStride, int dstHeight,
                   const uint8_t* src0, const uint8_t* src1, int srcWidth, int64_t srcStride, int srcHeight,
                   LSmoothResizePlan* plan) {
  uint8_t* d[2] = {dst0, dst1};
  const uint8_t* s[2] = {src0, src1};
  ResizePlanes(table, d, dstWidth, dstStride, dstHeight, s, srcWidth, srcStride, srcHeight, 2, plan);
}

void LImageResizeI420(const uint8_t* table, LImageBuffer& dst, const LImageBuffer& src, LI420ResizePlan* plan) {
  LSmoothResizePlan* luma = plan ? &plan->luma : nullptr;
  LSmoothResizePlan* chroma = plan ? &plan->chroma : nullptr;
  const int code = src.GetPixelFormat();
  if (code != dst.GetPixelFormat() || (code != 9 && code != 10)) return;
  // LResizePlane passes its table on as given, so the default for a null table has to be set here.
  if (!table) table = LGetReciprocal255Table();
  LImageBuffer::ConstRowIterator in(src);
  LImageBuffer::RowIterator out(dst);
  if (!in.IsValid() || !out.IsValid()) return;
  LImageBuffer::PlaneURowIterator inU(src), outU(dst);
  LImageBuffer::PlaneVRowIterator inV(src), outV(dst);
  if (!inU.IsValid() || !outU.IsValid() || !inV.IsValid() || !outV.IsValid()) return;
  const int sw = src.GetWidth(), sh = src.GetHeight(), dw = dst.GetWidth(), dh = dst.GetHeight();
  // Rows must hold the samples the widths promise.
  if (in.GetStep() < static_cast<uint64_t>(sw) || out.GetStep() < static_cast<uint64_t>(dw)) return;
  // Chroma sizes round up, so an odd last column or row still has a chroma sample: 5 x 3 luma has
  // 3 x 2 chroma.
  const int scw = (sw + 1) / 2, sch = (sh + 1) / 2, dcw = (dw + 1) / 2, dch = (dh + 1) / 2;
  if (inU.GetStep() < static_cast<uint64_t>(scw) || inV.GetStep() < static_cast<uint64_t>(scw) ||
      outU.GetStep() < static_cast<uint64_t>(dcw) || outV.GetStep() < static_cast<uint64_t>(dcw))
    return;
  LResizePlane(table, out.GetRow(), dw, static_cast<int64_t>(out.GetStep()), dh, in.GetRow(), sw,
               static_cast<int64_t>(in.GetStep()), sh, luma);
  // ResizePlanes takes a single source stride and a single destination stride for both planes, so
  // pairing requires equal steps. With dh >= sh the chroma height does not shrink either, and the
  // pair goes through the row cache.
  if (dh >= sh && inU.GetStep() == inV.GetStep() && outU.GetStep() == outV.GetStep()) {
    LResizePlane2(table, outU.GetRow(), outV.GetRow(), dcw, static_cast<int64_t>(outU.GetStep()), dch, inU.GetRow(),
                  inV.GetRow(), scw, static_cast<int64_t>(inU.GetStep()), sch, chroma);
    return;
  }
  // The two calls run one after the other with the same sizes, so they can share the chroma plan.
  LResizePlane(table, outU.GetRow(), dcw, static_cast<int64_t>(outU.GetStep()), dch, inU.GetRow(), scw,
               static_cast<int64_t>(inU.GetStep()), sch, chroma);
  LResizePlane(table, outV.GetRow(), dcw, static_cast<int64_t>(outV.GetStep()), dch, inV.GetRow(), scw,
               static_cast<int64_t>(inV.GetStep()), sch, chroma);
}
