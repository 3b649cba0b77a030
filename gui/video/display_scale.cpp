#include "gui/video/display_scale.h"

#include <algorithm>
#include <cstring>

namespace {

// The source position of output index i of n over a source of size s, in
// 128ths of a pixel, pixel centres matched: ((i + 0.5) x s / n - 0.5) x 128.
// Answers the first of the two source pixels and the second's weight;
// positions outside the source take its edge pixel whole.
void SourcePosition(int64_t i, int64_t n, int64_t s, int* first, int* weight) {
  const int64_t f = ((2 * i + 1) * s * 128) / (2 * n) - 64;
  if (f <= 0) {
    *first = 0, *weight = 0;
    return;
  }
  const int64_t p = f >> 7;
  if (p >= s - 1) {
    *first = int(s - 1), *weight = 0;
    return;
  }
  *first = int(p), *weight = int(f & 127);
}

}  // namespace

void LDisplayBlendRows(const uint8_t* a, const uint8_t* b, int wa, int wb, int16_t* sum, int bytes) {
  for (int i = 0; i < bytes; ++i) sum[i] = int16_t(a[i] * wa + b[i] * wb);
}

void LDisplayBlendColumns(const int16_t* sum, const int32_t* columns, const int16_t* weights, uint8_t* out, int width) {
  for (int x = 0; x < width; ++x) {
    const int16_t* s = sum + columns[x];
    const int w0 = weights[2 * x], w1 = weights[2 * x + 1];
    for (int c = 0; c < 3; ++c) out[4 * x + c] = uint8_t((s[c] * w0 + s[4 + c] * w1 + 8192) >> 14);
    out[4 * x + 3] = 255;
  }
}

void LDisplayScaler::PrepareColumns(int sourceWidth, int width) {
  if (sourceWidth == m_sourceWidth && width == m_width) return;
  m_sourceWidth = sourceWidth, m_width = width;
  m_columns.resize(size_t(width));
  m_weights.resize(size_t(width) * 2);
  m_weightsWide.resize(size_t(width) * 8);
  for (int x = 0; x < width; ++x) {
    int first = 0, weight = 0;
    SourcePosition(x, width, sourceWidth, &first, &weight);
    m_columns[size_t(x)] = first * 4;
    m_weights[size_t(2 * x)] = int16_t(128 - weight);
    m_weights[size_t(2 * x + 1)] = int16_t(weight);
    for (int k = 0; k < 4; ++k) {
      m_weightsWide[size_t(8 * x + 2 * k)] = int16_t(128 - weight);
      m_weightsWide[size_t(8 * x + 2 * k + 1)] = int16_t(weight);
    }
  }
  // One pixel more than the source row: the column pair of the last pixel
  // reads it (with weight 0). The vector rows read the sums 16 bytes at a
  // time, so the row is padded to whole 16-sum blocks beyond that.
  m_sum.assign(size_t(sourceWidth + 1) * 4 + 32, 0);
}

void LDisplayScaler::Scale(const uint8_t* source, int sourceWidth, int sourceHeight, size_t sourceStride,
                           uint8_t* destination, int width, int height, size_t destinationStride, LSimdLevel level) {
  if (!source || !destination || sourceWidth < 1 || sourceHeight < 1 || width < 1 || height < 1) return;
  PrepareColumns(sourceWidth, width);
  const bool avx2 = std::min(level, LGetSimdLevel()) >= kSimdAVX2;
  const int bytes = sourceWidth * 4;
  for (int y = 0; y < height; ++y) {
    int first = 0, weight = 0;
    SourcePosition(y, height, sourceHeight, &first, &weight);
    const uint8_t* a = source + size_t(first) * sourceStride;
    const uint8_t* b = weight ? a + sourceStride : a;
    int16_t* sum = m_sum.data();
    if (avx2)
      LDisplayBlendRowsAVX2(a, b, 128 - weight, weight, sum, bytes);
    else
      LDisplayBlendRows(a, b, 128 - weight, weight, sum, bytes);
    memcpy(sum + bytes, sum + bytes - 4, 4 * sizeof(int16_t));
    uint8_t* out = destination + size_t(y) * destinationStride;
    if (avx2)
      LDisplayBlendColumnsAVX2(sum, m_columns.data(), m_weightsWide.data(), out, width);
    else
      LDisplayBlendColumns(sum, m_columns.data(), m_weights.data(), out, width);
  }
}
