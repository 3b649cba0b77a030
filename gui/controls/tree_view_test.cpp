/*
 * Drives a tree control in a dialog window through its manager and checks row numbers, sibling
 * links, selection, column width and the images shown. The fixture builds a new window and tree
 * for each test, and the tree owns the manager the tests talk to. Rows count shown items alone, so
 * collapsing an item renumbers the rows below it.
 */
#include "gui/controls/tree_view.h"

#include <gtest/gtest.h>

#include <QHeaderView>
#include <QIcon>
#include <QPixmap>

#include "gui/window/window_test_app.h"

namespace {

class TreeViewTest : public ::testing::Test {
 protected:
  void SetUp() override {
    LTestApp();
    ASSERT_TRUE(window.CreateDialogWindow(400, 300));
    tree = new LCocoaTreeViewImpl({0, 0, 300, 200}, &window, window.GetHandle());
    tree->setID(50);
    manager = tree->manager();
  }
  void TearDown() override { window.Destroy(); }

  LTestCommandRecorder<LWindow> window;
  LCocoaTreeViewImpl* tree = nullptr;
  LCocoaTreeViewManager* manager = nullptr;
};

TEST_F(TreeViewTest, RowsCountShownItemsDepthFirst) {
  LTreeItem a = manager->addItemLast("A", nullptr, -1, 1);
  LTreeItem b = manager->addItemLast("B", nullptr, -1, 2);
  LTreeItem a1 = manager->addItemLast("A1", a, -1, 3);
  LTreeItem a2 = manager->addItem("A2", a, a1, -1, 4);
  EXPECT_TRUE(a->expanded) << "a new item is made visible";
  EXPECT_EQ(manager->getItem(2), a2);
  EXPECT_EQ(manager->getItem(3), b);
  EXPECT_EQ(manager->rowCount(), 4);
  // Collapsing A takes A1 and A2 out of the rows: B moves from row 3 to row 1, and a hidden item
  // has the index -1.
  manager->collapseItem(a);
  EXPECT_EQ(manager->getItem(1), b);
  EXPECT_EQ(manager->getItemIndex(a2), -1);

  LTreeItem first = manager->addItemFirst("A0", a, -1, 5);
  EXPECT_EQ(manager->firstChildOfItem(a), first);
  EXPECT_EQ(manager->previousSiblingOfItem(a2), a1);
  EXPECT_EQ(manager->previousSiblingOfItem(first), nullptr);
  EXPECT_EQ(manager->nextSiblingOfItem(a2), nullptr);
  EXPECT_EQ(manager->getRoot(), a);

  manager->selectItem(a1);
  EXPECT_EQ(manager->getSelectedItem(), a1);
  // The selected A1 goes with its parent, so the selection has to become null rather than keep a
  // deleted row.
  manager->deleteItem(a);
  EXPECT_EQ(manager->getSelectedItem(), nullptr);
  EXPECT_EQ(manager->getRoot(), b);
  EXPECT_EQ(manager->dataForItem(b), 2u);
}

TEST_F(TreeViewTest, DeepItemsWidenTheColumn) {
  LTreeItem level0 = manager->addItemLast("0", nullptr, -1, 0);
  LTreeItem level1 = manager->addItemLast("1", level0, -1, 0);
  // The minimum starts at 200 and grows by 16 for each level below the top: 200 + 16 = 216 here,
  // 200 + 2 * 16 = 232 next.
  EXPECT_EQ(manager->outlineColumnMinWidth(), 216);
  manager->addItemLast("2", level1, -1, 0);
  EXPECT_EQ(manager->outlineColumnMinWidth(), 232);
  EXPECT_EQ(tree->header()->minimumSectionSize(), 232);
}

TEST_F(TreeViewTest, SelectionSwapsTheImages) {
  QPixmap plain(16, 16), selected(16, 16);
  plain.fill(Qt::red);
  selected.fill(Qt::blue);
  const int plainImage = manager->setIcon(QIcon(plain));
  const int selectedImage = manager->setIcon(QIcon(selected));
  LTreeItem one = manager->addItemLast("one", nullptr, plainImage, 0);
  LTreeItem two = manager->addItemLast("two", nullptr, plainImage, 0);
  manager->setSelectedImage(selectedImage, one);
  manager->setSelectedImage(selectedImage, two);
  // Asks the model for the icon as a view would; the cache key tells which image it came from.
  auto shown = [&](LTreeItem item) {
    return manager->data(manager->indexOfNodeInModel(item), Qt::DecorationRole).value<QIcon>().cacheKey();
  };
  EXPECT_EQ(shown(one), shown(two)) << "nothing selected: both plain";
  manager->selectItem(one);
  EXPECT_NE(shown(one), shown(two));
  const qint64 selectedKey = shown(one);
  manager->selectItem(two);
  EXPECT_EQ(shown(two), selectedKey);
  EXPECT_NE(shown(one), selectedKey);
  EXPECT_EQ(manager->imageForItem(one), plainImage);
}

}  // namespace
