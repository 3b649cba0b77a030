/*
 * Repeats one stored picture as a stream of frames: reads turn the counter m_next into a time
 * stamp and advance it, and a seek only moves that counter.
 */
#include "media/video/still_image_source.h"

namespace {

constexpr double kStillFrameRate = 30.0;

}  // namespace

LVideoSourceStillImage::LVideoSourceStillImage(const LImageBuffer& image, int64_t durationMs, bool opaque)
    : m_opaque(opaque) {
  if (!image.IsValid() || !m_picture.CopyFrom(image)) {
    m_picture.Reset();
    SetError(kVideoErrorCannotDeliver);
    return;
  }
  m_format = LVideoFormat(m_picture.GetFormat(), kStillFrameRate);
  m_format.SetMaxFrameRate(kStillFrameRate);
  m_duration = durationMs;
}

int64_t LVideoSourceStillImage::FrameTime(int64_t n) const {
  // Rounds up to whole milliseconds, so frames 0 to 3 come at 0, 34, 67 and 100.
  return (n * 1000 + int64_t(kStillFrameRate) - 1) / int64_t(kStillFrameRate);
}

bool LVideoSourceStillImage::ReadFrame(LProcessInterface*, LVideoFrame& frame, uint32_t) {
  if (HasError()) return false;
  const int64_t time = FrameTime(m_next);
  // The end is exclusive: a duration of 100 gives frames at 0, 34 and 67 only.
  if (m_duration != kVideoDurationUnknown && time >= m_duration) return false;
  // A failed copy leaves m_next alone, so the next read tries the same frame.
  if (!frame.GetImage().CopyFrom(m_picture)) return false;
  frame.SetTime(time);
  frame.SetFlags(m_opaque ? kVideoFrameFlagOpaque : 0);
  ++m_next;
  return true;
}

bool LVideoSourceStillImage::Seek(int64_t timeMs) {
  if (HasError() || timeMs < 0) return false;
  m_next = (timeMs * int64_t(kStillFrameRate) + 999) / 1000;
  return true;
}
