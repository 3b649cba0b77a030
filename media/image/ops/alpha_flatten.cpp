/*
 * Blends pictures onto black: colour is multiplied by alpha and alpha becomes opaque.
 * LImageFlattenAlpha checks the image and walks its rows; for 32-bit pixels LFlattenAlphaRow picks
 * the widest row function the processor supports. The vector forms work on whole blocks and hand
 * the remaining pixels to the next narrower form, and all of them use the same rounding, so
 * results don't depend on the processor.
 */
#include "media/image/ops/alpha_flatten.h"

#include <immintrin.h>

#include "media/image/image_buffer.h"
#include "media/image/ops/cpu_features.h"

void LFlattenAlphaRow_C(uint8_t* row, int count) {
  for (int x = 0; x < count; ++x, row += 4) {
    const unsigned a = row[3];
    if (a == 255) continue;
    for (int c = 0; c < 3; ++c) {
      // round(c x a / 255), exact for every product of two bytes.
      const unsigned t = row[c] * a + 128;
      row[c] = uint8_t((t + (t >> 8)) >> 8);
    }
    row[3] = 255;
  }
}

void LFlattenAlphaRow_SSE2(uint8_t* row, int count) {
  const __m128i alphaMask = _mm_set1_epi32(int(0xFF000000u));
  const __m128i zero = _mm_setzero_si128();
  const __m128i half = _mm_set1_epi16(128);
  int x = 0;
  for (; x + 4 <= count; x += 4, row += 16) {
    const __m128i pixels = _mm_loadu_si128(reinterpret_cast<const __m128i*>(row));
    // Four opaque pixels stay as they are.
    if (_mm_movemask_epi8(_mm_cmpeq_epi32(_mm_and_si128(pixels, alphaMask), alphaMask)) == 0xFFFF) continue;
    __m128i lo = _mm_unpacklo_epi8(pixels, zero);
    __m128i hi = _mm_unpackhi_epi8(pixels, zero);
    // Each pixel's alpha in its four words.
    const __m128i alphaLo = _mm_shufflehi_epi16(_mm_shufflelo_epi16(lo, 0xFF), 0xFF);
    const __m128i alphaHi = _mm_shufflehi_epi16(_mm_shufflelo_epi16(hi, 0xFF), 0xFF);
    // The largest value, 255 x 255 + 128 = 65153, fits an unsigned 16-bit word, and still does
    // after its upper byte is added. The shifts must therefore be logical, not arithmetic.
    __m128i tLo = _mm_add_epi16(_mm_mullo_epi16(lo, alphaLo), half);
    __m128i tHi = _mm_add_epi16(_mm_mullo_epi16(hi, alphaHi), half);
    tLo = _mm_srli_epi16(_mm_add_epi16(tLo, _mm_srli_epi16(tLo, 8)), 8);
    tHi = _mm_srli_epi16(_mm_add_epi16(tHi, _mm_srli_epi16(tHi, 8)), 8);
    // The alpha words were multiplied by themselves along with the colours; the mask overwrites
    // them with 255.
    const __m128i result = _mm_or_si128(_mm_packus_epi16(tLo, tHi), alphaMask);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(row), result);
  }
  // The loop step moves row on even for skipped blocks, so it points at the first of the up to
  // three pixels left.
  LFlattenAlphaRow_C(row, count - x);
}

// The attribute lets this one function use AVX2 instructions, so it may run only where the
// processor has them.
__attribute__((target("avx2"))) void LFlattenAlphaRow_AVX2(uint8_t* row, int count) {
  const __m256i alphaMask = _mm256_set1_epi32(int(0xFF000000u));
  const __m256i zero = _mm256_setzero_si256();
  const __m256i half = _mm256_set1_epi16(128);
  // Per pixel, its alpha word in all four word lanes (bytes 6, 7 of each
  // 8-byte pixel after widening).
  const __m256i spread = _mm256_setr_epi8(6, 7, 6, 7, 6, 7, 6, 7, 14, 15, 14, 15, 14, 15, 14, 15, 6, 7, 6, 7, 6, 7, 6,
                                          7, 14, 15, 14, 15, 14, 15, 14, 15);
  int x = 0;
  for (; x + 8 <= count; x += 8, row += 32) {
    const __m256i pixels = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(row));
    // All 32 mask bits set read as -1 in a signed int, meaning eight opaque pixels.
    if (_mm256_movemask_epi8(_mm256_cmpeq_epi32(_mm256_and_si256(pixels, alphaMask), alphaMask)) == -1) continue;
    // Unpacking and packing both work within 128-bit halves, so the pixels return to their
    // original order without a permute.
    const __m256i lo = _mm256_unpacklo_epi8(pixels, zero);
    const __m256i hi = _mm256_unpackhi_epi8(pixels, zero);
    __m256i tLo = _mm256_add_epi16(_mm256_mullo_epi16(lo, _mm256_shuffle_epi8(lo, spread)), half);
    __m256i tHi = _mm256_add_epi16(_mm256_mullo_epi16(hi, _mm256_shuffle_epi8(hi, spread)), half);
    tLo = _mm256_srli_epi16(_mm256_add_epi16(tLo, _mm256_srli_epi16(tLo, 8)), 8);
    tHi = _mm256_srli_epi16(_mm256_add_epi16(tHi, _mm256_srli_epi16(tHi, 8)), 8);
    const __m256i result = _mm256_or_si256(_mm256_packus_epi16(tLo, tHi), alphaMask);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(row), result);
  }
  LFlattenAlphaRow_SSE2(row, count - x);
}

// The comparisons rely on the level values rising with capability.
void LFlattenAlphaRow(uint8_t* row, int count) {
  const LSimdLevel level = LGetSimdLevel();
  if (level >= kSimdAVX2)
    LFlattenAlphaRow_AVX2(row, count);
  else if (level >= kSimdSSE2)
    LFlattenAlphaRow_SSE2(row, count);
  else
    LFlattenAlphaRow_C(row, count);
}

int LImageFlattenAlpha(LImageBuffer& image) {
  const int code = image.GetPixelFormat();
  // In the accepted 32-bit codes the fourth byte is treated as alpha, whatever the colour order.
  // Code 3 has a single alpha bit and takes the loop below.
  if (!image.IsValid() || (code != 0 && code != 3 && code != 5 && code != 7)) return 2;
  uint8_t* data = image.GetWritableData();
  if (data == nullptr) return 2;
  const int width = image.GetWidth();
  for (int y = 0; y < image.GetHeight(); ++y) {
    uint8_t* p = data + uint64_t(y) * image.GetStride();
    if (code != 3) {
      LFlattenAlphaRow(p, width);
      continue;
    }
    // The word is little-endian, so alpha bit 15 is the top bit of the second byte. A transparent
    // pixel becomes 0x8000, opaque black; an opaque one needs no change.
    for (int x = 0; x < width; ++x, p += 2)
      if ((p[1] & 0x80) == 0) {
        p[0] = 0;
        p[1] = 0x80;
      }
  }
  return 0;
}
