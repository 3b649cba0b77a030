/*
 * Turns a pair of sample counts into a table with one step per output position: which source
 * sample to read, and how to mix it with its right neighbour. The public builders settle counts
 * below two themselves, then hand the spans (count minus one) to an integer error walk; the plane
 * and row variants adjust its result or use a walk of their own. LApplyPlaneSteps_C runs a
 * finished table over one row. Blending steps keep index + 1 inside the source, which lets that
 * loop read the neighbour unchecked.
 */
#include "media/image/ops/resample_steps.h"

namespace {

struct Reciprocal255Table {
  uint8_t values[256];
  Reciprocal255Table() {
    values[0] = 0;
    for (int k = 1; k < 256; k++) values[k] = static_cast<uint8_t>(255 / k);
  }
};

const Reciprocal255Table kReciprocal255;

LResampleStep Copy(int64_t index) { return LResampleStep{static_cast<int32_t>(index), 0, kResampleCopy}; }

LResampleStep Lerp(int64_t index, int weight) {
  return LResampleStep{static_cast<int32_t>(index), static_cast<uint16_t>(weight), kResampleLerp};
}

// Smooth shrinking (S = srcCount - 1 > D = dstCount - 1): a Bresenham walk over the
// source. An output sample copies the source sample it lands on or, after a run of
// skipped samples, blends that sample with the one before it by the weight the table
// gives for the run's length, so the skipped detail still counts.
void BuildShrink(const uint8_t* table, int64_t S, int64_t D, std::vector<LResampleStep>& steps) {
  steps[0] = Copy(0);
  // From 5 to 3 samples (S = 4, D = 2) e runs 0, -4, 0, -4, 0, giving a copy of 1, then a blend of
  // 2 and 3 at weight 127.
  int64_t e = 2 * D - S;
  uint64_t skipped = 0;
  int64_t o = 0;
  for (int64_t j = 1; j <= S; j++) {
    if (e < 0) {
      skipped++;
      e += 2 * D;
      continue;
    }
    if (o < D) o++;
    steps[o] = skipped == 0 ? Copy(j) : Lerp(j - 1, LSkipWeight(table, skipped + 1));
    skipped = 0;
    e += 2 * D - 2 * S;
  }
  // The walk ends with e back at 2D - S, so this runs only when S > 2D: samples were still being
  // skipped after the last output was placed, and that output is rewritten to end at S. From 4 to
  // 2 samples it changes from a blend of 1 and 2 to one of 2 and 3.
  if (e < 0) steps[o] = skipped == 0 ? Copy(S) : Lerp(S - 1, LSkipWeight(table, skipped + 1));
}

// Enlarging (or equal sizes): D >= S.
void BuildEnlarge(const uint8_t* table, int64_t S, int64_t D, std::vector<LResampleStep>& steps) {
  steps[0] = Copy(0);
  int64_t e = 2 * S - D;
  uint64_t pending = 0;
  int64_t c = 0;
  for (int64_t k = 1; k <= D; k++) {
    // Positions wait until the next anchor is found, because their weights depend on the length of
    // the run: two waiting positions get 85 and 170. The second test stops the walk at the last
    // source sample.
    if (e < 0 || c + 1 > S) {
      pending++;
      e += 2 * S;
      continue;
    }
    steps[k] = Copy(c + 1);
    for (uint64_t m = 1; m <= pending; m++) steps[k - pending + m - 1] = Lerp(c, LRunWeight(table, m, pending + 1));
    c++;
    pending = 0;
    e += 2 * S - 2 * D;
  }
  // Positions after the last anchor have no right neighbour and repeat it.
  for (uint64_t m = 0; m < pending; m++) steps[D - m] = Copy(c);
}

}  // namespace

const uint8_t* LGetReciprocal255Table() { return kReciprocal255.values; }

void LBuildSmoothSteps(const uint8_t* table, int srcCount, int dstCount, std::vector<LResampleStep>& steps) {
  // The early return needs a usable table: a single source sample is repeated, a single output
  // takes sample 0.
  steps.assign(dstCount > 0 ? dstCount : 0, Copy(0));
  if (srcCount < 2 || dstCount < 2) return;
  const int64_t S = srcCount - 1, D = dstCount - 1;
  if (D >= S)
    BuildEnlarge(table, S, D, steps);
  else
    BuildShrink(table, S, D, steps);
}

void LBuildSmoothRowSteps(const uint8_t* table, int srcCount, int dstCount, std::vector<LResampleStep>& steps) {
  LBuildSmoothSteps(table, srcCount, dstCount, steps);
  // The shrinking walk can end on a blend, as 5 to 3 does, so the last row is pinned.
  if (dstCount >= 2 && dstCount < srcCount) {
    steps[0] = Copy(0);
    steps[dstCount - 1] = Copy(srcCount - 1);
  }
}

void LBuildPlaneColumnSteps(const uint8_t* table, int srcCount, int dstCount, std::vector<LResampleStep>& steps) {
  LBuildSmoothRowSteps(table, srcCount, dstCount, steps);
  // Only the mode changes; the weight field keeps 127, so a user of the table must test the mode
  // first.
  for (LResampleStep& step : steps)
    if (step.mode == kResampleLerp && step.weight == 127) step.mode = kResampleAverage;
}

void LBuildPlaneRowSteps(const uint8_t* table, int srcCount, int dstCount, std::vector<LResampleStep>& steps) {
  steps.assign(dstCount > 0 ? dstCount : 0, Copy(0));
  if (srcCount < 2 || dstCount < 2) return;
  const int64_t S = srcCount - 1, D = dstCount - 1;
  if (D < S) {
    BuildShrink(table, S, D, steps);
    return;
  }
  if (2 * S >= D) {
    // Enlarging by at most two: a position between two anchors is their average.
    steps[0] = Copy(0);
    int64_t e = 2 * S - D;
    int64_t c = 0;
    for (int64_t j = 1; j < D; j++) {
      if (e < 0 || c + 1 > S) {
        // With c at S there is no right neighbour, so the pair S - 1 and S is used.
        steps[j] = LResampleStep{static_cast<int32_t>(c < S ? c : S - 1), 0, kResampleAverage};
        e += 2 * S;
      } else {
        steps[j] = Copy(c + 1);
        c++;
        e += 2 * S - 2 * D;
      }
    }
    steps[D] = Copy(S);
    return;
  }
  // Enlarging by more than two: position 0 belongs to the first run.
  steps[0] = Copy(0);
  // D > 2S makes e negative at the start, so position 0 waits and its copy is overwritten. From 2
  // to 7 samples, positions 0 and 1 become quarter points and 2 to 6 copy sample 1.
  int64_t e = 2 * S - D;
  uint64_t pending = 0;
  int64_t c = 0;
  for (int64_t j = 0; j <= D; j++) {
    if (e < 0 || c + 1 > S) {
      pending++;
      e += 2 * S;
      continue;
    }
    steps[j] = Copy(c + 1);
    const int64_t first = j - static_cast<int64_t>(pending);
    if (pending == 1)
      steps[first] = LResampleStep{static_cast<int32_t>(c), 0, kResampleAverage};
    else if (pending == 2) {
      steps[first] = LResampleStep{static_cast<int32_t>(c), 0, kResampleQuarterLow};
      steps[first + 1] = LResampleStep{static_cast<int32_t>(c), 0, kResampleQuarterHigh};
    } else
      for (uint64_t m = 1; m <= pending; m++) steps[first + m - 1] = Lerp(c, LRunWeight(table, m, pending + 1));
    c++;
    pending = 0;
    e += 2 * S - 2 * D;
  }
  for (uint64_t m = 0; m < pending; m++) steps[D - m] = Copy(c);
}

void LApplyPlaneSteps_C(uint8_t* dst, const uint8_t* src, const LResampleStep* steps, int count) {
  for (int k = 0; k < count; k++) {
    const LResampleStep& st = steps[k];
    const int a = src[st.index];
    switch (st.mode) {
      case kResampleCopy:
        dst[k] = static_cast<uint8_t>(a);
        break;
      case kResampleLerp:
        dst[k] = static_cast<uint8_t>((256 * a + st.weight * (src[st.index + 1] - a)) >> 8);
        break;
      case kResampleAverage:
        dst[k] = static_cast<uint8_t>((a + src[st.index + 1]) >> 1);
        break;
      case kResampleQuarterLow:
      case kResampleQuarterHigh: {
        // Samples 10 and 20 give h = 5 and q = 2, hence 13 for the low point and 17 for the high
        // one.
        const int diff = src[st.index + 1] - a;
        const int h = diff >> 1;  // floor
        const int q = h / 2;      // towards zero
        dst[k] = static_cast<uint8_t>(st.mode == kResampleQuarterLow ? a + h - q : a + h + q);
        break;
      }
    }
  }
}
