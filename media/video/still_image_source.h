// LVideoSourceStillImage: a source that shows one picture as its frames.
#pragma once

#include <cstdint>

#include "media/video/video_source.h"

class LVideoSourceStillImage : public LVideoSourceBase {
 public:
  // A copy of image is kept. Frames come on the 30-fps grid from time 0,
  // each a copy of the picture, until durationMs (kVideoDurationUnknown:
  // without end); opaque flags them as having no transparent pixel. An
  // invalid picture, or one that cannot be copied, leaves error 2.
  LVideoSourceStillImage(const LImageBuffer& image, int64_t durationMs, bool opaque);

  bool ReadFrame(LProcessInterface* owner, LVideoFrame& frame, uint32_t waitMs) override;
  // The next frame is the one of the grid at or after timeMs.
  bool Seek(int64_t timeMs) override;

 private:
  int64_t FrameTime(int64_t n) const;

  LImageBuffer m_picture;
  bool m_opaque;
  int64_t m_next = 0;
};
