// LVideoFormat: an image format with the frame rate of a video stream and
// the frame-rate range of the source that delivers it.
#pragma once

#include "media/image/image_format.h"

class LVideoFormat : public LImageFormat {
 public:
  LVideoFormat() = default;
  LVideoFormat(const LImageFormat& format, double frameRate) : LImageFormat(format), m_frameRate(frameRate) {}

  double GetFrameRate() const { return m_frameRate; }
  void SetFrameRate(double rate) { m_frameRate = rate; }
  double GetMaxFrameRate() const { return m_maxFrameRate; }
  void SetMaxFrameRate(double rate) { m_maxFrameRate = rate; }
  double GetMinFrameRate() const { return m_minFrameRate; }
  void SetMinFrameRate(double rate) { m_minFrameRate = rate; }
  bool IsVariableFrameRate() const { return m_variableFrameRate; }
  void SetVariableFrameRate(bool variable) { m_variableFrameRate = variable; }

  const LImageFormat& GetImageFormat() const { return *this; }
  // Replaces the image part; the frame-rate fields stay.
  void SetImageFormat(const LImageFormat& format) { static_cast<LImageFormat&>(*this) = format; }

  // Capture format lists are sorted best first: more pixels, then a higher
  // frame rate.
  static bool IsPreferredOver(const LVideoFormat& a, const LVideoFormat& b) {
    uint32_t pa = uint32_t(a.GetWidth()) * uint32_t(a.GetHeight());
    uint32_t pb = uint32_t(b.GetWidth()) * uint32_t(b.GetHeight());
    if (pa != pb) return pa > pb;
    return a.m_frameRate > b.m_frameRate;
  }

  // Nominal rate (30 when not known) and the range of the source's rates;
  // with a variable rate, frame times are kept as they come.
  double m_frameRate = 30.0;
  double m_maxFrameRate = 30.0;
  double m_minFrameRate = 0.0;
  bool m_variableFrameRate = false;
};

// The lowest frame rate that settings dialogs and encoders accept.
inline double LVideoFormatMinimumFrameRate() { return 1.0; }
