// LVideoSinkTimeLapse: keeps the first frame of every capture interval and
// writes the kept frames onto the output's frame grid, so that a recording
// of one frame per interval plays back at the output frame rate.
#pragma once

#include <cstdint>

#include "media/video/video_sink.h"

class LVideoSinkTimeLapse : public LVideoSinkBase {
 public:
  // intervalSeconds: capture time per kept frame; below 1 ms it counts as
  // 1 ms.
  LVideoSinkTimeLapse(const LVideoSinkPtr& downstream, double intervalSeconds);

  // Drops frames of an interval that already gave one (or of an earlier
  // interval); a kept frame goes downstream at (start of its interval) x
  // scale and comes back with its own time. The end time is not passed on.
  bool WriteFrame(const LVideoFrame& frame) override;
  bool Close() override { return m_downstream->Close(); }
  const char* GetErrorText() override { return m_downstream->GetErrorText(); }

  // Output milliseconds per capture millisecond: (1000 / output rate) /
  // (interval x 1000); 0 when the output rate is 0.
  double GetScale() const { return m_scale; }
  int64_t GetIntervalMs() const { return m_intervalMs; }

 private:
  LVideoSinkPtr m_downstream;
  double m_interval;
  int64_t m_intervalMs;
  double m_scale = 0.0;
  int64_t m_lastSlot = -1;
};
