/*
 * Adds the toolkit's key rules, paste refusal and commands on top of QLineEdit. A key is
 * classified by ActionOf twice: first in event(), to decide between the field and the window's
 * accelerators, then in keyPressEvent, to carry it out. Whatever is not handled specially falls
 * through to QLineEdit. Commands go out through the view's event keys, and only if the field has a
 * window.
 */
#include "gui/window/text_field_editor.h"

#include <QContextMenuEvent>
#include <QDropEvent>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QMouseEvent>

#include "gui/window/control_commands.h"
#include "gui/window/views.h"
#include "gui/window/window.h"
#include "platform/gui/qt_keys.h"

namespace {

// The key's character ignoring modifiers: letters in lower case, except
// that Shift-Z stays 'Z' for the redo rule.
uint32_t BareCharacter(const QKeyEvent& event) {
  // Qt's letter keys have the codes of the capitals, so Key_X becomes 'a' + 23 = 'x'. Special keys
  // such as Escape lie above 0xFFFF and give 0; they are known by their virtual key instead.
  const int key = event.key();
  if (key >= Qt::Key_A && key <= Qt::Key_Z) {
    const uint32_t lower = static_cast<uint32_t>('a' + (key - Qt::Key_A));
    return (event.modifiers() & Qt::ShiftModifier) && key == Qt::Key_Z ? 'Z' : lower;
  }
  return key > 0 && key < 0x10000 ? static_cast<uint32_t>(key) : 0;
}

LEditorKeyAction ActionOf(const QKeyEvent& event) {
  return LEditorKeyEquivalent(LKeyModifiersFromQt(event.modifiers()), BareCharacter(event),
                              LKeyVirtualKeyFromQtKey(event.key()));
}

}  // namespace

LCocoaTextInputFieldEditor::LCocoaTextInputFieldEditor(int32_t controlId, LWindow* window, QWidget* parent)
    : QLineEdit(parent), m_window(window) {
  LSetViewTag(this, controlId);
  QPalette palette = this->palette();
  palette.setColor(QPalette::PlaceholderText, QColor(Qt::lightGray));
  setPalette(palette);
  // textEdited fires for the user's changes but not for setText, so text set by the program sends
  // no command. The lambda calls the virtual userEdited, so an override takes part.
  QObject::connect(this, &QLineEdit::textEdited, this, [this](const QString&) { userEdited(); });
}

void LCocoaTextInputFieldEditor::userEdited() {
  if (m_window) LViewSendCommandWithKey(this, LEventKeyTextChanged(), m_window);
}

void LCocoaTextInputFieldEditor::setPrompt(const char* text) {
  setPlaceholderText(QString::fromUtf8(text ? text : ""));
}

bool LCocoaTextInputFieldEditor::event(QEvent* event) {
  if (event->type() == QEvent::ShortcutOverride) {
    // The editor's own keys win over the window's accelerators; keys with
    // Command or Option that are not editing keys go to the window.
    auto* key = static_cast<QKeyEvent*>(event);
    // Qt asks this before it tries shortcuts: accepting brings the key back as a normal key press,
    // ignoring leaves it to the accelerators. A paste key is accepted even when pastes are
    // disabled, so that keyPressEvent can send the refusal.
    switch (ActionOf(*key)) {
      case LEditorKeyAction::kToWindow:
      case LEditorKeyAction::kDeclined:
        event->ignore();
        return false;
      default:
        event->accept();
        return true;
    }
  }
  return QLineEdit::event(event);
}

// True means refused, with the command already sent, so call it only for an actual paste attempt.
bool LCocoaTextInputFieldEditor::RefusePaste() {
  if (!m_pasteDisabled) return false;
  if (m_window) LViewSendCommandWithKey(this, LEventKeyPasteRefused(), m_window);
  return true;
}

void LCocoaTextInputFieldEditor::keyPressEvent(QKeyEvent* event) {
  const LEditorKeyAction action = ActionOf(*event);
  // The second test catches the platform's other paste keys. RefusePaste stands last because it
  // sends a command.
  if ((action == LEditorKeyAction::kPaste || event->matches(QKeySequence::Paste)) && RefusePaste()) {
    event->accept();
    return;
  }
  if (action == LEditorKeyAction::kDeclined || action == LEditorKeyAction::kToWindow) {
    // The window's key handling decides.
    event->ignore();
    return;
  }
  // Redo is called directly, so it does not depend on which redo keys the platform gives
  // QLineEdit.
  if (action == LEditorKeyAction::kRedo) {
    redo();
    event->accept();
    return;
  }
  QLineEdit::keyPressEvent(event);
}

void LCocoaTextInputFieldEditor::mousePressEvent(QMouseEvent* event) {
  if (!hasFocus()) setFocus(Qt::MouseFocusReason);
  if (m_window) LViewSendCommandWithKey(this, LEventKeyTextFieldMouseDown(), m_window);
  if (event->button() == Qt::MiddleButton && RefusePaste()) return;
  QLineEdit::mousePressEvent(event);
}

void LCocoaTextInputFieldEditor::focusInEvent(QFocusEvent* event) {
  // The base class goes first, so the command's receiver finds the field already in its focused
  // state.
  QLineEdit::focusInEvent(event);
  if (m_window) LViewSendCommandWithKey(this, LEventKeyTextFieldFocus(), m_window);
}

void LCocoaTextInputFieldEditor::focusOutEvent(QFocusEvent* event) {
  // Leaving the field empties the selection, at the start.
  deselect();
  setCursorPosition(0);
  QLineEdit::focusOutEvent(event);
}

void LCocoaTextInputFieldEditor::dropEvent(QDropEvent* event) {
  if (RefusePaste()) {
    event->ignore();
    return;
  }
  QLineEdit::dropEvent(event);
}

void LCocoaTextInputFieldEditor::contextMenuEvent(QContextMenuEvent* event) {
  // Tests the flag directly, since opening a menu is no paste and must send no command.
  if (m_pasteDisabled) {
    event->ignore();
    return;
  }
  QLineEdit::contextMenuEvent(event);
}

QValidator::State LCocoaTextViewDelegate::validate(QString& input, int& position) const {
  (void)position;
  if (!m_digitsOnly) return Acceptable;
  for (QChar c : input) {
    // One bad character makes the whole input Invalid, and QLineEdit then drops the change. Empty
    // input passes the loop, so the last digit can be deleted. Digits of other scripts are refused
    // too.
    if (c < QLatin1Char('0') || c > QLatin1Char('9')) return Invalid;
  }
  return Acceptable;
}
