// SSSE3 (and SSE2) versions of the row routines.
#include <immintrin.h>

#include <cstdint>
#include <utility>

#include "media/image/convert/row_kernels.h"

namespace row_ssse3 {

// GCC takes the target for the rest of the unit, clang per function.
#if defined(__clang__)
#pragma clang attribute push(__attribute__((target("ssse3"))), apply_to = function)
#else
#pragma GCC push_options
#pragma GCC target("ssse3")
#endif

// The 128-bit operations for the row code included below it in this namespace; it must stand
// before that include. It has no state, and the names that speak of lanes or spreading become
// plain operations because there is just one lane.
struct V {
  using T = __m128i;
  static constexpr int kLanes = 1;
  // A prefetch is a hint and does not fault, so p may run past the end of a row.
  static void Prefetch(const uint8_t* p) { _mm_prefetch(reinterpret_cast<const char*>(p), _MM_HINT_T0); }
  static T Zero() { return _mm_setzero_si128(); }
  static T Set8(int8_t a) { return _mm_set1_epi8(a); }
  static T Set16(int16_t a) { return _mm_set1_epi16(a); }
  static T Set32(int32_t a) { return _mm_set1_epi32(a); }
  // The first argument lands in the lowest word, so a meets the even words and b the odd ones, the
  // pairs that Madd multiplies and adds.
  static T Set16x2(int16_t a, int16_t b) { return _mm_setr_epi16(a, b, a, b, a, b, a, b); }
  static T Set16x4(int16_t a, int16_t b, int16_t c, int16_t d) { return _mm_setr_epi16(a, b, c, d, a, b, c, d); }
  // An aligned load: the table must start on a 16-byte boundary or the load faults.
  static T Mask(const int8_t* bytes) { return _mm_load_si128(reinterpret_cast<const __m128i*>(bytes)); }
  // The ignored argument is the distance between lanes, which one lane does not need.
  static T LoadLanes(const uint8_t* p, int) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }
  static T LoadRun(const uint8_t* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }
  static void StoreRun(uint8_t* p, T v) { _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v); }
  static T Deinterleave32(T v) { return v; }
  // Stream: bypass the cache where dst is aligned (call StoreFence after).
  template <bool Stream>
  static void Put(uint8_t* p, T v, bool aligned) {
    // The streaming store faults on an address that is not a multiple of 16, so an unaligned dst
    // falls back to the ordinary store.
    if (Stream && aligned)
      _mm_stream_si128(reinterpret_cast<__m128i*>(p), v);
    else
      StoreRun(p, v);
  }
  // Streaming stores are weakly ordered; without the fence another thread could see a later "done"
  // flag before the pixels.
  static void StoreFence() { _mm_sfence(); }
  // Four vectors of 16 bytes to dst[0..63].
  template <bool Stream = false>
  static void Store4Quarters(uint8_t* dst, T a, T b, T c, T d) {
    // One test serves all four stores, since they lie 16 bytes apart.
    const bool aligned = (reinterpret_cast<uintptr_t>(dst) & 15) == 0;
    Put<Stream>(dst, a, aligned);
    Put<Stream>(dst + 16, b, aligned);
    Put<Stream>(dst + 32, c, aligned);
    Put<Stream>(dst + 48, d, aligned);
  }
  // One lane: the spread order is memory order.
  static T LoadRunSpread(const uint8_t* p) { return LoadRun(p); }
  static T LoadRunSpread64(const uint8_t* p) { return LoadRun(p); }
  // Reads just 8 bytes and widens them to eight 16-bit words with zero high bytes.
  static T LoadWordsSpread(const uint8_t* p) {
    return _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p)), _mm_setzero_si128());
  }
  template <bool Stream = false>
  static void Store4InOrder(uint8_t* dst, T a, T b, T c, T d) {
    Store4Quarters<Stream>(dst, a, b, c, d);
  }
  // Four vectors of 12 bytes each (the low ones) to dst[0..47].
  template <bool Stream = false>
  static void Store4Quarters24(uint8_t* dst, T a, T b, T c, T d) {
    const bool aligned = (reinterpret_cast<uintptr_t>(dst) & 15) == 0;
    // The pieces are joined by OR, so bytes 12 to 15 of a, b and c must be zero or they spoil the
    // start of the next vector. Here bytes 0 to 3 of b fill the gap after a's 12; the next store
    // takes b's other 8 and 8 of c, the last c's final 4 and all 12 of d.
    Put<Stream>(dst, _mm_or_si128(a, _mm_slli_si128(b, 12)), aligned);
    Put<Stream>(dst + 16, _mm_or_si128(_mm_srli_si128(b, 4), _mm_slli_si128(c, 8)), aligned);
    Put<Stream>(dst + 32, _mm_or_si128(_mm_srli_si128(c, 8), _mm_slli_si128(d, 4)), aligned);
  }
  static T Load8PerLane(const uint8_t* p) { return _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p)); }
  static void StoreLanes(uint8_t* p, int, T v) { _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v); }
  // Writes exactly 8 bytes to each place, so neither target needs room for a full vector.
  static void Store8LoHiPerLane(uint8_t* lo, uint8_t* hi, T v) {
    _mm_storel_epi64(reinterpret_cast<__m128i*>(lo), v);
    _mm_storel_epi64(reinterpret_cast<__m128i*>(hi), _mm_unpackhi_epi64(v, v));
  }
  static void StoreLoHiUnits16(uint8_t* lo, uint8_t* hi, T v) { Store8LoHiPerLane(lo, hi, v); }
  // The order of arguments matters: a is read as unsigned bytes, b as signed. The pair sums
  // saturate, so 255 * 127 * 2 = 64770 becomes 32767; larger coefficients have to be split.
  static T Maddubs(T a, T b) { return _mm_maddubs_epi16(a, b); }
  static T Hadd16(T a, T b) { return _mm_hadd_epi16(a, b); }
  static T Add16(T a, T b) { return _mm_add_epi16(a, b); }
  static T Sub16(T a, T b) { return _mm_sub_epi16(a, b); }
  static T Add32(T a, T b) { return _mm_add_epi32(a, b); }
  static T Mullo16(T a, T b) { return _mm_mullo_epi16(a, b); }
  // Gives (a * b) >> 16 rounded down, the same step as each tap of the scalar chroma filter.
  static T Mulhi16(T a, T b) { return _mm_mulhi_epi16(a, b); }
  // Differs from Mulhi16 once a word reaches 0x8000: 40000 * 2 gives 1 here, but -1 when read as
  // signed.
  static T MulhiU16(T a, T b) { return _mm_mulhi_epu16(a, b); }
  static T Madd(T a, T b) { return _mm_madd_epi16(a, b); }
  static T Hadd32(T a, T b) { return _mm_hadd_epi32(a, b); }
  template <int N> static T Srai16(T a) { return _mm_srai_epi16(a, N); }
  template <int N> static T Srli16(T a) { return _mm_srli_epi16(a, N); }
  template <int N> static T Slli16(T a) { return _mm_slli_epi16(a, N); }
  template <int N> static T Srai32(T a) { return _mm_srai_epi32(a, N); }
  template <int N> static T Srli32(T a) { return _mm_srli_epi32(a, N); }
  template <int N> static T Slli32(T a) { return _mm_slli_epi32(a, N); }
  template <int N> static T ByteSrl(T a) { return _mm_srli_si128(a, N); }
  template <int N> static T ByteSll(T a) { return _mm_slli_si128(a, N); }
  // a is the upper half and b the lower: with N = 4 the result is bytes 4 to 15 of b, then bytes 0
  // to 3 of a.
  template <int N> static T Alignr(T a, T b) { return _mm_alignr_epi8(a, b, N); }
  static T And(T a, T b) { return _mm_and_si128(a, b); }
  static T Or(T a, T b) { return _mm_or_si128(a, b); }
  static T Xor(T a, T b) { return _mm_xor_si128(a, b); }
  // Saturates where Add16 wraps, so the two are not interchangeable near the ends of the range.
  static T Adds16(T a, T b) { return _mm_adds_epi16(a, b); }
  static T Packs16(T a, T b) { return _mm_packs_epi16(a, b); }
  static T Packs32(T a, T b) { return _mm_packs_epi32(a, b); }
  // Reads signed words and clamps them to a byte: -5 becomes 0 and 300 becomes 255. Packs16 clamps
  // to -128..127 instead.
  static T Packus16(T a, T b) { return _mm_packus_epi16(a, b); }
  static T Unpacklo8(T a, T b) { return _mm_unpacklo_epi8(a, b); }
  static T Unpackhi8(T a, T b) { return _mm_unpackhi_epi8(a, b); }
  static T Unpacklo16(T a, T b) { return _mm_unpacklo_epi16(a, b); }
  static T Unpackhi16(T a, T b) { return _mm_unpackhi_epi16(a, b); }
  static T Unpacklo64(T a, T b) { return _mm_unpacklo_epi64(a, b); }
  static T Unpackhi64(T a, T b) { return _mm_unpackhi_epi64(a, b); }
  // A mask byte with its top bit set writes zero, which lets one shuffle both reorder bytes and
  // clear unused ones.
  static T Shuffle8(T a, T m) { return _mm_shuffle_epi8(a, m); }
};

#include "media/image/convert/row_kernels_simd.inc"

#if defined(__clang__)
#pragma clang attribute pop
#else
#pragma GCC pop_options
#endif

}  // namespace row_ssse3

// Same member order as the scalar table. The entries may be called only on a processor with SSSE3,
// so the level has to be checked before this table is used.
const LConvertRowKernels kLConvertRowKernelsSSSE3 = {
    "SSSE3",
    row_ssse3::BGRAToI420RowPair,
    row_ssse3::I420ToBGRARowPair,
    row_ssse3::I420FullToBGRARowPair,
    row_ssse3::BGRAToYUY2Row,
    row_ssse3::YUY2ToI420RowPair,
    row_ssse3::YUY2ToBGRARow,
    row_ssse3::I420ToYUY2Row,
    row_ssse3::SplitUVRow,
    row_ssse3::MergeUVRow,
    row_ssse3::BGRAToBGRRow,
    row_ssse3::BGRAToRGBRow,
    row_ssse3::BGRToBGRARow,
    row_ssse3::BGRToRGBARow,
    row_ssse3::SwapRB32Row,
    row_ssse3::BGRAToRGB565Row,
    row_ssse3::I420ToBGR24RowPair,
    row_ssse3::I420ToRGB24RowPair,
    row_ssse3::I420FullToBGR24RowPair,
    row_ssse3::I420FullToRGB24RowPair,
    row_ssse3::BGRAToNV12RowPair,
    row_ssse3::NV12ToBGRARowPair,
    row_ssse3::NV12ToBGR24RowPair,
    row_ssse3::NV12ToRGB24RowPair,
    row_ssse3::BGRAToScalerLumaRow,
    row_ssse3::BGRAPairsToScalerChromaRow,
    row_ssse3::ScalerChromaTapsRow,
};

// Must stay below the table it copies, because objects in one unit are initialised in order. Six
// rows are replaced; the others, the full-range ones included, stay the ordinary versions. The
// initialiser lies outside the SSSE3 target region, so it can run on any processor the program
// starts on.
const LConvertRowKernels kLConvertRowKernelsSSSE3Streaming = [] {
  LConvertRowKernels k = kLConvertRowKernelsSSSE3;
  k.name = "SSSE3 streaming";
  k.i420ToBGRA = row_ssse3::I420ToBGRARowPairStreaming;
  k.i420ToBGR24 = row_ssse3::I420ToBGR24RowPairStreaming;
  k.i420ToRGB24 = row_ssse3::I420ToRGB24RowPairStreaming;
  k.nv12ToBGRA = row_ssse3::NV12ToBGRARowPairStreaming;
  k.nv12ToBGR24 = row_ssse3::NV12ToBGR24RowPairStreaming;
  k.nv12ToRGB24 = row_ssse3::NV12ToRGB24RowPairStreaming;
  return k;
}();
