// Row routines of the smooth resize: horizontal resampling of one row through a
// step table, and the blend of two resampled rows for the vertical pass.
// Each fast routine has its plain reference beside it; tests compare the two.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "media/image/ops/resample_steps.h"

// Interpolation of one 8-bit channel from a towards b with weight w (0..256).
inline int LLerpChannel(int a, int b, int w) { return (256 * a + w * (b - a)) >> 8; }

inline int LWiden5(int c) { return (c << 3) | (c >> 2); }
inline int LWiden6(int c) { return (c << 2) | (c >> 4); }

// Interpolation of 16-bit pixels: channels widened to 8 bits, interpolated and
// narrowed to their top bits (the 16-bit product's bits 11-15, or 10-15 for the
// 6-bit green).
inline uint16_t LLerpRGB565(uint16_t a, uint16_t b, int w) {
  const int ra = LWiden5(a >> 11), rb = LWiden5(b >> 11);
  const int ga = LWiden6((a >> 5) & 63), gb = LWiden6((b >> 5) & 63);
  const int ba = LWiden5(a & 31), bb = LWiden5(b & 31);
  const int r = (256 * ra + w * (rb - ra)) >> 11;
  const int g = (256 * ga + w * (gb - ga)) >> 10;
  const int bl = (256 * ba + w * (bb - ba)) >> 11;
  return static_cast<uint16_t>((r << 11) | (g << 5) | bl);
}

inline uint16_t LLerp15Colour(uint16_t a, uint16_t b, int w) {
  const int ra = LWiden5((a >> 10) & 31), rb = LWiden5((b >> 10) & 31);
  const int ga = LWiden5((a >> 5) & 31), gb = LWiden5((b >> 5) & 31);
  const int ba = LWiden5(a & 31), bb = LWiden5(b & 31);
  const int r = (256 * ra + w * (rb - ra)) >> 11;
  const int g = (256 * ga + w * (gb - ga)) >> 11;
  const int bl = (256 * ba + w * (bb - ba)) >> 11;
  return static_cast<uint16_t>((r << 10) | (g << 5) | bl);
}

// ARGB1555: alpha taken as 0 or 255, bit 15 set when the product reaches 32768.
inline uint16_t LLerpARGB1555(uint16_t a, uint16_t b, int w) {
  const int aa = (a & 0x8000) ? 255 : 0, ab = (b & 0x8000) ? 255 : 0;
  const int alpha = 256 * aa + w * (ab - aa);
  return static_cast<uint16_t>(LLerp15Colour(a, b, w) | (alpha >= 32768 ? 0x8000 : 0));
}

// RGB555: every interpolated pixel has bit 15 set.
inline uint16_t LLerpRGB555(uint16_t a, uint16_t b, int w) {
  return static_cast<uint16_t>(LLerp15Colour(a, b, w) | 0x8000);
}

// Pixel kinds of the packed smooth resize.
enum LPackedKind {
  kPacked32 = 0,  // 4 bytes, every byte a channel (B,G,R,A and R,G,B,A)
  kPacked24 = 1,  // 3 bytes
  kPackedRGB565 = 2,
  kPackedARGB1555 = 3,
  kPackedRGB555 = 4,
};

int LPackedKindBytes(LPackedKind kind);

// A step table laid out for the row routines: copies of the last sample are
// turned into interpolations towards it from its left neighbour (weight 256),
// so every position reads two neighbouring samples in bounds.
struct LRowPlan {
  std::vector<LResampleStep> steps;  // as built (kept for the 16-bit routines)
  std::vector<int32_t> index;        // left sample of every position
  std::vector<uint16_t> weight;      // weight towards the right sample, 0..256
  std::vector<uint16_t> lanes;       // 8 words per position: 4 x (256 - w), 4 x w
  std::vector<int16_t> pairs;        // 2 words per position: 256 - w, w
  std::vector<uint16_t> quads;       // per 4 positions: 16 words of 256 - w, then 16 of w
  std::vector<int32_t> fixups;       // positions that need the plain rule (quarter points)
  int srcCount = 0;
  int dstCount = 0;
};

// Builds the plan from a table of LBuildSmoothSteps or LBuildPlaneRowSteps.
void LBuildRowPlan(std::vector<LResampleStep> steps, int srcCount, LRowPlan& plan);

// The tables of one smooth resize (its horizontal row plan and its vertical
// stepping) and the row buffers it works in, kept by one user from picture to
// picture: built again only when the sizes, the weight table or the stepping
// change, so a steady stream of pictures of one size allocates nothing.
class LSmoothResizePlan {
 public:
  enum Stepping {
    kPackedStepping,  // LBuildSmoothSteps across, LBuildSmoothRowSteps down
    kPlaneStepping,   // LBuildPlaneRowSteps across, LBuildPlaneColumnSteps down
  };

  // Makes the tables those of these sizes (each at least 1).
  void Prepare(Stepping stepping, const uint8_t* table, int srcWidth, int srcHeight, int dstWidth, int dstHeight);
  const LRowPlan& GetColumns() const { return m_columns; }
  const LResampleStep& GetRow(int y) const { return m_rows[static_cast<size_t>(y)]; }
  // Row buffer i (0 to 3) of at least `bytes` bytes; its room is kept.
  uint8_t* GetBuffer(int i, size_t bytes);

 private:
  LRowPlan m_columns;
  std::vector<LResampleStep> m_rows;
  std::vector<uint8_t> m_buffers[4];
  const uint8_t* m_table = nullptr;
  int m_key[5] = {-1, -1, -1, -1, -1};
};

// Horizontal pass of one packed row (dst receives plan.dstCount pixels).
void LResampleRowPacked_C(LPackedKind kind, uint8_t* dst, const uint8_t* src, const LRowPlan& plan);
void LResampleRow32_SSE2(uint8_t* dst, const uint8_t* src, const LRowPlan& plan);
void LResampleRowPacked(LPackedKind kind, uint8_t* dst, const uint8_t* src, const LRowPlan& plan);

// Horizontal pass of two neighbouring rows blended at once:
// dst = blend(H(a), H(b), w) with every intermediate kept exact, so the
// result equals the two passes done one after the other.
void LResampleBlendRowsPacked_C(LPackedKind kind, uint8_t* dst, const uint8_t* a, const uint8_t* b, int w,
                                const LRowPlan& plan, uint8_t* scratch);
void LResampleBlendRows32_SSE2(uint8_t* dst, const uint8_t* a, const uint8_t* b, int w, const LRowPlan& plan);
void LResampleBlendRows32_AVX2(uint8_t* dst, const uint8_t* a, const uint8_t* b, int w, const LRowPlan& plan);
void LResampleRow32_AVX2(uint8_t* dst, const uint8_t* src, const LRowPlan& plan);
void LResampleBlendRowsPlane_C(uint8_t* dst, const uint8_t* a, const uint8_t* b, int w, const LRowPlan& plan,
                               uint8_t* scratch);
void LResampleBlendRowsPlane_SSE2(uint8_t* dst, const uint8_t* a, const uint8_t* b, int w, const LRowPlan& plan);
void LResampleRowPlane_SSE2(uint8_t* dst, const uint8_t* src, const LRowPlan& plan);
// Dispatchers (scratch: one resampled row of room).
void LResampleBlendRowsPacked(LPackedKind kind, uint8_t* dst, const uint8_t* a, const uint8_t* b, int w,
                              const LRowPlan& plan, uint8_t* scratch);
void LResampleBlendRowsPlane(uint8_t* dst, const uint8_t* a, const uint8_t* b, int w, const LRowPlan& plan,
                             uint8_t* scratch);

// Horizontal pass of one 8-bit plane row.
void LResampleRowPlane_C(uint8_t* dst, const uint8_t* src, const LRowPlan& plan);
void LResampleRowPlane(uint8_t* dst, const uint8_t* src, const LRowPlan& plan);

// dst[i] = (256 a[i] + w (b[i] - a[i])) >> 8 over bytes, w in 0..256.
void LBlendRows8_C(uint8_t* dst, const uint8_t* a, const uint8_t* b, int w, int64_t bytes);
void LBlendRows8_SSE2(uint8_t* dst, const uint8_t* a, const uint8_t* b, int w, int64_t bytes);
void LBlendRows8_AVX2(uint8_t* dst, const uint8_t* a, const uint8_t* b, int w, int64_t bytes);
void LBlendRows8(uint8_t* dst, const uint8_t* a, const uint8_t* b, int w, int64_t bytes);

// Vertical interpolation of two resampled packed rows, pixel by pixel.
void LBlendRowsPacked(LPackedKind kind, uint8_t* dst, const uint8_t* a, const uint8_t* b, int w, int pixels);
