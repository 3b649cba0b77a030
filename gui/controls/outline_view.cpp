/*
 * Shows a tree of rows in a QTreeView and tells the window about focus, right clicks and selection
 * changes. The manager owns the row nodes and is the view's model. Model indexes carry raw node
 * pointers, so a node must outlive the reset that makes the view drop them. Rows have two
 * numberings: the position among siblings, used in model indexes, and a flat number over the shown
 * rows, used by callers. Tree edits are not announced row by row but reach the view through a full
 * reset, after which expansion is restored from the nodes and selection from a saved list.
 */
#include "gui/controls/outline_view.h"

#include <QContextMenuEvent>
#include <QHeaderView>
#include <QIcon>
#include <algorithm>

#include "core/threads/main_queue.h"
#include "gui/paint/gui_image.h"
#include "gui/window/command.h"
#include "gui/window/control_commands.h"
#include "gui/window/views.h"
#include "gui/window/window.h"

// --- view ---

LCocoaOutlineViewImpl::LCocoaOutlineViewImpl(const LPointRect& frame, LWindow* window, QWidget* parent)
    : QTreeView(parent), m_window(window) {
  LSetViewFramePoints(this, frame);
  // Qt then measures one row and uses its height for the rest, so rows of differing heights would
  // be laid out wrongly.
  setUniformRowHeights(true);
  setAllColumnsShowFocus(true);
  setFocusPolicy(Qt::StrongFocus);
}

void LCocoaOutlineViewImpl::setID(int32_t id) { LSetViewTag(this, id); }

int32_t LCocoaOutlineViewImpl::controlId() const {
  return static_cast<int32_t>(LGetViewTag(const_cast<LCocoaOutlineViewImpl*>(this)));
}

void LCocoaOutlineViewImpl::beginUpdates() {
  // Only the outermost call touches painting: begin, begin, end, end turns it off once and on
  // once, and leaves both counters one higher.
  if (m_beginUpdatesCntr == 0) {
    setUpdatesEnabled(false);
    ++m_suspendCount;
  }
  ++m_beginUpdatesCntr;
}

void LCocoaOutlineViewImpl::endUpdates() {
  // An end without a begin is ignored; the unsigned depth would otherwise wrap round to a huge
  // value.
  if (m_beginUpdatesCntr == 0) return;
  if (--m_beginUpdatesCntr == 0) {
    setUpdatesEnabled(true);
    ++m_resumeCount;
  }
}

void LCocoaOutlineViewImpl::endEditing() {
  if (!isEditing()) return;
  QWidget* editor = indexWidget(currentIndex());
  if (!editor) return;
  // The commit has to come first, because closing the editor gives up the widget that holds the
  // typed text.
  commitData(editor);
  closeEditor(editor, QAbstractItemDelegate::NoHint);
}

int LCocoaOutlineViewImpl::firstSelectedRow() const {
  auto* manager = dynamic_cast<LCocoaOutlineViewManager*>(model());
  if (!manager) return -1;
  int first = -1;
  for (LCocoaOutlineViewRowModel* node : manager->selectedNodes()) {
    const int row = manager->indexOfNode(node);
    // A selected node under a collapsed parent has flat row -1 and is skipped. For rows -1, 5 and
    // 2 the answer is 2; with nothing usable it stays -1.
    if (row >= 0 && (first < 0 || row < first)) first = row;
  }
  return first;
}

void LCocoaOutlineViewImpl::scrollToRow(int row) {
  auto* manager = dynamic_cast<LCocoaOutlineViewManager*>(model());
  if (!manager) return;
  // The row is a flat number, while the view needs a model index, so the node is the link between
  // the two. A row out of range does nothing.
  if (LCocoaOutlineViewRowModel* node = manager->treeNodeOfRow(row)) {
    scrollTo(manager->indexOfNodeInModel(node), QAbstractItemView::EnsureVisible);
  }
}

void LCocoaOutlineViewImpl::focusInEvent(QFocusEvent* event) {
  QTreeView::focusInEvent(event);
  LViewSendCommand(this, -1, 0, m_window);
  LViewSendCommandKey(this, LControlCommandKey::SetFocus, m_window);
}

void LCocoaOutlineViewImpl::contextMenuEvent(QContextMenuEvent* event) {
  // A control with its own right-click command takes the event over, and the base class never sees
  // it. Otherwise the event goes on to Qt's normal handling.
  if (LViewGetCommand(this, LControlCommandKey::RightClick) >= 0) {
    LViewSendCommandKey(this, LControlCommandKey::RightClick, m_window);
    event->accept();
    return;
  }
  LViewSendCommand(this, -1, 0, m_window);
  QTreeView::contextMenuEvent(event);
}

// --- manager ---

LCocoaOutlineViewManager::LCocoaOutlineViewManager(LCocoaOutlineViewImpl* view, LWindow* window)
    : m_view(view), m_window(window), m_alive(std::make_shared<bool>(true)) {}

LCocoaOutlineViewManager::~LCocoaOutlineViewManager() { *m_alive = false; }

namespace {

// Walks the shown rows (children of expanded rows) below parent in order;
// visit answers true to stop. counter is the row number of the last node.
bool LWalkShownRows(LCocoaOutlineViewRowModel* parent, int& counter,
                    const std::function<bool(LCocoaOutlineViewRowModel*, int)>& visit) {
  for (auto& child : parent->children) {
    // The counter is shared by reference with the nested calls, so numbering runs on through the
    // levels. Callers start it at -1 to make the first row 0. With A expanded over B and C,
    // followed by D, the numbers are A 0, B 1, C 2, D 3; with A collapsed, D is 1.
    ++counter;
    if (visit(child.get(), counter)) return true;
    // The walk goes by the node's own expanded flag, not by the view's state, so the two must
    // agree for flat numbers to match the screen. The starting parent's flag is not looked at.
    if (!child->children.empty() && child->expanded && LWalkShownRows(child.get(), counter, visit)) return true;
  }
  return false;
}

// Counts descendants whether expanded or not, without the node itself. A root holding A (with B
// and C) and D gives 3 + 1 = 4.
int LCountNodes(const LCocoaOutlineViewRowModel* node) {
  int count = 0;
  for (const auto& child : node->children) count += 1 + LCountNodes(child.get());
  return count;
}

}  // namespace

int LCocoaOutlineViewManager::rowCount() const {
  return m_view->hierarchical ? LCountNodes(&m_root) : static_cast<int>(m_root.children.size());
}

// With a parent given, numbering starts afresh below it, so row 0 is its first child. Each lookup
// walks the tree from there, so its cost grows with the row number.
LCocoaOutlineViewRowModel* LCocoaOutlineViewManager::treeNodeOfRow(int row, LCocoaOutlineViewRowModel* parent) const {
  if (row < 0) return nullptr;
  LCocoaOutlineViewRowModel* found = nullptr;
  int counter = -1;
  LWalkShownRows(parent ? parent : const_cast<LCocoaOutlineViewRootModel*>(&m_root), counter,
                 [&](LCocoaOutlineViewRowModel* node, int number) {
                   if (number != row) return false;
                   found = node;
                   return true;
                 });
  return found;
}

// Searches collapsed rows too, and starts from the root whatever parent is passed, since that is
// just the fallback answer. If several rows share the text, the first in depth-first order wins. A
// row without the cell counts as having empty text.
LCocoaOutlineViewRowModel* LCocoaOutlineViewManager::treeNodeOfRow(const std::string& text, const std::string& columnId,
                                                                   LCocoaOutlineViewRowModel* parent) {
  std::function<LCocoaOutlineViewRowModel*(LCocoaOutlineViewRowModel*)> find =
      [&](LCocoaOutlineViewRowModel* node) -> LCocoaOutlineViewRowModel* {
    for (auto& child : node->children) {
      if (child->getColumnText(columnId) == text) return child.get();
      if (LCocoaOutlineViewRowModel* inner = find(child.get())) return inner;
    }
    return nullptr;
  };
  LCocoaOutlineViewRowModel* found = find(&m_root);
  return found ? found : parent;
}

int LCocoaOutlineViewManager::searchForTreeNode(int fromRow,
                                                const std::function<bool(LCocoaOutlineViewRowModel*)>& test) const {
  int answer = -1;
  int counter = -1;
  LWalkShownRows(const_cast<LCocoaOutlineViewRootModel*>(&m_root), counter,
                 [&](LCocoaOutlineViewRowModel* node, int number) {
                   // Rows before fromRow are still walked, because the count depends on them, but
                   // the test is not called for them.
                   if (number < fromRow || !test(node)) return false;
                   answer = number;
                   return true;
                 });
  return answer;
}

int LCocoaOutlineViewManager::indexOfNode(const LCocoaOutlineViewRowModel* node) const {
  if (!node) return -1;
  // Compares pointers without reading through the node, so a node that has left the tree simply
  // yields -1. So does one hidden under a collapsed parent.
  return searchForTreeNode(0, [node](LCocoaOutlineViewRowModel* candidate) { return candidate == node; });
}

// Takes ownership of the row but does not notify the view, so the caller has to reload or queue a
// reload afterwards. Among three children, index 1 puts the row before the second, while -1 or 3
// appends it.
void LCocoaOutlineViewManager::assignRow(std::unique_ptr<LCocoaOutlineViewRowModel> row, const std::string& parentText,
                                         int index) {
  LCocoaOutlineViewRowModel* parent = &m_root;
  if (!parentText.empty() && !m_columnIDs.empty()) parent = treeNodeOfRow(parentText, m_columnIDs[0], &m_root);
  row->parent = parent;
  if (index < 0 || index >= static_cast<int>(parent->children.size())) {
    parent->children.push_back(std::move(row));
  } else {
    parent->children.insert(parent->children.begin() + index, std::move(row));
  }
}

int LCocoaOutlineViewManager::setIcon(const QIcon& icon) {
  if (icon.isNull()) return -1;
  m_images.push_back(icon);
  // m_images and m_imageKeys run in parallel, so each addition to one needs an addition to the
  // other. Key 0 marks an icon whose source image is not known.
  m_imageKeys.push_back(0);
  return static_cast<int>(m_images.size()) - 1;
}

void LCocoaOutlineViewManager::setImages(const int* resourceIds) {
  for (const int* id = resourceIds; id && *id != 0; ++id) {
    LGuiCocoaImage image;
    // A skipped id takes no index, so later images move up: in an empty list, if the second of
    // three ids fails, the third image gets index 1.
    if (!image.LoadFromResourceID(*id)) continue;
    m_images.emplace_back(QPixmap::fromImage(image.GetImage()));
    m_imageKeys.push_back(image.GetImage().cacheKey());
  }
}

void LCocoaOutlineViewManager::setImageList(const LGuiImageList& list) {
  m_images.clear();
  m_imageKeys.clear();
  for (const LGuiImageListItem* entry = list.head; entry; entry = entry->next) {
    // An entry without an image still adds an empty icon, because cells address images by their
    // position in the list.
    m_images.push_back(entry->image.isNull() ? QIcon() : QIcon(QPixmap::fromImage(entry->image)));
    m_imageKeys.push_back(entry->image.isNull() ? 0 : entry->image.cacheKey());
  }
}

void LCocoaOutlineViewManager::setIcons(const LGuiIcon* icons, int count) {
  for (int i = 0; icons && i < count; ++i) {
    const QImage& image = icons[i].GetImage();
    // Copies of a QImage share its cacheKey, which is how a repeat is recognised. Keys added
    // earlier in this loop count as well, so a repeat within the same array is also skipped.
    if (image.isNull() || std::find(m_imageKeys.begin(), m_imageKeys.end(), image.cacheKey()) != m_imageKeys.end()) {
      continue;
    }
    m_images.emplace_back(QPixmap::fromImage(image));
    m_imageKeys.push_back(image.cacheKey());
  }
}

void LCocoaOutlineViewManager::endRowEditing() {
  if (!m_view->editable) return;
  m_view->endEditing();
}

void LCocoaOutlineViewManager::deleteAllRows() {
  endRowEditing();
  beginResetModel();
  std::vector<std::unique_ptr<LCocoaOutlineViewRowModel>> gone;
  // The rows move to a local that is destroyed when the method returns, after endResetModel. The
  // view has then dropped its indexes before the nodes they point to are freed.
  gone.swap(m_root.children);
  m_queuedSelection.clear();
  endResetModel();
  // Cancels a reload that is still waiting: the posted block finds the flag cleared and does
  // nothing.
  m_reloadQueued = false;
  ++m_reloadCount;
}

// Hands ownership to the caller, or null for the root or a node its parent does not hold. The
// view's indexes still point to the node, so the caller must keep it alive until a reload has run.
// It is also taken out of the queued selection, so that a later reload does not try to select it.
std::unique_ptr<LCocoaOutlineViewRowModel> LCocoaOutlineViewManager::detachNode(LCocoaOutlineViewRowModel* node) {
  if (!node || !node->parent) return nullptr;
  auto& siblings = node->parent->children;
  auto it = std::find_if(siblings.begin(), siblings.end(), [node](const auto& child) { return child.get() == node; });
  if (it == siblings.end()) return nullptr;
  std::unique_ptr<LCocoaOutlineViewRowModel> owned = std::move(*it);
  siblings.erase(it);
  std::erase(m_queuedSelection, node);
  return owned;
}

void LCocoaOutlineViewManager::deleteRow(int row) {
  if (row < 0) return;
  endRowEditing();
  LCocoaOutlineViewRowModel* node = treeNodeOfRow(row);
  if (!node) return;
  // The selection is read while the node is still in the tree, and the node is then struck from it
  // so that the reload does not ask for it again.
  std::vector<LCocoaOutlineViewRowModel*> keep = selectedNodes();
  std::erase(keep, node);
  // The node lives until the view has forgotten it.
  std::unique_ptr<LCocoaOutlineViewRowModel> gone = detachNode(node);
  reloadAndRestoreGivenSelections(&keep);
}

// A model reset makes the tree view forget which rows were expanded, so expansion is put back from
// the nodes' flags once the reset is over. The selection is lost too, and restoring it is left to
// the caller.
void LCocoaOutlineViewManager::reload() {
  beginResetModel();
  endResetModel();
  ++m_reloadCount;
  restoreExpansion(&m_root);
}

void LCocoaOutlineViewManager::restoreExpansion(LCocoaOutlineViewRowModel* node) {
  for (auto& child : node->children) {
    if (child->children.empty()) continue;
    if (child->expanded) m_view->setExpanded(indexOfNodeInModel(child.get()), true);
    // Goes into collapsed nodes as well, so that rows nested inside them are already expanded when
    // the user opens the outer one.
    restoreExpansion(child.get());
  }
}

std::vector<LCocoaOutlineViewRowModel*> LCocoaOutlineViewManager::selectedNodes() const {
  std::vector<std::pair<int, LCocoaOutlineViewRowModel*>> rows;
  if (!m_view->selectionModel()) return {};
  for (const QModelIndex& index : m_view->selectionModel()->selectedRows()) {
    LCocoaOutlineViewRowModel* node = nodeOfIndex(index);
    if (node) rows.emplace_back(indexOfNode(node), node);
  }
  // Qt does not promise selectedRows in display order, so the nodes are sorted by flat row. Nodes
  // hidden under a collapsed parent have -1 and come first.
  std::sort(rows.begin(), rows.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  std::vector<LCocoaOutlineViewRowModel*> nodes;
  for (const auto& [row, node] : rows) nodes.push_back(node);
  return nodes;
}

void LCocoaOutlineViewManager::selectNodes(const std::vector<LCocoaOutlineViewRowModel*>& nodes, bool extend) {
  QItemSelectionModel* selection = m_view->selectionModel();
  if (!selection) return;
  QItemSelection wanted;
  for (LCocoaOutlineViewRowModel* node : nodes) {
    // This check must stay ahead of indexOfNodeInModel, which reads node->parent, whereas
    // indexOfNode merely compares pointers.
    if (indexOfNode(node) < 0) continue;  // no longer shown
    const QModelIndex index = indexOfNodeInModel(node);
    wanted.select(index, index);
  }
  selection->select(
      wanted, (extend ? QItemSelectionModel::Select : QItemSelectionModel::ClearAndSelect) | QItemSelectionModel::Rows);
}

void LCocoaOutlineViewManager::reloadAndRestoreGivenSelections(const std::vector<LCocoaOutlineViewRowModel*>* nodes) {
  // Set before anything else, since closing the editor, the reset and the reselection can each
  // change the selection and would otherwise send a command to the window.
  ignoreSelectionChangeNotification = true;
  // Copied before the reload, because the reset empties the view's selection.
  const std::vector<LCocoaOutlineViewRowModel*> keep = nodes ? *nodes : selectedNodes();
  endRowEditing();
  reload();
  selectNodes(keep, true);
  ignoreSelectionChangeNotification = false;
  m_view->viewport()->update();
}

void LCocoaOutlineViewManager::queueReloadAndRestoreSelections(const std::vector<LCocoaOutlineViewRowModel*>* nodes) {
  // The latest call decides the selection, even when a reload is already waiting. Three calls in
  // one turn give one reload with the third call's nodes; null there means keeping whatever is
  // selected when the reload runs.
  m_hasQueuedSelection = nodes != nullptr;
  m_queuedSelection = nodes ? *nodes : std::vector<LCocoaOutlineViewRowModel*>();
  if (m_reloadQueued) return;
  m_reloadQueued = true;
  std::weak_ptr<bool> alive = m_alive;
  LPostToMainQueue([this, alive] {
    // The weak pointer expires with the manager, so it is tested before any member is read. The
    // flag is tested next because a direct reload or deleteAllRows may have dealt with the request
    // already.
    if (alive.expired() || !m_reloadQueued || !m_asyncValid) return;
    ReloadAndRestoreSelectionsNow(true);
    if (m_window && !m_window->IsClosing()) m_window->UpdateControls();
  });
}

void LCocoaOutlineViewManager::ReloadAndRestoreSelectionsNow(bool onlyIfQueued) {
  if (onlyIfQueued && !m_reloadQueued) return;
  // The queue state is cleared before reloading, so a request made during the reload is queued as
  // a new one instead of being lost.
  m_reloadQueued = false;
  if (m_hasQueuedSelection) {
    const std::vector<LCocoaOutlineViewRowModel*> nodes = std::move(m_queuedSelection);
    m_queuedSelection.clear();
    m_hasQueuedSelection = false;
    reloadAndRestoreGivenSelections(&nodes);
  } else {
    reloadAndRestoreSelections();
  }
}

void LCocoaOutlineViewManager::selectionDidChange() {
  // The change is recorded but not sent while a reload is moving the selection about.
  if (ignoreSelectionChangeNotification) {
    receivedSelectionChangeNotification = true;
    return;
  }
  LViewSendCommand(m_view, selectionChangeCommand, 0, m_window);
}

// --- model ---

QModelIndex LCocoaOutlineViewManager::indexOfNodeInModel(const LCocoaOutlineViewRowModel* node, int column) const {
  // The root has no parent and gives an invalid index, which is how Qt denotes the root. For other
  // nodes the index holds the place among siblings: with A over B and C, then D, node D has model
  // row 1 although its flat row is 3.
  if (!node || !node->parent) return {};
  const auto& siblings = node->parent->children;
  for (size_t i = 0; i < siblings.size(); ++i) {
    if (siblings[i].get() == node)
      return createIndex(static_cast<int>(i), column, const_cast<LCocoaOutlineViewRowModel*>(node));
  }
  return {};
}

LCocoaOutlineViewRowModel* LCocoaOutlineViewManager::nodeOfIndex(const QModelIndex& index) const {
  // The internal pointer is only meaningful in indexes this model made, so those of another model,
  // such as a proxy, are refused before the cast.
  if (!index.isValid() || index.model() != this) return nullptr;
  return static_cast<LCocoaOutlineViewRowModel*>(index.internalPointer());
}

QModelIndex LCocoaOutlineViewManager::index(int row, int column, const QModelIndex& parent) const {
  const LCocoaOutlineViewRowModel* node = parent.isValid() ? nodeOfIndex(parent) : &m_root;
  // Columns are checked against viewColumnCount, so a derived manager's extra columns get valid
  // indexes although they have no column id.
  if (!node || row < 0 || row >= static_cast<int>(node->children.size()) || column < 0 || column >= viewColumnCount()) {
    return {};
  }
  return createIndex(row, column, node->children[row].get());
}

QModelIndex LCocoaOutlineViewManager::parent(const QModelIndex& child) const {
  LCocoaOutlineViewRowModel* node = nodeOfIndex(child);
  // Top-level rows report an invalid parent, so the root node itself never appears as an item.
  if (!node || !node->parent || node->parent == &m_root) return {};
  return indexOfNodeInModel(node->parent);
}

int LCocoaOutlineViewManager::rowCount(const QModelIndex& parent) const {
  // By Qt's convention children hang from column 0 alone; the other cells of a row report none.
  if (parent.isValid() && parent.column() != 0) return 0;
  const LCocoaOutlineViewRowModel* node = parent.isValid() ? nodeOfIndex(parent) : &m_root;
  return node ? static_cast<int>(node->children.size()) : 0;
}

int LCocoaOutlineViewManager::columnCount(const QModelIndex&) const { return viewColumnCount(); }

QVariant LCocoaOutlineViewManager::data(const QModelIndex& index, int role) const {
  LCocoaOutlineViewRowModel* node = nodeOfIndex(index);
  if (!node) return {};
  // Answered before the column check below, so the row colour also covers view columns that have
  // no data column behind them.
  if (role == Qt::BackgroundRole) return node->backgroundColor.isValid() ? QVariant(node->backgroundColor) : QVariant();
  if (index.column() >= static_cast<int>(m_columnIDs.size())) return {};
  const LCocoaOutlineViewItemModel* item = node->itemForColumn(m_columnIDs[index.column()]);
  switch (role) {
    case Qt::DisplayRole:
    case Qt::EditRole:
      return item ? QString::fromStdString(item->text) : QString();
    case Qt::DecorationRole: {
      if (!item || !item->canShowImage || m_images.empty()) return {};
      const bool selected =
          m_view->selectionModel() && m_view->selectionModel()->isRowSelected(index.row(), index.parent());
      // The selected image replaces the normal one only if it is set: with image 2 and
      // selectedImage 5 a selected row shows 5, and with selectedImage -1 it shows 2.
      const int image = selected && item->selectedImage >= 0 ? item->selectedImage : item->image;
      if (image < 0 || image >= static_cast<int>(m_images.size()) || m_images[image].isNull()) return {};
      return m_images[image];
    }
    case Qt::TextAlignmentRole: {
      const int alignment = index.column() < static_cast<int>(m_alignment.size()) ? m_alignment[index.column()] : 0;
      return QVariant::fromValue(Qt::Alignment((alignment == 1   ? Qt::AlignRight
                                                : alignment == 2 ? Qt::AlignHCenter
                                                                 : Qt::AlignLeft) |
                                               Qt::AlignVCenter));
    }
    case Qt::ForegroundRole:
      return node->textColor.isValid() ? QVariant(node->textColor) : QVariant();
    case Qt::CheckStateRole:
      // An invalid value makes Qt draw no check box at all, which differs from an unchecked one.
      if (!m_view->hasCheckboxes || index.column() != 0 || !node->showCheckBox) return {};
      return node->checkboxState ? Qt::Checked : Qt::Unchecked;
    default:
      return {};
  }
}

QVariant LCocoaOutlineViewManager::headerData(int section, Qt::Orientation orientation, int role) const {
  if (orientation != Qt::Horizontal || section < 0 || section >= static_cast<int>(m_titles.size())) return {};
  if (role == Qt::DisplayRole) return QString::fromStdString(m_titles[section]);
  if (role == Qt::TextAlignmentRole && section < static_cast<int>(m_alignment.size())) {
    return QVariant::fromValue(Qt::Alignment((m_alignment[section] == 1   ? Qt::AlignRight
                                              : m_alignment[section] == 2 ? Qt::AlignHCenter
                                                                          : Qt::AlignLeft) |
                                             Qt::AlignVCenter));
  }
  return {};
}

Qt::ItemFlags LCocoaOutlineViewManager::flags(const QModelIndex& index) const {
  // The invalid index stands for the area outside the rows, so this lets a drop land at the top
  // level.
  if (!index.isValid()) return Qt::ItemIsDropEnabled;
  Qt::ItemFlags flags = Qt::ItemIsSelectable | Qt::ItemIsEnabled | Qt::ItemIsDragEnabled;
  if (m_view->editable && index.column() == 0) flags |= Qt::ItemIsEditable;
  if (m_view->hasCheckboxes && index.column() == 0) flags |= Qt::ItemIsUserCheckable;
  // The flag tells Qt not to expect children here, so it is held back from an empty row that may
  // still receive some.
  if (nodeOfIndex(index) && nodeOfIndex(index)->children.empty() && !nodeOfIndex(index)->canHaveChildRows) {
    flags |= Qt::ItemNeverHasChildren;
  }
  return flags;
}
