#include <gtest/gtest.h>

#include <string>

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
