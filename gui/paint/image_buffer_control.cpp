/*
 * Keeps a private copy of an image buffer and stretches it over the control at each paint, and
 * copies a QImage into a new buffer.
 */
#include "gui/paint/image_buffer_control.h"

#include <QImage>
#include <QPainter>
#include <cstring>
#include <utility>

#include "gui/paint/image_buffer_paint.h"

void LImageBufferControl::SetImage(const LImageBuffer& source) {
  m_image = LImageBuffer();
  // If the copy fails the buffer is dropped, so allocated but unfilled pixels are never shown.
  if (source.IsValid() && m_image.Allocate(source.GetFormat()) && !m_image.CopyFrom(source)) m_image = LImageBuffer();
  Invalidate();
}

void LImageBufferControl::OnPaint(LPaintContext& context) {
  const QRectF r = context.paintRect;
  context.ClearRect(float(r.x()), float(r.y()), float(r.width()), float(r.height()));
  QPainter* painter = context.GetPainter();
  if (!painter || !m_image.IsValid()) return;
  // picture may point into m_converted, so that buffer has to outlive the drawing.
  const QImage picture = LImageBufferWrapForReading(m_image, m_converted, false);
  if (picture.isNull()) return;
  painter->setRenderHint(QPainter::SmoothPixmapTransform, true);
  painter->drawImage(QRectF(0, 0, GetWidth(), GetHeight()), picture);
}

bool LImageBufferFromQImage(const QImage& picture, LImageBuffer& out) {
  if (picture.isNull()) return false;
  const QImage pixels = picture.convertToFormat(QImage::Format_ARGB32_Premultiplied);
  LImageBuffer buffer;
  if (!buffer.Allocate(LImageFormat(kLPixelFormatBGRA32, pixels.width(), pixels.height()))) return false;
  uint8_t* data = buffer.GetWritableData();
  if (!data) return false;
  const size_t row = size_t(pixels.width()) * 4;
  // Rows are copied one by one because the strides of the two sides can differ.
  for (int y = 0; y < pixels.height(); ++y)
    memcpy(data + uint64_t(y) * buffer.GetStride(), pixels.constScanLine(y), row);
  // Set only at the end, so out is unchanged on failure.
  out = std::move(buffer);
  return true;
}
