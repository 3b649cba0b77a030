// The multi-column list view: flat rows of cells (text, image index, 64-bit
// data) under columns that have a stable identifier ("<title>_<number>");
// the column number every row and cell operation takes is its place in the
// creation order (its data column), whatever its place on screen. Sorting
// is natural (digit runs as numbers), rows can be edited in place in column
// 0 (and in any column made editable), picked from drop-down cells and
// dragged; a cell can hold a push button. Dialogs drive a list through
// the LWindow list members and walk it with the two iterators. Main thread.
#pragma once

#include <QComboBox>
#include <QPushButton>
#include <QStyledItemDelegate>
#include <cstdint>
#include <string>
#include <vector>

#include "core/base/rectangle.h"
#include "core/base/string_long.h"
#include "gui/controls/outline_view.h"

struct LListFlags {
  bool sortableHeader = false;
  bool ignored1 = false;
  bool ignored2 = false;
  bool editable = false;
  bool singleSelection = false;
  bool noEmptySelection = false;
  bool noHorizontalScroller = false;
};

// A column list ends with an entry whose title is null.
struct LVColDynamicGlobal {
  const char* title;
  int minWidthChars;
  uint64_t alignment;  // 0 left, 1 right, 2 centre
  bool grows;
};

// A drop-down column list ends with a negative column.
struct LVDropDownCol {
  int column;
  bool unused;
};

class LCocoaListViewManager;
class LDragSource;

// Compares two texts for display order: ASCII letters without case, runs
// of decimal digits by value (any length), the shorter run first when the
// values are equal and nothing follows (7 before 007). Negative, 0 or
// positive.
int LNaturalCompare(const char* a, const char* b);

class LListViewSorter {
 public:
  LListViewSorter() = default;
  virtual ~LListViewSorter();
  // Display order of two rows: negative when row A is to appear above row
  // B. dataA and dataB hold the rows' cell data. The base compares the
  // texts naturally, reversed while the sort is descending.
  virtual int Compare(LListViewSorter* sorter, const char* textA, const char* textB);
  virtual void OnBeforeSort() {}

  void Attach(LWindow* window, int32_t id);
  int GetSortColumn() const;
  bool IsSortAscending() const;
  void Sort();
  void SortByColumn(int column, bool ascending);

  LCocoaListViewManager* manager = nullptr;
  int reserved = 0;
  uint64_t dataA = 0;
  uint64_t dataB = 0;
};

class LListViewLabelEditHandler {
 public:
  virtual ~LListViewLabelEditHandler() = default;
  virtual void OnBeginLabelEdit(int listId) { (void)listId; }
  // The list keeps nothing: a handler that accepts the text writes it back.
  virtual void OnEndLabelEdit(int listId, const char* text) { (void)listId, (void)text; }
};

class LListViewDropDownHandler {
 public:
  virtual ~LListViewDropDownHandler() = default;
  // Fills the opened drop-down (the manager's openedPDL) with items whose
  // data is the item id.
  virtual void OnDropDownOpening(int listId, int column, int row) { (void)listId, (void)column, (void)row; }
  virtual void OnDropDownSelection(int listId, int row, int column, int itemId, const char* title) {
    (void)listId, (void)row, (void)column, (void)itemId, (void)title;
  }
};

class LListViewDragHandler {
 public:
  virtual ~LListViewDragHandler();
  virtual void OnDropRow(int listId, int row) { (void)listId, (void)row; }
  virtual void OnBeginDrag(int listId) { (void)listId; }
  virtual void OnEndDrag(int listId, int x, int y) { (void)listId, (void)x, (void)y; }
  virtual void OnDragMove(int listId, int x, int y) { (void)listId, (void)x, (void)y; }
  // The files the dragged rows stand for, offered to other programs as a
  // URI list; none by default.
  virtual void GetDragFiles(int listId, const std::vector<int>& rows, std::vector<std::string>* paths) {
    (void)listId, (void)rows, (void)paths;
  }

  void Attach(LWindow* window, int32_t id);
  void Detach();
  void ResetDraggingSession();

  int listId = -1;
  LCocoaListViewManager* manager = nullptr;
  LDragSource* dragSource = nullptr;
};

class LCocoaListViewRowModel : public LCocoaOutlineViewRowModel {
 public:
  LCocoaOutlineViewItemModel* itemForColumn(const std::string& columnId) override;
  LCocoaOutlineViewItemModel* getOrCreateItem(const std::string& columnId);

 private:
  std::vector<std::pair<std::string, LCocoaOutlineViewItemModel>> m_items;
};

class LCocoaListViewImpl : public LCocoaOutlineViewImpl {
 public:
  LCocoaListViewImpl(const LPointRect& frame, LWindow* window, QWidget* parent);
  ~LCocoaListViewImpl() override;

  void setDefaultSettingsAndFlags(const LListFlags& flags);
  LCocoaListViewManager* manager() const { return m_manager.get(); }
  void setManager(std::unique_ptr<LCocoaListViewManager> manager);
  std::unique_ptr<LCocoaListViewManager> takeManager();
  const std::string& defaultText() const { return m_defaultText; }
  void setDefaultText(const char* text) {
    m_defaultText = text ? text : "";
    viewport()->update();
  }
  // Starts editing a cell from code; column is a display position. Ignored
  // outside the rows and data columns, and for a cell that is not editable.
  void editItem(int row, int column);
  // Makes the column at a display position editable or not (in a list made
  // editable; the check-box column is never editable).
  void setColumnEditable(int column, bool isEditable);
  // The width the columns share, in points.
  int documentWidth() const;
  // A row's rectangle in the list's own (unscrolled) coordinates, in
  // backing pixels, after any queued reload; zeros for row -1 or a row
  // that does not exist.
  LRectangle getRowBounds(int row);
  // A cell's rectangle in the list's own coordinates, in points; column is
  // a display position. Zeros outside the rows and columns.
  LRectangle getCellBounds(int row, int column) const;
  // An image shown at 0.6 opacity over the bottom right corner of the
  // visible area, above the rows; a null image removes it.
  void setBackgroundImage(const QImage& image);
  // Where it is drawn, in the viewport's coordinates (empty without one).
  QRect backgroundImageRect() const;
  // Gives every cell that has a button its button (the model's resets and
  // new rows drop or lack them) and takes buttons from cells that lost one.
  void placeCellButtons();
  // Whether the user or a call may leave no row selected (while the list
  // has rows).
  bool allowsEmptySelection = true;

 protected:
  void mousePressEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void scrollContentsBy(int dx, int dy) override;
  void startDrag(Qt::DropActions actions) override;
  bool edit(const QModelIndex& index, EditTrigger trigger, QEvent* event) override;

 private:
  std::unique_ptr<LCocoaListViewManager> m_manager;
  std::string m_defaultText;
  int m_lastDocumentWidth = -1;
  QImage m_backgroundImage;
};

class LCocoaListViewManager : public LCocoaOutlineViewManager {
 public:
  LCocoaListViewManager(LCocoaListViewImpl* view, const LVColDynamicGlobal* columns, const char* section,
                        LWindow* window);
  ~LCocoaListViewManager() override;

  LCocoaListViewImpl* listView() const { return m_listView; }

  // Columns.
  void adjustColumns(const LVColDynamicGlobal* columns);
  void resizeColumns(int count, int columnToStretch, int minWidthPixels);
  // Widths are stored under "ColumnWidth<data column + 1>", so a hidden or
  // moved column never shifts another column's width.
  void saveColumnWidths(const char* section);
  void loadColumnWidths(const char* section);
  void rearrangeColumns(int count, const int* order);
  int getColumnWidth(int column) const;
  void setColumnWidth(int width, int column);
  // Widens a column so that every row's text in it shows whole.
  void fitColumnToText(int column);
  void showHideColumn(int column, bool hide);
  bool isColumnHidden(int column) const;
  void setColumnHeaderTitle(const char* title, int column);
  // Shows or removes the column header; its frame in the list's coordinates
  // (zeros while there is none).
  void showHeader(bool show);
  LRectangle getHeaderItemRect() const;
  // Growing columns share the width the others leave (after a resize).
  void growColumns();

  // The check-box column: a 20-point column shown first, one check box per
  // row whose row shows one; a click on a box sends checkStateChangeCommand.
  // It is not a data column: data column numbers stay as they were.
  void setHasCheckboxColumn(bool has);
  bool hasCheckboxColumn() const { return m_hasCheckboxColumn; }
  // Its model column (-1 without one).
  int checkboxColumn() const { return m_hasCheckboxColumn ? columnCount() : -1; }
  void changeCheckState(int row, bool check);
  bool isRowChecked(int row) const;
  void showCheck(int row, bool show);

  // Rows.
  LCocoaListViewRowModel* rowAtIndex(int row) const;
  // A row's text and background colours (an invalid colour restores the
  // default).
  void setRowTextColor(int row, const QColor& colour);
  void setRowBackgroundColor(int row, const QColor& colour);
  int addRow(const char* const* texts, int textCount, int image, uint64_t data);
  int insertRow(const char* text, int index, int image, uint64_t data);
  void setItemText(const char* text, int row, int column);
  void getItemText(char* buffer, int row, int column) const;
  void getItemLongText(LStringLongTemplate<char>& text, int row, int column) const;
  void setItemData(uint64_t data, int row, int column);
  uint64_t getItemData(int row, int column) const;
  void setItemImage(int image, int row, int column, bool alternate);
  int getItemImage(int row, int column, bool alternate) const;
  int findRowWithText(const char* text, int column, int startRow) const;
  int findRowWithText(const char* text, const int* columns, int startRow, bool partialMatch, bool ignoreCase) const;
  int findRowWithData(uint64_t data, int column, int startRow) const;
  void deleteRowWithText(const char* text);

  // Sorting.
  void setLvSorter(LListViewSorter* sorter);
  LListViewSorter* lvSorter() const { return m_sorter; }
  void sortRows();
  void sortRowsUsingColumn(int column);
  void sortRowsUsingColumn(int column, bool ascending);
  int getSortColumn() const { return m_sortColumn; }
  bool isSortAscending() const { return m_sortAscending; }
  // Negative when row a is to be shown above row b under the current sort.
  int compareRows(LCocoaOutlineViewRowModel* a, LCocoaOutlineViewRowModel* b);

  // Editing. A column is editable when the list is and the column is marked
  // so (column 0 from the start). The data column of the edit in progress,
  // or of the last one, for handlers of lists with several editable
  // columns; -1 before any.
  bool isColumnEditable(int column) const;
  void setDataColumnEditable(int column, bool isEditable);
  int editedColumn() const { return m_editedColumn; }

  // A cell's view (an editor or a cell button, or a widget inside one) to
  // its data column; -1 when it is none of this list's cells.
  int dataColumnForView(const QWidget* view) const;
  // Puts a push button titled title into a cell (a null title removes it);
  // a click sends command to the window with the row as detail.
  void setCellButton(int row, int column, const char* title, int32_t command);
  bool hasCellButtons() const { return m_hasCellButtons; }

  // Handlers (not owned).
  void setEditHandler(LListViewLabelEditHandler* handler) { m_editHandler = handler; }
  LListViewLabelEditHandler* editHandler() const { return m_editHandler; }
  void setDropDownColumns(const LVDropDownCol* columns);
  bool isDropDownColumn(int column) const;
  void setDropDownColumnsHandler(LListViewDropDownHandler* handler) { m_dropDownHandler = handler; }
  LListViewDropDownHandler* dropDownColumnsHandler() const { return m_dropDownHandler; }
  QComboBox* openedPDL() const { return m_openedPDL; }
  void setLvDragHandler(LListViewDragHandler* handler);
  LListViewDragHandler* lvDragHandler() const { return m_dragHandler; }
  void resetDraggingSession() { m_dragging = false; }

  // Selection iteration.
  std::vector<LCocoaOutlineViewRowModel*> createSelectedRowsArray() const { return selectedNodes(); }
  void deleteRowUsingIterator(LCocoaOutlineViewRowModel* node);
  void endSelectedRowsIteration(const std::vector<LCocoaOutlineViewRowModel*>& snapshot);

  // Called by the view.
  void beginEdit(int column);
  void dragRows(Qt::DropActions actions);
  QStringList mimeTypes() const override;
  QMimeData* mimeData(const QModelIndexList& indexes) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  bool setData(const QModelIndex& index, const QVariant& value, int role) override;
  Qt::ItemFlags flags(const QModelIndex& index) const override;

  // Columns' minimum widths in points, by data column.
  std::vector<int> minWidths;
  std::vector<bool> grows;
  std::vector<int> startWidths;

 private:
  int viewColumn(int column) const { return column >= 0 && column < columnCount() ? column : -1; }
  int viewColumnCount() const override { return columnCount() + (m_hasCheckboxColumn ? 1 : 0); }
  void sortNow();
  void rowChanged(LCocoaOutlineViewRowModel* node);

  LCocoaListViewImpl* m_listView;
  LListViewLabelEditHandler* m_editHandler = nullptr;
  LListViewSorter* m_sorter = nullptr;
  LListViewDragHandler* m_dragHandler = nullptr;
  LListViewDropDownHandler* m_dropDownHandler = nullptr;
  std::vector<int> m_dropDownColumns;
  std::vector<bool> m_editableColumns;
  int m_editedColumn = -1;
  bool m_hasCellButtons = false;
  QComboBox* m_openedPDL = nullptr;
  bool m_dragging = false;
  bool m_hasCheckboxColumn = false;
  int m_sortColumn = 0;
  bool m_sortAscending = true;
  friend class LListViewCellDelegate;
};

// The push button of a list cell. A press with Shift or Ctrl held belongs to
// the list (it extends the selection). Otherwise the button tracks the
// press itself: releasing over it clicks it; dragging out of it hands the
// press to the list (which then selects or starts a row drag) together with
// the rest of the gesture.
class LCocoaListViewClickableButton : public QPushButton {
 public:
  LCocoaListViewClickableButton(const QString& title, QWidget* parent);

 protected:
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  // Sends a copy of the event to the list's viewport, in its coordinates.
  void forwardToList(const QMouseEvent& event);

  std::unique_ptr<QMouseEvent> m_press;
  bool m_forwarding = false;
};

// Walks every row of a list.
class LVIterator {
 public:
  LVIterator(LWindow* window, int32_t id);
  bool IsValid() const;
  void Next();
  int GetRow() const { return m_listView && m_listView->manager() ? m_row : -1; }

 protected:
  LCocoaListViewImpl* m_listView = nullptr;
  int m_row = 0;
};

// Walks the rows selected when it was made (by row, not by number, so rows
// deleted meanwhile are neither skipped nor repeated).
class LVSelectionIterator {
 public:
  LVSelectionIterator(LWindow* window, int32_t id);
  ~LVSelectionIterator();
  LVSelectionIterator(const LVSelectionIterator&) = delete;
  LVSelectionIterator& operator=(const LVSelectionIterator&) = delete;
  bool IsValid() const;
  void Next();
  int GetRow() const;
  // Deletes the current row, then advances.
  void DeleteCurrent();

 private:
  LCocoaListViewImpl* m_listView = nullptr;
  int m_position = 0;
  std::vector<LCocoaOutlineViewRowModel*> m_selectedRows;
};
