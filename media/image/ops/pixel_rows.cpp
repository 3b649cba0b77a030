/*
 * Reverses and exchanges pixel rows and copies blocks with free row and column steps, which is
 * what mirrors and turns are made of. LGatherBlock is the central entry: it turns a column step of
 * one pixel into row copies or LReverseRow calls and sends the rest to an SSE2 transpose or to
 * tiled copying. LReverseRow and LGatherBlock look up the SIMD level at run time, and each vector
 * loop leaves its remainder to plain code. Steps are in bytes and may be negative. Nothing here
 * holds state or checks bounds, so the pointers, counts and steps must describe memory the caller
 * owns.
 */
#include "media/image/ops/pixel_rows.h"

#include <cstring>
#include <immintrin.h>

#include "media/image/ops/cpu_features.h"

// Walks the source from its last pixel down while the destination goes up. A size other than 4, 3
// or 2 is treated as one byte per pixel.
void LReverseRow_C(uint8_t* dst, const uint8_t* src, int count, int bytesPerPixel) {
  const uint8_t* s = src + static_cast<int64_t>(count - 1) * bytesPerPixel;
  switch (bytesPerPixel) {
    case 4:
      for (int i = 0; i < count; i++, s -= 4) memcpy(dst + i * 4, s, 4);
      break;
    case 3:
      for (int i = 0; i < count; i++, s -= 3) {
        dst[i * 3] = s[0];
        dst[i * 3 + 1] = s[1];
        dst[i * 3 + 2] = s[2];
      }
      break;
    case 2:
      for (int i = 0; i < count; i++, s -= 2) memcpy(dst + i * 2, s, 2);
      break;
    default:
      for (int i = 0; i < count; i++) dst[i] = src[count - 1 - i];
      break;
  }
}

__attribute__((target("sse2"))) void LReverseRow32_SSE2(uint8_t* dst, const uint8_t* src, int count) {
  int i = 0;
  for (; i + 4 <= count; i += 4) {
    // Takes the group that ends i pixels before the row's end. With count = 10 the first round
    // loads pixels 6 to 9, the second 2 to 5, and pixels 1 and 0 are left for the loop below.
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + static_cast<int64_t>(count - i - 4) * 4));
    // 0x1B selects the lanes 3, 2, 1, 0, which reverses the four pixels within the register.
    _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + static_cast<int64_t>(i) * 4), _mm_shuffle_epi32(v, 0x1B));
  }
  for (; i < count; i++) memcpy(dst + static_cast<int64_t>(i) * 4, src + static_cast<int64_t>(count - 1 - i) * 4, 4);
}

__attribute__((target("avx2"))) void LReverseRow32_AVX2(uint8_t* dst, const uint8_t* src, int count) {
  // A full reversal has to cross the two 128-bit halves. The permute with this index vector does
  // that; a shuffle within the halves would leave them in the old order.
  const __m256i order = _mm256_setr_epi32(7, 6, 5, 4, 3, 2, 1, 0);
  int i = 0;
  for (; i + 8 <= count; i += 8) {
    const __m256i v =
        _mm256_loadu_si256(reinterpret_cast<const __m256i*>(src + static_cast<int64_t>(count - i - 8) * 4));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst + static_cast<int64_t>(i) * 4),
                        _mm256_permutevar8x32_epi32(v, order));
  }
  for (; i < count; i++) memcpy(dst + static_cast<int64_t>(i) * 4, src + static_cast<int64_t>(count - 1 - i) * 4, 4);
}

__attribute__((target("ssse3"))) void LReverseRow8_SSSE3(uint8_t* dst, const uint8_t* src, int count) {
  // Result byte j is taken from source byte 15 - j.
  const __m128i order = _mm_setr_epi8(15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0);
  int i = 0;
  for (; i + 16 <= count; i += 16) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + count - i - 16));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + i), _mm_shuffle_epi8(v, order));
  }
  for (; i < count; i++) dst[i] = src[count - 1 - i];
}

// The widest level is tested first, because an AVX2 machine would satisfy the SSE2 test as well.
// Pixels of 2 and 3 bytes take the plain routine at every level.
void LReverseRow(uint8_t* dst, const uint8_t* src, int count, int bytesPerPixel) {
  const LSimdLevel level = LGetSimdLevel();
  if (bytesPerPixel == 4 && level >= kSimdAVX2)
    LReverseRow32_AVX2(dst, src, count);
  else if (bytesPerPixel == 4 && level >= kSimdSSE2)
    LReverseRow32_SSE2(dst, src, count);
  else if (bytesPerPixel == 1 && level >= kSimdSSSE3)
    LReverseRow8_SSSE3(dst, src, count);
  else
    LReverseRow_C(dst, src, count, bytesPerPixel);
}

void LReverseRowInPlace(uint8_t* row, int count, int bytesPerPixel) {
  // Room for one pixel, so bytesPerPixel must not exceed 4.
  uint8_t tmp[4];
  const int n = bytesPerPixel;
  // Stops at half the row: going on would exchange each pair back. The middle pixel of an odd
  // count stays where it is.
  for (int i = 0; i < count / 2; i++) {
    uint8_t* a = row + static_cast<int64_t>(i) * n;
    uint8_t* b = row + static_cast<int64_t>(count - 1 - i) * n;
    memcpy(tmp, a, n);
    memcpy(a, b, n);
    memcpy(b, tmp, n);
  }
}

void LSwapReversedRows(uint8_t* a, uint8_t* b, int count, int bytesPerPixel) {
  uint8_t tmp[4];
  const int n = bytesPerPixel;
  // Runs over the full count since each step exchanges a different pair of the two rows. If both
  // pointers were the same row, every pair would be exchanged twice and nothing would change.
  for (int k = 0; k < count; k++) {
    uint8_t* pa = a + static_cast<int64_t>(k) * n;
    uint8_t* pb = b + static_cast<int64_t>(count - 1 - k) * n;
    memcpy(tmp, pa, n);
    memcpy(pa, pb, n);
    memcpy(pb, tmp, n);
  }
}

// Works through a fixed stack buffer, so no allocation is needed for long rows: 600 bytes go as
// 256, 256 and 88. The rows must not overlap, as memcpy requires.
void LSwapRows(uint8_t* a, uint8_t* b, int64_t bytes) {
  uint8_t tmp[256];
  while (bytes > 0) {
    const int64_t n = bytes < 256 ? bytes : 256;
    memcpy(tmp, a, n);
    memcpy(a, b, n);
    memcpy(b, tmp, n);
    a += n;
    b += n;
    bytes -= n;
  }
}

void LGatherBlock_C(uint8_t* dst, int64_t dstStride, const uint8_t* src, int64_t rowStep, int64_t colStep, int rows,
                    int cols, int bytesPerPixel) {
  for (int y = 0; y < rows; y++) {
    uint8_t* d = dst + y * dstStride;
    // Each row start is computed afresh from the block's origin, so negative steps work when src
    // points at the pixel that belongs at the top left of the destination.
    const uint8_t* s = src + y * rowStep;
    for (int x = 0; x < cols; x++, d += bytesPerPixel, s += colStep) memcpy(d, s, bytesPerPixel);
  }
}

namespace {

// Tiles of 8 x 8 pixels: the source rows of a tile stay in cache while the
// destination rows are written.
template <int N>
void GatherTiled(uint8_t* dst, int64_t dstStride, const uint8_t* src, int64_t rowStep, int64_t colStep, int rows,
                 int cols) {
  const int kTile = 8;
  for (int y0 = 0; y0 < rows; y0 += kTile) {
    // Tiles at the lower and right border shrink to what is left; 20 columns are done as 8, 8 and
    // 4.
    const int ty = rows - y0 < kTile ? rows - y0 : kTile;
    for (int x0 = 0; x0 < cols; x0 += kTile) {
      const int tx = cols - x0 < kTile ? cols - x0 : kTile;
      for (int y = 0; y < ty; y++) {
        uint8_t* d = dst + (y0 + y) * dstStride + static_cast<int64_t>(x0) * N;
        const uint8_t* s = src + (y0 + y) * rowStep + x0 * colStep;
        for (int x = 0; x < tx; x++, d += N, s += colStep) memcpy(d, s, N);
      }
    }
  }
}

// 4-byte pixels whose destination rows are neighbouring source pixels
// (rowStep = +/-4): for each destination column, 4 destination rows come
// from one 16-byte load; 4 such loads are transposed into 4 row pieces.
__attribute__((target("sse2"))) void Gather32Transposed_SSE2(uint8_t* dst, int64_t dstStride, const uint8_t* src,
                                                             int64_t rowStep, int64_t colStep, int rows, int cols) {
  // With a negative row step the following destination rows lie at lower source addresses, while a
  // load only reads upwards.
  const bool backwards = rowStep < 0;
  int y0 = 0;
  for (; y0 + 4 <= rows; y0 += 4) {
    // Address of the lowest of the 4 neighbouring source pixels.
    const uint8_t* base = src + y0 * rowStep + (backwards ? 3 * rowStep : 0);
    int x0 = 0;
    for (; x0 + 4 <= cols; x0 += 4) {
      const uint8_t* s = base + x0 * colStep;
      // Each load covers one destination column for four rows; the next column is colStep bytes
      // further on.
      __m128i c0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s));
      __m128i c1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + colStep));
      __m128i c2 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + 2 * colStep));
      __m128i c3 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + 3 * colStep));
      // Loads from the lowest address bring the rows in reverse order. If row 0 is source pixel 9,
      // the load holds 6, 7, 8, 9, and the shuffle makes it 9, 8, 7, 6.
      if (backwards) {
        c0 = _mm_shuffle_epi32(c0, 0x1B);
        c1 = _mm_shuffle_epi32(c1, 0x1B);
        c2 = _mm_shuffle_epi32(c2, 0x1B);
        c3 = _mm_shuffle_epi32(c3, 0x1B);
      }
      // ci holds destination rows 0..3 of column i; transpose.
      const __m128i t0 = _mm_unpacklo_epi32(c0, c1);  // r0c0 r0c1 r1c0 r1c1
      const __m128i t1 = _mm_unpacklo_epi32(c2, c3);  // r0c2 r0c3 r1c2 r1c3
      const __m128i t2 = _mm_unpackhi_epi32(c0, c1);  // r2c0 r2c1 r3c0 r3c1
      const __m128i t3 = _mm_unpackhi_epi32(c2, c3);
      uint8_t* d = dst + y0 * dstStride + static_cast<int64_t>(x0) * 4;
      // Joining the low halves of t0 and t1 completes row 0, and the high halves row 1; t2 and t3
      // give rows 2 and 3 likewise.
      _mm_storeu_si128(reinterpret_cast<__m128i*>(d), _mm_unpacklo_epi64(t0, t1));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(d + dstStride), _mm_unpackhi_epi64(t0, t1));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(d + 2 * dstStride), _mm_unpacklo_epi64(t2, t3));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(d + 3 * dstStride), _mm_unpackhi_epi64(t2, t3));
    }
    // The last 1 to 3 columns of these four rows. The origin is src and not `base`, because the
    // plain routine applies the signed row step itself.
    if (x0 < cols)
      LGatherBlock_C(dst + y0 * dstStride + static_cast<int64_t>(x0) * 4, dstStride, src + y0 * rowStep + x0 * colStep,
                     rowStep, colStep, 4, cols - x0, 4);
  }
  if (y0 < rows)
    LGatherBlock_C(dst + y0 * dstStride, dstStride, src + y0 * rowStep, rowStep, colStep, rows - y0, cols, 4);
}

}  // namespace

void LGatherBlock(uint8_t* dst, int64_t dstStride, const uint8_t* src, int64_t rowStep, int64_t colStep, int rows,
                  int cols, int bytesPerPixel) {
  // Also keeps a negative column count from turning into a huge size_t in the memcpy below.
  if (rows <= 0 || cols <= 0) return;
  // Neighbouring destination pixels are neighbours in the source too, so whole rows can be copied
  // at once.
  if (colStep == bytesPerPixel) {
    for (int y = 0; y < rows; y++)
      memcpy(dst + y * dstStride, src + y * rowStep, static_cast<size_t>(cols) * bytesPerPixel);
    return;
  }
  // Here src points at the rightmost pixel of a row, whereas LReverseRow expects the leftmost,
  // hence the step back: 5 columns of 4 bytes start 16 bytes earlier.
  if (colStep == -bytesPerPixel) {
    for (int y = 0; y < rows; y++)
      LReverseRow(dst + y * dstStride, src + y * rowStep - static_cast<int64_t>(cols - 1) * bytesPerPixel, cols,
                  bytesPerPixel);
    return;
  }
  // The transpose relies on vertically adjacent results being adjacent 4-byte source pixels, so
  // any other row step has to go to the tiled copy.
  if (bytesPerPixel == 4 && (rowStep == 4 || rowStep == -4) && LGetSimdLevel() >= kSimdSSE2) {
    Gather32Transposed_SSE2(dst, dstStride, src, rowStep, colStep, rows, cols);
    return;
  }
  switch (bytesPerPixel) {
    case 4:
      GatherTiled<4>(dst, dstStride, src, rowStep, colStep, rows, cols);
      break;
    case 3:
      GatherTiled<3>(dst, dstStride, src, rowStep, colStep, rows, cols);
      break;
    case 2:
      GatherTiled<2>(dst, dstStride, src, rowStep, colStep, rows, cols);
      break;
    default:
      GatherTiled<1>(dst, dstStride, src, rowStep, colStep, rows, cols);
      break;
  }
}

// A macro pixel stores Y0 U Y1 V for two pixels. Mirroring exchanges the two luma bytes, while the
// shared chroma stays in place: 10 20 30 40 becomes 30 20 10 40.
void LMirrorRowYUY2(uint8_t* dst, const uint8_t* src, int macroPixels) {
  for (int k = 0; k < macroPixels; k++) {
    const uint8_t* s = src + static_cast<int64_t>(macroPixels - 1 - k) * 4;
    uint8_t* d = dst + static_cast<int64_t>(k) * 4;
    d[0] = s[2];
    d[1] = s[1];
    d[2] = s[0];
    d[3] = s[3];
  }
}

void LMirrorRowYUY2InPlace(uint8_t* row, int macroPixels) {
  for (int k = 0; k < macroPixels / 2; k++) {
    uint8_t* a = row + static_cast<int64_t>(k) * 4;
    uint8_t* b = row + static_cast<int64_t>(macroPixels - 1 - k) * 4;
    // Both macro pixels are read, already mirrored, before either is written, since each
    // overwrites the other's place.
    uint8_t ta[4] = {a[2], a[1], a[0], a[3]};
    uint8_t tb[4] = {b[2], b[1], b[0], b[3]};
    memcpy(a, tb, 4);
    memcpy(b, ta, 4);
  }
  // The middle macro pixel of an odd count keeps its position, but its two pixels still have to
  // change sides.
  if (macroPixels % 2) {
    uint8_t* m = row + static_cast<int64_t>(macroPixels / 2) * 4;
    const uint8_t t = m[0];
    m[0] = m[2];
    m[2] = t;
  }
}
