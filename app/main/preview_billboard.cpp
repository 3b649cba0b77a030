// Reports the live preview's place to the screen capture's billboard.
#include "app/main/preview_billboard.h"

#include <QEvent>
#include <QObject>
#include <QPoint>
#include <QPointer>
#include <QWidget>

#include "gui/window/geometry.h"
#include "media/video/billboard.h"

namespace {

// Filters the events of both the preview and its window, because moving the window sends the
// preview no Move of its own.
class PreviewBillboardWatch : public QObject {
 public:
  // When the preview is itself the window, one filter is enough. The first report is made here,
  // without waiting for an event.
  explicit PreviewBillboardWatch(QWidget* preview) : m_preview(preview), m_top(preview->window()) {
    m_preview->installEventFilter(this);
    if (m_top && m_top != m_preview) m_top->installEventFilter(this);
    Report();
  }
  ~PreviewBillboardWatch() override {
    if (m_preview) m_preview->removeEventFilter(this);
    if (m_top) m_top->removeEventFilter(this);
    LReportBillboardViewState(LBillboardViewState());
  }
  PreviewBillboardWatch(const PreviewBillboardWatch&) = delete;
  PreviewBillboardWatch& operator=(const PreviewBillboardWatch&) = delete;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    switch (event->type()) {
      case QEvent::Move:
      case QEvent::Resize:
      case QEvent::Show:
      case QEvent::Hide:
      case QEvent::ShowToParent:
      case QEvent::HideToParent:
      case QEvent::WindowStateChange:
        Report();
        break;
      default:
        break;
    }
    // The event is only observed: the base class returns false, so it still reaches its widget.
    return QObject::eventFilter(watched, event);
  }

 private:
  void Report() {
    if (!m_preview || !m_top) return;
    LBillboardViewState state;
    state.windowVisible = m_top->isVisible();
    state.miniaturizing = m_top->isMinimized();
    // Visibility is asked relative to the window, so a hidden window alone does not mark the view
    // as hidden.
    state.viewHidden = !m_preview->isVisibleTo(m_top);
    const QPoint corner = m_preview->mapToGlobal(QPoint(0, 0));
    // The input is corner and size, the result edges: a 640 by 360 preview at (100, 50) goes in as
    // 100, 50, 640, 360.
    const LPixelRect r = LScreenRectToPixels(
        LPointRect{double(corner.x()), double(corner.y()), double(m_preview->width()), double(m_preview->height())});
    state.rectInPixels = LRectangle(r.left, r.top, r.right, r.bottom);
    // Calling winId() earlier would force the native window into being; until it exists,
    // windowNumber keeps its default.
    if (m_top->testAttribute(Qt::WA_WState_Created)) state.windowNumber = int32_t(m_top->winId());
    LReportBillboardViewState(state);
  }

  // These become null when Qt destroys the widgets, which may happen before the watch ends.
  QPointer<QWidget> m_preview;
  QPointer<QWidget> m_top;
};

}  // namespace

std::unique_ptr<QObject> MovraFollowPreviewForBillboard(QWidget* preview) {
  if (!preview) return nullptr;
  return std::make_unique<PreviewBillboardWatch>(preview);
}
