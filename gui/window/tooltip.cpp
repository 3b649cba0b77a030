/*
 * Measures, draws, places and hides the toolkit's tips. A place number from 0 to 7 selects both
 * the arrow's side and the panel's offset from an anchor point; the move methods try places until
 * the panel fits on the screen, and updateTooltip then applies the result. The view does the
 * measuring and painting, and the panel follows its size. Showing starts a timer and the watches
 * for mouse presses, and hiding stops them again, so the two must stay in balance.
 */
#include "gui/window/tooltip.h"

#include <QApplication>
#include <QEvent>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QPainter>
#include <QPainterPath>
#include <QScreen>
#include <QSocketNotifier>
#include <QTextLayout>
#include <QTextOption>
#include <QToolTip>
#include <QWindow>
#include <cmath>

#include "platform/sys/x11/x11.h"

int LTooltipArrowSideFor(int place) {
  // Indexed by place, in the same order as the offsets in LTooltipOffsetRect; change both
  // together. Place 1 centres the panel below the anchor, so its arrow is on top (1); place 4 is
  // above it, so the arrow is at the bottom (4).
  static const int sides[] = {3, 1, 2, 6, 4, 5, 7, 8};
  return place >= 0 && place < 8 ? sides[place] : 0;
}

QRect LTooltipOffsetRect(int place, QPoint a, QSize s) {
  const int w = s.width(), h = s.height();
  static const struct {
    int dx2, dy2;  // offsets in halves of the width and height
  } offsets[] = {{0, 0}, {-1, 0}, {-2, 0}, {0, -2}, {-1, -2}, {-2, -2}, {0, -1}, {-2, -1}};
  // For place 4, anchor (100, 50) and size 60 x 20, the offsets {-1, -2} give x = 100 - 30 = 70
  // and y = 50 - 20 = 30. A place out of range is treated as 0, with the top left corner on the
  // anchor.
  const auto& o = offsets[place >= 0 && place < 8 ? place : 0];
  return QRect(a.x() + o.dx2 * w / 2, a.y() + o.dy2 * h / 2, w, h);
}

// --- the view ---

LCocoaTooltipView::LCocoaTooltipView(const QString& t, bool isBubble, QWidget* parent)
    : QWidget(parent),
      text(t),
      arrowSide(isBubble ? 1 : 0),
      bubble(isBubble),
      arrowSize(isBubble ? 7 : 0),
      textMargin(isBubble ? 5 : 2),
      cornerRadius(isBubble ? 3 : 0) {
  // A plain tip gets arrow size 0, so the arrow side the panel sets on it later changes neither
  // its size nor the position of its text.
  setFont(QToolTip::font());
  setAttribute(Qt::WA_TranslucentBackground);
}

QSizeF LCocoaTooltipView::sizeText() const {
  if (text.isEmpty()) return {};
  QTextLayout layout(text, font());
  QTextOption option;
  option.setWrapMode(QTextOption::WordWrap);
  layout.setTextOption(option);
  layout.beginLayout();
  qreal height = 0, width = 0;
  for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
    // Each line is wrapped at the maximum width, but the result is only as wide as the widest line
    // really is.
    line.setLineWidth(maxTextWidthPts);
    line.setPosition(QPointF(0, height));
    height += line.height();
    width = std::max(width, line.naturalTextWidth());
  }
  layout.endLayout();
  // Rounded up, so that painting into this size does not wrap the text again.
  return {std::ceil(width), std::ceil(height)};
}

QSizeF LCocoaTooltipView::sizeTextContainer() const {
  if (text.isEmpty()) return {};
  const QSizeF s = sizeText();
  // The margin counts on both sides: in a bubble, text of 100 x 16 gives a box of 110 x 26.
  return {s.width() + 2 * textMargin, s.height() + 2 * textMargin};
}

QSizeF LCocoaTooltipView::getSizeWithArrow(int side) const {
  QSizeF s = sizeTextContainer();
  if (s.isEmpty()) return s;
  // An arrow on an edge adds to one dimension, one at a corner to both. The 110 x 26 box becomes
  // 110 x 33 with the arrow on top and 117 x 33 with it at the top right.
  switch (side) {
    case 1:
    case 4:
      s.rheight() += arrowSize;
      break;
    case 2:
    case 3:
    case 5:
    case 6:
      s.rwidth() += arrowSize, s.rheight() += arrowSize;
      break;
    case 7:
    case 8:
      s.rwidth() += arrowSize;
      break;
    default:
      break;
  }
  return s;
}

void LCocoaTooltipView::setText(const QString& t) {
  text = t;
  // Only repaints; the size stays until relayout runs, which the panel's setText brings about.
  update();
}

void LCocoaTooltipView::setMaxWidthPts(float points) {
  // The limit covers the whole box, so 300 leaves a bubble 290 for text. A value that leaves no
  // room for text is ignored.
  if (points > 2 * textMargin) maxTextWidthPts = points - 2 * textMargin;
}

void LCocoaTooltipView::setFontSizePts(float points) {
  if (points <= 0) return;
  QFont f = font();
  f.setPointSizeF(points);
  setFont(f);
}

void LCocoaTooltipView::relayout() {
  if (text.isEmpty()) return;
  // Uses the current arrow side, which must therefore be set before.
  const QSizeF s = getSize();
  resize(static_cast<int>(std::ceil(s.width())), static_cast<int>(std::ceil(s.height())));
}

void LCocoaTooltipView::paintEvent(QPaintEvent*) {
  if (text.isEmpty()) return;
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const float a = arrowSize;
  const QSizeF box = sizeTextContainer();
  // The box moves right or down only for arrows on the left or top; for sides 4, 5 and 8 the arrow
  // takes the space beyond the box.
  QPointF origin(0, 0);
  if (arrowSide == 1 || arrowSide == 2) origin = {0, a};
  if (arrowSide == 3) origin = {a, a};
  if (arrowSide == 6 || arrowSide == 7) origin = {a, 0};
  // The half-pixel inset puts the one-pixel outline on whole pixels inside the widget.
  const QRectF b = QRectF(origin, box).adjusted(0.5, 0.5, -0.5, -0.5);
  const QRectF r = rect();
  QPainterPath path;
  path.addRoundedRect(b, cornerRadius, cornerRadius);
  // A plain tip also has an arrow side set, so the bubble flag is what keeps the arrow off. Each
  // triangle has its base on the box and its point on the widget's edge.
  if (bubble && arrowSide) {
    QPolygonF t;
    switch (arrowSide) {
      case 1:
        t << QPointF(b.center().x() - a, b.top()) << QPointF(b.center().x(), r.top())
          << QPointF(b.center().x() + a, b.top());
        break;
      case 2:
        t << QPointF(b.right() - a, b.top()) << r.topRight() << QPointF(b.right(), b.top() + a);
        break;
      case 3:
        t << QPointF(b.left(), b.top() + a) << r.topLeft() << QPointF(b.left() + a, b.top());
        break;
      case 4:
        t << QPointF(b.center().x() - a, b.bottom()) << QPointF(b.center().x(), r.bottom())
          << QPointF(b.center().x() + a, b.bottom());
        break;
      case 5:
        t << QPointF(b.right(), b.bottom() - a) << r.bottomRight() << QPointF(b.right() - a, b.bottom());
        break;
      case 6:
        t << QPointF(b.left() + a, b.bottom()) << r.bottomLeft() << QPointF(b.left(), b.bottom() - a);
        break;
      case 7:
        t << QPointF(b.left(), b.center().y() - a) << QPointF(r.left(), b.center().y())
          << QPointF(b.left(), b.center().y() + a);
        break;
      case 8:
        t << QPointF(b.right(), b.center().y() - a) << QPointF(r.right(), b.center().y())
          << QPointF(b.right(), b.center().y() + a);
        break;
      default:
        break;
    }
    QPainterPath arrow;
    arrow.addPolygon(t);
    arrow.closeSubpath();
    // Joining the shapes keeps the outline from crossing the arrow's base.
    path = path.united(arrow);
  }
  p.fillPath(path, QColor(235, 235, 235));
  p.setPen(QPen(palette().color(QPalette::Dark), 1));
  p.drawPath(path);
  p.setPen(Qt::black);
  p.drawText(QRectF(origin + QPointF(textMargin, textMargin), sizeText()), Qt::TextWordWrap, text);
}

// --- the panel ---

LCocoaTooltipImpl::LCocoaTooltipImpl(const QString& text, bool bubble)
    : QWidget(nullptr, Qt::ToolTip | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint) {
  setAttribute(Qt::WA_TranslucentBackground);
  // The tip must not take the focus, since a focus change away from the parent window hides it.
  setAttribute(Qt::WA_ShowWithoutActivating);
  setAttribute(Qt::WA_TransparentForMouseEvents);
  view = new LCocoaTooltipView(text, bubble, this);
  timer.setSingleShot(true);
  QObject::connect(&timer, &QTimer::timeout, this, [this]() { hide(); });
  if (!text.isEmpty()) {
    view->relayout();
    resize(view->size());
  }
}

LCocoaTooltipImpl::~LCocoaTooltipImpl() {
  if (monitoring) qApp->removeEventFilter(this);
  // The display connection is a raw pointer that the panel owns, so it has to be closed here if
  // the tip is still shown.
  StopClickWatch();
  QObject::disconnect(focusWatch);
}

QRect LCocoaTooltipImpl::ScreenFrame() const {
  if (!screenFrame.isEmpty()) return screenFrame;
  QScreen* screen = QGuiApplication::primaryScreen();
  return screen ? screen->geometry() : QRect();
}

void LCocoaTooltipImpl::setParentWindow(QWidget* window) {
  QObject::disconnect(focusWatch);
  parentWindow = window;
  if (window) {
    // The parent losing the focus hides the tip.
    focusWatch = QObject::connect(qApp, &QApplication::focusWindowChanged, this, [this](QWindow* focus) {
      // The focus is null when it leaves the program, and that hides the tip as well.
      if (parentWindow && parentWindow->windowHandle() != focus && shown) hide();
    });
  }
}

bool LCocoaTooltipImpl::isTooltipFit() const {
  // Measures with the arrow of the place being tried, not the view's current one, so places can be
  // tested without changing the view.
  const QSizeF s = view->getSizeWithArrow(LTooltipArrowSideFor(tooltipPlace));
  const QRect frame = LTooltipOffsetRect(tooltipPlace, anchor, QSize(std::ceil(s.width()), std::ceil(s.height())));
  return ScreenFrame().contains(frame);
}

void LCocoaTooltipImpl::moveToScreenPoint(QPoint point) {
  if (view->text.isEmpty()) return;
  anchor = point;
  if (!isTooltipFit()) {
    const int current = tooltipPlace;
    int chosen = 0;
    // isTooltipFit reads tooltipPlace, so each candidate is written there first. The sideways
    // places 6 and 7 are kept if already set and fitting, but not tried here. If nothing fits,
    // place 0 is used even though it runs off the screen.
    for (int place = 0; place <= 5; ++place) {
      if (place == current) continue;
      tooltipPlace = place;
      if (isTooltipFit()) {
        chosen = place;
        break;
      }
    }
    tooltipPlace = chosen;
  }
  updateTooltip();
}

void LCocoaTooltipImpl::moveToControl(QWidget* c) {
  if (view->text.isEmpty() || !c) return;
  control = c;
  const QRect r(c->mapToGlobal(QPoint(0, 0)), c->size());
  // Tried in order: below, above, left, right. QRect::bottom() is the last row inside, so a
  // control at y 100 with height 20 gives 119, and the + 1 puts the tip at 120, just beneath it.
  const struct {
    int place;
    QPoint at;
  } tries[] = {{1, {r.center().x(), r.bottom() + 1}},
               {4, {r.center().x(), r.top()}},
               {7, {r.left(), r.center().y()}},
               {6, {r.right() + 1, r.center().y()}}};
  for (const auto& t : tries) {
    tooltipPlace = t.place;
    anchor = t.at;
    if (isTooltipFit()) {
      updateTooltip();
      return;
    }
  }
  // No side fits, so the tip goes over the middle of the control; place 6, left from the last try,
  // is tested first.
  moveToScreenPoint(r.center());
}

void LCocoaTooltipImpl::moveToPoint(QPoint point, QWidget* c) {
  if (view->text.isEmpty() || !c) return;
  control = c;
  moveToScreenPoint(c->mapToGlobal(point));
}

void LCocoaTooltipImpl::updateTooltip() {
  ++updates;
  // The order matters: the arrow side decides the view's size, and that size decides the panel's
  // frame.
  view->setArrowSide(LTooltipArrowSideFor(tooltipPlace));
  view->relayout();
  const QRect frame = LTooltipOffsetRect(tooltipPlace, anchor, view->size());
  setGeometry(frame);
  view->move(0, 0);
  view->update();
}

void LCocoaTooltipImpl::setText(const QString& text) {
  if (text == view->text) return;
  view->setText(text);
  const QSizeF s = view->getSize();
  // Empty text has no size, so the panel keeps its old frame. Otherwise place and anchor stay as
  // they are, without a new test of the fit.
  if (s.width() >= 1 && s.height() >= 1) updateTooltip();
}

void LCocoaTooltipImpl::show() {
  if (!parentWindow || !parentWindow->isVisible()) return;
  QWidget* modal = QApplication::activeModalWidget();
  const bool floating = parentWindow->windowFlags().testFlag(Qt::WindowStaysOnTopHint);
  // While another window is modal, only a tip whose parent stays on top may appear.
  if (modal && modal != parentWindow && !floating) return;
  // Showing again restarts the 10 seconds, while the monitoring flag keeps the watches from being
  // started twice.
  timer.start(10000);
  if (!monitoring) {
    qApp->installEventFilter(this);
    StartClickWatch();
    monitoring = true;
  }
  QWidget::show();
  raise();
  shown = true;
}

void LCocoaTooltipImpl::hide() {
  // Cleared first, so that a focus change caused by hiding does not come back in here.
  // QWidget::hide is not virtual, so a call through a QWidget pointer would skip this cleanup.
  shown = false;
  timer.stop();
  QWidget::hide();
  if (monitoring) {
    qApp->removeEventFilter(this);
    StopClickWatch();
    monitoring = false;
  }
}

void LCocoaTooltipImpl::StartClickWatch() {
  // Presses in other programs reach no event filter of ours: on an X display
  // a connection of the tip's own hears every press of the display.
  if (m_clickWatch || QGuiApplication::platformName() != QLatin1String("xcb")) return;
  m_clickWatch = LX11Open(nullptr);
  if (!m_clickWatch) return;
  if (!LX11StartButtonPressWatch(m_clickWatch)) {
    StopClickWatch();
    return;
  }
  m_clickNotifier.reset(new QSocketNotifier(LX11GetDescriptor(m_clickWatch), QSocketNotifier::Read));
  QObject::connect(m_clickNotifier.get(), &QSocketNotifier::activated, this, [this]() {
    // The presses are read even if the tip is not shown, or the socket would stay readable and
    // keep firing. The hide ends in StopClickWatch, which retires this same notifier.
    if (LX11ReadButtonPresses(m_clickWatch) > 0 && shown) hide();
  });
}

void LCocoaTooltipImpl::StopClickWatch() {
  if (m_clickNotifier) {
    // It may be the notifier whose signal hides the tip right now.
    m_clickNotifier->setEnabled(false);
    // Released to the event loop instead of deleted at once, because its signal may still be
    // running. It is disabled before the connection closes, so Qt does not watch a closed
    // descriptor.
    m_clickNotifier.release()->deleteLater();
  }
  if (!m_clickWatch) return;
  LX11StopButtonPressWatch(m_clickWatch);
  LX11Close(m_clickWatch);
  m_clickWatch = nullptr;
}

bool LCocoaTooltipImpl::eventFilter(QObject* watched, QEvent* event) {
  // Any mouse press in the program hides the tip; the press goes on.
  if (event->type() == QEvent::MouseButtonPress && shown) hide();
  return QWidget::eventFilter(watched, event);
}
