#include "app/main/live_preview.h"

#include <QPainter>

#include "gui/paint/image_buffer_paint.h"

LNewestFrameSink::LNewestFrameSink(const LVideoFormat& format, std::shared_ptr<LNewestFrameStore> store)
    : m_store(std::move(store)) {
  SetFormat(format);
}

bool LNewestFrameSink::WriteFrame(const LVideoFrame& frame) {
  m_lastFrameTime = frame.GetTime();
  if (!m_store->wanted.load(std::memory_order_acquire)) return true;
  std::lock_guard<std::mutex> lock(m_store->lock);
  m_store->has = m_store->frame.CopyFrom(frame);
  if (m_store->has) {
    ++m_store->serial;
    m_store->wanted.store(false, std::memory_order_release);
  }
  return true;
}

LRectangle LPreviewFitRect(int frameWidth, int frameHeight, int viewWidth, int viewHeight) {
  if (frameWidth <= 0 || frameHeight <= 0 || viewWidth <= 0 || viewHeight <= 0) return LRectangle();
  const double a = double(frameWidth) / frameHeight, v = double(viewWidth) / viewHeight;
  double width = viewWidth, height = viewHeight;
  if (a > v) height = viewHeight * v / a;
  if (v > a) width = viewWidth * a / v;
  const int w = int(width + 0.5), h = int(height + 0.5);
  const int x = (viewWidth - w) / 2, y = (viewHeight - h) / 2;
  return LRectangle(x, y, x + w, y + h);
}

MovraLivePreviewControl::MovraLivePreviewControl(std::shared_ptr<LNewestFrameStore> store, int framesPerSecond)
    : m_store(std::move(store)) {
  m_timer.setInterval(1000 / std::max(1, framesPerSecond));
  QObject::connect(&m_timer, &QTimer::timeout, [this] { OnTick(); });
}

MovraLivePreviewControl::~MovraLivePreviewControl() { m_timer.stop(); }

bool MovraLivePreviewControl::Create(LWindow* parent, int id) {
  if (!LPaintControl::Create(parent, id)) return false;
  SetOpaque(true);
  m_timer.start();
  return true;
}

void MovraLivePreviewControl::OnTick() {
  if (!IsVisible()) return;
  uint64_t serial;
  {
    std::lock_guard<std::mutex> lock(m_store->lock);
    serial = m_store->has ? m_store->serial : 0;
  }
  if (serial != m_paintedSerial) Invalidate();
}

void MovraLivePreviewControl::OnPaint(LPaintContext& context) {
  QPainter* painter = context.GetPainter();
  if (!painter) return;
  const int w = GetWidth(), h = GetHeight();
  painter->fillRect(0, 0, w, h, Qt::black);
  std::lock_guard<std::mutex> lock(m_store->lock);
  if (m_store->has) {
    const LImageBuffer& image = m_store->frame.GetImage();
    const LRectangle r = LPreviewFitRect(image.GetWidth(), image.GetHeight(), w, h);
    const QImage wrapped = LImageBufferWrapForReading(image, m_converted, true);
    if (!wrapped.isNull() && r.GetWidth() > 0) {
      painter->drawImage(QRect(r.left, r.top, r.GetWidth(), r.GetHeight()), wrapped);
      m_paintedSerial = m_store->serial;
    }
  }
  // Ready for the next frame.
  m_store->wanted.store(true, std::memory_order_release);
}
