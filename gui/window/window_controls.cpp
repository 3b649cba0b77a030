// The few controls the windows of this layer need: push buttons (with the
// standard OK, Cancel and Help buttons), static text, text fields and the
// separator, addressed by control id.
#include <QFrame>
#include <QKeySequence>
#include <QLabel>
#include <QPushButton>
#include <QShortcut>
#include <cmath>
#include <cstring>

#include "core/os/key.h"
#include "gui/window/command.h"
#include "gui/window/control_commands.h"
#include "gui/window/text_field_editor.h"
#include "gui/window/views.h"
#include "gui/window/window.h"
#include "gui/window/window_manager.h"
#include "platform/gui/qt_keys.h"

namespace {

constexpr int32_t kSeparatorId = 9501;

class LCocoaButtonImpl : public QPushButton {
 public:
  LCocoaButtonImpl(int32_t id, const char* title, LWindow* window, QWidget* parent)
      : QPushButton(QString::fromUtf8(title ? title : ""), parent) {
    LSetViewTag(this, id);
    setAutoDefault(false);
    QObject::connect(this, &QPushButton::clicked, this, [this, id, window]() {
      const int32_t command = LViewGetCommandId(this, LEventKeyAction());
      LViewSendCommand(this, command >= 0 ? command : id, 0, window);
    });
  }
};

// A default placement for new controls: the window lays them out later.
void PlaceDefault(LWindow& window, QWidget* view, double widthPoints, double heightPoints) {
  (void)window;
  LSetViewFramePoints(view, {0, 0, widthPoints, heightPoints});
  view->show();
}

}  // namespace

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

LViewRef LWindow::GetStaticTextView(int32_t id) const { return qobject_cast<QLabel*>(LGetDlgItem(m_contentView, id)); }

LViewRef LWindow::GetFieldEditor(int32_t id) const {
  auto* edit = dynamic_cast<LCocoaTextInputFieldEditor*>(LGetDlgItem(m_contentView, id));
  return edit && edit->hasFocus() ? edit : nullptr;
}

LViewRef LWindow::CreateButton(int32_t id, const char* title) {
  if (!m_contentView) return nullptr;
  auto* button = new LCocoaButtonImpl(id, title, this, m_contentView);
  PlaceDefault(*this, button, 96, std::round(m_charHeightPoints * 1.23));
  return button;
}

void LWindow::CreateOKCancelHelpButtons() {
  CreateButton(static_cast<int32_t>(kLCommandOK), "OK");
  CreateButton(static_cast<int32_t>(kLCommandCancel), "Cancel");
  CreateButton(static_cast<int32_t>(kLCommandHelp), "Help");
  SetDefaultButton(static_cast<int32_t>(kLCommandOK));
  SetCancelButton(static_cast<int32_t>(kLCommandCancel));
}

LViewRef LWindow::CreateStaticText(int32_t id, const char* text) {
  if (!m_contentView) return nullptr;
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
  // A change made by the program sends no command.
  if (auto* edit = qobject_cast<QLineEdit*>(GetControlView(id))) edit->setText(QString::fromUtf8(text ? text : ""));
}

void LWindow::GetEditText(int32_t id, char* out) const {
  out[0] = 0;
  auto* edit = qobject_cast<QLineEdit*>(GetControlView(id));
  if (!edit) return;
  QByteArray utf8 = edit->text().toUtf8();
  // Cut at 259 bytes without splitting a character.
  int length = static_cast<int>(std::min<qsizetype>(utf8.size(), 259));
  while (length > 0 && length < utf8.size() && (static_cast<unsigned char>(utf8[length]) & 0xC0) == 0x80) --length;
  std::memcpy(out, utf8.constData(), static_cast<size_t>(length));
  out[length] = 0;
}

void LWindow::SetEditMaxLength(int32_t id, int length) {
  if (auto* edit = qobject_cast<QLineEdit*>(GetControlView(id))) edit->setMaxLength(length);
}

void LWindow::EnableControl(int32_t id, bool enable) {
  if (QWidget* view = LGetDlgItem(m_contentView, id)) view->setEnabled(enable);
}

void LWindow::ShowControl(int32_t id, bool show) {
  if (QWidget* view = LGetDlgItem(m_contentView, id)) view->setVisible(show);
}

void LWindow::MoveControl(int32_t id, int x, int y, int width, int height) {
  if (QWidget* view = LGetDlgItem(m_contentView, id)) SetViewFrame(view, x, y, width, height);
}

void LWindow::GetControlRect(int32_t id, int* x, int* y, int* width, int* height) const {
  *x = *y = *width = *height = 0;
  QWidget* view = LGetDlgItem(m_contentView, id);
  if (!view) return;
  const LPointRect frame = LGetViewFramePoints(view);
  const double scale = GetBackingScale();
  *x = static_cast<int>(frame.x * scale + 0.5);
  *y = static_cast<int>(frame.y * scale + 0.5);
  *width = static_cast<int>(frame.width * scale + 0.5);
  *height = static_cast<int>(frame.height * scale + 0.5);
}

void LWindow::SetDefaultButton(int32_t id) {
  if (QWidget* view = GetControlView(id)) {
    view->setProperty("movraDefaultButton", true);
    if (auto* button = qobject_cast<QPushButton*>(view)) button->setDefault(true);
  }
}

void LWindow::SetCancelButton(int32_t id) {
  // Escape reaches the window as 'not!' (the window manager's cancel);
  // a cancel button with another id gets the key as its own command.
  if (QWidget* view = GetControlView(id)) {
    view->setProperty("movraCancelButton", true);
    if (id != static_cast<int32_t>(kLCommandCancel)) {
      auto* shortcut = new QShortcut(QKeySequence(Qt::Key_Escape), view, nullptr, nullptr, Qt::WindowShortcut);
      QObject::connect(shortcut, &QShortcut::activated, view,
                       [this, view, id]() { LViewSendCommand(view, id, 0, this); });
    }
  }
}

void LWindow::LayoutDialogButtons(int x, int y, int width, int height) {
  const int cw = static_cast<int>(m_charWidthPixels);
  const double ch = m_charHeightPixels;
  const int margin = static_cast<int>(2 * cw + 0.5);
  const int buttonHeight = static_cast<int>(ch * 1.23 + 0.5);
  const int gap = static_cast<int>(m_charWidthPixels * 1.25 + 0.5);
  const int bottom = y + height - static_cast<int>(ch * 0.94 + 0.5) / 2;
  const int top = bottom - buttonHeight;
  const int minimum = static_cast<int>(12 * m_charWidthPixels + 0.5);
  auto widthOf = [&](int32_t id) {
    QWidget* view = GetControlView(id);
    const int natural = view ? static_cast<int>(view->sizeHint().width() * GetBackingScale()) : 0;
    return std::max(minimum, natural);
  };
  if (GetControlView(kSeparatorId))
    MoveControl(kSeparatorId, x + margin, top - buttonHeight / 2, width - 2 * margin, 2);
  if (GetControlView(static_cast<int32_t>(kLCommandHelp))) {
    MoveControl(static_cast<int32_t>(kLCommandHelp), x + margin, top, widthOf(static_cast<int32_t>(kLCommandHelp)),
                buttonHeight);
  }
  int right = x + width - margin;
  if (GetControlView(static_cast<int32_t>(kLCommandOK))) {
    const int w = widthOf(static_cast<int32_t>(kLCommandOK));
    MoveControl(static_cast<int32_t>(kLCommandOK), right - w, top, w, buttonHeight);
    right -= w + gap;
  }
  if (GetControlView(static_cast<int32_t>(kLCommandCancel))) {
    const int w = widthOf(static_cast<int32_t>(kLCommandCancel));
    MoveControl(static_cast<int32_t>(kLCommandCancel), right - w, top, w, buttonHeight);
  }
}

int32_t LWindow::ControlIdAtPoint(int x, int y) const {
  if (!m_contentView) return 0;
  const double scale = GetBackingScale();
  QWidget* hit = m_contentView->childAt(QPoint(static_cast<int>(x / scale), static_cast<int>(y / scale)));
  for (QWidget* v = hit; v && v != m_contentView; v = v->parentWidget()) {
    if (LGetViewTag(v) > 0) return static_cast<int32_t>(LGetViewTag(v));
  }
  return 0;
}

bool LWindow::SetFocusControl(int32_t id) {
  QWidget* view = GetControlView(id);
  if (!view) return false;
  if (m_nativeWindow) m_nativeWindow->activateWindow();
  view->setFocus(Qt::OtherFocusReason);
  return true;
}

void LWindow::AttachKeyHandler(LKeyHandler* handler) {
  if (auto* view = dynamic_cast<LCocoaViewBase*>(m_contentView)) {
    view->setKeyHandler(handler);
    view->setFocusPolicy(Qt::StrongFocus);
  }
}

void LWindow::DetachKeyHandler(LKeyHandler* handler) {
  auto* view = dynamic_cast<LCocoaViewBase*>(m_contentView);
  if (view && view->keyHandler() == handler) view->setKeyHandler(nullptr);
}

void LWindow::SetAccelerators(const LKeyToCommandMap* table, int count) {
  if (!m_nativeWindow) return;
  for (QShortcut* old : m_nativeWindow->findChildren<QShortcut*>(QStringLiteral("movraAccelerator"))) delete old;
  for (int i = 0; i < count; ++i) {
    const uint32_t code = table[i].key.code;
    int qtKey = 0;
    if (code & kLKeyVirtualKeyMask) {
      qtKey = LKeyQtKeyFromVirtualKey(static_cast<int>(code >> 24));
    } else {
      qtKey = QChar(static_cast<char16_t>(code & kLKeyCharacterMask)).toUpper().unicode();
    }
    if (qtKey == 0) continue;
    const QKeySequence sequence(
        QKeyCombination(Qt::KeyboardModifiers(static_cast<int>(LKeyModifiersToQt(code))), static_cast<Qt::Key>(qtKey)));
    auto* shortcut = new QShortcut(sequence, m_nativeWindow);
    shortcut->setObjectName(QStringLiteral("movraAccelerator"));
    shortcut->setContext(Qt::WindowShortcut);
    const uint32_t command = static_cast<uint32_t>(table[i].command);
    QObject::connect(shortcut, &QShortcut::activated, m_nativeWindow, [this, command]() { SendCommand(command); });
  }
}
