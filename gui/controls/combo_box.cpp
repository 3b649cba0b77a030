// Combo boxes: an editable text with a list of suggestions kept by the
// combo box's manager (texts are unique; a separator row does not count).
#include <QFocusEvent>
#include <QLineEdit>
#include <QAbstractItemView>
#include <QMouseEvent>
#include <QStyle>
#include <QStyleOptionComboBox>
#include <cstring>
#include <string>

#include "core/base/string_long.h"
#include "gui/controls/controls.h"

// Window code reaches a combo box by control id, and the calls go on to a manager whose item list
// is the master copy; the widget's rows are rebuilt from it. Two numberings run side by side: a
// position counts separator rows, an index skips them, and PositionOfIndex turns an index into a
// position. Changes made from code block the widget's signals around the rebuild, while user
// actions travel the other way, from Qt signals and events through the combo box to commands sent
// to the window. When editing ends, the typed text is added to the list. A separator is an
// ordinary item recognised by this exact text, so changing the text changes what the counting code
// skips.
const char LCocoaComboBoxManager::kSeparatorText[] = "------------------------------";

// --- manager ---

LCocoaComboBoxManager::LCocoaComboBoxManager(LCocoaComboBoxImpl* comboBox, LWindow* window)
    : m_comboBox(comboBox), m_window(window) {}

// Call this after a change to m_items; until then the widget shows the old rows and accepts only
// their row numbers.
void LCocoaComboBoxManager::reload() {
  // The rows follow the items; the selection and the text stay.
  const int selected = m_comboBox->currentIndex();
  // Saved because both clear() and setCurrentIndex() overwrite the text field, which may hold
  // typed text that is in no row.
  const QString text = m_comboBox->currentText();
  m_comboBox->blockSignals(true);
  m_comboBox->clear();
  for (const Item& item : m_items) m_comboBox->addItem(QString::fromUtf8(item.text.c_str()));
  // Needed even when nothing was selected: Qt selects row 0 by itself when the first row enters an
  // empty combo box. A saved row past the new end becomes -1.
  m_comboBox->setCurrentIndex(selected < numberOfItems() ? selected : -1);
  // Has to follow setCurrentIndex(), which puts the row's own text into the field.
  m_comboBox->setEditText(text);
  m_comboBox->blockSignals(false);
}

// Returns a position, so separators count. A text already in the list gives the position it has,
// and the data passed in is dropped: adding "a" with data 1 and then "a" with data 2 leaves one
// item with data 1.
int LCocoaComboBoxManager::addItem(const char* text, uint64_t data) {
  if (!text) return -1;
  const int existing = getItemWithText(text);
  if (existing >= 0) return existing;
  m_items.push_back({text, data});
  reload();
  return numberOfItems() - 1;
}

int LCocoaComboBoxManager::addItemWithImages(const char* text, uint64_t data, int image, int selectedImage) {
  (void)selectedImage;
  // Looked up before the image is judged, so a known text returns its position even when the call
  // asks for an image. A null text falls through and ends as -1.
  const int existing = text ? getItemWithText(text) : -1;
  if (existing >= 0) return existing;
  // Items with images need an extended combo box; the toolkit makes none.
  if (image > 0) return -1;
  return addItem(text, data);
}

// The position counts separators. A known text is not moved but returns its present position; null
// text, a negative position or an image above 0 gives -1.
int LCocoaComboBoxManager::insertItem(const char* text, int position, uint64_t data, int image, int selectedImage) {
  if (!text) return -1;
  const int existing = getItemWithText(text);
  if (existing >= 0) return existing;
  if (position < 0 || image > 0) return -1;
  // Appending covers every position at or past the end: with 3 rows, positions 3 and 10 both yield
  // row 3.
  if (position >= numberOfItems()) return addItemWithImages(text, data, image, selectedImage);
  m_items.insert(m_items.begin() + position, Item{text, data});
  // The selection stays on its item.
  const int selected = m_comboBox->currentIndex();
  if (selected >= position) m_comboBox->setCurrentIndex(selected + 1);
  reloadAndSelectItem(position);
  return position;
}

// The given row is selected only if the rebuild leaves nothing selected. An insert into a combo
// box without a selection therefore selects the new row and replaces the text in the field.
void LCocoaComboBoxManager::reloadAndSelectItem(int position) {
  reload();
  if (m_comboBox->currentIndex() >= 0 || position < 0 || position >= numberOfItems()) return;
  m_comboBox->blockSignals(true);
  m_comboBox->setCurrentIndex(position);
  m_comboBox->setEditText(QString::fromUtf8(m_items[static_cast<size_t>(position)].text.c_str()));
  m_comboBox->blockSignals(false);
}

// Counts the rows that are not separators until the requested one is reached. With rows "a",
// separator, "b", index 1 passes "a" (n becomes 1), skips the separator and returns position 2. A
// negative or too large index returns -1.
int LCocoaComboBoxManager::PositionOfIndex(int index) const {
  int n = 0;
  for (size_t p = 0; p < m_items.size(); ++p) {
    if (m_items[p].text == kSeparatorText) continue;
    if (n++ == index) return static_cast<int>(p);
  }
  return -1;
}

// The index skips separators, so a separator row can't be deleted through here; an index without
// an item changes nothing.
void LCocoaComboBoxManager::deleteItemAtIndex(int index) {
  const int p = PositionOfIndex(index);
  if (p < 0) return;
  const int selected = m_comboBox->currentIndex();
  m_items.erase(m_items.begin() + p);
  if (selected == p) {
    m_comboBox->setCurrentIndex(-1);
  } else if (selected > p) {
    m_comboBox->setCurrentIndex(selected - 1);
  }
  reload();
}

// The selection goes with the rows, but reload() puts the text back, so the field keeps what it
// showed.
void LCocoaComboBoxManager::deleteAllItems() {
  m_items.clear();
  reload();
}

// getItemWithText already returns a position, so no conversion is made. An unknown or null text
// leaves the selection as it was.
void LCocoaComboBoxManager::selectItemWithText(const char* text) {
  const int p = getItemWithText(text);
  if (p < 0) return;
  m_comboBox->blockSignals(true);
  m_comboBox->setCurrentIndex(p);
  m_comboBox->blockSignals(false);
}

// Selecting from code sends no selection command: that command hangs on Qt's activated signal,
// which setCurrentIndex() does not emit, and the widget's other signals are blocked here as well.
void LCocoaComboBoxManager::selectItemAtIndex(int index) {
  const int p = PositionOfIndex(index);
  if (p < 0) return;
  m_comboBox->blockSignals(true);
  m_comboBox->setCurrentIndex(p);
  m_comboBox->setEditText(QString::fromUtf8(m_items[static_cast<size_t>(p)].text.c_str()));
  m_comboBox->blockSignals(false);
  reload();
}

// The reverse of PositionOfIndex: it counts the items above the selected row that are not
// separators. With "a", separator, "b" and row 2 selected the result is 1. No selection and a
// selected separator both give -1.
int LCocoaComboBoxManager::getSelectedItem() const {
  const int s = m_comboBox->currentIndex();
  if (s < 0 || s >= numberOfItems() || m_items[static_cast<size_t>(s)].text == kSeparatorText) return -1;
  int index = 0;
  for (int p = 0; p < s; ++p) index += m_items[static_cast<size_t>(p)].text == kSeparatorText ? 0 : 1;
  return index;
}

// With skipSeparators n is an index, without it a raw row position. Out of range gives an empty
// string.
std::string LCocoaComboBoxManager::getItemText(int n, bool skipSeparators) const {
  const int p = skipSeparators ? PositionOfIndex(n) : n;
  return p >= 0 && p < numberOfItems() ? m_items[static_cast<size_t>(p)].text : std::string();
}

void LCocoaComboBoxManager::setItemData(uint64_t data, int index) {
  const int p = PositionOfIndex(index);
  if (p >= 0) m_items[static_cast<size_t>(p)].data = data;
}

// 0 is returned for a missing item as well as for an item whose data is 0, so the caller can't
// tell them apart.
uint64_t LCocoaComboBoxManager::getItemDataAtIndex(int index) const {
  const int p = PositionOfIndex(index);
  return p >= 0 ? m_items[static_cast<size_t>(p)].data : 0;
}

// Returns a position, not an index. The comparison is byte for byte, so "A" and "a" are different
// items; null matches nothing.
int LCocoaComboBoxManager::getItemWithText(const char* text) const {
  for (size_t p = 0; text && p < m_items.size(); ++p) {
    if (m_items[p].text == text) return static_cast<int>(p);
  }
  return -1;
}

// Separators are left out, so this can be smaller than numberOfItems(), which bounds row
// positions.
int LCocoaComboBoxManager::getItemCount() const {
  int n = 0;
  for (const Item& item : m_items) n += item.text == kSeparatorText ? 0 : 1;
  return n;
}

// The command goes out before Qt opens the list, so items its handler adds at once already show in
// it. The open flag is set only after the command call returns.
void LCocoaComboBoxManager::comboBoxWillPopUp() {
  LViewSendCommand(m_comboBox, m_dropdownCommand, 0, m_window);
  m_popupOpen = true;
}

void LCocoaComboBoxManager::comboBoxSelectionDidChange() {
  LViewSendCommand(m_comboBox, m_selectionCommand, 0, m_window);
}

void LCocoaComboBoxManager::handleEndEditing() {
  // A typed text becomes a list item.
  const QByteArray text = m_comboBox->currentText().toUtf8();
  // addItem ignores a text that is already listed, so ending the edit repeatedly adds it once.
  if (!text.isEmpty()) addItem(text.constData());
}

// --- combo box ---

LCocoaComboBoxImpl::LCocoaComboBoxImpl(const LPointRect& frame, LWindow* window, QWidget* parent)
    : QComboBox(parent), m_window(window), m_manager(std::make_unique<LCocoaComboBoxManager>(this, window)) {
  LSetViewFramePoints(this, frame);
  LViewSetInsetKind(this, LControlInsetKind::kComboBox);
  // Must come before the calls below that need the line edit: Qt creates it here, and lineEdit()
  // is null until then.
  setEditable(true);
  // Qt must not add rows on its own, since they would be missing from m_items and vanish at the
  // next reload(); handleEndEditing adds typed texts instead.
  setInsertPolicy(QComboBox::NoInsert);
  setCompleter(nullptr);
  setDuplicatesEnabled(true);
  // textEdited reports the user's edits but not setText(), so texts set from code send no Change
  // command.
  QObject::connect(lineEdit(), &QLineEdit::textEdited, this, [this](const QString&) { textDidChange(); });
  QObject::connect(this, &QComboBox::activated, this, [this](int row) {
    // A row picked in the list: its text becomes the text.
    if (row < 0 || row >= m_manager->numberOfItems()) return;
    // The signal delivers a widget row, which counts separators, hence false. The text is set
    // before the command goes out, so a handler that reads the field finds the new text.
    setEditText(QString::fromUtf8(m_manager->getItemText(row, false).c_str()));
    m_manager->comboBoxSelectionDidChange();
  });
}

LCocoaComboBoxImpl::~LCocoaComboBoxImpl() = default;

void LCocoaComboBoxImpl::setIsNumeric(bool numeric) {
  m_numeric = numeric;
  auto* formatter = new LCocoaComboBoxNumberFormatter(this);
  formatter->previous = lineEdit()->text();
  // Keeps previous equal to the last text the field took, whether typed or set from code. The
  // formatter is the connection's context, so the connection ends with it.
  QObject::connect(lineEdit(), &QLineEdit::textChanged, formatter,
                   [formatter](const QString& text) { formatter->previous = text; });
  formatter->onError = [this](const QString& error) {
    if (m_window) m_window->ShowBubbleTip(m_window->GetBubbleTip(), static_cast<int32_t>(LGetViewTag(this)),
                                          error.toUtf8().constData());
  };
  // Installed last, when previous and onError are both ready for the first check.
  lineEdit()->setValidator(formatter);
}

void LCocoaComboBoxImpl::setPrompt(const char* text) { lineEdit()->setPlaceholderText(QString::fromUtf8(text ? text : "")); }

// Replaces the selection, or inserts at the cursor when the field has focus, or at the front
// otherwise, then selects the new text. With "abcd", "bc" selected and "XYZ" pasted, start is 1
// and two characters go: the result is "aXYZd" with "XYZ" selected. Null text just removes the
// selection.
void LCocoaComboBoxImpl::pasteTextOverSelection(const char* text) {
  QLineEdit* edit = lineEdit();
  const int start = edit->hasSelectedText() ? edit->selectionStart() : (edit->hasFocus() ? edit->cursorPosition() : 0);
  const QString insert = QString::fromUtf8(text ? text : "");
  QString value = edit->text();
  // Must run before setText(), which drops the selection that gives the length to replace.
  value.replace(start, edit->hasSelectedText() ? edit->selectedText().size() : 0, insert);
  edit->setText(value);
  edit->setSelection(start, static_cast<int>(insert.size()));
}

// Both ends are included: 2 to 4 becomes start 2, length 3. A last one below first selects
// nothing.
void LCocoaComboBoxImpl::selectTextFromIndex(int first, int last) {
  lineEdit()->setSelection(first, last - first + 1);
}

void LCocoaComboBoxImpl::textDidChange() {
  if (!m_window) return;
  m_window->HideBubbleTip(m_window->GetBubbleTip());
  LViewSendCommandKey(this, LControlCommandKey::Change, m_window);
  update();
}

void LCocoaComboBoxImpl::textDidEndEditing() {
  // Opening the list can take the focus too, and that is not reported as leaving the control. The
  // command precedes handleEndEditing, so when it goes out the typed text is not yet added to the
  // list.
  if (m_window && !m_manager->isPopupMenuOpen()) LViewSendCommandKey(this, LControlCommandKey::KillFocus, m_window);
  m_manager->handleEndEditing();
}

void LCocoaComboBoxImpl::showPopup() {
  LLoseEditControlFocus(m_window);
  m_manager->comboBoxWillPopUp();
  QComboBox::showPopup();
}

void LCocoaComboBoxImpl::hidePopup() {
  QComboBox::hidePopup();
  m_manager->comboBoxWillDismiss();
}

void LCocoaComboBoxImpl::focusInEvent(QFocusEvent* event) {
  QComboBox::focusInEvent(event);
  LViewSendCommandKey(this, LControlCommandKey::SetFocus, m_window);
}

void LCocoaComboBoxImpl::focusOutEvent(QFocusEvent* event) {
  QComboBox::focusOutEvent(event);
  // Switching to another window or opening a popup does not end the edit, because the focus is
  // expected back in this field.
  if (event->reason() != Qt::ActiveWindowFocusReason && event->reason() != Qt::PopupFocusReason) textDidEndEditing();
}

void LCocoaComboBoxImpl::setTextEditable(bool editable) {
  // mousePressEvent reads this flag to swallow the clicks that the field below lets through.
  m_textEditable = editable;
  // The field stays (every text request goes through it) but neither takes
  // typing nor clicks, which reach the combo box itself.
  lineEdit()->setReadOnly(!editable);
  lineEdit()->setAttribute(Qt::WA_TransparentForMouseEvents, !editable);
}

namespace {
// The arrow part of a combo box: its rightmost 20 points.
constexpr int kComboArrowZone = 20;
}  // namespace

void LCocoaComboBoxImpl::mousePressEvent(QMouseEvent* event) {
  // In a combo box 100 wide, a left press with x above 80 opens the list, even when the text is
  // not editable.
  if (event->button() == Qt::LeftButton && event->position().x() > width() - kComboArrowZone) {
    // The whole zone acts as the style's arrow, whatever its drawn width:
    // the press opens the list (showPopup takes the editors' focus and
    // tells the manager first) and the release that follows keeps it open.
    QStyleOptionComboBox option;
    initStyleOption(&option);
    const QRect arrow = style()->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxArrow, this);
    QMouseEvent onArrow(event->type(), QPointF(arrow.center()), event->globalPosition(), event->button(),
                        event->buttons(), event->modifiers(), event->pointingDevice());
    QComboBox::mousePressEvent(&onArrow);
    // Qt decides by the original event whether the press goes on to the parent, so the copy's
    // answer is carried back.
    event->setAccepted(onArrow.isAccepted());
    return;
  }
  if (m_textEditable) {
    QComboBox::mousePressEvent(event);
  } else {
    // Accepting the press without acting on it keeps Qt from handing it to the parent widget.
    event->accept();
  }
}

// --- LWindow members ---

namespace {
// Null both for an unknown id and for a control of another kind. The methods below turn that into
// doing nothing or into their empty result.
LCocoaComboBoxImpl* ComboOf(const LWindow& window, int32_t id) {
  return dynamic_cast<LCocoaComboBoxImpl*>(LGetDlgItem(window.GetHandle(), id));
}
}  // namespace

// The content view becomes the Qt parent and deletes the combo box, so the returned pointer is not
// the caller's to free.
LViewRef LWindow::CreateComboBoxAt(int32_t id, float x, float y, float width) {
  if (!m_contentView) return nullptr;
  const double height = UsesDarkTheme() ? 21 : 24;
  auto* combo = new LCocoaComboBoxImpl(LAlignFrameToPixels(*this, {x, y, width, height}), this, m_contentView);
  combo->setID(id);
  LViewSetDarkLook(combo, UsesDarkTheme());
  combo->show();
  return combo;
}

void LWindow::SetComboBoxNumeric(int32_t id) {
  if (LCocoaComboBoxImpl* combo = ComboOf(*this, id)) combo->setIsNumeric(true);
}

void LWindow::SetComboBoxPrompt(int32_t id, const char* text) {
  if (LCocoaComboBoxImpl* combo = ComboOf(*this, id)) combo->setPrompt(text);
}

// The result is a position that counts separators, unlike the index taken by the select, delete
// and data methods: "b" added after "a" and a separator returns 2, yet its index is 1.
int LWindow::AddComboBoxItem(int32_t id, const char* text) {
  LCocoaComboBoxImpl* combo = ComboOf(*this, id);
  return combo ? combo->manager()->addItem(text) : -1;
}

int LWindow::AddComboBoxItemEx(int32_t id, const char* text, int image, int selectedImage, uint64_t data) {
  LCocoaComboBoxImpl* combo = ComboOf(*this, id);
  return combo ? combo->manager()->addItemWithImages(text, data, image, selectedImage) : -1;
}

int LWindow::InsertComboBoxItem(int32_t id, int position, const char* text, int image, int selectedImage,
                                uint64_t data) {
  LCocoaComboBoxImpl* combo = ComboOf(*this, id);
  return combo ? combo->manager()->insertItem(text, position, data, image, selectedImage) : -1;
}

// The array must end with a null pointer; a null array adds nothing.
void LWindow::AddComboBoxItems(int32_t id, const char* const* texts) {
  for (int i = 0; texts && texts[i]; ++i) AddComboBoxItem(id, texts[i]);
}

void LWindow::AddComboBoxSeparator(int32_t id) {
  if (LCocoaComboBoxImpl* combo = ComboOf(*this, id)) combo->manager()->addSeparator();
}

void LWindow::DeleteComboBoxItem(int32_t id, int index) {
  if (LCocoaComboBoxImpl* combo = ComboOf(*this, id)) combo->manager()->deleteItemAtIndex(index);
}

void LWindow::DeleteAllComboBoxItems(int32_t id) {
  if (LCocoaComboBoxImpl* combo = ComboOf(*this, id)) combo->manager()->deleteAllItems();
}

int LWindow::GetComboBoxCount(int32_t id) const {
  LCocoaComboBoxImpl* combo = ComboOf(*this, id);
  return combo ? combo->manager()->getItemCount() : 0;
}

// out must have room for 260 bytes, the size passed on below. It becomes an empty string when the
// control or the item is missing.
void LWindow::GetComboBoxItemText(int32_t id, int index, char* out) const {
  out[0] = 0;
  if (LCocoaComboBoxImpl* combo = ComboOf(*this, id)) {
    LCopyUtf8(out, 260, QString::fromUtf8(combo->manager()->getItemText(index, true).c_str()));
  }
}

void LWindow::SetComboBoxItemData(int32_t id, int index, uint64_t data) {
  if (LCocoaComboBoxImpl* combo = ComboOf(*this, id)) combo->manager()->setItemData(data, index);
}

uint64_t LWindow::GetComboBoxItemData(int32_t id, int index) const {
  LCocoaComboBoxImpl* combo = ComboOf(*this, id);
  return combo ? combo->manager()->getItemDataAtIndex(index) : 0;
}

// Returns an index without separators, so the result can go straight to SelectComboBoxItem, which
// a position from getItemWithText could not.
int LWindow::FindComboBoxItem(int32_t id, const char* text) const {
  LCocoaComboBoxImpl* combo = ComboOf(*this, id);
  if (!combo || !text) return -1;
  const int count = combo->manager()->getItemCount();
  for (int i = 0; i < count; ++i) {
    char item[260];
    GetComboBoxItemText(id, i, item);
    if (std::strcmp(item, text) == 0) return i;
  }
  return -1;
}

void LWindow::SelectComboBoxItem(int32_t id, int index) {
  if (LCocoaComboBoxImpl* combo = ComboOf(*this, id)) combo->manager()->selectItemAtIndex(index);
}

int LWindow::GetComboBoxSelection(int32_t id) const {
  LCocoaComboBoxImpl* combo = ComboOf(*this, id);
  return combo ? combo->manager()->getSelectedItem() : -1;
}

void LWindow::GetComboBoxText(int32_t id, char* out) const {
  out[0] = 0;
  if (LCocoaComboBoxImpl* combo = ComboOf(*this, id)) LCopyUtf8(out, 260, combo->currentText());
}

void LWindow::GetComboBoxTextTrimmed(int32_t id, char* out) const {
  GetComboBoxText(id, out);
  LTrimText(out);
}

void LWindow::SetComboBoxText(int32_t id, const char* text) {
  LCocoaComboBoxImpl* combo = ComboOf(*this, id);
  if (!combo || !text) return;
  char current[260];
  GetComboBoxText(id, current);
  if (std::strcmp(current, text) == 0) return;
  // This changes the text alone and leaves the selected row; the lookup that follows moves the
  // selection if the text is an item.
  combo->setEditText(QString::fromUtf8(text));
  const int index = FindComboBoxItem(id, text);
  if (index >= 0) SelectComboBoxItem(id, index);
}

long LWindow::GetComboBoxInt(int32_t id) const {
  char text[260];
  GetComboBoxText(id, text);
  return LTextToLong(text);
}

// Goes through the text path, so 12 becomes "12" and an item "12" is selected as well.
void LWindow::SetComboBoxInt(int32_t id, int value) { SetComboBoxText(id, std::to_string(value).c_str()); }

void LWindow::PasteComboBoxText(int32_t id, const char* text) {
  if (LCocoaComboBoxImpl* combo = ComboOf(*this, id)) combo->pasteTextOverSelection(text);
}

void LWindow::SelectComboBoxText(int32_t id, int first, int last) {
  if (LCocoaComboBoxImpl* combo = ComboOf(*this, id)) combo->selectTextFromIndex(first, last);
}

void LWindow::SetComboBoxCommand(int32_t id, int32_t command) {
  if (LCocoaComboBoxImpl* combo = ComboOf(*this, id)) combo->manager()->setSelectionChangeCommand(command);
}
