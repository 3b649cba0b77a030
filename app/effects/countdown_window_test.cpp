// The countdown's ticks, driven by hand.
#include "app/effects/countdown_window.h"

#include <gtest/gtest.h>

#include <QWidget>
#include <string>
#include <vector>

#include "core/settings/settings.h"
#include "core/testing/test_support.h"
#include "gui/window/window_test_app.h"

namespace {

TEST(CountdownTest, CountsDownThenReportsTheEndOnce) {
  LTestApp();
  movra_testing::MakeFreshHome("movra-countdown");
  setenv("MOVRA_SECRET_SERVICE", "0", 1);
  LSettingSetDomain(kLSettingApplicationDomain);
  // An empty setting counts from 3. 0 and -2 are shown as they are and end on their first tick,
  // since a tick ends the run when the count is below 2.
  const struct {
    const char* duration;
    std::vector<std::string> shown;  // before each tick
  } cases[] = {
      {"", {"3", "2", "1"}},
      {"1", {"1"}},
      {"0", {"0"}},
      {"-2", {"-2"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.duration);
    ASSERT_TRUE(LUserSettingSetString("Settings", "CountdownDuration", c.duration));
    QWidget parent;
    // Declared after parent, so it is destroyed first and its timer is gone before parent deletes
    // the view.
    LCountdownDlg countdown;
    int finished = 0;
    countdown.SetFinishedHandler([&] { ++finished; });
    countdown.Create(&parent);
    countdown.Layout(0, 0, 200, 97);
    countdown.Start();
    for (const std::string& number : c.shown) {
      EXPECT_EQ(countdown.GetShownNumber(), number);
      EXPECT_EQ(finished, 0);
      // Called directly: this loop does not run the event loop, so the timer armed by Start adds
      // no ticks of its own.
      countdown.Tick();
    }
    EXPECT_EQ(finished, 1);
    EXPECT_FALSE(countdown.IsRunning());
    // Stopped: further ticks do nothing; a new start counts again.
    countdown.Tick();
    EXPECT_EQ(finished, 1);
    countdown.Start();
    EXPECT_EQ(countdown.GetShownNumber(), c.shown.front());
    countdown.Close();
  }
}

TEST(CountdownTest, TheOneSecondTimerDrivesTheCount) {
  LTestApp();
  movra_testing::MakeFreshHome("movra-countdown-timer");
  setenv("MOVRA_SECRET_SERVICE", "0", 1);
  LSettingSetDomain(kLSettingApplicationDomain);
  ASSERT_TRUE(LUserSettingSetString("Settings", "CountdownDuration", "1"));
  QWidget parent;
  LCountdownDlg countdown;
  bool finished = false;
  countdown.SetFinishedHandler([&] { finished = true; });
  countdown.Create(&parent);
  countdown.Start();
  // A duration of 1 needs a single timeout, about a second after Start, so the wait normally ends
  // long before its limit.
  EXPECT_TRUE(LTestRunUntil([&] { return finished; }, 10000));
}

}  // namespace
