// Static texts, single-line text inputs and the formatters that decide what
// may be typed into them.
#include <QContextMenuEvent>
#include <QFocusEvent>
#include <QFrame>
#include <QTimer>
#include <cmath>
#include <cstdlib>

#include "core/base/string_long.h"
#include "gui/controls/controls.h"
#include "gui/paint/colour.h"
#include "gui/paint/paint_types.h"

// The number formatter and the numeric combo box share this message, and the tests compare it word
// for word.
const char kLNumberOnlyMessage[] = "You can only type a number here.";

// --- formatters ---

QValidator::State LTextFormatter::validate(QString& input, int& position) const {
  (void)position;
  QString error;
  // Qt's validate is const, but a formatter may store the text it has just accepted, hence the
  // cast. The answer is Acceptable or Invalid, without a middle state, and Invalid makes the line
  // edit take back what was typed.
  if (const_cast<LTextFormatter*>(this)->isPartialStringValid(input, &error)) return Acceptable;
  // A formatter that refuses without an error text does so silently, as the length limit does.
  // Otherwise onError leads to the field's bubble tip.
  if (!error.isEmpty() && onError) onError(error);
  return Invalid;
}

namespace {

// The whole text read as one integer: blanks around it, an optional sign.
bool IsWholeInteger(const QString& text) {
  // For " 42 " the index passes the blank, then both digits, then the last blank, and ends at the
  // text's length, so the text is accepted. "1.5" stops at the point and is refused. The size of
  // the number is not checked.
  int i = 0;
  const int n = static_cast<int>(text.size());
  while (i < n && text[i].isSpace()) ++i;
  if (i < n && (text[i] == QLatin1Char('-') || text[i] == QLatin1Char('+'))) ++i;
  const int digits = i;
  while (i < n && text[i] >= QLatin1Char('0') && text[i] <= QLatin1Char('9')) ++i;
  // At least one digit is needed, so a sign alone or nothing but blanks is no integer.
  if (i == digits) return false;
  while (i < n && text[i].isSpace()) ++i;
  return i == n;
}

}  // namespace

bool LNumberValueFormatter::isPartialStringValid(const QString& text, QString* error) {
  if (text.isEmpty()) return true;
  // A limit of 0 means no limit. A text that is too long is refused without an error, so no bubble
  // appears.
  if (m_maxLength != 0 && static_cast<uint64_t>(text.size()) > m_maxLength) return false;
  // A lone minus has to pass, since it is how typing a negative number starts. In decimal format
  // the characters are not checked here.
  if (!m_decimal && text != QLatin1String("-") && !IsWholeInteger(text)) {
    *error = QString::fromUtf8(kLNumberOnlyMessage);
    return false;
  }
  m_partial = text;
  m_hasPartial = true;
  return true;
}

QString LNumberValueFormatter::editingString(double value) const {
  if (m_hasPartial) return m_partial;
  QString text = QString::number(value, 'f', maximumFractionDigits());
  // Zeros are cut only behind a decimal point, so 100 keeps its own. With three fraction digits
  // 1.25 is first written as 1.250 and cut to 1.25, and 5.000 loses its zeros and then its point.
  if (text.contains(QLatin1Char('.'))) {
    while (text.endsWith(QLatin1Char('0'))) text.chop(1);
    if (text.endsWith(QLatin1Char('.'))) text.chop(1);
  }
  return text;
}

bool LTextMaxLengthFormatter::isPartialStringValid(const QString& text, QString* error) {
  (void)error;
  return m_maxLength == 0 || static_cast<uint64_t>(text.size()) <= m_maxLength;
}

bool LEditControlFormatter::isPartialStringValid(const QString& text, QString* error) {
  (void)error;
  // The function judges the whole proposed text, not just the new character, and its UTF-8 pointer
  // is good only during the call. Without a function everything is refused.
  return m_function && m_function(m_window, text.toUtf8().constData());
}

bool LCocoaComboBoxNumberFormatter::isPartialStringValid(const QString& text, QString* error) {
  // Deleting is always allowed.
  if (text.isEmpty() || text.size() < previous.size()) return true;
  // Every character has to be a plain digit, so signs and blanks are refused here, unlike in the
  // number field.
  for (QChar c : text) {
    if (c < QLatin1Char('0') || c > QLatin1Char('9')) {
      *error = QString::fromUtf8(kLNumberOnlyMessage);
      return false;
    }
  }
  return true;
}

// --- text input ---

LCocoaTextInputImpl::LCocoaTextInputImpl(const LPointRect& frame, LWindow* window, QWidget* parent, bool password)
    : LCocoaTextInputFieldEditor(0, window, parent), m_password(password) {
  LSetViewFramePoints(this, frame);
  // A password field is not connected to textChanged below. It reports what the user types through
  // userEdited and stays silent when the program sets its text.
  if (password) setEchoMode(QLineEdit::Password);
  // The field reports every change of its text, the program's too.
  if (!password) QObject::connect(this, &QLineEdit::textChanged, this, [this](const QString&) { textDidChange(); });
}

void LCocoaTextInputImpl::SetControlTextUtf8(const char* text) { setText(QString::fromUtf8(text ? text : "")); }

void LCocoaTextInputImpl::userEdited() {
  // Plain fields already report each change through textDidChange, so acting for them here as well
  // would send the command twice.
  if (m_password) LViewSendCommandKey(this, LControlCommandKey::Change, lkitWindow());
}

void LCocoaTextInputImpl::textDidChange() {
  LWindow* window = lkitWindow();
  if (!window) return;
  BubbleTip& tip = window->GetBubbleTip();
  // A tip that stands at another control is taken down as soon as this field changes, while the
  // field's own tip is left alone.
  if (tip.control != this) window->HideBubbleTip(tip);
  m_textChanged = true;
  // settingValue holds back only the command: the changed flag is still set and onChanged still
  // runs.
  if (!settingValue) {
    // Without a Change command the field sends its own id, so field 30 reports 30 until a command
    // is stored.
    const int32_t command = LViewGetCommand(this, LControlCommandKey::Change);
    LViewSendCommand(this, command >= 0 ? command : static_cast<int32_t>(LGetViewTag(this)), 0, window);
  }
  // The listener runs after the field's command, so the window has already heard of the change.
  if (onChanged) onChanged();
}

void LCocoaTextInputImpl::didFailToValidate(const QString& error) {
  LWindow* window = lkitWindow();
  if (!window || error.isEmpty()) return;
  const auto id = static_cast<int32_t>(LGetViewTag(this));
  const QByteArray text = error.toUtf8();
  QPointer<LCocoaTextInputImpl> self(this);
  // The refusal comes from inside the line edit's handling of a key, so the tip waits until
  // control is back in the event loop. The message is copied for that time, and a field deleted
  // meanwhile shows nothing.
  QTimer::singleShot(0, this, [self, window, id, text]() {
    if (self) window->ShowBubbleTip(window->GetBubbleTip(), id, text.constData());
  });
}

void LCocoaTextInputImpl::setFormatter(LTextFormatter* formatter) {
  // deleteLater keeps the old formatter alive for now, so a validate call still running on it can
  // finish. Setting the same formatter again must not delete it.
  if (m_formatter && m_formatter != formatter) m_formatter->deleteLater();
  m_formatter = formatter;
  // The hook goes in before the formatter becomes the validator, so its first refusal can already
  // show a message. A null formatter takes the checking away.
  if (formatter) formatter->onError = [this](const QString& error) { didFailToValidate(error); };
  setValidator(formatter);
}

void LCocoaTextInputImpl::setNumberOnly() {
  // A length limit set earlier is carried over from either kind of formatter. It has to be read
  // before setFormatter gives the old one up.
  uint64_t length = 0;
  if (auto* number = dynamic_cast<LNumberValueFormatter*>(m_formatter)) length = number->maximumTextLength();
  if (auto* maxLength = dynamic_cast<LTextMaxLengthFormatter*>(m_formatter)) length = maxLength->maximumTextLength();
  auto* formatter = new LNumberValueFormatter(this);
  formatter->setMaximumTextLength(length);
  setFormatter(formatter);
}

void LCocoaTextInputImpl::setFormatDecimal(bool decimal) {
  auto* formatter = new LNumberValueFormatter(this);
  formatter->setDecimalFormat(decimal);
  setFormatter(formatter);
}

// The limit goes into a number or length formatter that is already there. A new one is made only
// for a field without a formatter, so a field with a filter keeps the filter and ignores the
// limit.
void LCocoaTextInputImpl::setMaximumTextLength(uint64_t length) {
  if (auto* number = dynamic_cast<LNumberValueFormatter*>(m_formatter)) {
    number->setMaximumTextLength(length);
  } else if (auto* maxLength = dynamic_cast<LTextMaxLengthFormatter*>(m_formatter)) {
    maxLength->setMaximumTextLength(length);
  } else if (!m_formatter && length != 0) {
    auto* formatter = new LTextMaxLengthFormatter(this);
    formatter->setMaximumTextLength(length);
    setFormatter(formatter);
  }
}

void LCocoaTextInputImpl::setReadOnlyFlag(bool readOnly) {
  // The flag keeps what the caller asked for, apart from the widget's state, which is also
  // read-only while the field is disabled. changeEvent combines the two again when the field is
  // enabled.
  m_readOnlyFlag = readOnly;
  setReadOnly(readOnly || !isEnabled());
}

void LCocoaTextInputImpl::setTextAlignment(int alignment) {
  // 0 is left, 1 centred and 2 right. Other values leave the alignment as it is.
  if (alignment == 1) {
    setAlignment(Qt::AlignHCenter | Qt::AlignVCenter);
  } else if (alignment == 2) {
    setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  } else if (alignment == 0) {
    setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  }
}

double LCocoaTextInputImpl::numericValue() const {
  const QByteArray utf8 = text().toUtf8();
  // The number at the start of the text counts: "12abc" gives 12, and a text without a number
  // gives 0.
  return std::strtod(utf8.constData(), nullptr);
}

void LCocoaTextInputImpl::setNumericValue(double value) {
  auto* number = dynamic_cast<LNumberValueFormatter*>(m_formatter);
  // The text goes in through setText, so a plain field reports it as a change unless settingValue
  // is up.
  setText(number ? number->editingString(value) : QString::number(value, 'g', 15));
}

void LCocoaTextInputImpl::changeEvent(QEvent* event) {
  LCocoaTextInputFieldEditor::changeEvent(event);
  // Read-only survives re-enabling.
  if (event->type() == QEvent::EnabledChange) setReadOnly(m_readOnlyFlag || !isEnabled());
}

void LCocoaTextInputImpl::focusOutEvent(QFocusEvent* event) {
  LCocoaTextInputFieldEditor::focusOutEvent(event);
  // Switching windows or opening a menu does not end the editing.
  if (event->reason() == Qt::ActiveWindowFocusReason || event->reason() == Qt::PopupFocusReason) return;
  LWindow* window = lkitWindow();
  // A password field sends just a stored KillFocus command. It does not fall back to its id and
  // does not call onEndEditing.
  if (m_password) {
    LViewSendCommandKey(this, LControlCommandKey::KillFocus, window);
    return;
  }
  const int32_t command = LViewGetCommand(this, LControlCommandKey::KillFocus);
  // A plain field without a KillFocus command sends its id. onEndEditing follows after the window
  // has handled the command.
  LViewSendCommand(this, command >= 0 ? command : static_cast<int32_t>(LGetViewTag(this)), 0, window);
  if (onEndEditing) onEndEditing();
}

void LCocoaTextInputImpl::contextMenuEvent(QContextMenuEvent* event) {
  // The base class is not called, so Qt's own edit menu does not open, and the accepted event does
  // not go on to the parent.
  LViewSendCommandKey(this, LControlCommandKey::RightClick, lkitWindow());
  event->accept();
}

// --- LWindow members ---

namespace {

LCocoaTextInputImpl* InputOf(const LWindow& window, int32_t id) {
  return dynamic_cast<LCocoaTextInputImpl*>(window.GetControlView(id));
}

void ApplyStaticFlags(QLabel* label, const LStaticTextFlags& flags) {
  if (flags.alignment == 1) {
    label->setAlignment(Qt::AlignHCenter | Qt::AlignVCenter);
  } else if (flags.alignment == 2) {
    label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  } else if (flags.alignment == 0) {
    label->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  }
  // Truncated texts stay on one line; others wrap.
  label->setWordWrap(flags.truncation != 1 && flags.truncation != 2);
}

}  // namespace

LViewRef LWindow::CreateStaticTextAligned(int32_t id, const char* text, const LStaticTextFlags& flags) {
  // The cast gives null when no label was created, and the callers pass that null on.
  auto* label = qobject_cast<QLabel*>(CreateStaticText(id, text));
  if (!label) return nullptr;
  LSetViewFramePoints(label, {kLPlaceholderFrame.x, kLPlaceholderFrame.y, 8,
                              static_cast<double>(CharCellPixels(m_charHeightPoints, 1.23f))});
  ApplyStaticFlags(label, flags);
  return label;
}

LViewRef LWindow::CreateStaticTextAt(int32_t id, const char* text, const LStaticTextFlags& flags, float x, float y,
                                     float width, float height) {
  LViewRef label = CreateStaticTextAligned(id, text, flags);
  if (label) LSetViewFramePoints(label, LAlignFrameToPixels(*this, {x, y, width, height}));
  return label;
}

LViewRef LWindow::CreateStaticFrame(int32_t id, const char* text) {
  auto* label = qobject_cast<QLabel*>(CreateStaticText(id, text));
  if (label) label->setFrameStyle(QFrame::Panel | QFrame::Sunken);
  return label;
}

void LWindow::SetStaticText(int32_t id, const char* text) {
  // A null text leaves the label as it is. Clearing it takes an empty string.
  if (!text) return;
  if (auto* label = qobject_cast<QLabel*>(GetStaticTextView(id))) label->setText(QString::fromUtf8(text));
}

void LWindow::SetStaticTextColor(int32_t id, const LGuiColor& colour) {
  auto* label = qobject_cast<QLabel*>(GetStaticTextView(id));
  if (!label) return;
  QPalette palette = label->palette();
  // The colour channels have 16 bits and Qt's have 8, so the high byte is taken: 65535 becomes
  // 255. Changing a copy of the palette keeps its other colours.
  palette.setColor(QPalette::WindowText, QColor(colour.red >> 8, colour.green >> 8, colour.blue >> 8));
  label->setPalette(palette);
}

void LWindow::SetStaticTextBackground(int32_t id, const LGuiSolidBrush& brush) {
  auto* label = qobject_cast<QLabel*>(GetStaticTextView(id));
  if (!label) return;
  const LGuiColorAlpha& colour = brush.colour;
  // Alpha is only a switch: 0 turns the background off, and any other value fills it with the
  // opaque colour.
  label->setAutoFillBackground(colour.alpha > 0);
  if (colour.alpha == 0) return;
  QPalette palette = label->palette();
  palette.setColor(QPalette::Window, QColor(colour.red >> 8, colour.green >> 8, colour.blue >> 8));
  label->setPalette(palette);
}

LViewRef LWindow::CreateEdit(int32_t id, const LTextInputFlags& flags) {
  return CreateEditAt(id, flags, kLPlaceholderFrame.x, kLPlaceholderFrame.y, kLPlaceholderFrame.width);
}

LViewRef LWindow::CreateEditAt(int32_t id, const LTextInputFlags& flags, float x, float y, float width) {
  if (!m_contentView) return nullptr;
  // Whether it is a password field has to be known in the constructor, because that decides which
  // signal is connected.
  auto* input = new LCocoaTextInputImpl(LAlignFrameToPixels(*this, {x, y, width, 21}), this, m_contentView,
                                        flags.flags[1]);
  LSetViewTag(input, id);
  input->setTextAlignment(flags.alignment);
  if (flags.flags[4]) input->setNumberOnly();
  if (flags.flags[5]) input->setReadOnlyFlag(true);
  LViewSetDarkLook(input, UsesDarkTheme());
  input->show();
  return input;
}

char* LWindow::GetEditTextBuf(int32_t id, char* buffer, int size) const {
  // With no room even for the end of the string, the buffer is not touched.
  if (size <= 0) return nullptr;
  buffer[0] = 0;
  QWidget* view = GetControlView(id);
  // A control with its own way of giving its text is asked first, and a plain line edit is read
  // directly. If the view is neither, the result is null and the buffer holds an empty string.
  if (auto* control = dynamic_cast<LTextControl*>(view)) {
    LCopyUtf8(buffer, static_cast<size_t>(size), QString::fromStdString(control->GetControlTextUtf8()));
    return buffer;
  }
  if (auto* edit = qobject_cast<QLineEdit*>(view)) {
    LCopyUtf8(buffer, static_cast<size_t>(size), edit->text());
    return buffer;
  }
  return nullptr;
}

void LWindow::GetEditTextTrimmed(int32_t id, char* out) const {
  // The buffer needs room for 260 bytes. It is emptied before the control is looked up, so an
  // unknown id leaves an empty string to trim.
  GetEditTextBuf(id, out, 260);
  LTrimText(out);
}

void LWindow::GetEditTextLong(int32_t id, LStringLongTemplate<char>& out) const {
  // Emptying first means that an unknown id does not leave an earlier text behind. Unlike the
  // other readings, this one is not held to 260 bytes.
  out.Empty();
  QWidget* view = GetControlView(id);
  if (auto* control = dynamic_cast<LTextControl*>(view)) {
    out = control->GetControlTextUtf8().c_str();
  } else if (auto* edit = qobject_cast<QLineEdit*>(view)) {
    out = edit->text().toUtf8().constData();
  }
}

long LWindow::GetEditInt(int32_t id) const {
  char text[260];
  GetEditTextBuf(id, text, sizeof text);
  return LTextToLong(text);
}

void LWindow::SelectAllEditText(int32_t id) {
  QWidget* view = GetControlView(id);
  if (auto* edit = qobject_cast<QLineEdit*>(view)) {
    // A line edit is selected only while it has the focus, but a multi-line view is selected
    // either way.
    if (edit->hasFocus()) edit->selectAll();
  } else if (auto* rich = dynamic_cast<LCocoaEditViewImpl*>(view)) {
    rich->selectAll();
  }
}

void LWindow::SetChangeCommand(int32_t id, int32_t command) {
  if (QWidget* view = GetControlView(id)) LViewSetCommand(view, LControlCommandKey::Change, command);
}

void LWindow::SetEditFilter(int32_t id, LEditFilterFunction filter) {
  LCocoaTextInputImpl* input = InputOf(*this, id);
  // A number field keeps its own check, and the filter is dropped. In other fields the filter
  // takes the place of the formatter, including one for the maximum length.
  if (!input || dynamic_cast<LNumberValueFormatter*>(input->formatter())) return;
  input->setFormatter(new LEditControlFormatter(input, filter, this));
}

void LWindow::SetPasteCommand(int32_t id, int32_t command) {
  QWidget* view = GetControlView(id);
  if (!view) return;
  LViewSetCommand(view, LControlCommandKey::Paste, command);
  // Any call turns this on, whatever the command is, and nothing here turns it off again.
  if (auto* editor = dynamic_cast<LCocoaTextInputFieldEditor*>(view)) editor->setReadFromPasteboardDisabled(true);
}

bool LWindow::HasEditFocus(int32_t id) const {
  QWidget* view = GetControlView(id);
  return view && view->hasFocus();
}

void LWindow::SetEditPrompt(int32_t id, const char* text) {
  if (LCocoaTextInputImpl* input = InputOf(*this, id)) input->setPrompt(text);
}

void LWindow::SetEditViewPrompt(int32_t id, const char* text) {
  // The multi-line view is tried first. If the id has none, the prompt goes to the single-line
  // field.
  if (auto* edit = dynamic_cast<LCocoaEditViewImpl*>(GetEditView(id))) {
    edit->setPrompt(text);
    return;
  }
  SetEditPrompt(id, text);
}

void LWindow::SetKillFocusCommand(int32_t id, int32_t command) {
  if (QWidget* view = GetControlView(id)) LViewSetCommand(view, LControlCommandKey::KillFocus, command);
}
