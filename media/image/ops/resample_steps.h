// Position tables of the smooth (Bresenham) resize.
//
// The smooth resize steps over source and destination positions with an
// integer error term; which source samples each destination position takes,
// and with which weight, depends only on the two sizes. The tables below are
// that stepping written down once per resize, so that every row (and the
// vertical pass over rows) is a plain loop over the table.
#pragma once

#include <cstdint>
#include <vector>

// Weight table: entry 0 is 0 and entry k is floor(255 / k).
const uint8_t* LGetReciprocal255Table();

// Weight of the m-th of the k - 1 positions waiting between two source samples
// (k = run length + 1). Runs of 256 or more, which an 8-bit run counter could
// not hold, take m * 255 / k, so that any enlargement ratio gives a ramp.
inline int LRunWeight(const uint8_t* table, uint64_t m, uint64_t k) {
  if (k < 256) return static_cast<int>(m * table[k]);
  return static_cast<int>(m * 255 / k);
}

// Weight of an interpolation after k - 1 skipped source steps.
inline int LSkipWeight(const uint8_t* table, uint64_t k) { return k < 256 ? table[k] : static_cast<int>(255 / k); }

enum LResampleMode : uint8_t {
  kResampleCopy = 0,         // s[index]
  kResampleLerp = 1,         // (256 s[index] + w (s[index+1] - s[index])) >> 8
  kResampleAverage = 2,      // (s[index] + s[index+1]) >> 1
  kResampleQuarterLow = 3,   // g + h - q with g = s[index], h = floor((s[index+1] - g) / 2), q = h / 2 (towards 0)
  kResampleQuarterHigh = 4,  // g + h + q
};

struct LResampleStep {
  int32_t index;
  uint16_t weight;
  LResampleMode mode;
};

// One-dimensional smooth resampling of srcCount samples into dstCount samples,
// enlarging (dstCount >= srcCount) or shrinking. Both counts at least 1.
void LBuildSmoothSteps(const uint8_t* table, int srcCount, int dstCount, std::vector<LResampleStep>& steps);

// The same, for the rows of the vertical pass of the packed resize: when
// shrinking, the first and the last destination row are the first and last
// source rows.
void LBuildSmoothRowSteps(const uint8_t* table, int srcCount, int dstCount, std::vector<LResampleStep>& steps);

// Row stepping of 8-bit planes (I420): shrinking as above; enlarging by at most
// two with averages; enlarging further with averages, quarter points and ramps.
void LBuildPlaneRowSteps(const uint8_t* table, int srcCount, int dstCount, std::vector<LResampleStep>& steps);

// Vertical stepping of 8-bit planes: as LBuildSmoothRowSteps, with blends at
// weight 127 taken as exact averages.
void LBuildPlaneColumnSteps(const uint8_t* table, int srcCount, int dstCount, std::vector<LResampleStep>& steps);

// Applies a step table to one row of 8-bit samples (plain reference form).
void LApplyPlaneSteps_C(uint8_t* dst, const uint8_t* src, const LResampleStep* steps, int count);
