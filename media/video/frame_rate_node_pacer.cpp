#include <sys/time.h>

#include <cmath>

#include "core/threads/process_interface.h"
#include "media/video/frame_rate_node.h"

namespace {

// Poll step while waiting for the reader's first frame.
constexpr unsigned kFirstFramePollMs = 20;

}  // namespace

LVideoSourceRealTimePacer::LVideoSourceRealTimePacer(const LVideoSourcePtr& upstream, bool blackUntilStarted,
                                                     double rate)
    : LVideoSourceFilter(upstream),
      m_reader(upstream, 2, true),
      m_blackUntilStarted(blackUntilStarted),
      m_startTick(LGetCaptureTickCount()) {
  m_format.SetFrameRate(rate);
}

LVideoSourceRealTimePacer::~LVideoSourceRealTimePacer() = default;

uint32_t LVideoSourceRealTimePacer::GetWallClockMs() {
  timeval tv;
  gettimeofday(&tv, nullptr);
  return uint32_t(uint64_t(tv.tv_sec) * 1000u + uint64_t(tv.tv_usec) / 1000u);
}

bool LVideoSourceRealTimePacer::Start(LSyncClockBase* clock) {
  if (clock != nullptr) m_startTick = clock->startTick;
  m_current.Reset();
  m_next.Reset();
  m_started = true;
  return m_reader.Start(clock);
}

bool LVideoSourceRealTimePacer::ReadFrame(LProcessInterface* owner, LVideoFrame& frame, uint32_t waitMs) {
  LProcessInterfaceVoid quiet;
  if (owner == nullptr) owner = &quiet;
  if (m_blackUntilStarted && !m_started) {
    const LImageFormat& format = m_upstream.GetFormat().GetImageFormat();
    if (!frame.Allocate(format, 0, true)) return false;
    frame.GetImage().FillOpaqueBlack();
    return true;
  }
  const double rate = m_format.GetFrameRate();
  const int64_t x = rate > 0.0 ? int64_t(1000.0 / rate + 0.5) : 0;

  if (!m_current.IsValid()) {
    if (m_started) {
      // The reader's thread starts with its first read (at the calling
      // thread's priority); look again every 20 ms until it has a frame, so
      // the pace starts with a frame in hand.
      while (!m_reader.ReadFrame(owner, frame, 0)) {
        if (m_upstream.HasError() || owner->IsToStop() || owner->ProcessWait(kFirstFramePollMs)) return false;
      }
    } else if (!m_reader.ReadFrame(owner, frame, waitMs)) {
      return false;
    }
    if (!m_current.ShareFrom(frame)) {
      m_current.Reset();
      return false;
    }
    m_reader.ReadFrame(owner, m_next, waitMs);
    m_lastTick = GetWallClockMs();
    return true;
  }

  bool haveNext = m_next.IsValid();
  if (!haveNext) {
    haveNext = m_reader.ReadFrame(owner, m_next, waitMs);
    if (owner->IsToStop()) return false;
  }
  const uint32_t now = GetWallClockMs();
  if (!haveNext || (m_current.GetTime() + x < m_next.GetTime() && uint32_t(now - m_lastTick) <= uint32_t(2 * x))) {
    // Not due yet (or nothing came): the current frame once more.
    m_current.SetTime(m_current.GetTime() + x);
    if (!frame.ShareFrom(m_current)) return false;
  } else {
    if (!frame.ShareFrom(m_next)) return false;
    m_current.TakeFrom(m_next);
    m_next.Reset();
  }
  m_lastTick = now;
  return true;
}
