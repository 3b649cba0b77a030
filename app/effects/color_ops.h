// The colour operations of the live effects: black and white, negative,
// sepia, brightness/contrast/gamma, flip, hue rotation and saturation. Each
// works in place on a picture in one of the packed pixel formats 0 to 5 and
// reports 0 when done, 2 when the picture is invalid or has no rows; other
// formats are left as they are. A picture held on the GPU is first offered
// to the operation's shader program (where it has one); pictures in memory
// take the CPU loops below.
//
// 16-bit pixels are widened to 8-bit channels with LExpand565 and
// LExpand555, which carry the neighbouring channel's top bits into the low
// bits of red and green, and packed back with LPack565 and LPack555.
#pragma once

#include <cstdint>
#include <vector>

#include "media/image/ops/tone_table.h"

class LImageBuffer;

struct LRgb8 {
  int r, g, b;
};

inline LRgb8 LExpand565(uint32_t p) {
  return {int(((p >> 8) | (p >> 13)) & 0xFF), int(((p >> 3) & 0xFF) | ((p >> 9) & 3)),
          int(((p << 3) & 0xFF) | ((p >> 2) & 7))};
}
inline LRgb8 LExpand555(uint32_t p) {
  return {int(((p >> 7) & 0xFF) | ((p >> 12) & 7)), int(((p >> 2) & 0xFF) | ((p >> 7) & 7)),
          int(((p << 3) & 0xFF) | ((p >> 2) & 7))};
}
inline uint16_t LPack565(int r, int g, int b) { return uint16_t(((r >> 3) << 11) | ((g >> 2) << 5) | (b >> 3)); }
inline uint16_t LPack555(int r, int g, int b) { return uint16_t(((r >> 3) << 10) | ((g >> 3) << 5) | (b >> 3)); }

// The grey of the black-and-white effect and the pause caption.
inline int LGreyOf(int r, int g, int b) { return (76 * r + 155 * g + 25 * b) >> 8; }

class LImageProcessBlackAndWhite {
 public:
  int Process(LImageBuffer& image);
};

class LImgProNegative {
 public:
  int Process(LImageBuffer& image);
};

class LImageProcessSepia {
 public:
  double intensity = 1.0;  // 0 no change, 1 full sepia
  int Process(LImageBuffer& image);
};

// The brightness, contrast and gamma operation over the shared tone tables.
class LImgProBCGEffect {
 public:
  // Limits each value (brightness -255..255, contrast -100..100, gamma
  // 0.1..5.0); a value that changes marks the tables for rebuilding.
  void SetValues(int brightness, int contrast, double gamma);
  int GetBrightness() const { return m_tone.brightness; }
  int GetContrast() const { return m_tone.contrast; }
  double GetGamma() const { return m_tone.gamma; }
  int Process(LImageBuffer& image);

 private:
  LImgProBCG m_tone;
};

class LImgProFlip {
 public:
  int mode = 0;  // 0 none, 1 left-right, 2 top-bottom, 3 both
  int Process(LImageBuffer& image);
};

class LImgProHue {
 public:
  LImgProHue() { SetAngle(0); }
  // Stores the angle wrapped into 0..359 and recomputes the weights.
  void SetAngle(int angle);
  int GetAngle() const { return m_angle; }
  const uint8_t (&GetWeights() const)[3][3] { return m_weights; }
  int Process(LImageBuffer& image);

 private:
  int m_angle = 0;
  uint8_t m_weights[3][3] = {};
};

class LImgProSaturation {
 public:
  // Sets the value (-100..100) and its factor together.
  void SetValue(int value);
  int GetValue() const { return m_value; }
  double GetFactor() const { return m_factor; }
  static double FactorOf(int value);
  // Through a table of every (mean, channel) pair, made once per factor.
  int Process(LImageBuffer& image);
  // The same arithmetic worked out pixel by pixel (the table's reference).
  int ProcessPlain(LImageBuffer& image);
  // B,G,R,A rows compute the table's values instead of looking them up
  // (known after the first Process for the current factor).
  bool UsesComputedRows() const { return m_linear; }

 private:
  int m_value = 0;
  double m_factor = 1.0;
  // m_table[mean * 256 + channel]: the channel's new value for the pixel's
  // mean (r + g + b) / 3, for the factor m_tableFactor.
  std::vector<uint8_t> m_table;
  double m_tableFactor = 0;
  // The factor in Q20, and whether the table equals the fixed-point form
  // (then B,G,R,A rows compute instead of looking up).
  int32_t m_factorQ20 = 0;
  bool m_linear = false;
};

// The GPU forms, for pictures held on the GPU only; false leaves the picture
// as it was (no GPU processing, a picture in memory, a GL step failed).
bool LGPUBlackAndWhite(LImageBuffer& image);
bool LGPUSepia(LImageBuffer& image, double intensity);
bool LGPUHue(LImageBuffer& image, const uint8_t weights[3][3]);
bool LGPUSaturation(LImageBuffer& image, int value);
