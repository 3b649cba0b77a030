/*
 * Shows incoming video frames in a painted control. WriteFrameToRing stores a frame, possibly on a
 * capture thread, and asks for a repaint; OnPaint then draws the newest stored frame through m_gl
 * and paints the picture it gets back. The two sides meet in m_ring and in the m_accepting flag,
 * which painting clears while the window is off screen and sets again once it is back. Creation
 * and deletion are steered to the main thread.
 */
#include "gui/video/video_render_gl_control.h"

#include <QGuiApplication>
#include <QEvent>
#include <QPainter>
#include <QWidget>

#include "core/threads/main_queue.h"
#include "gui/paint/image_buffer_paint.h"
#include "gui/window/window.h"
#include "media/video/main_thread_sink_proxy.h"

namespace {

// Without a main queue there is no other thread to hand work to, so the caller counts as the main
// thread.
bool OnMainThread() {
  const LMainQueue* queue = LGetCurrentMainQueue();
  return !queue || queue->IsQueueThread();
}

}  // namespace

// Paints the renderer again when its window comes back from being
// minimised: a paint that found it off screen stopped the frames, and only
// a paint that finds it on screen lets them in again.
class LVideoRenderWindowWatch : public QObject {
 public:
  explicit LVideoRenderWindowWatch(LVideoRenderOpenGLControlHandler* renderer) : m_renderer(renderer) {}
  bool eventFilter(QObject* watched, QEvent* event) override {
    const QEvent::Type type = event->type();
    // An event filter runs before the window handles the event, so the repaint is queued to run
    // once the new state is in place.
    if (type == QEvent::WindowStateChange || type == QEvent::Show || type == QEvent::Expose)
      QMetaObject::invokeMethod(
          this, [this] { m_renderer->RequestRepaint(); }, Qt::QueuedConnection);
    return QObject::eventFilter(watched, event);
  }

 private:
  LVideoRenderOpenGLControlHandler* m_renderer;
};

LVideoRenderOpenGLControlHandler::LVideoRenderOpenGLControlHandler(LWindow* window, int id,
                                                                   const LVideoDisplaySinkCallbackInterWins& ids,
                                                                   const LVideoFormat& format)
    : m_ids(ids) {
  if (LPaintControl::Create(window, id) && GetView()) {
    SetOpaque(true);
    m_windowWatch = std::make_unique<LVideoRenderWindowWatch>(this);
    // The filter sits on the top-level window because minimising is reported there, not to the
    // view inside it.
    GetView()->window()->installEventFilter(m_windowWatch.get());
  }
  // The sink takes B,G,R,A pictures of the format's size, rows packed.
  LVideoFormat own = format;
  own.SetImageFormat(LImageFormat(kLPixelFormatBGRA32, format.GetWidth(), format.GetHeight()));
  own.SetPixelAspect(format.GetPixelAspect());
  SetFormat(own);
  (void)m_ring.SetFormat(own.GetImageFormat());
  // A failure here leaves the control usable: OnPaint skips GL and fills with black.
  m_glReady = m_gl.Create();
  if (!m_glReady) SetError(kVideoRenderErrorNoGL);
}

LVideoRenderOpenGLControlHandler::~LVideoRenderOpenGLControlHandler() {
  ThreadQueuedNotifyDestroy();
  m_windowWatch.reset();  // leaves the window's filters and drops queued repaints
  m_gl.Destroy();
  LPaintControl::Destroy();
}

void LVideoRenderOpenGLControlHandler::OnLastRelease() {
  // The control lives with its view on the main thread.
  if (OnMainThread() || !LPostToMainQueue([this] { delete this; })) delete this;
}

bool LVideoRenderOpenGLControlHandler::WriteFrameToRing(const LVideoFrame& frame) {
  // A dropped frame still answers true, so the writer does not take a minimised window for a
  // failing sink.
  if (!m_accepting.load(std::memory_order_acquire)) return true;
  if (m_ring.Write(frame)) m_lastFrameTime = frame.GetTime();
  // Another thread wakes the main thread; the main thread repaints at once.
  if (OnMainThread())
    RequestRepaint();
  else
    PostQueueNotify();
  return true;
}

void LVideoRenderOpenGLControlHandler::RequestRepaint() {
  if (IsVisible()) Invalidate();
}

void LVideoRenderOpenGLControlHandler::OnSize() { Invalidate(); }

void LVideoRenderOpenGLControlHandler::OnVisibilityChanged(bool shown) {
  if (shown) OnSize();
}

void LVideoRenderOpenGLControlHandler::Send(int slot) {
  // The slot is not range-checked; it must be an index into the 16 ids.
  const int id = m_ids.ids[slot];
  if (id != -1) (void)SendParentMessage(id, 0, 0);  // a parent without a handler ignores it
}

void LVideoRenderOpenGLControlHandler::OnLButtonDown(int x, int y) {
  (void)x, (void)y;
  // A left click with Control held is the right click.
  Send((QGuiApplication::keyboardModifiers() & Qt::MetaModifier) ? 2 : 0);
}

void LVideoRenderOpenGLControlHandler::OnPaint(LPaintContext& context) {
  // Leaving here also skips the message of slot 14, so the parent hears nothing of paints made off
  // screen.
  if (!GetParent() || !LIsWindowOnScreen(GetParent()->GetHandle())) {
    m_accepting.store(false, std::memory_order_release);
    return;
  }
  // Set before the visibility test, so a hidden control in a window on screen goes on taking
  // frames and has a recent one when it is shown.
  m_accepting.store(true, std::memory_order_release);
  if (!IsVisible()) return;
  QPainter* painter = context.GetPainter();
  if (!painter) return;
  const int W = GetWidth(), H = GetHeight();
  const LRectangle area = context.GetPaintRect();
  const QRect r(area.left, area.top, area.GetWidth(), area.GetHeight());
  bool drawn = false;
  if (m_glReady && m_gl.Begin(W, H)) {
    // With no stored frame or a failed upload the pass still runs: it draws the texture's last
    // frame, or stays black if there never was one. The slot's lock covers both the upload and the
    // reading of its time.
    if (LLockedVideoFrame* latest = m_ring.GetLatest()) {
      std::lock_guard<std::recursive_mutex> lock(latest->GetLock());
      if (m_gl.UploadFrame(latest->GetFrame().GetImage())) m_lastDrawnTime = latest->GetFrame().GetTime();
    }
    const LVideoFormat& format = GetFormat();
    const LRational aspect = format.GetPixelAspect();
    // An unset or negative aspect counts as square pixels, which also avoids dividing by zero.
    const double pixelAspect =
        aspect.numerator > 0 && aspect.denominator > 0 ? double(aspect.numerator) / aspect.denominator : 1.0;
    // For 1920 x 1080 in a 1000 x 700 view the scale is 1000 / 1920, so the quad is 562.5 high and
    // starts at y (700 - 562.5) / 2 = 68.75. It is kept unrounded.
    m_lastQuad = LGPUDisplayAspectFit(format.GetWidth(), format.GetHeight(), pixelAspect, W, H);
    m_gl.DrawFrame(format.GetWidth(), format.GetHeight(), m_lastQuad);
    drawn = m_gl.End();
  }
  LImageBuffer converted;
  const QImage picture = drawn ? LImageBufferWrapForReading(m_gl.GetPicture(), converted, true) : QImage();
  if (picture.isNull()) {
    painter->fillRect(r, QColor(0, 0, 0, 255));
  } else {
    // The picture has the view's size, so the same rectangle serves as target and source and
    // nothing is scaled.
    painter->drawImage(r, picture, r);
    // Counts paints, not distinct frames: repainting the same frame adds one again, while a black
    // pass before the first frame adds none.
    if (m_gl.HasFrame()) ++m_drawnFrames;
  }
  Send(14);
}

LVideoSinkPtr CreateOpenGLDisplaySink(LWindow* window, int id, const LVideoFormat& format,
                                      const LVideoDisplaySinkCallbackInterWins& ids) {
  if (OnMainThread()) return LVideoSinkPtr(new LVideoRenderOpenGLControlHandler(window, id, ids, format));
  LVideoFormat own = format;
  own.SetImageFormat(LImageFormat(kLPixelFormatBGRA32, format.GetWidth(), format.GetHeight()));
  own.SetPixelAspect(format.GetPixelAspect());
  // The builder runs on the main thread, perhaps after this call has returned, so it holds copies
  // of format and ids. The window is held by pointer only and must still exist then. The proxy
  // gets the B,G,R,A format up front, matching what the renderer will announce.
  return LVideoSinkPtr(new LMainThreadVideoSinkProxy(own, [window, id, format, ids] {
    return LVideoSinkPtr(new LVideoRenderOpenGLControlHandler(window, id, ids, format));
  }));
}
