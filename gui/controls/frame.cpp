// The control access frame: geometry, focus, showing, text measuring and
// the hosts of custom-drawn controls, by window and control id.
#include <QAbstractButton>
#include <QApplication>
#include <QCursor>
#include <QMenu>
#include <QFontMetricsF>
#include <QLineEdit>
#include <QTextLayout>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "core/base/rectangle.h"
#include "core/base/string_long.h"
#include "gui/controls/controls.h"
#include "gui/paint/gui_font.h"
#include "gui/window/control_commands.h"
#include "gui/window/geometry.h"
#include "gui/window/menu.h"
#include "gui/window/scroll_view.h"
#include "gui/window/views.h"
#include "gui/window/window_manager.h"

// Rounds the edges and not the size, so two frames that share an edge still touch afterwards. At
// scale 1, x 0.4 and width 10.2 give edges 0 and 11 and so width 11, where rounding the width
// alone would give 10.
LPointRect LAlignFrameToPixels(const LWindow& window, const LPointRect& frame) {
  // Every edge to the nearest whole pixel.
  const double s = window.GetBackingScale();
  const double left = std::round(frame.x * s) / s;
  const double top = std::round(frame.y * s) / s;
  const double right = std::round((frame.x + frame.width) * s) / s;
  const double bottom = std::round((frame.y + frame.height) * s) / s;
  return {left, top, right - left, bottom - top};
}

void LCopyUtf8(char* out, size_t size, const QString& text) {
  if (!out || size == 0) return;
  const QByteArray utf8 = text.toUtf8();
  size_t length = std::min(static_cast<size_t>(utf8.size()), size - 1);
  // Looks at the first byte left out and steps back while it continues a character, so a cut does
  // not split one. For a and é, bytes 61 C3 A9, in a buffer of 3: length starts at 2, byte 2 is
  // A9, so length drops to 1 and only the a is copied.
  while (length > 0 && length < static_cast<size_t>(utf8.size()) &&
         (static_cast<unsigned char>(utf8[static_cast<qsizetype>(length)]) & 0xC0) == 0x80) {
    --length;
  }
  std::memcpy(out, utf8.constData(), length);
  out[length] = 0;
}

long LTextToLong(const char* text) { return text ? std::strtol(text, nullptr, 10) : 0; }

void LTrimText(char* text) {
  if (!text) return;
  size_t length = std::strlen(text);
  while (length > 0 && text[length - 1] == ' ') text[--length] = 0;
  if (text[0] == ' ') std::memmove(text, text + 1, length);
}

// --- geometry ---

void LWindow::SetControlPos(int32_t id, int x, int y) {
  QWidget* view = LGetDlgItem(m_contentView, id);
  if (!view) return;
  const double s = GetBackingScale();
  LPointRect frame = LGetViewFramePoints(view);
  frame.x = x / s;
  // y comes in pixels with the toolbar's height included, while the frame is in points without it.
  // At scale 2 with a toolbar of 40, y 100 becomes (100 - 40) / 2 = 30.
  frame.y = (y - LGetWindowToolbarHeightInPixels(m_contentView)) / s;
  LSetViewFramePoints(view, frame);
  view->update();
}

void LWindow::OffsetControl(int32_t id, int dx, int dy) {
  QWidget* view = LGetDlgItem(m_contentView, id);
  // A field inside a number field moves with it.
  if (!view || dynamic_cast<LCocoaInputUpDownImpl*>(view->parentWidget())) return;
  int x = 0, y = 0, width = 0, height = 0;
  GetControlRect(id, &x, &y, &width, &height);
  SetControlPos(id, x + dx, y + dy);
}

void LWindow::SetControlWidth(int32_t id, int width) {
  QWidget* view = LGetDlgItem(m_contentView, id);
  if (!view) return;
  LPointRect frame = LGetViewFramePoints(view);
  frame.width = width / GetBackingScale();
  LSetViewFramePoints(view, frame);
  view->update();
}

void LWindow::SetControlHeight(int32_t id, int height) {
  QWidget* view = LGetDlgItem(m_contentView, id);
  if (!view) return;
  LPointRect frame = LGetViewFramePoints(view);
  frame.height = height / GetBackingScale();
  LSetViewFramePoints(view, frame);
  view->update();
}

void LWindow::GetControlSize(int32_t id, LRectangle* rect) const {
  *rect = LRectangle{0, 0, 0, 0};
  QWidget* view = LGetDlgItem(m_contentView, id);
  if (!view) return;
  const LPointRect frame = LGetViewFramePoints(view);
  const double s = GetBackingScale();
  // Left and top stay 0, so right and bottom are the size in pixels, cut to whole numbers: 33
  // points at scale 1.5 are 49.5 and give 49.
  rect->right = static_cast<int>(frame.width * s);
  rect->bottom = static_cast<int>(frame.height * s);
}

void LWindow::BringControlToFront(int32_t id) {
  QWidget* view = LGetDlgItem(m_contentView, id);
  if (!view) return;
  // raise() orders a widget only among its siblings, so a control inside another parent has to
  // move to the content view first. setParent() hides the widget and resets its position, which is
  // why the frame is saved before it, set again after it and followed by show().
  if (view->parentWidget() != m_contentView) {
    const LPointRect frame = LGetViewFramePoints(view);
    view->setParent(m_contentView);
    LSetViewFramePoints(view, frame);
    view->show();
  }
  view->raise();
}

// --- focus and showing ---

void LWindow::SetControlFocus(int32_t id) {
  QWidget* view = LGetDlgItem(m_contentView, id);
  if (!view) return;
  auto* button = dynamic_cast<LCocoaButtonImpl*>(view);
  // Such a button gets no keyboard focus here. It becomes the one Return presses, and the focus
  // stays where it was.
  if (button && button->isTypeCoolButton()) {
    // The Return-key button.
    button->setDefault(true);
    return;
  }
  SetFocusView(view);
}

void LWindow::SetFocusView(LViewRef view) {
  if (!view) return;
  if (m_nativeWindow) m_nativeWindow->activateWindow();
  if (auto* edit = dynamic_cast<LCocoaEditViewImpl*>(view)) {
    edit->setFocus(Qt::OtherFocusReason);
    return;
  }
  view->setFocus(Qt::OtherFocusReason);
}

bool LWindow::IsFocusView(LViewRef view) const {
  if (!view) return false;
  if (!dynamic_cast<LCocoaViewBase*>(view) && view->focusPolicy() == Qt::NoFocus) return false;
  QWidget* focus = QApplication::focusWidget();
  // A control that hands its focus to an inner widget counts as focused while that widget has it.
  return focus == view || (focus && view->focusProxy() == focus);
}

void LWindow::ShowControlRange(int32_t first, int32_t last, bool show) {
  // Both ends are included. The 64-bit counter lets the loop end when last is the largest int32_t,
  // where a 32-bit one would overflow.
  for (int64_t id = first; id <= last; ++id) ShowControl(static_cast<int32_t>(id), show);
}

LViewRef LGetFocusView() {
  QWidget* focus = QApplication::focusWidget();
  return focus && focus->window() == QApplication::activeWindow() ? focus : nullptr;
}

void LEnableView(LViewRef view, bool enable) {
  if (!view) return;
  view->setEnabled(enable);
  view->update();
}

void LShowView(LViewRef view, bool show) {
  if (!view) return;
  view->setVisible(show);
  QWidget* group = view->parentWidget();
  // A radio button cannot appear inside a hidden group, so showing one shows its group. Hiding one
  // leaves the group alone, as others may still be visible in it.
  if (show && group && group->property("movraRadioGroup").toBool()) group->show();
}

// --- menus at a point ---

void LWindow::PopupMenuAtMouse(LMenu* menu, bool rightAligned) {
  if (!menu || !menu->menu) return;
  QPoint point = QCursor::pos();
  if (rightAligned) point.rx() -= menu->menu->sizeHint().width();
  LMenuPopup(menu, this, nullptr, true, point.x(), point.y());
}

void LWindow::PopupMenuAt(LMenu* menu, int x, int y) {
  if (!m_contentView) return;
  const double s = GetBackingScale();
  const QPoint point = m_contentView->mapToGlobal(QPointF(x / s, y / s)).toPoint();
  LMenuPopup(menu, this, nullptr, true, point.x(), point.y());
}

void LWindow::PopupMenuRightAlignedAt(LMenu* menu, int x, int y) {
  if (!menu || !menu->menu) return;
  // The menu's width is in points and PopupMenuAt() takes pixels, hence the scale. At scale 2, x
  // 500 and a menu 120 wide give 260, which PopupMenuAt() turns into 130 points, 120 left of 250.
  PopupMenuAt(menu, x - static_cast<int>(menu->menu->sizeHint().width() * GetBackingScale()), y);
}

// --- text measuring ---

namespace {

// The font a control draws its text in (a scroll view's document's); the
// label font for ids below 1. false when the control is missing.
bool ControlFont(const LWindow& window, int32_t id, QFont* font) {
  if (id < 1) {
    *font = QApplication::font();
    return true;
  }
  QWidget* view = window.GetControlView(id);
  if (!view) return false;
  *font = view->font();
  return true;
}

int TextWidth(double scale, const QFont& font, const QString& text) {
  return static_cast<int>(std::ceil(scale * QFontMetricsF(font).horizontalAdvance(text)));
}

// The toolkit's point size of a Qt font: one point is one pixel at scale 1.
double ToolkitPoints(const QFont& font) {
  if (font.pixelSize() > 0) return font.pixelSize();
  // pixelSize() is -1 for a font set in points, whose size is then converted at 96 pixels to 72
  // points: 9 becomes 12.
  return font.pointSizeF() * 96.0 / 72.0;
}

int WrappedHeight(double scale, const QFont& font, const QString& text, int width, double points = 0) {
  if (text.isEmpty()) return 0;
  if (points <= 0) points = ToolkitPoints(font);
  // A line end in the text starts a new line (the layout alone runs it on).
  QString broken = text;
  broken.replace(QLatin1Char('\n'), QChar::LineSeparator);
  QTextLayout layout(broken, font);
  QTextOption option;
  option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
  layout.setTextOption(option);
  const double lineWidth = width / scale;
  int lines = 0;
  layout.beginLayout();
  // Each line needs its width before the next is created, because the next one starts where it
  // ended. createLine() returns an invalid line once the text is used up.
  for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
    line.setLineWidth(lineWidth);
    ++lines;
  }
  layout.endLayout();
  // The layout only counts lines; the height comes from the point size, with a gap of a third of
  // it, rounded down, above, between and below the lines. Points 12 and 2 lines at scale 1 give 24
  // + 4 * 3 = 36.
  return static_cast<int>(std::ceil(scale * (points * lines + std::floor(points / 3) * (lines + 1))));
}

// The control's own text: a button's title, a label's or a field's text.
QString OwnText(QWidget* view) {
  // Null and other kinds of widget give an empty string, so the title width and height of such a
  // control are 0.
  if (auto* button = qobject_cast<QAbstractButton*>(view)) return button->text();
  if (auto* label = qobject_cast<QLabel*>(view)) return label->text();
  if (auto* edit = qobject_cast<QLineEdit*>(view)) return edit->text();
  if (auto* combo = qobject_cast<QComboBox*>(view)) return combo->currentText();
  return {};
}

}  // namespace

int LWindow::GetTextWidthInControlFont(int32_t id, const char* text) const {
  QFont font;
  if (!ControlFont(*this, id, &font)) return 0;
  return TextWidth(GetBackingScale(), font, QString::fromUtf8(text ? text : ""));
}

void LWindow::GetControlTextLong(int32_t id, char* out) const {
  out[0] = 0;
  QWidget* view = LGetDlgItem(m_contentView, id);
  // out needs room for 260 bytes; a longer text is cut at a whole character. Other kinds of
  // control, and a missing one, leave it empty.
  if (qobject_cast<QAbstractButton*>(view) || qobject_cast<QLabel*>(view)) LCopyUtf8(out, 260, OwnText(view));
}

int LWindow::GetControlTextWidth(int32_t id) const {
  char text[260];
  // Goes through the 260-byte copy, so at most 259 bytes are measured; GetControlTitleWidth()
  // takes the whole text and also covers fields and combo boxes.
  GetControlTextLong(id, text);
  return GetTextWidthInControlFont(id, text);
}

void LWindow::GetStaticTextLong(int32_t id, LStringLongTemplate<char>& out) const {
  out.Empty();
  if (auto* label = qobject_cast<QLabel*>(LGetDlgItem(m_contentView, id))) out = label->text().toUtf8().constData();
}

int LWindow::GetControlTitleWidth(int32_t id) const {
  QWidget* view = GetControlView(id);
  if (!view) return 0;
  return TextWidth(GetBackingScale(), view->font(), OwnText(view));
}

int LWindow::GetTextHeight(const char* text, int width) const {
  return WrappedHeight(GetBackingScale(), QApplication::font(), QString::fromUtf8(text ? text : ""), width);
}

int LWindow::GetTextHeightInControlFont(int32_t id, const char* text, int width) const {
  QFont font;
  if (!ControlFont(*this, id, &font)) return 0;
  return WrappedHeight(GetBackingScale(), font, QString::fromUtf8(text ? text : ""), width);
}

int LWindow::GetControlTextHeight(int32_t id, int width) const {
  LStringLongTemplate<char> text;
  GetStaticTextLong(id, text);
  return GetTextHeightInControlFont(id, text.GetText(), width);
}

int LWindow::GetControlTitleHeight(int32_t id, int width) const {
  QWidget* view = GetControlView(id);
  if (!view) return 0;
  return WrappedHeight(GetBackingScale(), view->font(), OwnText(view), width);
}

// Hands over the font's own point size, which replaces the one WrappedHeight() would work out from
// the QFont, unless it is 0 or less.
int LWindow::MeasureTextHeight(const LGuiFont& font, const char* text, int width) const {
  return WrappedHeight(GetBackingScale(), font.GetQFont(), QString::fromUtf8(text ? text : ""), width,
                       font.GetPointSize());
}

void LGetViewFont(LViewRef view, LGuiFont& out) {
  if (!view) return;
  const QFont font = view->font();
  const double scale = LGetBackingScaleForView(view);
  const auto size = static_cast<double>(static_cast<int>(LGuiFontPointsToSize(ToolkitPoints(font)) * scale));
  out = LGuiFont(size, font.bold(), font.underline(), font.italic(), font.family().toUtf8().constData(),
                 font.strikeOut());
}

void LSetViewFont(LViewRef view, const LGuiFont* font) {
  if (!view || !font) return;
  if (auto* scroll = dynamic_cast<LCustomCocoaScrollView*>(view); scroll && scroll->documentView()) {
    view = scroll->documentView();
  }
  // The size is given in pixels of the view's screen.
  QFont qfont = font->GetQFont(view);
  // Divides the pixels back into points: 24 at scale 2 is set as 12. This needs a QFont sized in
  // points, as pointSizeF() is -1 for one sized in pixels.
  qfont.setPointSizeF(qfont.pointSizeF() / LGetBackingScaleForView(view));
  view->setFont(qfont);
}

void LWindow::GetControlFontMetrics(int32_t id, int* ascent, int* descent) const {
  *ascent = *descent = 0;
  QWidget* view = GetControlView(id);
  if (!view) return;
  const QFontMetricsF metrics(view->font());
  const double s = GetBackingScale();
  *ascent = static_cast<int>(std::ceil(s * std::abs(metrics.ascent())));
  *descent = static_cast<int>(std::ceil(s * std::abs(metrics.descent())));
}

int LWindow::GetPushButtonWidthForText(const char* text) const {
  // Built only to ask for its size, with the style's padding included; it has no parent, is not
  // shown and goes away at the end of the call.
  LCocoaButtonImpl probe(kLPlaceholderFrame, nullptr, nullptr);
  probe.setTypePushButton();
  probe.setText(text);
  return static_cast<int>(GetBackingScale() * static_cast<int>(probe.sizeHint().width() + 0.5));
}

// --- hosts of custom-drawn controls ---

LViewRef LWindow::CreatePaintControlView(int32_t id) {
  if (!m_contentView) return nullptr;
  auto* view = new LCocoaPaintControlImpl({}, id, this, m_contentView);
  // A child added to a parent that is already visible stays hidden until it is shown. The view
  // starts with an empty frame, so the caller has to size it.
  view->show();
  return view;
}

LViewRef LWindow::CreatePaintControlHost(int32_t id, const LPaintControlHostFlags& flags) {
  return CreatePaintControlHostAt(id, 0, 0, 0, 0, flags);
}

LViewRef LWindow::CreatePaintControlHostAt(int32_t id, float x, float y, float width, float height,
                                           const LPaintControlHostFlags& flags) {
  if (!m_contentView) return nullptr;
  const LPointRect frame{x, y, width, height};
  // With a scroll bar wanted, the scroll view carries the id and the paint view inside gets -1, so
  // a lookup by id finds the outer one. Otherwise the paint view has the id itself.
  if (flags.flags[0] || flags.flags[1]) {
    auto* scroll = new LCustomCocoaScrollView(frame, id, m_contentView);
    scroll->setHorizontalScrollBarPolicy(flags.flags[0] ? Qt::ScrollBarAsNeeded : Qt::ScrollBarAlwaysOff);
    scroll->setVerticalScrollBarPolicy(flags.flags[1] ? Qt::ScrollBarAsNeeded : Qt::ScrollBarAlwaysOff);
    scroll->enableDarkTheme(UsesDarkTheme());
    const QSize content = scroll->viewport()->size();
    auto* paint = new LCocoaPaintControlImpl({0, 0, static_cast<double>(content.width()),
                                              static_cast<double>(content.height())},
                                             -1, this, nullptr);
    // Flag 6 lets mouse events pass to the widget beneath.
    paint->setAttribute(Qt::WA_TransparentForMouseEvents, flags.flags[6]);
    scroll->setSubView(paint);
    scroll->show();
    return scroll;
  }
  auto* paint = new LCocoaPaintControlImpl(frame, id, this, m_contentView);
  paint->setAttribute(Qt::WA_TransparentForMouseEvents, flags.flags[6]);
  paint->show();
  return paint;
}
