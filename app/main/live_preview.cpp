#include "app/main/live_preview.h"

#include <QPainter>

LLivePreviewSink::LLivePreviewSink(const LVideoFormat& format, std::shared_ptr<LLivePreviewLink> link)
    : m_link(std::move(link)) {
  SetFormat(format);
}

bool LLivePreviewSink::WriteFrame(const LVideoFrame& frame) {
  m_lastFrameTime = frame.GetTime();
  std::lock_guard<std::mutex> lock(m_link->lock);
  MovraLivePreviewControl* control = m_link->control;
  if (!control || !control->LVideoFrameMailbox::IsEnabled() || control->HasPending()) return true;
  const int64_t last = m_link->time, time = frame.GetTime();
  if (last >= 0 && time >= last && time - last < 1000 / kFramesPerSecond) return true;
  if (!m_spare.CopyFrom(frame.GetImage())) return true;
  control->Put(m_spare);
  m_link->time = time;
  return true;
}

MovraLivePreviewControl::MovraLivePreviewControl(std::shared_ptr<LLivePreviewLink> link) : m_link(std::move(link)) {}

MovraLivePreviewControl::~MovraLivePreviewControl() {
  std::lock_guard<std::mutex> lock(m_link->lock);
  if (m_link->control == this) m_link->control = nullptr;
}

bool MovraLivePreviewControl::Create(LWindow* parent, int id) {
  if (!LMovraVideoDisplayControl::Create(parent, id)) return false;
  SetOpaque(true);
  std::lock_guard<std::mutex> lock(m_link->lock);
  m_link->control = this;
  return true;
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
  const bool fresh = HasPending();
  LMovraVideoDisplayControl::OnPaint(context);
  if (fresh && GetCurrentFrame().IsValid()) ++m_paintedFrames;
}

bool LLivePreviewCopyNewest(LLivePreviewLink& link, LVideoFrame& out) {
  std::lock_guard<std::mutex> lock(link.lock);
  if (!link.control || link.time < 0) return false;
  if (!link.control->CopyNewest(out.GetImage())) return false;
  out.SetTime(link.time);
  return true;
}
