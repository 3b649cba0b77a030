// The drawing-context step of the scaling dispatch: QPainter on QImages that
// wrap our buffers without copying. ARGB1555 has no QImage layout, so such a
// side goes through a B,G,R,A copy.
#include <QImage>
#include <QPainter>

#include "media/image/image_buffer.h"
#include "media/image/ops/copy_convert_pixels.h"
#include "media/image/ops/scale_dispatch.h"

namespace {

QImage::Format QtFormatOf(int code) {
  switch (code) {
    case 0:
      return QImage::Format_ARGB32;  // B,G,R,A bytes on little-endian
    case 1:
      return QImage::Format_BGR888;
    case 2:
      return QImage::Format_RGB16;
    case 4:
      return QImage::Format_RGB555;
    case 5:
      return QImage::Format_RGBA8888;
    case 6:
      return QImage::Format_RGB888;
    default:
      return QImage::Format_Invalid;  // 3 ARGB1555: no QImage layout
  }
}

// The stride has to fit in an int and cover a full row of pixels; with a shorter one, the end of a
// row would run into the next row's bytes.
bool RowsFit(uint64_t stride, int width, int code) {
  return stride <= 0x7FFFFFFF && stride >= static_cast<uint64_t>(width) * LCopyConvert::BytesPerPixel(code);
}

}  // namespace

bool LImageScaleDrawQt(LImageBuffer &dst, const LImageBuffer &src) {
  const int dcode = dst.GetPixelFormat(), scode = src.GetPixelFormat();
  if (dcode < 0 || dcode > 6 || scode < 0 || scode > 6 || !src.IsValid() || !dst.IsFormatValid()) return false;
  // A destination with a format but no store gets its memory here, before the row iterators need
  // rows to point at. A later failure leaves it allocated.
  if (!dst.GetStore()) {
    const LImageFormat format = dst.GetFormat();
    if (!dst.Allocate(format)) return false;
  }
  LImageBuffer::ConstRowIterator in(src);
  LImageBuffer::RowIterator out(dst);
  if (!in.IsValid() || !out.IsValid() || !RowsFit(in.GetStep(), src.GetWidth(), scode) ||
      !RowsFit(out.GetStep(), dst.GetWidth(), dcode))
    return false;
  const int sw = src.GetWidth(), sh = src.GetHeight(), dw = dst.GetWidth(), dh = dst.GetHeight();

  QImage source;
  if (scode == 3) {
    source = QImage(sw, sh, QImage::Format_ARGB32);
    if (source.isNull()) return false;
    for (int y = 0; y < sh; y++) LCopyConvert::ConvertRow<3, 0>(source.scanLine(y), in.GetRow() + y * in.GetStep(), sw);
  } else
    source = QImage(in.GetRow(), sw, sh, static_cast<qsizetype>(in.GetStep()), QtFormatOf(scode));

  QImage target;
  // For ARGB1555 the painting goes to a temporary image, and dst gets no painted pixels until the
  // loop at the end.
  if (dcode == 3)
    target = QImage(dw, dh, QImage::Format_ARGB32);
  else
    target = QImage(out.GetRow(), dw, dh, static_cast<qsizetype>(out.GetStep()), QtFormatOf(dcode));
  if (source.isNull() || target.isNull()) return false;
  {
    // The painter's scope ends before target is read back: its destructor finishes the painting.
    QPainter painter(&target);
    if (!painter.isActive()) return false;
    // Source mode replaces the old pixels with transparent ones; under SourceOver a transparent
    // fill would leave them as they are, and the picture would be blended onto them.
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    painter.fillRect(QRect(0, 0, dw, dh), Qt::transparent);
    painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
    // Asks for smooth filtering rather than nearest neighbour, since the draw below stretches sw x
    // sh pixels to dw x dh.
    painter.setRenderHint(QPainter::SmoothPixmapTransform, true);
    painter.setOpacity(1.0);
    painter.drawImage(QRect(0, 0, dw, dh), source);
  }
  if (dcode == 3)
    for (int y = 0; y < dh; y++) LCopyConvert::ConvertRow<0, 3>(out.GetRow() + y * out.GetStep(), target.constScanLine(y), dw);
  return true;
}
