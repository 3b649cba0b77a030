/*
 * Checks the controls that hold a position: scroll bars, sliders, tab views, progress bars and the
 * volume slider. Most tests set a value through the window by control id, then read it back both
 * there and from the control object, since the two use different scales. The window records the
 * commands it receives, so a test can tell which moves are announced, how often and in what order.
 */
#include <gtest/gtest.h>

#include <QTabBar>

#include "gui/controls/controls.h"
#include "gui/window/window_test_app.h"

namespace {

class ValuesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    LTestApp();
    ASSERT_TRUE(window.CreateDialogWindow(400, 300));
  }
  void TearDown() override { window.Destroy(); }
  LTestCommandRecorder<LWindow> window;
};

TEST_F(ValuesTest, ScrollBarPositionsAgainstTheKnobFraction) {
  struct Case {
    int minimum, maximum, thumb, set;
    double value;
    int readBack;
  };
  // The value is (set - minimum) / (maximum - minimum - thumb). For 45 that is 45 / 90 = 0.5, and
  // for 70 in 20..120 it is 50 / 100 = 0.5. Reading back multiplies and truncates, so 13 / 90
  // comes back as 12. A position past the end is kept, as 95 / 90 shows, while one below the
  // minimum becomes 0.
  const Case cases[] = {
      {0, 100, 10, 45, 0.5, 45},           {0, 100, 10, 13, 13.0 / 90, 12},  // truncated, not rounded
      {0, 100, 10, 95, 95.0 / 90, 95},     {0, 100, 10, -5, 0, 0},
      {20, 120, 0, 70, 0.5, 70},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.set);
    auto* bar = static_cast<LCocoaScrollBarImpl*>(window.CreateHorzScrollBar(40));
    window.SetScrollBarRange(40, c.minimum, c.maximum);
    window.SetScrollBarThumbSize(40, c.thumb);
    EXPECT_DOUBLE_EQ(bar->knobProportion(), static_cast<double>(c.thumb) / (c.maximum - c.minimum));
    window.SetScrollBarPos(40, c.set);
    EXPECT_DOUBLE_EQ(bar->doubleValue(), c.value);
    EXPECT_EQ(window.GetScrollBarPos(40), c.readBack);
    // Each case creates its bar under id 40 again, so the old one must be gone before the window
    // looks that id up.
    delete bar;
  }
  // A range no larger than the thumb ignores positions.
  auto* bar = static_cast<LCocoaScrollBarImpl*>(window.CreateVertScrollBar(41));
  window.SetScrollBarRange(41, 0, 10);
  window.SetScrollBarThumbSize(41, 10);
  window.SetScrollBarPos(41, 5);
  // The travel is 10 - 0 - 10 = 0, which leaves no fraction to compute.
  EXPECT_EQ(bar->doubleValue(), 0);
}

TEST_F(ValuesTest, ScrollBarMovesSendTheirCommand) {
  auto* bar = static_cast<LCocoaScrollBarImpl*>(window.CreateHorzScrollBar(42));
  window.SetScrollBarRange(42, 0, 100);
  window.SetScrollBarThumbSize(42, 10);
  window.SetScrollBarCommand(42, 900);
  window.SetScrollBarPos(42, 30);
  EXPECT_TRUE(window.commands.empty());  // the program's own move
  // This stands for the user's own page step, which is announced once, unlike the set position
  // above.
  bar->triggerAction(QAbstractSlider::SliderPageStepAdd);
  ASSERT_EQ(window.commands.size(), 1u);
  EXPECT_EQ(window.commands[0], 900u);
  EXPECT_GT(window.GetScrollBarPos(42), 30);
}

TEST_F(ValuesTest, SliderPositions) {
  // The cell size has to be set before the slider is created, as its height comes from it: 1.29 *
  // 17 = 21.93, rounded to 22.
  window.SetCharacterMetrics(8, 17, 8, 17);
  auto* slider = static_cast<LCocoaTrackBarImpl*>(window.CreateTrackBarAt(50, "", 10, 10, 200, 0, 100));
  EXPECT_FALSE(slider->showToolTip());
  int x = 0, y = 0, w = 0, h = 0;
  window.GetControlRect(50, &x, &y, &w, &h);
  EXPECT_EQ(h, 22);  // 1.29 character cells
  window.SetTrackBarPos(50, 30);
  EXPECT_EQ(window.GetTrackBarPos(50), 30);
  slider->setDoubleValue(41.9);
  EXPECT_EQ(window.GetTrackBarPos(50), 41);

  slider->setOrientation(Qt::Vertical);
  window.SetTrackBarPos(50, 30);
  // A vertical slider stores the mirrored value, minimum + maximum - position: 0 + 100 - 30 = 70.
  // Reading mirrors it back, so callers see 30 in either orientation. With the range 10..20,
  // position 12 is stored as 18.
  EXPECT_EQ(slider->doubleValue(), 70);
  EXPECT_EQ(window.GetTrackBarPos(50), 30);
  window.SetTrackBarRange(50, 10, 20);
  window.SetTrackBarPos(50, 12);
  EXPECT_EQ(slider->doubleValue(), 18);
  EXPECT_EQ(window.GetTrackBarPos(50), 12);

  auto* tipped = static_cast<LCocoaTrackBarImpl*>(window.CreateTrackBarWithToolTip(51, "value"));
  EXPECT_TRUE(tipped->showToolTip());
  window.SetTrackBarCommand(51, 901);
  tipped->triggerAction(QAbstractSlider::SliderSingleStepAdd);
  ASSERT_EQ(window.commands.size(), 1u);
  EXPECT_EQ(window.commands[0], 901u);
}

TEST_F(ValuesTest, SliderTrackingCommands) {
  window.ShowModeless(nullptr, 2, true);
  LTestRunUntil([&] { return window.Count(kLCommandReady) > 0; }, 2000);
  auto* slider = static_cast<LCocoaTrackBarImpl*>(window.CreateTrackBarAt(52, "tip", 10, 10, 200, 0, 100));
  LViewSetCommand(slider, LControlCommandKey::TrackingBegin, 810);
  LViewSetCommand(slider, LControlCommandKey::TrackingEnd, 811);
  window.SetTrackBarCommand(52, 812);
  // The ready command was recorded while the window opened and would spoil the counts below.
  window.commands.clear();
  QTest::mouseClick(slider, Qt::LeftButton, Qt::NoModifier, QPoint(slider->width() - 5, slider->height() / 2));
  ASSERT_GE(window.commands.size(), 2u);
  EXPECT_EQ(window.commands.front(), 810u);
  EXPECT_EQ(window.commands.back(), 811u);
  // Every command between the first and the last must be the slider's own 812, hence the size less
  // the begin and end commands.
  EXPECT_EQ(window.Count(812), static_cast<int>(window.commands.size()) - 2);
  EXPECT_FALSE(slider->valueTip()->isVisible());  // hidden when the tracking ends
  window.EnableControl(52, false);
  window.commands.clear();
  QTest::mouseClick(slider, Qt::LeftButton, Qt::NoModifier, QPoint(10, slider->height() / 2));
  // A disabled slider sends nothing at all, not even the command that begins tracking.
  EXPECT_TRUE(window.commands.empty());
}

TEST_F(ValuesTest, TabClickSendsSelectingThenSelected) {
  window.ShowModeless(nullptr, 2, true);
  LTestRunUntil([&] { return window.Count(kLCommandReady) > 0; }, 2000);
  auto* tabs = static_cast<LCocoaTabViewImpl*>(window.CreateTabViewAt(61, 10, 10, 300, 200));
  const char* labels[] = {"One", "Two", nullptr};
  window.AddTabs(61, labels);
  tabs->setSelectingCmd(820);
  window.SetTabCommand(61, 821);
  window.commands.clear();
  QTabBar* bar = tabs->tabBar();
  // The click lands on the second tab, index 1. The selecting command must arrive before the
  // selected one.
  QTest::mouseClick(bar, Qt::LeftButton, Qt::NoModifier, bar->tabRect(1).center());
  EXPECT_EQ(window.GetCurrentTab(61), 1);
  ASSERT_EQ(window.commands.size(), 2u);
  EXPECT_EQ(window.commands[0], 820u);
  EXPECT_EQ(window.commands[1], 821u);
}

TEST_F(ValuesTest, TabViews) {
  window.CreateTabViewAt(60, 10, 10, 300, 200);
  window.SelectTab(60, 0);  // no tabs: nothing
  EXPECT_EQ(window.GetTabCount(60), 0);
  const char* first[] = {"C", "D", nullptr};
  window.AddTabs(60, first);
  const char* second[] = {"A", "B", nullptr};
  // A later batch goes in front of the tabs already there, so C, D followed by A, B reads ABCD.
  window.AddTabs(60, second);
  char label[260];
  std::string labels;
  for (int i = 0; i < window.GetTabCount(60); ++i) labels += window.GetTabLabel(60, i, label);
  EXPECT_EQ(labels, "ABCD");

  auto* tabs = static_cast<LCocoaTabViewImpl*>(window.GetControlView(60));
  tabs->setSelectingCmd(800);
  window.SetTabCommand(60, 801);
  const int before = window.GetCurrentTab(60);
  // An index past the end selects the last tab, 3 of 0..3. Unlike a scroll bar's position, a
  // selection made by the program still sends both commands.
  window.SelectTab(60, 99);
  EXPECT_EQ(window.GetCurrentTab(60), 3);
  ASSERT_EQ(window.commands.size(), 2u);
  EXPECT_EQ(window.commands[0], 800u);
  EXPECT_EQ(window.commands[1], 801u);
  EXPECT_NE(before, 3);
  window.RemoveAllTabs(60);
  EXPECT_EQ(window.GetTabCount(60), 0);
  // Removing from an already empty view must be harmless.
  window.RemoveAllTabs(60);
}

TEST_F(ValuesTest, ProgressBars) {
  auto* bar = static_cast<LCocoaProgressBarImpl*>(window.CreateProgressBarAt(70, 10, 10, 200));
  window.SetProgressBarPos(70, 0.5);
  // The window takes a fraction of 1 and the control holds a percentage, so 0.5 becomes 50.
  EXPECT_DOUBLE_EQ(bar->doubleValue(), 50);
  EXPECT_EQ(bar->value(), bar->maximum() / 2);
  window.SetProgressBarPos(70, 1);
  EXPECT_EQ(bar->value(), bar->maximum());
  window.StartProgressBarIndeterminate(70);
  EXPECT_TRUE(bar->isIndeterminate());
  // Qt shows a busy bar when minimum and maximum are both 0, so the real maximum has to come back
  // on stopping.
  EXPECT_EQ(bar->maximum(), 0);
  window.StopProgressBarIndeterminate(70);
  EXPECT_EQ(bar->value(), bar->maximum());
}

TEST_F(ValuesTest, VolumeSliderLayout) {
  auto* volume = new LCocoaVolumeSliderImpl({0, 0, 300, 23}, window.GetHandle());
  volume->setID(90);
  volume->initializeControl(&window, 1, 2);
  const LPointRect slider = LGetViewFramePoints(volume->slider());
  EXPECT_EQ(slider.x, 28);
  EXPECT_EQ(slider.width, 249);
  // The loud icon begins where the slider ends: 28 + 249 = 277, which leaves 23 of the 300 points.
  EXPECT_EQ(LGetViewFramePoints(volume->loudIcon()).x, 277);
  volume->setLevel(40);
  EXPECT_EQ(volume->level(), 40);
  volume->slider()->triggerAction(QAbstractSlider::SliderSingleStepAdd);
  // Setting the level sent nothing; the one command comes from the step and carries the control's
  // id.
  ASSERT_EQ(window.commands.size(), 1u);
  EXPECT_EQ(window.commands[0], 90u);
}

}  // namespace
