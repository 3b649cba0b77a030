#include "app/main/live_preview.h"

#include <QPainter>
#include <QWidget>
#include <algorithm>
#include <cstring>

LLivePreviewSink::LLivePreviewSink(const LVideoFormat& format, std::shared_ptr<LLivePreviewLink> link)
    : m_link(std::move(link)) {
  SetFormat(format);
}

bool LLivePreviewSink::WriteFrame(const LVideoFrame& frame) {
  m_lastFrameTime = frame.GetTime();
  m_link->frames.fetch_add(1);
  NoteChangedRows(frame);
  const int64_t time = frame.GetTime(), step = 1000 / kFramesPerSecond;
  // Rows are looked at no more often than the control is handed frames.
  if (m_checked >= 0 && time >= m_checked && time - m_checked < step) return true;
  std::lock_guard<std::mutex> lock(m_link->lock);
  MovraLivePreviewControl* control = m_link->control;
  if (!control || !control->LVideoFrameMailbox::IsEnabled() || !control->IsOnScreen()) {
    // Nothing is compared meanwhile; the control (perhaps a new one, or
    // shown again) gets the next frame whatever it shows. The copies are let
    // go: a window hidden while it records holds no pictures for it.
    m_pending.SetWhole();
    m_dirty = true;
    m_shown.Reset();
    m_spare.Reset();
    return true;
  }
  if (control->HasPending()) return true;
  const int64_t last = m_link->time;
  if (last >= 0 && time >= last && time - last < step) return true;
  bool changed = false;
  if (!UpdateShownRows(frame, changed)) return true;
  m_checked = time;
  m_dirty = m_dirty || changed;
  if (!m_dirty || !m_spare.CopyFrom(m_shown)) return true;
  control->Put(m_spare);
  m_link->time = time;
  m_dirty = false;
  m_link->handed.fetch_add(1);
  return true;
}

void LLivePreviewSink::NoteChangedRows(const LVideoFrame& frame) {
  const LVideoFrameDamage& damage = frame.GetDamage();
  const LImageBuffer& image = frame.GetImage();
  // The list counts from the frame before and speaks of these very pixels,
  // which nobody wrote into on the way: its producer still holds them.
  const bool follows = !damage.IsWhole() && damage.producer != nullptr && damage.serial != 0 &&
                       damage.producer == m_producer && damage.since == m_serial && damage.pixels != nullptr &&
                       image.IsShared() && damage.pixels == image.GetData();
  if (follows) {
    for (int i = 0; i < damage.count; ++i) m_pending.Add(damage.spans[i].top, damage.spans[i].bottom);
  } else {
    m_pending.SetWhole();
  }
  m_producer = damage.serial != 0 ? damage.producer : nullptr;
  m_serial = damage.serial;
}

bool LLivePreviewSink::UpdateShownRows(const LVideoFrame& frame, bool& changed) {
  const LImageBuffer& image = frame.GetImage();
  const int width = image.GetWidth(), height = image.GetHeight();
  const bool comparable = image.GetPixelFormat() == kLPixelFormatBGRA32 && !image.IsOnGPU() && m_shown.IsValid() &&
                          m_shown.GetPixelFormat() == kLPixelFormatBGRA32 && m_shown.GetWidth() == width &&
                          m_shown.GetHeight() == height;
  const uint8_t* src = comparable ? image.GetData() : nullptr;
  uint8_t* dst = comparable ? m_shown.GetWritableData() : nullptr;
  if (!src || !dst) {
    // Another size or kind of picture, or the first: taken whole.
    if (!m_shown.CopyFrom(image)) return false;
    m_link->comparedRows.fetch_add(uint64_t(std::max(height, 0)));
    m_pending.SetEmpty(nullptr, 0, 0);
    changed = true;
    return true;
  }
  const size_t bytes = size_t(width) * 4, srcStride = image.GetStride(), dstStride = m_shown.GetStride();
  LVideoFrameDamage::Span whole[1] = {{0, height}};
  const LVideoFrameDamage::Span* spans = m_pending.IsWhole() ? whole : m_pending.spans;
  const int count = m_pending.IsWhole() ? 1 : m_pending.count;
  uint64_t rows = 0;
  for (int i = 0; i < count; ++i) {
    const int top = std::max(spans[i].top, 0), bottom = std::min(spans[i].bottom, height);
    for (int row = top; row < bottom; ++row) {
      const uint8_t* from = src + size_t(row) * srcStride;
      uint8_t* to = dst + size_t(row) * dstStride;
      if (std::memcmp(from, to, bytes) != 0) {
        std::memcpy(to, from, bytes);
        changed = true;
      }
    }
    rows += uint64_t(std::max(bottom - top, 0));
  }
  m_link->comparedRows.fetch_add(rows);
  m_pending.SetEmpty(nullptr, 0, 0);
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
  // Shown with its window already; later changes come as visibility events.
  m_onScreen.store(GetView() && GetView()->isVisible(), std::memory_order_release);
  std::lock_guard<std::mutex> lock(m_link->lock);
  m_link->control = this;
  return true;
}

void MovraLivePreviewControl::OnVisibilityChanged(bool shown) {
  LMovraVideoDisplayControl::OnVisibilityChanged(shown);
  // Under the link's lock, so that no frame the sink hands over lands after
  // the pictures went.
  std::lock_guard<std::mutex> lock(m_link->lock);
  m_onScreen.store(shown, std::memory_order_release);
  // Not seen (the window minimised, or only its recording controls while it
  // records full screen): it holds no pictures either. Shown again, it gets
  // the whole next frame.
  if (!shown) ReleasePictures();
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
