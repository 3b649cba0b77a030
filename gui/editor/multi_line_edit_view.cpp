#include "gui/editor/multi_line_edit_view.h"

#include <QFontMetricsF>
#include <QKeyEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScrollBar>
#include <cmath>

#include "gui/theme/dark_primitives.h"
#include "gui/theme/theme_colours.h"
#include "gui/window/clipboard.h"
#include "platform/gui/qt_keys.h"

namespace {

constexpr int kBlinkMilliseconds = 530;

QColor Q(const LGuiColor& c) { return QColor(c.GetRed8(), c.GetGreen8(), c.GetBlue8()); }

class QtMeasurer : public LEditTextMeasurer {
 public:
  explicit QtMeasurer(const QFont& font) : m_metrics(font) {}
  void Measure(const char* text, size_t length, float& width, float& height) override {
    width = float(m_metrics.horizontalAdvance(QString::fromUtf8(text, qsizetype(length))));
    height = float(m_metrics.height());
  }

 private:
  QFontMetricsF m_metrics;
};

QFont FontOfRecord(const LEditFontRecord& record, const QFont& base) {
  QFont font = base;
  if (record.name[0]) font.setFamily(QString::fromUtf8(record.name));
  font.setPixelSize(std::max(1, int(std::lround(record.size))));
  return font;
}

}  // namespace

LMultiLineEditView::LMultiLineEditView(QWidget* parent, float charWidth, float charHeight)
    : QWidget(parent),
      m_charWidth(charWidth > 0 ? charWidth : float(QFontMetricsF(font()).averageCharWidth())),
      m_charHeight(charHeight > 0 ? charHeight : float(QFontMetricsF(font()).height())),
      m_edit(*this) {
  setFocusPolicy(Qt::StrongFocus);
  setAttribute(Qt::WA_OpaquePaintEvent, true);
  setMouseTracking(true);
  m_blink.setSingleShot(true);
  m_blink.setInterval(kBlinkMilliseconds);
  QObject::connect(&m_blink, &QTimer::timeout, this, [this] { m_edit.OnBlinkTimer(); });
  m_bar = new QScrollBar(Qt::Vertical, this);
  m_bar->hide();
  QObject::connect(m_bar, &QScrollBar::valueChanged, this, [this](int value) {
    if (!m_syncingBar) m_edit.SetVerticalOffset(-value);
  });
  m_edit.OnCreated();
  m_themeHook = LAddDarkThemeChangeHook(
      [](bool, void* data) {
        // The editor's colours follow the theme's; the selection keeps its
        // focus colour.
        LDrawnMultiLineEdit& edit = static_cast<LMultiLineEditView*>(data)->m_edit;
        edit.textColor = LGetThemeTextColor();
        edit.backgroundColor = LGetThemeEditBackgroundColor();
        edit.disabledBackgroundColor = LGetThemeEditDisabledBackgroundColor();
        edit.borderColor = LGetThemeEditBorderColor();
        edit.placeholderColor = LGetThemePlaceholderTextColor();
      },
      this);
}

LMultiLineEditView::~LMultiLineEditView() { LRemoveDarkThemeChangeHook(m_themeHook); }

QFont LMultiLineEditView::EditorFont() const { return FontOfRecord(m_edit.GetFontRecord(), font()); }

std::unique_ptr<LEditTextMeasurer> LMultiLineEditView::CreateMeasurer(const LEditFontRecord& record) {
  return std::make_unique<QtMeasurer>(FontOfRecord(record, font()));
}

void LMultiLineEditView::InvalidateControlRect(const LEditRect& r) {
  update(QRectF(QPointF(r.x0, r.y0), QPointF(r.x1, r.y1)).toAlignedRect().adjusted(-1, -1, 1, 1));
}

bool LMultiLineEditView::GetClipboardText(std::string& text) {
  LStringLongTemplate<char> value;
  if (!LClipboardGetText(value)) return false;
  text = value.data ? value.data : "";
  return true;
}

void LMultiLineEditView::SetClipboardText(const std::string& text) { LClipboardSetText(text.c_str()); }

void LMultiLineEditView::NotifyParent() {
  if (onChanged) onChanged();
}

void LMultiLineEditView::ScrollStateChanged() {
  const int barWidth = int(std::lround(CharUnitsToPixelsX(3.0f)));
  const bool visible = m_edit.IsVerticalScrollBarVisible();
  m_syncingBar = true;
  if (visible) {
    const int page = int(m_edit.GetClientRect().Height());
    m_bar->setGeometry(width() - barWidth, 0, barWidth, height());
    m_bar->setRange(0, std::max(0, int(std::ceil(m_edit.GetContentHeight())) - page));
    m_bar->setPageStep(std::max(1, page));
    m_bar->setSingleStep(int(std::lround(CharUnitsToPixelsY(1.0f))));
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
  ScrollStateChanged();
}

void LMultiLineEditView::keyPressEvent(QKeyEvent* event) {
  const uint32_t modifiers = LKeyModifiersFromQt(event->modifiers());
  uint32_t code = 0;
  const int virtualKey = LKeyVirtualKeyFromQtKey(event->key());
  if (virtualKey >= 0) {
    code = (uint32_t(virtualKey) << 24) | modifiers;
  } else if (event->key() >= Qt::Key_Space && event->key() <= Qt::Key_AsciiTilde) {
    code = uint32_t(event->key()) | modifiers;  // letters are upper case, as Qt names them
  }
  int handled = code ? m_edit.HandleEvent(LEditEvent{event->isAutoRepeat() ? kLEditKeyRepeat : kLEditKeyDown,
                                                     int64_t(code), 0, nullptr, modifiers})
                     : 0;
  const QString text = event->text();
  if (handled != 1 && text.size() == 1 && text[0].unicode() <= 255) {
    handled = m_edit.HandleEvent(LEditEvent{kLEditCharacter, int64_t(text[0].unicode()), 0, nullptr, modifiers});
  }
  if (handled == 1) {
    event->accept();
    return;
  }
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

void LPaintMultiLineEdit(QPainter& painter, const LDrawnMultiLineEdit& edit, const QFont& font, const QRectF& dirty,
                         float charWidth, float charHeight) {
  const LEditRect& rect = edit.GetRect();
  const float w = rect.Width(), h = rect.Height();
  painter.save();
  painter.setRenderHint(QPainter::Antialiasing, false);
  painter.fillRect(QRectF(0, 0, w, h), Q(edit.IsEnabled() ? edit.backgroundColor : edit.disabledBackgroundColor));

  // The text, in content coordinates.
  painter.save();
  painter.setClipRect(QRectF(0, 0, w, h), Qt::IntersectClip);
  const float offset = float(edit.GetVerticalOffset());
  painter.translate(0, offset);
  const LEditRect area{float(dirty.left()), float(dirty.top()) - offset, float(dirty.right()),
                       float(dirty.bottom()) - offset};
  for (const LDrawnEditSelectionRect& s : edit.GetSelectionRects()) {
    painter.fillRect(QRectF(QPointF(s.rect.x0, s.rect.y0), QPointF(s.rect.x1, s.rect.y1)), Q(edit.selectionColor));
  }
  painter.setFont(font);
  const std::string& text = edit.GetText();
  if (text.empty() && !edit.GetPlaceholderText().empty()) {
    LGuiFont placeholderFont;
    placeholderFont.Create(font.family().toUtf8().constData(), false, false, 0, font.pixelSize());
    LDrawTextFormat format =
        LCGTextFormat(edit.textFormat[0], edit.textFormat[1], edit.textFormat[2] == 0, edit.textFormat[3]);
    LCGDrawText(painter, LRectangle(int(2 * charWidth), int(charHeight), int(w), int(h)),
                edit.GetPlaceholderText().c_str(), edit.placeholderColor, format, &placeholderFont);
  }
  const QFontMetricsF metrics(font);
  const uint64_t selStart = edit.SelectionStart(), selStop = edit.SelectionStop();
  const auto& lines = edit.GetLines();
  for (size_t i = 0; i < lines.size(); ++i) {
    const LDrawnEditLine& line = lines[i];
    if (!line.rect.Meets(area) && !(line.rect.IsEmpty() && area.Meets(line.rect))) continue;
    QPainterPath shape;
    for (const LDrawnEditSelectionRect& s : edit.GetSelectionRects()) {
      if (s.line != i) continue;
      shape.moveTo(s.rect.x0, s.rect.y0);
      shape.lineTo(s.rect.x1, s.rect.y0);
      shape.lineTo(s.rect.x1, s.rect.y1);
      shape.lineTo(s.rect.x0, s.rect.y1);
      shape.closeSubpath();
    }
    for (const LDrawnEditRun& run : line.runs) {
      if (run.start >= text.size()) continue;
      const unsigned char first = static_cast<unsigned char>(text[run.start]);
      if (first == '\t' || first == '\n' || first == '\r') continue;
      const QString chars = QString::fromUtf8(text.data() + run.start, qsizetype(run.length));
      const QPointF baseline(run.rect.x0, run.rect.y0 + metrics.ascent());
      const uint64_t runEnd = run.start + run.length;
      const bool inside = selStart <= run.start && runEnd <= selStop && selStart != selStop;
      const bool cut = selStart != selStop &&
                       ((selStart >= run.start && selStart < runEnd) || (selStop >= run.start && selStop < runEnd));
      if (inside) {
        painter.setPen(QColor(255, 255, 255));
        painter.drawText(baseline, chars);
      } else if (cut) {
        painter.save();
        QPainterPath outside;
        outside.addRect(QRectF(QPointF(run.rect.x0 - 2, run.rect.y0), QPointF(run.rect.x1 + 2, run.rect.y1)));
        painter.setClipPath(outside.subtracted(shape), Qt::IntersectClip);
        painter.setPen(Q(edit.textColor));
        painter.drawText(baseline, chars);
        painter.restore();
        painter.save();
        painter.setClipPath(shape, Qt::IntersectClip);
        painter.setPen(QColor(255, 255, 255));
        painter.drawText(baseline, chars);
        painter.restore();
      } else {
        painter.setPen(Q(edit.textColor));
        painter.drawText(baseline, chars);
      }
    }
  }
  if (edit.IsCaretVisible()) {
    const LEditRect& c = edit.GetCaretRect();
    painter.fillRect(QRectF(QPointF(c.x0, c.y0), QPointF(c.x1, c.y1)), Q(edit.textColor));
  }
  painter.restore();
  painter.restore();
  // The border.
  painter.save();
  painter.setRenderHint(QPainter::Antialiasing, false);
  painter.setPen(QPen(Q(edit.borderColor), 1));
  painter.setBrush(Qt::NoBrush);
  painter.drawRect(QRectF(QPointF(0.5, 0.5), QPointF(w - 1.5, h - 1.5)));
  painter.restore();
}
