#include <algorithm>
#include <cmath>
#include <limits>

#include "media/video/frame_rate_node.h"

namespace {

// Largest denominator of the frame time base.
constexpr int kTimeBaseMax = 1001000;

}  // namespace

LVideoSinkFrameRateLimit::LVideoSinkFrameRateLimit(const LVideoSinkPtr& downstream, double rate)
    : LVideoSinkFilter(downstream) {
  m_frameTimeBase = LRationalFromDouble(1.0 / rate, kTimeBaseMax);
  if (m_frameTimeBase.denominator >= 65536)
    m_frameTimeBase = LRationalFromDouble(1.0 / (std::trunc(rate * 100.0) / 100.0), kTimeBaseMax);
  if (m_frameTimeBase.numerator == 0 || m_frameTimeBase.denominator == 0) m_frameTimeBase = LRationalFromDouble(1.0 / 30.0, kTimeBaseMax);
  if (rate == 0.0) rate = 30.0;
  m_format.SetFrameRate(std::min(rate, 1000000.0));
}

bool LVideoSinkFrameRateLimit::WriteFrame(const LVideoFrame& frame) {
  const int64_t index = LRationalRescaleQ(frame.GetTime(), m_msTimeBase, m_frameTimeBase, kLRationalRoundNearInf);
  if (index < m_nextIndex) return true;
  m_nextIndex = index + 1;
  return WriteDownstream(frame);
}

LVideoSinkFillFrameRate::LVideoSinkFillFrameRate(const LVideoSinkPtr& downstream, double rate)
    : LVideoSinkFilter(downstream) {
  m_interval = std::fabs(rate) <= std::numeric_limits<double>::epsilon() ? 0 : int64_t(std::trunc(1000.0 / rate));
}

bool LVideoSinkFillFrameRate::WriteFrame(const LVideoFrame& frame) {
  // The held frame shares the pixels of the frame written (no copy): their
  // producer never writes into pixels another frame still holds. A last
  // time of 0 counts as nothing held yet.
  if (m_lastTime == 0 && !m_held.ShareFrom(frame)) m_held.Reset();
  // Without a positive interval there is no grid to fill.
  if (m_interval > 0 && m_held.IsValid()) {
    while (m_lastTime + m_interval < frame.GetTime()) {
      m_lastTime += m_interval;
      m_held.SetTime(m_lastTime);
      if (!WriteDownstream(m_held)) return false;
    }
  }
  if (!m_held.ShareFrom(frame)) m_held.Reset();
  m_lastTime = frame.GetTime();
  return WriteDownstream(frame);
}

LVideoSinkPtr CreateFrameRateLimitSink(const LVideoSinkPtr& downstream, double rate) {
  if (downstream.HasError()) return LVideoSinkPtr(kVideoErrorCannotDeliver);
  return LVideoSinkPtr(new LVideoSinkFrameRateLimit(downstream, rate));
}

LVideoSinkPtr CreateFillFrameRateSink(const LVideoSinkPtr& downstream, double rate) {
  if (downstream.HasError()) return LVideoSinkPtr(kVideoErrorCannotDeliver);
  return LVideoSinkPtr(new LVideoSinkFillFrameRate(downstream, rate));
}
