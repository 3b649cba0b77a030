// The few controls the windows of this layer need: push buttons (with the
// standard OK, Cancel and Help buttons), static text, text fields and the
// separator, addressed by control id.
#include <QApplication>
#include <QFontMetricsF>
#include <QFrame>
#include <QKeySequence>
#include <QLabel>
#include <QPushButton>
#include <QShortcut>
#include <algorithm>
#include <cmath>
#include <cstring>

#include "core/os/key.h"
#include "gui/window/button_view.h"
#include "gui/window/command.h"
#include "gui/window/geometry.h"
#include "gui/window/scroll_view.h"
#include "gui/window/control_commands.h"
#include "gui/window/text_field_editor.h"
#include "gui/window/views.h"
#include "gui/window/window.h"
#include "gui/window/window_manager.h"
#include "platform/gui/qt_keys.h"

namespace {

// LayoutDialogButtonRow looks for the line under this id and skips it when the window has none.
constexpr int32_t kSeparatorId = 9501;

// A default placement for new controls: the window lays them out later.
void PlaceDefault(LWindow& window, QWidget* view, double widthPoints, double heightPoints) {
  (void)window;
  LSetViewFramePoints(view, {0, 0, widthPoints, heightPoints});
  view->show();
}

}  // namespace

// Text, focus and button roles go through this lookup and so reach the document inside a scroll
// view. Enabling, showing, moving and measuring use LGetDlgItem directly and act on the scroll
// view itself.
LViewRef LWindow::GetControlView(int32_t id) const {
  LViewRef view = LGetDlgItem(m_contentView, id);
  if (view && view->property("movraScrollView").toBool()) {
    // A scroll view answers for its document view.
    if (QWidget* document = view->property("movraDocument").value<QWidget*>()) return document;
  }
  return view;
}

LViewRef LWindow::GetButtonView(int32_t id) const {
  return dynamic_cast<LCocoaButtonImpl*>(LGetDlgItem(m_contentView, id));
}

int LWindow::CharCellPixels(float cell, float factor) {
  // The product in single precision, rounded half up.
  return static_cast<int>(cell * factor + 0.5f);
}

LViewRef LWindow::GetStaticTextView(int32_t id) const { return qobject_cast<QLabel*>(LGetDlgItem(m_contentView, id)); }

LViewRef LWindow::GetFieldEditor(int32_t id) const {
  // Null when the id belongs to another kind of control, and also while the field exists without
  // the keyboard focus.
  auto* edit = dynamic_cast<LCocoaTextInputFieldEditor*>(LGetDlgItem(m_contentView, id));
  return edit && edit->hasFocus() ? edit : nullptr;
}

LViewRef LWindow::CreateButton(int32_t id, const char* title) {
  if (!m_contentView) return nullptr;
  // A cool button showing only its text (the 'ahlp' id makes a help button).
  auto* button = new LCocoaButtonImpl(kLPlaceholderFrame, this, m_contentView);
  button->setID(id);
  button->setText(title);
  if (id == static_cast<int32_t>(kLCommandHelp)) {
    button->setTypeHelpButton();
  } else {
    button->setTypeCoolButton();
  }
  LViewSetDarkLook(button, UsesDarkTheme());
  button->show();
  return button;
}

void LWindow::CreateOKCancelHelpButtons() {
  CreateButton(static_cast<int32_t>(kLCommandOK), "OK");
  CreateButton(static_cast<int32_t>(kLCommandCancel), "Cancel");
  CreateButton(static_cast<int32_t>(kLCommandHelp), "");
  // The two calls find their buttons by id and do nothing if there is none, so they must follow
  // the creation. They also turn the cool buttons made above into push buttons.
  SetDefaultButton(static_cast<int32_t>(kLCommandOK));
  SetCancelButton(static_cast<int32_t>(kLCommandCancel));
}

LViewRef LWindow::CreateStaticText(int32_t id, const char* text) {
  if (!m_contentView) return nullptr;
  // The content view is the Qt parent and deletes the label with itself; the caller must not
  // delete the returned pointer while the window still uses it.
  auto* label = new QLabel(QString::fromUtf8(text ? text : ""), m_contentView);
  LSetViewTag(label, id);
  PlaceDefault(*this, label, 100, std::round(m_charHeightPoints));
  return label;
}

LViewRef LWindow::CreateEdit(int32_t id, uint32_t flags) {
  if (!m_contentView) return nullptr;
  auto* edit = new LCocoaTextInputFieldEditor(id, this, m_contentView);
  if (flags & kLEditDigitsOnly) {
    auto* rule = new LCocoaTextViewDelegate(edit);
    rule->setAllowsPositiveIntegersOnly(true);
    edit->setValidator(rule);
  }
  edit->setReadFromPasteboardDisabled((flags & kLEditRefusePaste) != 0);
  // The height is in whole points: a character height of 16 gives 19.68, rounded to 20.
  PlaceDefault(*this, edit, 100, std::round(m_charHeightPoints * 1.23));
  return edit;
}

LViewRef LWindow::CreateSeparator(int32_t id) {
  if (!m_contentView) return nullptr;
  auto* line = new QFrame(m_contentView);
  line->setFrameShape(QFrame::HLine);
  line->setFrameShadow(QFrame::Sunken);
  LSetViewTag(line, id);
  PlaceDefault(*this, line, 100, 2);
  return line;
}

// Null text empties the control. A missing id or a view of another type is ignored.
void LWindow::SetControlText(int32_t id, const char* text) {
  QWidget* view = GetControlView(id);
  const QString value = QString::fromUtf8(text ? text : "");
  if (auto* button = qobject_cast<QAbstractButton*>(view)) {
    button->setText(value);
  } else if (auto* label = qobject_cast<QLabel*>(view)) {
    label->setText(value);
  } else if (auto* edit = qobject_cast<QLineEdit*>(view)) {
    edit->setText(value);
  }
}

void LWindow::SetEditText(int32_t id, const char* text) {
  QWidget* view = GetControlView(id);
  // Text controls of the controls layer report the change themselves; the
  // plain field editor sends nothing for a change made by the program.
  if (auto* control = dynamic_cast<LTextControl*>(view)) {
    control->SetControlTextUtf8(text ? text : "");
  } else if (auto* edit = qobject_cast<QLineEdit*>(view)) {
    edit->setText(QString::fromUtf8(text ? text : ""));
  }
}

// The buffer must hold at least 260 bytes, 259 of text and the terminator. It becomes an empty
// string when the id is missing or names no text control.
void LWindow::GetEditText(int32_t id, char* out) const {
  out[0] = 0;
  QWidget* view = GetControlView(id);
  QByteArray utf8;
  if (auto* control = dynamic_cast<LTextControl*>(view)) {
    utf8 = QByteArray::fromStdString(control->GetControlTextUtf8());
  } else if (auto* edit = qobject_cast<QLineEdit*>(view)) {
    utf8 = edit->text().toUtf8();
  } else {
    return;
  }
  // Cut at 259 bytes without splitting a character.
  int length = static_cast<int>(std::min<qsizetype>(utf8.size(), 259));
  while (length > 0 && length < utf8.size() && (static_cast<unsigned char>(utf8[length]) & 0xC0) == 0x80) --length;
  // If 258 one-byte characters are followed by a two-byte one, the size is 260 and the cut starts
  // at 259. That byte continues a character, so the length drops to 258 and the last character is
  // left out whole.
  std::memcpy(out, utf8.constData(), static_cast<size_t>(length));
  out[length] = 0;
}

void LWindow::SetEditMaxLength(int32_t id, int length) {
  QWidget* view = GetControlView(id);
  if (auto* control = dynamic_cast<LTextControl*>(view)) {
    control->SetMaximumLength(static_cast<uint64_t>(length));
  } else if (auto* edit = qobject_cast<QLineEdit*>(view)) {
    edit->setMaxLength(length);
  }
}

// Disabling takes effect at once; enabling is refused while the surroundings are disabled.
void LWindow::EnableControl(int32_t id, bool enable) {
  QWidget* view = LGetDlgItem(m_contentView, id);
  if (!view) return;
  if (enable) {
    // Controls of a disabled window (or of a disabled scrolling panel) stay
    // disabled until the window is enabled again.
    if (!m_ownsNativeWindow && m_scrollView) {
      // With a scroller the content view sits inside another view, and that parent holds the
      // enabled state to ask for; without one the content view is asked itself.
      QWidget* container = (m_horzScroller || m_vertScroller) ? m_contentView->parentWidget() : m_contentView;
      if (container && !container->isEnabled()) return;
    }
    if (m_nativeWindow && !m_nativeWindow->isEnabled()) return;
  }
  view->setEnabled(enable);
  view->update();
}

void LWindow::ShowControl(int32_t id, bool show) {
  QWidget* view = LGetDlgItem(m_contentView, id);
  if (!view) return;
  view->setVisible(show);
  // Showing a radio button shows its group too.
  QWidget* group = view->parentWidget();
  // Hiding a button leaves its group alone, since other buttons in it may still be visible.
  if (show && group && group != m_contentView && group->property("movraRadioGroup").toBool()) group->show();
}

// Takes pixels and places the control so that its visible part fits the rectangle. Scroll views
// and controls with the dark look get the rectangle unchanged; the others are enlarged or shifted
// by the insets of their kind.
void LWindow::MoveControl(int32_t id, int x, int y, int width, int height) {
  QWidget* view = LGetDlgItem(m_contentView, id);
  if (!view) return;
  if (auto* scroll = dynamic_cast<LCustomCocoaScrollView*>(view); scroll && scroll->lkitScrollView()) {
    SetViewFrame(view, x, y, width, height);
    return;
  }
  if (!LViewHasDarkLook(view)) {
    // Native controls draw inside a frame larger than what they show.
    const double s = GetBackingScale();
    // Scales an inset from points to pixels and cuts the fraction: at scale 1.5 an inset of 3
    // becomes 4.
    auto n = [s](double value) { return static_cast<int>(s * value); };
    int dw = 0, dh = 0, dx = 0, dy = 0;
    switch (LViewGetInsetKind(view)) {
      case LControlInsetKind::kCoolButton:
        // At scale 2 a request for (100, 50, 80, 20) becomes (96, 46, 88, 28), four more pixels on
        // each side.
        dw = n(4), dh = n(4), dx = -n(2), dy = -n(2);
        break;
      case LControlInsetKind::kCheckButton:
      case LControlInsetKind::kCheckBox:
        dw = n(4), dh = n(3), dx = -n(2), dy = -n(1);
        break;
      case LControlInsetKind::kPushButton:
        dw = n(12), dh = n(3), dx = -n(6), dy = -n(1);
        break;
      case LControlInsetKind::kComboBox:
        // No shift here, so the frame grows to the right and downwards only.
        dw = n(3), dh = n(3);
        break;
      case LControlInsetKind::kPullDownList:
        dw = n(6), dh = n(3), dx = -n(3);
        break;
      case LControlInsetKind::kVolumeSlider:
        // The size stays as asked; the slider just moves down by half a character height, 8 pixels
        // for a height of 16.
        dy = static_cast<int>(m_charHeightPixels * 0.5 + 0.5);
        break;
      case LControlInsetKind::kTabView:
        dw = n(14), dh = n(16), dx = -n(7), dy = -n(6);
        break;
      case LControlInsetKind::kGroupBox:
        dw = n(6), dx = -(n(6) / 2);
        break;
      case LControlInsetKind::kScrollBar: {
        const int w = static_cast<int>(s * LNativeScrollerWidthPoints() + 0.5);
        // The longer side tells the direction. A horizontal bar 20 pixels high with a native
        // thickness of 16 moves up by 2; a vertical one moves left in the same way. The size is
        // kept.
        if (width > height) {
          if (w < height) dy = -((height - w) / 2);
        } else if (w < width) {
          dx = -((width - w) / 2);
        }
        break;
      }
      default:
        break;
    }
    x += dx, y += dy, width += dw, height += dh;
  }
  SetViewFrame(view, x, y, width, height);
}

// Reports the actual frame in pixels, so insets added by MoveControl are included and the result
// can differ from the rectangle passed there. All four values are zero when the id is missing.
void LWindow::GetControlRect(int32_t id, int* x, int* y, int* width, int* height) const {
  *x = *y = *width = *height = 0;
  QWidget* view = LGetDlgItem(m_contentView, id);
  if (!view) return;
  // The origin in the handle's points (through group views), rounded half
  // up; the size truncated.
  LPointRect frame = LGetViewFramePoints(view);
  // Each frame is relative to its parent, so the origins are added up to the content view. A
  // button at (10, 5) in a group at (20, 30) lies at (30, 35) points, which is (60, 70) pixels at
  // scale 2 before the toolbar height is added.
  for (QWidget* up = view->parentWidget(); up && up != m_contentView; up = up->parentWidget()) {
    const LPointRect outer = LGetViewFramePoints(up);
    frame.x += outer.x;
    frame.y += outer.y;
  }
  const double scale = GetBackingScale();
  *x = static_cast<int>(frame.x * scale + 0.5);
  *y = static_cast<int>(frame.y * scale + 0.5) + LGetWindowToolbarHeightInPixels(m_contentView);
  *width = static_cast<int>(frame.width * scale);
  *height = static_cast<int>(frame.height * scale);
}

void LWindow::SetDefaultButton(int32_t id) {
  if (QWidget* view = GetControlView(id)) {
    view->setProperty("movraDefaultButton", true);
    // Both button classes are tried, since a view found by id may be either; other views just get
    // the property.
    if (auto* button = dynamic_cast<LCocoaButtonImpl*>(view)) button->setTypePushButton();
    if (auto* button = qobject_cast<QPushButton*>(view)) button->setDefault(true);
  }
}

void LWindow::SetCancelButton(int32_t id) {
  // Escape reaches the window as 'not!' (the window manager's cancel);
  // a cancel button with another id gets the key as its own command.
  if (QWidget* view = GetControlView(id)) {
    view->setProperty("movraCancelButton", true);
    if (auto* button = dynamic_cast<LCocoaButtonImpl*>(view)) button->setTypePushButton();
    if (id != static_cast<int32_t>(kLCommandCancel)) {
      // The shortcut is a child of the button and is deleted with it. The window context lets
      // Escape work wherever the focus is in that window.
      auto* shortcut = new QShortcut(QKeySequence(Qt::Key_Escape), view, nullptr, nullptr, Qt::WindowShortcut);
      QObject::connect(shortcut, &QShortcut::activated, view,
                       [this, view, id]() { LViewSendCommand(view, id, 0, this); });
    }
  }
}

int LWindow::GetButtonWidth(int32_t id) const {
  auto* button = dynamic_cast<LCocoaButtonImpl*>(LGetDlgItem(m_contentView, id));
  if (!button) return 0;
  // The width is cut to whole points before scaling: a hint of 71 plus 4 is 75 points, or 112
  // pixels at scale 1.5.
  return static_cast<int>(GetBackingScale() * static_cast<int>(button->sizeHint().width() + 4));
}

int LWindow::GetButtonHeight() const {
  // Text height plus the frame and three pixels (in points) of air on each side.
  const QFontMetricsF metrics(QApplication::font());
  const int text = static_cast<int>(std::ceil(GetBackingScale() * (metrics.height() + 10)));
  // The character cell sets a lower limit. With a 14-point font height at scale 1 the text needs
  // 24 pixels, while a character height of 16 asks for 20, so 24 wins.
  return std::max(CharCellPixels(m_charHeightPixels, 1.23f), text);
}

int LWindow::GetTextWidth(const char* text) const {
  const QFontMetricsF metrics(QApplication::font());
  return static_cast<int>(std::ceil(GetBackingScale() * metrics.horizontalAdvance(QString::fromUtf8(text ? text : ""))));
}

int LWindow::GetCheckBoxWidthForText(const char* text) const {
  // The box and its gap count as three character widths: at 7 pixels each they add 21 to the text.
  return static_cast<int>(std::round(3 * m_charWidthPixels)) + GetTextWidth(text);
}

int LWindow::GetCheckBoxWidth(int32_t id) const {
  auto* button = dynamic_cast<LCocoaButtonImpl*>(LGetDlgItem(m_contentView, id));
  if (!button) return 0;
  return GetCheckBoxWidthForText(button->text().toUtf8().constData());
}

// Places the row at the bottom edge and fills it from the right: OK, Cancel, then the extra
// control. Take x and y 0, 400 by 300 pixels, scale 1, characters of 8 by 16 and buttons 24 high.
// The top is 300 - 24 - 15 = 261, the margin 16 and the gap 10. OK at the minimum of 96 starts at
// 288, Cancel at 182, and the extra control ends at 172.
void LWindow::LayoutDialogButtonRow(int32_t extraId, bool withExtra, int x, int y, int width, int height) {
  const float cw = m_charWidthPixels;
  const float ch = m_charHeightPixels;
  const double s = GetBackingScale();
  const int buttonHeight = GetButtonHeight();
  const int top = y + height - buttonHeight - CharCellPixels(ch, 0.94f);
  const int margin = CharCellPixels(cw, 2);
  const int gap = CharCellPixels(cw, 1.25f);
  const int minimum = static_cast<int>(96 * s);
  if (GetControlView(kSeparatorId)) {
    // In the example above the line starts at y 245, one character height over the buttons, and is
    // 368 wide.
    MoveControl(kSeparatorId, margin, top - CharCellPixels(ch, 1), width - 2 * margin,
                withExtra ? CharCellPixels(ch, 1) : CharCellPixels(static_cast<float>(s), 2));
  }
  const auto help = static_cast<int32_t>(kLCommandHelp);
  if (GetControlView(help)) {
    // The help button is square. Without an extra control a negative x cannot push it closer to
    // the edge than the margin.
    MoveControl(help, withExtra ? x + margin : std::max(x + margin, margin), top, buttonHeight, buttonHeight);
  }
  int right = width - margin;
  const auto ok = static_cast<int32_t>(kLCommandOK);
  if (GetControlView(ok)) {
    const int w = std::max(GetButtonWidth(ok), minimum);
    right -= w;
    MoveControl(ok, right, top, w, buttonHeight);
    // The gap is taken only when there is an OK button, so a lone Cancel moves to the right
    // margin.
    right -= gap;
  }
  const auto cancel = static_cast<int32_t>(kLCommandCancel);
  if (GetControlView(cancel)) {
    const int w = std::max(GetButtonWidth(cancel), minimum);
    right -= w;
    MoveControl(cancel, right, top, w, buttonHeight);
  }
  if (!withExtra) return;
  right -= gap;
  auto* extra = dynamic_cast<LCocoaButtonImpl*>(LGetDlgItem(m_contentView, extraId));
  if (!extra) return;
  // A check box is measured by its box and title, other buttons by their size hint.
  const int w = extra->isTypeCheckBox() ? GetCheckBoxWidth(extraId) : GetButtonWidth(extraId);
  MoveControl(extraId, right - w, top, w, buttonHeight);
}

void LWindow::LayoutDialogButtons(int x, int y, int width, int height) {
  // The id 0 is not looked up, because the row returns before its extra part.
  LayoutDialogButtonRow(0, false, x, y, width, height);
}

void LWindow::LayoutDialogButtonsWithExtra(int32_t extraId, int x, int y, int width, int height) {
  LayoutDialogButtonRow(extraId, true, x, y, width, height);
}

// Takes pixels and returns the id of the control there, or 0 for the bare content view.
int32_t LWindow::ControlIdAtPoint(int x, int y) const {
  if (!m_contentView) return 0;
  const double scale = GetBackingScale();
  QWidget* hit = m_contentView->childAt(QPoint(static_cast<int>(x / scale), static_cast<int>(y / scale)));
  // childAt gives the innermost widget, which may be an untagged part of a control, so the search
  // climbs to the nearest parent with a positive tag.
  for (QWidget* v = hit; v && v != m_contentView; v = v->parentWidget()) {
    if (LGetViewTag(v) > 0) return static_cast<int32_t>(LGetViewTag(v));
  }
  return 0;
}

bool LWindow::SetFocusControl(int32_t id) {
  QWidget* view = GetControlView(id);
  if (!view) return false;
  // Activation may complete later than this call. True therefore means that the control exists,
  // not that it already has the focus.
  if (m_nativeWindow) m_nativeWindow->activateWindow();
  view->setFocus(Qt::OtherFocusReason);
  return true;
}

void LWindow::AttachKeyHandler(LKeyHandler* handler) {
  if (auto* view = dynamic_cast<LCocoaViewBase*>(m_contentView)) {
    view->setKeyHandler(handler);
    // Without a focus policy the content view could not take the focus by click or Tab, and the
    // keys would not reach it.
    view->setFocusPolicy(Qt::StrongFocus);
  }
}

void LWindow::DetachKeyHandler(LKeyHandler* handler) {
  auto* view = dynamic_cast<LCocoaViewBase*>(m_contentView);
  // Removes the handler only if it is still the current one, so a late detach does not drop its
  // successor.
  if (view && view->keyHandler() == handler) view->setKeyHandler(nullptr);
}

// Replaces the whole set, so a count of 0 just removes the old shortcuts. The native window must
// exist already, or nothing is installed.
void LWindow::SetAccelerators(const LKeyToCommandMap* table, int count) {
  if (!m_nativeWindow) return;
  // findChildren returns a separate list, so deleting the shortcuts during the loop does not
  // disturb it. The object name keeps other shortcuts, such as the Escape one of SetCancelButton,
  // out of it.
  for (QShortcut* old : m_nativeWindow->findChildren<QShortcut*>(QStringLiteral("movraAccelerator"))) delete old;
  for (int i = 0; i < count; ++i) {
    const uint32_t code = table[i].key.code;
    int qtKey = 0;
    if (code & kLKeyVirtualKeyMask) {
      qtKey = LKeyQtKeyFromVirtualKey(static_cast<int>(code >> 24));
    } else {
      // Qt names letter keys by their capitals, so 'a' (0x61) has to become 0x41 to match Key_A.
      qtKey = QChar(static_cast<char16_t>(code & kLKeyCharacterMask)).toUpper().unicode();
    }
    // An entry without a Qt key is skipped and the rest of the table is still installed.
    if (qtKey == 0) continue;
    const QKeySequence sequence(
        QKeyCombination(Qt::KeyboardModifiers(static_cast<int>(LKeyModifiersToQt(code))), static_cast<Qt::Key>(qtKey)));
    auto* shortcut = new QShortcut(sequence, m_nativeWindow);
    shortcut->setObjectName(QStringLiteral("movraAccelerator"));
    shortcut->setContext(Qt::WindowShortcut);
    // The command is copied into the connection, so the table may go away after this call.
    const uint32_t command = static_cast<uint32_t>(table[i].command);
    QObject::connect(shortcut, &QShortcut::activated, m_nativeWindow, [this, command]() { SendCommand(command); });
  }
}
