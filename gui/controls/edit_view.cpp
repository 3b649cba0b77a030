// The rich text edit view: a text view with typing filters, a maximum
// length, change and focus commands, RTF in and out, and character styles.
#include <QApplication>
#include <QContextMenuEvent>
#include <QFile>
#include <QKeyEvent>
#include <QMimeData>
#include <QPointer>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextFrame>
#include <QTextLayout>
#include <QAbstractTextDocumentLayout>
#include <QTimer>
#include <cstring>
#include <vector>

#include "core/base/string_long.h"
#include "core/text/rtf.h"
#include "gui/controls/controls.h"

// Turns a QTextEdit into an edit view that filters input and reports to its window by commands.
// Typed and pasted text goes through ShouldChangeText, while text set by the program goes straight
// into the document; textDidChange decides which changes are reported. Style setters hand a format
// with few properties to ApplyFormat or ApplyBlockFormat, and for character styles a length of 0
// means the format of what is typed next. The focus, key and mouse handlers share a kept
// selection: focusOutEvent stores it, focusInEvent restores it, and keys and clicks void it.
LCocoaEditViewImpl::LCocoaEditViewImpl(const LPointRect& frame, LWindow* window, const LEditFlags& flags,
                                       QWidget* parent)
    : QTextEdit(parent), m_window(window) {
  LSetViewFramePoints(this, frame);
  m_singleLine = flags.flags[8];
  // The limit is exclusive, as ShouldChangeText refuses a length that reaches it, so a single line
  // takes at most 32766 characters by typing or pasting.
  m_maxLength = m_singleLine ? 32767 : 0xFFFFFFFFu;
  m_upper = flags.flags[2];
  m_lower = flags.flags[1];
  m_digits = flags.flags[3];
  setVerticalScrollBarPolicy(flags.flags[7] && !m_singleLine ? Qt::ScrollBarAsNeeded : Qt::ScrollBarAlwaysOff);
  setHorizontalScrollBarPolicy(flags.flags[6] || m_singleLine ? Qt::ScrollBarAsNeeded : Qt::ScrollBarAlwaysOff);
  // A single line must not wrap, since it has no vertical scroll bar to reach a second row.
  if (flags.flags[6] || m_singleLine) setLineWrapMode(QTextEdit::NoWrap);
  setFrameShape(flags.flags[5] ? QFrame::StyledPanel : QFrame::NoFrame);
  // This setting also steers textDidChange: a rich text view reports changes even without the
  // focus.
  setAcceptRichText(flags.flags[9]);
  if (flags.alignment == 2) {
    setAlignment(Qt::AlignRight);
  } else if (flags.alignment == 1) {
    setAlignment(Qt::AlignHCenter);
  } else if (flags.alignment == 0) {
    setAlignment(Qt::AlignLeft);
  }
  setReadOnly(flags.flags[4]);
  // The signals are connected after all settings are made, so none of the set-up above can send a
  // command.
  QObject::connect(this, &QTextEdit::textChanged, this, [this]() { textDidChange(); });
  QObject::connect(this, &QTextEdit::selectionChanged, this,
                   [this]() { LViewSendCommandKey(this, LControlCommandKey::SelectionChange, m_window); });
}

// At most one filter applies: upper case wins over lower case, and both win over digits. In digit
// mode "a1b2" becomes "12"; isDigit accepts decimal digits of other scripts too.
QString LCocoaEditViewImpl::Filter(const QString& text) const {
  if (m_upper) return text.toUpper();
  if (m_lower) return text.toLower();
  if (!m_digits) return text;
  QString digits;
  for (QChar c : text) {
    if (c.isDigit()) digits += c;
  }
  return digits;
}

// True tells the caller to insert the text itself. False means that nothing more is to be done,
// either because the change was refused or because the filtered text has already been inserted
// here. A caller that inserted after false would double the text.
bool LCocoaEditViewImpl::ShouldChangeText(int replacedLength, const QString& replacement) {
  if (!m_enabled) return false;
  // This is the length the text would have afterwards: 100 characters with 10 selected and 5
  // pasted give 95. The replaced part belongs to the text, so the unsigned subtraction cannot go
  // below zero.
  const uint64_t n = static_cast<uint64_t>(toPlainText().size()) + static_cast<uint64_t>(replacement.size()) -
                     static_cast<uint64_t>(replacedLength);
  if (n >= m_maxLength) {
    LViewSendCommandKey(this, LControlCommandKey::TextLimit, m_window);
    return false;
  }
  if (m_upper || m_lower || m_digits) {
    // Inserting through the cursor replaces the selection and emits textChanged, so the change is
    // reported just as ordinary typing is.
    textCursor().insertText(Filter(replacement));
    return false;
  }
  return true;
}

void LCocoaEditViewImpl::keyPressEvent(QKeyEvent* event) {
  // Losing the focus to another window does not store the selection anew. Without this line,
  // coming back could restore a range from before the typing.
  m_savedValid = false;
  if (m_singleLine && (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter ||
                       event->key() == Qt::Key_Tab || event->key() == Qt::Key_Backtab)) {
    // Return and Tab neither edit a single line nor move the focus.
    event->accept();
    return;
  }
  const QString text = event->text();
  // Control combinations are left out so that shortcuts reach QTextEdit, and keys such as
  // Backspace carry no printable text. Neither is checked against the length limit.
  const bool typing = !text.isEmpty() && text[0].isPrint() && !(event->modifiers() & Qt::ControlModifier);
  if (typing && !isReadOnly()) {
    if (!ShouldChangeText(static_cast<int>(textCursor().selectedText().size()), text)) {
      event->accept();
      return;
    }
  } else if (!m_enabled && !event->matches(QKeySequence::Copy) && !event->matches(QKeySequence::SelectAll)) {
    // A disabled view ignores keys that would edit or move the caret, but copy and select all pass
    // through.
    event->accept();
    return;
  }
  QTextEdit::keyPressEvent(event);
}

// QTextEdit calls this for both paste and drop. Only the plain text is taken, so the formatting of
// the source is lost even in a rich text view.
void LCocoaEditViewImpl::insertFromMimeData(const QMimeData* source) {
  QString text = source->text();
  // Line feeds become spaces before the check, because a filter may insert the text inside
  // ShouldChangeText.
  if (m_singleLine) text.replace(QLatin1Char('\n'), QLatin1Char(' '));
  if (!ShouldChangeText(static_cast<int>(textCursor().selectedText().size()), text)) return;
  textCursor().insertText(text);
}

void LCocoaEditViewImpl::textDidChange() {
  // A command handler may change the text itself; the flag stops that change from sending a second
  // command from within the first.
  if (m_handlingChange) return;
  // Changes of an unfocused plain-text view are the program's own.
  if (!hasFocus() && !acceptRichText()) return;
  m_textChanged = true;
  m_handlingChange = true;
  const int32_t command = LViewGetCommand(this, LControlCommandKey::Change);
  // A negative value means that no Change command was set, and the view's tag is sent in its
  // place.
  LViewSendCommand(this, command >= 0 ? command : static_cast<int32_t>(LGetViewTag(this)), 0, m_window);
  m_handlingChange = false;
}

// Neither the length limit nor the filters apply here. Line feeds in a single line become spaces,
// so "a\nb" is stored as "a b". A focused or rich text view still reports the change.
void LCocoaEditViewImpl::setText(const char* text) {
  QString value = QString::fromUtf8(text ? text : "");
  if (m_singleLine) value.replace(QLatin1Char('\n'), QLatin1Char(' '));
  setPlainText(value);
}

std::string LCocoaEditViewImpl::getText() const { return toPlainText().toUtf8().toStdString(); }

bool LCocoaEditViewImpl::setRTFText(const char* data, size_t length) {
  std::vector<LRichTextRun> runs;
  // Parsing comes before clearing, so data that cannot be read leaves the present text as it was.
  if (!LRichTextFromRTF(data, length, runs)) return false;
  QTextDocument* document = this->document();
  document->clear();
  QTextCursor cursor(document);
  const QFont base = font();
  for (const LRichTextRun& run : runs) {
    // A fresh format for each run keeps the attributes of one from leaking into the next. The
    // family is the view's own for every run.
    QTextCharFormat format;
    format.setFontFamilies({base.family()});
    format.setFontWeight(run.style.bold ? QFont::Bold : QFont::Normal);
    format.setFontItalic(run.style.italic);
    format.setFontUnderline(run.style.underline);
    format.setFontStrikeOut(run.style.strikeOut);
    // A size of 0 or a negative colour means that the run names none, and the view's default stays
    // in force.
    if (run.style.pointSize > 0) format.setFontPointSize(run.style.pointSize);
    if (run.style.colour >= 0) format.setForeground(QColor::fromRgb(static_cast<QRgb>(run.style.colour)));
    cursor.insertText(QString::fromUtf8(run.text.c_str()), format);
  }
  textDidChange();
  return true;
}

bool LCocoaEditViewImpl::setTextFromFile(const char* path) {
  QFile file(QString::fromUtf8(path ? path : ""));
  // A file that cannot be opened leaves the text unchanged.
  if (!file.open(QIODevice::ReadOnly)) return false;
  setPlainText(QString::fromUtf8(file.readAll()));
  textDidChange();
  return true;
}

bool LCocoaEditViewImpl::setRTFTextFromFile(const char* path) {
  QFile file(QString::fromUtf8(path ? path : ""));
  if (!file.open(QIODevice::ReadOnly)) return false;
  const QByteArray data = file.readAll();
  return setRTFText(data.constData(), static_cast<size_t>(data.size()));
}

// Walks the paragraphs and their fragments, gathers them into runs and joins neighbours of equal
// style, so that the RTF has no needless style changes. Unstyled "a\n\nb" ends as one run, as the
// line feeds are added to the run before them.
bool LCocoaEditViewImpl::getRTFTextLong(LStringLongTemplate<char>& out) const {
  std::vector<LRichTextRun> runs;
  const QTextDocument* document = this->document();
  // Qt gives a negative point size for a font that was set in pixels; 13 is used then.
  const double basePoints = font().pointSizeF() > 0 ? font().pointSizeF() : 13;
  for (QTextBlock block = document->begin(); block.isValid(); block = block.next()) {
    if (block != document->begin()) {
      // When the text begins with an empty paragraph there is no run yet to hold the line feed, so
      // an unstyled one is added.
      if (runs.empty()) runs.push_back({});
      runs.back().text += '\n';
    }
    for (auto it = block.begin(); !it.atEnd(); ++it) {
      const QTextFragment fragment = it.fragment();
      if (!fragment.isValid()) continue;
      const QTextCharFormat format = fragment.charFormat();
      LRichTextRun run;
      run.text = fragment.text().toUtf8().toStdString();
      run.style.bold = format.fontWeight() >= QFont::Bold;
      run.style.italic = format.fontItalic();
      run.style.underline = format.fontUnderline();
      run.style.strikeOut = format.fontStrikeOut();
      // A size equal to the base is left unset, which lets such text join runs that have no size
      // of their own.
      if (format.hasProperty(QTextFormat::FontPointSize) && format.fontPointSize() != basePoints) {
        run.style.pointSize = format.fontPointSize();
      }
      if (format.hasProperty(QTextFormat::ForegroundBrush)) {
        // The mask removes the alpha byte. With it an opaque colour would be negative as a signed
        // number, and negative means no colour; opaque red becomes 0xFF0000.
        run.style.colour = static_cast<int32_t>(format.foreground().color().rgb() & 0xFFFFFF);
      }
      if (!runs.empty() && runs.back().style == run.style) {
        runs.back().text += run.text;
      } else {
        runs.push_back(run);
      }
    }
  }
  const std::string rtf = LRichTextToRTF(runs, font().family().toUtf8().constData(), basePoints);
  out.Empty();
  out.Append(rtf.data(), rtf.size());
  return true;
}

// This flag is separate from Qt's own enabled state, so the view goes on receiving events and its
// handlers test the flag themselves. That is how copying still works while the text is drawn in
// the disabled colour.
void LCocoaEditViewImpl::setEditEnabled(bool enabled) {
  if (enabled == m_enabled) return;
  m_enabled = enabled;
  QPalette palette = this->palette();
  palette.setColor(QPalette::Text, QApplication::palette().color(enabled ? QPalette::Active : QPalette::Disabled,
                                                                  QPalette::Text));
  setPalette(palette);
  update();
}

bool LCocoaEditViewImpl::InText(int location, int length) const {
  // The last character of the range must exist: in "abc", location 1 with length 2 ends at index 2
  // and passes, while length 3 fails.
  return location >= 0 && length >= 0 && location + length - 1 < toPlainText().size();
}

// The format is merged, so attributes it does not name stay as they are. A range that does not fit
// the text is ignored as a whole, not shortened.
void LCocoaEditViewImpl::ApplyFormat(const QTextCharFormat& format, int location, int length) {
  if (length == 0) {
    // What is typed next.
    mergeCurrentCharFormat(format);
    return;
  }
  if (!InText(location, length)) return;
  // A separate cursor leaves the user's selection alone. The first position sets its anchor, the
  // second extends the selection from there.
  QTextCursor cursor(document());
  cursor.setPosition(location);
  cursor.setPosition(location + length, QTextCursor::KeepAnchor);
  cursor.mergeCharFormat(format);
}

// False can mean a character that fails the test or a range outside the text; callers cannot tell
// the two apart. A length of 0 tests the typing format.
bool LCocoaEditViewImpl::EveryCharacter(int location, int length,
                                        const std::function<bool(const QTextCharFormat&)>& test) const {
  if (length == 0) return test(currentCharFormat());
  if (!InText(location, length)) return false;
  QTextCursor cursor(document());
  for (int i = location; i < location + length; ++i) {
    // A cursor reports the format of the character in front of it, hence the position one past i.
    cursor.setPosition(i + 1);
    if (!test(cursor.charFormat())) return false;
  }
  return true;
}

// The format holds the weight alone, so italics, colour and size survive the merge. The next
// setters work in the same way, each with its own property.
void LCocoaEditViewImpl::setBold(bool bold, int location, int length) {
  QTextCharFormat format;
  format.setFontWeight(bold ? QFont::Bold : QFont::Normal);
  ApplyFormat(format, location, length);
}

// A mixed range counts as not bold: with only the first four characters bold, a length of 4 from 0
// gives true and 5 gives false. Weights above QFont::Bold count too.
bool LCocoaEditViewImpl::getBoldForRange(int location, int length) const {
  return EveryCharacter(location, length, [](const QTextCharFormat& f) { return f.fontWeight() >= QFont::Bold; });
}

void LCocoaEditViewImpl::setItalic(bool italic, int location, int length) {
  QTextCharFormat format;
  format.setFontItalic(italic);
  ApplyFormat(format, location, length);
}

bool LCocoaEditViewImpl::getItalicForRange(int location, int length) const {
  return EveryCharacter(location, length, [](const QTextCharFormat& f) { return f.fontItalic(); });
}

void LCocoaEditViewImpl::setUnderline(bool underline, int location, int length) {
  QTextCharFormat format;
  format.setFontUnderline(underline);
  ApplyFormat(format, location, length);
}

bool LCocoaEditViewImpl::getUnderlineForRange(int location, int length) const {
  return EveryCharacter(location, length, [](const QTextCharFormat& f) { return f.fontUnderline(); });
}

void LCocoaEditViewImpl::setStrikeOut(bool strikeOut, int location, int length) {
  QTextCharFormat format;
  format.setFontStrikeOut(strikeOut);
  ApplyFormat(format, location, length);
}

bool LCocoaEditViewImpl::getStrikeOutForRange(int location, int length) const {
  return EveryCharacter(location, length, [](const QTextCharFormat& f) { return f.fontStrikeOut(); });
}

void LCocoaEditViewImpl::setFontSize(double points, int location, int length) {
  QTextCharFormat format;
  format.setFontPointSize(points);
  ApplyFormat(format, location, length);
}

namespace {
QTextCharFormat FormatAt(const QTextDocument* document, int location) {
  // QTextCursor wants a document it may change, so the const is cast away; the cursor is only read
  // from.
  QTextCursor cursor(const_cast<QTextDocument*>(document));
  cursor.setPosition(location + 1);
  return cursor.charFormat();
}
}  // namespace

// Only the first character of the range counts, so a mixed range reports its size. A range outside
// the text falls back to the typing format, and text without a size of its own to the view's font.
double LCocoaEditViewImpl::getFontSizeForRange(int location, int length) const {
  const QTextCharFormat format =
      length == 0 || !InText(location, length) ? currentCharFormat() : FormatAt(document(), location);
  return format.hasProperty(QTextFormat::FontPointSize) ? format.fontPointSize() : font().pointSizeF();
}

void LCocoaEditViewImpl::setFontFamily(const char* family, int location, int length) {
  QTextCharFormat format;
  format.setFontFamilies({QString::fromUtf8(family ? family : "")});
  ApplyFormat(format, location, length);
}

// The buffer must hold at least 260 bytes. It is left empty for a range outside the text;
// otherwise it gets the first character's family, even when the result is false because the range
// mixes families.
bool LCocoaEditViewImpl::getFontForRange(int location, int length, char* family) const {
  family[0] = 0;
  if (length != 0 && !InText(location, length)) return false;
  const QTextCharFormat first = length == 0 ? currentCharFormat() : FormatAt(document(), location);
  const QStringList families = first.fontFamilies().toStringList();
  const QString name = families.isEmpty() ? font().family() : families.first();
  LCopyUtf8(family, 260, name);
  return EveryCharacter(location, length, [&](const QTextCharFormat& f) {
    // A character without a family of its own is drawn in the view's font and so is compared by
    // that name.
    const QStringList list = f.fontFamilies().toStringList();
    return (list.isEmpty() ? font().family() : list.first()) == name;
  });
}

void LCocoaEditViewImpl::setFontColor(const QColor& colour, int location, int length) {
  QTextCharFormat format;
  format.setForeground(colour.isValid() ? colour : QColor(Qt::black));
  // The underline gets the same colour, so that it matches the text it belongs to.
  format.setUnderlineColor(colour.isValid() ? colour : QColor(Qt::black));
  // Read before the format is applied, since afterwards it would already be the new colour. For a
  // range it looks at the first character only.
  const QColor before = getFontColorForRange(location, length);
  ApplyFormat(format, location, length);
  if (before != format.foreground().color()) textDidChange();
}

// Text without a colour of its own is reported as black, whatever the palette draws it in.
QColor LCocoaEditViewImpl::getFontColorForRange(int location, int length) const {
  const QTextCharFormat format =
      length == 0 || !InText(location, length) ? currentCharFormat() : FormatAt(document(), location);
  return format.hasProperty(QTextFormat::ForegroundBrush) ? format.foreground().color() : QColor(Qt::black);
}

// An invalid colour asks for removal. That needs its own path, because merging a format that lacks
// a property leaves the existing one in place.
void LCocoaEditViewImpl::setBackColor(const QColor& colour, int location, int length) {
  if (colour.isValid()) {
    QTextCharFormat format;
    format.setBackground(colour);
    ApplyFormat(format, location, length);
    return;
  }
  // Removing: every run of the range loses the attribute.
  if (length == 0) {
    QTextCharFormat typing = currentCharFormat();
    typing.clearBackground();
    // The whole format is set here instead of merged, for the same reason.
    setCurrentCharFormat(typing);
    return;
  }
  if (!InText(location, length)) return;
  // The runs are read first: changing formats splits and merges them.
  struct Run {
    int from, to;
    QTextCharFormat format;
  };
  std::vector<Run> runs;
  for (QTextBlock block = document()->findBlock(location); block.isValid() && block.position() < location + length;
       block = block.next()) {
    for (auto it = block.begin(); !it.atEnd(); ++it) {
      const QTextFragment fragment = it.fragment();
      // Each fragment is cut to the range. For location 3 and length 4, a fragment covering 0 to 5
      // gives 3 to 5, and one starting at 5 gives 5 to at most 7; fragments outside give an empty
      // piece and are dropped.
      const int from = std::max(fragment.position(), location);
      const int to = std::min(fragment.position() + fragment.length(), location + length);
      if (from < to) runs.push_back({from, to, fragment.charFormat()});
    }
  }
  QTextCursor cursor(document());
  // The edit block makes the removal a single undo step, however many runs it touches.
  cursor.beginEditBlock();
  for (Run& run : runs) {
    run.format.clearBackground();
    cursor.setPosition(run.from);
    cursor.setPosition(run.to, QTextCursor::KeepAnchor);
    // This replaces the full format, so the stored copy has to carry the run's other attributes
    // along.
    cursor.setCharFormat(run.format);
  }
  cursor.endEditBlock();
}

// Text without a background gives an invalid colour, which is just what setBackColor takes as a
// request to remove it, so a value read here can be passed back.
QColor LCocoaEditViewImpl::getBackColorForRange(int location, int length) const {
  const QTextCharFormat format =
      length == 0 || !InText(location, length) ? currentCharFormat() : FormatAt(document(), location);
  const QBrush brush = format.background();
  return brush.style() == Qt::NoBrush ? QColor() : brush.color();
}

bool LCocoaEditViewImpl::isSelectionSameCharProperties() const {
  const QTextCursor selection = textCursor();
  const int start = selection.selectionStart();
  const QTextCharFormat first = FormatAt(document(), start);
  // Compared as they look: an attribute set to its default matches none.
  return EveryCharacter(start, selection.selectionEnd() - start, [&](const QTextCharFormat& format) {
    return format.font() == first.font() && format.foreground() == first.foreground() &&
           format.background() == first.background() && format.underlineColor() == first.underlineColor();
  });
}

// Paragraph attributes belong to whole blocks, so every paragraph the range touches changes
// entirely. Unlike ApplyFormat, this shortens a range that runs past the end: in 10 characters,
// location 8 with length 5 covers 8 to 10. A negative length counts as 0, and an empty text is
// refused.
bool LCocoaEditViewImpl::ApplyBlockFormat(const QTextBlockFormat& format, int location, int length) {
  const int size = static_cast<int>(toPlainText().size());
  if (size == 0 || location < 0 || location > size) return false;
  QTextCursor cursor(document());
  cursor.setPosition(location);
  cursor.setPosition(std::min(location + std::max(length, 0), size), QTextCursor::KeepAnchor);
  cursor.mergeBlockFormat(format);
  return true;
}

// Finds the paragraph that contains the location. On false the caller's format is left untouched.
bool LCocoaEditViewImpl::BlockFormatAt(int location, QTextBlockFormat* format) const {
  if (toPlainText().isEmpty() || location < 0) return false;
  const QTextBlock block = document()->findBlock(location);
  if (!block.isValid()) return false;
  *format = block.blockFormat();
  return true;
}

void LCocoaEditViewImpl::setAlignmentX(int alignment, int location, int length) {
  QTextBlockFormat format;
  format.setAlignment(alignment == 2 ? Qt::AlignRight : alignment == 1 ? Qt::AlignHCenter : Qt::AlignLeft);
  ApplyBlockFormat(format, location, length);
}

// Looks only at the paragraph at the location. The value -1 means that it sets no alignment or
// that there is no such paragraph, which keeps both apart from 0 for left.
int LCocoaEditViewImpl::getAlignmentX(int location, int length) const {
  (void)length;
  QTextBlockFormat format;
  if (!BlockFormatAt(location, &format) || !format.hasProperty(QTextFormat::BlockAlignment)) return -1;
  const Qt::Alignment alignment = format.alignment();
  return (alignment & Qt::AlignRight) ? 2 : (alignment & Qt::AlignHCenter) ? 1 : 0;
}

void LCocoaEditViewImpl::setFirstLineHeadIndent(float points, int location, int length) {
  QTextBlockFormat format;
  format.setTextIndent(points);
  ApplyBlockFormat(format, location, length);
}

// A result of 0 may also mean that the location has no paragraph; the two spacing getters below
// share this.
float LCocoaEditViewImpl::getFirstLineHeadIndent(int location, int length) const {
  (void)length;
  QTextBlockFormat format;
  return BlockFormatAt(location, &format) ? static_cast<float>(format.textIndent()) : 0.0f;
}

void LCocoaEditViewImpl::setParagraphSpaceBefore(float points, int location, int length) {
  QTextBlockFormat format;
  format.setTopMargin(points);
  ApplyBlockFormat(format, location, length);
}

float LCocoaEditViewImpl::getParagraphSpaceBefore(int location, int length) const {
  (void)length;
  QTextBlockFormat format;
  return BlockFormatAt(location, &format) ? static_cast<float>(format.topMargin()) : 0.0f;
}

void LCocoaEditViewImpl::setParagraphSpaceAfter(float points, int location, int length) {
  QTextBlockFormat format;
  format.setBottomMargin(points);
  ApplyBlockFormat(format, location, length);
}

float LCocoaEditViewImpl::getParagraphSpaceAfter(int location, int length) const {
  (void)length;
  QTextBlockFormat format;
  return BlockFormatAt(location, &format) ? static_cast<float>(format.bottomMargin()) : 0.0f;
}

// Both values are added to the margins already there, so two calls with a left value of 10 move
// the text by 20.
void LCocoaEditViewImpl::setLeftMargin(double left, double right) {
  QTextFrame* root = document()->rootFrame();
  QTextFrameFormat format = root->frameFormat();
  format.setLeftMargin(format.leftMargin() + left);
  format.setRightMargin(format.rightMargin() + right);
  root->setFrameFormat(format);
}

// Changes only how a selection is drawn, not the selection itself. Hidden, it gets a transparent
// background and the ordinary text colour.
void LCocoaEditViewImpl::showSelection(bool show, bool focus) {
  QPalette colours = palette();
  const QColor background = !show   ? QColor(Qt::transparent)
                            : focus ? QApplication::palette().color(QPalette::Active, QPalette::Highlight)
                                    : QColor(Qt::lightGray);
  const QColor text = show ? QApplication::palette().color(QPalette::Active, QPalette::HighlightedText)
                           : colours.color(QPalette::Active, QPalette::Text);
  // Both groups get the same colours, so the look does not change when the window becomes
  // inactive.
  for (QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive}) {
    colours.setColor(group, QPalette::Highlight, background);
    colours.setColor(group, QPalette::HighlightedText, text);
  }
  setPalette(colours);
  viewport()->update();
}

// Without a selection the character before the caret is reported: a caret at 5 gives start 4 and
// length 1. A caret at 0 gives the first character, and an empty text gives length 0.
std::pair<int, int> LCocoaEditViewImpl::getSelectionRange() const {
  const QTextCursor cursor = textCursor();
  if (cursor.hasSelection()) return {cursor.selectionStart(), cursor.selectionEnd() - cursor.selectionStart()};
  if (toPlainText().isEmpty()) return {cursor.position(), 0};
  return {std::max(cursor.position() - 1, 0), 1};
}

// Counts rows as laid out, so a wrapped paragraph counts once per row and the result changes with
// the view's width.
uint64_t LCocoaEditViewImpl::getNumberOfLinesWrappedText() const {
  if (toPlainText().isEmpty()) return 0;
  document()->documentLayout();  // lays the text out if it was not yet
  uint64_t lines = 0;
  for (QTextBlock block = document()->begin(); block.isValid(); block = block.next()) {
    lines += block.layout() ? static_cast<uint64_t>(block.layout()->lineCount()) : 0;
  }
  return lines;
}

// The index is that of a character, not of a line, and the length includes the closing line feed.
// In "ab\ncd", index 1 gives 3 and index 4 gives 2. An index equal to the text's length is still
// accepted.
uint64_t LCocoaEditViewImpl::getLineLength(uint64_t index) const {
  const QString text = toPlainText();
  if (index > static_cast<uint64_t>(text.size())) return 0;
  // (A negative start would search from the end.)
  const qsizetype start = index == 0 ? 0 : text.lastIndexOf(QLatin1Char('\n'), static_cast<qsizetype>(index) - 1) + 1;
  const qsizetype feed = text.indexOf(QLatin1Char('\n'), static_cast<qsizetype>(index));
  return static_cast<uint64_t>((feed < 0 ? text.size() : feed + 1) - start);
}

uint64_t LCocoaEditViewImpl::getNumberOfLinesBasedOnLineBreaks() const {
  const QString text = toPlainText();
  if (text.isEmpty()) return 0;
  uint64_t lines = static_cast<uint64_t>(text.count(QLatin1Char('\n'))) + 1;
  // A closing line feed does not open another line: "a\nb\n" has two lines, just like "a\nb".
  if (text.endsWith(QLatin1Char('\n'))) --lines;
  return lines;
}

uint64_t LCocoaEditViewImpl::getCharIndexOfLine(uint64_t line) const {
  const QString text = toPlainText();
  uint64_t start = 0;
  for (uint64_t n = 0; n < line; ++n) {
    const qsizetype next = text.indexOf(QLatin1Char('\n'), static_cast<qsizetype>(start));
    if (next < 0) return 0;
    start = static_cast<uint64_t>(next) + 1;
  }
  return start >= static_cast<uint64_t>(text.size()) ? 0 : start;
}

// The line number is the count of line feeds before the index, so a line feed belongs to the line
// it ends. An index at or past the end gives 0.
uint64_t LCocoaEditViewImpl::getLineFromCharIndex(uint64_t index) const {
  const QString text = toPlainText();
  if (index >= static_cast<uint64_t>(text.size())) return 0;
  return static_cast<uint64_t>(text.left(static_cast<qsizetype>(index)).count(QLatin1Char('\n')));
}

void LCocoaEditViewImpl::focusInEvent(QFocusEvent* event) {
  QTextEdit::focusInEvent(event);
  // The selection kept when the focus left comes back while it still lies
  // in the text (a kept caret at 0 is not restored).
  const auto end = static_cast<uint64_t>(m_savedStart) + static_cast<uint64_t>(m_savedLength) - 1;
  // For a caret at 0 the unsigned sum wraps to the largest value and fails this test. A kept range
  // from 3 to 5 has its end at 4, so the text must still have five characters.
  if (m_savedValid && end < static_cast<uint64_t>(toPlainText().size())) {
    QTextCursor cursor = textCursor();
    cursor.setPosition(m_savedStart);
    cursor.setPosition(m_savedStart + m_savedLength, QTextCursor::KeepAnchor);
    setTextCursor(cursor);
  } else {
    m_savedValid = false;
  }
  // Sent last, so that the handler already finds the restored selection.
  LViewSendCommandKey(this, LControlCommandKey::SetFocus, m_window);
}

void LCocoaEditViewImpl::focusOutEvent(QFocusEvent* event) {
  QTextEdit::focusOutEvent(event);
  // Switching windows or opening a popup neither stores the selection nor sends KillFocus.
  // SetFocus is still sent on return, so the two commands do not always come in pairs.
  if (event->reason() == Qt::ActiveWindowFocusReason || event->reason() == Qt::PopupFocusReason) return;
  const QTextCursor cursor = textCursor();
  m_savedStart = cursor.selectionStart();
  m_savedLength = cursor.selectionEnd() - cursor.selectionStart();
  m_savedValid = true;
  LViewSendCommandKey(this, LControlCommandKey::KillFocus, m_window);
}

void LCocoaEditViewImpl::mousePressEvent(QMouseEvent* event) {
  if (!m_enabled) return;
  // A click into the kept selection keeps it; any other click places the
  // caret as usual.
  const int at = cursorForPosition(event->position().toPoint()).position();
  // Both ends count as inside: for a kept range from 3 to 5, clicks at 3, 4 and 5 keep it. The
  // test has to come before the flag is cleared below.
  const bool keep = m_savedValid && event->button() == Qt::LeftButton &&
                    (m_savedLength > 0 ? at >= m_savedStart && at <= m_savedStart + m_savedLength
                                       : at == m_savedStart);
  m_savedValid = false;
  if (keep) {
    // The base handler is skipped in this branch because it would move the caret and drop the
    // selection, so the focus is taken here.
    if (!hasFocus()) setFocus(Qt::MouseFocusReason);
    event->accept();
  } else {
    QTextEdit::mousePressEvent(event);
  }
  // A single click reports after the double-click interval, unless a
  // double click came in between.
  const int clicks = ++m_clickSerial;
  QPointer<LCocoaEditViewImpl> self(this);
  QTimer::singleShot(QApplication::doubleClickInterval(), this, [self, clicks]() {
    if (!self || self->m_clickSerial != clicks || self->m_doubleClicked) return;
    if (!self->hasFocus()) self->setFocus(Qt::MouseFocusReason);
    LViewSendCommandKey(self, LControlCommandKey::TextClick, self->m_window);
  });
  // Cleared at each press and set by mouseDoubleClickEvent, so the timer just started can see
  // whether a double click followed this press.
  m_doubleClicked = false;
}

void LCocoaEditViewImpl::mouseDoubleClickEvent(QMouseEvent* event) {
  if (!m_enabled) return;
  QTextEdit::mouseDoubleClickEvent(event);
  // Qt delivers the second press of a double click here and not to mousePressEvent, so the click
  // number stays the same and only this flag silences the waiting timer.
  m_doubleClicked = true;
  LViewSendCommandKey(this, LControlCommandKey::DoubleClick, m_window);
}

void LCocoaEditViewImpl::contextMenuEvent(QContextMenuEvent* event) {
  if (!m_enabled) return;
  m_savedValid = false;
  // A true result means that the window has dealt with the click, and the standard menu stays
  // closed.
  if (LViewSendCommandKey(this, LControlCommandKey::RightClick, m_window)) return;
  QTextEdit::contextMenuEvent(event);
}

// --- LWindow members ---

LViewRef LWindow::CreateEditViewAt(int32_t id, const LEditFlags* flags, float x, float y, float width, float height) {
  if (!m_contentView) return nullptr;
  // Null flags select the defaults, so callers need not build a set of their own.
  const LEditFlags used = flags ? *flags : LEditFlags::Default();
  auto* view = new LCocoaEditViewImpl(LAlignFrameToPixels(*this, {x, y, width, height}), this, used, m_contentView);
  // textDidChange falls back on this tag when no Change command is set, so it must be in place
  // before the first edit.
  LSetViewTag(view, id);
  LViewSetDarkLook(view, UsesDarkTheme());
  view->show();
  return view;
}

// The view starts in the placeholder frame and has to be moved to its real place afterwards.
LViewRef LWindow::CreateEditView(int32_t id) {
  const LEditFlags flags = LEditFlags::Default();
  return CreateEditViewAt(id, &flags, kLPlaceholderFrame.x, kLPlaceholderFrame.y, kLPlaceholderFrame.width,
                          kLPlaceholderFrame.height);
}

LViewRef LWindow::CreateEditViewDefault(int32_t id, const LEditFlags* flags) {
  return CreateEditViewAt(id, flags, kLPlaceholderFrame.x, kLPlaceholderFrame.y, kLPlaceholderFrame.width,
                          kLPlaceholderFrame.height);
}

void LWindow::SetEditViewTextLong(int32_t id, const LStringLongTemplate<char>& text) { SetEditText(id, text.GetText()); }

LViewRef LWindow::GetEditView(int32_t id) const {
  // Null when the id is not found or belongs to a control of another kind, so a caller that is
  // unsure must test the result before casting it.
  return dynamic_cast<LCocoaEditViewImpl*>(LGetDlgItem(m_contentView, id));
}
