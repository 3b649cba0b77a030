/*
 * Runs a one-shot screen pick through an invisible widget, and reads single screen pixels. Open
 * shows the widget and TryGrab repeats on a timer until the grab holds. A button release or Escape
 * then takes its callback out, ends the session through Cancel and calls the owner last.
 */
#include "gui/paint/eyedropper.h"

#include <QCursor>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPixmap>
#include <QTimer>
#include <QWindow>

#include "gui/paint/gui_image.h"
#include "media/image/image_buffer.h"
#include "media/video/screen_capture.h"
#include "media/video/screen_geometry.h"

LScreenEyedropper::LScreenEyedropper(std::function<void(QPointF global)> picked, std::function<void()> closed)
    : QWidget(nullptr, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint),
      m_picked(std::move(picked)),
      m_closed(std::move(closed)) {
  // Closing deletes the object, so the pointer returned by Open must not be used after that.
  setAttribute(Qt::WA_DeleteOnClose);
  // A modal session of its own, so that a modal dialog under it does not
  // block it.
  setWindowModality(Qt::ApplicationModal);
  setWindowOpacity(0);
  setGeometry(0, 0, 1, 1);
}

LScreenEyedropper::~LScreenEyedropper() {
  if (m_closed) m_closed();
}

LScreenEyedropper* LScreenEyedropper::Open(std::function<void(QPointF global)> picked, std::function<void()> closed) {
  auto* window = new LScreenEyedropper(std::move(picked), std::move(closed));
  window->show();
  // A grab of a window the window system has not mapped yet is refused.
  window->TryGrab(50);
  return window;
}

void LScreenEyedropper::Cancel() {
  // Both callbacks are cleared before closing, because the destructor would otherwise call
  // m_closed.
  m_picked = nullptr;
  m_closed = nullptr;
  releaseMouse();
  releaseKeyboard();
  close();
}

// An empty m_picked means the session has ended. Starting from 50, retries 20 ms apart go on for
// about a second.
void LScreenEyedropper::TryGrab(int attempts) {
  if (!m_picked) return;
  if (windowHandle() && windowHandle()->isExposed()) {
    LGuiCocoaImage image;
    QCursor cursor(Qt::CrossCursor);
    if (image.LoadResourceAnyType("340")) cursor = QCursor(QPixmap::fromImage(image.GetImage()), 1, 22);
    grabMouse(cursor);
    grabKeyboard();
    if (QWidget::mouseGrabber() == this) return;
  }
  if (attempts > 0) QTimer::singleShot(20, this, [this, attempts] { TryGrab(attempts - 1); });
}

void LScreenEyedropper::mouseReleaseEvent(QMouseEvent* event) {
  // Taken out first because Cancel clears the member; the owner is called once the grabs are
  // released.
  std::function<void(QPointF)> picked = std::move(m_picked);
  const QPointF global = event->globalPosition();
  Cancel();
  if (picked) picked(global);
}

void LScreenEyedropper::keyPressEvent(QKeyEvent* event) {
  if (event->key() != Qt::Key_Escape) return;
  std::function<void()> closed = std::move(m_closed);
  Cancel();
  if (closed) closed();
}

bool LSampleScreenPixel(int x, int y, LGuiColor& colour) {
  const LRectangle point(x, y, x + 1, y + 1);
  bool shown = false;
  for (const LCaptureScreen& screen : LGetCaptureScreens()) {
    LRectangle common = screen.rect;
    shown = shown || common.Intersect(point);
  }
  LImageBuffer pixel;
  if (!shown || !LGrabRectFromScreens(point, pixel) || !pixel.IsValid() ||
      pixel.GetPixelFormat() != kLPixelFormatBGRA32 || pixel.GetWidth() < 1 || pixel.GetHeight() < 1)
    return false;
  // The bytes lie in the order B, G, R, A, so red is read from index 2.
  const uint8_t* p = pixel.GetData();
  colour = LGuiColor::FromBytes(p[2], p[1], p[0]);
  return true;
}
