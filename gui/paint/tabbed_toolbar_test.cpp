// The tabbed toolbar on an offscreen window: the style table, the button
// layout with its overflow menu, shortcuts and tooltips, checking, tab
// selection and the mouse rules of split, menu and plain buttons.
#include "gui/paint/tabbed_toolbar.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>
#include <string>
#include <vector>

#include "gui/window/window.h"
#include "gui/window/window_test_app.h"

namespace {

const LToolBarItem kFirst[] = {
    {6, 0, 0, nullptr, nullptr, nullptr},  // a leading separator is never drawn
    {8, 10, 0, "Screen", "Screen", "Record the screen"},
    {7, 11, 0, "Webcam", "Webcam", "Record from a web camera"},
    {6, 0, 0, nullptr, nullptr, nullptr},
    {0, 12, 0, "Audio", "Audio", "Adjust audio settings"},
    {6, 0, 0, nullptr, nullptr, nullptr},
    {16, 13, 0, "Share", "Share", "Share your recording"},
    {6, 0, 0, nullptr, nullptr, nullptr},
    {10, 14, 0, "Toggle", "Toggle", ""},
    {3, 15, 0, "Upload", "Upload", "Upload it"},
    {6, 0, 0, nullptr, nullptr, nullptr},
};
const LToolBarItem kSecond[] = {{0, 20, 0, "Play", "Play", "Play it"}};
const LToolBarTab kTabs[] = {
    {900, "Home", kFirst, int32_t(std::size(kFirst))}, {901, "Other", kSecond, 1}, {0, nullptr, nullptr, 0}};

class Fixture : public ::testing::Test {
 protected:
  void SetUp() override {
    LTestApp();
    ASSERT_TRUE(window.CreateResizableWindow(1200, 400));
    const LKeyToCommandMap keys[] = {{LKey(kLKeyCommand | 'A', false), 12}, {LKey(kLKeyCommand | 'B', false), 12}};
    toolbar.Create();
    ASSERT_TRUE(toolbar.Attach(&window, kTabs, keys, 2, 2000));
    toolbar.SetDropDownCommand(10, 30);
    toolbar.SetDropDownCommand(15, 31);
    Place(1200);
    window.commands.clear();
  }
  void TearDown() override {
    toolbar.Destroy();
    window.Destroy();
  }
  void Place(int width) {
    int y = 0;
    toolbar.SetPosition(&y, width);
  }
  LTabbedToolBarPrivate& P() { return *toolbar.GetPrivate(); }
  LTabbedToolBarButton& Button(int command) { return *P().Matches(command).front(); }
  // Runs the loop until the posted commands arrived.
  std::vector<uint32_t> Commands(size_t wanted) {
    LTestRunUntil([&] { return window.commands.size() >= wanted; }, 2000);
    return window.commands;
  }
  LTestCommandRecorder<LWindow> window;
  LTabbedToolBar toolbar;
};

}  // namespace

TEST(TabbedToolBarStyles, KindsBecomeFlags) {
  const struct {
    uint8_t style;
    uint32_t flags;
  } cases[] = {{0, 0x01},  {3, 0x08},  {5, 0x40},  {6, 0x20},  {7, 0x06},  {8, 0x0E},  {9, 0x16}, {10, 0x02},
               {11, 0x08}, {14, 0x06}, {15, 0x02}, {16, 0x10}, {17, 0x0A}, {18, 0x12}, {99, 0x01}};
  for (const auto& c : cases) EXPECT_EQ(LTabbedToolBarFlagsOfStyle(c.style), c.flags) << int(c.style);
}

TEST_F(Fixture, MetricsAtScaleOne) {
  EXPECT_EQ(toolbar.GetHeight(), 26 + 59);
  EXPECT_EQ(toolbar.GetSelectedTab(), 1);
}

TEST_F(Fixture, AllButtonsFitWithoutOverflow) {
  for (int command : {10, 11, 12, 13, 14, 15}) EXPECT_TRUE(toolbar.IsButtonDrawn(command)) << command;
  EXPECT_TRUE(P().tabs[1].buttons.back().hidden) << "the overflow button shows only when needed";
  EXPECT_TRUE(P().tabs[1].buttons[0].hidden) << "the leading separator";
  EXPECT_TRUE(P().GetOverflowMenuItems().empty());
}

TEST_F(Fixture, NarrowRowListsExactlyTheHiddenButtons) {
  // Every width from roomy to nothing: the menu lists exactly the buttons
  // not in the row, never starting or ending with a separator or doubling
  // one.
  for (int width = 1200; width >= 40; width -= 7) {
    SCOPED_TRACE(width);
    Place(width);
    const std::vector<LTabbedToolBarMenuItem> items = P().GetOverflowMenuItems();
    std::vector<int32_t> listed, missing;
    for (const auto& item : items)
      if (!item.text.empty()) listed.push_back(item.command);
    for (int command : {10, 11, 12, 13, 14, 15})
      if (!toolbar.IsButtonDrawn(command)) missing.push_back(command == 10 ? 30 : command == 15 ? 31 : command);
    EXPECT_EQ(listed, missing);
    if (!items.empty()) {
      EXPECT_FALSE(items.front().text.empty());
      EXPECT_FALSE(items.back().text.empty());
      EXPECT_FALSE(P().tabs[1].buttons.back().hidden) << "overflow button shown";
    }
    for (size_t i = 1; i < items.size(); ++i) {
      EXPECT_FALSE(items[i].text.empty() && items[i - 1].text.empty());
    }
    // A drawn button lies left of the overflow button.
    const LTabbedToolBarButton& more = P().tabs[1].buttons.back();
    for (int command : {10, 11, 12, 13, 14, 15}) {
      if (toolbar.IsButtonDrawn(command)) {
        EXPECT_LT(Button(command).x + Button(command).width, more.x);
      }
    }
  }
  Place(150);
  const std::vector<LTabbedToolBarMenuItem> items = P().GetOverflowMenuItems();
  ASSERT_FALSE(items.empty());
  // Split and menu buttons are listed with "..."; the split one with its
  // drop-down command; the shortcut of the earlier table row.
  bool sawShare = false, sawUpload = false, sawAudio = false;
  for (const auto& item : items) {
    if (item.command == 13) sawShare = item.text == "Share...";
    if (item.command == 31) sawUpload = item.text == "Upload...";
    if (item.command == 12) sawAudio = item.text == "Audio" && item.shortcut.code == (kLKeyCommand | 'A');
  }
  EXPECT_TRUE(sawShare);
  EXPECT_TRUE(sawUpload);
  EXPECT_TRUE(sawAudio);
}

// A button that is not available is listed as not available: its menu
// entry cannot be chosen either.
TEST_F(Fixture, TheOverflowMenuShowsWhichButtonsAreAvailable) {
  toolbar.EnableButton(12, false);
  Place(60);
  bool listed = false;
  for (const auto& item : P().GetOverflowMenuItems()) {
    if (item.text.empty()) continue;
    if (item.command == 12) listed = true;
    EXPECT_EQ(item.enabled, item.command != 12) << item.text;
  }
  EXPECT_TRUE(listed);
  toolbar.EnableButton(12, true);
  for (const auto& item : P().GetOverflowMenuItems()) EXPECT_TRUE(item.enabled) << item.text;
}

TEST_F(Fixture, HiddenButtonsTakeNoRoomAndSeparatorsTidy) {
  const int shareX = Button(13).x;
  toolbar.SetButtonHidden(12, true);
  EXPECT_FALSE(toolbar.IsButtonDrawn(12));
  EXPECT_LT(Button(13).x, shareX);
  // The separator between Webcam and the hidden Audio has nothing after it
  // before the next separator: hidden; the one before Share stays.
  EXPECT_TRUE(P().tabs[1].buttons[3].hidden);
  EXPECT_FALSE(P().tabs[1].buttons[5].hidden);
  // The trailing separator has no button after it.
  EXPECT_TRUE(P().tabs[1].buttons[10].hidden);
  Place(60);
  for (const auto& item : P().GetOverflowMenuItems()) EXPECT_NE(item.command, 12) << "hidden buttons are not listed";
}

TEST_F(Fixture, TooltipsCarryTheShortcut) {
  // Hover over Audio: "tooltip (shortcut)"; over Toggle (no tooltip, no
  // shortcut) nothing.
  const LTabbedToolBarButton& audio = Button(12);
  P().OnMouseMove(audio.x + 2, audio.y + 2);
  char key[260];
  LKey(kLKeyCommand | 'A', false).GetText(key);
  EXPECT_EQ(P().GetView()->toolTip().toStdString(), std::string("Adjust audio settings (") + key + ")");
  const LTabbedToolBarButton& toggle = Button(14);
  P().OnMouseMove(toggle.x + 2, toggle.y + 2);
  EXPECT_TRUE(P().GetView()->toolTip().isEmpty());
}

TEST_F(Fixture, CheckingRadioAndToggle) {
  toolbar.SetButtonChecked(10, true);
  toolbar.SetButtonChecked(11, true);
  EXPECT_FALSE(toolbar.IsButtonChecked(10));
  EXPECT_TRUE(toolbar.IsButtonChecked(11));
  toolbar.SetButtonChecked(11, false);
  EXPECT_TRUE(toolbar.IsButtonChecked(11)) << "a radio button is not unchecked by asking";
  toolbar.SetButtonChecked(14, true);
  EXPECT_TRUE(toolbar.IsButtonChecked(14));
  toolbar.SetButtonChecked(14, false);
  EXPECT_FALSE(toolbar.IsButtonChecked(14));
  toolbar.SetButtonChecked(12, true);
  EXPECT_FALSE(toolbar.IsButtonChecked(12)) << "a plain button is not checkable";
}

TEST_F(Fixture, TabSelectionSendsOnlyOnChange) {
  toolbar.SelectTab(0);
  toolbar.SelectTab(1);
  EXPECT_TRUE(window.commands.empty());
  toolbar.SelectTab(2);
  EXPECT_EQ(window.Count(901), 1);
  EXPECT_EQ(toolbar.GetSelectedTab(), 2);
  // By the mouse: press on "Home", release just outside its edge.
  const LTabbedToolBarTab& home = P().tabs[1];
  P().OnLButtonDown(home.x + 3, 10);
  P().OnLButtonUp(home.x - 3, 10);
  EXPECT_EQ(window.Count(900), 1);
  // Released far away: nothing.
  const LTabbedToolBarTab& other = P().tabs[2];
  P().OnLButtonDown(other.x + 3, 10);
  P().OnLButtonUp(other.x + other.width + 200, 10);
  EXPECT_EQ(window.Count(901), 1);
  EXPECT_EQ(toolbar.GetSelectedTab(), 1);
}

TEST_F(Fixture, SplitMenuAndPlainButtonClicks) {
  const LTabbedToolBarButton& screen = Button(10);
  const int cy = screen.y + screen.height / 2;
  // The drop-down part posts at once, nothing on release.
  P().OnLButtonDown(screen.x + screen.width - 2, cy);
  P().OnLButtonUp(screen.x + screen.width - 2, cy);
  EXPECT_EQ(Commands(1), std::vector<uint32_t>({30}));
  window.commands.clear();
  // The main part posts on release inside; it is a radio button: checked.
  P().OnLButtonDown(screen.x + 3, cy);
  P().OnLButtonUp(screen.x + 3, cy);
  EXPECT_EQ(Commands(1), std::vector<uint32_t>({10}));
  EXPECT_TRUE(toolbar.IsButtonChecked(10));
  window.commands.clear();
  // A menu button posts on the press.
  const LTabbedToolBarButton& share = Button(13);
  P().OnLButtonDown(share.x + 3, cy);
  EXPECT_EQ(Commands(1), std::vector<uint32_t>({13}));
  EXPECT_TRUE(Button(13).pressed);
  // ... and its pressed look goes 0.3 s later, the button still down.
  EXPECT_TRUE(LTestRunUntil([&] { return !Button(13).pressed; }, 3000));
  P().OnLButtonUp(share.x + 3, cy);
  window.commands.clear();
  // Dragged off a plain button and released outside: nothing.
  const LTabbedToolBarButton& audio = Button(12);
  P().OnLButtonDown(audio.x + 3, cy);
  P().OnMouseMove(audio.x + audio.width + 40, cy);
  P().OnLButtonUp(audio.x + audio.width + 40, cy);
  LRunLoopPumpEvents();
  EXPECT_TRUE(window.commands.empty());
  // A disabled button looks disabled and still posts.
  toolbar.EnableButton(12, false);
  EXPECT_FALSE(toolbar.IsButtonEnabled(12));
  P().OnLButtonDown(audio.x + 3, cy);
  P().OnLButtonUp(audio.x + 3, cy);
  EXPECT_EQ(Commands(1), std::vector<uint32_t>({12}));
}

TEST_F(Fixture, PaintsTabsAndButtonRow) {
  QImage image(1200, toolbar.GetHeight(), QImage::Format_ARGB32);
  image.fill(Qt::magenta);
  {
    QPainter painter(&image);
    P().Paint(painter, LRectangle(0, 0, 1200, toolbar.GetHeight()));
  }
  EXPECT_EQ(QColor(image.pixel(1190, 2)), QColor(48, 48, 48)) << "tab row";
  EXPECT_EQ(QColor(image.pixel(1190, toolbar.GetHeight() - 1)), QColor(0, 0, 0)) << "bottom line";
  // The selected tab's fill.
  const LTabbedToolBarTab& home = P().tabs[1];
  EXPECT_EQ(QColor(image.pixel(home.x + 4, 20)), QColor(75, 75, 75));
}
