/*
 * Shrinks image planes to half size by replacing each 2 x 2 block of bytes with its rounded
 * average. LImageHalveI420 checks formats, sizes and strides, then passes Y, U and V in turn to
 * LHalvePlane, which feeds pairs of source rows to LHalveRow. That picks a row routine by the
 * current SIMD level. The wider routines hand their leftover pixels to the next narrower one, and
 * all of them give the same bytes.
 */
#include "media/image/ops/halve_plane.h"

#include <immintrin.h>

#include "media/image/image_buffer.h"
#include "media/image/ops/cpu_features.h"

void LHalveRow_C(uint8_t* dst, const uint8_t* src0, const uint8_t* src1, int width) {
  for (int x = 0; x < width; ++x) {
    // Adding 2 before the shift rounds to nearest: 10, 11, 12 and 14 sum to 47, and 49 >> 2 gives
    // 12. The sum is taken as int, so it cannot wrap at 255.
    dst[x] = uint8_t((src0[2 * x] + src0[2 * x + 1] + src1[2 * x] + src1[2 * x + 1] + 2) >> 2);
  }
}

__attribute__((target("ssse3"))) void LHalveRow_SSSE3(uint8_t* dst, const uint8_t* src0, const uint8_t* src1,
                                                      int width) {
  const __m128i ones = _mm_set1_epi8(1);
  const __m128i two = _mm_set1_epi16(2);
  int x = 0;
  // One round reads 32 bytes from each source row and writes 16. Width 40 takes two rounds and
  // leaves 8 pixels to the plain routine.
  for (; x + 16 <= width; x += 16) {
    // Pair sums of each row in 16 bits, the two rows added, rounded, shifted.
    const __m128i a0 = _mm_maddubs_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(src0 + 2 * x)), ones);
    const __m128i a1 = _mm_maddubs_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(src0 + 2 * x + 16)), ones);
    const __m128i b0 = _mm_maddubs_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(src1 + 2 * x)), ones);
    const __m128i b1 = _mm_maddubs_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(src1 + 2 * x + 16)), ones);
    // Four bytes sum to at most 1020, or 1022 with the rounding, which fits 16 bits. After the
    // shift no value exceeds 255, so the pack does not clip.
    const __m128i s0 = _mm_srli_epi16(_mm_add_epi16(_mm_add_epi16(a0, b0), two), 2);
    const __m128i s1 = _mm_srli_epi16(_mm_add_epi16(_mm_add_epi16(a1, b1), two), 2);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + x), _mm_packus_epi16(s0, s1));
  }
  LHalveRow_C(dst + x, src0 + 2 * x, src1 + 2 * x, width - x);
}

__attribute__((target("avx2"))) void LHalveRow_AVX2(uint8_t* dst, const uint8_t* src0, const uint8_t* src1, int width) {
  const __m256i ones = _mm256_set1_epi8(1);
  const __m256i two = _mm256_set1_epi16(2);
  int x = 0;
  for (; x + 32 <= width; x += 32) {
    const __m256i a0 = _mm256_maddubs_epi16(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(src0 + 2 * x)), ones);
    const __m256i a1 =
        _mm256_maddubs_epi16(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(src0 + 2 * x + 32)), ones);
    const __m256i b0 = _mm256_maddubs_epi16(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(src1 + 2 * x)), ones);
    const __m256i b1 =
        _mm256_maddubs_epi16(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(src1 + 2 * x + 32)), ones);
    const __m256i s0 = _mm256_srli_epi16(_mm256_add_epi16(_mm256_add_epi16(a0, b0), two), 2);
    const __m256i s1 = _mm256_srli_epi16(_mm256_add_epi16(_mm256_add_epi16(a1, b1), two), 2);
    // The pack works per 128-bit lane: put the quarters back in order.
    const __m256i packed = _mm256_packus_epi16(s0, s1);
    // The packed quarters hold s0 low, s1 low, s0 high, s1 high. 0xD8 selects 0, 2, 1, 3, which
    // puts both halves of s0 before those of s1.
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst + x), _mm256_permute4x64_epi64(packed, 0xD8));
  }
  // For width 50 the loop does 32 pixels, the SSSE3 routine 16 and the plain one the last 2.
  LHalveRow_SSSE3(dst + x, src0 + 2 * x, src1 + 2 * x, width - x);
}

void LHalveRow(uint8_t* dst, const uint8_t* src0, const uint8_t* src1, int width) {
  // The level is read again for each row. kSimdSSE2 has no form of its own here and takes the
  // plain routine.
  const LSimdLevel level = LGetSimdLevel();
  if (level >= kSimdAVX2)
    LHalveRow_AVX2(dst, src0, src1, width);
  else if (level >= kSimdSSSE3)
    LHalveRow_SSSE3(dst, src0, src1, width);
  else
    LHalveRow_C(dst, src0, src1, width);
}

void LHalvePlane(uint8_t* dst, int64_t dstStride, int dstWidth, int dstHeight, const uint8_t* src, int64_t srcStride) {
  for (int y = 0; y < dstHeight; ++y) {
    // Destination row 3 reads source rows 6 and 7, so the source must hold twice dstHeight rows.
    const uint8_t* row = src + 2 * y * srcStride;
    LHalveRow(dst + y * dstStride, row, row + srcStride, dstWidth);
  }
}

bool LImageHalveI420(LImageBuffer& dst, const LImageBuffer& src) {
  const int code = src.GetPixelFormat();
  if (code != dst.GetPixelFormat() || (code != kLPixelFormatI420 && code != kLPixelFormatI420Full) || !src.IsValid() ||
      !dst.IsValid() || src.IsOnGPU() || dst.IsOnGPU())
    return false;
  // These are destination sizes. As they must be even and half the source's, the source sides are
  // multiples of 4, such as 1280 x 960 into 640 x 480.
  const int dw = dst.GetWidth(), dh = dst.GetHeight();
  // Chroma halves too only when the luma sizes are even.
  if (dw <= 0 || dh <= 0 || src.GetWidth() != 2 * dw || src.GetHeight() != 2 * dh || (dw & 1) || (dh & 1)) return false;
  LImageBuffer::ConstRowIterator inY(src);
  LImageBuffer::RowIterator outY(dst);
  LImageBuffer::PlaneURowIterator inU(src), outU(dst);
  LImageBuffer::PlaneVRowIterator inV(src), outV(dst);
  if (!inY.IsValid() || !outY.IsValid() || !inU.IsValid() || !outU.IsValid() || !inV.IsValid() || !outV.IsValid())
    return false;
  // For a 640 x 480 destination this gives 320 x 240, read from source chroma of 640 x 480.
  const int cw = dw / 2, ch = dh / 2;
  if (outY.GetStep() < uint64_t(dw) || inY.GetStep() < uint64_t(2 * dw) || outU.GetStep() < uint64_t(cw) ||
      outV.GetStep() < uint64_t(cw) || inU.GetStep() < uint64_t(2 * cw) || inV.GetStep() < uint64_t(2 * cw))
    return false;
  // Every check lies above this point, so a false return leaves dst unwritten.
  LHalvePlane(outY.GetRow(), int64_t(outY.GetStep()), dw, dh, inY.GetRow(), int64_t(inY.GetStep()));
  LHalvePlane(outU.GetRow(), int64_t(outU.GetStep()), cw, ch, inU.GetRow(), int64_t(inU.GetStep()));
  LHalvePlane(outV.GetRow(), int64_t(outV.GetStep()), cw, ch, inV.GetRow(), int64_t(inV.GetStep()));
  return true;
}
