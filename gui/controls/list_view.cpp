/*
 * Implements a multi-column list of rows as a Qt item view and the model behind it. The view takes
 * mouse, key and paint events, the manager is the model that holds rows, columns and handlers, and
 * the LWindow members find a list by control id and pass calls to its manager. A list has no
 * manager until its columns are set, and until then row calls do nothing or return a default.
 * Cells are found by a column id string; data columns keep their numbers while the header may show
 * them in another order. Sorter and drag handler objects are not owned by the manager, so both
 * sides clear their pointers to each other.
 */
#include "gui/controls/list_view.h"

#include <QCursor>
#include <QCoreApplication>
#include <QDrag>
#include <QFontMetricsF>
#include <QHeaderView>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QStyle>
#include <QUrl>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>

#include "core/settings/settings.h"
#include "gui/controls/controls.h"
#include "gui/paint/colour.h"
#include "gui/window/command.h"
#include "gui/window/control_commands.h"
#include "gui/window/drag_drop.h"
#include "gui/window/modal_loops.h"
#include "gui/window/views.h"
#include "gui/window/window.h"

namespace {

// mimeData stores this name as its own payload: it marks a drag as list rows but carries no row
// numbers.
constexpr const char kRowMimeType[] = "com.kovsoftware.LCocoaListViewRowModel";
// Space Cocoa-like cells keep between columns, in points.
constexpr int kColumnGap = 12;

// The width a column's title needs in the header: a column is never made
// narrower than that, so its title is never cut.
int TitleWidth(const QHeaderView* header, const char* title) {
  // A missing header or an empty title asks for no width, which leaves the column's other minimum
  // in force.
  if (!header || !title || !*title) return 0;
  const int margin = header->style()->pixelMetric(QStyle::PM_HeaderMargin, nullptr, header);
  // The title keeps clear of the sort mark that any column may show at its
  // right end once the list is sorted by it.
  const int sortMark = header->style()->pixelMetric(QStyle::PM_HeaderMarkSize, nullptr, header) + margin;
  // Text 50.3 points wide with a margin of 4 and a mark of 10 needs 51 + 8 + 2 + 14 = 75 points.
  return static_cast<int>(std::ceil(QFontMetricsF(header->font()).horizontalAdvance(QString::fromUtf8(title)))) +
         2 * margin + 2 + sortMark;
}

// A plain ASCII range test also works for the negative char values found in UTF-8 text, for which
// std::isdigit is undefined.
bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Folds ASCII letters only. The bytes of a multi-byte UTF-8 character pass through unchanged, so
// accented letters still compare with case.
char Upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

}  // namespace

// Digit runs compare by value without converting them: leading zeros are
// skipped, a longer significant run is the larger number, runs of the same
// length compare digit by digit. No run is too long.
int LNaturalCompare(const char* a, const char* b) {
  // Each turn uses up either one character from both texts or one digit run from both. For "file9"
  // and "file10" the four letters match, then the runs have 1 and 2 digits, so "file9" comes
  // first.
  for (;;) {
    // A text that ends first sorts first, so "ab" comes before "abc".
    if (!*a) return *b ? -1 : 0;
    if (!*b) return 1;
    size_t runA = 0, runB = 0;
    while (IsDigit(a[runA])) ++runA;
    while (IsDigit(b[runB])) ++runB;
    // Unless both texts are at a digit here, single characters decide. They compare as signed
    // values, so bytes of 0x80 and above sort before all ASCII characters.
    if (runA == 0 || runB == 0) {
      const auto ca = static_cast<signed char>(Upper(*a));
      const auto cb = static_cast<signed char>(Upper(*b));
      if (ca != cb) return ca < cb ? -1 : 1;
      ++a, ++b;
      continue;
    }
    // The last digit of a run is kept even if it is a zero, so "000" counts as the one digit 0 and
    // "007" as the one digit 7.
    size_t zerosA = 0, zerosB = 0;
    while (zerosA + 1 < runA && a[zerosA] == '0') ++zerosA;
    while (zerosB + 1 < runB && b[zerosB] == '0') ++zerosB;
    const size_t digitsA = runA - zerosA, digitsB = runB - zerosB;
    if (digitsA != digitsB) return digitsA < digitsB ? -1 : 1;
    const int digits = std::memcmp(a + zerosA, b + zerosB, digitsA);
    if (digits != 0) return digits < 0 ? -1 : 1;
    // Equal values at the end of both texts are ordered by run length: "a7" comes before "a07".
    // Further inside a text the extra zeros do not count, so "a7b" and "a07b" compare as equal.
    if (!a[runA] && !b[runB]) return runA < runB ? -1 : runA > runB ? 1 : 0;
    a += runA, b += runB;
  }
}

// --- handlers ---

LListViewSorter::~LListViewSorter() {
  // The test keeps a sorter that has been attached since in its place; only this sorter's own
  // registration is withdrawn.
  if (manager && manager->lvSorter() == this) manager->setLvSorter(nullptr);
}

// compareRows puts the data values of both cells into dataA and dataB before it calls this; the
// comparison here uses the texts alone. Equal texts give 0 in both directions, so the stable sort
// leaves such rows in their order.
int LListViewSorter::Compare(LListViewSorter* sorter, const char* textA, const char* textB) {
  const int order = LNaturalCompare(textA, textB);
  return sorter->IsSortAscending() ? order : -order;
}

// Must follow the setting of the columns: without a manager the call returns and the sorter stays
// as it was. A manager replaced later needs a new Attach.
void LListViewSorter::Attach(LWindow* window, int32_t id) {
  LCocoaListViewImpl* list = window ? window->GetListView(id) : nullptr;
  if (!list || !list->manager()) return;
  manager = list->manager();
  manager->setLvSorter(this);
}

int LListViewSorter::GetSortColumn() const { return manager ? manager->getSortColumn() : 0; }

bool LListViewSorter::IsSortAscending() const { return manager ? manager->isSortAscending() : true; }

// Sorts again by the column and direction in force, for instance after rows were added.
// OnBeforeSort runs even when no list is attached.
void LListViewSorter::Sort() {
  OnBeforeSort();
  if (manager) manager->sortRows();
}

// Column -1 asks for no sorting, yet OnBeforeSort still runs. Other numbers that name no data
// column are turned away by sortRowsUsingColumn.
void LListViewSorter::SortByColumn(int column, bool ascending) {
  OnBeforeSort();
  if (manager && column != -1) manager->sortRowsUsingColumn(column, ascending);
}

LListViewDragHandler::~LListViewDragHandler() { Detach(); }

// Registering with the manager also switches dragging on in the view. The id is kept because every
// drag callback gets it as its first argument or is handed it with the rows.
void LListViewDragHandler::Attach(LWindow* window, int32_t id) {
  LCocoaListViewImpl* list = window ? window->GetListView(id) : nullptr;
  if (!list || !list->manager()) return;
  listId = id;
  manager = list->manager();
  manager->setLvDragHandler(this);
}

// Can be called more than once, since the second call finds no manager. A handler registered later
// by someone else stays, because the manager is cleared only if it still points here.
void LListViewDragHandler::Detach() {
  if (manager && manager->lvDragHandler() == this) manager->setLvDragHandler(nullptr);
  manager = nullptr;
  listId = -1;
}

void LListViewDragHandler::ResetDraggingSession() {
  if (manager) manager->resetDraggingSession();
}

// --- row model ---

LCocoaOutlineViewItemModel* LCocoaListViewRowModel::itemForColumn(const std::string& columnId) {
  // A cell exists only once something was stored in it, so null is a normal answer and callers
  // treat it as an empty cell.
  for (auto& [id, item] : m_items) {
    if (id == columnId) return &item;
  }
  return nullptr;
}

// Cells are kept in the order they were created, not in column order. The first one created gets
// the right to show an image, which is column 0 when addRow fills the row from the left.
LCocoaOutlineViewItemModel* LCocoaListViewRowModel::getOrCreateItem(const std::string& columnId) {
  if (LCocoaOutlineViewItemModel* item = itemForColumn(columnId)) return item;
  m_items.emplace_back(columnId, LCocoaOutlineViewItemModel{});
  // The first cell of a row can show an image.
  m_items.back().second.canShowImage = m_items.size() == 1;
  return &m_items.back().second;
}

// --- cells: drop-down columns ---

class LListViewCellDelegate : public QStyledItemDelegate {
 public:
  // The manager is the Qt parent, so the delegate is destroyed along with the manager it points
  // to. A view does not take ownership of its delegate.
  explicit LListViewCellDelegate(LCocoaListViewManager* manager) : QStyledItemDelegate(manager), m_manager(manager) {}

  // Columns marked as drop-downs get a combo box that the handler fills; other columns get Qt's
  // normal editor for the value.
  QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    if (!m_manager->isDropDownColumn(index.column())) return QStyledItemDelegate::createEditor(parent, option, index);
    auto* combo = new QComboBox(parent);
    const int listId = m_manager->listView()->controlId();
    const int row = index.row();
    const int column = index.column();
    const QString title = index.data().toString();
    // The combo can be reached through m_openedPDL only while OnDropDownOpening runs, as the
    // callback itself gets just numbers. Mind the order of arguments: column then row here, but
    // row then column in OnDropDownSelection.
    if (LListViewDropDownHandler* handler = m_manager->dropDownColumnsHandler()) {
      m_manager->m_openedPDL = combo;
      handler->OnDropDownOpening(listId, column, row);
      m_manager->m_openedPDL = nullptr;
    }
    // A cell text that is not among the choices is put on top with the value -1, so the combo
    // opens showing what the cell shows. Picking that entry reports -1 to the handler.
    if (combo->findText(title) < 0) combo->insertItem(0, title, -1);
    combo->setCurrentIndex(combo->findText(title));
    // activated comes from the user's choice and not from setCurrentIndex, so opening the combo
    // reports nothing. The handler is looked up at that moment since it may have changed, while
    // row and column are those of the opening.
    QObject::connect(combo, &QComboBox::activated, combo, [this, combo, listId, row, column](int chosen) {
      if (LListViewDropDownHandler* handler = m_manager->dropDownColumnsHandler()) {
        handler->OnDropDownSelection(listId, row, column, combo->itemData(chosen).toInt(),
                                     combo->itemText(chosen).toUtf8().constData());
      }
    });
    return combo;
  }

  // A drop-down choice reaches the program through OnDropDownSelection and not through the model.
  // Text from a normal editor goes on to the manager's setData.
  void setModelData(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const override {
    if (auto* combo = qobject_cast<QComboBox*>(editor)) {
      // The handler decides; the cell shows the choice until the next reload.
      (void)combo;
      return;
    }
    QStyledItemDelegate::setModelData(editor, model, index);
  }

 private:
  LCocoaListViewManager* m_manager;
};

// --- selection ---

// Refuses a change that would leave a list with rows and a selection
// without any selected row, when the list does not allow that: a click on
// empty space, a deselection or a toggle of the last selected row.
class LListSelectionModel : public QItemSelectionModel {
 public:
  LListSelectionModel(QAbstractItemModel* model, LCocoaListViewImpl* view)
      : QItemSelectionModel(model, view), m_view(view) {}

  using QItemSelectionModel::select;
  // A refused change is dropped as a whole and the selection stays as it is. Without the using
  // line above, this override would hide the overload that takes a single index.
  void select(const QItemSelection& selection, QItemSelectionModel::SelectionFlags command) override {
    if (!m_view->allowsEmptySelection && WouldEmpty(selection, command)) return;
    QItemSelectionModel::select(selection, command);
  }

 private:
  // Plays the command through on a copy of the current selection and looks at what is left. If
  // nothing is selected yet or the list has no rows there is nothing to protect, so the change
  // passes.
  bool WouldEmpty(const QItemSelection& selection, QItemSelectionModel::SelectionFlags command) const {
    if (!hasSelection() || !model() || model()->rowCount() == 0) return false;
    QItemSelection proposed = selection;
    // With the Rows flag the change covers whole rows, so the copy must do the same. Deselecting
    // one cell of the only selected row in a list of three columns would otherwise seem to leave
    // two cells selected.
    if (command & QItemSelectionModel::Rows) {
      proposed.clear();
      const int last = model()->columnCount() - 1;
      for (const QItemSelectionRange& range : selection) {
        if (!range.isValid()) continue;
        proposed.select(model()->index(range.top(), 0, range.parent()),
                        model()->index(range.bottom(), last, range.parent()));
      }
    }
    // Clear comes first, as in a real change. Clear and Select with an empty selection, a click on
    // empty space, leaves nothing and is refused; with a row it leaves that row and passes.
    QItemSelection result = (command & QItemSelectionModel::Clear) ? QItemSelection() : this->selection();
    if (command & QItemSelectionModel::Select) result.merge(proposed, QItemSelectionModel::Select);
    if (command & QItemSelectionModel::Deselect) result.merge(proposed, QItemSelectionModel::Deselect);
    if (command & QItemSelectionModel::Toggle) result.merge(proposed, QItemSelectionModel::Toggle);
    return result.indexes().isEmpty();
  }

  LCocoaListViewImpl* m_view;
};

// --- view ---

LCocoaListViewImpl::LCocoaListViewImpl(const LPointRect& frame, LWindow* window, QWidget* parent)
    : LCocoaOutlineViewImpl(frame, window, parent) {
  // The base class shows a tree; a list has no expand marks and its rows cannot be opened or
  // closed.
  setRootIsDecorated(false);
  setItemsExpandable(false);
  // Spare width is handed out by growColumns among the columns marked as growing, so the last
  // section must not take it.
  header()->setStretchLastSection(false);
  header()->setSectionsMovable(false);
  // Dragging stays off until setLvDragHandler gets a handler, and editing until the flags ask for
  // it.
  setDragDropMode(QAbstractItemView::NoDragDrop);
  setEditTriggers(QAbstractItemView::NoEditTriggers);
}

LCocoaListViewImpl::~LCocoaListViewImpl() {
  // This body runs before the member m_manager is destroyed, so the view lets go of its model
  // while the model still exists.
  if (m_manager) m_manager->setAsyncValid(false);
  setModel(nullptr);
}

void LCocoaListViewImpl::setDefaultSettingsAndFlags(const LListFlags& flags) {
  setSelectionMode(flags.singleSelection ? QAbstractItemView::SingleSelection : QAbstractItemView::ExtendedSelection);
  singleRowSelection = flags.singleSelection;
  allowsEmptySelection = !flags.noEmptySelection;
  editable = flags.editable;
  sortableHeader = flags.sortableHeader;
  // In an editable list an edit starts with a click on a cell already selected or with the
  // platform's edit key.
  if (editable) setEditTriggers(QAbstractItemView::SelectedClicked | QAbstractItemView::EditKeyPressed);
  // Sections take clicks even in a list that is not sortable. The click handler tests
  // sortableHeader each time, so a sorter attached later makes the header work without further
  // setup.
  header()->setSectionsClickable(true);
  header()->setSortIndicatorShown(sortableHeader);
}

// Takes ownership of the new manager and destroys the former one with its rows. Null is allowed
// and leaves the list without columns.
void LCocoaListViewImpl::setManager(std::unique_ptr<LCocoaListViewManager> manager) {
  if (m_manager) m_manager->setAsyncValid(false);
  // The view moves to the new model before the old one goes: old holds the former manager until
  // this function returns.
  setModel(manager.get());
  std::unique_ptr<LCocoaListViewManager> old = std::move(m_manager);
  m_manager = std::move(manager);
  if (!m_manager) return;
  setItemDelegate(new LListViewCellDelegate(m_manager.get()));
  // setModel has made a plain selection model of its own. It is replaced by the one that can
  // refuse an empty selection and must be deleted here, because setSelectionModel does not delete
  // it.
  QItemSelectionModel* made = selectionModel();
  setSelectionModel(new LListSelectionModel(m_manager.get(), this));
  delete made;
  LCocoaListViewManager* current = m_manager.get();
  // The manager is the context object of this connection, so it ends by itself when the manager is
  // destroyed.
  QObject::connect(selectionModel(), &QItemSelectionModel::selectionChanged, current,
                   [current](const QItemSelection&, const QItemSelection&) { current->selectionDidChange(); });
  // Cell buttons are index widgets, which the view drops on a reset. These connections are made
  // after setModel, so the buttons are placed once the view has handled the same signal.
  QObject::connect(current, &QAbstractItemModel::modelReset, this, [this] { placeCellButtons(); });
  QObject::connect(current, &QAbstractItemModel::rowsInserted, this, [this] { placeCellButtons(); });
  QObject::connect(current, &QAbstractItemModel::layoutChanged, this, [this] { placeCellButtons(); });
  QObject::connect(header(), &QHeaderView::sectionClicked, current, [this, current](int column) {
    if (!sortableHeader) return;
    // A click on the sorted column turns the direction round, and any other column starts
    // ascending. Sorted by column 2 ascending, a click on 2 gives descending, then a click on 0
    // gives 0 ascending.
    const bool ascending = column == current->getSortColumn() ? !current->isSortAscending() : true;
    current->sortRowsUsingColumn(column, ascending);
  });
  // The start widths wait in the manager until now because the header has sections to resize only
  // after setModel.
  for (int i = 0; i < m_manager->columnCount(); ++i) {
    header()->setSectionResizeMode(i, QHeaderView::Interactive);
    m_manager->setColumnWidth(m_manager->startWidths[i], i);
  }
  // Sets the base for resizeEvent, so that a first resize to this same width does not share out
  // the columns again.
  m_lastDocumentWidth = documentWidth();
}

// Hands the manager to the caller; dropping the result destroys it with all its rows. The view
// itself stays and can be given new columns.
std::unique_ptr<LCocoaListViewManager> LCocoaListViewImpl::takeManager() {
  if (m_manager) m_manager->setAsyncValid(false);
  setModel(nullptr);
  return std::move(m_manager);
}

// Takes the column by its place in the header, not by its data number. With the check-box column
// in front, place 1 is data column 0, and place 0 is turned away below because it is no data
// column.
void LCocoaListViewImpl::editItem(int row, int column) {
  if (!m_manager || column < 0 || column >= header()->count()) return;
  const int dataColumn = header()->logicalIndex(column);
  if (dataColumn < 0 || dataColumn >= m_manager->columnCount()) return;
  LCocoaOutlineViewRowModel* node = m_manager->treeNodeOfRow(row);
  if (!node) return;
  const QModelIndex cell = m_manager->indexOfNodeInModel(node, dataColumn);
  // The flags answer for both kinds of editor: text columns that may be edited and drop-down
  // columns.
  if (!(m_manager->flags(cell) & Qt::ItemIsEditable)) return;
  setCurrentIndex(cell);
  setFocus();
  // Named in full because this class's own edit, with three arguments, hides it. Qt passes the
  // call on to that override, which tells the edit handler.
  QAbstractItemView::edit(cell);
}

// Counts columns by their place in the header, whereas setDataColumnEditable takes the data
// number.
void LCocoaListViewImpl::setColumnEditable(int column, bool isEditable) {
  if (!m_manager || column < 0 || column >= header()->count()) return;
  m_manager->setDataColumnEditable(header()->logicalIndex(column), isEditable);
}

// Brings the button widgets in line with the cell data: it creates missing ones, updates titles
// and removes those whose cell has none. Repeating it changes nothing, so it can hang on several
// model signals. It walks every cell, hence the early return for lists without buttons.
void LCocoaListViewImpl::placeCellButtons() {
  if (!m_manager || !m_manager->hasCellButtons()) return;
  const std::vector<std::string>& ids = m_manager->columnIDs();
  const int rows = m_manager->rowCount(QModelIndex());
  for (int row = 0; row < rows; ++row) {
    LCocoaOutlineViewRowModel* node = m_manager->nodeOfIndex(m_manager->index(row, 0));
    for (int column = 0; node && column < static_cast<int>(ids.size()); ++column) {
      const LCocoaOutlineViewItemModel* item = node->itemForColumn(ids[column]);
      const QModelIndex cell = m_manager->index(row, column);
      auto* button = dynamic_cast<LCocoaListViewClickableButton*>(indexWidget(cell));
      if (!item || !item->hasButton) {
        if (button) setIndexWidget(cell, nullptr);
        continue;
      }
      const QString title = QString::fromStdString(item->buttonTitle);
      if (button) {
        // Only the title needs renewing. The command is read from the cell at the click, so the
        // connection made earlier stays right.
        button->setText(title);
        continue;
      }
      button = new LCocoaListViewClickableButton(title, viewport());
      QObject::connect(button, &QPushButton::clicked, this, [this, button] {
        // The row and command as they are at the click (rows move when sorted).
        if (!m_manager) return;
        const QModelIndex at = indexAt(button->geometry().center());
        LCocoaOutlineViewRowModel* clicked = m_manager->nodeOfIndex(at);
        const int column = m_manager->dataColumnForView(button);
        if (!clicked || column < 0) return;
        const LCocoaOutlineViewItemModel* cellItem = clicked->itemForColumn(m_manager->columnIDs()[column]);
        if (!cellItem || !cellItem->hasButton) return;
        // The command goes out with the row number as its value, counted after any sorting or
        // deletion since the button was made.
        LViewSendCommand(this, cellItem->buttonCommand, m_manager->indexOfNode(clicked), m_window);
      });
      setIndexWidget(cell, button);
    }
  }
}

int LCocoaListViewImpl::documentWidth() const {
  const QScrollBar* scroller = verticalScrollBar();
  // isVisibleTo also answers correctly while the window is still hidden. A contents width of 300
  // with a scroll bar of 16 gives 284.
  return contentsRect().width() - (scroller->isVisibleTo(this) ? scroller->width() : 0);
}

// Gives the row's place in the whole content, in pixels and whatever the scroll position. Row 3 of
// rows 20 points high, scrolled by 40, is seen at 20; adding the offset gives 60, which at scale 2
// makes pixels 120 to 160.
LRectangle LCocoaListViewImpl::getRowBounds(int row) {
  if (!m_manager) return {};
  // Rows added a moment ago may still wait for a queued reload; without it the view has no
  // geometry for them.
  m_manager->ReloadAndRestoreSelectionsNow(true);
  LCocoaOutlineViewRowModel* node = m_manager->treeNodeOfRow(row);
  if (!node) return {};
  const QRect cell = visualRect(m_manager->indexOfNodeInModel(node));
  const double scale = m_window ? m_window->GetBackingScale() : 1.0;
  const int top = cell.top() + verticalOffset();
  const int width = std::max(viewport()->width(), header()->length());
  auto pixels = [scale](int points) { return static_cast<int32_t>(std::lround(points * scale)); };
  return {0, pixels(top), pixels(width), pixels(top + cell.height())};
}

// Unlike getRowBounds this answers in points and does not force a waiting reload. The column is a
// place in the header, and the right and bottom edges lie just outside the cell.
LRectangle LCocoaListViewImpl::getCellBounds(int row, int column) const {
  if (!m_manager || row < 0 || row >= m_manager->rowCount() || column < 0 || column >= header()->count()) return {};
  LCocoaOutlineViewRowModel* node = m_manager->treeNodeOfRow(row);
  if (!node) return {};
  const QRect cell = visualRect(m_manager->indexOfNodeInModel(node, header()->logicalIndex(column)));
  if (!cell.isValid()) return {};  // a hidden column
  const QRect placed = cell.translated(horizontalOffset(), verticalOffset());
  return {placed.left(), placed.top(), placed.left() + placed.width(), placed.top() + placed.height()};
}

void LCocoaListViewImpl::setBackgroundImage(const QImage& image) {
  m_backgroundImage = image;
  viewport()->update();
}

QRect LCocoaListViewImpl::backgroundImageRect() const {
  if (m_backgroundImage.isNull()) return {};
  // An image with a device pixel ratio of 2 and 200 pixels of width covers 100 points. It sits in
  // the bottom right corner, and one larger than the viewport starts at a negative position and is
  // cut at the top and left.
  const QSize size = m_backgroundImage.deviceIndependentSize().toSize();
  return {QPoint(viewport()->width() - size.width(), viewport()->height() - size.height()), size};
}

void LCocoaListViewImpl::scrollContentsBy(int dx, int dy) {
  LCocoaOutlineViewImpl::scrollContentsBy(dx, dy);
  // The image stays in its corner: the scrolled pixels carry it along.
  if (!m_backgroundImage.isNull()) viewport()->update();
}

void LCocoaListViewImpl::mousePressEvent(QMouseEvent* event) {
  LLoseEditControlFocus(m_window);
  // The base class reports selection changes while it handles the press, and a receiver may
  // destroy this list. No member may be read after that without the test of alive.
  QPointer<LCocoaListViewImpl> alive(this);
  LCocoaOutlineViewImpl::mousePressEvent(event);
  if (!alive || !m_manager || event->button() != Qt::LeftButton) return;
  LViewPostCommand(this, m_manager->clickCommand, m_window);
}

void LCocoaListViewImpl::mouseDoubleClickEvent(QMouseEvent* event) {
  QPointer<LCocoaListViewImpl> alive(this);
  LCocoaOutlineViewImpl::mouseDoubleClickEvent(event);
  if (!alive || !m_manager || event->button() != Qt::LeftButton) return;
  LViewPostCommand(this, m_manager->doubleClickCommand, m_window);
}

// Draws on top of the rows: first the image, then the text shown for an empty list.
void LCocoaListViewImpl::paintEvent(QPaintEvent* event) {
  LCocoaOutlineViewImpl::paintEvent(event);
  // The image is drawn over finished rows, so it is made partly transparent to keep them readable.
  // The block ends this painter before the next one opens, as a widget can have only one active
  // painter.
  if (!m_backgroundImage.isNull()) {
    QPainter painter(viewport());
    painter.setOpacity(0.6);
    painter.drawImage(backgroundImageRect(), m_backgroundImage);
  }
  // The text also shows in a list that has no manager yet; a single row is enough to remove it.
  if (m_defaultText.empty() || (m_manager && m_manager->rowCount() > 0)) return;
  QPainter painter(viewport());
  QFont font = painter.font();
  font.setPointSizeF(font.pointSizeF() + 1);
  painter.setFont(font);
  const bool dark = LViewHasDarkLook(this);
  painter.setPen(dark ? QColor(205, 205, 205) : QColor(85, 85, 85));
  const QRect area(0, 20, viewport()->width(), viewport()->height() - 20);
  painter.drawText(area, Qt::AlignHCenter | Qt::AlignTop | Qt::TextWordWrap, QString::fromStdString(m_defaultText));
}

void LCocoaListViewImpl::resizeEvent(QResizeEvent* event) {
  LCocoaOutlineViewImpl::resizeEvent(event);
  const int width = documentWidth();
  // Columns are shared out again only when the usable width changes. A change of height alone
  // keeps the widths the user has set.
  if (m_manager && width != m_lastDocumentWidth) m_manager->growColumns();
  m_lastDocumentWidth = width;
}

// Takes the place of Qt's own drag code, so dragRows alone decides what is dragged and who is
// told.
void LCocoaListViewImpl::startDrag(Qt::DropActions actions) {
  if (m_manager) m_manager->dragRows(actions);
}

// Qt calls this for every possible trigger, and the result tells whether an editor opened.
// Drop-down columns are left out because their handler already hears of it from OnDropDownOpening.
bool LCocoaListViewImpl::edit(const QModelIndex& index, EditTrigger trigger, QEvent* event) {
  const bool started = LCocoaOutlineViewImpl::edit(index, trigger, event);
  if (started && m_manager && index.isValid() && m_manager->isColumnEditable(index.column()) &&
      !m_manager->isDropDownColumn(index.column())) {
    m_manager->beginEdit(index.column());
  }
  return started;
}

// --- manager ---

LCocoaListViewManager::LCocoaListViewManager(LCocoaListViewImpl* view, const LVColDynamicGlobal* columns,
                                             const char* section, LWindow* window)
    : LCocoaOutlineViewManager(view, window), m_listView(view) {
  // Without a window there is no measured character width, and 8 points stand in for it.
  const float charWidth = window ? window->GetCharWidthPoints() : 8.0f;
  // The array of columns ends at the first entry with a null title; a null array gives a list
  // without columns.
  for (int i = 0; columns && columns[i].title; ++i) {
    char id[300];
    // The number keeps ids apart when two columns have the same title: "Name" in first place
    // becomes "Name_0". adjustColumns searches for the part before the number.
    std::snprintf(id, sizeof id, "%s_%d", columns[i].title, i);
    m_columnIDs.emplace_back(id);
    m_titles.emplace_back(columns[i].title);
    m_alignment.push_back(static_cast<int>(columns[i].alignment));
    // The wider of two needs wins: 10 characters of 7.5 points ask for 75, but a title that needs
    // 90 makes the minimum 90.
    minWidths.push_back(
        std::max(static_cast<int>(columns[i].minWidthChars * charWidth), TitleWidth(view->header(), columns[i].title)));
    grows.push_back(columns[i].grows);
  }
  // In an editable list only the first column starts editable.
  m_editableColumns.assign(static_cast<size_t>(columnCount()), false);
  if (!m_editableColumns.empty()) m_editableColumns[0] = true;
  // Widths are read by the column's own number; they take effect when the
  // list shows this manager.
  for (int i = 0; i < columnCount(); ++i) {
    // Widths are stored under numbers that start at 1, so data column 0 reads ColumnWidth1.
    // Without a stored value or a section the minimum is used.
    double width = minWidths[i];
    if (section) {
      char key[32];
      std::snprintf(key, sizeof key, "ColumnWidth%d", i + 1);
      width = LUserSettingGetFloat(section, key, width);
    }
    startWidths.push_back(static_cast<int>(width));
  }
}

LCocoaListViewManager::~LCocoaListViewManager() {
  // The handlers can outlive the list, so their pointers back are cleared. The test leaves alone a
  // handler that has moved on to another manager.
  if (m_sorter && m_sorter->manager == this) m_sorter->manager = nullptr;
  if (m_dragHandler && m_dragHandler->manager == this) {
    m_dragHandler->manager = nullptr;
    m_dragHandler->listId = -1;
  }
}

// Sets new minimum widths and divides the free width among growing columns. It needs the header's
// sections, so the manager must already be the view's model.
void LCocoaListViewManager::adjustColumns(const LVColDynamicGlobal* columns) {
  int total = 20;
  int growing = 0;
  for (int i = 0; columns && columns[i].title; ++i) {
    char prefix[300];
    std::snprintf(prefix, sizeof prefix, "%s_", columns[i].title);
    int column = -1;
    for (int c = 0; c < columnCount(); ++c) {
      if (m_columnIDs[c].rfind(prefix, 0) == 0) {
        column = c;
        break;
      }
    }
    if (column < 0) continue;
    // Here a character counts as 8 points and the gap is taken off, so 10 characters give 68
    // unless the title needs more.
    minWidths[column] =
        std::max({0, columns[i].minWidthChars * 8 - kColumnGap, TitleWidth(m_listView->header(), columns[i].title)});
    if (columns[i].grows) {
      ++growing;
    } else {
      total += std::max(getColumnWidth(column), minWidths[column]) + kColumnGap;
    }
  }
  if (growing > 0) {
    // With 600 points and fixed columns of 100 and 150 the total is 20 + 112 + 162 = 294. One
    // growing column then gets 306 - 12 = 294 points; two would get 153 - 12 = 141 each.
    const int share = (m_listView->documentWidth() - total) / growing - kColumnGap;
    // columns cannot be null here, since growing is counted only while walking that array.
    for (int i = 0; columns[i].title; ++i) {
      if (columns[i].grows && i < columnCount()) setColumnWidth(std::max(minWidths[i], share), i);
    }
  }
  reloadAndRestoreSelections();
}

// Works from the minimum widths already stored and, unlike adjustColumns, counts the check-box
// column and leaves out hidden ones. Called when the list's width or its check-box column changes.
void LCocoaListViewManager::growColumns() {
  int total = 20 + (m_hasCheckboxColumn ? m_listView->header()->sectionSize(checkboxColumn()) + kColumnGap : 0);
  int growing = 0;
  for (int i = 0; i < columnCount(); ++i) {
    if (isColumnHidden(i)) continue;
    if (grows[i]) {
      ++growing;
    } else {
      total += std::max(getColumnWidth(i), minWidths[i]) + kColumnGap;
    }
  }
  if (growing == 0) return;
  // If the fixed columns already fill the list the share becomes small or negative. The minimum
  // width then wins below, and the columns together are wider than the list.
  const int share = (m_listView->documentWidth() - total) / growing - kColumnGap;
  for (int i = 0; i < columnCount(); ++i) {
    if (grows[i] && !isColumnHidden(i)) setColumnWidth(std::max(minWidths[i], share), i);
  }
}

// Gives one column what the others leave of the viewport. Columns are counted by their place in
// the header, so the check-box column counts too, and a count of 0 or less means all of them.
void LCocoaListViewManager::resizeColumns(int count, int columnToStretch, int minWidthPixels) {
  if (!m_listView->isVisible()) return;
  QHeaderView* header = m_listView->header();
  int remainder = m_listView->viewport()->width();
  const int walked = count <= 0 ? header->count() : std::min(count, header->count());
  if (columnToStretch < 0 || columnToStretch >= walked) return;
  for (int position = 0; position < walked; ++position) {
    if (position != columnToStretch) remainder -= header->sectionSize(header->logicalIndex(position)) + kColumnGap;
  }
  const double scale = m_window ? m_window->GetBackingScale() : 1.0;
  // The limit comes in pixels and is turned into points. In a viewport of 500 with others of 100
  // and 150, 500 - 112 - 162 = 226 remains, and the column becomes 214 wide.
  const int width = std::max(remainder, static_cast<int>(minWidthPixels / scale)) - kColumnGap;
  const int stretched = header->logicalIndex(columnToStretch);
  // The check-box column is no data column and has no entry in minWidths, so it must not be used
  // as an index there.
  header->resizeSection(stretched, std::max(width, viewColumn(stretched) >= 0 ? minWidths[stretched] : 0));
  reloadAndRestoreSelections();
}

// Writes the keys that the constructor and loadColumnWidths read, so the numbering from 1 must
// stay the same in all three.
void LCocoaListViewManager::saveColumnWidths(const char* section) {
  if (!section) return;
  for (int i = 0; i < columnCount(); ++i) {
    // The header reports size 0 for a hidden section, and storing that would lose the width the
    // column had.
    if (isColumnHidden(i)) continue;  // its stored width stays as it was
    char key[32], value[64];
    std::snprintf(key, sizeof key, "ColumnWidth%d", i + 1);
    std::snprintf(value, sizeof value, "%.16f", static_cast<double>(m_listView->header()->sectionSize(i)));
    if (!LUserSettingSetString(section, key, value)) {
      // A width that cannot be stored is taken from the minimum next time.
      continue;
    }
  }
}

void LCocoaListViewManager::loadColumnWidths(const char* section) {
  if (!section) return;
  for (int i = 0; i < columnCount(); ++i) {
    if (isColumnHidden(i)) continue;
    char key[32];
    std::snprintf(key, sizeof key, "ColumnWidth%d", i + 1);
    // A missing value falls back to the minimum, and setColumnWidth lifts a stored one that is too
    // small.
    setColumnWidth(static_cast<int>(LUserSettingGetFloat(section, key, minWidths[i])), i);
  }
  reloadAndRestoreSelections();
}

// order holds data column numbers from left to right; entries out of range are skipped. Only the
// display changes, so cell access by data number is not affected.
void LCocoaListViewManager::rearrangeColumns(int count, const int* order) {
  QHeaderView* header = m_listView->header();
  count = std::min(count, columnCount());
  for (int position = 0; position < count; ++position) {
    if (order[position] < 0 || order[position] >= columnCount()) continue;
    // Places are filled from the left, and with each column listed once a move does not disturb
    // the places already filled. Order 2, 0, 1 moves column 2 to the front, after which 0 and 1
    // already stand right.
    header->moveSection(header->visualIndex(order[position]), position);
  }
  reloadAndRestoreSelections();
}

// Widens a column to its longest text and does not narrow it. Texts come through getItemText, so
// at most their first 259 bytes are measured.
void LCocoaListViewManager::fitColumnToText(int column) {
  if (viewColumn(column) < 0) return;
  const QFontMetricsF metrics(m_listView->font());
  double widest = 0;
  char text[1024];
  for (int row = 0; row < rowCount(); ++row) {
    getItemText(text, row, column);
    widest = std::max(widest, metrics.horizontalAdvance(QString::fromUtf8(text)));
  }
  // The cell's own margins on both sides.
  const int margin = m_listView->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, m_listView) + 1;
  // A widest text of 80.2 with a margin of 3 asks for 81 + 6 + 6 = 93 points.
  const int wanted = static_cast<int>(std::ceil(widest)) + 2 * margin + kColumnGap / 2;
  if (wanted > getColumnWidth(column)) setColumnWidth(wanted, column);
}

int LCocoaListViewManager::getColumnWidth(int column) const {
  if (viewColumn(column) < 0) return 0;
  return m_listView->header()->sectionSize(column);
}

// The lower limit is applied here, so callers may pass any width, even a negative one. Numbers
// that name no data column are ignored.
void LCocoaListViewManager::setColumnWidth(int width, int column) {
  if (viewColumn(column) < 0) return;
  m_listView->header()->resizeSection(column, std::max(width, minWidths[column]));
}

void LCocoaListViewManager::showHideColumn(int column, bool hide) {
  if (viewColumn(column) < 0) return;
  m_listView->header()->setSectionHidden(column, hide);
  reloadAndRestoreSelections();
}

bool LCocoaListViewManager::isColumnHidden(int column) const {
  return viewColumn(column) >= 0 && m_listView->header()->isSectionHidden(column);
}

void LCocoaListViewManager::setColumnHeaderTitle(const char* title, int column) {
  if (viewColumn(column) < 0 || !title) return;
  setColumnTitle(column, title);
  emit headerDataChanged(Qt::Horizontal, column, column);
}

void LCocoaListViewManager::showHeader(bool show) { m_listView->setHeaderHidden(!show); }

LRectangle LCocoaListViewManager::getHeaderItemRect() const {
  const QHeaderView* header = m_listView->header();
  if (m_listView->isHeaderHidden()) return {};
  const QRect frame = header->geometry();
  return {frame.left(), frame.top(), frame.left() + frame.width(), frame.top() + frame.height()};
}

// The check-box column.

namespace {
constexpr int kCheckboxColumnWidth = 20;
}  // namespace

// The check-box column takes the number after the last data column, so data numbers do not shift.
// In a list of three columns it is column 3, moved to the front of the header for display only.
void LCocoaListViewManager::setHasCheckboxColumn(bool has) {
  if (has == m_hasCheckboxColumn) return;
  const int column = columnCount();
  QHeaderView* header = m_listView->header();
  if (has) {
    beginInsertColumns(QModelIndex(), column, column);
    // The flag must change between the begin and end calls: Qt expects the old column count before
    // them and the new one after.
    m_hasCheckboxColumn = true;
    endInsertColumns();
    header->moveSection(header->visualIndex(column), 0);
    header->setSectionResizeMode(column, QHeaderView::Fixed);
    // The header's general minimum could be larger than the check-box column and would stop the
    // resize below. Data columns keep their own limits through setColumnWidth.
    header->setMinimumSectionSize(std::min(header->minimumSectionSize(), kCheckboxColumnWidth));
    header->resizeSection(column, kCheckboxColumnWidth);
  } else {
    beginRemoveColumns(QModelIndex(), column, column);
    m_hasCheckboxColumn = false;
    endRemoveColumns();
  }
  // The column takes width from the growing columns or gives it back to them.
  growColumns();
}

// The range ends at the last view column, so a check box is repainted together with the data
// cells.
void LCocoaListViewManager::rowChanged(LCocoaOutlineViewRowModel* node) {
  emit dataChanged(indexOfNodeInModel(node, 0), indexOfNodeInModel(node, viewColumnCount() - 1));
}

// A change made by the program sends no command; only a toggle that comes through setData does.
void LCocoaListViewManager::changeCheckState(int row, bool check) {
  LCocoaListViewRowModel* node = rowAtIndex(row);
  if (!node || !m_hasCheckboxColumn) return;
  node->checkboxState = check;
  rowChanged(node);
}

// A list without the check-box column answers false even if the row still holds a state from
// earlier.
bool LCocoaListViewManager::isRowChecked(int row) const {
  const LCocoaListViewRowModel* node = rowAtIndex(row);
  return node && m_hasCheckboxColumn && node->checkboxState;
}

void LCocoaListViewManager::showCheck(int row, bool show) {
  LCocoaListViewRowModel* node = rowAtIndex(row);
  if (!node) return;
  node->showCheckBox = show;
  rowChanged(node);
}

// Rows.

LCocoaListViewRowModel* LCocoaListViewManager::rowAtIndex(int row) const {
  // The cast holds because addRow and insertRow create rows of this type. Any new way to add rows
  // must do the same.
  return static_cast<LCocoaListViewRowModel*>(treeNodeOfRow(row));
}

void LCocoaListViewManager::setRowTextColor(int row, const QColor& colour) {
  if (LCocoaListViewRowModel* node = rowAtIndex(row)) {
    node->textColor = colour;
    rowChanged(node);
  }
}

void LCocoaListViewManager::setRowBackgroundColor(int row, const QColor& colour) {
  if (LCocoaListViewRowModel* node = rowAtIndex(row)) {
    node->backgroundColor = colour;
    rowChanged(node);
  }
}

// Surplus texts are ignored, a null text becomes an empty one, and all cells made here get the
// same data value. An image number outside the image list is skipped without failing the call.
int LCocoaListViewManager::addRow(const char* const* texts, int textCount, int image, uint64_t data) {
  auto row = std::make_unique<LCocoaListViewRowModel>();
  for (int i = 0; i < textCount && i < columnCount(); ++i) {
    LCocoaOutlineViewItemModel* item = row->getOrCreateItem(m_columnIDs[i]);
    item->text = texts[i] ? texts[i] : "";
    item->data = data;
  }
  if (image >= 0 && image < imageCount() && columnCount() > 0) {
    LCocoaOutlineViewItemModel* item = row->getOrCreateItem(m_columnIDs[0]);
    item->image = image;
    item->canShowImage = true;
  }
  assignRow(std::move(row), "", -1);
  // The reload is queued and not run at once, so adding many rows does not reload the list each
  // time. Code that needs the view up to date calls ReloadAndRestoreSelectionsNow.
  queueReloadAndRestoreSelections(nullptr);
  return rowCount() - 1;
}

// An index at or past the end appends the row. A negative one, or a list without columns, gives
// -1.
int LCocoaListViewManager::insertRow(const char* text, int index, int image, uint64_t data) {
  if (index >= rowCount()) return addRow(&text, 1, image, data);
  if (index < 0 || columnCount() == 0) return -1;
  auto row = std::make_unique<LCocoaListViewRowModel>();
  LCocoaOutlineViewItemModel* item = row->getOrCreateItem(m_columnIDs[0]);
  item->text = text ? text : "";
  item->data = data;
  if (image >= 0 && image < imageCount()) item->image = image;
  // The selection is kept as nodes, since the insertion shifts the row numbers behind it. It must
  // be read before the row goes in.
  const std::vector<LCocoaOutlineViewRowModel*> keep = selectedNodes();
  assignRow(std::move(row), "", index);
  queueReloadAndRestoreSelections(isReloadQueued() ? nullptr : &keep);
  return index;
}

void LCocoaListViewManager::setItemText(const char* text, int row, int column) {
  LCocoaListViewRowModel* node = rowAtIndex(row);
  if (!node || viewColumn(column) < 0 || !text) return;
  LCocoaOutlineViewItemModel* item = node->getOrCreateItem(m_columnIDs[column]);
  item->text = text;
  // The cell takes over the data of column 0, so a sorter sees the row's value in whatever column
  // it sorts. A row added with 42 gets 42 in column 2 as well, replacing anything setItemData had
  // put in that cell.
  if (const LCocoaOutlineViewItemModel* first = node->itemForColumn(m_columnIDs[0])) item->data = first->data;
  const QModelIndex index = indexOfNodeInModel(node, column);
  emit dataChanged(index, index);
}

// Writes up to 259 bytes and the closing null, so the buffer must hold 260 bytes. It is emptied
// first and thus holds a valid string for a missing row or cell too.
void LCocoaListViewManager::getItemText(char* buffer, int row, int column) const {
  buffer[0] = 0;
  LCocoaListViewRowModel* node = rowAtIndex(row);
  if (!node || viewColumn(column) < 0) return;
  if (const LCocoaOutlineViewItemModel* item = node->itemForColumn(m_columnIDs[column])) {
    std::snprintf(buffer, 260, "%s", item->text.c_str());
  }
}

void LCocoaListViewManager::getItemLongText(LStringLongTemplate<char>& text, int row, int column) const {
  text = "";
  LCocoaListViewRowModel* node = rowAtIndex(row);
  if (!node || viewColumn(column) < 0) return;
  if (const LCocoaOutlineViewItemModel* item = node->itemForColumn(m_columnIDs[column])) text = item->text.c_str();
}

// Sets a single cell, not the row, and sends no change signal.
void LCocoaListViewManager::setItemData(uint64_t data, int row, int column) {
  LCocoaListViewRowModel* node = rowAtIndex(row);
  if (!node || viewColumn(column) < 0) return;
  node->getOrCreateItem(m_columnIDs[column])->data = data;
}

// A missing cell and a stored 0 look the same to the caller.
uint64_t LCocoaListViewManager::getItemData(int row, int column) const {
  LCocoaListViewRowModel* node = rowAtIndex(row);
  if (!node || viewColumn(column) < 0) return 0;
  const LCocoaOutlineViewItemModel* item = node->itemForColumn(m_columnIDs[column]);
  return item ? item->data : 0;
}

// alternate chooses the second picture, selectedImage, instead of the normal one. Numbers outside
// the image list are ignored, so this cannot take a picture away.
void LCocoaListViewManager::setItemImage(int image, int row, int column, bool alternate) {
  LCocoaListViewRowModel* node = rowAtIndex(row);
  if (!node || viewColumn(column) < 0 || image < 0 || image >= imageCount()) return;
  LCocoaOutlineViewItemModel* item = node->getOrCreateItem(m_columnIDs[column]);
  (alternate ? item->selectedImage : item->image) = image;
  // Only the first cell of a row may show an image by default; this allows it for any other cell
  // that gets one.
  item->canShowImage = true;
  const QModelIndex index = indexOfNodeInModel(node, column);
  emit dataChanged(index, index);
}

int LCocoaListViewManager::getItemImage(int row, int column, bool alternate) const {
  LCocoaListViewRowModel* node = rowAtIndex(row);
  if (!node || viewColumn(column) < 0) return -1;
  const LCocoaOutlineViewItemModel* item = node->itemForColumn(m_columnIDs[column]);
  return item ? (alternate ? item->selectedImage : item->image) : -1;
}

// Wants the whole text with the same case. Start rows -1 and 0 both begin at the first row, while
// the overload below turns -1 away.
int LCocoaListViewManager::findRowWithText(const char* text, int column, int startRow) const {
  if (startRow < -1 || viewColumn(column) < 0 || !text) return -1;
  const std::string& id = m_columnIDs[column];
  return searchForTreeNode(std::max(startRow, 0),
                           [&](LCocoaOutlineViewRowModel* node) { return node->getColumnText(id) == text; });
}

int LCocoaListViewManager::findRowWithText(const char* text, const int* columns, int startRow, bool partialMatch,
                                           bool ignoreCase) const {
  if (startRow < 0 || !text || !columns) return -1;
  const size_t length = std::strlen(text);
  auto same = [&](const std::string& cell) {
    // A partial match compares the start of the cell only: "ab" finds "abc" but not "cab". The
    // length test also keeps the loop below inside the cell text.
    if (partialMatch ? cell.size() < length : cell.size() != length) return false;
    for (size_t i = 0; i < length; ++i) {
      const char a = ignoreCase ? Upper(cell[i]) : cell[i];
      const char b = ignoreCase ? Upper(text[i]) : text[i];
      if (a != b) return false;
    }
    return true;
  };
  return searchForTreeNode(startRow, [&](LCocoaOutlineViewRowModel* node) {
    // The list of columns ends at the first negative number, and a match in any one of them is
    // enough.
    for (const int* column = columns; *column >= 0; ++column) {
      if (viewColumn(*column) >= 0 && same(node->getColumnText(m_columnIDs[*column]))) return true;
    }
    return false;
  });
}

// Rows without a cell in this column are passed over even when searching for 0, although
// getItemData reports 0 for them.
int LCocoaListViewManager::findRowWithData(uint64_t data, int column, int startRow) const {
  if (startRow < 0 || viewColumn(column) < 0) return -1;
  const std::string& id = m_columnIDs[column];
  return searchForTreeNode(startRow, [&](LCocoaOutlineViewRowModel* node) {
    const LCocoaOutlineViewItemModel* item = node->itemForColumn(id);
    return item && item->data == data;
  });
}

void LCocoaListViewManager::deleteRowWithText(const char* text) {
  // Only the first row whose column 0 has exactly this text is deleted.
  const int row = findRowWithText(text, 0, 0);
  if (row >= 0) deleteRow(row);
}

// Sorting.

void LCocoaListViewManager::setLvSorter(LListViewSorter* sorter) {
  // A sorter makes the header sortable. Taking it away leaves that on, and compareRows falls back
  // to natural order.
  m_sorter = sorter;
  if (sorter) {
    m_listView->sortableHeader = true;
    m_listView->header()->setSortIndicatorShown(true);
  }
}

int LCocoaListViewManager::compareRows(LCocoaOutlineViewRowModel* a, LCocoaOutlineViewRowModel* b) {
  // Without a valid sort column all rows compare as equal, and the stable sort leaves them where
  // they are.
  if (viewColumn(m_sortColumn) < 0) return 0;
  const std::string& id = m_columnIDs[m_sortColumn];
  const LCocoaOutlineViewItemModel* cellA = a->itemForColumn(id);
  const LCocoaOutlineViewItemModel* cellB = b->itemForColumn(id);
  const char* textA = cellA ? cellA->text.c_str() : "";
  const char* textB = cellB ? cellB->text.c_str() : "";
  if (!m_sorter) {
    const int order = LNaturalCompare(textA, textB);
    return m_sortAscending ? order : -order;
  }
  // The data values go to the sorter through these fields and are valid for this one comparison. A
  // cell that does not exist counts as empty text with data 0.
  m_sorter->dataA = cellA ? cellA->data : 0;
  m_sorter->dataB = cellB ? cellB->data : 0;
  // The sorter applies the direction itself, so the result must not be turned round again here; it
  // is only reduced to -1, 0 or 1.
  const int order = m_sorter->Compare(m_sorter, textA, textB);
  return order < 0 ? -1 : order > 0 ? 1 : 0;
}

// An open edit ends before its row moves. Sorting moves the owning pointers and not the nodes, so
// the nodes kept in keep stay valid and can be selected again after the reload.
void LCocoaListViewManager::sortNow() {
  endRowEditing();
  const std::vector<LCocoaOutlineViewRowModel*> keep = selectedNodes();
  std::function<void(LCocoaOutlineViewRowModel*)> sortChildren = [&](LCocoaOutlineViewRowModel* node) {
    std::stable_sort(node->children.begin(), node->children.end(),
                     [this](const auto& a, const auto& b) { return compareRows(a.get(), b.get()) < 0; });
    for (auto& child : node->children) sortChildren(child.get());
  };
  sortChildren(&m_root);
  m_listView->header()->setSortIndicator(m_sortColumn, m_sortAscending ? Qt::AscendingOrder : Qt::DescendingOrder);
  reloadAndRestoreGivenSelections(&keep);
}

void LCocoaListViewManager::sortRows() { sortNow(); }

void LCocoaListViewManager::sortRowsUsingColumn(int column) { sortRowsUsingColumn(column, true); }

// A column that does not exist leaves the former sort column and direction in force.
void LCocoaListViewManager::sortRowsUsingColumn(int column, bool ascending) {
  if (viewColumn(column) < 0) return;
  m_sortColumn = column;
  m_sortAscending = ascending;
  sortNow();
}

// Handlers.

void LCocoaListViewManager::setDropDownColumns(const LVDropDownCol* columns) {
  m_dropDownColumns.clear();
  // The list ends at the first number outside the data columns, so a closing -1 is enough. An
  // earlier set is replaced as a whole.
  for (int i = 0; columns && columns[i].column >= 0 && columns[i].column < columnCount(); ++i) {
    m_dropDownColumns.push_back(columns[i].column);
  }
}

bool LCocoaListViewManager::isDropDownColumn(int column) const {
  return std::find(m_dropDownColumns.begin(), m_dropDownColumns.end(), column) != m_dropDownColumns.end();
}

// Null turns dragging off again. The manager does not own the handler.
void LCocoaListViewManager::setLvDragHandler(LListViewDragHandler* handler) {
  m_dragHandler = handler;
  m_listView->setDragEnabled(handler != nullptr);
  m_listView->setDragDropMode(handler ? QAbstractItemView::DragOnly : QAbstractItemView::NoDragDrop);
}

QVariant LCocoaListViewManager::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.column() != checkboxColumn() || role != Qt::CheckStateRole) {
    return LCocoaOutlineViewManager::data(index, role);
  }
  const LCocoaOutlineViewRowModel* node = nodeOfIndex(index);
  // An invalid value makes Qt draw no box at all, which differs from an unchecked one.
  if (!node || !node->showCheckBox) return {};
  return node->checkboxState ? Qt::Checked : Qt::Unchecked;
}

Qt::ItemFlags LCocoaListViewManager::flags(const QModelIndex& index) const {
  Qt::ItemFlags flags = LCocoaOutlineViewManager::flags(index);
  if (index.isValid() && index.column() == checkboxColumn()) {
    const LCocoaOutlineViewRowModel* node = nodeOfIndex(index);
    if (node && node->showCheckBox) flags |= Qt::ItemIsUserCheckable;
  }
  if (index.isValid() && index.column() < columnCount()) {
    // The column settings alone decide about editing, whatever the base class allows. Drop-down
    // columns count as editable even in a list that is not, as otherwise their combo could not
    // open.
    flags &= ~Qt::ItemIsEditable;
    if (isColumnEditable(index.column()) || isDropDownColumn(index.column())) flags |= Qt::ItemIsEditable;
  }
  if (!m_dragHandler) flags &= ~Qt::ItemIsDragEnabled;
  return flags;
}

QStringList LCocoaListViewManager::mimeTypes() const { return {kRowMimeType, kLFileListMimeType}; }

// The caller owns the result. File paths are asked from the drag handler, and a drag without files
// offers the row type only.
QMimeData* LCocoaListViewManager::mimeData(const QModelIndexList& indexes) const {
  auto* data = new QMimeData;
  data->setData(kRowMimeType, QByteArray(kRowMimeType));
  std::vector<int> rows;
  for (const QModelIndex& index : indexes) {
    const int row = indexOfNode(nodeOfIndex(index));
    // A selection can bring one index for each cell, so a row is taken once. The rows are then
    // sorted, and the handler gets them from top to bottom whatever the order of the clicks.
    if (row >= 0 && std::find(rows.begin(), rows.end(), row) == rows.end()) rows.push_back(row);
  }
  std::sort(rows.begin(), rows.end());
  std::vector<std::string> paths;
  if (m_dragHandler) m_dragHandler->GetDragFiles(m_dragHandler->listId, rows, &paths);
  QList<QUrl> urls;
  for (const std::string& path : paths) urls.push_back(QUrl::fromLocalFile(QString::fromStdString(path)));
  if (!urls.isEmpty()) data->setUrls(urls);
  return data;
}

// Runs the whole drag, from OnBeginDrag to the drop, and returns only when the mouse is released
// or the drag is cancelled.
void LCocoaListViewManager::dragRows(Qt::DropActions actions) {
  if (!m_dragHandler) return;
  const std::vector<LCocoaOutlineViewRowModel*> nodes = selectedNodes();
  if (nodes.empty()) return;
  QModelIndexList indexes;
  for (LCocoaOutlineViewRowModel* node : nodes) indexes.push_back(indexOfNodeInModel(node));
  LListViewDragHandler* handler = m_dragHandler;
  const int listId = handler->listId;
  // exec runs an event loop of its own in which the list can be closed, so the view is watched
  // from here on.
  QPointer<LCocoaListViewImpl> view(m_listView);
  auto* drag = new QDrag(m_listView);
  drag->setMimeData(mimeData(indexes));
  m_dragging = true;
  handler->OnBeginDrag(listId);
  selectNodes(nodes, false);
  {
    // While the program is leaving a drag ends as a drop nowhere.
    const LModalLoopScope scope([] { QDrag::cancel(); });
    drag->exec(actions, Qt::CopyAction);
  }
  // The view is tested first: if it is gone, this manager may be gone too and its members must not
  // be read. A session that was reset or a handler that was exchanged during the drag gets no more
  // calls.
  if (!view || !m_dragging || m_dragHandler != handler) return;
  m_dragging = false;
  const QPoint local = m_listView->viewport()->mapFromGlobal(QCursor::pos());
  const QModelIndex under = m_listView->indexAt(local);
  // Above the list the drop row is 0; below the rows or on empty space it is the row count, which
  // means after the last row.
  const int dropRow = under.isValid() ? indexOfNode(nodeOfIndex(under)) : (local.y() < 0 ? 0 : rowCount());
  handler->OnDropRow(listId, dropRow);
  const double scale = m_window ? m_window->GetBackingScale() : 1.0;
  // OnEndDrag gets pixels in the window, rounded to the nearest: 15 points at scale 1.5 are 22.5
  // and give 23. Without a window handle the position in the list is used.
  const QPoint inWindow =
      m_window && m_window->GetHandle() ? m_window->GetHandle()->mapFromGlobal(QCursor::pos()) : local;
  handler->OnEndDrag(listId, static_cast<int>(inWindow.x() * scale + 0.5),
                     static_cast<int>(inWindow.y() * scale + 0.5));
  if (handler->dragSource) handler->dragSource->EndSession(drag);
}

// The callback gets only the list's id, so the column is remembered first in m_editedColumn.
void LCocoaListViewManager::beginEdit(int column) {
  m_editedColumn = column;
  if (m_editHandler) m_editHandler->OnBeginLabelEdit(m_listView->controlId());
}

// Both the list and the column must allow it; the check-box column has no entry and is not
// editable.
bool LCocoaListViewManager::isColumnEditable(int column) const {
  return m_listView->editable && viewColumn(column) >= 0 && m_editableColumns[static_cast<size_t>(column)];
}

void LCocoaListViewManager::setDataColumnEditable(int column, bool isEditable) {
  if (viewColumn(column) < 0) return;
  // An edit in progress in a column that stops being editable ends first.
  if (!isEditable && m_editedColumn == column) endRowEditing();
  m_editableColumns[static_cast<size_t>(column)] = isEditable;
}

// Climbs to the direct child of the viewport, because only that widget's geometry is in viewport
// coordinates. Gives -1 for a widget outside the list and for one not over a data column.
int LCocoaListViewManager::dataColumnForView(const QWidget* view) const {
  const QWidget* viewport = m_listView->viewport();
  while (view && view->parentWidget() != viewport) view = view->parentWidget();
  if (!view) return -1;
  const QModelIndex cell = m_listView->indexAt(view->geometry().center());
  return cell.isValid() && viewColumn(cell.column()) >= 0 ? cell.column() : -1;
}

// A null title removes the button.
void LCocoaListViewManager::setCellButton(int row, int column, const char* title, int32_t command) {
  LCocoaListViewRowModel* node = rowAtIndex(row);
  if (!node || viewColumn(column) < 0) return;
  LCocoaOutlineViewItemModel* item = node->getOrCreateItem(m_columnIDs[static_cast<size_t>(column)]);
  item->hasButton = title != nullptr;
  item->buttonTitle = title ? title : "";
  item->buttonCommand = command;
  // The flag stays set once a button was given, since placeCellButtons must still run to take
  // buttons away.
  m_hasCellButtons = m_hasCellButtons || title;
  // The row may still wait for a queued reload, and a button can only be placed on a cell the view
  // knows.
  ReloadAndRestoreSelectionsNow(true);
  m_listView->placeCellButtons();
}

// Receives what the user changed in the view: a check box, or the text of a closing editor.
bool LCocoaListViewManager::setData(const QModelIndex& index, const QVariant& value, int role) {
  if (role == Qt::CheckStateRole && index.isValid() && index.column() == checkboxColumn()) {
    LCocoaOutlineViewRowModel* node = nodeOfIndex(index);
    if (!node || !node->showCheckBox) return false;
    // The state is stored before the command goes out, so its receiver reads the new one with
    // isRowChecked.
    node->checkboxState = value.toInt() == Qt::Checked;
    emit dataChanged(index, index);
    LViewSendCommand(m_view, checkStateChangeCommand, 0, m_window);
    return true;
  }
  if (role != Qt::EditRole || !index.isValid() || !isColumnEditable(index.column()) ||
      isDropDownColumn(index.column())) {
    return false;
  }
  m_editedColumn = index.column();
  // The handler stores an accepted text itself; without one the next reload
  // shows the stored text again.
  if (m_editHandler) m_editHandler->OnEndLabelEdit(m_listView->controlId(), value.toString().toUtf8().constData());
  // The model has changed nothing itself, so it reports false even if the handler took the text.
  // setItemText sends its own change signal.
  return false;
}

// Selection iteration.

void LCocoaListViewManager::deleteRowUsingIterator(LCocoaOutlineViewRowModel* node) {
  endRowEditing();
  // A node that is no longer in the list has no row number and is left alone.
  if (!node || indexOfNode(node) < 0) return;
  std::vector<LCocoaOutlineViewRowModel*> keep = selectedNodes();
  // The node must leave the kept selection before it is detached, or the reload would try to
  // select a row that is gone.
  std::erase(keep, node);
  // Deleting in a loop would otherwise report a change for each row. endSelectedRowsIteration
  // sends at most one command afterwards.
  ignoreSelectionChangeNotification = true;
  // gone holds the node until the end of the function, so it is destroyed only after the view has
  // been reloaded without it.
  std::unique_ptr<LCocoaOutlineViewRowModel> gone = detachNode(node);
  reloadAndRestoreGivenSelections(&keep);
  ignoreSelectionChangeNotification = false;
}

// Sends the selection command once if the selection differs from the one at the start, but not if
// either is empty. The snapshot may hold pointers to deleted rows, so they are compared and not
// followed.
void LCocoaListViewManager::endSelectedRowsIteration(const std::vector<LCocoaOutlineViewRowModel*>& snapshot) {
  if (!receivedSelectionChangeNotification) return;
  receivedSelectionChangeNotification = false;
  const std::vector<LCocoaOutlineViewRowModel*> now = selectedNodes();
  if (snapshot.empty() || now.empty()) return;
  if (now != snapshot) LViewSendCommand(m_view, selectionChangeCommand, 0, m_window);
}

// --- iterators ---

LVIterator::LVIterator(LWindow* window, int32_t id) : m_listView(window ? window->GetListView(id) : nullptr) {}

bool LVIterator::IsValid() const {
  return m_listView && m_listView->manager() && m_listView->manager()->rowCount() > 0 && m_row >= 0;
}

// Row -1 marks the end, and further calls stay there. The row count is read at each step, so rows
// removed meanwhile shorten the walk.
void LVIterator::Next() {
  if (!m_listView || !m_listView->manager()) return;
  m_row = m_row >= 0 && m_row + 1 < m_listView->manager()->rowCount() ? m_row + 1 : -1;
}

// The selected rows are copied once as nodes, so later changes to the selection do not alter which
// rows are visited.
LVSelectionIterator::LVSelectionIterator(LWindow* window, int32_t id)
    : m_listView(window ? window->GetListView(id) : nullptr) {
  if (m_listView && m_listView->manager()) m_selectedRows = m_listView->manager()->createSelectedRowsArray();
}

LVSelectionIterator::~LVSelectionIterator() {
  // The command for a changed selection goes out here, so the lifetime of the iterator decides
  // when the program hears of it.
  if (m_listView && m_listView->manager()) m_listView->manager()->endSelectedRowsIteration(m_selectedRows);
}

bool LVSelectionIterator::IsValid() const {
  return m_listView && m_listView->manager() && m_listView->manager()->rowCount() > 0 && m_position >= 0 &&
         !m_selectedRows.empty();
}

void LVSelectionIterator::Next() {
  m_position = m_position >= 0 && m_position + 1 < static_cast<int>(m_selectedRows.size()) ? m_position + 1 : -1;
}

int LVSelectionIterator::GetRow() const {
  if (!m_listView || !m_listView->manager() || m_position < 0 ||
      m_position >= static_cast<int>(m_selectedRows.size())) {
    return -1;
  }
  // The number is worked out at each call. With rows 2 and 5 selected, once row 2 is deleted the
  // second one is reported as row 4.
  return m_listView->manager()->indexOfNode(m_selectedRows[m_position]);
}

// Moves to the next row by itself, so a loop must not call Next after it or it would skip a row.
void LVSelectionIterator::DeleteCurrent() {
  if (!IsValid() || m_position >= static_cast<int>(m_selectedRows.size())) return;
  m_listView->manager()->deleteRowUsingIterator(m_selectedRows[m_position]);
  Next();
}

// --- LWindow members ---

LViewRef LWindow::CreateListViewDefault(int32_t id) {
  LListFlags flags;
  flags.ignored1 = true;
  return CreateListView(id, &flags);
}

LViewRef LWindow::CreateListView(int32_t id, const LListFlags* flags) {
  return CreateListViewAt(id, flags, kLPlaceholderFrame.x, kLPlaceholderFrame.y, kLPlaceholderFrame.width,
                          kLPlaceholderFrame.height);
}

// The content view is the parent and owns the list, so callers must not delete the result. Null
// flags mean the defaults, and rows can be added only after SetListViewColumns.
LViewRef LWindow::CreateListViewAt(int32_t id, const LListFlags* flags, float x, float y, float width, float height) {
  if (!m_contentView) return nullptr;
  const LListFlags used = flags ? *flags : LListFlags{};
  auto* view = new LCocoaListViewImpl(LAlignFrameToPixels(*this, {x, y, width, height}), this, m_contentView);
  view->setID(id);
  view->setDefaultSettingsAndFlags(used);
  view->setHorizontalScrollBarPolicy(used.noHorizontalScroller ? Qt::ScrollBarAlwaysOff : Qt::ScrollBarAsNeeded);
  LViewSetDarkLook(view, UsesDarkTheme());
  view->show();
  return view;
}

LCocoaListViewImpl* LWindow::GetListView(int32_t id) const {
  // Gives null for an id that belongs to another kind of control, not just for an unknown one.
  return dynamic_cast<LCocoaListViewImpl*>(LGetDlgItem(m_contentView, id));
}

namespace {

// Null means no such list or a list without columns; the callers turn both into a default answer
// or no action.
LCocoaListViewManager* LManagerOf(const LWindow* window, int32_t id) {
  LCocoaListViewImpl* list = window->GetListView(id);
  return list ? list->manager() : nullptr;
}

}  // namespace

// Replaces any former manager, so the rows and handlers set on it are lost and must be given
// again.
void LWindow::SetListViewColumns(int32_t id, const LVColDynamicGlobal* columns, const char* section) {
  LCocoaListViewImpl* list = GetListView(id);
  if (!list) return;
  auto manager = std::make_unique<LCocoaListViewManager>(list, columns, section, this);
  // Ownership moves to the list in the next line, and this pointer is needed afterwards since
  // adjustColumns works on the view's header. Fixed columns keep their stored widths there, while
  // growing ones get a new share.
  LCocoaListViewManager* made = manager.get();
  list->setManager(std::move(manager));
  made->adjustColumns(columns);
}

void LWindow::DestroyListView(int32_t id) {
  // The returned manager is dropped at once and its rows go with it. The control stays in the
  // window.
  if (LCocoaListViewImpl* list = GetListView(id)) (void)list->takeManager();
}

void LWindow::DestroyListViewSaveColumns(int32_t id, const char* section) {
  LCocoaListViewImpl* list = GetListView(id);
  if (!list || !list->manager()) return;
  // Must come first: the header loses its sections, and with them the widths, when the manager is
  // taken.
  list->manager()->saveColumnWidths(section);
  if (LListViewDragHandler* handler = list->manager()->lvDragHandler()) handler->Detach();
  (void)list->takeManager();
}

void LWindow::ResizeListViewColumns(int32_t id, int count, int columnToStretch, int minWidthPixels) {
  if (LCocoaListViewManager* manager = LManagerOf(this, id))
    manager->resizeColumns(count, columnToStretch, minWidthPixels);
}

void LWindow::SetListViewDefaultText(int32_t id, const char* text) {
  if (LCocoaListViewImpl* list = GetListView(id)) list->setDefaultText(text);
}

void LWindow::DeleteAllListViewRows(int32_t id) {
  if (LCocoaListViewManager* manager = LManagerOf(this, id)) manager->deleteAllRows();
}

int LWindow::AddListViewRow(int32_t id, const char* text, int image, uint64_t data) {
  LCocoaListViewManager* manager = LManagerOf(this, id);
  return manager ? manager->addRow(&text, 1, image, data) : -1;
}

void LWindow::SetListViewItemText(int32_t id, int row, int column, const char* text) {
  if (LCocoaListViewManager* manager = LManagerOf(this, id)) manager->setItemText(text, row, column);
}

// The buffer needs room for 260 bytes. A missing list gives null and an empty buffer, a missing
// row gives the buffer with an empty text.
char* LWindow::GetListViewItemText(int32_t id, int row, int column, char* buffer) const {
  buffer[0] = 0;
  LCocoaListViewManager* manager = LManagerOf(this, id);
  if (!manager) return nullptr;
  manager->getItemText(buffer, row, column);
  return buffer;
}

// The row's value is the one of column 0. Cells that exist already in other columns keep theirs;
// those written later by setItemText take over the new one.
void LWindow::SetListViewItemData(int32_t id, int row, uint64_t data) {
  if (LCocoaListViewManager* manager = LManagerOf(this, id)) manager->setItemData(data, row, 0);
}

uint64_t LWindow::GetListViewItemData(int32_t id, int row) const {
  LCocoaListViewManager* manager = LManagerOf(this, id);
  return manager ? manager->getItemData(row, 0) : 0;
}

int LWindow::GetListViewRowCount(int32_t id) const {
  LCocoaListViewManager* manager = LManagerOf(this, id);
  return manager ? manager->rowCount() : 0;
}

void LWindow::SelectAllListViewRows(int32_t id) {
  LCocoaListViewImpl* list = GetListView(id);
  if (!list || !list->manager()) return;
  // Rows still waiting for a queued reload must reach the view first, or they would be left out.
  list->manager()->ReloadAndRestoreSelectionsNow();
  list->selectAll();
}

void LWindow::DeselectAllListViewRows(int32_t id) {
  LCocoaListViewImpl* list = GetListView(id);
  if (!list || !list->manager()) return;
  list->manager()->ReloadAndRestoreSelectionsNow();
  list->clearSelection();
}

// Makes this the only selected row, the current one and visible. A row that does not exist, such
// as -1, clears the selection.
void LWindow::SelectListViewRow(int32_t id, int row) {
  LCocoaListViewImpl* list = GetListView(id);
  if (!list || !list->manager()) return;
  LCocoaListViewManager* manager = list->manager();
  manager->ReloadAndRestoreSelectionsNow();
  LCocoaOutlineViewRowModel* node = manager->treeNodeOfRow(row);
  if (!node) {
    list->clearSelection();
    return;
  }
  manager->selectNodes({node}, false);
  list->setCurrentIndex(manager->indexOfNodeInModel(node));
  list->scrollToRow(row);
}

void LWindow::SetListViewRowSelected(int32_t id, int row, bool selected) {
  LCocoaListViewImpl* list = GetListView(id);
  if (!list || !list->manager()) return;
  LCocoaListViewManager* manager = list->manager();
  manager->ReloadAndRestoreSelectionsNow();
  LCocoaOutlineViewRowModel* node = manager->treeNodeOfRow(row);
  if (!node) return;
  // Adds the row to the selection or takes it out and leaves the other rows alone, unlike
  // SelectListViewRow.
  list->selectionModel()->select(
      manager->indexOfNodeInModel(node),
      (selected ? QItemSelectionModel::Select : QItemSelectionModel::Deselect) | QItemSelectionModel::Rows);
}

bool LWindow::IsListViewRowSelected(int32_t id, int row) const {
  LCocoaListViewManager* manager = LManagerOf(this, id);
  if (!manager) return false;
  LCocoaOutlineViewRowModel* node = manager->treeNodeOfRow(row);
  const std::vector<LCocoaOutlineViewRowModel*> selected = manager->selectedNodes();
  return node && std::find(selected.begin(), selected.end(), node) != selected.end();
}

int LWindow::GetListViewFirstSelected(int32_t id) const {
  LCocoaListViewImpl* list = GetListView(id);
  if (!list || !list->manager() || list->manager()->rowCount() == 0) return -1;
  return list->firstSelectedRow();
}

int LWindow::GetListViewSelectedCount(int32_t id) const {
  LCocoaListViewManager* manager = LManagerOf(this, id);
  if (!manager || manager->rowCount() == 0) return 0;
  return static_cast<int>(manager->selectedNodes().size());
}

int LWindow::FindListViewRow(int32_t id, int column, const char* text, int startRow) const {
  LCocoaListViewManager* manager = LManagerOf(this, id);
  return manager ? manager->findRowWithText(text, column, startRow) : -1;
}

// The id only has to name a list with a manager; the row deleted is the current one of the
// iterator.
void LWindow::DeleteListViewRowAt(int32_t id, LVSelectionIterator& iterator) {
  if (LManagerOf(this, id)) iterator.DeleteCurrent();
}

void LWindow::EnsureListViewRowVisible(int32_t id, int row) {
  if (LCocoaListViewImpl* list = GetListView(id)) list->scrollToRow(row);
}

void LWindow::FitListViewColumnToText(int32_t id, int column) {
  if (LCocoaListViewManager* manager = LManagerOf(this, id)) manager->fitColumnToText(column);
}

void LWindow::SetListViewColumnWidth(int32_t id, int column, int widthPixels) {
  if (LCocoaListViewManager* manager = LManagerOf(this, id)) {
    // Pixels become points: 150 at scale 1.5 asks for 100, and the column's minimum may raise
    // that.
    manager->setColumnWidth(static_cast<int>(widthPixels / GetBackingScale()), column);
  }
}

void LWindow::ShowListViewColumn(int32_t id, int column, bool show) {
  if (LCocoaListViewManager* manager = LManagerOf(this, id)) manager->showHideColumn(column, !show);
}

void LWindow::BeginListViewUpdate(int32_t id) {
  if (LCocoaListViewImpl* list = GetListView(id)) list->beginUpdates();
}

void LWindow::EndListViewUpdate(int32_t id) {
  // Ends what BeginListViewUpdate started, then repaints both the list and the window content
  // around it.
  LCocoaListViewImpl* list = GetListView(id);
  if (!list) return;
  list->endUpdates();
  list->viewport()->update();
  if (m_contentView) m_contentView->update();
}

// The command is stored in the manager, so it must be set after SetListViewColumns and again
// whenever the columns are replaced. The same goes for the double-click command.
void LWindow::SetListViewSelectionCommand(int32_t id, int32_t command) {
  if (LCocoaListViewManager* manager = LManagerOf(this, id)) manager->selectionChangeCommand = command;
}

void LWindow::SetListViewDoubleClickCommand(int32_t id, int32_t command) {
  if (LCocoaListViewManager* manager = LManagerOf(this, id)) manager->doubleClickCommand = command;
}

// This command is stored with the view, so it works for any control and does not depend on the
// columns.
void LWindow::SetRightClickCommand(int32_t id, int32_t command) {
  if (LViewRef view = LGetDlgItem(m_contentView, id)) LViewSetCommand(view, LControlCommandKey::RightClick, command);
}

void LWindow::SetListViewBackgroundColor(int32_t id, const LGuiColor* colour) {
  LCocoaListViewImpl* list = GetListView(id);
  // In the dark theme the list keeps its own background, and the colour is ignored.
  if (!list || !colour || UsesDarkTheme()) return;
  QPalette palette = list->palette();
  // The channels have 16 bits and Qt wants 8, so the upper byte is used: 65535 becomes 255.
  palette.setColor(QPalette::Base, QColor(colour->red >> 8, colour->green >> 8, colour->blue >> 8));
  list->setPalette(palette);
}

// Each value is rounded by itself, to the nearest pixel for values from zero up: 10.3 points at
// scale 2 are 20.6 and give 21.
void LWindow::RectPointsToPixels(const LPointRect& rect, int* x, int* y, int* width, int* height) const {
  const double scale = GetBackingScale();
  *x = static_cast<int>(rect.x * scale + 0.5);
  *y = static_cast<int>(rect.y * scale + 0.5);
  *width = static_cast<int>(rect.width * scale + 0.5);
  *height = static_cast<int>(rect.height * scale + 0.5);
}

// --- cell button ---

LCocoaListViewClickableButton::LCocoaListViewClickableButton(const QString& title, QWidget* parent)
    : QPushButton(title, parent) {
  // A click on the button leaves the keyboard focus where it is, so the list can still be moved
  // through by keys.
  setFocusPolicy(Qt::NoFocus);
}

// Item views handle the mouse in their viewport, so the event goes there with its position
// converted. It is delivered before this returns, and the list may remove this button meanwhile;
// callers must check before they touch members.
void LCocoaListViewClickableButton::forwardToList(const QMouseEvent& event) {
  QWidget* target = nullptr;
  for (QWidget* w = parentWidget(); w && !target; w = w->parentWidget()) {
    if (auto* view = qobject_cast<QAbstractItemView*>(w)) target = view->viewport();
  }
  if (!target) return;
  QMouseEvent copy(event.type(), target->mapFromGlobal(event.globalPosition()), event.globalPosition(), event.button(),
                   event.buttons(), event.modifiers(), event.pointingDevice());
  QCoreApplication::sendEvent(target, &copy);
}

void LCocoaListViewClickableButton::mousePressEvent(QMouseEvent* event) {
  m_forwarding = false;
  m_press.reset();
  // With Shift or Control the click is meant to change the selection, so the list gets the whole
  // gesture and the button does not react.
  if (event->modifiers() & (Qt::ShiftModifier | Qt::ControlModifier)) {
    m_forwarding = true;
    forwardToList(*event);
    return;
  }
  // The event exists only during this call; a copy is kept so that the press can be replayed to
  // the list if the mouse leaves the button.
  if (event->button() == Qt::LeftButton) m_press.reset(static_cast<QMouseEvent*>(event->clone()));
  QPushButton::mousePressEvent(event);
}

void LCocoaListViewClickableButton::mouseMoveEvent(QMouseEvent* event) {
  if (m_forwarding) {
    forwardToList(*event);
    return;
  }
  // Moves inside the button stay with it, so a slightly shaky click still counts as a click.
  if (m_press && (event->buttons() & Qt::LeftButton) && !rect().contains(event->position().toPoint())) {
    // Leaving the button: it lets go of the press (no click) and the list
    // gets the gesture from its start.
    QMouseEvent letGo(QEvent::MouseButtonRelease, event->position(), event->globalPosition(), Qt::LeftButton,
                      Qt::NoButton, event->modifiers(), event->pointingDevice());
    QPushButton::mouseReleaseEvent(&letGo);
    // Set before anything is forwarded, so that later moves and the release follow the press to
    // the list.
    m_forwarding = true;
    // The press moves to a local variable so that it outlasts the button if the list destroys it
    // while handling the event.
    const std::unique_ptr<QMouseEvent> press = std::move(m_press);
    QPointer<LCocoaListViewClickableButton> alive(this);
    forwardToList(*press);
    if (alive) forwardToList(*event);
    return;
  }
  QPushButton::mouseMoveEvent(event);
}

void LCocoaListViewClickableButton::mouseReleaseEvent(QMouseEvent* event) {
  m_press.reset();
  if (m_forwarding) {
    // Cleared before forwarding, since the button may no longer exist afterwards.
    m_forwarding = false;
    forwardToList(*event);
    return;
  }
  QPushButton::mouseReleaseEvent(event);
}
