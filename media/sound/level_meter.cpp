/*
 * Turns a decibel scale and a bar length into lookup tables, then answers level questions from
 * them. Rebuild fixes the length and scale step, then fills the position and colour tables;
 * GetExtent and GetPosition read the positions, and SetLevels uses them to find the span that old
 * and new levels touch. The scale fields are public, so a change to them needs another Rebuild
 * before positions or colours are read.
 */
#include "media/sound/level_meter.h"

#include <algorithm>
#include <cstdio>

LDBMeterModel::LDBMeterModel() { m_levels.channels = 1; }

static int DluToPixels(double units, int charWidth) { return int(units * charWidth + 0.5); }

LDBMeterColour LDBMeterModel::ComputeColour(int a) const {
  const int n = m_length;
  const int range = scaleMaximum - scaleMinimum;
  // Position of the warning level in pixels: length 480, scale -48 to 0 and warning -6 give 480 *
  // 42 / 48 = 420. A warning level above the scale puts it at the full length, so no pixel turns
  // red.
  double b;
  if (range == 0)
    b = 0;
  else if (warningLevel > scaleMaximum)
    b = n;
  else
    b = double(n) * (warningLevel - scaleMinimum) / range;
  if (a > b) return {255, 20, 37};
  if (a == b || b <= 1) return {0, 0, 0};
  double x = a;
  if (scaleMaximum < warningLevel) {
    // The bar ends below the warning level: it shows only part of the gradient.
    const int warning = std::min(warningLevel, 127), maximum = std::min(scaleMaximum, 127);
    const int minimum = std::min(scaleMinimum, 127);
    if (warning != minimum) x = x * (maximum - minimum) / (warning - minimum);
  }
  const double h = b / 2;
  const uint8_t* start;
  const uint8_t* end;
  double c;
  if (x > h) {
    start = highStart, end = highEnd, c = (x - h) / h;
  } else {
    start = lowStart, end = lowEnd, c = x / h;
  }
  LDBMeterColour out;
  uint8_t* channels[3] = {&out.red, &out.green, &out.blue};
  // The fraction is cut off: at pixel 105 of that bar c is 0.5, so green runs from 103 to 179 and
  // red from 7 to 120.
  for (int i = 0; i < 3; ++i) *channels[i] = uint8_t(int(start[i] + double(end[i] - start[i]) * c));
  return out;
}

void LDBMeterModel::Rebuild(int length, int charWidth, bool reversed) {
  // Set first, because ComputeColour reads the length.
  m_length = std::max(0, length);
  if (m_length > DluToPixels(45, charWidth))
    scaleStep = 3;
  else if (m_length > DluToPixels(23.3, charWidth))
    scaleStep = 6;
  else
    scaleStep = 12;
  m_positions.assign(size_t(std::max(0, scaleMaximum - scaleMinimum + 1)), 0);
  for (int d = scaleMinimum; d <= scaleMaximum; ++d) {
    int pos = 0;
    if (scaleMaximum != scaleMinimum) pos = int(double(d - scaleMinimum) / (scaleMaximum - scaleMinimum) * m_length);
    m_positions[size_t(d - scaleMinimum)] = pos;
  }
  // The formula gives the maximum a position of m_length, one past the last pixel.
  if (!m_positions.empty()) m_positions.back() = m_length - 1;
  m_colours.resize(size_t(m_length));
  for (int i = 0; i < m_length; ++i) m_colours[size_t(i)] = ComputeColour(reversed ? m_length - 1 - i : i);
}

int LDBMeterModel::GetPosition(int dB) const {
  if (m_positions.empty()) return 0;
  dB = std::clamp(dB, scaleMinimum, scaleMaximum);
  return m_positions[size_t(dB - scaleMinimum)];
}

int LDBMeterModel::GetExtent(int level) const {
  // On a scale of one value the only entry is the last pixel, so lower levels must be caught here.
  if (level < scaleMinimum) return 0;
  return GetPosition(std::min(level, scaleMaximum));
}

bool LDBMeterModel::SetLevels(const LDBLevels& levels, int& first, int& last) {
  if (levels == m_levels) return false;
  int lo = m_length, hi = 0;
  // The old levels count too, since a falling bar must be erased down to its new end.
  for (const LDBLevels* set : {static_cast<const LDBLevels*>(&m_levels), &levels}) {
    for (int i = 0; i < set->channels; ++i) {
      const int extent = GetExtent(set->levels[i]);
      lo = std::min(lo, extent);
      hi = std::max(hi, extent);
    }
  }
  m_levels = levels;
  if (lo > hi) lo = hi = 0;
  first = lo;
  last = hi + 1;
  return true;
}

void LDBMeterModel::ResetLevels() {
  for (int i = 0; i <= m_levels.channels && i < 256; ++i) m_levels.levels[i] = kLdBSilence;
}

std::string LDBMeterModel::GetToolTipText() const {
  int level = kLdBSilence;
  if (m_levels.channels == 1)
    level = m_levels.levels[0];
  else if (m_levels.channels >= 2)
    level = std::max(int(m_levels.levels[0]), int(m_levels.levels[1]));
  char value[32];
  if (level == kLdBNoReading)
    snprintf(value, sizeof value, "--dB");
  else
    snprintf(value, sizeof value, "%ddB", level);
  return std::string("Current level: ") + value;
}
