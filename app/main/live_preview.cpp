#include "app/main/live_preview.h"

#include <QPainter>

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

MovraLivePreviewControl::MovraLivePreviewControl(std::shared_ptr<LNewestFrameStore> store, int framesPerSecond)
    : m_store(std::move(store)) {
  m_timer.setInterval(1000 / std::max(1, framesPerSecond));
  QObject::connect(&m_timer, &QTimer::timeout, [this] { OnTick(); });
}

MovraLivePreviewControl::~MovraLivePreviewControl() { m_timer.stop(); }

bool MovraLivePreviewControl::Create(LWindow* parent, int id) {
  if (!LMovraVideoDisplayControl::Create(parent, id)) return false;
  SetOpaque(true);
  m_timer.start();
  return true;
}

void MovraLivePreviewControl::OnTick() {
  if (!IsVisible()) return;
  // The store's frame stays there (the window reads it too); the control
  // takes a copy, which wakes its painting.
  std::lock_guard<std::mutex> lock(m_store->lock);
  if (!m_store->has || m_store->serial == m_takenSerial) return;
  if (PutCopy(m_store->frame.GetImage())) m_takenSerial = m_store->serial;
}

void MovraLivePreviewControl::SetDimmed(bool dimmed) {
  if (m_dimmed == dimmed) return;
  m_dimmed = dimmed;
  MarkGeometryChanged();
  Invalidate();
}

void MovraLivePreviewControl::PaintOverlay(LPaintContext& context, const LRectangle& display, const LRectangle& area) {
  LMovraVideoDisplayControl::PaintOverlay(context, display, area);
  if (!m_dimmed) return;
  if (QPainter* painter = context.GetPainter())
    painter->fillRect(QRect(display.left, display.top, display.GetWidth(), display.GetHeight()), QColor(0, 0, 0, 128));
}

void MovraLivePreviewControl::OnPaint(LPaintContext& context) {
  LMovraVideoDisplayControl::OnPaint(context);
  if (GetCurrentFrame().IsValid()) m_paintedSerial = m_takenSerial;
  // Ready for the next frame.
  m_store->wanted.store(true, std::memory_order_release);
}
