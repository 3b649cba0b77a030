#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QFontMetrics>
#include <QImage>
#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "gui/controls/controls.h"
#include "gui/window/window_test_app.h"

namespace {

class PullDownTest : public ::testing::Test {
 protected:
  void SetUp() override {
    LTestApp();
    ASSERT_TRUE(window.CreateDialogWindow(300, 200));
    list = static_cast<LCocoaPullDownListImpl*>(window.CreatePullDownListAt(kId, 10, 10, 200, 22));
    ASSERT_NE(list, nullptr);
  }
  void TearDown() override { window.Destroy(); }
  void AddABC() {
    for (const char* text : {"A", "B", "C"}) window.AddPullDownListItem(kId, text);
  }
  std::string Text(int index) const {
    char text[260];
    window.GetPullDownListItemText(kId, index, text);
    return text;
  }
  static constexpr int32_t kId = 30;
  LTestCommandRecorder<LWindow> window;
  LCocoaPullDownListImpl* list = nullptr;
};

TEST_F(PullDownTest, ItemsAreIndexedBehindTheTitleItem) {
  EXPECT_EQ(window.AddPullDownListItem(kId, ""), -1);
  EXPECT_TRUE(list->menuItems().empty());  // no title item for an empty text
  EXPECT_EQ(window.AddPullDownListItem(kId, "A"), 0);
  EXPECT_EQ(window.AddPullDownListItem(kId, "B"), 1);
  EXPECT_EQ(window.AddPullDownListItem(kId, "C"), 2);
  EXPECT_EQ(list->menuItems().size(), 4u);
  EXPECT_EQ(list->menuItems()[0].tag, -1);
  EXPECT_EQ(window.GetPullDownListCount(kId), 3);
  EXPECT_EQ(window.GetPullDownListCount(99), -1);

  window.SelectPullDownListItem(kId, 1);
  EXPECT_EQ(window.AddPullDownListItem(kId, "D"), 3);
  EXPECT_EQ(window.GetPullDownListSelection(kId), 1);
  char text[260];
  window.GetPullDownListSelectedText(kId, text);
  EXPECT_STREQ(text, "B");
  EXPECT_EQ(list->titleText(), "B");
}

TEST_F(PullDownTest, InsertTagsTheNewItem) {
  AddABC();
  EXPECT_EQ(window.InsertPullDownListItem(kId, "X", 1), 1);
  EXPECT_EQ(Text(0), "A");
  EXPECT_EQ(Text(1), "X");
  EXPECT_EQ(Text(2), "B");
  EXPECT_EQ(Text(3), "C");
  EXPECT_EQ(window.FindPullDownListItem(kId, "C"), 3);

  // An earlier item with the same title keeps its own index.
  EXPECT_EQ(window.InsertPullDownListItem(kId, "A", 2), 2);
  EXPECT_EQ(Text(0), "A");
  EXPECT_EQ(Text(2), "A");
  EXPECT_EQ(Text(3), "B");
  EXPECT_EQ(window.FindPullDownListItem(kId, "C"), 4);
}

TEST_F(PullDownTest, InsertKeepsTheChoiceOnItsItem) {
  AddABC();
  window.SelectPullDownListItem(kId, 1);
  window.InsertPullDownListItem(kId, "X", 1);
  EXPECT_EQ(window.GetPullDownListSelection(kId), 2);
  EXPECT_EQ(list->titleText(), "B");
}

TEST_F(PullDownTest, DeleteKeepsOrMovesTheChoice) {
  AddABC();
  window.SelectPullDownListItem(kId, 2);
  window.DeletePullDownListItem(kId, 0);
  EXPECT_EQ(window.GetPullDownListSelection(kId), 1);
  EXPECT_EQ(Text(1), "C");
  // Deleting the chosen item chooses the one before it.
  window.DeletePullDownListItem(kId, 1);
  EXPECT_EQ(window.GetPullDownListSelection(kId), 0);
  EXPECT_EQ(list->titleText(), "B");
  window.DeleteAllPullDownListItems(kId);
  EXPECT_EQ(window.GetPullDownListCount(kId), 0);
  EXPECT_EQ(window.GetPullDownListSelection(kId), -1);
}

TEST_F(PullDownTest, SeparatorsDataTitlesAndKeys) {
  window.AddPullDownListItem(kId, "A");
  window.AddPullDownListItemWithData(kId, "B", 77);
  window.AddPullDownListSeparator(kId);
  EXPECT_EQ(window.AddPullDownListItem(kId, "C"), 2);
  EXPECT_EQ(window.GetPullDownListCount(kId), 3);
  EXPECT_EQ(window.FindPullDownListItemWithData(kId, 77), 1);
  EXPECT_EQ(window.GetPullDownListItemData(kId, 1), 77u);
  EXPECT_EQ(window.GetPullDownListItemData(kId, 9), 0u);
  window.SelectPullDownListItemByText(kId, "not there");
  EXPECT_EQ(window.GetPullDownListSelection(kId), 0);
  window.SelectPullDownListItemByText(kId, "C");
  EXPECT_EQ(window.GetPullDownListSelection(kId), 2);

  LKey key;
  key.code = 's' | 0x10000 | 0x20000;  // command and shift
  window.SetPullDownListItemKey(kId, 2, key);
  EXPECT_EQ(list->menuItems().back().keyEquivalent, "s");
  EXPECT_EQ(list->menuItems().back().keyModifiers, 0x100000u | 0x20000u);
}

TEST_F(PullDownTest, MenuOpenAndCloseCommands) {
  AddABC();
  window.SelectPullDownListItem(kId, 0);
  LViewSetCommand(list, LControlCommandKey::MenuWillOpen, 41);
  LViewSetCommand(list, LControlCommandKey::MenuDidClose, 42);
  list->showPopup();
  EXPECT_TRUE(window.IsPullDownListMenuOpen(kId));
  list->chooseMenuPosition(3);  // C, while the menu is open
  list->hidePopup();
  EXPECT_FALSE(window.IsPullDownListMenuOpen(kId));
  ASSERT_EQ(window.commands.size(), 3u);
  EXPECT_EQ(window.commands[0], 41u);
  EXPECT_EQ(window.commands[1], static_cast<uint32_t>(kId));
  EXPECT_EQ(window.commands[2], 42u);
  // The check mark moved to the chosen item when the menu closed.
  EXPECT_FALSE(list->menuItems()[1].checked);
  EXPECT_TRUE(list->menuItems()[3].checked);
}

// The open menu of a list narrower than its items shows each item whole,
// also one in a font of its own: the text of every item ends where it ends
// in the menu of a list wide enough for all (a shortened text ends sooner).
TEST_F(PullDownTest, TheOpenMenuShowsEveryItemWhole) {
  window.AddPullDownListItem(kId, "MP4");
  window.AddPullDownListItem(kId, "Android device (480P) for a phone");
  list->addItemWithFont("DejaVu Serif, in a font of its own", "DejaVu Serif");
  window.SelectPullDownListItem(kId, 0);
  // The last column of each item's row that holds text, in the open menu
  // of the list at a width.
  const auto textEnds = [&](int width) {
    list->resize(width, list->height());
    list->showPopup();
    QAbstractItemView* view = list->view();
    EXPECT_TRUE(LTestRunUntil([&] { return view->isVisible(); }, 5000));
    const QImage shot = view->viewport()->grab().toImage();
    std::vector<int> ends;
    for (int row = 0; row < list->count(); ++row) {
      const QRect r = view->visualRect(list->model()->index(row, 0)).intersected(shot.rect());
      // Text: far from the row's own colour near its right end.
      const int background = qGray(shot.pixel(r.right() - 4, r.center().y()));
      int end = -1;
      for (int y = r.top() + 2; y < r.bottom() - 1; ++y)
        for (int x = r.left(); x < r.right() - 4; ++x)
          if (std::abs(qGray(shot.pixel(x, y)) - background) > 100) end = std::max(end, x);
      ends.push_back(end);
    }
    list->hidePopup();
    return ends;
  };
  const std::vector<int> wide = textEnds(600);
  ASSERT_EQ(wide.size(), 3u);
  EXPECT_GT(wide[1], wide[0] + QFontMetrics(list->font()).horizontalAdvance("device (480P) for a"));
  EXPECT_EQ(textEnds(90), wide);
}

TEST_F(PullDownTest, FontListItemsShowTheirFamily) {
  EXPECT_EQ(list->addItemWithFont("DejaVu Serif", "DejaVu Serif"), 0);
  EXPECT_EQ(list->menuItems()[1].fontFamily, "DejaVu Serif");
  const QFont shown = list->itemData(0, Qt::FontRole).value<QFont>();
  EXPECT_EQ(shown.family().toStdString(), "DejaVu Serif");
  EXPECT_EQ(list->addItemWithFont("", "DejaVu Serif"), -1);
}

TEST_F(PullDownTest, UserChoiceSendsTheSelectionCommand) {
  AddABC();
  list->chooseMenuPosition(2);  // B
  EXPECT_EQ(window.GetPullDownListSelection(kId), 1);
  ASSERT_EQ(window.commands.size(), 1u);
  EXPECT_EQ(window.commands[0], static_cast<uint32_t>(kId));
  // Choosing through the members sends nothing; a command of 0 neither.
  window.SelectPullDownListItem(kId, 2);
  window.SetPullDownListCommand(kId, 0);
  list->chooseMenuPosition(1);
  EXPECT_EQ(window.commands.size(), 1u);
  EXPECT_EQ(window.GetPullDownListSelection(kId), 0);
  EXPECT_EQ(window.GetPullDownListSelectedInt(kId), 0);
}

}  // namespace
