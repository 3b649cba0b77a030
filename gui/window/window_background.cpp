/*
 * Paints the background of a window's content view and caches the slower kinds of painting. Attach
 * files the object under a key on the view, where LGetWindowBackground finds it; Paint then turns
 * the dirty points into device pixels and calls OnPaint. Plain colours are filled at once, while
 * images and gradients are copied from a cache that RefreshCache renews through OnSize when
 * m_dirty is set or the pixel size has changed. The setters only store state, so the caller has to
 * ask for a repaint.
 */
#include "gui/window/window_background.h"

#include <QLinearGradient>
#include <QPainter>
#include <QWidget>
#include <cmath>
#include <new>

#include "core/base/memory.h"
#include "core/os/associated_data.h"
#include "gui/window/geometry.h"
#include "gui/window/views.h"
#include "gui/window/window.h"

namespace {
// The address of this byte is the key; its value is not read.
const char kBackgroundKey = 0;
}  // namespace

LWindowBackground* LGetWindowBackground(LViewRef contentView) {
  return static_cast<LWindowBackground*>(LAssociatedData::GetDataDirect(contentView, &kBackgroundKey));
}

LWindowBackground::~LWindowBackground() { Detach(); }

void LWindowBackground::Attach(LWindow* window) {
  // The window is stored even when it has no handle yet, but then nothing is registered on a view.
  // Otherwise the dirty flag forces a fresh render at the next cached paint, whatever size was
  // cached before.
  m_window = window;
  if (!window || !window->GetHandle()) return;
  LAssociatedData::SetDataDirect(this, window->GetHandle(), &kBackgroundKey);
  m_dirty = true;
  window->GetHandle()->update();
}

void LWindowBackground::Detach() {
  // Clears the slot only while it still holds this object, so a background attached later to the
  // same view stays registered.
  if (m_window && m_window->GetHandle() && LGetWindowBackground(m_window->GetHandle()) == this) {
    LAssociatedData::SetDataDirect(nullptr, m_window->GetHandle(), &kBackgroundKey);
  }
  m_window = nullptr;
}

void LWindowBackground::SetColor(const QColor& colour) {
  m_mode = kColor;
  m_colour = colour;
}

void LWindowBackground::SetBrush(const QColor& colourWithAlpha) {
  m_mode = kBrush;
  m_brush = colourWithAlpha;
}

void LWindowBackground::SetImage(const QImage& image) {
  m_mode = kImage;
  m_image = image;
  m_dirty = true;
}

void LWindowBackground::SetGradient(const QColor& first, const QColor& second, bool vertical) {
  m_mode = vertical ? kVerticalGradient : kHorizontalGradient;
  m_gradientFirst = first;
  m_gradientSecond = second;
  m_dirty = true;
}

void LWindowBackground::SetNativeColor() { m_mode = kNativeColor; }

void LWindowBackground::Paint(LViewRef view, QPainter& painter, const QRect& dirty) {
  if (!m_window || !m_window->IsWindow() || !view) return;
  const double scale = LGetBackingScaleForView(view);
  // At scale 2 a dirty rectangle of (3, 5, 10, 4) points becomes (6, 10, 20, 8) pixels. The
  // painter is scaled by 1/2 below, so those pixels land on the same points again.
  const QRect pixels(static_cast<int>(std::floor(dirty.x() * scale)), static_cast<int>(std::floor(dirty.y() * scale)),
                     static_cast<int>(std::ceil(dirty.width() * scale)),
                     static_cast<int>(std::ceil(dirty.height() * scale)));
  painter.save();
  painter.scale(1 / scale, 1 / scale);
  OnPaint(painter, pixels);
  // Plain colours in the base class bypass RefreshCache, so the flag set by Attach is cleared here
  // for them.
  m_dirty = false;
  painter.restore();
}

// Images and gradients are spread over the whole area given, so they need the full surface; with
// just a dirty part the gradient would start anew inside it. Plain colours can take any part.
void LWindowBackground::FillByMode(QPainter& painter, const QRect& area) {
  switch (m_mode) {
    case kNativeColor:
      painter.fillRect(area, m_window && m_window->GetHandle()
                                 ? m_window->GetHandle()->palette().color(QPalette::Window)
                                 : QColor(Qt::gray));
      break;
    case kBrush:
      painter.fillRect(area, m_brush);
      break;
    case kColor:
      // Rebuilding the colour from its three channels drops the alpha, so this mode is opaque;
      // kBrush keeps it.
      painter.fillRect(area, QColor(m_colour.red(), m_colour.green(), m_colour.blue()));
      break;
    case kImage:
      painter.drawImage(area, m_image);
      break;
    case kVerticalGradient:
    case kHorizontalGradient: {
      QLinearGradient gradient(area.topLeft(), m_mode == kVerticalGradient ? area.bottomLeft() : area.topRight());
      gradient.setColorAt(0, m_gradientFirst);
      gradient.setColorAt(1, m_gradientSecond);
      painter.fillRect(area, gradient);
      break;
    }
    default:
      break;
  }
}

void LWindowBackground::OnPaint(QPainter& painter, const QRect& dirty) {
  if (m_mode == kNativeColor || m_mode == kBrush || m_mode == kColor) {
    // Plain colours are filled directly, without a cache.
    FillByMode(painter, dirty);
    return;
  }
  RefreshCache();
  // Source and target are the same rectangle because painter and cache both count device pixels.
  if (!m_cache.isNull()) painter.drawImage(dirty, m_cache, dirty);
}

void LWindowBackground::RefreshCache() {
  if (!m_window || !m_window->GetHandle()) return;
  const LPointRect frame = LGetViewFramePoints(m_window->GetHandle());
  const double scale = m_window->GetBackingScale();
  // Rounded to the nearest pixel: 101 points at scale 1.5 are 151.5, which gives 152. A change of
  // scale alone therefore also renews the cache.
  const int width = static_cast<int>(frame.width * scale + 0.5);
  const int height = static_cast<int>(frame.height * scale + 0.5);
  if (m_dirty || width != m_cachedWidth || height != m_cachedHeight) {
    // Stored before OnSize, so GetWidth and GetHeight already report the new size while the
    // content is drawn.
    m_cachedWidth = width;
    m_cachedHeight = height;
    OnSize(width, height);
    m_dirty = false;
  }
}

void LWindowBackground::Invalidate() {
  m_dirty = true;
  RefreshCache();
}

void LWindowBackground::RenderCache(int32_t width, int32_t height, const std::function<void(QPainter&)>& draw) {
  QImage image(width, height, QImage::Format_ARGB32_Premultiplied);
  // A new QImage has undefined pixels, and translucent drawing would blend with them.
  image.fill(Qt::transparent);
  {
    // The inner scope ends the painter before the image it draws on is moved away.
    QPainter painter(&image);
    draw(painter);
  }
  m_cache = std::move(image);
  ++m_renders;
}

void LWindowBackground::OnSize(int32_t width, int32_t height) {
  if (width < 1 || height < 1 || m_mode == kColor || m_mode == kBrush || m_mode == kNone) return;
  RenderCache(width, height, [&](QPainter& painter) { FillByMode(painter, QRect(0, 0, width, height)); });
}

// Caches in every mode, plain colours included, because the result of DrawContent has to be kept
// as well. The content is drawn over the background fill.
void LCachedWindowBackground::OnSize(int32_t width, int32_t height) {
  if (width < 1 || height < 1) return;
  RenderCache(width, height, [&](QPainter& painter) {
    FillByMode(painter, QRect(0, 0, width, height));
    DrawContent(painter);
  });
}

void LCachedWindowBackground::OnPaint(QPainter& painter, const QRect& dirty) {
  RefreshCache();
  if (!GetCachedImage().isNull()) painter.drawImage(dirty, GetCachedImage(), dirty);
}

void LRedrawPaintControlNow(LWindowBackground& background) {
  background.Invalidate();
  // repaint() paints before it returns, unlike update(). Invalidate has already renewed the cache,
  // so this paint just copies it.
  if (background.GetWindow() && background.GetWindow()->GetHandle()) background.GetWindow()->GetHandle()->repaint();
}

std::unique_ptr<uint32_t[]> LAllocPixelBufferWithFreeHeap(uint64_t count, uint64_t freeHeapBytes) {
  // Above this count the multiplication by four would wrap round to a small size.
  if (count > UINT64_MAX / 4) return nullptr;
  const uint64_t bytes = count * 4;
  // Halving the free heap, instead of doubling the byte count, cannot overflow.
  if (bytes >= 1000001 && freeHeapBytes / 2 < bytes) return nullptr;
  // A failed allocation gives null instead of throwing. The pixels are left uninitialised.
  return std::unique_ptr<uint32_t[]>(new (std::nothrow) uint32_t[count]);
}

std::unique_ptr<uint32_t[]> LAllocPixelBuffer(uint64_t count) {
  return LAllocPixelBufferWithFreeHeap(count, LMemoryGetFreeHeapSize());
}
