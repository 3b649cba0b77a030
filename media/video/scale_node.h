// Scaling nodes: the scaling source, the scaling sink, and the square-pixel
// factories built on them.
#pragma once

#include "core/base/rectangle.h"
#include "media/image/image_buffer_pool.h"
#include "media/image/ops/resample_rows.h"
#include "media/image/ops/scale_dispatch.h"
#include "media/video/video_sink.h"
#include "media/video/video_source.h"

// Scaled B,G,R,A pictures kept from frame to frame and brought up to date
// row by row: a frame whose producer lists the rows that changed rescales
// only the output rows whose filter taps reach one of them (the smooth
// resize reads one or two source rows per output row), into the newest kept
// picture no frame still holds. Every output row gets the bytes a whole
// scale gives it. The scaling nodes and the screen source use it.
class LScaleKeeper {
 public:
  // Whether Scale can do the work: B,G,R,A in memory on both sides, every
  // side at least 2 (the smooth resize's own limit).
  static bool CanScale(const LImageBuffer& image, const LImageFormat& frame, const LRectangle& place);
  // image (its list `damage`, trusted when `upstream` made it and it counts
  // from the picture seen last) scaled into `place` of a frame of `frame`'s
  // format whose other pixels are opaque black; out shares a kept picture.
  // outDamage is the output rows of the frame's list, named `self`, or whole
  // when the input's list was not named. False when memory cannot be had.
  bool Scale(const LImageBuffer& image, const LVideoFrameDamage& damage, const void* upstream,
             const LImageFormat& frame, const LRectangle& place, const void* self, LImageBuffer& out,
             LVideoFrameDamage& outDamage);
  // Forgets the kept pictures (the next frame is scaled whole).
  void Reset();

 private:
  static constexpr int kPictures = 8;
  struct Picture {
    LImageBuffer image;
    uint64_t serial = 0;  // the input picture it shows; 0: nothing
  };
  // Output rows of the place (frame rows, offset by the place's top) that
  // read one of the input rows listed.
  void MapRows(const LVideoFrameDamage& in, int placeTop, int placeHeight, LVideoFrameDamage& out) const;

  Picture m_pictures[kPictures];
  LVideoFrameDamageHistory m_history;  // input rows changed from frame to frame
  int m_key[8] = {};    // input size, frame size, place
  LImageBufferPool m_pool{kPictures};
  LSmoothResizePlan m_plan;
};

// Delivers its upstream's frames scaled to a fixed size. quality 0 takes the
// fast scaler, any other value the high-quality one. Frames of the target
// size pass unchanged; a failed scale sets error 7. When the upstream lists
// what changed (LVideoFrameDamage), a frame in which nothing changed takes
// the last scaled picture again instead of being scaled, and B,G,R,A frames
// rescale only the output rows the changed rows reach (LScaleKeeper).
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
  // upstream describes what changed (pictures the keeper cannot scale).
  LImageBuffer m_kept;
  uint64_t m_keptSerial = 0;
  LScaleKeeper m_keeper;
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
