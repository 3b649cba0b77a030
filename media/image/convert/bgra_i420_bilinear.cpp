#include "media/image/convert/bgra_i420_bilinear.h"

#include <algorithm>
#include <cstdlib>

namespace {

// Integer division rounding halves away from zero.
int64_t DivideRounded(int64_t a, int64_t b) { return (a >= 0 ? a + b / 2 : a - b / 2) / b; }

int FloorLog2(unsigned v) {
  int n = 0;
  while (v >>= 1) ++n;
  return n;
}

// The scaler's bilinear filter from `in` samples to `out` (16.16 step
// `step`; both sitings at the middle of a chroma sample), reduced, aligned
// to `align` taps (1 when it reduces to one tap), folded at the edges and
// normalised to `one`: per output sample its first input and `taps`
// coefficients.
struct Filter {
  int taps = 0;
  std::vector<int> first;
  std::vector<int16_t> coefficients;
};

Filter BuildBilinearFilter(int in, int out, int step, int align, int one) {
  constexpr int kSiting = 128;  // in 1/256 of an input sample, the same on both sides
  const int64_t unit = int64_t(1) << (54 - std::min(FloorLog2(unsigned(in / out)), 8));
  std::vector<int> first(static_cast<size_t>(out), 0);
  std::vector<int64_t> weights;
  int taps;
  if (std::abs(step - 0x10000) < 10) {
    taps = 1;
    weights.assign(size_t(out), unit);
    for (int i = 0; i < out; ++i) first[size_t(i)] = i;
  } else {
    taps = step <= (1 << 16) ? 3 : 1 + (2 * in + out - 1) / out;
    taps = std::max(std::min(taps, in - 2), 1);
    weights.assign(size_t(out) * size_t(taps), 0);
    // Positions in 1/2^17 of an input sample.
    int64_t centre = ((kSiting * int64_t(step)) >> 7) - ((kSiting * 0x10000LL) >> 7);
    for (int i = 0; i < out; ++i) {
      int x = int((centre - (taps - 2) * (int64_t(1) << 16)) / (1 << 17));
      first[size_t(i)] = x;
      for (int j = 0; j < taps; ++j, ++x) {
        int64_t distance = std::llabs(int64_t(x) * (1 << 17) - centre) << 13;
        if (step > (1 << 16)) distance = distance * out / in;
        const int64_t w = std::max<int64_t>((int64_t(1) << 30) - distance, 0);
        weights[size_t(i) * size_t(taps) + size_t(j)] = w * (unit >> 30);
      }
      centre += 2LL * step;
    }
  }
  // Drop near-zero leading taps (keeping the first rows in order) and find
  // the longest filter without its near-zero trailing taps.
  const double cutOff = 0.002 * double(unit);
  int longest = 0;
  for (int i = out - 1; i >= 0; --i) {
    int64_t* w = &weights[size_t(i) * size_t(taps)];
    int64_t sum = 0;
    for (int j = 0; j < taps; ++j) {
      sum += std::llabs(w[0]);
      if (double(sum) > cutOff) break;
      if (i < out - 1 && first[size_t(i)] >= first[size_t(i) + 1]) break;
      std::copy(w + 1, w + taps, w);
      w[taps - 1] = 0;
      ++first[size_t(i)];
    }
    int length = taps;
    sum = 0;
    for (int j = taps - 1; j > 0; --j) {
      sum += std::llabs(w[j]);
      if (double(sum) > cutOff) break;
      --length;
    }
    longest = std::max(longest, length);
  }
  if (longest == 1 && align == 2) align = 1;
  const int size = (longest + align - 1) & ~(align - 1);
  std::vector<int64_t> kept(size_t(out) * size_t(size), 0);
  for (int i = 0; i < out; ++i)
    for (int j = 0; j < size && j < taps; ++j)
      kept[size_t(i) * size_t(size) + size_t(j)] = weights[size_t(i) * size_t(taps) + size_t(j)];
  // Taps outside the input go onto its first or last sample.
  for (int i = 0; i < out; ++i) {
    int64_t* w = &kept[size_t(i) * size_t(size)];
    int& f = first[size_t(i)];
    if (f < 0) {
      for (int j = 1; j < size; ++j) {
        const int to = std::max(j + f, 0);
        w[to] += w[j];
        w[j] = 0;
      }
      f = 0;
    }
    if (f + size > in) {
      const int shift = f + std::min(size - in, 0);
      int64_t beyond = 0;
      for (int j = size - 1; j >= 0; --j)
        if (f + j >= in) {
          beyond += w[j];
          w[j] = 0;
        }
      for (int j = size - 1; j >= 0; --j) w[j] = j < shift ? 0 : w[j - shift];
      f -= shift;
      w[in - 1 - f] += beyond;
    }
  }
  Filter filter;
  filter.taps = size;
  filter.first = std::move(first);
  filter.coefficients.assign(size_t(out) * size_t(size), 0);
  for (int i = 0; i < out; ++i) {
    const int64_t* w = &kept[size_t(i) * size_t(size)];
    int64_t sum = 0;
    for (int j = 0; j < size; ++j) sum += w[j];
    sum = (sum + one / 2) / one;
    if (sum == 0) sum = 1;
    int64_t error = 0;
    for (int j = 0; j < size; ++j) {
      const int64_t v = w[j] + error;
      const int64_t c = DivideRounded(v, sum);
      filter.coefficients[size_t(i) * size_t(size) + size_t(j)] = int16_t(c);
      error = v - c * sum;
    }
  }
  return filter;
}

uint8_t ClampByte(int v) { return uint8_t(v < 0 ? 0 : (v > 255 ? 255 : v)); }

}  // namespace

bool LBGRAToI420Bilinear::SetSize(int width, int height) {
  if (width == m_width && height == m_height && width > 0) return true;
  if (width < 1 || height < 1 || width > 65535 || height > 65535) return false;
  const int chromaWidth = (width + 1) / 2, chromaHeight = (height + 1) / 2;
  const int step = int(((int64_t(height) << 16) + chromaHeight / 2) / chromaHeight);
  Filter filter = BuildBilinearFilter(height, chromaHeight, step, 2, 1 << 12);
  if (filter.taps < 1 || filter.taps > kMaxTaps) return false;
  m_width = width;
  m_height = height;
  m_chromaWidth = chromaWidth;
  m_chromaHeight = chromaHeight;
  m_taps = filter.taps;
  m_first = std::move(filter.first);
  m_coefficients = std::move(filter.coefficients);
  // Room for the vector rows' last whole step past the samples.
  m_rowStride = (size_t(chromaWidth) + 63) & ~size_t(31);
  // One slot more than the taps: the rows a chroma row reads never share one.
  m_rows.assign(2 * m_rowStride * size_t(m_taps + 1), 0);
  m_slotRow.assign(size_t(m_taps + 1), -1);
  return true;
}

void LBGRAToI420Bilinear::GetChromaRowsReading(int top, int bottom, int& first, int& end) const {
  first = end = 0;
  top = std::max(top, 0);
  bottom = std::min(bottom, m_height);
  if (top >= bottom) return;
  bool any = false;
  for (int j = 0; j < m_chromaHeight; ++j) {
    const int lo = m_first[size_t(j)], hi = lo + m_taps;
    if (lo < bottom && hi > top) {
      if (!any) first = j;
      any = true;
      end = j + 1;
    }
  }
}

const int16_t* LBGRAToI420Bilinear::RowChroma(const uint8_t* source, ptrdiff_t sourceStride, int row,
                                              const LConvertRowKernels& k) {
  const size_t slot = size_t(row) % m_slotRow.size();
  int16_t* u = m_rows.data() + 2 * m_rowStride * slot;
  if (m_slotRow[slot] == row) return u;
  int16_t* v = u + m_rowStride;
  const uint8_t* pixels = source + ptrdiff_t(row) * sourceStride;
  const int pairs = m_width / 2;
  k.bgraPairsToScalerChroma(pixels, u, v, pairs);
  if (m_width & 1) {
    // The last pixel paired with itself.
    const uint8_t* last = pixels + 4 * (m_width - 1);
    const uint8_t twice[8] = {last[0], last[1], last[2], last[3], last[0], last[1], last[2], last[3]};
    LBGRAPairsToScalerChromaRow_C(twice, u + pairs, v + pairs, 1);
  }
  m_slotRow[slot] = row;
  return u;
}

void LBGRAToI420Bilinear::ConvertRows(const uint8_t* source, ptrdiff_t sourceStride, uint8_t* const planes[3],
                                      const ptrdiff_t strides[3], int top, int bottom,
                                      const LConvertRowKernels* kernels) {
  const LConvertRowKernels& k = kernels ? *kernels : LGetConvertRowKernels();
  top = std::max(top, 0);
  bottom = std::min(bottom, m_height);
  if (top >= bottom) return;
  // Luma rows are made just before the first chroma row that reads them, so
  // each source row is read from memory once: the chroma pairs find it in
  // the cache the luma row left it in.
  int lumaRow = top;
  auto lumaUpTo = [&](int end) {
    for (; lumaRow < end; ++lumaRow)
      k.bgraToScalerLuma(source + ptrdiff_t(lumaRow) * sourceStride, planes[0] + ptrdiff_t(lumaRow) * strides[0],
                         m_width);
  };
  int first = 0, end = 0;
  GetChromaRowsReading(top, bottom, first, end);
  std::fill(m_slotRow.begin(), m_slotRow.end(), -1);
  const int16_t* u[kMaxTaps];
  const int16_t* v[kMaxTaps];
  for (int j = first; j < end; ++j) {
    lumaUpTo(std::min(m_first[size_t(j)] + m_taps, bottom));
    const int16_t* c = m_coefficients.data() + size_t(j) * size_t(m_taps);
    for (int t = 0; t < m_taps; ++t) {
      u[t] = RowChroma(source, sourceStride, m_first[size_t(j)] + t, k);
      v[t] = u[t] + m_rowStride;
    }
    uint8_t* outU = planes[1] + ptrdiff_t(j) * strides[1];
    uint8_t* outV = planes[2] + ptrdiff_t(j) * strides[2];
    if (m_taps == 1) {
      for (int i = 0; i < m_chromaWidth; ++i) {
        outU[i] = ClampByte((u[0][i] + 64) >> 7);
        outV[i] = ClampByte((v[0][i] + 64) >> 7);
      }
    } else if (2 * j >= m_height - 2) {
      // The scaler's last rows take its exactly rounded filter.
      for (int i = 0; i < m_chromaWidth; ++i) {
        int su = 1 << 18, sv = 1 << 18;
        for (int t = 0; t < m_taps; ++t) {
          su += u[t][i] * c[t];
          sv += v[t][i] * c[t];
        }
        outU[i] = ClampByte(su >> 19);
        outV[i] = ClampByte(sv >> 19);
      }
    } else {
      k.scalerChromaTaps(u, c, m_taps, outU, m_chromaWidth);
      k.scalerChromaTaps(v, c, m_taps, outV, m_chromaWidth);
    }
  }
  lumaUpTo(bottom);
}
