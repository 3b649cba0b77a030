// The single-column tree control over the outline view base: items are the
// tree's rows (the root's children are the top-level items), each with a
// text, an image and a selected image from the manager's image list, and a
// 64-bit data value. Main thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "gui/controls/outline_view.h"

// Bit 3 makes the tree editable, bit 8 gives rows check boxes.
struct LTreeFlags {
  uint32_t bits = 0;
};

using LTreeItem = LCocoaOutlineViewRowModel*;

class LTreeViewLabelEditHandler {
 public:
  virtual ~LTreeViewLabelEditHandler() = default;
  virtual void OnBeginLabelEdit(int treeId) { (void)treeId; }
  virtual void OnEndLabelEdit(int treeId, LTreeItem item, const char* text) { (void)treeId, (void)item, (void)text; }
};

class LCocoaTreeViewRowModel : public LCocoaOutlineViewRowModel {
 public:
  LCocoaTreeViewRowModel() { canHaveChildRows = true; }
  // One column: every identifier reaches the one cell.
  LCocoaOutlineViewItemModel* itemForColumn(const std::string&) override { return &item; }
  LCocoaOutlineViewItemModel item;
};

class LCocoaTreeViewManager;

class LCocoaTreeViewImpl : public LCocoaOutlineViewImpl {
 public:
  LCocoaTreeViewImpl(const LPointRect& frame, LWindow* window, QWidget* parent);
  ~LCocoaTreeViewImpl() override;
  void setDefaultSettingsAndFlags(const LTreeFlags& flags);
  LCocoaTreeViewManager* manager() const { return m_manager.get(); }

 protected:
  void mousePressEvent(QMouseEvent* event) override;

 private:
  std::unique_ptr<LCocoaTreeViewManager> m_manager;
};

class LCocoaTreeViewManager : public LCocoaOutlineViewManager {
 public:
  LCocoaTreeViewManager(LCocoaTreeViewImpl* view, LWindow* window);

  // Adding: after the sibling given (appended when none is given or it is
  // not a child of the parent), first or last under the parent (the root
  // for null). The item is shown at once.
  LTreeItem addItem(const char* text, LTreeItem parent, LTreeItem after, int image, uint64_t data);
  LTreeItem addItemFirst(const char* text, LTreeItem parent, int image, uint64_t data);
  LTreeItem addItemLast(const char* text, LTreeItem parent, int image, uint64_t data);
  void setText(const char* text, LTreeItem item);
  void getText(char* buffer, LTreeItem item) const;
  void setImage(int image, LTreeItem item);
  void setSelectedImage(int image, LTreeItem item);
  int imageForItem(LTreeItem item) const;
  void setData(uint64_t data, LTreeItem item);
  uint64_t dataForItem(LTreeItem item) const;
  void deleteItem(LTreeItem item);
  LTreeItem getSelectedItem() const;
  void selectItem(LTreeItem item);
  int getItemIndex(LTreeItem item) const { return indexOfNode(item); }
  LTreeItem getItem(int row) const { return treeNodeOfRow(row); }
  LTreeItem firstChildOfItem(LTreeItem item) const;
  LTreeItem nextSiblingOfItem(LTreeItem item) const;
  LTreeItem previousSiblingOfItem(LTreeItem item) const;
  LTreeItem getRoot() const;
  void expandTreeRoot();
  void expandAncestors(LTreeItem item);
  void expandItem(LTreeItem item);
  void collapseItem(LTreeItem item);
  void ensureVisible(LTreeItem item);
  void changeCheckState(int row, bool check);
  bool isRowChecked(int row) const;
  int outlineColumnMinWidth() const { return m_minWidth; }

  void setEditHandler(LTreeViewLabelEditHandler* handler) { m_editHandler = handler; }
  LTreeViewLabelEditHandler* editHandler() const { return m_editHandler; }

  bool setData(const QModelIndex& index, const QVariant& value, int role) override;
  void selectionDidChange() override;

 private:
  LTreeItem insertItem(const char* text, LTreeItem parent, int index, int image, uint64_t data);
  static int siblingIndex(LTreeItem item);

  LCocoaTreeViewImpl* m_treeView;
  LTreeViewLabelEditHandler* m_editHandler = nullptr;
  std::vector<LCocoaOutlineViewRowModel*> m_selected;
  int m_minWidth = 200;
};
