// test-labels: x11
// The recording area panel on the test X server: the list of recent
// choices with real windows of another application (terminals), displays
// from an injected monitor list, and the window-not-found path.
#include "app/panels/recording_area_panel.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QFontMetrics>
#include <QProcess>
#include <QScreen>
#include <QWidget>
#include <cstring>
#include <string>
#include <vector>

#include "app/options/app_settings.h"
#include "core/os/display.h"
#include "core/settings/settings.h"
#include "core/testing/test_support.h"
#include "gui/window/window_test_app.h"
#include "media/video/screen_geometry.h"
#include "media/video/window_list.h"

namespace {

class HostWindow : public LDialog {};

// Each test starts from an empty home, so the list of recent choices begins with no entries and
// the counts below can be exact. The callbacks given to the panel record into changes and boxes,
// which the tests then read instead of watching the screen.
class RecordingAreaPanelTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The application comes first because widgets cannot be created without it. The fresh home
    // comes before the first settings write, otherwise entries of an earlier test would be counted
    // here.
    LTestApp("xcb");
    movra_testing::MakeFreshHome("movra-area-panel");
    LSettingSetDomain(kLSettingApplicationDomain);
    ASSERT_TRUE(LUserSettingSetString("Settings", "CaptureMonitor", "1"));
    ASSERT_TRUE(LUserSettingSetString("Software", "SVar", "MOVRANg7coffMOVRAHotbuttoneffectsoffB4mx"));
    ASSERT_TRUE(host.CreateResizableWindow(1200, 300));
    host.Show(true);
    RecordingAreaPanelActions actions;
    // The callbacks hold a pointer to the fixture, so the panel has to be destroyed before changes
    // and boxes go; TearDown does this.
    actions.areaChanged = [this](int detail) { changes.push_back(detail); };
    actions.showMessage = [this](const char* text, const char* title, const char*) {
      boxes.push_back(std::string(title) + ": " + text);
    };
    panel.CreateInParent(&host, actions);
    panel.SetPanelRect(0, 0, 1200, panel.GetPreferredHeight());
  }
  void TearDown() override {
    // The monitor source is set outside the fixture and would outlast it, so it is cleared here,
    // where a failed assertion in the test cannot skip it.
    LDisplaySetMonitorSource(nullptr);
    panel.DestroyPanel();
    host.Destroy();
    // Killing a terminal that a test has already ended does nothing, so the list needs no
    // bookkeeping. Waiting before the delete keeps QProcess from being destroyed while its process
    // still runs.
    for (QProcess* term : terms) {
      term->kill();
      term->waitForFinished();
      delete term;
    }
  }
  // A terminal of another application with the title; its window number.
  int32_t StartTerminal(const char* title) {
    auto* term = new QProcess;
    // Stored before the start, so TearDown also releases a terminal that failed to start or never
    // showed its window.
    terms.push_back(term);
    // The class becomes the owner part of the labels checked below. Running sleep instead of a
    // shell keeps a prompt from changing the title, and it closes the window after 60 seconds,
    // which bounds how long a test may use it.
    term->start("xterm", {"-class", "MovraAreaTerm", "-T", title, "-geometry", "40x8+60+60", "-e", "sleep", "60"});
    EXPECT_TRUE(term->waitForStarted());
    int32_t number = 0;
    // The window appears some time after the process starts, so the list is polled. The lambda
    // stores the number as it tests it; on a timeout the expectation fails and 0 is returned.
    EXPECT_TRUE(LTestRunUntil([&] { return (number = Find(title)) != 0; })) << title;
    return number;
  }
  // Compares whole titles and returns the first match. 0 stands for no such window, which the
  // waiting loops rely on both for appearing and for vanishing.
  static int32_t Find(const char* title) {
    for (const LWindowListEntry& entry : LGetOnScreenWindows())
      if (strcmp(entry.windowName, title) == 0) return entry.number;
    return 0;
  }
  // Entries are numbered from 1, newest first. A missing entry reads as an empty string, which is
  // how a removed one is recognised.
  static std::string Entry(int i) {
    char key[32], text[260];
    snprintf(key, sizeof(key), "Item %d", i);
    _LUserSettingGetString("Selections", key, "", text);
    return text;
  }
  static int Count() { return LUserSettingGetInt("Selections", "Count", 0); }
  // A rectangle chosen as a drawing stores it.
  void ChooseRect(int left, int top, int width, int height) {
    const LRectangle r(left, top, left + width, top + height);
    SettingsSetScreenCaptureRect(&r);
    // Clears a window chosen earlier; without this the current selection could still be that
    // window and not the rectangle.
    ASSERT_TRUE(LUserSettingSetString("Settings", "ScreenCaptureWindowID", "0"));
    panel.UpdateSelectionText();
    panel.AddCurrentSelection();
  }
  // The text holds width and height, not the right and bottom edges: a display from 1280 to 3200
  // reads as "1280,0; 1920 x 1080".
  static std::string RectText(int left, int top, int width, int height) {
    char text[100];
    snprintf(text, sizeof(text), "Selected Area: %d,%d; %d x %d", left, top, width, height);
    return text;
  }

  HostWindow host;
  RecordingAreaSelectPanel panel;
  std::vector<QProcess*> terms;
  std::vector<int> changes;
  std::vector<std::string> boxes;
};

TEST_F(RecordingAreaPanelTest, TheSameWindowTwiceLeavesOneEntryOnTop) {
  const int32_t number = StartTerminal("area probe one");
  panel.ApplyChosenWindow(number);
  EXPECT_EQ(LUserSettingGetInt("Settings", "ScreenCaptureWindowID", 0), number);
  const std::string first = Entry(1);
  EXPECT_NE(first.find("kCGWindowName=area probe one"), std::string::npos) << first;
  ChooseRect(10, 20, 300, 200);
  EXPECT_EQ(Entry(1), RectText(10, 20, 300, 200));
  // The list was rectangle, window. Choosing the window again moves its entry up instead of adding
  // a third, so the count stays 2 and the rectangle slides to second place.
  panel.ApplyChosenWindow(number);
  EXPECT_EQ(Count(), 2);
  EXPECT_EQ(Entry(1), first);
  EXPECT_EQ(Entry(2), RectText(10, 20, 300, 200));
  EXPECT_EQ(changes.back(), 2);
  std::string label;
  EXPECT_EQ(panel.GetSelectionLabel("Item 1", Entry(1).c_str(), label), number);
  EXPECT_EQ(label, "MovraAreaTerm - area probe one");
}

TEST_F(RecordingAreaPanelTest, TheEleventhChoiceDropsTheOldest) {
  for (int i = 1; i <= 11; ++i) ChooseRect(2 * i, 0, 100, 100);
  EXPECT_EQ(Count(), 10);
  // The lefts run 2, 4, ... 22 and the one with 2 falls off. Entry k then has left 24 - 2k: 22 for
  // the first, 4 for the tenth, 18 for the third.
  EXPECT_EQ(Entry(1), RectText(22, 0, 100, 100));
  EXPECT_EQ(Entry(10), RectText(4, 0, 100, 100));
  // Choosing entry 3 applies it as it stood.
  panel.OnCommand(kAreaCmdPreviousFirst + 2, 0);
  LRectangle stored;
  SettingsGetScreenCaptureRect(&stored);
  EXPECT_EQ(stored.left, 18);
  EXPECT_EQ(stored.GetWidth(), 100);
  EXPECT_EQ(changes.back(), 1);
}

TEST_F(RecordingAreaPanelTest, AWindowWhoseTitleChangedIsStoredWithTheNewTitle) {
  const int32_t number = StartTerminal("old title");
  panel.ApplyChosenWindow(number);
  LTestXdotool("set_window --name 'new title' " + std::to_string(number));
  // The title change reaches the window list with a delay. The number must stay the same, since it
  // ties the stored entry to the window.
  ASSERT_TRUE(LTestRunUntil([&] { return Find("new title") == number; }));
  ChooseRect(0, 0, 200, 100);
  EXPECT_EQ(Count(), 2);
  // The window is not chosen again. Its stored entry takes the new title while the rectangle is
  // being added, before the menu is built.
  EXPECT_NE(Entry(2).find("kCGWindowName=new title"), std::string::npos) << Entry(2);
  const auto items = panel.BuildPreviousSelectionsMenu();
  ASSERT_EQ(items.size(), 2u);
  EXPECT_EQ(items[1].title, "MovraAreaTerm - new title");
}

// Window entries read as "owner - title" in the list, also when the window
// is gone (then with the stored title), and a long title is shortened in
// the middle to half the screen's width.
TEST_F(RecordingAreaPanelTest, WindowEntriesShowOwnerAndTitleShortenedToFit) {
  const std::string longTitle = "long " + std::string(300, 'x') + " end";
  const int32_t number = StartTerminal(longTitle.substr(0, 200).c_str());
  panel.ApplyChosenWindow(number);
  // These entries are written past the panel, so Count has to be raised by hand as well. The first
  // names a window this test never opened, so its label has to come from the stored text.
  ASSERT_TRUE(LUserSettingSetString("Selections", "Item 2",
                                    "kCGWindowNumber=16777226,kCGWindowOwnerName=XClock,kCGWindowName=xclock"));
  ASSERT_TRUE(LUserSettingSetString("Selections", "Item 3", "Selected Area: 1,2; 30 x 40"));
  ASSERT_TRUE(LUserSettingSetString("Selections", "Count", "3"));
  const auto items = panel.BuildPreviousSelectionsMenu();
  ASSERT_EQ(items.size(), 3u);
  const QString first = QString::fromStdString(items[0].title);
  EXPECT_TRUE(first.startsWith("MovraAreaTerm - long xxx")) << items[0].title;
  EXPECT_TRUE(first.contains(QChar(0x2026))) << items[0].title;
  const int half = QGuiApplication::primaryScreen()->availableGeometry().width() / 2;
  // Measured in the menu's own font, because the limit is a width in pixels and not a number of
  // characters.
  EXPECT_LE(QFontMetrics(QApplication::font("QMenu")).horizontalAdvance(first), half);
  EXPECT_EQ(items[1].title, "XClock - xclock");
  EXPECT_EQ(items[2].title, "Selected Area: 1,2; 30 x 40");
  // Short enough: the whole label.
  EXPECT_EQ(panel.GetSelectionMenuTitle(nullptr, "kCGWindowNumber=5,kCGWindowOwnerName=A,kCGWindowName=b"), "A - b");
}

TEST_F(RecordingAreaPanelTest, AClosedWindowsEntryIsReportedAndRemoved) {
  const int32_t number = StartTerminal("short lived");
  // The rectangle goes first so that the window ends up as entry 1, which is index 0 for
  // ApplyPreviousSelection.
  ChooseRect(0, 0, 200, 100);
  panel.ApplyChosenWindow(number);
  ASSERT_EQ(Count(), 2);
  terms.back()->kill();
  terms.back()->waitForFinished();
  ASSERT_TRUE(LTestRunUntil([&] { return Find("short lived") == 0; }));
  panel.ApplyPreviousSelection(0);
  ASSERT_EQ(boxes.size(), 1u);
  // rfind with position 0 compares at the start alone, so this checks the beginning of the message
  // and leaves the window number open.
  EXPECT_EQ(boxes[0].rfind("Window Not Found: Window \"kCGWindowNumber=", 0), 0u) << boxes[0];
  // The dead entry is gone and not put back; the reset applied the
  // full-screen reference.
  EXPECT_EQ(Count(), 1);
  EXPECT_EQ(Entry(1), RectText(0, 0, 200, 100));
  EXPECT_EQ(Entry(2), "");
  LRectangle stored;
  SettingsGetScreenCaptureRect(&stored);
  EXPECT_EQ(stored.GetWidth(), panel.GetFullScreenRect().GetWidth());
}

TEST_F(RecordingAreaPanelTest, DisplaysComeFromTheMonitorListAndSelectTheirOwnRectangle) {
  LDisplaySetMonitorSource([] {
    std::vector<LDisplayMonitor> monitors(2);
    monitors[0].frame = LRectangle(0, 0, 1280, 1024);
    monitors[0].primary = true;
    snprintf(monitors[0].name, sizeof(monitors[0].name), "Left Screen");
    monitors[1].frame = LRectangle(1280, 0, 3200, 1080);
    snprintf(monitors[1].name, sizeof(monitors[1].name), "Right Screen");
    return monitors;
  });
  const auto displays = panel.BuildDisplayMenu();
  ASSERT_EQ(displays.size(), 2u);
  EXPECT_EQ(displays[0].title, "1280 x 1024 Primary Monitor (Left Screen)");
  EXPECT_EQ(displays[1].title, "1920 x 1080 Secondary Monitor (Right Screen)");
  // With no choices yet the previous-selections menu offers the displays;
  // the second display's item selects that display.
  const auto items = panel.BuildPreviousSelectionsMenu();
  ASSERT_EQ(items.size(), 3u);
  // The virtual desktop encloses both monitors: 0 to 3200 across, and the taller height of 1080.
  // It takes index 0, so display 2 is at index 2.
  EXPECT_EQ(items[0].title, "3200 x 1080 Virtual Desktop");
  EXPECT_EQ(items[2].title, "1920 x 1080 Secondary monitor");
  panel.OnCommand(uint32_t(items[2].command), 0);
  LRectangle stored;
  SettingsGetScreenCaptureRect(&stored);
  EXPECT_EQ(stored.left, 1280);
  EXPECT_EQ(stored.right, 3200);
  EXPECT_EQ(LUserSettingGetInt("Settings", "CaptureMonitor", 0), 2);
  EXPECT_EQ(Entry(1), RectText(1280, 0, 1920, 1080));
  // The display menu's item of display 1.
  panel.OnCommand(kAreaCmdDisplayFirst + 1, 0);
  SettingsGetScreenCaptureRect(&stored);
  EXPECT_EQ(stored.right, 1280);
  EXPECT_EQ(Count(), 2);
}

}  // namespace
