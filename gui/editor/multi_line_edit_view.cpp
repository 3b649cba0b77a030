/*
 * Hosts the multi-line edit model in a QWidget: Qt events are turned into model events, and the
 * model calls back for measuring, repainting, the clipboard and scroll changes. Scrolling runs
 * both ways. The model's state is copied to the bar in ScrollStateChanged, and a bar moved by the
 * user sets the model's offset, with m_syncingBar keeping the first path from setting off the
 * second. The bar counts up from zero while the model's offset goes negative, so the sign flips at
 * each crossing.
 */
#include "gui/editor/multi_line_edit_view.h"

#include <QFontMetricsF>
#include <QKeyEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScrollBar>
#include <cmath>

#include "gui/editor/multi_line_edit_paint.h"
#include "gui/theme/theme_colours.h"
#include "platform/gui/qt_keys.h"

namespace {

constexpr int kBlinkMilliseconds = 530;

}  // namespace

// A character size of zero or less falls back to the widget font's own metrics.
LMultiLineEditView::LMultiLineEditView(QWidget* parent, float charWidth, float charHeight)
    : QWidget(parent),
      m_charWidth(charWidth > 0 ? charWidth : float(QFontMetricsF(font()).averageCharWidth())),
      m_charHeight(charHeight > 0 ? charHeight : float(QFontMetricsF(font()).height())),
      m_edit(*this) {
  setFocusPolicy(Qt::StrongFocus);
  // Qt no longer clears the background, so painting must cover the whole widget. It fills the
  // model's rectangle, which resizeEvent keeps equal to the widget's size.
  setAttribute(Qt::WA_OpaquePaintEvent, true);
  setMouseTracking(true);
  // Each start gives one tick, so the timer must be armed again for the caret to go on blinking.
  m_blink.setSingleShot(true);
  m_blink.setInterval(kBlinkMilliseconds);
  QObject::connect(&m_blink, &QTimer::timeout, this, [this] { m_edit.OnBlinkTimer(); });
  m_bar = new QScrollBar(Qt::Vertical, this);
  m_bar->hide();
  QObject::connect(m_bar, &QScrollBar::valueChanged, this, [this](int value) {
    if (!m_syncingBar) m_edit.SetVerticalOffset(-value);
  });
  // Comes after the timer and the bar are set up, because the model may call back into this view
  // and ScrollStateChanged uses m_bar.
  m_edit.OnCreated();
  m_themeHook = LAddDarkThemeChangeHook(
      [](bool, void* data) {
        LEditApplyThemeColours(static_cast<LMultiLineEditView*>(data)->m_edit);
      },
      this);
}

// The hook holds a raw pointer to this view, so it must go before the view does.
LMultiLineEditView::~LMultiLineEditView() { LRemoveDarkThemeChangeHook(m_themeHook); }

QFont LMultiLineEditView::EditorFont() const { return LEditFontOfRecord(m_edit.GetFontRecord(), font()); }

// Builds its font as EditorFont does, so measured widths match what paintEvent draws.
std::unique_ptr<LEditTextMeasurer> LMultiLineEditView::CreateMeasurer(const LEditFontRecord& record) {
  return std::make_unique<LEditQtMeasurer>(LEditFontOfRecord(record, font()));
}

void LMultiLineEditView::InvalidateControlRect(const LEditRect& r) {
  // Rounds outwards to whole pixels and adds one on each side: 10.2 to 18.6 becomes 9 to 20. The
  // rectangle is taken in widget coordinates; no scroll offset is added here.
  update(QRectF(QPointF(r.x0, r.y0), QPointF(r.x1, r.y1)).toAlignedRect().adjusted(-1, -1, 1, 1));
}

bool LMultiLineEditView::GetClipboardText(std::string& text) { return LEditGetClipboardText(text); }

void LMultiLineEditView::SetClipboardText(const std::string& text) { LEditSetClipboardText(text); }

void LMultiLineEditView::NotifyParent() {
  if (onChanged) onChanged();
}

void LMultiLineEditView::ScrollStateChanged() {
  const int barWidth = int(std::lround(CharUnitsToPixelsX(3.0f)));
  const bool visible = m_edit.IsVerticalScrollBarVisible();
  // setRange and setValue can emit valueChanged at once, which would write a half-updated position
  // back to the model.
  m_syncingBar = true;
  if (visible) {
    const int page = int(m_edit.GetClientRect().Height());
    m_bar->setGeometry(width() - barWidth, 0, barWidth, height());
    // Rounding up keeps the last part of a pixel within reach: a content height of 500.4 and a
    // page of 300 give a maximum of 201. Content shorter than the page gives 0.
    m_bar->setRange(0, std::max(0, int(std::ceil(m_edit.GetContentHeight())) - page));
    m_bar->setPageStep(std::max(1, page));
    m_bar->setSingleStep(int(std::lround(CharUnitsToPixelsY(1.0f))));
    // Must follow setRange, since the bar clamps its value to the range and an old, smaller
    // maximum would cut the position short.
    m_bar->setValue(-m_edit.GetVerticalOffset());
  }
  m_bar->setVisible(visible);
  m_syncingBar = false;
  m_edit.SetPageHeight(int(m_edit.GetClientRect().Height()));
}

void LMultiLineEditView::paintEvent(QPaintEvent* event) {
  QPainter painter(this);
  LPaintMultiLineEdit(painter, m_edit, EditorFont(), QRectF(event->rect()), m_charWidth, m_charHeight);
}

void LMultiLineEditView::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  m_edit.SetRect(LEditRect{0, 0, float(width()), float(height())});
  // The bar's place depends on the widget's size, so it is set again here, after the model has its
  // new rectangle.
  ScrollStateChanged();
}

// Offers a press first as a key code, then as a character if the model did not take the key. This
// order keeps a handled command or Return from being inserted as text as well. A code of 0 means
// there is no key to offer.
void LMultiLineEditView::keyPressEvent(QKeyEvent* event) {
  const uint32_t modifiers = LKeyModifiersFromQt(event->modifiers());
  uint32_t code = 0;
  const int virtualKey = LKeyVirtualKeyFromQtKey(event->key());
  if (virtualKey >= 0) {
    // The virtual key sits in the top byte above the modifier bits: key 0x24 with modifiers
    // 0x020000 gives 0x24020000.
    code = (uint32_t(virtualKey) << 24) | modifiers;
  } else if (event->key() >= Qt::Key_Space && event->key() <= Qt::Key_AsciiTilde) {
    code = uint32_t(event->key()) | modifiers;  // letters are upper case, as Qt names them
  }
  int handled = code ? m_edit.HandleEvent(LEditEvent{event->isAutoRepeat() ? kLEditKeyRepeat : kLEditKeyDown,
                                                     int64_t(code), 0, nullptr, modifiers})
                     : 0;
  const QString text = event->text();
  // Text of several UTF-16 units, or a character above 255, is not passed on.
  if (handled != 1 && text.size() == 1 && text[0].unicode() <= 255) {
    handled = m_edit.HandleEvent(LEditEvent{kLEditCharacter, int64_t(text[0].unicode()), 0, nullptr, modifiers});
  }
  if (handled == 1) {
    event->accept();
    return;
  }
  // The base class ignores the event, which lets the parent widget have the key.
  QWidget::keyPressEvent(event);
}

int LMultiLineEditView::Mouse(uint32_t code, QMouseEvent* event) {
  const QPoint p = event->position().toPoint();
  return m_edit.HandleEvent(LEditEvent{code, p.x(), p.y(), nullptr, LKeyModifiersFromQt(event->modifiers())});
}

void LMultiLineEditView::mousePressEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton) Mouse(kLEditMouseDown, event);
}

void LMultiLineEditView::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton) Mouse(kLEditMouseUp, event);
}

// Qt sends this in place of the second press, so the model gets no mouse-down for it.
void LMultiLineEditView::mouseDoubleClickEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton) Mouse(kLEditDoubleClick, event);
}

void LMultiLineEditView::mouseMoveEvent(QMouseEvent* event) { Mouse(kLEditMouseMoved, event); }

void LMultiLineEditView::enterEvent(QEnterEvent* event) {
  const QPoint p = event->position().toPoint();
  m_edit.HandleEvent(LEditEvent{kLEditMouseEntered, p.x(), p.y(), nullptr, 0});
}

void LMultiLineEditView::leaveEvent(QEvent*) { m_edit.HandleEvent(LEditEvent{kLEditMouseLeft, 0, 0, nullptr, 0}); }

void LMultiLineEditView::wheelEvent(QWheelEvent* event) {
  // Three lines a notch; up moves the text down.
  const int step = int(std::lround(event->angleDelta().y() / 120.0 * 3 * CharUnitsToPixelsY(1.0f)));
  m_edit.HandleEvent(LEditEvent{kLEditWheelVertical, step, 0, nullptr, 0});
  // Accepted even when the text cannot move further, so that a scrolling parent does not take over
  // at the ends.
  event->accept();
}

void LMultiLineEditView::focusInEvent(QFocusEvent* event) {
  QWidget::focusInEvent(event);
  m_edit.OnSetFocus();
}

void LMultiLineEditView::focusOutEvent(QFocusEvent* event) {
  QWidget::focusOutEvent(event);
  m_edit.OnKillFocus();
}

// The editor takes Tab itself.
bool LMultiLineEditView::focusNextPrevChild(bool) { return false; }

