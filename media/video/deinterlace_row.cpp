/*
 * Computes one filtered odd line from the two lines above it and the two below, in a plain and an
 * SSE2 form that give the same bytes. LDeinterlaceRow chooses between them by a process-wide
 * switch. Both forms hand the unfiltered line back through `saved`, ready for the next odd line of
 * the plane.
 */
#include "media/video/deinterlace_row.h"

#include <emmintrin.h>

#include <atomic>

#include "media/image/convert/clamp_table.h"

namespace {

// Relaxed access is enough: the flag guards no other data, and either form gives the same row.
std::atomic<bool> g_vectorRows{true};

}  // namespace

void LDeinterlaceRow_C(uint8_t* saved, const uint8_t* above, uint8_t* line, const uint8_t* below,
                       const uint8_t* below2, int count) {
  const uint8_t* clamp = LGetClampTable();
  for (int i = 0; i < count; ++i) {
    // Read every input before line[i] changes: below and below2 may be line.
    const int c = line[i];
    // The weights add up to 8, so a flat area keeps its value. The table index runs from -64
    // (saved and below2 255, the rest 0) to 319 (the reverse), hence the clamp.
    const int sum = -int(saved[i]) + 4 * int(above[i]) + 2 * c + 4 * int(below[i]) - int(below2[i]);
    saved[i] = uint8_t(c);
    line[i] = clamp[(sum + 4) >> 3];
  }
}

void LDeinterlaceRow_SSE2(uint8_t* saved, const uint8_t* above, uint8_t* line, const uint8_t* below,
                          const uint8_t* below2, int count) {
  const __m128i zero = _mm_setzero_si128();
  const __m128i four = _mm_set1_epi16(4);
  int i = 0;
  for (; i + 16 <= count; i += 16) {
    const __m128i s = _mm_loadu_si128(reinterpret_cast<const __m128i*>(saved + i));
    const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(above + i));
    const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(line + i));
    const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(below + i));
    const __m128i d = _mm_loadu_si128(reinterpret_cast<const __m128i*>(below2 + i));
    // 16-bit sums: the range is -510 .. 3574. The intrinsics are called
    // directly (their address cannot be taken: they only exist inlined).
    auto half = [&](bool high) {
      auto unpack = [&](__m128i v) { return high ? _mm_unpackhi_epi8(v, zero) : _mm_unpacklo_epi8(v, zero); };
      const __m128i ab = _mm_add_epi16(unpack(a), unpack(b));
      __m128i sum = _mm_slli_epi16(ab, 2);
      sum = _mm_add_epi16(sum, _mm_slli_epi16(unpack(c), 1));
      sum = _mm_sub_epi16(sum, _mm_add_epi16(unpack(s), unpack(d)));
      return _mm_srai_epi16(_mm_add_epi16(sum, four), 3);
    };
    const __m128i lo = half(false);
    const __m128i hi = half(true);
    // All five inputs are in registers by now, so these stores are correct even when below and
    // below2 are line itself.
    _mm_storeu_si128(reinterpret_cast<__m128i*>(saved + i), c);
    // Unsigned saturation clamps to 0 .. 255 as the table does.
    _mm_storeu_si128(reinterpret_cast<__m128i*>(line + i), _mm_packus_epi16(lo, hi));
  }
  // The last count % 16 bytes take the plain form, so nothing past count is read or written.
  if (i < count) LDeinterlaceRow_C(saved + i, above + i, line + i, below + i, below2 + i, count - i);
}

void LDeinterlaceSetVectorRowsEnabled(bool enabled) { g_vectorRows = enabled; }

void LDeinterlaceRow(uint8_t* saved, const uint8_t* above, uint8_t* line, const uint8_t* below, const uint8_t* below2,
                     int count) {
  if (g_vectorRows.load(std::memory_order_relaxed))
    LDeinterlaceRow_SSE2(saved, above, line, below, below2, count);
  else
    LDeinterlaceRow_C(saved, above, line, below, below2, count);
}
