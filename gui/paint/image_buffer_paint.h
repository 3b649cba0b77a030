// Drawing straight into the pixels of an image buffer, and filling a buffer
// with one colour.
//
// LImageBufferPaintContext wraps the buffer's own memory in a QImage (bytes
// B, G, R, A with premultiplied alpha), so drawing needs no copy and no
// commit: when the drawing ends the pixels are already in the buffer. Only
// B,G,R,A 32-bit buffers can be drawn into; for other formats the paint
// member has no painter and every drawing call does nothing. The object
// belongs to the thread that draws (worker threads may draw overlays).
#pragma once

#include <QImage>
#include <QPainter>
#include <memory>

#include "gui/paint/paint_context.h"

class LImageBuffer;

class LImageBufferPaintContext {
 public:
  explicit LImageBufferPaintContext(LImageBuffer& target);
  virtual ~LImageBufferPaintContext();
  LImageBufferPaintContext(const LImageBufferPaintContext&) = delete;
  LImageBufferPaintContext& operator=(const LImageBufferPaintContext&) = delete;

  LImageBuffer* target;
  LPaintContext paint;

 private:
  std::unique_ptr<QImage> m_image;
  std::unique_ptr<QPainter> m_painter;
};

// Fills the whole image with the colour: on the GPU when the format can live
// there (codes 0, 9, 11 with the GPU layer), otherwise in memory with the
// bytes blue, green, red, alpha. An image that cannot be allocated stays
// invalid.
void LImageBufferFillColor(LImageBuffer& image, const LGuiColorAlpha& colour);

// A QImage over the pixels of buffer for reading (no copy for a B,G,R,A
// buffer in memory; otherwise converted into converted first). Null when
// the buffer has no pixels or cannot be converted.
QImage LImageBufferWrapForReading(const LImageBuffer& buffer, LImageBuffer& converted, bool ignoreAlpha);
