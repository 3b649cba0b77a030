// The common layer of the list-like controls: a QTreeView over a tree of row
// models, driven by a manager that is the view's model. The manager owns the
// rows, maps row numbers to rows (a depth-first walk that enters expanded
// rows only), keeps the selection across reloads and turns selection
// changes into window commands. The list and tree managers derive from it.
// Main thread only.
#pragma once

#include <QAbstractItemModel>
#include <QColor>
#include <QImage>
#include <QTreeView>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/base/list.h"
#include "gui/window/window_types.h"

class LCocoaOutlineViewManager;
class LGuiIcon;

// An image list: a chain of images (the list does not own its entries).
struct LGuiImageListItem {
  LGuiImageListItem* next = nullptr;
  QImage image;
};
using LGuiImageList = LList<LGuiImageListItem>;

// One cell.
struct LCocoaOutlineViewItemModel {
  bool canShowImage = false;
  std::string text;
  int image = -1;          // index in the manager's image list, -1 none
  int selectedImage = -1;  // shown while the row is selected
  uint64_t data = 0;
  // A push button shown in the cell (LCocoaListViewClickableButton) and the
  // command its click sends to the window.
  bool hasButton = false;
  std::string buttonTitle;
  int32_t buttonCommand = -1;
};

// One row and its node in the tree of rows.
class LCocoaOutlineViewRowModel {
 public:
  virtual ~LCocoaOutlineViewRowModel() = default;
  // The cell of a column (by identifier); null when the row has none.
  virtual LCocoaOutlineViewItemModel* itemForColumn(const std::string& columnId) = 0;
  std::string getColumnText(const std::string& columnId) {
    const LCocoaOutlineViewItemModel* item = itemForColumn(columnId);
    return item ? item->text : std::string();
  }

  bool canHaveChildRows = false;
  bool expanded = false;
  bool checkboxState = false;
  bool showCheckBox = true;
  // The row's text and background colours; invalid for the defaults.
  QColor textColor;
  QColor backgroundColor;
  LCocoaOutlineViewRowModel* parent = nullptr;
  std::vector<std::unique_ptr<LCocoaOutlineViewRowModel>> children;
};

// The root of a manager's tree: holds the top-level rows, no cells.
class LCocoaOutlineViewRootModel : public LCocoaOutlineViewRowModel {
 public:
  LCocoaOutlineViewRootModel() { canHaveChildRows = expanded = true; }
  LCocoaOutlineViewItemModel* itemForColumn(const std::string&) override { return nullptr; }
};

class LCocoaOutlineViewImpl : public QTreeView {
 public:
  LCocoaOutlineViewImpl(const LPointRect& frame, LWindow* window, QWidget* parent);

  LWindow* lkitWindow() const { return m_window; }
  void setID(int32_t id);
  int32_t controlId() const;

  // Counted update suspension: the outermost begin turns painting off, the
  // matching end turns it on again; the depth never goes below 0.
  void beginUpdates();
  void endUpdates();
  bool isRedrawSuspended() const { return m_beginUpdatesCntr != 0; }
  uint64_t updateDepth() const { return m_beginUpdatesCntr; }
  // Times painting was actually turned off and on (each way).
  int suspendCount() const { return m_suspendCount; }
  int resumeCount() const { return m_resumeCount; }

  int firstSelectedRow() const;
  bool isEditing() const { return state() == QAbstractItemView::EditingState; }
  // Ends an edit in progress, handing its text on as if the field lost the
  // keyboard.
  void endEditing();
  void scrollToRow(int row);

  bool editable = false;
  bool singleRowSelection = false;
  bool sortableHeader = false;
  bool hierarchical = false;
  bool hasCheckboxes = false;

 protected:
  void focusInEvent(QFocusEvent* event) override;
  void contextMenuEvent(QContextMenuEvent* event) override;

  LWindow* m_window = nullptr;

 private:
  uint64_t m_beginUpdatesCntr = 0;
  int m_suspendCount = 0;
  int m_resumeCount = 0;
};

class LCocoaOutlineViewManager : public QAbstractItemModel {
 public:
  LCocoaOutlineViewManager(LCocoaOutlineViewImpl* view, LWindow* window);
  ~LCocoaOutlineViewManager() override;

  LCocoaOutlineViewImpl* outlineView() const { return m_view; }
  LWindow* window() const { return m_window; }
  LCocoaOutlineViewRowModel* rootNode() { return &m_root; }
  const std::vector<std::string>& columnIDs() const { return m_columnIDs; }
  int columnCount() const { return static_cast<int>(m_columnIDs.size()); }

  // Rows: the top-level count, or every node below the root when the view
  // is hierarchical.
  int rowCount() const;
  bool isRowValid(int row) const { return row >= 0 && treeNodeOfRow(row) != nullptr; }
  LCocoaOutlineViewRowModel* treeNodeOfRow(int row, LCocoaOutlineViewRowModel* parent = nullptr) const;
  // The first node, depth first over all nodes, whose text in the column is
  // the text; the parent given when none is.
  LCocoaOutlineViewRowModel* treeNodeOfRow(const std::string& text, const std::string& columnId,
                                           LCocoaOutlineViewRowModel* parent);
  // The first row at or after fromRow whose node satisfies the test; -1.
  int searchForTreeNode(int fromRow, const std::function<bool(LCocoaOutlineViewRowModel*)>& test) const;
  int indexOfNode(const LCocoaOutlineViewRowModel* node) const;
  // Appends (index < 0) or inserts the row under the parent named by its
  // first-column text (the root for "" or no match).
  void assignRow(std::unique_ptr<LCocoaOutlineViewRowModel> row, const std::string& parentText, int index);

  // Images addressed by index from the cells. setImages appends the
  // resource images of a list of ids ended by 0 (ids without an image are
  // skipped). setImageList replaces the images by those of the list's
  // entries, one index per entry (an entry without an image keeps its index
  // and shows nothing). setIcons appends the image of each icon that is not
  // in the list yet (the same icon or a copy of it); icons without an image
  // are skipped.
  int setIcon(const QIcon& icon);
  void setImages(const int* resourceIds);
  void setImageList(const LGuiImageList& list);
  void setIcons(const LGuiIcon* icons, int count);
  int imageCount() const { return static_cast<int>(m_images.size()); }

  void deleteAllRows();
  void deleteRow(int row);
  // Removes the node from the tree without a reload; answers it.
  std::unique_ptr<LCocoaOutlineViewRowModel> detachNode(LCocoaOutlineViewRowModel* node);
  void endRowEditing();

  // Reloads keep the selected rows selected (by node), sending no
  // selection-change command. Adding rows only queues a reload, run once on
  // the next main-loop turn however many rows were added.
  void reloadAndRestoreSelections() { reloadAndRestoreGivenSelections(nullptr); }
  void reloadAndRestoreGivenSelections(const std::vector<LCocoaOutlineViewRowModel*>* nodes);
  void queueReloadAndRestoreSelections(const std::vector<LCocoaOutlineViewRowModel*>* nodes);
  void ReloadAndRestoreSelectionsNow(bool onlyIfQueued = false);
  bool isReloadQueued() const { return m_reloadQueued; }
  int reloadCount() const { return m_reloadCount; }
  void setAsyncValid(bool valid) { m_asyncValid = valid; }

  std::vector<LCocoaOutlineViewRowModel*> selectedNodes() const;
  void selectNodes(const std::vector<LCocoaOutlineViewRowModel*>& nodes, bool extend);
  QModelIndex indexOfNodeInModel(const LCocoaOutlineViewRowModel* node, int column = 0) const;
  LCocoaOutlineViewRowModel* nodeOfIndex(const QModelIndex& index) const;

  // The view's selection changed: the command goes out unless a reload or
  // a deletion changed it.
  virtual void selectionDidChange();

  int32_t selectionChangeCommand = -1;
  int32_t checkStateChangeCommand = -1;
  int32_t clickCommand = -1;
  int32_t doubleClickCommand = -1;
  bool ignoreSelectionChangeNotification = false;
  bool receivedSelectionChangeNotification = false;

  // QAbstractItemModel.
  QModelIndex index(int row, int column, const QModelIndex& parent = QModelIndex()) const override;
  QModelIndex parent(const QModelIndex& child) const override;
  int rowCount(const QModelIndex& parent) const override;
  int columnCount(const QModelIndex& parent) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
  Qt::ItemFlags flags(const QModelIndex& index) const override;

 protected:
  // Columns the view shows: the data columns and any of the view's own
  // after them.
  virtual int viewColumnCount() const { return columnCount(); }
  // Reloads every row (a model reset) and re-expands expanded rows.
  void reload();
  void setColumnTitle(int column, const std::string& title) { m_titles[column] = title; }

  LCocoaOutlineViewImpl* m_view;
  LWindow* m_window;
  LCocoaOutlineViewRootModel m_root;
  std::vector<std::string> m_columnIDs;
  std::vector<std::string> m_titles;
  std::vector<int> m_alignment;  // 0 left, 1 right, 2 centre, by data column
  std::vector<QIcon> m_images;
  // Which image each entry came from (QImage::cacheKey), 0 when unknown.
  std::vector<qint64> m_imageKeys;

 private:
  void restoreExpansion(LCocoaOutlineViewRowModel* node);
  bool m_reloadQueued = false;
  bool m_asyncValid = true;
  int m_reloadCount = 0;
  std::vector<LCocoaOutlineViewRowModel*> m_queuedSelection;
  bool m_hasQueuedSelection = false;
  std::shared_ptr<bool> m_alive;
};
