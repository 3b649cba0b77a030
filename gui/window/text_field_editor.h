// The editor of the toolkit's text fields. On this platform the text field
// is its own editor: each one keeps its own undo history, may refuse pastes
// (sending its paste command instead), turns clicks and focus into the
// control's commands, moves the focus on Tab and takes its own editing
// shortcuts before the window's accelerators see them.
#pragma once

#include <QLineEdit>
#include <QValidator>
#include <cstdint>
#include <string>

#include "gui/window/window_types.h"

// What the window's text members ask of a text control of a higher layer
// (text inputs with formatters, the rich text view).
class LTextControl {
 public:
  virtual ~LTextControl() = default;
  virtual void SetControlTextUtf8(const char* text) = 0;
  virtual std::string GetControlTextUtf8() const = 0;
  virtual void SetMaximumLength(uint64_t length) = 0;
};

class LCocoaTextInputFieldEditor : public QLineEdit {
 public:
  LCocoaTextInputFieldEditor(int32_t controlId, LWindow* window, QWidget* parent);

  LWindow* lkitWindow() const { return m_window; }
  bool readFromPasteboardDisabled() const { return m_pasteDisabled; }
  void setReadFromPasteboardDisabled(bool disabled) { m_pasteDisabled = disabled; }
  // The placeholder shown while the field is empty.
  void setPrompt(const char* text);

 protected:
  // The user changed the text (typing, paste, drop): sends the Change key.
  virtual void userEdited();
  bool event(QEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void focusInEvent(QFocusEvent* event) override;
  void focusOutEvent(QFocusEvent* event) override;
  void dropEvent(QDropEvent* event) override;
  void contextMenuEvent(QContextMenuEvent* event) override;

 private:
  bool RefusePaste();

  LWindow* m_window = nullptr;
  bool m_pasteDisabled = false;
};

// Restricts typing to the digits 0 to 9 when asked; deleting is always allowed.
class LCocoaTextViewDelegate : public QValidator {
 public:
  explicit LCocoaTextViewDelegate(QObject* parent = nullptr) : QValidator(parent) {}
  bool allowsPositiveIntegersOnly() const { return m_digitsOnly; }
  void setAllowsPositiveIntegersOnly(bool flag) { m_digitsOnly = flag; }
  State validate(QString& input, int& position) const override;

 private:
  bool m_digitsOnly = false;
};

// Edit flags of LWindow::CreateEdit.
enum : uint32_t {
  kLEditDigitsOnly = 1,
  kLEditRefusePaste = 2,
};
