/*
 * Paints the current video frame centred in a control at its own aspect ratio, with black around
 * it and an optional overlay on top. OnPaint picks up a pending frame, works out the display
 * rectangle when the frame or the size changed, then tries the GPU path and falls back to the CPU
 * path. The flags tie the paints together: m_uploadPending marks the texture as stale,
 * m_scaledCurrent says the cached scaled picture matches the frame, and m_scaledDirect says the
 * frame was already scaled straight into the window's picture. A new frame or size resets all the
 * scaling done so far.
 */
#include "gui/video/video_display_control.h"

#include <QPaintEngine>
#include <QPainter>
#include <algorithm>
#include <cmath>

#include "gui/paint/image_buffer_paint.h"

namespace {

// The pixel of the picture a painter draws into at control point (x, y)
// of the rectangle r, with the picture's row stride, when opaque 4-byte
// B,G,R,A pixels written there show exactly as a drawImage of them through
// the painter would: the raster engine's own image of a 32-bit format, a
// plain integer translation, full opacity, source-over or source, no clip
// of the painter's own, and all of r inside the picture and inside the
// system clip (the region a window repaints). Null otherwise.
uint8_t* DirectPixels(QPainter& painter, const LRectangle& r, size_t& stride) {
  if (!painter.isActive() || r.IsEmpty()) return nullptr;
  QPaintEngine* engine = painter.paintEngine();
  if (!engine || engine->type() != QPaintEngine::Raster) return nullptr;
  QPaintDevice* device = engine->paintDevice();
  // This check is what makes the cast below valid; other paint devices are not a QImage.
  if (!device || device->devType() != QInternal::Image) return nullptr;
  QImage* image = static_cast<QImage*>(device);
  const QImage::Format format = image->format();
  if (format != QImage::Format_RGB32 && format != QImage::Format_ARGB32 &&
      format != QImage::Format_ARGB32_Premultiplied)
    return nullptr;
  // Raw writes go past the painter, so they would ignore its opacity and clip, and in a shared
  // image they would show up in the other copies.
  if (!image->isDetached() || painter.opacity() < 1.0 || painter.hasClipping()) return nullptr;
  const QPainter::CompositionMode mode = painter.compositionMode();
  if (mode != QPainter::CompositionMode_SourceOver && mode != QPainter::CompositionMode_Source) return nullptr;
  const QTransform t = painter.deviceTransform();
  if (t.type() > QTransform::TxTranslate) return nullptr;
  const double fx = std::floor(t.dx()), fy = std::floor(t.dy());
  // A shift such as 0.5 does not land on whole pixels. The limit of a million keeps the conversion
  // to int and the sums below in range.
  if (fx != t.dx() || fy != t.dy() || std::abs(fx) > 1e6 || std::abs(fy) > 1e6) return nullptr;
  const QRect target(r.left + int(fx), r.top + int(fy), r.GetWidth(), r.GetHeight());
  // The caller writes whole rows without further checks, so the target must lie entirely within
  // the picture.
  if (!image->rect().contains(target)) return nullptr;
  const QRegion clip = engine->systemClip();
  // An empty system clip means no restriction. Otherwise nothing of the target may be left after
  // the clip is taken away.
  if (!clip.isEmpty() && !(QRegion(target) - clip).isEmpty()) return nullptr;
  stride = size_t(image->bytesPerLine());
  // constBits: the engine draws into this store; bits() could detach it.
  uint8_t* base = const_cast<uint8_t*>(image->constBits());
  // Four bytes a pixel: a target at (10, 5) with a stride of 4000 starts at byte 5 * 4000 + 10 * 4
  // = 20040.
  return base ? base + size_t(target.top()) * stride + size_t(target.left()) * 4 : nullptr;
}

}  // namespace

void LVideoDisplayFitRect(LRectangle& out, int W, int H, int w, int h) {
  // With a zero size there is nothing to fit, and out keeps its old value.
  if (W == 0 || H == 0 || w == 0 || h == 0) return;
  int fw = W, fh = H;
  if (W != w || H != h) {
    // The full height is tried first, and the full width only if that is too wide. 640 x 480 in
    // 960 x 540 gives 720 x 540. 1920 x 1080 in 800 x 600 would be 1066 wide, so it becomes 800 x
    // 450. The products are 64-bit against overflow.
    fw = int(int64_t(w) * H / h);
    fh = H;
    if (W < fw) {
      fw = W;
      fh = int(int64_t(h) * W / w);
    }
  }
  // 720 x 540 in 960 x 540 lands at 120..840 across. When the space left is odd, the extra pixel
  // goes to the right or bottom border.
  out = LRectangle((W - fw) / 2, (H - fh) / 2, (W + fw) / 2, (H + fh) / 2);
}

LVideoDisplayControlBase::LVideoDisplayControlBase() = default;

LVideoDisplayControlBase::~LVideoDisplayControlBase() {
  // No wake-up may reach the control while it is taken apart.
  Disable();
  m_gl.Destroy();
}

bool LVideoDisplayControlBase::Create(LWindow* parent, int id) {
  // OnPaint does nothing while the mailbox is disabled, so it is enabled before the control exists
  // and can be painted.
  Enable();
  return LPaintControl::Create(parent, id);
}

void LVideoDisplayControlBase::ReleasePictures() {
  // The picture is built over the two buffers released next, so it goes first.
  m_scaledPicture = QImage();
  m_scaled.Reset();
  m_scaledConverted.Reset();
  m_scaledCurrent = false;
  m_scaledDirect = false;
  m_composition.Reset();
  m_converted.Reset();
  // The next GPU paint must upload the frame again rather than rely on the texture.
  m_uploadPending = true;
  LVideoFrameMailbox::ReleasePictures();
}

void LVideoDisplayControlBase::OnSize() {
  // Only a mark is set; the next paint works out the rectangle from the size it finds then.
  m_geometryChanged = true;
  Invalidate();
}

void LVideoDisplayControlBase::InvalidateDisplayRect() {
  // Before the first paint no display rectangle is known, so the whole control is repainted.
  if (m_displayRect.IsEmpty())
    Invalidate();
  else
    InvalidateRect(m_displayRect);
}

bool LVideoDisplayControlBase::DrawFrameOnGPU(const LImageBuffer& frame, const LRectangle& display) {
  // The texture keeps the frame until a new one comes.
  if (m_uploadPending || !m_gl.HasFrame()) {
    // On failure m_uploadPending keeps its value, so a pending frame is tried again by the next
    // paint.
    if (!m_gl.UploadFrame(frame)) return false;
    m_uploadPending = false;
  }
  LGPUFitRect fit;
  fit.x = float(display.left);
  fit.y = float(display.top);
  fit.width = float(display.GetWidth());
  fit.height = float(display.GetHeight());
  m_gl.DrawFrame(frame.GetWidth(), frame.GetHeight(), fit);
  return true;
}

void LVideoDisplayControlBase::ScaleFrame(LImageBuffer& destination, const LImageBuffer& source, int width,
                                          int height) {
  if (width < 1 || height < 1) return;
  if (!destination.Allocate(LImageFormat(source.GetPixelFormat(), width, height))) return;
  // The control's own scaler goes first and writes opaque pixels itself. Other formats and GPU
  // buffers take the general scaler below.
  if (!destination.IsOnGPU() && destination.GetPixelFormat() == kLPixelFormatBGRA32 && destination.GetWritableData() &&
      ScaleFrameToPixels(destination.GetWritableData(), destination.GetStride(), source, width, height))
    return;
  if (!LImageBufferScaleInto(destination, source, &m_scaler)) {
    // Releasing the buffer lets ScaledPicture see that there is no usable result.
    destination.Release();
    return;
  }
  if (destination.GetPixelFormat() != kLPixelFormatBGRA32 || destination.IsOnGPU()) return;
  uint8_t* data = destination.GetWritableData();
  // The general scaler's alpha is replaced, so 0x00102030 becomes 0xFF102030; otherwise such a
  // pixel could be blended as transparent. Without data the loop does not run.
  for (int y = 0; data && y < height; ++y) {
    uint32_t* row = reinterpret_cast<uint32_t*>(data + uint64_t(y) * destination.GetStride());
    for (int x = 0; x < width; ++x) row[x] |= 0xFF000000u;
  }
}

bool LVideoDisplayControlBase::ScaleFrameToPixels(uint8_t* pixels, size_t stride, const LImageBuffer& source, int width,
                                                  int height) {
  // B,G,R,A frames in memory: our own bilinear rows, which paint opaque
  // pixels (alpha carries nothing in a live picture; screen grabs leave it
  // 0).
  if (!pixels || width < 1 || height < 1 || source.GetPixelFormat() != kLPixelFormatBGRA32 || source.IsOnGPU() ||
      !source.GetData() || source.GetWidth() < 1 || source.GetHeight() < 1)
    return false;
  m_displayScaler.Scale(source.GetData(), source.GetWidth(), source.GetHeight(), source.GetStride(), pixels, width,
                        height, stride);
  return true;
}

void LVideoDisplayControlBase::ComputeDisplayRect(LRectangle& out, int W, int H, int w, int h) {
  LVideoDisplayFitRect(out, W, H, w, h);
}

void LVideoDisplayControlBase::PaintNoFrame(LPaintContext& context) {
  if (QPainter* painter = context.GetPainter()) {
    const LRectangle r = context.GetPaintRect();
    painter->fillRect(QRect(r.left, r.top, r.GetWidth(), r.GetHeight()), QColor(0, 0, 0, 255));
  }
}

void LVideoDisplayControlBase::PaintBorders(LPaintContext& context, const LRectangle& D, const LRectangle& A) {
  QPainter* painter = context.GetPainter();
  if (!painter) return;
  const int W = GetWidth(), H = GetHeight();
  // The repaint area is cut to the control, and each strip below is cut to this area in turn, so
  // nothing outside the request is filled.
  const LRectangle area(std::max(0, A.left), std::max(0, A.top), std::min(W, A.right), std::min(H, A.bottom));
  const auto fill = [&](int l, int t, int r, int b) {
    l = std::max(l, area.left), t = std::max(t, area.top), r = std::min(r, area.right), b = std::min(b, area.bottom);
    if (r > l && b > t) painter->fillRect(QRect(l, t, r - l, b - t), QColor(0, 0, 0, 255));
  };
  // A fitted picture touches two opposite edges, so normally one pair of strips is drawn. For a
  // display of 120..840 in a width of 960 these are 0..120 and 840..960.
  if (D.left > 0) fill(0, 0, D.left, H);
  if (D.right < W) fill(D.right, 0, W, H);
  if (D.top > 0) fill(0, 0, W, D.top);
  if (D.bottom < H) fill(0, D.bottom, W, H);
}

void LVideoDisplayControlBase::OnPaint(LPaintContext& context) {
  if (!LVideoFrameMailbox::IsEnabled()) return;
  // A new frame may differ in size, so the layout is marked as changed as well; that mark is also
  // what discards the old scaled picture below.
  if (TakePending()) m_geometryChanged = m_uploadPending = true;
  m_lastPaintInPlace = false;
  const int W = GetWidth(), H = GetHeight();
  const LRectangle area = context.GetPaintRect();
  if (!m_current.IsValid() || m_current.GetWidth() == 0 || m_current.GetHeight() == 0) {
    // With no frame the whole control counts as display, so a later InvalidateDisplayRect covers
    // all of it.
    m_displayRect = LRectangle(0, 0, W, H);
    m_lastPaintGPU = false;
    PaintNoFrame(context);
    return;
  }
  if (m_current.GetPixelFormat() < 0) return;
  if (m_geometryChanged) {
    ComputeDisplayRect(m_displayRect, W, H, m_current.GetWidth(), m_current.GetHeight());
    // Both flags describe the previous frame or size and must fall together, or the CPU path would
    // draw an outdated picture.
    m_scaledCurrent = m_scaledDirect = false;
  }
  // Any failure on the GPU path returns false, and the same paint is then done on the CPU.
  m_lastPaintGPU = m_gpuAllowed && PaintOnGPU(context, area);
  if (!m_lastPaintGPU) PaintOnCPU(context, area);
}

bool LVideoDisplayControlBase::PaintOnGPU(LPaintContext& context, const LRectangle& area) {
  QPainter* painter = context.GetPainter();
  if (!painter || m_glFailed) return false;
  // Only a failed Create rules out the GPU for later paints; the failures below affect just the
  // current one.
  if (!m_gl.Create()) {
    m_glFailed = true;  // not tried again for every frame
    return false;
  }
  const int W = GetWidth(), H = GetHeight();
  if (!m_gl.Begin(W, H)) return false;
  if (!DrawFrameOnGPU(m_current, m_displayRect)) {
    (void)m_gl.End();  // the CPU path paints instead
    return false;
  }
  // If the composition cannot be allocated, the frame is shown without its overlay.
  if (HasOverlay() && m_composition.Allocate(LImageFormat(kLPixelFormatBGRA32, W, H))) {
    m_composition.ClearToBlack();  // transparent: the frame shows through
    {
      // The inner block ends the painting before the composition is handed to DrawOverlay.
      LImageBufferPaintContext overlay(m_composition);
      PaintOverlay(overlay.paint, m_displayRect, LRectangle(0, 0, W, H));
    }
    (void)m_gl.DrawOverlay(m_composition);  // without it the picture still shows
  }
  if (!m_gl.End()) return false;
  // Cleared only once the GPU has finished; after an earlier failure the CPU path clears it.
  m_geometryChanged = false;
  const QImage picture = LImageBufferWrapForReading(m_gl.GetPicture(), m_converted, true);
  if (picture.isNull()) return false;
  const QRect r(area.left, area.top, area.GetWidth(), area.GetHeight());
  // Source and target are the same rectangle, since the picture has the control's size: only the
  // repaint area is copied, unscaled.
  painter->drawImage(r, picture, r);
  return true;
}

void LVideoDisplayControlBase::PaintOnCPU(LPaintContext& context, const LRectangle& area) {
  QPainter* painter = context.GetPainter();
  if (!painter) return;
  const LRectangle& D = m_displayRect;
  m_geometryChanged = false;
  // When the repaint area lies within the display rectangle there are no borders to draw.
  const bool inside = area.left >= D.left && area.top >= D.top && area.right <= D.right && area.bottom <= D.bottom;
  // The part of the picture to repaint; it is empty when only a border was exposed.
  const LRectangle part(std::max(area.left, D.left), std::max(area.top, D.top), std::min(area.right, D.right),
                        std::min(area.bottom, D.bottom));
  if (!HasOverlay()) {
    if (!inside) PaintBorders(context, D, area);
    if (part.IsEmpty()) return;
    // The first paint of a new frame (or layout) over the whole display
    // rectangle: scaled where it shows. Later paints draw the display
    // image, scaled once when the first of them comes.
    size_t stride = 0;
    // Only a repaint of the entire display rectangle qualifies, because the scaler writes the
    // whole picture and not a part of it.
    if (!m_scaledCurrent && !m_scaledDirect && part == D) {
      if (uint8_t* pixels = DirectPixels(*painter, D, stride))
        if (ScaleFrameToPixels(pixels, stride, m_current, D.GetWidth(), D.GetHeight())) {
          m_scaledDirect = m_lastPaintInPlace = true;
          return;
        }
    }
    // The scaled picture starts at the display rectangle's corner, hence the subtraction: with
    // D.left = 120, a part starting at 200 reads from column 80.
    const QImage& scaled = ScaledPicture();
    if (!scaled.isNull())
      painter->drawImage(QPoint(part.left, part.top), scaled,
                         QRect(part.left - D.left, part.top - D.top, part.GetWidth(), part.GetHeight()));
    return;
  }
  const QImage& scaled = ScaledPicture();
  const int W = GetWidth(), H = GetHeight();
  // Picture, borders and overlay are put together off screen and reach the window in one copy, so
  // no half-drawn state shows.
  if (!m_composition.Allocate(LImageFormat(kLPixelFormatBGRA32, W, H))) return;
  {
    // The block ends the painting on the composition before its pixels are read below.
    LImageBufferPaintContext composition(m_composition);
    QPainter* target = composition.paint.GetPainter();
    if (!target) return;
    if (!scaled.isNull() && !part.IsEmpty())
      target->drawImage(QPoint(part.left, part.top), scaled,
                        QRect(part.left - D.left, part.top - D.top, part.GetWidth(), part.GetHeight()));
    if (!inside) PaintBorders(composition.paint, D, area);
    // The overlay goes last so that neither the picture nor the borders cover it.
    PaintOverlay(composition.paint, D, area);
  }
  const QImage picture = LImageBufferWrapForReading(m_composition, m_converted, true);
  if (!picture.isNull()) {
    const QRect r(area.left, area.top, area.GetWidth(), area.GetHeight());
    // Just the repaint area is copied out, so whatever the overlay drew beyond it does not reach
    // the window.
    painter->drawImage(r, picture, r);
  }
}

const QImage& LVideoDisplayControlBase::ScaledPicture() {
  const LRectangle& D = m_displayRect;
  if (!m_scaledCurrent) {
    // The old picture is dropped before its buffer is written again.
    m_scaledPicture = QImage();
    ScaleFrame(m_scaled, m_current, D.GetWidth(), D.GetHeight());
    // Set even when scaling failed, so a failure is not repeated on every repaint of the same
    // frame. Callers then get a null picture and must check for it.
    m_scaledCurrent = true;
    // ScaleFrame can return early and leave an older buffer in place, for example for a display
    // rectangle of no height; the size check rejects it.
    if (m_scaled.IsValid() && m_scaled.GetWidth() == D.GetWidth() && m_scaled.GetHeight() == D.GetHeight())
      m_scaledPicture = LImageBufferWrapForReading(m_scaled, m_scaledConverted, true);
  }
  return m_scaledPicture;
}
