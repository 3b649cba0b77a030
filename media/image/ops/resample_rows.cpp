/*
 * Resizes rows by linear interpolation between neighbouring samples and blends two rows with a
 * vertical weight, for packed pixels and for 8-bit planes. LBuildRowPlan must run first: it turns
 * a list of steps into index and weight tables laid out for the vector loops. LSmoothResizePlan
 * keeps such a plan, the row steps and work buffers from one picture to the next. The functions
 * without a suffix choose a variant by SIMD level, sample count and pixel kind; the others are the
 * variants themselves. Weights run from 0 to 256 and results are floored, in the vector loops and
 * their tails alike.
 */
#include "media/image/ops/resample_rows.h"

#include <cstring>
#include <immintrin.h>

#include "media/image/ops/cpu_features.h"

// The default covers the three 16-bit kinds.
int LPackedKindBytes(LPackedKind kind) {
  switch (kind) {
    case kPacked32:
      return 4;
    case kPacked24:
      return 3;
    default:
      return 2;
  }
}

// Takes the steps by value and moves them into the plan. All tables are resized or refilled, so a
// plan can be reused for another width. Each table repeats the same weights in the shape one kind
// of loop loads directly.
void LBuildRowPlan(std::vector<LResampleStep> steps, int srcCount, LRowPlan& plan) {
  const int count = static_cast<int>(steps.size());
  plan.steps = std::move(steps);
  plan.srcCount = srcCount;
  plan.dstCount = count;
  plan.index.resize(count);
  plan.weight.resize(count);
  // Eight words per position: four times 256 - w for the left pixel's channels, then four times w
  // for the right pixel's.
  plan.lanes.resize(static_cast<size_t>(count) * 8);
  // Two words per position, (256 - w, w), in the order the multiply-add of the plane loops
  // expects.
  plan.pairs.resize(static_cast<size_t>(count) * 2);
  // Positions in groups of four, 32 words each: 16 left weights, then 16 right ones. The group
  // count rounds up, so 5 positions get 64 words, and the unused places are zero.
  plan.quads.assign(static_cast<size_t>((count + 3) / 4) * 32, 0);
  plan.fixups.clear();
  const int last = srcCount - 1;
  for (int k = 0; k < count; k++) {
    const LResampleStep& st = plan.steps[k];
    int32_t index = st.index;
    int w = 0;
    switch (st.mode) {
      case kResampleCopy:
        // Weight 0 gives (256 a) >> 8, which is exactly a, so copies need no branch in the loops.
        w = 0;
        break;
      case kResampleLerp:
        w = st.weight;
        break;
      case kResampleAverage:
        w = 128;  // (128 a + 128 b) >> 8 is the exact floor average
        break;
      default:
        w = 0;
        // Modes that a single weight cannot express are noted here. The plane routines first
        // compute a provisional value with weight 0 and then redo these positions from the
        // original step.
        plan.fixups.push_back(k);
        break;
    }
    // The loops read index and index + 1 without testing, so the last sample may not be a left
    // neighbour. With 10 samples, index 9 becomes index 8 with weight 256, and (0 s8 + 256 s9) >>
    // 8 is s9. With one sample there is no such pair, and the routines handle that case apart.
    if (last >= 1 && index >= last) {
      // A copy of the last sample: read it as the right neighbour.
      index = last - 1;
      w = 256;
    }
    plan.index[k] = index;
    // Sixteen bits, because the weight 256 does not fit a byte.
    plan.weight[k] = static_cast<uint16_t>(w);
    // For k = 5 the left weights go to words 36 to 39 and the right ones to words 52 to 55, both
    // in the second group.
    for (int c = 0; c < 4; c++) {
      plan.quads[static_cast<size_t>(k / 4) * 32 + (k % 4) * 4 + c] = static_cast<uint16_t>(256 - w);
      plan.quads[static_cast<size_t>(k / 4) * 32 + 16 + (k % 4) * 4 + c] = static_cast<uint16_t>(w);
    }
    plan.pairs[static_cast<size_t>(k) * 2] = static_cast<int16_t>(256 - w);
    plan.pairs[static_cast<size_t>(k) * 2 + 1] = static_cast<int16_t>(w);
    for (int c = 0; c < 4; c++) {
      plan.lanes[static_cast<size_t>(k) * 8 + c] = static_cast<uint16_t>(256 - w);
      plan.lanes[static_cast<size_t>(k) * 8 + 4 + c] = static_cast<uint16_t>(w);
    }
  }
}

// Rebuilds the plan only when the stepping, a size or the table differs from the last call. The
// table is compared by address, so a change of its contents in place is not noticed.
void LSmoothResizePlan::Prepare(Stepping stepping, const uint8_t* table, int srcWidth, int srcHeight, int dstWidth,
                                int dstHeight) {
  const int key[5] = {stepping, srcWidth, srcHeight, dstWidth, dstHeight};
  if (table == m_table && memcmp(key, m_key, sizeof(key)) == 0) return;
  std::vector<LResampleStep> steps;
  // Planes and packed pixels follow different step rules in both directions, which is why the
  // stepping is part of the key: the same sizes can give different plans.
  if (stepping == kPlaneStepping) {
    LBuildPlaneRowSteps(table, srcWidth, dstWidth, steps);
    LBuildPlaneColumnSteps(table, srcHeight, dstHeight, m_rows);
  } else {
    LBuildSmoothSteps(table, srcWidth, dstWidth, steps);
    LBuildSmoothRowSteps(table, srcHeight, dstHeight, m_rows);
  }
  // Only the horizontal steps are expanded into tables. The vertical ones remain a plain list in
  // m_rows.
  LBuildRowPlan(std::move(steps), srcWidth, m_columns);
  m_table = table;
  memcpy(m_key, key, sizeof(key));
}

// Buffers grow and never shrink, and old contents are left in them. A returned pointer stays good
// until a larger request for the same i moves the storage.
uint8_t* LSmoothResizePlan::GetBuffer(int i, size_t bytes) {
  std::vector<uint8_t>& buffer = m_buffers[i];
  if (buffer.size() < bytes) buffer.resize(bytes);
  return buffer.data();
}

namespace {

template <uint16_t (*Lerp)(uint16_t, uint16_t, int)>
void Resample16(uint8_t* dst, const uint8_t* src, const LRowPlan& plan) {
  const uint16_t* s = reinterpret_cast<const uint16_t*>(src);
  uint16_t* d = reinterpret_cast<uint16_t*>(dst);
  for (int k = 0; k < plan.dstCount; k++) {
    const LResampleStep& st = plan.steps[k];
    // Works from the original step instead of the index and weight tables. A copy reads one pixel
    // only, so a step that copies the last pixel does not touch memory beyond the row.
    d[k] = st.mode == kResampleCopy ? s[st.index] : Lerp(s[st.index], s[st.index + 1], st.weight);
  }
}

template <int N>
void ResampleBytes(uint8_t* dst, const uint8_t* src, const LRowPlan& plan) {
  const int32_t* index = plan.index.data();
  const uint16_t* weight = plan.weight.data();
  for (int k = 0; k < plan.dstCount; k++) {
    const uint8_t* a = src + static_cast<int64_t>(index[k]) * N;
    const int w = weight[k];
    // The weights add up to 256, so the sum is at most 256 * 255 = 65280 and the shifted result
    // needs no clamping. For a = 100, b = 200 and w = 64 it is (19200 + 12800) >> 8 = 125.
    for (int c = 0; c < N; c++) dst[k * N + c] = static_cast<uint8_t>(((256 - w) * a[c] + w * a[N + c]) >> 8);
  }
}

}  // namespace

// Plain reference for all packed kinds. The source must have at least one pixel whenever the plan
// has destination positions, since the short path reads it unconditionally.
void LResampleRowPacked_C(LPackedKind kind, uint8_t* dst, const uint8_t* src, const LRowPlan& plan) {
  if (plan.srcCount < 2) {
    // A single source sample: every position copies it.
    const int n = LPackedKindBytes(kind);
    for (int k = 0; k < plan.dstCount; k++) memcpy(dst + k * n, src, n);
    return;
  }
  switch (kind) {
    case kPacked32:
      ResampleBytes<4>(dst, src, plan);
      break;
    case kPacked24:
      ResampleBytes<3>(dst, src, plan);
      break;
    case kPackedRGB565:
      Resample16<LLerpRGB565>(dst, src, plan);
      break;
    case kPackedARGB1555:
      Resample16<LLerpARGB1555>(dst, src, plan);
      break;
    case kPackedRGB555:
      Resample16<LLerpRGB555>(dst, src, plan);
      break;
  }
}

__attribute__((target("sse2"))) void LResampleRow32_SSE2(uint8_t* dst, const uint8_t* src, const LRowPlan& plan) {
  // The tables assume a right neighbour, and the 8-byte loads below would read past a single
  // pixel.
  if (plan.srcCount < 2) {
    LResampleRowPacked_C(kPacked32, dst, src, plan);
    return;
  }
  const int32_t* index = plan.index.data();
  const uint16_t* lanes = plan.lanes.data();
  const __m128i zero = _mm_setzero_si128();
  int k = 0;
  const int count = plan.dstCount;
  for (; k + 2 <= count; k += 2) {
    // Loads 8 bytes: the pixel at the index and its right neighbour.
    const __m128i v0 = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(src + static_cast<int64_t>(index[k]) * 4));
    const __m128i v1 = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(src + static_cast<int64_t>(index[k + 1]) * 4));
    const __m128i ab = _mm_unpacklo_epi32(v0, v1);  // a0 a1 b0 b1
    // Interleaving with zero widens bytes to words: `a` now holds the left pixels of both
    // positions and `b` the right ones.
    const __m128i a = _mm_unpacklo_epi8(ab, zero);
    const __m128i b = _mm_unpackhi_epi8(ab, zero);
    const __m128i l0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(lanes + static_cast<size_t>(k) * 8));
    const __m128i l1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(lanes + static_cast<size_t>(k) * 8 + 8));
    // Each loaded row of lanes carries left and right weights of one position. Regrouping the
    // halves puts the left weights of both positions in wa and the right ones in wb, to match a
    // and b.
    const __m128i wa = _mm_unpacklo_epi64(l0, l1);
    const __m128i wb = _mm_unpackhi_epi64(l0, l1);
    __m128i r = _mm_add_epi16(_mm_mullo_epi16(a, wa), _mm_mullo_epi16(b, wb));
    // The sum can reach 65280, which is negative as a signed word, so the shift must be the
    // logical one. After it the words are at most 255 and pass the pack unchanged.
    r = _mm_srli_epi16(r, 8);
    _mm_storel_epi64(reinterpret_cast<__m128i*>(dst + static_cast<int64_t>(k) * 4), _mm_packus_epi16(r, r));
  }
  // An odd count leaves one position, computed with the same formula and tables.
  for (; k < plan.dstCount; k++) {
    const uint8_t* a = src + static_cast<int64_t>(index[k]) * 4;
    const int w = plan.weight[k];
    for (int c = 0; c < 4; c++) dst[k * 4 + c] = static_cast<uint8_t>(((256 - w) * a[c] + w * a[4 + c]) >> 8);
  }
}

void LResampleRowPacked(LPackedKind kind, uint8_t* dst, const uint8_t* src, const LRowPlan& plan) {
  // The AVX2 routine does not test for a single-sample source itself, so the test here is
  // required. The SSE2 routine has its own.
  if (kind == kPacked32 && plan.srcCount >= 2 && LGetSimdLevel() >= kSimdAVX2)
    LResampleRow32_AVX2(dst, src, plan);
  else if (kind == kPacked32 && LGetSimdLevel() >= kSimdSSE2)
    LResampleRow32_SSE2(dst, src, plan);
  else
    LResampleRowPacked_C(kind, dst, src, plan);
}

// Applies the original steps one by one, special modes included, so it needs neither the tables
// nor the fixups.
void LResampleRowPlane_C(uint8_t* dst, const uint8_t* src, const LRowPlan& plan) {
  LApplyPlaneSteps_C(dst, src, plan.steps.data(), plan.dstCount);
}

void LResampleRowPlane(uint8_t* dst, const uint8_t* src, const LRowPlan& plan) {
  if (plan.srcCount >= 2 && LGetSimdLevel() >= kSimdSSE2) {
    LResampleRowPlane_SSE2(dst, src, plan);
    return;
  }
  // One sample has no right neighbour, so the uniform form below cannot be used.
  if (plan.srcCount < 2) {
    LResampleRowPlane_C(dst, src, plan);
    return;
  }
  // Uniform form: every position is ((256 - w) a + w b) >> 8, then the few
  // quarter points take their own rule.
  const int32_t* index = plan.index.data();
  const uint16_t* weight = plan.weight.data();
  for (int k = 0; k < plan.dstCount; k++) {
    const uint8_t* a = src + index[k];
    const int w = weight[k];
    dst[k] = static_cast<uint8_t>(((256 - w) * a[0] + w * a[1]) >> 8);
  }
  // Comes after the uniform pass because it replaces the provisional values. The source pointer is
  // not moved along with dst, since each step carries its own source index.
  for (int32_t k : plan.fixups) LApplyPlaneSteps_C(dst + k, src, &plan.steps[k], 1);
}

// A weight of 0 returns row a and 256 returns row b, both exactly. Each byte depends only on the
// same position of the inputs, so dst may be a itself, as the two-pass callers use it.
void LBlendRows8_C(uint8_t* dst, const uint8_t* a, const uint8_t* b, int w, int64_t bytes) {
  const int wa = 256 - w;
  for (int64_t i = 0; i < bytes; i++) dst[i] = static_cast<uint8_t>((wa * a[i] + w * b[i]) >> 8);
}

__attribute__((target("sse2"))) void LBlendRows8_SSE2(uint8_t* dst, const uint8_t* a, const uint8_t* b, int w,
                                                      int64_t bytes) {
  const __m128i zero = _mm_setzero_si128();
  const __m128i wa = _mm_set1_epi16(static_cast<short>(256 - w));
  const __m128i wb = _mm_set1_epi16(static_cast<short>(w));
  int64_t i = 0;
  for (; i + 16 <= bytes; i += 16) {
    const __m128i va = _mm_loadu_si128(reinterpret_cast<const __m128i*>(a + i));
    const __m128i vb = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b + i));
    // Low and high eight bytes are widened and weighted separately, as a product needs 16 bits.
    // The low half of the multiplication is enough because no sum exceeds 65280.
    __m128i lo = _mm_add_epi16(_mm_mullo_epi16(_mm_unpacklo_epi8(va, zero), wa),
                               _mm_mullo_epi16(_mm_unpacklo_epi8(vb, zero), wb));
    __m128i hi = _mm_add_epi16(_mm_mullo_epi16(_mm_unpackhi_epi8(va, zero), wa),
                               _mm_mullo_epi16(_mm_unpackhi_epi8(vb, zero), wb));
    lo = _mm_srli_epi16(lo, 8);
    hi = _mm_srli_epi16(hi, 8);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + i), _mm_packus_epi16(lo, hi));
  }
  // The last 0 to 15 bytes; of 100 bytes, six rounds cover 96 and four are left.
  LBlendRows8_C(dst + i, a + i, b + i, w, bytes - i);
}

__attribute__((target("avx2"))) void LBlendRows8_AVX2(uint8_t* dst, const uint8_t* a, const uint8_t* b, int w,
                                                      int64_t bytes) {
  const __m256i zero = _mm256_setzero_si256();
  const __m256i wa = _mm256_set1_epi16(static_cast<short>(256 - w));
  const __m256i wb = _mm256_set1_epi16(static_cast<short>(w));
  int64_t i = 0;
  for (; i + 32 <= bytes; i += 32) {
    const __m256i va = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(a + i));
    const __m256i vb = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(b + i));
    // unpack works within 128-bit lanes; pack undoes it in the same lanes.
    __m256i lo = _mm256_add_epi16(_mm256_mullo_epi16(_mm256_unpacklo_epi8(va, zero), wa),
                                  _mm256_mullo_epi16(_mm256_unpacklo_epi8(vb, zero), wb));
    __m256i hi = _mm256_add_epi16(_mm256_mullo_epi16(_mm256_unpackhi_epi8(va, zero), wa),
                                  _mm256_mullo_epi16(_mm256_unpackhi_epi8(vb, zero), wb));
    lo = _mm256_srli_epi16(lo, 8);
    hi = _mm256_srli_epi16(hi, 8);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst + i), _mm256_packus_epi16(lo, hi));
  }
  // Up to 31 bytes remain. The SSE2 routine takes 16 of them if it can and passes the rest on to
  // the plain loop.
  LBlendRows8_SSE2(dst + i, a + i, b + i, w, bytes - i);
}

// Valid for any layout in which each byte is a channel of its own, which is why 24-bit and 32-bit
// pixels and planes share it.
void LBlendRows8(uint8_t* dst, const uint8_t* a, const uint8_t* b, int w, int64_t bytes) {
  const LSimdLevel level = LGetSimdLevel();
  if (level >= kSimdAVX2)
    LBlendRows8_AVX2(dst, a, b, w, bytes);
  else if (level >= kSimdSSE2)
    LBlendRows8_SSE2(dst, a, b, w, bytes);
  else
    LBlendRows8_C(dst, a, b, w, bytes);
}

namespace {

template <uint16_t (*Lerp)(uint16_t, uint16_t, int)>
void Blend16(uint8_t* dst, const uint8_t* a, const uint8_t* b, int w, int pixels) {
  uint16_t* d = reinterpret_cast<uint16_t*>(dst);
  const uint16_t* pa = reinterpret_cast<const uint16_t*>(a);
  const uint16_t* pb = reinterpret_cast<const uint16_t*>(b);
  // A 16-bit pixel packs several channels across its bytes, so pixels are blended whole by the
  // function of their format; blending bytes would mix the fields.
  for (int i = 0; i < pixels; i++) d[i] = Lerp(pa[i], pb[i], w);
}

}  // namespace

// Takes a count of pixels and converts it to bytes for the byte-wise kinds.
void LBlendRowsPacked(LPackedKind kind, uint8_t* dst, const uint8_t* a, const uint8_t* b, int w, int pixels) {
  switch (kind) {
    case kPacked32:
      LBlendRows8(dst, a, b, w, static_cast<int64_t>(pixels) * 4);
      break;
    case kPacked24:
      LBlendRows8(dst, a, b, w, static_cast<int64_t>(pixels) * 3);
      break;
    case kPackedRGB565:
      Blend16<LLerpRGB565>(dst, a, b, w, pixels);
      break;
    case kPackedARGB1555:
      Blend16<LLerpARGB1555>(dst, a, b, w, pixels);
      break;
    case kPackedRGB555:
      Blend16<LLerpRGB555>(dst, a, b, w, pixels);
      break;
  }
}

// Two-pass reference: row a is resampled into dst, row b into scratch, and both are blended into
// dst. scratch must hold dstCount pixels and must not overlap dst or the source rows.
void LResampleBlendRowsPacked_C(LPackedKind kind, uint8_t* dst, const uint8_t* a, const uint8_t* b, int w,
                                const LRowPlan& plan, uint8_t* scratch) {
  const int64_t bytes = static_cast<int64_t>(plan.dstCount) * LPackedKindBytes(kind);
  LResampleRowPacked_C(kind, dst, a, plan);
  LResampleRowPacked_C(kind, scratch, b, plan);
  // Calls the plain byte blend directly so that no vector code takes part. The 16-bit kinds have
  // only a plain blend, so the common entry serves them.
  if (kind == kPacked32 || kind == kPacked24)
    LBlendRows8_C(dst, dst, scratch, w, bytes);
  else
    LBlendRowsPacked(kind, dst, dst, scratch, w, plan.dstCount);
}

namespace {

// Two horizontally interpolated pixels as eight words from 0 to 255, left unpacked because the
// vertical blend multiplies them next.
__attribute__((target("sse2"))) inline __m128i Horizontal2(const uint8_t* row, int32_t i0, int32_t i1, __m128i wa,
                                                           __m128i wb) {
  const __m128i zero = _mm_setzero_si128();
  const __m128i v0 = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(row + static_cast<int64_t>(i0) * 4));
  const __m128i v1 = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(row + static_cast<int64_t>(i1) * 4));
  const __m128i ab = _mm_unpacklo_epi32(v0, v1);
  const __m128i r =
      _mm_add_epi16(_mm_mullo_epi16(_mm_unpacklo_epi8(ab, zero), wa), _mm_mullo_epi16(_mm_unpackhi_epi8(ab, zero), wb));
  return _mm_srli_epi16(r, 8);
}

}  // namespace

__attribute__((target("sse2"))) void LResampleBlendRows32_SSE2(uint8_t* dst, const uint8_t* a, const uint8_t* b, int w,
                                                               const LRowPlan& plan) {
  if (plan.srcCount < 2) {
    // There is no scratch parameter here, so the single-sample case allocates its own.
    // LResampleBlendRowsPacked sends such plans elsewhere and avoids the allocation.
    std::vector<uint8_t> scratch(static_cast<size_t>(plan.dstCount) * 4);
    LResampleBlendRowsPacked_C(kPacked32, dst, a, b, w, plan, scratch.data());
    return;
  }
  const int32_t* index = plan.index.data();
  const uint16_t* lanes = plan.lanes.data();
  const __m128i va = _mm_set1_epi16(static_cast<short>(256 - w));
  const __m128i vb = _mm_set1_epi16(static_cast<short>(w));
  const int count = plan.dstCount;
  int k = 0;
  for (; k + 2 <= count; k += 2) {
    const __m128i l0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(lanes + static_cast<size_t>(k) * 8));
    const __m128i l1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(lanes + static_cast<size_t>(k) * 8 + 8));
    const __m128i wa = _mm_unpacklo_epi64(l0, l1);
    const __m128i wb = _mm_unpackhi_epi64(l0, l1);
    // Both rows are interpolated and floored to 8 bits before the vertical blend, as in the
    // two-pass reference. Keeping the fraction would change results: 1 and 2 at weight 128 give
    // 384 >> 8 = 1 here, not 1.5.
    const __m128i ha = Horizontal2(a, index[k], index[k + 1], wa, wb);
    const __m128i hb = Horizontal2(b, index[k], index[k + 1], wa, wb);
    const __m128i r = _mm_srli_epi16(_mm_add_epi16(_mm_mullo_epi16(ha, va), _mm_mullo_epi16(hb, vb)), 8);
    _mm_storel_epi64(reinterpret_cast<__m128i*>(dst + static_cast<int64_t>(k) * 4), _mm_packus_epi16(r, r));
  }
  // The odd last position, with the same flooring after each of the two directions.
  for (; k < count; k++) {
    const uint8_t* pa = a + static_cast<int64_t>(index[k]) * 4;
    const uint8_t* pb = b + static_cast<int64_t>(index[k]) * 4;
    const int hw = plan.weight[k];
    for (int c = 0; c < 4; c++) {
      const int ha = ((256 - hw) * pa[c] + hw * pa[4 + c]) >> 8;
      const int hb = ((256 - hw) * pb[c] + hw * pb[4 + c]) >> 8;
      dst[k * 4 + c] = static_cast<uint8_t>(((256 - w) * ha + w * hb) >> 8);
    }
  }
}

// Same two passes as the packed reference, for a plane: scratch needs dstCount bytes.
void LResampleBlendRowsPlane_C(uint8_t* dst, const uint8_t* a, const uint8_t* b, int w, const LRowPlan& plan,
                               uint8_t* scratch) {
  LResampleRowPlane_C(dst, a, plan);
  LResampleRowPlane_C(scratch, b, plan);
  LBlendRows8_C(dst, dst, scratch, w, plan.dstCount);
}

namespace {

// Eight plane samples of one row: pairs (s[i], s[i+1]) gathered as words, then
// ((256 - w) s[i] + w s[i+1]) >> 8 with one multiply-add per pair.
__attribute__((target("sse2"))) inline __m128i Horizontal8(const uint8_t* row, const int32_t* index, __m128i w0,
                                                           __m128i w1) {
  // Fetches two neighbouring samples in one read; memcpy allows an odd address. On little-endian
  // x86 the left sample is the low byte.
  auto pair = [row](int32_t i) {
    uint16_t v;
    memcpy(&v, row + i, 2);
    return static_cast<int>(v);
  };
  __m128i x = _mm_cvtsi32_si128(pair(index[0]));
  x = _mm_insert_epi16(x, pair(index[1]), 1);
  x = _mm_insert_epi16(x, pair(index[2]), 2);
  x = _mm_insert_epi16(x, pair(index[3]), 3);
  x = _mm_insert_epi16(x, pair(index[4]), 4);
  x = _mm_insert_epi16(x, pair(index[5]), 5);
  x = _mm_insert_epi16(x, pair(index[6]), 6);
  x = _mm_insert_epi16(x, pair(index[7]), 7);
  const __m128i zero = _mm_setzero_si128();
  // After widening, each position is the word pair (left, right), and the multiply-add with (256 -
  // w, w) gives its whole sum in 32 bits. Signed arithmetic is therefore no problem, even at
  // 65280.
  const __m128i lo = _mm_srli_epi32(_mm_madd_epi16(_mm_unpacklo_epi8(x, zero), w0), 8);
  const __m128i hi = _mm_srli_epi32(_mm_madd_epi16(_mm_unpackhi_epi8(x, zero), w1), 8);
  return _mm_packs_epi32(lo, hi);  // eight words 0..255
}

}  // namespace

__attribute__((target("sse2"))) void LResampleRowPlane_SSE2(uint8_t* dst, const uint8_t* src, const LRowPlan& plan) {
  if (plan.srcCount < 2) {
    LResampleRowPlane_C(dst, src, plan);
    return;
  }
  const int32_t* index = plan.index.data();
  const int16_t* pairs = plan.pairs.data();
  int k = 0;
  const int count = plan.dstCount;
  for (; k + 8 <= count; k += 8) {
    // Eight positions take sixteen weight words: w0 serves positions k to k + 3 and w1 the next
    // four.
    const __m128i w0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(pairs + static_cast<size_t>(k) * 2));
    const __m128i w1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(pairs + static_cast<size_t>(k) * 2 + 8));
    const __m128i h = Horizontal8(src, index + k, w0, w1);
    _mm_storel_epi64(reinterpret_cast<__m128i*>(dst + k), _mm_packus_epi16(h, h));
  }
  for (; k < plan.dstCount; k++) {
    const uint8_t* s = src + index[k];
    const int w = plan.weight[k];
    dst[k] = static_cast<uint8_t>(((256 - w) * s[0] + w * s[1]) >> 8);
  }
  // Runs after the tail too, since a special position may lie in the vector part or in the last
  // few.
  for (int32_t f : plan.fixups) LApplyPlaneSteps_C(dst + f, src, &plan.steps[f], 1);
}

__attribute__((target("sse2"))) void LResampleBlendRowsPlane_SSE2(uint8_t* dst, const uint8_t* a, const uint8_t* b,
                                                                  int w, const LRowPlan& plan) {
  // Special positions need their final horizontal value before the vertical blend, so they cannot
  // be repaired in dst afterwards. Such plans, and single-sample sources, take two separate passes
  // with a buffer of their own.
  if (plan.srcCount < 2 || !plan.fixups.empty()) {
    std::vector<uint8_t> scratch(plan.dstCount);
    LResampleRowPlane(dst, a, plan);
    LResampleRowPlane(scratch.data(), b, plan);
    LBlendRows8(dst, dst, scratch.data(), w, plan.dstCount);
    return;
  }
  const int32_t* index = plan.index.data();
  const int16_t* pairs = plan.pairs.data();
  const __m128i va = _mm_set1_epi16(static_cast<short>(256 - w));
  const __m128i vb = _mm_set1_epi16(static_cast<short>(w));
  int k = 0;
  const int count = plan.dstCount;
  for (; k + 8 <= count; k += 8) {
    const __m128i w0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(pairs + static_cast<size_t>(k) * 2));
    const __m128i w1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(pairs + static_cast<size_t>(k) * 2 + 8));
    const __m128i ha = Horizontal8(a, index + k, w0, w1);
    const __m128i hb = Horizontal8(b, index + k, w0, w1);
    // All words in ha and hb are at most 255, so the weighted sum again stays within 16 unsigned
    // bits.
    const __m128i r = _mm_srli_epi16(_mm_add_epi16(_mm_mullo_epi16(ha, va), _mm_mullo_epi16(hb, vb)), 8);
    _mm_storel_epi64(reinterpret_cast<__m128i*>(dst + k), _mm_packus_epi16(r, r));
  }
  // The last 0 to 7 samples. No fixups are needed here, as plans that have them left above.
  for (; k < plan.dstCount; k++) {
    const int hw = plan.weight[k];
    const int ha = ((256 - hw) * a[index[k]] + hw * a[index[k] + 1]) >> 8;
    const int hb = ((256 - hw) * b[index[k]] + hw * b[index[k] + 1]) >> 8;
    dst[k] = static_cast<uint8_t>(((256 - w) * ha + w * hb) >> 8);
  }
}

// The 32-bit vector routines do both directions in one go and leave scratch untouched. The other
// cases use it for row b, so callers must still supply room for dstCount pixels.
void LResampleBlendRowsPacked(LPackedKind kind, uint8_t* dst, const uint8_t* a, const uint8_t* b, int w,
                              const LRowPlan& plan, uint8_t* scratch) {
  if (kind == kPacked32 && plan.srcCount >= 2 && LGetSimdLevel() >= kSimdAVX2) {
    LResampleBlendRows32_AVX2(dst, a, b, w, plan);
    return;
  }
  if (kind == kPacked32 && plan.srcCount >= 2 && LGetSimdLevel() >= kSimdSSE2) {
    LResampleBlendRows32_SSE2(dst, a, b, w, plan);
    return;
  }
  LResampleRowPacked(kind, dst, a, plan);
  LResampleRowPacked(kind, scratch, b, plan);
  LBlendRowsPacked(kind, dst, dst, scratch, w, plan.dstCount);
}

void LResampleBlendRowsPlane(uint8_t* dst, const uint8_t* a, const uint8_t* b, int w, const LRowPlan& plan,
                             uint8_t* scratch) {
  // Plans with fixups are kept away from the one-pass routine, which would otherwise allocate a
  // buffer per call; the two passes below use the caller's scratch.
  if (plan.srcCount >= 2 && plan.fixups.empty() && LGetSimdLevel() >= kSimdSSE2) {
    LResampleBlendRowsPlane_SSE2(dst, a, b, w, plan);
    return;
  }
  LResampleRowPlane(dst, a, plan);
  LResampleRowPlane(scratch, b, plan);
  LBlendRows8(dst, dst, scratch, w, plan.dstCount);
}

namespace {

// Four horizontal results of one row (pixels k..k+3) as 16 words in two lanes.
__attribute__((target("avx2"))) inline __m256i Horizontal4(const uint8_t* row, const int32_t* index, __m256i wa,
                                                           __m256i wb) {
  // Loads positions i and j, each with its right neighbour, and groups the two left pixels before
  // the two right ones.
  auto pair = [row, index](int i, int j) {
    const __m128i v0 = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(row + static_cast<int64_t>(index[i]) * 4));
    const __m128i v1 = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(row + static_cast<int64_t>(index[j]) * 4));
    return _mm_unpacklo_epi32(v0, v1);
  };
  // The high half is the first argument, so positions 0 and 1 end up in the low lane and 2 and 3
  // in the high one. The unpacks stay within lanes, and the quads table has the same order.
  const __m256i ab = _mm256_set_m128i(pair(2, 3), pair(0, 1));
  const __m256i zero = _mm256_setzero_si256();
  const __m256i r = _mm256_add_epi16(_mm256_mullo_epi16(_mm256_unpacklo_epi8(ab, zero), wa),
                                     _mm256_mullo_epi16(_mm256_unpackhi_epi8(ab, zero), wb));
  return _mm256_srli_epi16(r, 8);
}

// Reads one group of the quads table: the first 16 words weight the left pixels, the next 16 the
// right ones.
__attribute__((target("avx2"))) inline void Weights4(const uint16_t* quad, __m256i& wa, __m256i& wb) {
  wa = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(quad));
  wb = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(quad + 16));
}

}  // namespace

// Requires a plan with srcCount of at least 2. It does not test this, and every position reads a
// right neighbour.
__attribute__((target("avx2"))) void LResampleBlendRows32_AVX2(uint8_t* dst, const uint8_t* a, const uint8_t* b, int w,
                                                               const LRowPlan& plan) {
  const int32_t* index = plan.index.data();
  const __m256i va = _mm256_set1_epi16(static_cast<short>(256 - w));
  const __m256i vb = _mm256_set1_epi16(static_cast<short>(w));
  const int count = plan.dstCount;
  int k = 0;
  for (; k + 4 <= count; k += 4) {
    __m256i wa, wb;
    // k is a multiple of 4 here, so k / 4 numbers the group of the table exactly.
    Weights4(plan.quads.data() + static_cast<size_t>(k / 4) * 32, wa, wb);
    const __m256i ha = Horizontal4(a, index + k, wa, wb);
    const __m256i hb = Horizontal4(b, index + k, wa, wb);
    const __m256i r = _mm256_srli_epi16(_mm256_add_epi16(_mm256_mullo_epi16(ha, va), _mm256_mullo_epi16(hb, vb)), 8);
    // The pack works per lane and leaves each pair of pixels doubled: 01 01 | 23 23. The permute
    // with 0x08 picks quarters 0 and 2, which puts the four pixels together in the low 16 bytes.
    const __m256i packed = _mm256_permute4x64_epi64(_mm256_packus_epi16(r, r), 0x08);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + static_cast<int64_t>(k) * 4), _mm256_castsi256_si128(packed));
  }
  if (k < count) {
    // The last 1 to 3 pixels.
    for (int i = k; i < count; i++) {
      const int32_t idx = index[i];
      const int hw = plan.weight[i];
      for (int c = 0; c < 4; c++) {
        const int ha = ((256 - hw) * a[idx * 4 + c] + hw * a[idx * 4 + 4 + c]) >> 8;
        const int hb = ((256 - hw) * b[idx * 4 + c] + hw * b[idx * 4 + 4 + c]) >> 8;
        dst[i * 4 + c] = static_cast<uint8_t>(((256 - w) * ha + w * hb) >> 8);
      }
    }
  }
}

// Horizontal pass alone, four pixels per round. It has the same requirement of two source samples,
// which LResampleRowPacked checks before calling.
__attribute__((target("avx2"))) void LResampleRow32_AVX2(uint8_t* dst, const uint8_t* src, const LRowPlan& plan) {
  const int32_t* index = plan.index.data();
  int k = 0;
  const int count = plan.dstCount;
  for (; k + 4 <= count; k += 4) {
    __m256i wa, wb;
    Weights4(plan.quads.data() + static_cast<size_t>(k / 4) * 32, wa, wb);
    const __m256i h = Horizontal4(src, index + k, wa, wb);
    const __m256i packed = _mm256_permute4x64_epi64(_mm256_packus_epi16(h, h), 0x08);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + static_cast<int64_t>(k) * 4), _mm256_castsi256_si128(packed));
  }
  // The last 1 to 3 positions use the index and weight tables, since the final quads group may be
  // only partly filled.
  for (; k < plan.dstCount; k++) {
    const uint8_t* p = src + static_cast<int64_t>(index[k]) * 4;
    const int w = plan.weight[k];
    for (int c = 0; c < 4; c++) dst[k * 4 + c] = static_cast<uint8_t>(((256 - w) * p[c] + w * p[4 + c]) >> 8);
  }
}
