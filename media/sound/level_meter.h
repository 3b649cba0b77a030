// The model of the level meters: a set of channel levels in whole decibels,
// the scale (range, step, warning level), the pixel position of every dB
// value along a bar, the colour of every pixel of the bar (green to yellow to
// orange, red above the warning level) and the span a new level set changes.
// The painted meters draw from it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "media/sound/noise_gate.h"

template <typename T>
struct LDBMultiChannel {
  uint8_t channels = 1;
  T levels[256];

  LDBMultiChannel() {
    for (T& level : levels) level = kLdBSilence;
  }
  bool operator==(const LDBMultiChannel& o) const {
    if (channels != o.channels) return false;
    for (int i = 0; i < channels; ++i)
      if (int(levels[i]) != int(o.levels[i])) return false;
    return true;
  }
};

using LDBLevels = LDBMultiChannel<LdB<signed char>>;

struct LDBMeterColour {
  uint8_t red = 0, green = 0, blue = 0;
  bool operator==(const LDBMeterColour& o) const { return red == o.red && green == o.green && blue == o.blue; }
};

class LDBMeterModel {
 public:
  LDBMeterModel();

  // Rebuilds the tables for a bar of length pixels; charWidth is the
  // window's character-cell width in pixels (it chooses the scale step);
  // reversed colours run from the far end (meters growing upwards).
  void Rebuild(int length, int charWidth, bool reversed);

  // Stores a new level set; false when it equals the present one. Otherwise
  // first and last get the pixel span along the bar that must be redrawn
  // (first inclusive, last exclusive).
  bool SetLevels(const LDBLevels& levels, int& first, int& last);
  void ResetLevels();
  const LDBLevels& GetLevels() const { return m_levels; }

  // Pixel position of a level along the bar: the level capped at the
  // maximum, 0 below the minimum.
  int GetExtent(int level) const;
  int GetPosition(int dB) const;
  LDBMeterColour GetPixelColour(int pixel) const { return m_colours[size_t(pixel)]; }
  // The colour at a along a bar of the present length.
  LDBMeterColour ComputeColour(int a) const;
  int GetLength() const { return m_length; }
  int GetScaleStep() const { return scaleStep; }

  // "Current level: %s" with "%ddB" of a single channel, or of the louder of
  // the first two; "--dB" for no reading.
  std::string GetToolTipText() const;

  int scaleMinimum = -48;
  int scaleMaximum = 0;
  int scaleStep = 3;
  int warningLevel = -6;
  // End points of the low and high halves of the gradient.
  uint8_t lowStart[3] = {7, 103, 0}, lowEnd[3] = {234, 255, 0};
  uint8_t highStart[3] = {234, 255, 0}, highEnd[3] = {240, 120, 0};

 private:
  LDBLevels m_levels;
  int m_length = 0;
  std::vector<int> m_positions;
  std::vector<LDBMeterColour> m_colours;
};
