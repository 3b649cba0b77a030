#include <gtest/gtest.h>

#include <sys/stat.h>
#include <time.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <string>
#include <thread>

#include "core/testing/test_support.h"
#include "gui/controls/controls.h"
#include "gui/window/window_test_app.h"

namespace {

class DateLinkTest : public ::testing::Test {
 protected:
  void SetUp() override {
    LTestApp();
    ASSERT_TRUE(window.CreateDialogWindow(400, 300));
    window.ShowModeless(nullptr, 2, true);
    LTestRunUntil([&] { return window.Count(kLCommandReady) > 0; }, 2000);
    window.commands.clear();
  }
  void TearDown() override { window.Destroy(); }
  LTestCommandRecorder<LWindow> window;
};

TEST_F(DateLinkTest, TimeOfDayIsLocalTime) {
  // The picker works in the zone of TZ, as the desktop gives it.
  const char* saved = getenv("TZ");
  const std::string previous = saved ? saved : "";
  setenv("TZ", "Europe/Berlin", 1);
  tzset();
  const int flags = 8;
  window.CreateDateTime(10, &flags);
  window.SetDateTimeTimeOnly(10);
  const int seconds = 3725;
  window.SetTimeOfDay(10, &seconds);
  EXPECT_TRUE(window.commands.empty());  // set by the program: no DateChange
  auto* picker = static_cast<LCocoaDateTimeImpl*>(window.GetControlView(10));
  const long long epoch = picker->dateTime().toSecsSinceEpoch();
  const std::string shown = movra_testing::ReadCommand(
      "TZ=Europe/Berlin /usr/bin/python3 -c 'import datetime,sys; "
      "print(datetime.datetime.fromtimestamp(int(sys.argv[1])).strftime(\"%H:%M:%S\"))' " +
      std::to_string(epoch));
  EXPECT_EQ(shown, "01:02:05\n");
  EXPECT_EQ(picker->text().toStdString(), "01:02:05");

  // Date and time come from two pickers and combine in local time.
  window.CreateDateTime(11, &flags);
  window.SetDateTimeDateOnly(11);
  const int64_t instant = 1700000000;  // 2023-11-14 23:13:20 in Berlin
  window.SetDateTime(11, 10, &instant);
  EXPECT_EQ(window.GetDateTime(11, 10), instant);
  EXPECT_TRUE(window.commands.empty());
  LViewSetCommand(picker, LControlCommandKey::DateChange, 500);
  picker->setFocus();
  picker->setCurrentSection(QDateTimeEdit::HourSection);
  picker->stepBy(-1);  // the user's change (23 h to 22 h)
  ASSERT_FALSE(window.commands.empty());
  EXPECT_EQ(window.commands[0], 500u);
  if (saved) {
    setenv("TZ", previous.c_str(), 1);
  } else {
    unsetenv("TZ");
  }
  tzset();
}

TEST_F(DateLinkTest, HyperlinkOpensItsUrlThroughTheDesktopHandler) {
  // A stand-in for the desktop's URL handler records its arguments.
  const std::string folder = movra_testing::MakeTempFolder("movra-link");
  const std::string record = folder + "/argv";
  {
    std::ofstream script(folder + "/xdg-open");
    script << "#!/bin/sh\nprintf '%s\\0' \"$@\" > '" << record << ".tmp'\nmv '" << record << ".tmp' '" << record
           << "'\n";
  }
  chmod((folder + "/xdg-open").c_str(), 0755);
  const std::string path = getenv("PATH") ? getenv("PATH") : "";
  setenv("PATH", (folder + ":" + path).c_str(), 1);

  const char* url = "https://example.com/a b;$(touch x)";
  window.CreateHyperLinkAligned(20, "Web site", url, 0, 10, 10, 200);
  QWidget* link = window.GetControlView(20);
  QTest::mouseClick(link, Qt::LeftButton, Qt::NoModifier, QPoint(5, 5));
  for (int i = 0; i < 1000 && access(record.c_str(), F_OK) != 0; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  const std::string recorded = movra_testing::ReadFile(record);
  // Exactly one argument, the URL as escaped for a URL, never through a shell.
  ASSERT_FALSE(recorded.empty());
  EXPECT_EQ(std::count(recorded.begin(), recorded.end(), '\0'), 1);
  EXPECT_EQ(recorded, std::string(static_cast<LCocoaHyperLinkImpl*>(link)->url()) + '\0');
  EXPECT_EQ(access((folder + "/x").c_str(), F_OK), -1);
  EXPECT_TRUE(window.commands.empty());

  // Without a URL the link sends its id; a disabled link sends nothing.
  window.ClearHyperLinkURL(20);
  QTest::mouseClick(link, Qt::LeftButton, Qt::NoModifier, QPoint(5, 5));
  ASSERT_EQ(window.commands.size(), 1u);
  EXPECT_EQ(window.commands[0], 20u);
  static_cast<LCocoaHyperLinkImpl*>(link)->setLinkEnabled(false);
  QTest::mouseClick(link, Qt::LeftButton, Qt::NoModifier, QPoint(5, 5));
  EXPECT_EQ(window.commands.size(), 1u);
  setenv("PATH", path.c_str(), 1);
  movra_testing::RemoveTree(folder);
}

TEST_F(DateLinkTest, HyperlinkColours) {
  auto* link = static_cast<LCocoaHyperLinkImpl*>(window.CreateHyperLink(30, "Link"));
  EXPECT_EQ(link->linkColour(), QColor(141, 178, 229));  // the dark window's link colour
  link->setLinkEnabled(true);                           // already enabled: untouched
  EXPECT_EQ(link->linkColour(), QColor(141, 178, 229));
  link->setLinkEnabled(false);
  EXPECT_EQ(link->linkColour(), QColor(160, 160, 160));
}

}  // namespace
