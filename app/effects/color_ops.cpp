/*
 * Applies the colour operations to one picture in place. Except for the flip, each operation first
 * offers a picture on the GPU to a GPU routine and falls through to the pixel loops when the
 * format does not qualify or the routine declines. Grey, sepia, hue and saturation hand B,G,R,A
 * rows to dedicated row functions; other packed formats go through one generic loop that widens
 * the channels to 8 bits and packs them again. The setters only prepare values, and the tone and
 * saturation tables are made during Process. A result of 2 means there was no valid picture to
 * work on.
 */
#include "app/effects/color_ops.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "app/effects/color_rows.h"
#include "app/effects/effect_gpu.h"
#include "media/image/image_buffer.h"
#include "media/image/ops/flip.h"

namespace {

bool IsPacked(const LImageBuffer& image) {
  const int code = image.GetPixelFormat();
  return code >= 0 && code <= 5;
}

// Runs f(r, g, b) on every pixel of a packed picture, channels widened to
// 8 bits; setBit15 forces bit 15 of ARGB1555 pixels (otherwise kept),
// opaqueRGBA sets the alpha of R,G,B,A pixels to 255.
template <typename F>
int ForEachRgb(LImageBuffer& image, bool setBit15, bool opaqueRGBA, F f) {
  if (!image.IsValid() || image.GetHeight() < 1) return 2;
  const int code = image.GetPixelFormat();
  // A format the loop does not know counts as done: the picture passes unchanged and the result is
  // 0, not an error.
  if (code < 0 || code > 5) return 0;
  const int width = image.GetWidth();
  LImageBuffer::RowIterator rows(image);
  if (!rows.IsValid()) return 2;
  // The iterator stands on the first row from the start, so Next comes last; the height check
  // above makes sure that row exists.
  do {
    uint8_t* p = rows.GetRow();
    switch (code) {
      case 0:
      case 1: {
        const int step = code == 0 ? 4 : 3;
        for (int x = 0; x < width; ++x, p += step) {
          int r = p[2], g = p[1], b = p[0];
          f(r, g, b);
          // The casts keep the low 8 bits only, so f must leave each channel within 0 to 255; 256
          // would become 0.
          p[0] = uint8_t(b), p[1] = uint8_t(g), p[2] = uint8_t(r);
        }
        break;
      }
      case 5:
        for (int x = 0; x < width; ++x, p += 4) {
          int r = p[0], g = p[1], b = p[2];
          f(r, g, b);
          p[0] = uint8_t(r), p[1] = uint8_t(g), p[2] = uint8_t(b);
          if (opaqueRGBA) p[3] = 255;
        }
        break;
      case 2:
        for (int x = 0; x < width; ++x, p += 2) {
          uint16_t v;
          // Pixels are copied in and out with memcpy, which needs no alignment of the row and
          // breaks no aliasing rule.
          memcpy(&v, p, 2);
          LRgb8 c = LExpand565(v);
          f(c.r, c.g, c.b);
          v = LPack565(c.r, c.g, c.b);
          memcpy(p, &v, 2);
        }
        break;
      default:  // 3 and 4
        for (int x = 0; x < width; ++x, p += 2) {
          uint16_t v;
          memcpy(&v, p, 2);
          LRgb8 c = LExpand555(v);
          f(c.r, c.g, c.b);
          // The old top bit has to be taken before v is packed anew. Format 4 keeps it even when
          // setBit15 is given.
          const uint16_t top = (code == 3 && setBit15) ? 0x8000 : (v & 0x8000);
          v = uint16_t(LPack555(c.r, c.g, c.b) | top);
          memcpy(p, &v, 2);
        }
        break;
    }
  } while (rows.Next());
  return 0;
}

// Needs no lower limit, as the hue weights and channels it is used on are never negative.
inline int Limit255(int v) { return v > 255 ? 255 : v; }

// Runs row(p, width) on every row of a valid B,G,R,A picture.
template <typename Row>
int ForEachRowBGRA(LImageBuffer& image, Row row) {
  // The pixel format is not checked here: callers must have made sure that it is 0.
  if (!image.IsValid() || image.GetHeight() < 1) return 2;
  LImageBuffer::RowIterator rows(image);
  if (!rows.IsValid()) return 2;
  const int width = image.GetWidth();
  do {
    row(rows.GetRow(), width);
  } while (rows.Next());
  return 0;
}

}  // namespace

int LImageProcessBlackAndWhite::Process(LImageBuffer& image) {
  if (image.IsOnGPU() && image.GetPixelFormat() == 0 && LGPUBlackAndWhite(image)) return 0;
  if (image.GetPixelFormat() == 0) return ForEachRowBGRA(image, LGetColorRows().grey);
  return ForEachRgb(image, true, false, [](int& r, int& g, int& b) { r = g = b = LGreyOf(r, g, b); });
}

int LImgProNegative::Process(LImageBuffer& image) {
  if (image.IsOnGPU() && image.GetPixelFormat() == 0 && LGPUNegative(image)) return 0;
  return ForEachRgb(image, false, false, [](int& r, int& g, int& b) {
    r = 255 - r;
    g = 255 - g;
    b = 255 - b;
  });
}

int LImageProcessSepia::Process(LImageBuffer& image) {
  // Unlike black and white, negative and hue, sepia offers every packed format to the GPU, not
  // only B,G,R,A.
  if (image.IsOnGPU() && IsPacked(image) && LGPUSepia(image, intensity)) return 0;
  const double k = intensity;
  if (image.GetPixelFormat() == 0) {
    // Full sepia in integers (the same bytes; see kLSepiaWeights).
    if (k == 1.0) return ForEachRowBGRA(image, LGetColorRows().sepiaFull);
    const auto sepia = LGetColorRows().sepia;
    return ForEachRowBGRA(image, [sepia, k](uint8_t* p, int n) { sepia(p, n, k); });
  }
  return ForEachRgb(image, true, true, [k](int& r, int& g, int& b) { LSepiaPixel(r, g, b, k); });
}

// Values are limited first and compared afterwards, so changed is raised only by a real
// difference: asking for 300 when 255 is already set leaves it alone.
void LImgProBCGEffect::SetValues(int brightness, int contrast, double gamma) {
  brightness = std::clamp(brightness, -255, 255);
  contrast = std::clamp(contrast, -100, 100);
  // Every comparison with NaN is false, so the negated test catches it where gamma < 0.1 would let
  // it through.
  if (!(gamma >= 0.1)) gamma = 0.1;  // also a gamma that is not a number
  if (gamma > 5.0) gamma = 5.0;
  if (brightness != m_tone.brightness) m_tone.brightness = brightness, m_tone.changed = true;
  if (contrast != m_tone.contrast) m_tone.contrast = contrast, m_tone.changed = true;
  if (gamma != m_tone.gamma) m_tone.gamma = gamma, m_tone.changed = true;
}

int LImgProBCGEffect::Process(LImageBuffer& image) {
  if (image.IsOnGPU() && image.GetPixelFormat() == 0 &&
      LGPUApplyToneOnGPU(image, m_tone.brightness, m_tone.contrast, m_tone.gamma))
    return 0;
  if (!image.IsValid() || image.GetHeight() < 1) return 2;
  if (m_tone.IsNeutral() || !IsPacked(image)) return 0;
  const int code = image.GetPixelFormat();
  // The flag picks the table to make: one for 8-bit channels, or one for whole 565 pixels. The
  // pointers are fetched only after this call.
  m_tone.BuildTable(code != 2);
  if (code == 2) {
    const uint16_t* table = m_tone.table565.get();
    const int width = image.GetWidth();
    LImageBuffer::RowIterator rows(image);
    if (!rows.IsValid()) return 2;
    do {
      uint8_t* p = rows.GetRow();
      for (int x = 0; x < width; ++x, p += 2) {
        uint16_t v;
        memcpy(&v, p, 2);
        // The whole pixel is the index, so one look-up handles all three channels and the table
        // must cover all 65536 values.
        v = table[v];
        memcpy(p, &v, 2);
      }
    } while (rows.Next());
    return 0;
  }
  const uint8_t* table = m_tone.table8.get();
  // A tone that does something also makes ARGB1555 and R,G,B,A pixels opaque; a neutral one has
  // returned above and leaves their alpha alone.
  return ForEachRgb(image, true, true, [table](int& r, int& g, int& b) {
    r = table[r];
    g = table[g];
    b = table[b];
  });
}

int LImgProFlip::Process(LImageBuffer& image) {
  if (!image.IsValid() || image.GetHeight() < 1) return 2;
  if (mode == 0 || !IsPacked(image)) return 0;
  return LImageBufferFlipInPlace(uint32_t(mode), image);
}

// Reduces the angle to 0..359, then splits each input channel between two output channels with
// weights that add up to 255. Row i uses the angle shifted by 120 x i. At angle 60, row 0 has q =
// 60 and x = 60 x 255 / 120 = 127, so red goes 127 parts to red and 128 to green.
void LImgProHue::SetAngle(int angle) {
  int r = angle % 360;
  if (r < 0) r += 360;
  m_angle = r;
  for (int i = 0; i < 3; ++i) {
    const int q = (r + 120 * i) % 360;
    int x;
    uint8_t* row = m_weights[i];
    if (q <= 119) {
      x = (120 - q) * 255 / 120;
      row[0] = uint8_t(x), row[1] = uint8_t(255 - x), row[2] = 0;
    } else if (q <= 239) {
      x = (240 - q) * 255 / 120;
      row[0] = 0, row[1] = uint8_t(x), row[2] = uint8_t(255 - x);
    } else {
      x = (360 - q) * 255 / 120;
      row[0] = uint8_t(255 - x), row[1] = 0, row[2] = uint8_t(x);
    }
  }
}

int LImgProHue::Process(LImageBuffer& image) {
  if (image.IsOnGPU() && image.GetPixelFormat() == 0 && LGPUHue(image, m_weights)) return 0;
  const auto& w = m_weights;
  if (image.GetPixelFormat() == 0) {
    const auto hue = LGetColorRows().hue;
    return ForEachRowBGRA(image, [hue, &w](uint8_t* p, int n) { hue(p, n, w); });
  }
  return ForEachRgb(image, false, false, [&w](int& r, int& g, int& b) {
    // The old channels are copied first because each output needs all three inputs, and r is
    // overwritten before g and b are computed.
    const int R = r, G = g, B = b;
    r = Limit255((w[0][0] * R + w[1][0] * G + w[2][0] * B) >> 8);
    g = Limit255((w[0][1] * R + w[1][1] * G + w[2][1] * B) >> 8);
    b = Limit255((w[0][2] * R + w[1][2] * G + w[2][2] * B) >> 8);
  });
}

// Runs from 3 at value 100 through 1 at 0 down to 10^-0.9, about 0.13, at -90. Below that the cube
// makes it fall steeply: -100 gives v = -10 and 10^-10.9, practically grey. At -90 the cube is 0,
// so both lower formulas agree there.
double LImgProSaturation::FactorOf(int value) {
  if (value > 0) return std::pow(3.0, value / 100.0);
  if (value == 0) return 1.0;
  if (value > -90) return std::pow(10.0, value / 100.0);
  const double v = value + 90;
  return std::pow(10.0, (v * v * v - 90.0) / 100.0);
}

void LImgProSaturation::SetValue(int value) {
  m_value = value;
  m_factor = FactorOf(value);
}

namespace {

// A channel x of a pixel whose channels average m (integer mean), moved away
// from the mean by factor and limited to 0..255.
inline int SaturateChannel(int x, int m, double factor) {
  // With mean 100 and factor 3, a channel of 200 gives 400 and is limited to 255, while 10 gives
  // -169 and becomes 0.
  return std::clamp(int(std::trunc((x - m) * factor + m + 0.5)), 0, 255);
}

}  // namespace

// Works out each pixel directly, without the table, and must give the same bytes as Process; a
// change to the rounding belongs in SaturateChannel as well.
int LImgProSaturation::ProcessPlain(LImageBuffer& image) {
  const double factor = m_factor;
  return ForEachRgb(image, false, false, [factor](int& r, int& g, int& b) {
    // Largest, middle and smallest channel; ties as the effect has always
    // broken them (red first, then blue over green).
    int *hi, *mid, *lo;
    if (r >= g && r >= b) {
      hi = &r;
      if (g >= b)
        mid = &g, lo = &b;
      else
        mid = &b, lo = &g;
    } else if (g < b) {
      hi = &b;
      if (r >= g)
        mid = &r, lo = &g;
      else
        mid = &g, lo = &r;
    } else {
      hi = &g;
      if (r >= b)
        mid = &r, lo = &b;
      else
        mid = &b, lo = &r;
    }
    if (*hi == *lo) return;
    const int m = (*hi + *mid + *lo) / 3;
    const auto scale = [m, factor](int x) { return int(std::trunc((x - m) * factor + m + 0.5)); };
    const int h = scale(*hi), d = scale(*mid), l = scale(*lo);
    *hi = std::min(h, 255);
    *mid = std::clamp(d, 0, 255);
    *lo = std::max(l, 0);
  });
}

int LImgProSaturation::Process(LImageBuffer& image) {
  if (image.IsOnGPU() && IsPacked(image) && LGPUSaturation(image, m_value)) return 0;
  // Every channel's result depends only on itself and the mean: the largest
  // channel never falls below the mean and the smallest never rises above
  // it (the factor is positive), so one limit to 0..255 serves all three,
  // and a grey pixel keeps its value (x = m gives m).
  if (m_table.empty() || m_tableFactor != m_factor) {
    // One row of 256 results for each mean: mean 100 and channel 200 sit at 100 x 256 + 200 =
    // 25800.
    m_table.resize(256 * 256);
    for (int m = 0; m < 256; ++m)
      for (int x = 0; x < 256; ++x) m_table[size_t(m) * 256 + size_t(x)] = uint8_t(SaturateChannel(x, m, m_factor));
    m_tableFactor = m_factor;
    // The factor in 20-bit fixed point, so 3 becomes 3145728. The cap of 4 bounds the integer and
    // lies above the 3 reached at value 100.
    m_factorQ20 = int32_t(std::lround(std::min(m_factor, 4.0) * (1 << 20)));
    m_linear = LSaturationTableIsLinear(m_table.data(), m_factorQ20);
  }
  const uint8_t* table = m_table.data();
  if (image.GetPixelFormat() == 0) {
    // Computed rows are used only when the check above found that they match the table; otherwise
    // each channel is looked up.
    const auto row = m_linear ? LGetColorRows().saturation : LSaturationRowBGRAPlain;
    const int32_t factorQ20 = m_factorQ20;
    return ForEachRowBGRA(image, [row, table, factorQ20](uint8_t* p, int n) { row(p, n, table, factorQ20); });
  }
  return ForEachRgb(image, false, false, [table](int& r, int& g, int& b) {
    // The row is chosen before any channel changes. The mean is at most 765 / 3 = 255, so the
    // index stays inside the table.
    const uint8_t* row = table + size_t((r + g + b) / 3) * 256;
    r = row[r];
    g = row[g];
    b = row[b];
  });
}
