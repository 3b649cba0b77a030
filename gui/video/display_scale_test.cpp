// The display's bilinear scale: the plain rows against a direct bilinear
// sum in doubles, and the AVX2 rows against the plain ones byte for byte.
#include "gui/video/display_scale.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <random>
#include <vector>

namespace {

struct Size {
  int sw, sh, w, h;
};

// Sizes that reach every edge case: the display's own downscale, odd widths
// that leave tails after the four-pixel blocks, upscales, one-pixel sources
// and targets, and the same size.
const Size kSizes[] = {{1920, 1080, 1280, 720}, {7, 5, 3, 2}, {5, 3, 13, 11},       {1, 1, 4, 3}, {3, 1, 1, 1},
                       {33, 17, 31, 9},         {8, 8, 8, 8}, {640, 480, 1277, 957}};

std::vector<uint8_t> Noise(const Size& s, size_t stride, unsigned seed) {
  std::vector<uint8_t> v(stride * size_t(s.sh));
  std::mt19937 random(seed);
  for (uint8_t& b : v) b = uint8_t(random());
  return v;
}

// Channels that move by at most 24 between neighbours, alpha 0 (as a screen
// grab leaves it).
std::vector<uint8_t> Smooth(const Size& s, size_t stride) {
  std::vector<uint8_t> v(stride * size_t(s.sh), 0);
  for (int y = 0; y < s.sh; ++y)
    for (int x = 0; x < s.sw; ++x)
      for (int c = 0; c < 3; ++c)
        v[size_t(y) * stride + size_t(x) * 4 + size_t(c)] =
            uint8_t(128 + 100 * std::sin(0.2 * x + 0.13 * y + c) * std::cos(0.05 * (x - y)));
  return v;
}

// Source position of output index i in pixels, centres matched, clamped.
void Position(int i, int n, int s, int* first, double* weight) {
  const double p = (i + 0.5) * s / n - 0.5;
  if (p <= 0) {
    *first = 0, *weight = 0;
  } else if (p >= s - 1) {
    *first = s - 1, *weight = 0;
  } else {
    *first = int(std::floor(p)), *weight = p - *first;
  }
}

}  // namespace

TEST(DisplayScale, PlainRowsAreABilinearScaleWithOpaquePixels) {
  for (const Size& s : kSizes) {
    const size_t stride = size_t(s.sw) * 4 + 12, outStride = size_t(s.w) * 4 + 4;
    const std::vector<uint8_t> source = Smooth(s, stride);
    std::vector<uint8_t> out(outStride * size_t(s.h), 7);
    LDisplayScaler scaler;
    scaler.Scale(source.data(), s.sw, s.sh, stride, out.data(), s.w, s.h, outStride, kSimdNone);
    int worst = 0;
    for (int y = 0; y < s.h; ++y) {
      int y0 = 0, x0 = 0;
      double fy = 0, fx = 0;
      Position(y, s.h, s.sh, &y0, &fy);
      const int y1 = fy > 0 ? y0 + 1 : y0;
      for (int x = 0; x < s.w; ++x) {
        Position(x, s.w, s.sw, &x0, &fx);
        const int x1 = fx > 0 ? x0 + 1 : x0;
        const uint8_t* o = &out[size_t(y) * outStride + size_t(x) * 4];
        ASSERT_EQ(o[3], 255) << s.sw << "x" << s.sh << " at " << x << "," << y;
        for (int c = 0; c < 3; ++c) {
          const auto at = [&](int px, int py) { return double(source[size_t(py) * stride + size_t(px) * 4 + c]); };
          const double v =
              (at(x0, y0) * (1 - fx) + at(x1, y0) * fx) * (1 - fy) + (at(x0, y1) * (1 - fx) + at(x1, y1) * fx) * fy;
          worst = std::max(worst, std::abs(int(o[c]) - int(std::lround(v))));
        }
      }
      // The padding after each row is left alone.
      for (size_t k = size_t(s.w) * 4; k < outStride; ++k) ASSERT_EQ(out[size_t(y) * outStride + k], 7);
    }
    EXPECT_LE(worst, 1) << s.sw << "x" << s.sh << " to " << s.w << "x" << s.h;
  }
}

TEST(DisplayScale, AVX2RowsGiveThePlainRowsBytes) {
  if (LGetSimdLevel() < kSimdAVX2) GTEST_SKIP() << "no AVX2 on this processor";
  unsigned seed = 1;
  for (const Size& s : kSizes) {
    const size_t stride = size_t(s.sw) * 4 + 4 * (seed % 3), outStride = size_t(s.w) * 4;
    const std::vector<uint8_t> source = Noise(s, stride, seed++);
    std::vector<uint8_t> plain(outStride * size_t(s.h)), wide(outStride * size_t(s.h));
    LDisplayScaler scaler;
    scaler.Scale(source.data(), s.sw, s.sh, stride, plain.data(), s.w, s.h, outStride, kSimdNone);
    scaler.Scale(source.data(), s.sw, s.sh, stride, wide.data(), s.w, s.h, outStride, kSimdAVX2);
    EXPECT_EQ(plain, wide) << s.sw << "x" << s.sh << " to " << s.w << "x" << s.h;
  }
}
