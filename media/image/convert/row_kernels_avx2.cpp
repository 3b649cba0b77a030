// AVX2 versions of the row routines: each 128-bit lane runs its own block of
// pixels, so the code is that of the SSSE3 version on twice the data.
#include <immintrin.h>

#include <cstdint>
#include <utility>

#include "media/image/convert/row_kernels.h"

namespace row_avx2 {

// GCC takes the target for the rest of the unit, clang per function.
#if defined(__clang__)
#pragma clang attribute push(__attribute__((target("avx2"))), apply_to = function)
#else
#pragma GCC push_options
#pragma GCC target("avx2")
#endif

struct V {
  using T = __m256i;
  static constexpr int kLanes = 2;
  static void Prefetch(const uint8_t* p) { _mm_prefetch(reinterpret_cast<const char*>(p), _MM_HINT_T0); }
  static T Zero() { return _mm256_setzero_si256(); }
  static T Set8(int8_t a) { return _mm256_set1_epi8(a); }
  static T Set16(int16_t a) { return _mm256_set1_epi16(a); }
  static T Set32(int32_t a) { return _mm256_set1_epi32(a); }
  static T Set16x2(int16_t a, int16_t b) {
    return _mm256_setr_epi16(a, b, a, b, a, b, a, b, a, b, a, b, a, b, a, b);
  }
  static T Set16x4(int16_t a, int16_t b, int16_t c, int16_t d) {
    return _mm256_setr_epi16(a, b, c, d, a, b, c, d, a, b, c, d, a, b, c, d);
  }
  static T Mask(const int8_t* bytes) {
    return _mm256_broadcastsi128_si256(_mm_load_si128(reinterpret_cast<const __m128i*>(bytes)));
  }
  // Lane 0 from p, lane 1 from p + laneStride.
  static T LoadLanes(const uint8_t* p, int laneStride) {
    if (laneStride == 16) return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
    return _mm256_inserti128_si256(_mm256_castsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p))),
                                   _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + laneStride)), 1);
  }
  static T LoadRun(const uint8_t* p) { return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p)); }
  static void StoreRun(uint8_t* p, T v) { _mm256_storeu_si256(reinterpret_cast<__m256i*>(p), v); }
  // 32-bit units of the form (a0 a1 a2 a3 | b0 b1 b2 b3) to (a0 b0 a1 b1 | a2 b2 a3 b3).
  static T Deinterleave32(T v) { return _mm256_permutevar8x32_epi32(v, _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7)); }
  // Stream: bypass the cache where dst is aligned (call StoreFence after).
  template <bool Stream>
  static void Put(uint8_t* p, T v, bool aligned) {
    if (Stream && aligned)
      _mm256_stream_si256(reinterpret_cast<__m256i*>(p), v);
    else
      StoreRun(p, v);
  }
  static void StoreFence() { _mm_sfence(); }
  // Lane 0 of a, b, c, d to dst[0..63] and lane 1 to dst[64..127].
  template <bool Stream = false>
  static void Store4Quarters(uint8_t* dst, T a, T b, T c, T d) {
    const bool aligned = (reinterpret_cast<uintptr_t>(dst) & 31) == 0;
    Put<Stream>(dst, _mm256_permute2x128_si256(a, b, 0x20), aligned);
    Put<Stream>(dst + 32, _mm256_permute2x128_si256(c, d, 0x20), aligned);
    Put<Stream>(dst + 64, _mm256_permute2x128_si256(a, b, 0x31), aligned);
    Put<Stream>(dst + 96, _mm256_permute2x128_si256(c, d, 0x31), aligned);
  }
  // The spread order: 32 bytes with their 32-bit units 0, 2, 4, 6 in lane 0
  // and 1, 3, 5, 7 in lane 1, so that pixels unpacked twice in lane (bytes
  // to words to dwords) come out in memory order (see Store4InOrder).
  static T LoadRunSpread(const uint8_t* p) {
    return _mm256_permutevar8x32_epi32(LoadRun(p), _mm256_setr_epi32(0, 2, 4, 6, 1, 3, 5, 7));
  }
  // 32 bytes with their 64-bit units 0, 2 in lane 0 and 1, 3 in lane 1 (two
  // such loads packed give the spread order of 4-byte units).
  static T LoadRunSpread64(const uint8_t* p) { return _mm256_permute4x64_epi64(LoadRun(p), 0xD8); }
  // 16 bytes as words in the spread order of their pairs.
  static T LoadWordsSpread(const uint8_t* p) {
    const __m128i order = _mm_setr_epi8(0, 1, 4, 5, 8, 9, 12, 13, 2, 3, 6, 7, 10, 11, 14, 15);
    return _mm256_cvtepu8_epi16(_mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)), order));
  }
  template <bool Stream = false>
  static void Store4InOrder(uint8_t* dst, T a, T b, T c, T d) {
    const bool aligned = (reinterpret_cast<uintptr_t>(dst) & 31) == 0;
    Put<Stream>(dst, a, aligned);
    Put<Stream>(dst + 32, b, aligned);
    Put<Stream>(dst + 64, c, aligned);
    Put<Stream>(dst + 96, d, aligned);
  }
  // The low 12 bytes of lane 0 of a, b, c, d to dst[0..47] and of lane 1 to
  // dst[48..95].
  template <bool Stream = false>
  static void Store4Quarters24(uint8_t* dst, T a, T b, T c, T d) {
    const bool aligned = (reinterpret_cast<uintptr_t>(dst) & 31) == 0;
    const T o0 = _mm256_or_si256(a, _mm256_slli_si256(b, 12));
    const T o1 = _mm256_or_si256(_mm256_srli_si256(b, 4), _mm256_slli_si256(c, 8));
    const T o2 = _mm256_or_si256(_mm256_srli_si256(c, 8), _mm256_slli_si256(d, 4));
    Put<Stream>(dst, _mm256_permute2x128_si256(o0, o1, 0x20), aligned);
    Put<Stream>(dst + 32, _mm256_permute2x128_si256(o2, o0, 0x30), aligned);
    Put<Stream>(dst + 64, _mm256_permute2x128_si256(o1, o2, 0x31), aligned);
  }
  static T Load8PerLane(const uint8_t* p) {
    return _mm256_inserti128_si256(_mm256_castsi128_si256(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p))),
                                   _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p + 8)), 1);
  }
  static void StoreLanes(uint8_t* p, int laneStride, T v) {
    if (laneStride == 16) {
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(p), v);
      return;
    }
    _mm_storeu_si128(reinterpret_cast<__m128i*>(p), _mm256_castsi256_si128(v));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(p + laneStride), _mm256_extracti128_si256(v, 1));
  }
  // Low 8 bytes of lanes 0 and 1 to lo[0..15], high 8 bytes to hi[0..15].
  static void Store8LoHiPerLane(uint8_t* lo, uint8_t* hi, T v) {
    const T t = _mm256_permute4x64_epi64(v, 0xD8);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(lo), _mm256_castsi256_si128(t));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(hi), _mm256_extracti128_si256(t, 1));
  }
  // Per lane: the low 8 bytes go to lo, the high 8 to hi, taking their
  // 16-bit units alternately from lane 0 and lane 1.
  static void StoreLoHiUnits16(uint8_t* lo, uint8_t* hi, T v) {
    const T order = _mm256_setr_epi8(0, 1, 8, 9, 2, 3, 10, 11, 4, 5, 12, 13, 6, 7, 14, 15, 0, 1, 8, 9, 2, 3, 10, 11, 4,
                                     5, 12, 13, 6, 7, 14, 15);
    const T t = _mm256_shuffle_epi8(_mm256_permute4x64_epi64(v, 0xD8), order);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(lo), _mm256_castsi256_si128(t));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(hi), _mm256_extracti128_si256(t, 1));
  }
  static T Maddubs(T a, T b) { return _mm256_maddubs_epi16(a, b); }
  static T Hadd16(T a, T b) { return _mm256_hadd_epi16(a, b); }
  static T Add16(T a, T b) { return _mm256_add_epi16(a, b); }
  static T Sub16(T a, T b) { return _mm256_sub_epi16(a, b); }
  static T Add32(T a, T b) { return _mm256_add_epi32(a, b); }
  static T Mullo16(T a, T b) { return _mm256_mullo_epi16(a, b); }
  static T Mulhi16(T a, T b) { return _mm256_mulhi_epi16(a, b); }
  static T MulhiU16(T a, T b) { return _mm256_mulhi_epu16(a, b); }
  static T Madd(T a, T b) { return _mm256_madd_epi16(a, b); }
  static T Hadd32(T a, T b) { return _mm256_hadd_epi32(a, b); }
  template <int N> static T Srai16(T a) { return _mm256_srai_epi16(a, N); }
  template <int N> static T Srli16(T a) { return _mm256_srli_epi16(a, N); }
  template <int N> static T Slli16(T a) { return _mm256_slli_epi16(a, N); }
  template <int N> static T Srai32(T a) { return _mm256_srai_epi32(a, N); }
  template <int N> static T Srli32(T a) { return _mm256_srli_epi32(a, N); }
  template <int N> static T Slli32(T a) { return _mm256_slli_epi32(a, N); }
  template <int N> static T ByteSrl(T a) { return _mm256_srli_si256(a, N); }
  template <int N> static T ByteSll(T a) { return _mm256_slli_si256(a, N); }
  template <int N> static T Alignr(T a, T b) { return _mm256_alignr_epi8(a, b, N); }
  static T And(T a, T b) { return _mm256_and_si256(a, b); }
  static T Or(T a, T b) { return _mm256_or_si256(a, b); }
  static T Xor(T a, T b) { return _mm256_xor_si256(a, b); }
  static T Adds16(T a, T b) { return _mm256_adds_epi16(a, b); }
  static T Packs16(T a, T b) { return _mm256_packs_epi16(a, b); }
  static T Packs32(T a, T b) { return _mm256_packs_epi32(a, b); }
  static T Packus16(T a, T b) { return _mm256_packus_epi16(a, b); }
  static T Unpacklo8(T a, T b) { return _mm256_unpacklo_epi8(a, b); }
  static T Unpackhi8(T a, T b) { return _mm256_unpackhi_epi8(a, b); }
  static T Unpacklo16(T a, T b) { return _mm256_unpacklo_epi16(a, b); }
  static T Unpackhi16(T a, T b) { return _mm256_unpackhi_epi16(a, b); }
  static T Unpacklo64(T a, T b) { return _mm256_unpacklo_epi64(a, b); }
  static T Unpackhi64(T a, T b) { return _mm256_unpackhi_epi64(a, b); }
  static T Shuffle8(T a, T m) { return _mm256_shuffle_epi8(a, m); }
};

#include "media/image/convert/row_kernels_simd.inc"

#if defined(__clang__)
#pragma clang attribute pop
#else
#pragma GCC pop_options
#endif

}  // namespace row_avx2

const LConvertRowKernels kLConvertRowKernelsAVX2 = {
    "AVX2",
    row_avx2::BGRAToI420RowPair,
    row_avx2::I420ToBGRARowPair,
    row_avx2::I420FullToBGRARowPair,
    row_avx2::BGRAToYUY2Row,
    row_avx2::YUY2ToI420RowPair,
    row_avx2::YUY2ToBGRARow,
    row_avx2::I420ToYUY2Row,
    row_avx2::SplitUVRow,
    row_avx2::MergeUVRow,
    row_avx2::BGRAToBGRRow,
    row_avx2::BGRAToRGBRow,
    row_avx2::BGRToBGRARow,
    row_avx2::BGRToRGBARow,
    row_avx2::SwapRB32Row,
    row_avx2::BGRAToRGB565Row,
    row_avx2::I420ToBGR24RowPair,
    row_avx2::I420ToRGB24RowPair,
    row_avx2::I420FullToBGR24RowPair,
    row_avx2::I420FullToRGB24RowPair,
    row_avx2::BGRAToNV12RowPair,
    row_avx2::NV12ToBGRARowPair,
    row_avx2::NV12ToBGR24RowPair,
    row_avx2::NV12ToRGB24RowPair,
    row_avx2::BGRAToScalerLumaRow,
    row_avx2::BGRAPairsToScalerChromaRow,
    row_avx2::ScalerChromaTapsRow,
};

const LConvertRowKernels kLConvertRowKernelsAVX2Streaming = [] {
  LConvertRowKernels k = kLConvertRowKernelsAVX2;
  k.name = "AVX2 streaming";
  k.i420ToBGRA = row_avx2::I420ToBGRARowPairStreaming;
  k.i420ToBGR24 = row_avx2::I420ToBGR24RowPairStreaming;
  k.i420ToRGB24 = row_avx2::I420ToRGB24RowPairStreaming;
  k.nv12ToBGRA = row_avx2::NV12ToBGRARowPairStreaming;
  k.nv12ToBGR24 = row_avx2::NV12ToBGR24RowPairStreaming;
  k.nv12ToRGB24 = row_avx2::NV12ToRGB24RowPairStreaming;
  return k;
}();
