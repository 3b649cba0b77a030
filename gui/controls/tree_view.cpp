/*
 * Implements a one-column tree on top of the outline view. The view applies settings and passes
 * selection and expansion signals on, while the manager is the Qt model and keeps the nodes below
 * m_root. A tree item is a plain pointer to a node owned by its parent's child list, so it is
 * valid only until that node or an ancestor is deleted. Inserting and deleting change the nodes
 * first and then reload with the selection restored, whereas cell changes only emit dataChanged.
 */
#include "gui/controls/tree_view.h"

#include <QHeaderView>
#include <algorithm>
#include <cstdio>

#include "gui/window/command.h"
#include "gui/window/control_commands.h"

namespace {

constexpr int kMinColumnWidth = 200;
constexpr int kIndentPerLevel = 16;

}  // namespace

LCocoaTreeViewImpl::LCocoaTreeViewImpl(const LPointRect& frame, LWindow* window, QWidget* parent)
    : LCocoaOutlineViewImpl(frame, window, parent) {
  hierarchical = true;
  setHeaderHidden(true);
  m_manager = std::make_unique<LCocoaTreeViewManager>(this, window);
  setModel(m_manager.get());
  LCocoaTreeViewManager* manager = m_manager.get();
  // This must follow setModel, which gives the view a new selection model. The manager is the
  // context object, so the connections end with it.
  QObject::connect(selectionModel(), &QItemSelectionModel::selectionChanged, manager,
                   [manager](const QItemSelection&, const QItemSelection&) { manager->selectionDidChange(); });
  // Opening a branch by hand changes only the view, so this handler and the next copy the state
  // into the node.
  QObject::connect(this, &QTreeView::expanded, manager, [manager](const QModelIndex& index) {
    if (LCocoaOutlineViewRowModel* node = manager->nodeOfIndex(index)) node->expanded = true;
    manager->endRowEditing();
  });
  QObject::connect(this, &QTreeView::collapsed, manager, [manager](const QModelIndex& index) {
    if (LCocoaOutlineViewRowModel* node = manager->nodeOfIndex(index)) node->expanded = false;
    manager->endRowEditing();
  });
  header()->setStretchLastSection(true);
  header()->setMinimumSectionSize(kMinColumnWidth);
}

LCocoaTreeViewImpl::~LCocoaTreeViewImpl() {
  if (m_manager) m_manager->setAsyncValid(false);
  // The view does not own its model, so it lets go of it before the manager member is destroyed.
  setModel(nullptr);
}

// Bit 3 makes labels editable and bit 8 adds checkboxes, so a value of 0x108 turns on both.
void LCocoaTreeViewImpl::setDefaultSettingsAndFlags(const LTreeFlags& flags) {
  editable = (flags.bits >> 3) & 1;
  hasCheckboxes = (flags.bits >> 8) & 1;
  setEditTriggers(editable ? QAbstractItemView::SelectedClicked | QAbstractItemView::EditKeyPressed
                           : QAbstractItemView::NoEditTriggers);
}

void LCocoaTreeViewImpl::mousePressEvent(QMouseEvent* event) {
  LLoseEditControlFocus(m_window);
  LCocoaOutlineViewImpl::mousePressEvent(event);
}

LCocoaTreeViewManager::LCocoaTreeViewManager(LCocoaTreeViewImpl* view, LWindow* window)
    : LCocoaOutlineViewManager(view, window), m_treeView(view) {
  // LCellOf looks the cell up by this same column id, so the two strings must match.
  m_columnIDs.emplace_back("TVCOLUMN");
  m_titles.emplace_back("");
  m_alignment.push_back(0);
}

// Gives -1 for a null item or one without a parent, which the sibling methods below rely on before
// they touch item->parent.
int LCocoaTreeViewManager::siblingIndex(LTreeItem item) {
  if (!item || !item->parent) return -1;
  const auto& siblings = item->parent->children;
  for (size_t i = 0; i < siblings.size(); ++i) {
    if (siblings[i].get() == item) return static_cast<int>(i);
  }
  return -1;
}

// A null parent means the top level. An index that is negative or past the last child appends, and
// an image outside the image list is left unset.
LTreeItem LCocoaTreeViewManager::insertItem(const char* text, LTreeItem parent, int index, int image, uint64_t data) {
  auto row = std::make_unique<LCocoaTreeViewRowModel>();
  row->item.text = text ? text : "";
  row->item.data = data;
  row->item.canShowImage = true;
  if (image >= 0 && image < imageCount()) row->item.image = image;
  // The pointer is taken before the row is moved into the list; moving the unique_ptr does not
  // move the node.
  LTreeItem item = row.get();
  LCocoaOutlineViewRowModel* under = parent ? parent : &m_root;
  row->parent = under;
  if (index < 0 || index >= static_cast<int>(under->children.size())) {
    under->children.push_back(std::move(row));
  } else {
    under->children.insert(under->children.begin() + index, std::move(row));
  }
  // A top-level item has level 0 and each ancestor adds one. At level 3 the width is 200 + 16 * 3
  // = 248, and max keeps a larger earlier value.
  int level = 0;
  for (LCocoaOutlineViewRowModel* node = item->parent; node && node != &m_root; node = node->parent) ++level;
  m_minWidth = std::max(m_minWidth, kMinColumnWidth + kIndentPerLevel * level);
  m_treeView->header()->setMinimumSectionSize(m_minWidth);
  reloadAndRestoreSelections();
  // This opens the ancestors, so inserting below a collapsed item expands it.
  ensureVisible(item);
  return item;
}

LTreeItem LCocoaTreeViewManager::addItem(const char* text, LTreeItem parent, LTreeItem after, int image,
                                         uint64_t data) {
  LCocoaOutlineViewRowModel* under = parent ? parent : &m_root;
  // An item at position 2 puts the new one at 3. If the given item is null or sits under another
  // parent, -1 appends instead.
  const int index = after && after->parent == under ? siblingIndex(after) + 1 : -1;
  return insertItem(text, parent, index, image, data);
}

LTreeItem LCocoaTreeViewManager::addItemFirst(const char* text, LTreeItem parent, int image, uint64_t data) {
  return insertItem(text, parent, 0, image, data);
}

LTreeItem LCocoaTreeViewManager::addItemLast(const char* text, LTreeItem parent, int image, uint64_t data) {
  return insertItem(text, parent, -1, image, data);
}

namespace {

LCocoaOutlineViewItemModel* LCellOf(LTreeItem item) { return item ? item->itemForColumn("TVCOLUMN") : nullptr; }

}  // namespace

void LCocoaTreeViewManager::setText(const char* text, LTreeItem item) {
  if (LCocoaOutlineViewItemModel* cell = LCellOf(item)) {
    cell->text = text ? text : "";
    const QModelIndex index = indexOfNodeInModel(item);
    emit dataChanged(index, index);
  }
}

// The buffer must hold 260 bytes. Longer text is cut to 259 and the terminator, and a null item
// gives an empty string.
void LCocoaTreeViewManager::getText(char* buffer, LTreeItem item) const {
  buffer[0] = 0;
  if (const LCocoaOutlineViewItemModel* cell = LCellOf(item)) std::snprintf(buffer, 260, "%s", cell->text.c_str());
}

void LCocoaTreeViewManager::setImage(int image, LTreeItem item) {
  if (LCocoaOutlineViewItemModel* cell = LCellOf(item)) {
    cell->image = image;
    const QModelIndex index = indexOfNodeInModel(item);
    emit dataChanged(index, index);
  }
}

void LCocoaTreeViewManager::setSelectedImage(int image, LTreeItem item) {
  if (LCocoaOutlineViewItemModel* cell = LCellOf(item)) {
    cell->selectedImage = image;
    const QModelIndex index = indexOfNodeInModel(item);
    emit dataChanged(index, index);
  }
}

// A negative stored image reads as 0, so callers cannot tell it from the first image.
int LCocoaTreeViewManager::imageForItem(LTreeItem item) const {
  const LCocoaOutlineViewItemModel* cell = LCellOf(item);
  return cell && cell->image >= 0 ? cell->image : 0;
}

void LCocoaTreeViewManager::setData(uint64_t data, LTreeItem item) {
  if (LCocoaOutlineViewItemModel* cell = LCellOf(item)) cell->data = data;
}

uint64_t LCocoaTreeViewManager::dataForItem(LTreeItem item) const {
  const LCocoaOutlineViewItemModel* cell = LCellOf(item);
  return cell ? cell->data : 0;
}

void LCocoaTreeViewManager::deleteItem(LTreeItem item) {
  // The view forgets the item and its descendants before they are freed.
  auto inside = [item](LCocoaOutlineViewRowModel* node) {
    for (; node; node = node->parent) {
      if (node == item) return true;
    }
    return false;
  };
  // Both lists are filtered while the nodes still exist, because the test walks their parent
  // links. The item itself counts as inside, as does everything below it.
  std::erase_if(m_selected, inside);
  std::vector<LCocoaOutlineViewRowModel*> keep = selectedNodes();
  std::erase_if(keep, inside);
  // The detached branch stays alive in this variable until the method returns, so the reload runs
  // before its nodes are freed.
  std::unique_ptr<LCocoaOutlineViewRowModel> gone = detachNode(item);
  if (gone) reloadAndRestoreGivenSelections(&keep);
}

// With several rows selected, the first one is returned.
LTreeItem LCocoaTreeViewManager::getSelectedItem() const {
  const std::vector<LCocoaOutlineViewRowModel*> selected = selectedNodes();
  return selected.empty() ? nullptr : selected.front();
}

void LCocoaTreeViewManager::selectItem(LTreeItem item) {
  if (!item) {
    m_treeView->clearSelection();
    return;
  }
  // The ancestors are opened first, since an item in a collapsed branch has no row on screen to
  // select.
  expandAncestors(item);
  selectNodes({item}, false);
  ensureVisible(item);
}

LTreeItem LCocoaTreeViewManager::firstChildOfItem(LTreeItem item) const {
  return item && !item->children.empty() ? item->children.front().get() : nullptr;
}

LTreeItem LCocoaTreeViewManager::nextSiblingOfItem(LTreeItem item) const {
  const int index = siblingIndex(item);
  if (index < 0 || index + 1 >= static_cast<int>(item->parent->children.size())) return nullptr;
  return item->parent->children[index + 1].get();
}

LTreeItem LCocoaTreeViewManager::previousSiblingOfItem(LTreeItem item) const {
  const int index = siblingIndex(item);
  return index > 0 ? item->parent->children[index - 1].get() : nullptr;
}

// This is the first top-level item, not the hidden m_root that holds them all.
LTreeItem LCocoaTreeViewManager::getRoot() const {
  return m_root.children.empty() ? nullptr : m_root.children.front().get();
}

void LCocoaTreeViewManager::expandTreeRoot() { expandItem(getRoot()); }

// The chain is gathered from the inside out and expanded in reverse. For C inside B inside A it
// collects B, A and opens A, then B.
void LCocoaTreeViewManager::expandAncestors(LTreeItem item) {
  std::vector<LTreeItem> chain;
  for (LTreeItem node = item ? item->parent : nullptr; node && node != &m_root; node = node->parent) {
    chain.push_back(node);
  }
  for (auto it = chain.rbegin(); it != chain.rend(); ++it) expandItem(*it);
}

void LCocoaTreeViewManager::expandItem(LTreeItem item) {
  if (!item) return;
  // The flag is set here as well because Qt sends no expanded signal when the view's state does
  // not change.
  item->expanded = true;
  m_treeView->setExpanded(indexOfNodeInModel(item), true);
}

void LCocoaTreeViewManager::collapseItem(LTreeItem item) {
  if (!item) return;
  item->expanded = false;
  m_treeView->setExpanded(indexOfNodeInModel(item), false);
}

void LCocoaTreeViewManager::ensureVisible(LTreeItem item) {
  expandAncestors(item);
  m_treeView->scrollTo(indexOfNodeInModel(item), QAbstractItemView::EnsureVisible);
}

// Unlike a click that goes through setData, a change made here sends no command to the window.
void LCocoaTreeViewManager::changeCheckState(int row, bool check) {
  LTreeItem item = treeNodeOfRow(row);
  if (!item) return;
  item->checkboxState = check;
  const QModelIndex index = indexOfNodeInModel(item);
  emit dataChanged(index, index, {Qt::CheckStateRole});
}

bool LCocoaTreeViewManager::isRowChecked(int row) const {
  LTreeItem item = treeNodeOfRow(row);
  return item && item->checkboxState;
}

bool LCocoaTreeViewManager::setData(const QModelIndex& index, const QVariant& value, int role) {
  LTreeItem item = nodeOfIndex(index);
  if (!item) return false;
  if (role == Qt::CheckStateRole && m_treeView->hasCheckboxes) {
    item->checkboxState = value.toInt() == Qt::Checked;
    emit dataChanged(index, index, {Qt::CheckStateRole});
    LViewSendCommand(m_view, checkStateChangeCommand, 0, m_window);
    return true;
  }
  // The edited text goes to the handler and is not stored here. Returning false tells Qt that the
  // model did not take the value, so the label changes only if the text is set separately.
  if (role == Qt::EditRole && m_editHandler && indexOfNode(item) >= 0) {
    m_editHandler->OnEndLabelEdit(m_treeView->controlId(), item, value.toString().toUtf8().constData());
  }
  return false;
}

void LCocoaTreeViewManager::selectionDidChange() {
  // Rows that left or entered the selection swap their images.
  std::vector<LCocoaOutlineViewRowModel*> now = selectedNodes();
  // When the selection moves from A to B, the old list holds A and the new one B, and both rows
  // are redrawn.
  for (const auto* list : {&m_selected, &now}) {
    for (LCocoaOutlineViewRowModel* node : *list) {
      if (indexOfNode(node) < 0) continue;  // gone or hidden (compared by address only)
      const QModelIndex index = indexOfNodeInModel(node);
      if (index.isValid()) emit dataChanged(index, index, {Qt::DecorationRole});
    }
  }
  // The old list is replaced only after the loop, which still needs it to find the rows that were
  // left.
  m_selected = std::move(now);
  LCocoaOutlineViewManager::selectionDidChange();
}
