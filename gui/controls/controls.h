// The toolkit's native controls over Qt widgets: the creation flags and
// small records of the control members of LWindow, and the view classes
// behind them. Every control is a QWidget whose tag is its control id; the
// window finds it again by id (LGetDlgItem) and checks its class. Standard
// Qt widgets draw them, so the application's style reaches all of them.
// Main thread only.
#pragma once

#include <QComboBox>
#include <QDateTimeEdit>
#include <QGroupBox>
#include <QLabel>
#include <QPointer>
#include <QProgressBar>
#include <QScrollBar>
#include <QSlider>
#include <QTabWidget>
#include <QTextEdit>
#include <QValidator>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/os/key.h"
#include "gui/window/button_view.h"
#include "gui/window/command.h"
#include "gui/window/control_commands.h"
#include "gui/window/geometry.h"
#include "gui/window/views.h"
#include "gui/window/text_field_editor.h"
#include "gui/window/tooltip.h"
#include "gui/window/window.h"


// --- records ---

struct LButtonStyle {
  int kind = 0;  // 0 text button, 1 or 2 with an image
  bool toggle = false;
  int textPlacement = 1;  // 0 left-aligned, 1 default, 2 text below the image
};

// Text inputs and number fields: flag 1 password, flag 4 numbers only, flag 5
// read-only; alignment 0 left, 1 centre, 2 right.
struct LTextInputFlags {
  bool flags[12] = {};
  int32_t alignment = 0;
};

// Static texts and hyperlinks: truncation 1 middle, 2 tail; alignment 0
// left, 1 centre, 2 right; underline for underlined hyperlinks.
struct LStaticTextFlags {
  int32_t truncation = 0;
  int32_t alignment = 0;
  int32_t reserved = 0;
  int32_t underline = 0;
};

// Rich edit views: 0 grows with its superview, 1 lower case, 2 upper case,
// 3 digits only, 4 read-only, 5 border, 6 horizontal scroller, 7 vertical
// scroller, 8 single line, 9 rich text, 10 link detection.
struct LEditFlags {
  bool flags[12] = {};
  int32_t alignment = 0;
  // Multi-line plain text with a vertical scroller and a border.
  static LEditFlags Default();
};

// [0] horizontal scroller, [1] vertical scroller, [5] layer-backed, [6]
// ignores mouse events.
struct LPaintControlHostFlags {
  bool flags[7] = {};
};

struct LControlToolTipEntry {
  int32_t id;
  const char* text;
};

// A bubble tip: a tooltip with an arrow pointing at a control or a point.
struct BubbleTip {
  std::unique_ptr<LCocoaTooltipImpl> tooltip;
  QPointer<QWidget> control;
};

// A plain floating tooltip.
struct LToolTip {
  std::unique_ptr<LCocoaTooltipImpl> cocoaTipImpl;
};

// The bubble text of a rejected number.
extern const char kLNumberOnlyMessage[];

// --- radio groups, group boxes, separators, image controls ---

// The invisible view that makes its radio buttons exclusive; it covers the
// window's content but takes only the clicks on its buttons.
class LCocoaRadioButtonGroupImpl : public QWidget {
 public:
  explicit LCocoaRadioButtonGroupImpl(QWidget* handle);
  // Disabling remembers which buttons were disabled already; enabling
  // restores each button's own state.
  void setGroupEnabled(bool enabled);
  bool isGroupEnabled() const { return m_enabled; }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void childEvent(QChildEvent* event) override;

 private:
  void UpdateMask();
  bool m_enabled = true;
  std::vector<QPointer<QWidget>> m_disabledChildren;
};

class LCocoaGroupImpl : public QGroupBox {
 public:
  LCocoaGroupImpl(const LPointRect& frame, const char* title, QWidget* parent);
  void setTitleText(const char* title);
};

class LCocoaImageControlImpl : public QLabel {
 public:
  LCocoaImageControlImpl(const LPointRect& frame, LWindow* window, QWidget* parent);
  // Sets the image; an empty frame takes the image's size.
  void setImageWithResourceImage(const QImage& image);
  void setImageWithResourceID(int id);
  const QImage& image() const { return m_image; }

 protected:
  void mousePressEvent(QMouseEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  void ShowScaled();
  LWindow* m_window;
  QImage m_image;
};

// --- pull-down lists ---

class LCocoaPullDownListImpl : public QComboBox {
 public:
  struct Item {
    std::string title;
    int64_t tag = 0;
    uint64_t data = 0;
    bool separator = false;
    bool enabled = true;
    bool checked = false;
    std::string keyEquivalent;
    uint32_t keyModifiers = 0;
    std::string fontFamily;  // drawn in its own font when set
  };

  LCocoaPullDownListImpl(const LPointRect& frame, LWindow* window, QWidget* parent);
  void setID(int32_t id);
  int32_t selectionChangeCommand() const { return m_selectionCommand; }
  void setSelectionChangeCommand(int32_t command) { m_selectionCommand = command; }

  int addItem(const char* text);
  int addItemWithData(const char* text, uint64_t data);
  int insertItem(const char* text, int index);
  // An item drawn in the family it names (the font list).
  int addItemWithFont(const char* text, const char* family);
  void addItemSeparator();
  void insertItemSeparatorAtIndex(int index);
  void clearSeparators();
  void deleteItemAtIndex(int index);
  void deleteAllItems();
  int findItem(const char* text) const;
  int findItemWithData(uint64_t data) const;
  void setItemData(uint64_t data, int index);
  uint64_t getItemDataAtIndex(int index) const;
  void setItemKey(LKey key, int index);
  std::string getItemTitleAtIndex(int index) const;
  int getItemCount() const;
  void updateTitle();
  void selectAtIndex(int index);
  void selectWithTitle(const char* text);
  int getSelectedItem() const;
  std::string getTruncatedItemTitle() const;
  void enableItemAtIndex(int index, bool enable);
  void enableAllItems(bool enable);
  bool isItemAtIndexEnabled(int index) const;
  bool isMenuOpen() const { return m_menuOpen; }
  // The menu as the list keeps it: the title item first.
  const std::vector<Item>& menuItems() const { return m_items; }
  const std::string& titleText() const { return m_title; }
  // The user chose the menu item at a position (what the menu does).
  void chooseMenuPosition(int position);

  void showPopup() override;
  void hidePopup() override;

 protected:
  void focusOutEvent(QFocusEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;

 private:
  int PositionOfTag(int64_t tag) const;
  int ChosenPosition() const { return m_chosen; }
  void SetChosen(int position);
  void Rebuild();
  void handleSelection();

  LWindow* m_window;
  int32_t m_selectionCommand = -1;
  std::vector<Item> m_items;
  int m_chosen = -1;  // menu position, -1 none
  std::string m_title;
  bool m_menuOpen = false;
  int m_openChosen = -1;
  bool m_rebuilding = false;
};

// --- combo boxes ---

class LCocoaComboBoxImpl;

class LCocoaComboBoxManager {
 public:
  struct Item {
    std::string text;
    uint64_t data = 0;
  };
  static const char kSeparatorText[];

  LCocoaComboBoxManager(LCocoaComboBoxImpl* comboBox, LWindow* window);
  int addItem(const char* text, uint64_t data = 0);
  int addItemWithImages(const char* text, uint64_t data, int image, int selectedImage);
  int insertItem(const char* text, int position, uint64_t data = 0, int image = -1, int selectedImage = -1);
  void reloadAndSelectItem(int position);
  void addSeparator() { addItem(kSeparatorText); }
  void deleteItemAtIndex(int index);
  void deleteAllItems();
  void selectItemWithText(const char* text);
  void selectItemAtIndex(int index);
  int getSelectedItem() const;
  std::string getItemText(int n, bool skipSeparators) const;
  void setItemData(uint64_t data, int index);
  uint64_t getItemDataAtIndex(int index) const;
  int getItemWithText(const char* text) const;
  int getItemCount() const;
  int numberOfItems() const { return static_cast<int>(m_items.size()); }
  bool isPopupMenuOpen() const { return m_popupOpen; }
  int32_t selectionChangeCommand() const { return m_selectionCommand; }
  void setSelectionChangeCommand(int32_t command) { m_selectionCommand = command; }
  // Sent to the window when the list pops up (-1: the window only refreshes).
  int32_t dropdownCommand() const { return m_dropdownCommand; }
  void setDropdownCommand(int32_t command) { m_dropdownCommand = command; }
  void comboBoxWillPopUp();
  void comboBoxWillDismiss() { m_popupOpen = false; }
  void comboBoxSelectionDidChange();
  void handleEndEditing();
  void reload();

 private:
  int PositionOfIndex(int index) const;
  LCocoaComboBoxImpl* m_comboBox;
  LWindow* m_window;
  std::vector<Item> m_items;
  bool m_popupOpen = false;
  int32_t m_dropdownCommand = -1;
  int32_t m_selectionCommand = -1;
};

class LCocoaComboBoxImpl : public QComboBox {
 public:
  LCocoaComboBoxImpl(const LPointRect& frame, LWindow* window, QWidget* parent);
  ~LCocoaComboBoxImpl() override;
  void setID(int32_t id) { LSetViewTag(this, id); }
  void setIsNumeric(bool numeric);
  // The user's text changed; editing ended.
  void textDidChange();
  void textDidEndEditing();
  bool isNumeric() const { return m_numeric; }
  LCocoaComboBoxManager* manager() const { return m_manager.get(); }
  void setPrompt(const char* text);
  void pasteTextOverSelection(const char* text);
  void selectTextFromIndex(int first, int last);
  LWindow* lkitWindow() const { return m_window; }
  // A combo box whose text cannot be typed: a click opens the list only in
  // the arrow zone (the rightmost 20 points); the text part ignores clicks.
  void setTextEditable(bool editable);
  bool isTextEditable() const { return m_textEditable; }

  void showPopup() override;
  void hidePopup() override;

 protected:
  void focusInEvent(QFocusEvent* event) override;
  void focusOutEvent(QFocusEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;

 private:
  LWindow* m_window;
  std::unique_ptr<LCocoaComboBoxManager> m_manager;
  bool m_numeric = false;
  bool m_textEditable = true;
};

// --- sliders, scroll bars, steppers ---

class LCocoaTrackBarImpl : public QSlider {
 public:
  LCocoaTrackBarImpl(const LPointRect& frame, LWindow* window, QWidget* parent);
  void setID(int32_t id) { LSetViewTag(this, id); }
  bool showToolTip() const { return m_showToolTip; }
  void setShowToolTip(bool show) { m_showToolTip = show; }
  // The native value (a double) and range.
  double doubleValue() const { return m_value; }
  void setDoubleValue(double value);
  double minValue() const { return m_min; }
  double maxValue() const { return m_max; }
  void setRange(double minimum, double maximum);
  bool isVertical() const { return orientation() == Qt::Vertical; }
  bool isTracking() const { return m_tracking; }
  LCocoaTooltipImpl* valueTip() const { return m_tip.get(); }

 protected:
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  void trackBarChanged();
  void updateTooltip();
  LWindow* m_window;
  double m_value = 0;
  double m_min = 0;
  double m_max = 100;
  bool m_showToolTip = false;
  bool m_tracking = false;
  bool m_setting = false;
  std::unique_ptr<LCocoaTooltipImpl> m_tip;
};

class LCocoaScrollBarImpl : public QScrollBar {
 public:
  LCocoaScrollBarImpl(const LPointRect& frame, Qt::Orientation orientation, LWindow* window, QWidget* parent);
  void setID(int32_t id) { LSetViewTag(this, id); }
  int32_t minValue() const { return m_min; }
  int32_t maxValue() const { return m_max; }
  int32_t thumbSize() const { return m_thumb; }
  void setMinValue(int32_t value) { m_min = value; }
  void setMaxValue(int32_t value) { m_max = value; }
  void setThumbSize(int32_t value) { m_thumb = value; }
  // The native knob position (0 to 1; above 1 shows at the end) and size.
  double doubleValue() const { return m_value; }
  void setDoubleValue(double value);
  double knobProportion() const { return m_proportion; }
  void setKnobProportion(double proportion);

 private:
  static constexpr int kSteps = 100000;
  LWindow* m_window;
  int32_t m_min = 0;
  int32_t m_max = 0;
  int32_t m_thumb = 0;
  double m_value = 0;
  double m_proportion = 0;
  bool m_setting = false;
};

// The arrows of a number field: a value with a minimum, maximum and
// increment (no wrapping).
class LCocoaStepperImpl : public QWidget {
 public:
  explicit LCocoaStepperImpl(QWidget* parent);
  double minValue() const { return m_min; }
  double maxValue() const { return m_max; }
  double increment() const { return m_step; }
  void setMinValue(double value) { m_min = value; }
  void setMaxValue(double value) { m_max = value; }
  void setIncrement(double value) { m_step = value; }
  double doubleValue() const { return m_value; }
  // Kept within the range.
  void setDoubleValue(double value);
  // One click up (1) or down (-1); the action runs when the value changed.
  void stepBy(int steps);
  std::function<void()> action;
  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  double m_min = 0;
  double m_max = 100;
  double m_step = 1;
  double m_value = 0;
  int m_pressed = 0;  // 1 up, -1 down
};

// --- text fields and formatters ---

// A formatter decides what may be typed: it sees every proposed text.
class LTextFormatter : public QValidator {
 public:
  explicit LTextFormatter(QObject* parent) : QValidator(parent) {}
  // true accepts; a rejection may give an error text for the bubble tip.
  virtual bool isPartialStringValid(const QString& text, QString* error) = 0;
  State validate(QString& input, int& position) const override;
  // Told the error text of every rejection that has one.
  std::function<void(const QString& error)> onError;
};

// Numbers-only combo boxes: unsigned decimal numbers; deleting is always
// allowed.
class LCocoaComboBoxNumberFormatter : public LTextFormatter {
 public:
  explicit LCocoaComboBoxNumberFormatter(QObject* parent) : LTextFormatter(parent) {}
  bool isPartialStringValid(const QString& text, QString* error) override;
  QString previous;
};

class LNumberValueFormatter : public LTextFormatter {
 public:
  explicit LNumberValueFormatter(QObject* parent) : LTextFormatter(parent) {}
  void setDecimalFormat(bool decimal) { m_decimal = decimal; }
  bool isDecimal() const { return m_decimal; }
  void setMaximumFractionDigits(int digits) { m_fractionDigits = digits; }
  int maximumFractionDigits() const { return m_decimal ? m_fractionDigits : 0; }
  uint64_t maximumTextLength() const { return m_maxLength; }
  void setMaximumTextLength(uint64_t length) { m_maxLength = length; }
  int minimumValue() const { return m_minimum; }
  void setMinimumValue(int value) { m_minimum = value; }
  bool isPartialStringValid(const QString& text, QString* error) override;
  void clearPartialString() { m_partial.clear(), m_hasPartial = false; }
  bool hasPartialString() const { return m_hasPartial; }
  const QString& partialString() const { return m_partial; }
  // The text shown for a value: the remembered text while there is one.
  QString editingString(double value) const;

 private:
  bool m_decimal = false;
  int m_fractionDigits = 0;
  uint64_t m_maxLength = 0;
  int m_minimum = 0;
  QString m_partial;
  bool m_hasPartial = false;
};

class LTextMaxLengthFormatter : public LTextFormatter {
 public:
  explicit LTextMaxLengthFormatter(QObject* parent) : LTextFormatter(parent) {}
  uint64_t maximumTextLength() const { return m_maxLength; }
  void setMaximumTextLength(uint64_t length) { m_maxLength = length; }
  bool isPartialStringValid(const QString& text, QString* error) override;

 private:
  uint64_t m_maxLength = 0;
};

class LEditControlFormatter : public LTextFormatter {
 public:
  LEditControlFormatter(QObject* parent, LEditFilterFunction function, LWindow* window)
      : LTextFormatter(parent), m_function(function), m_window(window) {}
  bool isPartialStringValid(const QString& text, QString* error) override;

 private:
  LEditFilterFunction m_function;
  LWindow* m_window;
};

// A single-line text input (plain or password) with its formatter.
class LCocoaTextInputImpl : public LCocoaTextInputFieldEditor, public LTextControl {
 public:
  LCocoaTextInputImpl(const LPointRect& frame, LWindow* window, QWidget* parent, bool password);
  bool isPassword() const { return m_password; }
  void setFormatter(LTextFormatter* formatter);
  LTextFormatter* formatter() const { return m_formatter; }
  void setNumberOnly();
  void setFormatDecimal(bool decimal);
  void setMaximumTextLength(uint64_t length);
  void setReadOnlyFlag(bool readOnly);
  bool textChanged() const { return m_textChanged; }
  void setTextChanged(bool changed) { m_textChanged = changed; }
  void setTextAlignment(int alignment);
  // A numbers-only field's value.
  double numericValue() const;
  void setNumericValue(double value);
  // Runs after the field's own end-of-editing command.
  std::function<void()> onEndEditing;
  std::function<void()> onChanged;
  // A formatter refused a text with this error (shown asynchronously).
  void didFailToValidate(const QString& error);
  void SetControlTextUtf8(const char* text) override;
  std::string GetControlTextUtf8() const override { return text().toStdString(); }
  void SetMaximumLength(uint64_t length) override { setMaximumTextLength(length); }
  // While set, value changes made by the number field send no Change.
  bool settingValue = false;

 protected:
  void userEdited() override;
  void changeEvent(QEvent* event) override;
  void focusOutEvent(QFocusEvent* event) override;
  void contextMenuEvent(QContextMenuEvent* event) override;

 private:
  void textDidChange();
  bool m_password;
  bool m_readOnlyFlag = false;
  bool m_textChanged = false;
  LTextFormatter* m_formatter = nullptr;
};

// --- number field with stepper ---

class LDecimalInputControlNotify {
 public:
  virtual ~LDecimalInputControlNotify() = default;
  virtual void OnReturnKey() = 0;
  virtual void OnValueChanged() = 0;
};

class LCocoaInputUpDownImpl : public QWidget {
 public:
  LCocoaInputUpDownImpl(const LPointRect& frame, LWindow* window, QWidget* parent);
  void setID(int32_t id);
  LCocoaTextInputImpl* textField() const { return m_textField; }
  LCocoaStepperImpl* stepper() const { return m_stepper; }
  void setFormatInteger();
  void setFormatDouble(unsigned places);
  void setDecimalPlaces(unsigned places);
  void setMin(double value) { m_stepper->setMinValue(value); }
  void setMax(double value) { m_stepper->setMaxValue(value); }
  void setStep(double value) { m_stepper->setIncrement(value); }
  double min() const { return m_stepper->minValue(); }
  double max() const { return m_stepper->maxValue(); }
  double step() const { return m_stepper->increment(); }
  void setValue(double value);
  double value() const { return m_textField->numericValue(); }
  void setTextFieldValue(double value);
  void setStepperValue(double value);
  void setReadOnly(bool readOnly);
  void setNotify(LDecimalInputControlNotify* notify) { m_notify = notify; }
  // The range check when editing ends.
  void handleEndEditing();
  void stepperAction();

 protected:
  void resizeEvent(QResizeEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  LNumberValueFormatter* Formatter() const;
  void Layout();
  LWindow* m_window;
  LCocoaTextInputImpl* m_textField;
  LCocoaStepperImpl* m_stepper;
  LDecimalInputControlNotify* m_notify = nullptr;
};

// Drives one number field with decimal places and floating-point limits.
class LDecimalInputControl {
 public:
  LDecimalInputControl() = default;
  void Attach(LWindow* window, int32_t id);
  void SetDecimalPlaces(LWindow* window, unsigned places);
  void SetMin(double value);
  void SetMax(double value);
  void SetStep(double value);
  void SetValue(LWindow* window, double value);
  void SetCommand(int32_t command) { m_command = command; }

  uint8_t m_decimalPlaces = 3;
  double m_min = 0.002;
  double m_max = 3600;
  double m_step = 0.1;
  LWindow* m_window = nullptr;
  int32_t m_controlId = 0;
  LCocoaInputUpDownImpl* m_control = nullptr;
  int32_t m_command = -1;
};

// --- rich text edit view ---

class LCocoaEditViewImpl : public QTextEdit, public LTextControl {
 public:
  LCocoaEditViewImpl(const LPointRect& frame, LWindow* window, const LEditFlags& flags, QWidget* parent);
  void setText(const char* text);
  bool setRTFText(const char* data, size_t length);
  bool setTextFromFile(const char* path);
  bool setRTFTextFromFile(const char* path);
  std::string getText() const;
  bool getRTFTextLong(LStringLongTemplate<char>& out) const;
  void setMaximumTextLength(uint32_t length) { m_maxLength = length; }
  uint32_t maximumTextLength() const { return m_maxLength; }
  void setReadonly(bool readOnly) { setReadOnly(readOnly); }
  bool isSingleLine() const { return m_singleLine; }
  bool isTextChanged() const { return m_textChanged; }
  void setTextChanged(bool changed) { m_textChanged = changed; }
  void setPrompt(const char* text) { setPlaceholderText(QString::fromUtf8(text ? text : "")); }
  void setEditEnabled(bool enabled);
  bool isEditEnabled() const { return m_enabled; }
  // Character styles over a range (UTF-16 units; empty: the typing style).
  void setBold(bool bold, int location, int length);
  bool getBoldForRange(int location, int length) const;
  void setItalic(bool italic, int location, int length);
  bool getItalicForRange(int location, int length) const;
  void setUnderline(bool underline, int location, int length);
  bool getUnderlineForRange(int location, int length) const;
  void setStrikeOut(bool strikeOut, int location, int length);
  bool getStrikeOutForRange(int location, int length) const;
  void setFontSize(double points, int location, int length);
  double getFontSizeForRange(int location, int length) const;
  void setFontFamily(const char* family, int location, int length);
  // The family at the start; true when the whole range has it.
  bool getFontForRange(int location, int length, char* family) const;
  void setFontColor(const QColor& colour, int location, int length);
  QColor getFontColorForRange(int location, int length) const;
  // The text's background colour; an invalid colour removes it (and is
  // what the getter answers where there is none).
  void setBackColor(const QColor& colour, int location, int length);
  QColor getBackColorForRange(int location, int length) const;
  // Whether the characters of the selection all look like its first one.
  bool isSelectionSameCharProperties() const;
  // Paragraph alignment: 0 left, 1 centre, 2 right; -1 without a style.
  void setAlignmentX(int alignment, int location, int length);
  int getAlignmentX(int location, int length) const;
  // Paragraph indent of the first line and spacing before and after, in
  // points, over the whole paragraphs the range touches; the getters read
  // the first of them (0 in an empty text).
  void setFirstLineHeadIndent(float points, int location, int length);
  float getFirstLineHeadIndent(int location, int length) const;
  void setParagraphSpaceBefore(float points, int location, int length);
  float getParagraphSpaceBefore(int location, int length) const;
  void setParagraphSpaceAfter(float points, int location, int length);
  float getParagraphSpaceAfter(int location, int length) const;
  // Narrows the text by left + right points and moves it right by left
  // (added to what earlier calls set).
  void setLeftMargin(double left, double right);
  // How selected text looks: without show the selection is invisible; with
  // show it has the selection colour when focus is set, light grey when not.
  void showSelection(bool show, bool focus);
  // The selection; for a caret the character before it (the first one at
  // the start), (location, 0) in an empty text.
  std::pair<int, int> getSelectionRange() const;
  uint64_t getNumberOfLinesBasedOnLineBreaks() const;
  // Lines as laid out (wrapped); 0 for an empty text.
  uint64_t getNumberOfLinesWrappedText() const;
  // The length of the line holding the index, its line feed included.
  uint64_t getLineLength(uint64_t index) const;
  uint64_t getCharIndexOfLine(uint64_t line) const;
  uint64_t getLineFromCharIndex(uint64_t index) const;
  void SetControlTextUtf8(const char* text) override { setText(text); }
  std::string GetControlTextUtf8() const override { return getText(); }
  void SetMaximumLength(uint64_t length) override { setMaximumTextLength(static_cast<uint32_t>(length)); }

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  void insertFromMimeData(const QMimeData* source) override;
  void focusInEvent(QFocusEvent* event) override;
  void focusOutEvent(QFocusEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  void contextMenuEvent(QContextMenuEvent* event) override;

 private:
  // The typing filter: false refuses the edit (it may have been inserted
  // transformed instead).
  bool ShouldChangeText(int replacedLength, const QString& replacement);
  void textDidChange();
  QString Filter(const QString& text) const;
  bool InText(int location, int length) const;
  void ApplyFormat(const QTextCharFormat& format, int location, int length);
  // Merges the block format into every paragraph the range touches; false
  // (nothing changed) in an empty text or outside it.
  bool ApplyBlockFormat(const QTextBlockFormat& format, int location, int length);
  // The format of the paragraph holding location, when there is one.
  bool BlockFormatAt(int location, QTextBlockFormat* format) const;
  // Whether every character of the range passes the test (the typing
  // format for an empty range).
  bool EveryCharacter(int location, int length, const std::function<bool(const QTextCharFormat&)>& test) const;

  LWindow* m_window;
  bool m_upper = false;
  bool m_lower = false;
  bool m_digits = false;
  bool m_singleLine = false;
  bool m_textChanged = false;
  bool m_enabled = true;
  bool m_handlingChange = false;
  bool m_doubleClicked = false;
  int m_clickSerial = 0;
  // The selection kept while the view is not focused.
  int m_savedStart = 0;
  int m_savedLength = 0;
  bool m_savedValid = false;
  uint32_t m_maxLength = 0xFFFFFFFFu;
};

// --- date and time pickers, hyperlinks, volume slider ---

class LCocoaDateTimeImpl : public QDateTimeEdit {
 public:
  LCocoaDateTimeImpl(const LPointRect& frame, LWindow* window, QWidget* parent);
  void setDateTime(const QDateTime& value);

 private:
  LWindow* m_window;
  bool m_disableChangedCommand = false;
};

class LCocoaHyperLinkImpl : public QLabel {
 public:
  LCocoaHyperLinkImpl(const LPointRect& frame, LWindow* window, QWidget* parent);
  void setURL(const char* url);
  const std::string& url() const { return m_url; }
  void setLinkText(const char* text);
  void setColor(const QColor& colour);
  void setUnderLine(bool underline) { m_underline = underline; }
  void setLinkEnabled(bool enabled);
  bool isLinkEnabled() const { return m_enabled; }
  QColor linkColour() const { return m_colour; }
  void updateText();

 protected:
  void mousePressEvent(QMouseEvent* event) override;

 private:
  LWindow* m_window;
  std::string m_url;
  QString m_text;
  QColor m_colour;
  bool m_underline = true;
  bool m_enabled = true;
};

class LCocoaVolumeSliderImpl : public QWidget {
 public:
  explicit LCocoaVolumeSliderImpl(const LPointRect& frame, QWidget* parent);
  void setID(int32_t id) { LSetViewTag(this, id); }
  void initializeControl(LWindow* window, int iconVolMin, int iconVolMax);
  int minimumWidthPoints() const;
  void setLevel(int level);
  int level() const;
  void setMinLevel(int level);
  int minLevel() const;
  void setMaxLevel(int level);
  int maxLevel() const;
  LCocoaTrackBarImpl* slider() const { return m_slider; }
  QLabel* quietIcon() const { return m_quiet; }
  QLabel* loudIcon() const { return m_loud; }

 protected:
  void resizeEvent(QResizeEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;

 private:
  void Layout();
  LWindow* m_window = nullptr;
  LCocoaTrackBarImpl* m_slider = nullptr;
  QLabel* m_quiet = nullptr;
  QLabel* m_loud = nullptr;
  LToolTip m_tip;
};

// --- tab views, progress bars ---

class LCocoaTabViewImpl : public QTabWidget {
 public:
  LCocoaTabViewImpl(const LPointRect& frame, int32_t id, LWindow* window, QWidget* parent);
  void addTab(const char* label);
  void insertTab(const char* label, int index);
  void removeTab(int index) { QTabWidget::removeTab(index); }
  void selectTab(int index);
  std::string getTabLabel(int index) const;
  int getTabHeight() const;
  int32_t selectingCmd() const { return m_selectingCommand; }
  void setSelectingCmd(int32_t command) { m_selectingCommand = command; }
  int32_t selectedCmd() const { return m_selectedCommand; }
  void setSelectedCmd(int32_t command) { m_selectedCommand = command; }

 private:
  void willSelect();
  LWindow* m_window;
  int32_t m_selectingCommand = -1;
  int32_t m_selectedCommand = -1;
  bool m_selecting = false;
};

class LCocoaProgressBarImpl : public QProgressBar {
 public:
  LCocoaProgressBarImpl(const LPointRect& frame, LWindow* window, QWidget* parent);
  // 0 to 100.
  void setDoubleValue(double value);
  double doubleValue() const { return m_value; }
  void enableIndeterminate(bool on);
  bool isIndeterminate() const { return m_indeterminate; }

 protected:
  void mousePressEvent(QMouseEvent* event) override;

 private:
  LWindow* m_window;
  double m_value = 0;
  bool m_indeterminate = false;
};

// --- views ---

// The key window's focused view (null when none).
LViewRef LGetFocusView();
// A view's font (size in toolkit units times the backing scale) and a new
// font for a view (a scroll view's document); nothing for a null font.
void LGetViewFont(LViewRef view, LGuiFont& out);
void LSetViewFont(LViewRef view, const LGuiFont* font);
// Enables or disables a view and redraws it.
void LEnableView(LViewRef view, bool enable);
// Shows or hides a view; a radio button shows its group as well.
void LShowView(LViewRef view, bool show);

// --- helpers shared by the control files ---

// A frame in points aligned to whole pixels of the window's backing scale.
LPointRect LAlignFrameToPixels(const LWindow& window, const LPointRect& frame);
// Copies UTF-8 text into a buffer of size bytes, cut on a character edge.
void LCopyUtf8(char* out, size_t size, const QString& text);
// C strtol reading of a text (leading blanks and a sign, 0 when none).
long LTextToLong(const char* text);
// tstrtrim: trailing spaces and one leading space removed, in place.
void LTrimText(char* text);
