#include "media/video/time_lapse.h"

#include <cmath>
#include <limits>

LVideoSinkTimeLapse::LVideoSinkTimeLapse(const LVideoSinkPtr& downstream, double intervalSeconds)
    : m_downstream(downstream), m_interval(intervalSeconds) {
  m_format = downstream.GetFormat();
  m_lastFrameTime = downstream.GetLastFrameTime();
  // An interval under 1 ms would make the slot width 0 (a division by zero).
  const double ms = intervalSeconds * 1000.0;
  m_intervalMs = ms >= 1.0 && ms < 9.0e18 ? int64_t(ms) : 1;
  if (!(m_interval * 1000.0 >= 1.0)) m_interval = 0.001;
  const double rate = m_format.GetFrameRate();
  if (std::fabs(rate) > std::numeric_limits<double>::epsilon()) m_scale = (1000.0 / rate) / (m_interval * 1000.0);
}

bool LVideoSinkTimeLapse::WriteFrame(const LVideoFrame& frame) {
  const int64_t t = frame.GetTime();
  const int64_t slot = t - t % m_intervalMs;
  if (slot <= m_lastSlot) return true;
  m_lastSlot = slot;
  const int64_t outputTime = int64_t(double(slot) * m_scale);
  // The frame goes on with the output time without copying its pixels; the
  // caller gets it back with its own time.
  LVideoFrame& passed = const_cast<LVideoFrame&>(frame);
  passed.SetTime(outputTime);
  const bool ok = m_downstream.WriteFrame(passed);
  passed.SetTime(t);
  m_lastFrameTime = outputTime;
  return ok;
}
