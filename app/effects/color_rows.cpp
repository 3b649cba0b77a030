/*
 * Works out the colour effects and overlay blends one pixel at a time, and hands out either these
 * rows or the AVX2 set as one table of function pointers. The AVX2 rows finish their leftover
 * pixels here, so a change of rounding must be made in both or a row's tail will differ. No row
 * keeps state, and a count of zero touches nothing.
 */
#include "app/effects/color_rows.h"

#include "app/effects/color_ops.h"
#include "core/base/cpu_features.h"

void LGreyRowBGRAPlain(uint8_t* p, int n) {
  for (int x = 0; x < n; ++x, p += 4) p[0] = p[1] = p[2] = uint8_t(LGreyOf(p[2], p[1], p[0]));
}

void LHueRowBGRAPlain(uint8_t* p, int n, const uint8_t w[3][3]) {
  for (int x = 0; x < n; ++x, p += 4) {
    const int R = p[2], G = p[1], B = p[0];
    for (int to = 0; to < 3; ++to) {
      const int v = (w[0][to] * R + w[1][to] * G + w[2][to] * B) >> 8;
      // Index 0 is red but lies in byte 2, hence 2 - to.
      p[2 - to] = uint8_t(v > 255 ? 255 : v);
    }
  }
}

void LSepiaRowBGRAPlain(uint8_t* p, int n, double k) {
  for (int x = 0; x < n; ++x, p += 4) {
    int r = p[2], g = p[1], b = p[0];
    LSepiaPixel(r, g, b, k);
    p[0] = uint8_t(b), p[1] = uint8_t(g), p[2] = uint8_t(r);
  }
}

void LSepiaFullRowBGRAPlain(uint8_t* p, int n) { LSepiaRowBGRAPlain(p, n, 1.0); }

void LSaturationRowBGRAPlain(uint8_t* p, int n, const uint8_t* table, int32_t) {
  for (int x = 0; x < n; ++x, p += 4) {
    // The row is fixed before any byte is overwritten: bytes 10, 20, 33 average 21, so all three
    // look up from entry 5376.
    const uint8_t* row = table + size_t((p[0] + p[1] + p[2]) / 3) * 256;
    p[0] = row[p[0]], p[1] = row[p[1]], p[2] = row[p[2]];
  }
}

bool LSaturationTableIsLinear(const uint8_t* table, int32_t factorQ20) {
  for (int m = 0; m < 256; ++m)
    for (int x = 0; x < 256; ++x) {
      // Adding 2^19 rounds to nearest, halves upward: at factor 1.5 a difference of -3 gives -4,
      // not -5.
      const int v = m + int((int64_t(x - m) * factorQ20 + (1 << 19)) >> 20);
      if (table[m * 256 + x] != std::clamp(v, 0, 255)) return false;
    }
  return true;
}

void LWatermarkRowBGRAPlain(uint8_t* f, const uint8_t* o, int n) {
  for (int x = 0; x < n; ++x, f += 4, o += 4) {
    const int a = o[3];
    // Nothing limits the sum, so o[c] must not exceed 255 - a or the byte wraps.
    for (int c = 0; c < 3; ++c) f[c] = uint8_t(o[c] + f[c] * a / 255);
    f[3] = 255;
  }
}

void LBlendRow32Plain(uint8_t* d, const uint8_t* b, const uint8_t* o, int n, int A) {
  for (int i = 0; i < n; ++i, d += 4, b += 4, o += 4) {
    // With A at most 255, e stays within 65025 and f never goes negative.
    const int e = o[3] * A, f = 65025 - e;
    for (int c = 0; c < 3; ++c) d[c] = uint8_t((e * o[c] + f * b[c]) / 65025);
    d[3] = 255;
  }
}

void LOverRow32Plain(uint8_t* d, const uint8_t* b, const uint8_t* o, int n) {
  for (int i = 0; i < n; ++i, d += 4, b += 4, o += 4) {
    const int k = 255 - o[3];
    for (int c = 0; c < 3; ++c) d[c] = uint8_t(std::min(255, k * b[c] / 255 + o[c]));
    d[3] = 255;
  }
}

const LColorRows& LGetColorRows() {
  // Entries are matched to the fields of LColorRows by position alone.
  static const LColorRows plain{LGreyRowBGRAPlain,      LHueRowBGRAPlain,        LSepiaRowBGRAPlain,
                                LSepiaFullRowBGRAPlain, LSaturationRowBGRAPlain, LWatermarkRowBGRAPlain,
                                LBlendRow32Plain,       LOverRow32Plain};
  static const LColorRows avx2{LGreyRowBGRAAVX2,       LHueRowBGRAAVX2,       LSepiaRowBGRAAVX2, LSepiaFullRowBGRAAVX2,
                               LSaturationRowBGRAAVX2, LWatermarkRowBGRAAVX2, LBlendRow32AVX2,   LOverRow32AVX2};
  return LCPUHasFeature(kLCPUFeatureAVX2) ? avx2 : plain;
}
