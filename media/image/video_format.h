// LVideoFormat: an image format with the frame rate of a video stream.
#pragma once

#include "media/image/image_format.h"

class LVideoFormat : public LImageFormat {
 public:
  LVideoFormat() = default;
  LVideoFormat(const LImageFormat& format, double frameRate) : LImageFormat(format), m_frameRate(frameRate) {}

  double GetFrameRate() const { return m_frameRate; }
  void SetFrameRate(double rate) { m_frameRate = rate; }

  // Capture format lists are sorted best first: more pixels, then a higher
  // frame rate.
  static bool IsPreferredOver(const LVideoFormat& a, const LVideoFormat& b) {
    uint32_t pa = uint32_t(a.GetWidth()) * uint32_t(a.GetHeight());
    uint32_t pb = uint32_t(b.GetWidth()) * uint32_t(b.GetHeight());
    if (pa != pb) return pa > pb;
    return a.m_frameRate > b.m_frameRate;
  }

  double m_frameRate = 0.0;
  double m_extra1 = 0.0;
  double m_extra2 = 0.0;
  bool m_flag = false;
};

// The lowest frame rate that settings dialogs and encoders accept.
inline double LVideoFormatMinimumFrameRate() { return 1.0; }
