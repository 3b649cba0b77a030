// Pull-down lists: a button showing the chosen text that opens a menu of
// text items. The list keeps its menu as the platform menu has it (a title
// item first, then text items whose tags are their indexes, and separators)
// and shows it through the combo box widget.
#include <QAbstractItemView>
#include <QFontMetrics>
#include <QFontMetricsF>
#include <QMouseEvent>
#include <QScrollBar>
#include <QStandardItemModel>
#include <QStyle>
#include <QStyleOptionViewItem>
#include <algorithm>
#include <climits>
#include <cstring>

#include "gui/controls/controls.h"
#include "gui/window/control_commands.h"
#include "gui/window/views.h"

namespace {
// Separators carry no index.
constexpr int64_t kNoTag = INT64_MIN;

// Sets these three fields only; data, font family, key, enabled and checked keep the defaults of
// Item.
LCocoaPullDownListImpl::Item MakeItem(const char* title, int64_t tag, bool separator) {
  LCocoaPullDownListImpl::Item item;
  item.title = title;
  item.tag = tag;
  item.separator = separator;
  return item;
}
}  // namespace

LCocoaPullDownListImpl::LCocoaPullDownListImpl(const LPointRect& frame, LWindow* window, QWidget* parent)
    : QComboBox(parent), m_window(window) {
  LSetViewFramePoints(this, frame);
  LViewSetInsetKind(this, LControlInsetKind::kPullDownList);
  QObject::connect(this, &QComboBox::activated, this, [this](int index) {
    // The combo rows leave out the title item, so row 0 is menu position 1. The flag keeps a
    // rebuild from being taken for a choice by the user.
    if (!m_rebuilding) chooseMenuPosition(index + 1);
  });
}

void LCocoaPullDownListImpl::setID(int32_t id) { LSetViewTag(this, id); }

// Turns an index, which callers use, into a position in m_items, which also counts the title item
// and separators. With title, A, separator, B the index 1 gives position 3. Tag -1 finds the title
// item at position 0, so callers that must not touch it test for p < 1. Returns -1 when no text
// item has the tag.
int LCocoaPullDownListImpl::PositionOfTag(int64_t tag) const {
  for (size_t p = 0; p < m_items.size(); ++p) {
    if (!m_items[p].separator && m_items[p].tag == tag) return static_cast<int>(p);
  }
  return -1;
}

// Takes a position, not an index: -1 for no choice, otherwise one inside m_items, since only the
// old position is range-checked. Moves the check mark and refreshes the rows without sending a
// command; commands belong to chooseMenuPosition.
void LCocoaPullDownListImpl::SetChosen(int position) {
  if (m_chosen >= 0 && m_chosen < static_cast<int>(m_items.size())) m_items[static_cast<size_t>(m_chosen)].checked = false;
  m_chosen = position;
  updateTitle();
  if (m_chosen >= 0) m_items[static_cast<size_t>(m_chosen)].checked = true;
  Rebuild();
}

// Recreates the combo rows from m_items, so a change made to the rows alone is lost at the next
// call. Row r shows position r + 1, separators included. Signals are blocked because clearing and
// filling move the current row, which listeners would take for selection changes.
void LCocoaPullDownListImpl::Rebuild() {
  m_rebuilding = true;
  blockSignals(true);
  clear();
  for (size_t p = 1; p < m_items.size(); ++p) {
    const Item& item = m_items[p];
    if (item.separator) {
      insertSeparator(count());
      continue;
    }
    QComboBox::addItem(QString::fromUtf8(item.title.c_str()));
    if (auto* model = qobject_cast<QStandardItemModel*>(this->model())) {
      if (QStandardItem* row = model->item(count() - 1)) {
        row->setEnabled(item.enabled);
        row->setCheckState(item.checked ? Qt::Checked : Qt::Unchecked);
        // The row keeps its check state for display, but the user cannot toggle it.
        row->setCheckable(false);
        if (!item.fontFamily.empty()) {
          QFont itemFont = font();
          itemFont.setFamily(QString::fromUtf8(item.fontFamily.c_str()));
          row->setFont(itemFont);
        }
      }
    }
  }
  // QComboBox picks the first row by itself when it is filled from empty, so the choice is set
  // explicitly: position 3 becomes row 2, and no choice becomes -1, which shows no row as current.
  setCurrentIndex(m_chosen >= 1 ? m_chosen - 1 : -1);
  blockSignals(false);
  m_rebuilding = false;
}

int LCocoaPullDownListImpl::addItem(const char* text) {
  // Refused before the title item is made, so a failed first add leaves the list empty.
  if (!text || !text[0]) return -1;
  if (m_items.empty()) m_items.push_back(MakeItem("", -1, false));
  m_items.push_back(MakeItem(text, 0, false));
  // The count already includes the new item and skips the title item and separators, so n - 1 is
  // the next free index: after A, separator, B the new item gets 2 in place of the temporary 0.
  const int n = getItemCount();
  m_items.back().tag = n - 1;
  m_items.back().data = 0;
  // Adding never changes the choice.
  Rebuild();
  return n - 1;
}

// On -1 no item holds the data, so a caller that passed a pointer still owns what it points to.
int LCocoaPullDownListImpl::addItemWithData(const char* text, uint64_t data) {
  const int index = addItem(text);
  const int p = index < 0 ? -1 : PositionOfTag(index);
  if (p < 0) return -1;
  m_items[static_cast<size_t>(p)].data = data;
  return index;
}

int LCocoaPullDownListImpl::insertItem(const char* text, int index) {
  const int p = PositionOfTag(index);
  // When no entry has the index the text is appended, and the returned index can differ from the
  // one asked for: 9 in a list of three returns 3.
  if (p < 0) return addItem(text);
  if (!text || !text[0]) return -1;
  // The new item takes the index; the items after it move up by one. The
  // choice stays on the item it was on.
  m_items.insert(m_items.begin() + p, MakeItem(text, index, false));
  // Positions from p on have moved down. With A, B, C and B chosen at position 2, inserting at
  // index 1 makes m_chosen 3; the loop then raises B to tag 2 and C to 3, starting behind the new
  // item, which has its tag already.
  if (m_chosen >= p) ++m_chosen;
  for (size_t q = static_cast<size_t>(p) + 1; q < m_items.size(); ++q) {
    if (!m_items[q].separator) ++m_items[q].tag;
  }
  updateTitle();
  Rebuild();
  return index;
}

int LCocoaPullDownListImpl::addItemWithFont(const char* text, const char* family) {
  const int index = addItem(text);
  const int p = index < 0 ? -1 : PositionOfTag(index);
  if (p < 0) return -1;
  // A family that cannot show the text's first character keeps the plain
  // title.
  QFont itemFont(QString::fromUtf8(family ? family : ""));
  if (QFontMetrics(itemFont).inFont(QString::fromUtf8(text).at(0))) {
    // The rebuild inside addItem ran before the family was stored, so the rows need a second one
    // to show it.
    m_items[static_cast<size_t>(p)].fontFamily = family ? family : "";
    Rebuild();
  }
  return index;
}

void LCocoaPullDownListImpl::addItemSeparator() {
  if (m_items.empty()) m_items.push_back(MakeItem("", -1, false));
  m_items.push_back(MakeItem("", kNoTag, true));
  Rebuild();
}

// The separator goes below the item with this index. Tags stay as they are and only positions
// after p shift, so a choice at p itself keeps its position.
void LCocoaPullDownListImpl::insertItemSeparatorAtIndex(int index) {
  const int p = PositionOfTag(index);
  if (p < 1) return;
  m_items.insert(m_items.begin() + p + 1, MakeItem("", kNoTag, true));
  if (m_chosen > p) ++m_chosen;
  Rebuild();
}

void LCocoaPullDownListImpl::clearSeparators() {
  // Runs from the end so that an erase does not shift positions still to be visited. With A,
  // separator, B, separator, C and C chosen, m_chosen goes from 5 to 4 to 3 and stays on C.
  for (int p = static_cast<int>(m_items.size()) - 1; p >= 0; --p) {
    if (!m_items[static_cast<size_t>(p)].separator) continue;
    m_items.erase(m_items.begin() + p);
    if (m_chosen > p) --m_chosen;
  }
  Rebuild();
}

// Removes the item, closes the gap in the tags and keeps the choice on its item where it can. The
// item's data is dropped as a plain number, so a caller that stored a pointer there must free it
// first.
void LCocoaPullDownListImpl::deleteItemAtIndex(int index) {
  const int p = PositionOfTag(index);
  if (p < 1) return;
  const bool wasChosen = m_chosen == p;
  m_items.erase(m_items.begin() + p);
  if (wasChosen) {
    m_chosen = -1;
  } else if (m_chosen > p) {
    --m_chosen;
  }
  // With at most the title item left there is nothing to renumber or choose.
  if (m_items.size() < 2) {
    updateTitle();
    Rebuild();
    return;
  }
  for (size_t q = static_cast<size_t>(p); q < m_items.size(); ++q) {
    if (!m_items[q].separator) --m_items[q].tag;
  }
  if (m_chosen < 0) {
    // The item before the deleted one (or the new first one) is chosen.
    SetChosen(PositionOfTag(std::max(index - 1, 0)));
    return;
  }
  updateTitle();
  Rebuild();
}

// The title item goes too, and the next add or separator makes it again. Data is not freed here.
void LCocoaPullDownListImpl::deleteAllItems() {
  m_items.clear();
  m_chosen = -1;
  updateTitle();
  Rebuild();
}

// Compares exactly, and the first of several equal titles wins. The title item is skipped by its
// tag, so searching for an empty text does not find it.
int LCocoaPullDownListImpl::findItem(const char* text) const {
  if (!text) return -1;
  for (const Item& item : m_items) {
    if (!item.separator && item.tag != -1 && item.title == text) return static_cast<int>(item.tag);
  }
  return -1;
}

int LCocoaPullDownListImpl::findItemWithData(uint64_t data) const {
  for (const Item& item : m_items) {
    if (!item.separator && item.tag != -1 && item.data == data) return static_cast<int>(item.tag);
  }
  return -1;
}

void LCocoaPullDownListImpl::setItemData(uint64_t data, int index) {
  const int p = PositionOfTag(index);
  if (p >= 0) m_items[static_cast<size_t>(p)].data = data;
}

uint64_t LCocoaPullDownListImpl::getItemDataAtIndex(int index) const {
  const int p = PositionOfTag(index);
  return p >= 0 ? m_items[static_cast<size_t>(p)].data : 0;
}

// The key is only stored in the item; Rebuild does not put keys into the rows, so none is needed
// here.
void LCocoaPullDownListImpl::setItemKey(LKey key, int index) {
  const int p = PositionOfTag(index);
  if (p < 0) return;
  // The key's own text, without the modifier signs.
  LKey bare = key;
  bare.code &= ~static_cast<uint32_t>(kLKeyCommand | kLKeyShift | kLKeyOption | kLKeyControl);
  char text[260];
  bare.GetLowercaseText(text);
  Item& item = m_items[static_cast<size_t>(p)];
  item.keyEquivalent = text;
  // The menu's modifier mask: shift and option unchanged, command and
  // control moved to their menu bits.
  const uint32_t bits = key.code;
  // Command with shift, 0x30000, becomes 0x120000. Each bit is taken from the original value, so
  // command arriving at 0x100000 is not mistaken for control, which moves from there to 0x40000.
  item.keyModifiers = (bits & 0x20000) | (bits & 0x80000) | ((bits & 0x10000) << 4) | ((bits & 0x100000) >> 2);
}

std::string LCocoaPullDownListImpl::getItemTitleAtIndex(int index) const {
  const int p = PositionOfTag(index);
  return p >= 0 ? m_items[static_cast<size_t>(p)].title : std::string();
}

int LCocoaPullDownListImpl::getItemCount() const {
  if (m_items.size() < 2) return 0;
  int n = 0;
  for (size_t p = 1; p < m_items.size(); ++p) n += m_items[p].separator ? 0 : 1;
  return n;
}

void LCocoaPullDownListImpl::updateTitle() {
  m_title = m_chosen >= 0 ? m_items[static_cast<size_t>(m_chosen)].title : std::string();
}

void LCocoaPullDownListImpl::selectAtIndex(int index) {
  // Handled before the lookup, which would find the title item under tag -1 and choose it. Any
  // other index without an item leaves the choice as it was.
  if (index == -1) {
    SetChosen(-1);
    return;
  }
  const int p = PositionOfTag(index);
  if (p >= 0) SetChosen(p);
}

// Null or unknown text falls back to index 0. In a list without items that lookup gives -1, which
// clears the choice.
void LCocoaPullDownListImpl::selectWithTitle(const char* text) {
  int t = findItem(text);
  if (t < 0) t = 0;
  SetChosen(PositionOfTag(t));
}

int LCocoaPullDownListImpl::getSelectedItem() const {
  return m_chosen >= 0 ? static_cast<int>(m_items[static_cast<size_t>(m_chosen)].tag) : -1;
}

std::string LCocoaPullDownListImpl::getTruncatedItemTitle() const {
  if (m_chosen < 0) return {};
  const QString title = QString::fromUtf8(m_title.c_str());
  const QFontMetricsF metrics(font());
  const double limit = LGetViewFramePoints(const_cast<LCocoaPullDownListImpl*>(this)).width - 30;
  // A limit of 0 or less gives no usable width, so the title is returned whole.
  if (metrics.horizontalAdvance(title) <= limit || limit <= 0) return m_title;
  QString copy = title;
  // Room for the dots is kept while chopping: a width of 100 gives a limit of 70, and dots 10 wide
  // leave 60 for the text. If not even one character fits, the result is the dots alone.
  const double ellipsis = metrics.horizontalAdvance(QStringLiteral("..."));
  while (!copy.isEmpty() && metrics.horizontalAdvance(copy) + ellipsis > limit) copy.chop(1);
  return (copy + QStringLiteral("...")).toUtf8().toStdString();
}

void LCocoaPullDownListImpl::enableItemAtIndex(int index, bool enable) {
  const int p = PositionOfTag(index);
  if (p < 0) return;
  m_items[static_cast<size_t>(p)].enabled = enable;
  Rebuild();
}

void LCocoaPullDownListImpl::enableAllItems(bool enable) {
  for (Item& item : m_items) item.enabled = enable;
  Rebuild();
}

bool LCocoaPullDownListImpl::isItemAtIndexEnabled(int index) const {
  const int p = PositionOfTag(index);
  return p >= 0 && m_items[static_cast<size_t>(p)].enabled;
}

void LCocoaPullDownListImpl::chooseMenuPosition(int position) {
  // The combo box has already moved to the picked row when it reports it, so a refused position
  // needs a rebuild to bring back the row of m_chosen.
  if (position < 1 || position >= static_cast<int>(m_items.size()) ||
      m_items[static_cast<size_t>(position)].separator || !m_items[static_cast<size_t>(position)].enabled) {
    Rebuild();
    return;
  }
  if (m_chosen >= 0) m_items[static_cast<size_t>(m_chosen)].checked = false;
  m_chosen = position;
  // While the menu is open the new mark waits for hidePopup, which compares m_chosen with
  // m_openChosen.
  if (!m_menuOpen) m_items[static_cast<size_t>(m_chosen)].checked = true;
  Rebuild();
  // Comes last so that a command handler reading the selection finds the new item and settled
  // rows.
  handleSelection();
}

void LCocoaPullDownListImpl::handleSelection() {
  updateTitle();
  // 0 or below sends nothing, not even a refresh.
  if (m_selectionCommand > 0) LViewSendCommand(this, m_selectionCommand, 0, m_window);
}

// Sends MenuWillOpen before measuring, so items a handler adds or changes are counted in the
// width. m_menuOpen is still false during that command. The choice at opening is remembered for
// hidePopup.
void LCocoaPullDownListImpl::showPopup() {
  m_openChosen = m_chosen;
  LViewSendCommandKey(this, LControlCommandKey::MenuWillOpen, m_window);
  m_menuOpen = true;
  // The open menu is as wide as its widest item needs, so that the style
  // shortens none in the middle: the combo box widens it only to the closed
  // box's contents, without the check column. An item's delegate measures
  // it as a menu item of its text's width (check column and margins
  // added), in the item's own font; the view's frame and a scroll bar, when
  // one shows, come on top.
  QAbstractItemView* list = view();
  QStyleOptionViewItem option;
  option.initFrom(list);
  int widest = 0;
  for (int row = 0; row < count(); ++row) {
    const QModelIndex index = model()->index(row, modelColumn(), rootModelIndex());
    const QVariant itemFont = index.data(Qt::FontRole);
    const QFontMetrics metrics(itemFont.isValid() ? itemFont.value<QFont>() : font());
    option.rect = QRect(0, 0, metrics.horizontalAdvance(index.data(Qt::DisplayRole).toString()), metrics.height());
    widest = std::max(widest, list->itemDelegateForIndex(index)->sizeHint(option, index).width());
  }
  int scrollBar = 0;
  if (list->verticalScrollBarPolicy() != Qt::ScrollBarAlwaysOff && count() > maxVisibleItems())
    scrollBar = list->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, list->verticalScrollBar());
  // A widest item of 200, a frame of 1 and a scroll bar of 14 give 216. This must precede the base
  // call, which lays out and shows the popup; it is worked out at each opening, so it can shrink
  // again.
  list->setMinimumWidth(widest + 2 * list->frameWidth() + scrollBar);
  QComboBox::showPopup();
}

void LCocoaPullDownListImpl::hidePopup() {
  QComboBox::hidePopup();
  // A hide request can come without an open menu; the flag limits MenuDidClose to one for each
  // opening.
  if (!m_menuOpen) return;
  m_menuOpen = false;
  if (m_chosen != m_openChosen) {
    // Items may have been deleted while the menu was open, so the remembered position is checked
    // before use.
    if (m_openChosen >= 0 && m_openChosen < static_cast<int>(m_items.size())) {
      m_items[static_cast<size_t>(m_openChosen)].checked = false;
    }
    if (m_chosen >= 0) m_items[static_cast<size_t>(m_chosen)].checked = true;
    m_openChosen = -1;
  }
  LViewSendCommandKey(this, LControlCommandKey::MenuDidClose, m_window);
}

// The reason in the event is not looked at, so the command goes out for every kind of focus loss.
void LCocoaPullDownListImpl::focusOutEvent(QFocusEvent* event) {
  LViewSendCommandKey(this, LControlCommandKey::KillFocus, m_window);
  QComboBox::focusOutEvent(event);
}

void LCocoaPullDownListImpl::mousePressEvent(QMouseEvent* event) {
  // Must come before the base call, which can open the menu: the edit control gives up its focus
  // before MenuWillOpen is sent.
  LLoseEditControlFocus(m_window);
  QComboBox::mousePressEvent(event);
}

// --- LWindow members ---

namespace {
// Gives null both for an unknown id and for a control of another kind; the members below turn that
// into -1, 0, false, an empty text or no action.
LCocoaPullDownListImpl* ListOf(const LWindow& window, int32_t id) {
  return dynamic_cast<LCocoaPullDownListImpl*>(LGetDlgItem(window.GetHandle(), id));
}
}  // namespace

LViewRef LWindow::CreatePullDownListAt(int32_t id, float x, float y, float width, float height) {
  if (!m_contentView) return nullptr;
  // The light look adds 3 to the height before alignment, so 22 becomes 25; the dark look keeps
  // 22.
  const LPointRect frame = LAlignFrameToPixels(*this, {x, y, width, height + (UsesDarkTheme() ? 0.0 : 3.0)});
  auto* list = new LCocoaPullDownListImpl(frame, this, m_contentView);
  list->setID(id);
  // Until SetPullDownListCommand changes it, a user's choice sends the control's own id as the
  // command.
  list->setSelectionChangeCommand(id);
  LViewSetDarkLook(list, UsesDarkTheme());
  list->show();
  return list;
}

// Differs from CreatePullDownListAt in its placeholder frame; the caller has to place the list
// afterwards.
LViewRef LWindow::CreatePullDownList(int32_t id) {
  if (!m_contentView) return nullptr;
  auto* list = new LCocoaPullDownListImpl(kLPlaceholderFrame, this, m_contentView);
  list->setID(id);
  list->setSelectionChangeCommand(id);
  LViewSetDarkLook(list, UsesDarkTheme());
  list->show();
  return list;
}

int LWindow::AddPullDownListItem(int32_t id, const char* text) {
  LCocoaPullDownListImpl* list = ListOf(*this, id);
  return list ? list->addItem(text) : -1;
}

int LWindow::AddPullDownListItemWithData(int32_t id, const char* text, uint64_t data) {
  LCocoaPullDownListImpl* list = ListOf(*this, id);
  return list ? list->addItemWithData(text, data) : -1;
}

void LWindow::AddPullDownListSeparator(int32_t id) {
  if (LCocoaPullDownListImpl* list = ListOf(*this, id)) list->addItemSeparator();
}

// The array must end with a null pointer; a null array adds nothing. An empty string is refused by
// addItem but does not end the loop.
void LWindow::AddPullDownListItems(int32_t id, const char* const* texts) {
  for (int i = 0; texts && texts[i]; ++i) AddPullDownListItem(id, texts[i]);
}

int LWindow::InsertPullDownListItem(int32_t id, const char* text, int index) {
  LCocoaPullDownListImpl* list = ListOf(*this, id);
  return list ? list->insertItem(text, index) : -1;
}

void LWindow::DeletePullDownListItem(int32_t id, int index) {
  if (LCocoaPullDownListImpl* list = ListOf(*this, id)) list->deleteItemAtIndex(index);
}

void LWindow::DeleteAllPullDownListItems(int32_t id) {
  if (LCocoaPullDownListImpl* list = ListOf(*this, id)) list->deleteAllItems();
}

int LWindow::FindPullDownListItem(int32_t id, const char* text) const {
  LCocoaPullDownListImpl* list = ListOf(*this, id);
  return list ? list->findItem(text) : -1;
}

int LWindow::FindPullDownListItemWithData(int32_t id, uint64_t data) const {
  LCocoaPullDownListImpl* list = ListOf(*this, id);
  return list ? list->findItemWithData(data) : -1;
}

// -1 means there is no such list and 0 an empty one, so a test for > 0 covers both.
int LWindow::GetPullDownListCount(int32_t id) const {
  LCocoaPullDownListImpl* list = ListOf(*this, id);
  return list ? list->getItemCount() : -1;
}

void LWindow::SelectPullDownListItem(int32_t id, int index) {
  LCocoaPullDownListImpl* list = ListOf(*this, id);
  // An empty list is left alone; in a filled one, index -1 clears the choice.
  if (list && list->getItemCount() > 0) list->selectAtIndex(index);
}

void LWindow::SelectPullDownListItemByText(int32_t id, const char* text) {
  if (LCocoaPullDownListImpl* list = ListOf(*this, id)) list->selectWithTitle(text);
}

int LWindow::GetPullDownListSelection(int32_t id) const {
  LCocoaPullDownListImpl* list = ListOf(*this, id);
  return list ? list->getSelectedItem() : -1;
}

void LWindow::GetPullDownListSelectedText(int32_t id, char* out) const {
  // Terminated first, so each early return leaves an empty string, which
  // GetPullDownListSelectedInt relies on. The buffer must hold 260 bytes, the size given to the
  // copy.
  out[0] = 0;
  LCocoaPullDownListImpl* list = ListOf(*this, id);
  if (!list || list->getSelectedItem() < 0) return;
  LCopyUtf8(out, 260, QString::fromUtf8(list->getItemTitleAtIndex(list->getSelectedItem()).c_str()));
}

long LWindow::GetPullDownListSelectedInt(int32_t id) const {
  char text[260];
  GetPullDownListSelectedText(id, text);
  return LTextToLong(text);
}

void LWindow::GetPullDownListItemText(int32_t id, int index, char* out) const {
  out[0] = 0;
  LCocoaPullDownListImpl* list = ListOf(*this, id);
  if (list && list->getItemCount() > 0) {
    LCopyUtf8(out, 260, QString::fromUtf8(list->getItemTitleAtIndex(index).c_str()));
  }
}

void LWindow::SetPullDownListItemData(int32_t id, int index, uint64_t data) {
  LCocoaPullDownListImpl* list = ListOf(*this, id);
  if (list && list->getItemCount() > 0) list->setItemData(data, index);
}

// A result of 0 can mean no list, no such item or a stored 0; callers cannot tell these apart.
uint64_t LWindow::GetPullDownListItemData(int32_t id, int index) const {
  LCocoaPullDownListImpl* list = ListOf(*this, id);
  return list && list->getItemCount() > 0 ? list->getItemDataAtIndex(index) : 0;
}

void LWindow::SetPullDownListItemKey(int32_t id, int index, LKey key) {
  LCocoaPullDownListImpl* list = ListOf(*this, id);
  if (list && list->getItemCount() > 0) list->setItemKey(key, index);
}

void LWindow::SetPullDownListCommand(int32_t id, int32_t command) {
  if (LCocoaPullDownListImpl* list = ListOf(*this, id)) list->setSelectionChangeCommand(command);
}

bool LWindow::IsPullDownListMenuOpen(int32_t id) const {
  LCocoaPullDownListImpl* list = ListOf(*this, id);
  return list && list->isMenuOpen();
}
