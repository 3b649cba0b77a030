// The display's bilinear scale of 4-byte pixels (B,G,R,A) into the display
// rectangle, with every pixel made opaque on the way: a live picture's alpha
// carries nothing (screen grabs leave it 0). Two passes per output row: the
// two source rows around it are blended into a row of 16-bit sums, then
// each output pixel blends the two sums around its column. Weights are
// sevenths of a bit (0..128, the two of a pass adding up to 128), so the
// plain rows and their vector twins give the same bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "media/image/ops/cpu_features.h"

// sum[i] = a[i] x wa + b[i] x wb for bytes i in [0, bytes).
void LDisplayBlendRows(const uint8_t* a, const uint8_t* b, int wa, int wb, int16_t* sum, int bytes);
// For each output pixel x: the sums at columns[x] (an index in int16s) and
// the next pixel's, weighted by the pair weights[2x], weights[2x + 1]:
// (s0 x w0 + s1 x w1 + 8192) >> 14 per byte; alpha 255.
void LDisplayBlendColumns(const int16_t* sum, const int32_t* columns, const int16_t* weights, uint8_t* out, int width);
// The AVX2 forms (only on a processor that has it). weights hold each
// pair four times over (eight int16s per output pixel).
void LDisplayBlendRowsAVX2(const uint8_t* a, const uint8_t* b, int wa, int wb, int16_t* sum, int bytes);
void LDisplayBlendColumnsAVX2(const int16_t* sum, const int32_t* columns, const int16_t* weights, uint8_t* out,
                              int width);

class LDisplayScaler {
 public:
  // Scales the source pixels into the destination (both at least 1 x 1)
  // with the rows of the given level (lowered to the processor's).
  void Scale(const uint8_t* source, int sourceWidth, int sourceHeight, size_t sourceStride, uint8_t* destination,
             int width, int height, size_t destinationStride, LSimdLevel level = LGetSimdLevel());

 private:
  void PrepareColumns(int sourceWidth, int width);

  int m_sourceWidth = 0, m_width = 0;
  std::vector<int32_t> m_columns;
  std::vector<int16_t> m_weights, m_weightsWide;
  std::vector<int16_t> m_sum;
};
