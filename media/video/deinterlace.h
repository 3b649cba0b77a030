// LVideoSourceDeinterlace: a source node that deinterlaces every frame in
// place as it passes (the odd lines are blended from their neighbours, the
// even lines stay).
#pragma once

#include <cstdint>

#include "media/video/video_source.h"

class LVideoSourceDeinterlace : public LVideoSourceFilter {
 public:
  explicit LVideoSourceDeinterlace(const LVideoSourcePtr& upstream) : LVideoSourceFilter(upstream) {}

  bool ReadFrame(LProcessInterface* owner, LVideoFrame& frame, uint32_t waitMs) override;
};

// Filters the odd lines of one plane in place: rowBytes bytes per line,
// height lines (even, at least 2) stride bytes apart. False (nothing
// changed) for other heights or when the line buffer cannot be had.
bool LDeinterlacePlane(uint8_t* plane, uint64_t stride, int rowBytes, int height);

// Deinterlaces frame in place. Left as they are: frames flagged progressive
// (kVideoFrameFlagProgressive), sizes that are not multiples of 4 and
// formats other than BGRA, BGR, YUY2 and the two I420 forms. True when the
// frame was filtered.
bool LDeinterlaceFrame(LVideoFrame& frame);
