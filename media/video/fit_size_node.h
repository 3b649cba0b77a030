// Fitting and centring nodes: pictures brought to a fixed size by scaling
// with the aspect kept (letterboxed in black) or by cutting out or framing
// the centre.
#pragma once

#include "media/image/image_buffer_pool.h"
#include "media/image/ops/scale_dispatch.h"
#include "media/video/video_sink.h"
#include "media/video/video_source.h"

// Delivers W x H frames: the upstream's picture scaled to fit with its
// aspect kept and centred on black. YUY2 becomes I420 first. smooth takes the
// high-quality scaler.
class LVideoSourceFitToSize : public LVideoSourceFilter {
 public:
  LVideoSourceFitToSize(const LVideoSourcePtr& upstream, int width, int height, bool smooth);
  bool ReadFrame(LProcessInterface* owner, LVideoFrame& frame, uint32_t waitMs) override;

 private:
  int m_width;
  int m_height;
  bool m_smooth;
  // Scaled and letterboxed pictures, used again when their frames let go.
  LImageBufferPool m_pool;
  LImageScaler m_scaler;
};

// Delivers W x H frames cut from the centre of the upstream's picture, or the
// picture framed in black when it is smaller. YUY2 becomes I420 first.
class LVideoSourceCenterToSize : public LVideoSourceFilter {
 public:
  LVideoSourceCenterToSize(const LVideoSourcePtr& upstream, int width, int height);
  bool ReadFrame(LProcessInterface* owner, LVideoFrame& frame, uint32_t waitMs) override;

 private:
  int m_width;
  int m_height;
  LImageBufferPool m_pool;
};

// Accepts w x h frames and writes them centred on black at the downstream's
// size (cut when larger). Error 2 for a code other than the downstream's.
class LVideoSinkCenterToSize : public LVideoSinkFilter {
 public:
  LVideoSinkCenterToSize(int width, int height, const LVideoSinkPtr& downstream);
  bool WriteFrame(const LVideoFrame& frame) override;

 private:
  LVideoFrame m_work;
};

LVideoSourcePtr LMakeFitToSizeSource(const LVideoSourcePtr& source, int width, int height, bool smooth);
// The sink itself when it already has that size; else a scaling sink from
// width x height to the size that fits the sink with the aspect kept, in
// front of a centring sink to the sink's size.
LVideoSinkPtr LMakeFitToSizeSink(int width, int height, const LVideoSinkPtr& sink);
// Palettised sources (12, 13) are converted to B,G,R,A first.
LVideoSourcePtr LMakeCenterToSizeSource(const LVideoSourcePtr& source, int width, int height);
// The sink itself when it already has that size; formats above 7 other than
// I420 (9, 10) get a conversion to B,G,R,A in front of the sink first.
LVideoSinkPtr LMakeCenterToSizeSink(int width, int height, const LVideoSinkPtr& sink);
