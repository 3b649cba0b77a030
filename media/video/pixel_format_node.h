// Pixel-format nodes: a source that delivers its upstream's frames in another
// pixel format and a sink that accepts one format and writes its
// downstream's.
#pragma once

#include "media/image/image_buffer_pool.h"
#include "media/video/video_sink.h"
#include "media/video/video_source.h"

// True for the codes with an alpha channel (0, 3, 5, 7).
bool LPixelFormatHasAlpha(LPixelFormat code);
// destination (its format set, same size as source) receives source's
// pixels: ConvertFrom, and for NV12, which converts only to and from I420,
// the two steps through I420.
// `middle`, when given, holds the I420 picture between the two steps from
// one call to the next.
bool LVideoConvertImage(LImageBuffer& destination, const LImageBuffer& source, LImageBuffer* middle = nullptr);
// Whether LVideoConvertImage can convert from one code to another.
bool LVideoCanConvert(int from, int to);

class LVideoSourcePixelFormat : public LVideoSourceFilter {
 public:
  LVideoSourcePixelFormat(const LVideoSourcePtr& upstream, LPixelFormat pixelFormat);
  // Frames already in the target format pass unchanged. Alpha is flattened
  // over black before a conversion to a format without alpha (error 2 when
  // that fails); a failed conversion sets error 7.
  // Opaque B,G,R,A frames to I420 whose rows changed are listed by the
  // upstream (LVideoFrameDamage) update only those rows, in 2 x 2 chroma
  // blocks, of the picture it keeps from the frame before; the bytes are
  // those of a whole conversion. Its frames carry the list on.
  bool ReadFrame(LProcessInterface* owner, LVideoFrame& frame, uint32_t waitMs) override;

 private:
  // The damaged rows of image converted into m_kept; false when they cannot be.
  bool ConvertDamagedRows(const LImageBuffer& image, const LVideoFrameDamage& damage);

  LPixelFormat m_pixelFormat;
  // The last converted picture and the picture number it shows, while the
  // upstream describes what changed.
  LImageBuffer m_kept;
  uint64_t m_keptSerial = 0;
  // Converted pictures, used again when the frames that took them let go.
  LImageBufferPool m_pool;
  // Copies of pictures to flatten that are not the frame's own.
  LImageBufferPool m_flattenPool;
  // The NV12 conversions' middle picture.
  LImageBuffer m_middle;
};

class LVideoSinkPixelFormat : public LVideoSinkFilter {
 public:
  LVideoSinkPixelFormat(LPixelFormat pixelFormat, const LVideoSinkPtr& downstream);
  // Frames in the downstream's format go on unchanged; others are converted
  // into the work frame (kept from frame to frame). False with error 9 when
  // the work frame cannot be had, error 7 when the conversion fails.
  bool WriteFrame(const LVideoFrame& frame) override;

 private:
  LVideoFrame m_work;
  LImageBuffer m_middle;
};

// Factories: a source with an error gives the null source; a sink with an
// error gives an error sink with code 2.
LVideoSourcePtr CreatePixelFormatSource(const LVideoSourcePtr& source, LPixelFormat pixelFormat);
LVideoSinkPtr CreatePixelFormatSink(LPixelFormat pixelFormat, const LVideoSinkPtr& sink);
