// Scaling nodes: the scaling source, the scaling sink, and the square-pixel
// factories built on them.
#pragma once

#include "media/image/image_buffer_pool.h"
#include "media/image/ops/scale_dispatch.h"
#include "media/video/video_sink.h"
#include "media/video/video_source.h"

// Delivers its upstream's frames scaled to a fixed size. quality 0 takes the
// fast scaler, any other value the high-quality one. Frames of the target
// size pass unchanged; a failed scale sets error 7. When the upstream lists
// what changed (LVideoFrameDamage), a frame in which nothing changed takes
// the last scaled picture again instead of being scaled.
class LVideoSourceScale : public LVideoSourceFilter {
 public:
  LVideoSourceScale(const LVideoSourcePtr& upstream, int width, int height, int quality);
  bool ReadFrame(LProcessInterface* owner, LVideoFrame& frame, uint32_t waitMs) override;

 private:
  int m_width;
  int m_height;
  int m_quality;
  LImageBufferPool m_pool;
  LImageScaler m_scaler;
  // The last scaled picture and the picture number it shows, while the
  // upstream describes what changed.
  LImageBuffer m_kept;
  uint64_t m_keptSerial = 0;
};

// The picture of a scaling node: image scaled into `scaled`, width x height
// of image's code (from pool unless image is on the GPU), with the scaler's
// kept state; smooth takes the high-quality scaler. False when it fails.
bool LScaleNodePicture(LImageBuffer& scaled, const LImageBuffer& image, int width, int height, bool smooth,
                       LImageBufferPool& pool, LImageScaler& scaler);

// Accepts frames of width x height and writes them scaled to the
// downstream's size: B,G,R,A through the packed scaler, I420 (9) through the
// planar scaler, codes 1 to 5 through the smooth resize by format. Frames of
// the downstream's size go on unchanged. Error 2 for another code or a code
// other than the downstream's, 9 when the work frame cannot be had.
class LVideoSinkScale : public LVideoSinkFilter {
 public:
  LVideoSinkScale(int width, int height, const LVideoSinkPtr& downstream);
  bool WriteFrame(const LVideoFrame& frame) override;

 private:
  LVideoFrame m_work;
  LImageScaler m_scaler;
};

// Scaled to width x height (rounded up to even for the YUV codes 8 to 11;
// YUY2 is converted to I420 first).
LVideoSourcePtr LMakeScaledSource(const LVideoSourcePtr& source, int width, int height, int quality);
// A scaling sink from width x height to the sink's size; formats above 7
// other than I420 (9) get a conversion to B,G,R,A in front of the sink first.
LVideoSinkPtr LMakeScaledSink(int width, int height, const LVideoSinkPtr& sink);
// Square pixels for a display aspect num:den (0:0: the source's own): the
// picture grows in width or height to that aspect (sizes rounded up to
// even), and its format says square pixels. The null source when the aspect
// has a zero term.
LVideoSourcePtr LMakeSquarePixelSource(const LVideoSourcePtr& source, int num, int den, int quality);
// A sink that accepts square-pixel frames for a sink whose pixels have the
// shape of format's display aspect: a scaling sink from (the sink's height x
// the display aspect) x (the sink's height) in front of it when that width
// differs from the sink's.
LVideoSinkPtr LMakeSquarePixelSink(const LImageFormat& format, const LVideoSinkPtr& sink);
