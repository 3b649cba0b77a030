/*
 * Puts a toolkit view inside a Qt scroll area and lets a companion object drive it in device
 * pixels. Create or Attach binds the two, after which each holds a plain pointer to the other
 * until Detach clears both. Sizes and positions are divided by the window's backing scale on the
 * way into Qt and multiplied by it on the way out. Scroll-bar movement travels back through the
 * companion's OnScroll and then to the window of the document view. Before binding, the
 * companion's calls change nothing and its queries give zero or false.
 */
#include "gui/window/scroll_view.h"

#include <QApplication>
#include <QScrollBar>
#include <QStyle>
#include <QWheelEvent>
#include <algorithm>
#include <cmath>

#include "gui/window/control_commands.h"
#include "gui/window/geometry.h"
#include "gui/window/views.h"
#include "gui/window/window.h"

LCustomCocoaScrollView::LCustomCocoaScrollView(const LPointRect& frame, int64_t controlId, QWidget* parent)
    : QScrollArea(parent) {
  LSetViewTag(this, controlId);
  setProperty("movraScrollView", true);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  // The companion sets the document's size itself; with true, Qt would resize the document to fit
  // the viewport.
  setWidgetResizable(false);
  setFrameShape(QFrame::NoFrame);
  m_corner = new QWidget(this);
  m_corner->hide();
  setCornerWidget(m_corner);
  LSetViewFramePoints(this, frame);
  QObject::connect(horizontalScrollBar(), &QScrollBar::valueChanged, this, [this](int) { BoundsDidChange(); });
  QObject::connect(verticalScrollBar(), &QScrollBar::valueChanged, this, [this](int) { BoundsDidChange(); });
  // A range changes when the document or the viewport changes size, which can make a bar needed or
  // not, so the corner is checked again.
  QObject::connect(horizontalScrollBar(), &QScrollBar::rangeChanged, this, [this](int, int) { UpdateCorner(); });
  QObject::connect(verticalScrollBar(), &QScrollBar::rangeChanged, this, [this](int, int) { UpdateCorner(); });
}

void LCustomCocoaScrollView::setSubView(QWidget* view) {
  // QScrollArea takes ownership of the view and deletes a different document it held before, so
  // pointers to the old one must not be used afterwards.
  setWidget(view);
  setProperty("movraDocument", QVariant::fromValue(view));
  m_hasSubView = view != nullptr;
}

void LCustomCocoaScrollView::setToolkitEnabled(bool enabled) {
  if (QWidget* document = widget()) document->setEnabled(enabled);
  horizontalScrollBar()->setEnabled(enabled);
  verticalScrollBar()->setEnabled(enabled);
}

// Without a document the answer is true, whatever the state of the bars.
bool LCustomCocoaScrollView::isToolkitEnabled() const { return widget() ? widget()->isEnabled() : true; }

void LCustomCocoaScrollView::enableDarkTheme(bool dark) {
  QPalette palette = viewport()->palette();
  palette.setColor(QPalette::Window, dark ? QColor(75, 75, 75) : QColor(255, 255, 255));
  viewport()->setPalette(palette);
  // A palette colour shows only when the widget fills its own background.
  viewport()->setAutoFillBackground(true);
  QPalette corner = m_corner->palette();
  corner.setColor(QPalette::Window, dark ? QColor(48, 48, 48) : QApplication::palette().color(QPalette::Window));
  m_corner->setPalette(corner);
  m_corner->setAutoFillBackground(true);
  setProperty("movraDark", dark);
}

void LCustomCocoaScrollView::wheelEvent(QWheelEvent* event) {
  if (m_ignoreScrollWheel) {
    // The enclosing scroll view or window takes the wheel.
    event->ignore();
    return;
  }
  QScrollArea::wheelEvent(event);
}

void LCustomCocoaScrollView::resizeEvent(QResizeEvent* event) {
  QScrollArea::resizeEvent(event);
  UpdateCorner();
}

void LCustomCocoaScrollView::UpdateCorner() {
  // A maximum above 0 means that direction has something to scroll; the corner is needed only when
  // both do.
  const bool both = horizontalScrollBar()->maximum() > 0 && verticalScrollBar()->maximum() > 0;
  m_corner->setVisible(both);
}

void LCustomCocoaScrollView::BoundsDidChange() {
  // The back pointer is null until the companion is bound and again after Detach, while the bars
  // can still change value.
  if (!m_scrollView || !m_scrollView->GetScrollView() || !m_scrollView->GetDocumentView()) return;
  // isVisible is also false while a parent is hidden, so scrolling a hidden view moves the bars
  // without reaching OnScroll.
  const bool showing = verticalScrollBar()->isVisible() || horizontalScrollBar()->isVisible();
  if (!showing) return;
  m_scrollView->OnScroll();
  if (LWindow* window = LWindowFromHandle(m_scrollView->GetDocumentView())) window->NotifyScrolled();
}

// The search stops at the nearest enclosing scroll view. A view nested deeper inside its document
// gets null; outer scroll views are not tried.
QWidget* LScrollViewOfContent(QWidget* contentView) {
  for (QWidget* v = contentView ? contentView->parentWidget() : nullptr; v; v = v->parentWidget()) {
    if (auto* scroll = dynamic_cast<LCustomCocoaScrollView*>(v))
      return scroll->widget() == contentView ? scroll : nullptr;
  }
  return nullptr;
}

// --- companion ---

double LScrollView::Scale() const { return m_window ? m_window->GetBackingScale() : 1.0; }

// Binds only once; a bound companion ignores the call. A scroll view already in the window under
// this id is adopted if its document is a toolkit view. Otherwise a new one covering the whole
// window is made: an id below 1 gets a blank document at once, any other id has none until
// SetDocument is called.
void LScrollView::Create(LWindow* window, int32_t id) {
  if (m_scrollView || m_documentView || !window || !window->GetHandle()) return;
  m_window = window;
  auto* existing = dynamic_cast<LCustomCocoaScrollView*>(LGetDlgItem(window->GetHandle(), id));
  if (existing && existing->hasSubView() && dynamic_cast<LCocoaViewBase*>(existing->documentView())) {
    m_scrollView = existing;
    m_documentView = existing->documentView();
    existing->setLkitScrollView(this);
    return;
  }
  const LPointRect frame = LGetViewFramePoints(window->GetHandle());
  m_scrollView = new LCustomCocoaScrollView(LPointRect{0, 0, frame.width, frame.height}, id, window->GetHandle());
  m_scrollView->setLkitScrollView(this);
  // Qt keeps a child added to an already visible parent hidden until it is shown explicitly.
  m_scrollView->show();
  if (id < 1) SetDocument(0);
}

void LScrollView::SetDocument(int32_t id) {
  if (!m_window || !m_scrollView) return;
  QWidget* view = nullptr;
  if (id < 1) {
    view = new LCocoaPaintControlImpl(LPointRect{0, 0, 500, 30}, id, m_window, nullptr);
  } else {
    // The control is looked up in the window and then moved into the scroll view. If no toolkit
    // view has this id, the current document stays.
    view = dynamic_cast<LCocoaViewBase*>(LGetDlgItem(m_window->GetHandle(), id));
    if (!view) return;
  }
  m_scrollView->setSubView(view);
  m_documentView = view;
}

// Binds to an existing pair only if the scroll view is a direct child of the window and
// documentView is its current document and a toolkit view. A mismatch is silent: GetScrollView
// stays null.
void LScrollView::Attach(LWindow* window, LCustomCocoaScrollView* scrollView, QWidget* documentView) {
  if (m_scrollView || m_documentView || !window || !scrollView) return;
  if (scrollView->parentWidget() != window->GetHandle() || !scrollView->hasSubView()) return;
  if (scrollView->documentView() != documentView || !dynamic_cast<LCocoaViewBase*>(documentView)) return;
  m_window = window;
  m_scrollView = scrollView;
  m_documentView = documentView;
  scrollView->setLkitScrollView(this);
}

void LScrollView::Detach() {
  if (m_scrollView) {
    // deleteLater leaves the view alive until the event loop runs, so the back pointer is cleared
    // first and late scroll signals find no companion. The document view is its child and is
    // destroyed with it.
    m_scrollView->setLkitScrollView(nullptr);
    m_scrollView->hide();
    m_scrollView->deleteLater();
  }
  m_window = nullptr;
  m_scrollView = nullptr;
  m_documentView = nullptr;
}

void LScrollView::SetFrame(int32_t x, int32_t y, int32_t width, int32_t height) {
  if (!m_window || !m_scrollView) return;
  m_window->SetViewFrame(m_scrollView, x, y, width, height);
  if (m_documentView) {
    const double s = Scale();
    // The document is never made smaller than the frame: a 300-pixel document in a 500-pixel frame
    // at scale 2 becomes 250 points wide.
    LSetViewFramePoints(m_documentView,
                        {0, 0, std::max(m_documentWidth, width) / s, std::max(m_documentHeight, height) / s});
  }
  Redraw();
}

void LScrollView::SetDocumentSize(int32_t width, int32_t height) {
  if (!m_window || !m_scrollView) return;
  // Kept even when there is no document yet, because SetFrame uses these sizes later.
  m_documentWidth = width;
  m_documentHeight = height;
  if (m_documentView) {
    const double s = Scale();
    // A document smaller than the visible area is stretched to fill it. The
    // visible area is what the scroll bars the document needs leave free.
    const QSize area = m_scrollView->maximumViewportSize();
    const int bar = m_scrollView->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, m_scrollView);
    const double w = width / s;
    const double h = height / s;
    // One bar can make the other necessary. With an area of 200 x 100, a bar of 15 and a document
    // of 210 x 90, the width needs a horizontal bar; that leaves a height of 85, so a vertical bar
    // is needed too.
    bool vertical = h > area.height();
    const bool horizontal = w > area.width() - (vertical ? bar : 0);
    if (horizontal && !vertical) vertical = h > area.height() - bar;
    const double contentWidth = area.width() - (vertical ? bar : 0);
    const double contentHeight = area.height() - (horizontal ? bar : 0);
    LSetViewFramePoints(m_documentView, {0, 0, std::max(w, contentWidth), std::max(h, contentHeight)});
  }
  Redraw();
}

void LScrollView::Redraw() {
  if (!m_scrollView) return;
  m_scrollView->update();
  m_scrollView->viewport()->update();
  if (m_documentView) m_documentView->update();
}

void LScrollView::GetViewRect(int32_t& x, int32_t& y, int32_t& width, int32_t& height) const {
  x = y = width = height = 0;
  if (!m_window || !m_scrollView) return;
  const LPointRect frame = LGetViewFramePoints(m_scrollView);
  const double s = Scale();
  // Adding 0.5 before the cast rounds to the nearest pixel: 15.6 becomes 16.
  x = static_cast<int32_t>(frame.x * s + 0.5);
  // The toolbar height is already in pixels, so it is added after scaling.
  y = static_cast<int32_t>(frame.y * s + 0.5) + LGetWindowToolbarHeightInPixels(m_window->GetHandle());
  width = static_cast<int32_t>(frame.width * s + 0.5);
  height = static_cast<int32_t>(frame.height * s + 0.5);
}

bool LScrollView::HasVisibleVerticalScroller() const {
  // Compares sizes in Qt units, so no scale is needed, and does not ask whether the bar widget is
  // shown.
  return m_window && m_scrollView && m_documentView && m_scrollView->viewport()->height() < m_documentView->height();
}

bool LScrollView::HasVisibleHorizontalScroller() const {
  return m_window && m_scrollView && m_documentView && m_scrollView->viewport()->width() < m_documentView->width();
}

void LScrollView::ScrollTo(int32_t x, int32_t y) {
  if (!m_window || !m_scrollView) return;
  const double s = Scale();
  // setValue limits the position to the bar's range. Each bar that moves sends its own signal, so
  // a diagonal scroll can call OnScroll twice.
  m_scrollView->horizontalScrollBar()->setValue(static_cast<int>(std::lround(x / s)));
  m_scrollView->verticalScrollBar()->setValue(static_cast<int>(std::lround(y / s)));
}

void LScrollView::ScrollToY(int32_t y) {
  if (!m_window || !m_scrollView) return;
  m_scrollView->verticalScrollBar()->setValue(static_cast<int>(std::lround(y / Scale())));
}

int32_t LScrollView::GetContentWidth() const {
  // maximumViewportSize is the area without any scroll bars, so a visible bar is not subtracted.
  // The product is cut, not rounded: 333 at scale 1.5 gives 499.
  return m_window && m_scrollView ? static_cast<int32_t>(m_scrollView->maximumViewportSize().width() * Scale()) : 0;
}

int32_t LScrollView::GetContentHeight() const {
  return m_window && m_scrollView ? static_cast<int32_t>(m_scrollView->maximumViewportSize().height() * Scale()) : 0;
}
