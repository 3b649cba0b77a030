/*
 * Bridges image buffers and Qt painting: it opens a painter on a buffer's own memory, fills a
 * buffer with a colour, and wraps a buffer as a QImage for reading. Each path deals with GPU-held
 * buffers first, by reading them back or by using the GPU hooks. The QImages made here own no
 * pixels, so the buffer behind them must live, and keep its memory, for as long as they are used.
 */
#include "gui/paint/image_buffer_paint.h"

#include "media/image/image_buffer.h"

LImageBufferPaintContext::LImageBufferPaintContext(LImageBuffer& buffer) : target(&buffer) {
  if (buffer.IsOnGPU()) buffer.ReadBackFromGPU();
  if (buffer.GetPixelFormat() != kLPixelFormatBGRA32) return;
  uint8_t* data = buffer.GetWritableData();
  const int width = buffer.GetWidth(), height = buffer.GetHeight();
  if (!data || width <= 0 || height <= 0) return;
  m_image =
      std::make_unique<QImage>(data, width, height, qsizetype(buffer.GetStride()), QImage::Format_ARGB32_Premultiplied);
  if (m_image->isNull()) {
    m_image.reset();
    return;
  }
  m_painter = std::make_unique<QPainter>(m_image.get());
  if (!m_painter->isActive()) {
    m_painter.reset();
    return;
  }
  paint.Begin(m_painter.get(), nullptr, QRectF(0, 0, width, height));
  // Square caps extend a line by half the pen width at each end.
  QPen pen = m_painter->pen();
  pen.setCapStyle(Qt::SquareCap);
  m_painter->setPen(pen);
}

LImageBufferPaintContext::~LImageBufferPaintContext() {
  // Clears the pointer first so that paint does not refer to a painter that has ended.
  paint.context = nullptr;
  if (m_painter) m_painter->end();
}

void LImageBufferFillColor(LImageBuffer& image, const LGuiColorAlpha& colour) {
  const LImageFormat format = image.GetFormat();
  const int code = format.GetPixelFormat();
  if (code == kLPixelFormatBGRA32 || code == kLPixelFormatI420 || code == kLPixelFormatNV12) {
    // Without hooks, or when the GPU clear fails, control falls through to the fill in memory.
    const LImageBufferGPUHooks* hooks = LImageBufferGetGPUHooks();
    if (hooks && hooks->clear) {
      if (!image.IsValid()) image.AllocateOnGPU(format);
      if (image.IsOnGPU() && hooks->clear(image, colour.red, colour.green, colour.blue, colour.alpha)) return;
    }
  }
  if (!image.Allocate(format) || !image.IsValid()) return;
  const uint8_t bgra[4] = {colour.GetBlue8(), colour.GetGreen8(), colour.GetRed8(), colour.alpha};
  image.Fill(bgra);
}

QImage LImageBufferWrapForReading(const LImageBuffer& buffer, LImageBuffer& converted, bool ignoreAlpha) {
  const LImageBuffer* source = &buffer;
  LImageBuffer readBack;
  if (buffer.IsOnGPU()) {
    const LImageBufferGPUHooks* hooks = LImageBufferGetGPUHooks();
    if (!hooks || !hooks->readBack || !hooks->readBack(readBack, buffer)) return QImage();
    source = &readBack;
  }
  if (source->GetPixelFormat() != kLPixelFormatBGRA32) {
    if (!source->IsFormatValid()) return QImage();
    const LImageFormat bgra(kLPixelFormatBGRA32, source->GetWidth(), source->GetHeight());
    if (!converted.Allocate(bgra) || !converted.ConvertFrom(*source)) return QImage();
    source = &converted;
  } else if (source == &readBack) {
    // readBack is local, so its pixels move to the caller's converted buffer before the result
    // points at them.
    converted.TakeFrom(readBack);
    source = &converted;
  }
  const uint8_t* data = source->GetData();
  if (!data || source->GetWidth() <= 0 || source->GetHeight() <= 0) return QImage();
  // RGB32 ignores the alpha byte, which makes every pixel opaque without changing the buffer.
  return QImage(data, source->GetWidth(), source->GetHeight(), qsizetype(source->GetStride()),
                ignoreAlpha ? QImage::Format_RGB32 : QImage::Format_ARGB32);
}
