// The list box's rows, hover and picks, the combo box's choice messages and
// where its drop-down goes (the windows themselves: drawn_dialog_x11_test).
#include "gui/paint/drawn/drawn_list.h"

#include <gtest/gtest.h>

#include <map>

#include "gui/paint/drawn/drawn_test_support.h"
#include "gui/paint/paint_test_support.h"

namespace {

using movra_drawn_testing::Board;

// Owns the items that the list box under test only borrows; each text must fit the 260 bytes
// strcpy writes into.
struct Items {
  explicit Items(std::initializer_list<const char*> texts) {
    for (const char* t : texts) {
      auto* item = new LDrawnListItem();
      strcpy(item->text, t);
      list.AddTail(item);
    }
  }
  ~Items() {
    while (LDrawnListItem* item = list.head) list.head = item->next, delete item;
  }
  LDrawnListItems list;
};

TEST(DrawnList, RowsPicksAndSeparators) {
  movra_paint_testing::EnsureApplication();
  Board board;
  Items items{"A", "", "", "B"};
  LDrawnListBox* list = LDrawnListBox::Create(&board, 100, LDrawnRect(0, 0, 200, 100));
  LDrawnListItems* pointer = &items.list;
  EXPECT_EQ(list->HandleMessage(LControlPropertyMessage(kLMsgSetListItems, &pointer, sizeof pointer)), 1);
  // 1.4 and 0.4 of 17 pixels come to 24 and 7, so the whole list is 31 + 7 + 31 = 69 high.
  const float text = 24 + 7, separator = 7;  // cells of 8 x 17
  EXPECT_EQ(list->RowsHeight(), text + separator + text) << "two separators in a row take one row";
  struct Case {
    float y;
    int row;
  } rows[] = {{0, 0}, {text, 0}, {text + 1, 1}, {text + separator + 1, 3}, {500, 3}};
  // y = 31 is still row 0 and 32 is the separator. 39 lies past the sum of 38, which the repeated
  // separator at index 2 does not raise, so it gives 3; 500 lies below all rows and gives the last
  // item.
  for (const Case& c : rows) EXPECT_EQ(list->RowAt(c.y), c.row) << c.y;
  // Release over the separator: picked, but no command.
  list->HandleEvent(LDrawnPointEvent(kLEvMouseDown, 10, static_cast<int>(text + 3)));
  list->HandleEvent(LDrawnPointEvent(kLEvMouseUp, 10, static_cast<int>(text + 3)));
  EXPECT_EQ(list->selectedIndex, 1);
  EXPECT_EQ(board.commands[100], 0);
  // A release without a press picks nothing.
  list->HandleEvent(LDrawnPointEvent(kLEvMouseMove, 10, 5));
  // The move has set hoverIndex to 0, but the release finds no press, so selectedIndex stays 1.
  list->HandleEvent(LDrawnPointEvent(kLEvMouseUp, 10, 5));
  EXPECT_EQ(list->selectedIndex, 1);
  // Moving below the last row highlights the last item; a click there picks B.
  list->HandleEvent(LDrawnPointEvent(kLEvMouseMove, 10, 95));
  EXPECT_EQ(list->hoverIndex, 3);
  list->HandleEvent(LDrawnPointEvent(kLEvMouseDown, 10, 95));
  list->HandleEvent(LDrawnPointEvent(kLEvMouseUp, 10, 95));
  // The first command from this list, as the pick of the separator sent none.
  EXPECT_EQ(board.commands[100], 1);
  char picked[260] = {};
  list->HandleMessage(LControlPropertyMessage(kLMsgGetText, picked));
  EXPECT_STREQ(picked, "B");
  LDrawnListItems* none = nullptr;
  // Size 4 does not match an 8-byte pointer, so the block is refused and items becomes null.
  list->HandleMessage(LControlPropertyMessage(kLMsgSetListItems, &none, 4));
  EXPECT_EQ(list->items, nullptr);
  EXPECT_EQ(list->HandleMessage(LControlPropertyMessage(kLMsgGetText, picked)), kLMsgVisibleBounds);
}

TEST(DrawnList, ComboChoiceMessages) {
  movra_paint_testing::EnsureApplication();
  Board board;
  LDrawnComboBox* combo = LDrawnComboBox::Create(&board, 20, LDrawnRect(10, 10, 200, 34));
  combo->HandleMessage(LControlPropertyMessage(kLMsgAddChoice, "one"));
  const char* more[] = {"two", "", "three", nullptr};
  const char* const* pointer = more;
  EXPECT_EQ(combo->HandleMessage(LControlPropertyMessage(kLMsgAddChoices, &pointer, sizeof pointer)), 1);
  // The wrong size yields no block, so nothing is added and the count below stays 1 + 3, the
  // separator included.
  EXPECT_EQ(combo->HandleMessage(LControlPropertyMessage(kLMsgAddChoices, &pointer, 4)), 0);
  int32_t count = 0;
  combo->HandleMessage(LControlPropertyMessage(kLMsgGetChoiceCount, &count));
  EXPECT_EQ(count, 4);
  // Without a window the drop-down cannot open.
  combo->HandleMessage(LControlPropertyMessage(kLMsgOpenDropDown));
  EXPECT_EQ(combo->dropDown.dropWindow, nullptr);
  EXPECT_FALSE(LDrawnAskBool(combo, kLMsgHasFilledList, true));
  // No drop-down is open, yet the fall-through to closing still sends a command.
  combo->HandleMessage(LControlPropertyMessage(kLMsgClearChoices));
  combo->HandleMessage(LControlPropertyMessage(kLMsgGetChoiceCount, &count));
  EXPECT_EQ(count, 0);
  EXPECT_EQ(board.commands[20], 1) << "clearing closes with a command";
  // Programmatic text changes send nothing.
  combo->HandleMessage(LControlPropertyMessage(kLMsgSetText, "typed"));
  EXPECT_EQ(board.commands[20], 1);
}

TEST(DrawnList, DropDownPlacement) {
  const LDrawnRect screen(0, 0, 1920, 1080), small(0, 0, 400, 300);
  struct Case {
    const char* name;
    LDrawnRect combo;
    float content;
    LDrawnRect screen;
    bool above;
    float height;
  } cases[] = {
      {"room below", {100, 100, 300, 124}, 200, screen, false, 200},
      {"near the bottom", {100, 950, 300, 974}, 200, screen, true, 200},
      {"long list on a large screen", {100, 100, 300, 124}, 2000, screen, false, 1080 * 0.4f},
      {"long list on a small screen", {10, 10, 200, 34}, 2000, small, true, 300 * 0.9f},
  };
  // In the third case 2000 is cut to 432, and 124 + 432 = 556 fits below. In the fourth it is cut
  // to 270, and 34 + 270 = 304 passes 300, so the window opens above.
  for (const Case& c : cases) {
    // 480 and 510 are 60 and 30 characters of 8 x 17 pixels: 1920 x 1080 counts as large, 400 x
    // 300 does not.
    const LDrawnDropDownPlacement p = LDrawnPlaceDropDown(c.combo, c.content, c.screen, 480, 510);
    EXPECT_EQ(p.opensAbove, c.above) << c.name;
    EXPECT_FLOAT_EQ(p.rect.Height(), c.height) << c.name;
    EXPECT_EQ(p.rect.left, c.combo.left) << c.name;
    EXPECT_EQ(p.rect.Width(), c.combo.Width()) << c.name;
    // Opening downward starts one pixel below the combo box's top, 101 for a top of 100; opening
    // above ends at its bottom, 974 in the second case.
    EXPECT_EQ(c.above ? p.rect.bottom : p.rect.top, c.above ? c.combo.bottom : c.combo.top + 1) << c.name;
  }
}

}  // namespace
