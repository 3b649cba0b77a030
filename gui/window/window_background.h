// The background of a window's content view: a colour, a brush, an image, a
// gradient or the window's own colour; in its caching form a panel's whole
// painting rendered into an offscreen image that is redrawn only when the
// size changes. Drawing happens in device pixels.
#pragma once

#include <QColor>
#include <QImage>
#include <QRect>
#include <cstdint>
#include <functional>
#include <memory>

#include "gui/window/window_types.h"

class QPainter;

class LWindowBackground {
 public:
  enum Mode : int32_t {
    kNone = 0,
    kColor = 1,
    kBrush = 2,
    kImage = 3,
    kVerticalGradient = 4,
    kHorizontalGradient = 5,
    kNativeColor = 6,
  };

  LWindowBackground() = default;
  virtual ~LWindowBackground();
  LWindowBackground(const LWindowBackground&) = delete;
  LWindowBackground& operator=(const LWindowBackground&) = delete;

  // The paint surface in device pixels.
  virtual int GetWidth() const { return m_cachedWidth; }
  virtual int GetHeight() const { return m_cachedHeight; }
  virtual void OnSize(int32_t width, int32_t height);
  virtual void OnPaint(QPainter& painter, const QRect& dirty);

  void Attach(LWindow* window);
  void Detach();
  LWindow* GetWindow() const { return m_window; }
  void SetColor(const QColor& colour);
  void SetBrush(const QColor& colourWithAlpha);
  void SetImage(const QImage& image);
  void SetGradient(const QColor& first, const QColor& second, bool vertical);
  void SetNativeColor();
  Mode GetMode() const { return m_mode; }

  // The drawing entry of the content view; dirty is in points.
  void Paint(LViewRef view, QPainter& painter, const QRect& dirty);
  void RefreshCache();
  void Invalidate();
  // Renders of the cached image so far (for tests).
  int GetRenderCount() const { return m_renders; }

 protected:
  // Renders into the cached image through a painter in device pixels.
  void RenderCache(int32_t width, int32_t height, const std::function<void(QPainter&)>& draw);
  void FillByMode(QPainter& painter, const QRect& area);
  const QImage& GetCachedImage() const { return m_cache; }

  int32_t m_cachedWidth = 0;
  int32_t m_cachedHeight = 0;
  QImage m_image;
  QImage m_cache;
  QColor m_brush{0, 0, 0, 255};
  QColor m_colour{0, 0, 0};
  Mode m_mode = kNone;
  QColor m_gradientFirst;
  QColor m_gradientSecond;
  LWindow* m_window = nullptr;
  bool m_dirty = false;
  int m_renders = 0;
};

// A background that paints a panel's whole surface once per size.
class LCachedWindowBackground : public LWindowBackground {
 public:
  void OnSize(int32_t width, int32_t height) override;
  void OnPaint(QPainter& painter, const QRect& dirty) override;
  virtual void DrawContent(QPainter& painter) = 0;
};

// Marks the background dirty and redraws its window's content view now.
void LRedrawPaintControlNow(LWindowBackground& background);
// The background attached to a content view, or null.
LWindowBackground* LGetWindowBackground(LViewRef contentView);

// A buffer of count 32-bit pixels, or null. Buffers of more than 1,000,000
// bytes are refused up front while half the free heap is smaller than them.
std::unique_ptr<uint32_t[]> LAllocPixelBuffer(uint64_t count);
std::unique_ptr<uint32_t[]> LAllocPixelBufferWithFreeHeap(uint64_t count, uint64_t freeHeapBytes);
