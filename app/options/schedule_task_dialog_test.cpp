// The scheduled-task editor (offscreen Qt) over a task store, with the
// recording systemctl fake.
#include "app/options/schedule_task_dialog.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "app/options/schedule_units.h"
#include "core/settings/settings.h"
#include "core/testing/test_support.h"
#include "gui/window/window_test_app.h"

namespace {

// The seconds are exactly zero, so a start one second earlier, 14:36:59, is already in the past,
// and the next full hour is 15:00. Expected values below are worked out from this moment.
constexpr int64_t kNow = 1796083200 + 14 * 3600 + 37 * 60;  // 2026-12-01 14:37 UTC, a Tuesday

// Gives each test a newly made home, its own task store and a clock fixed at kNow, so that names
// and times can be written out in the expectations. Only the systemctl call is replaced: saving a
// task still writes real unit files below ScheduleUnitFolder(), which lets a test read the timer
// back.
class ScheduleTaskDialogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    LTestApp();
    movra_testing::MakeFreshHome("movra-schedule-dialog");
    setenv("TZ", "UTC", 1);
    // Makes the C library take up the changed TZ, so that times typed into the dialog mean UTC, as
    // kNow assumes.
    tzset();
    LSettingSetDomain(kLSettingApplicationDomain);
    // New tasks start without the microphone and speakers boxes.
    EXPECT_TRUE(LUserSettingSetString("Software", "SVar", "MOVRASchedmicspeakeroff"));
    folder = movra_testing::MakeTempFolder("movra-schedule-dialog-store");
    store = LFileStoreDataStoreAppFolder(folder.c_str());
    ScheduleUnitsSetRunner(&fake);
  }
  // The units code keeps a bare pointer to fake, a member of this fixture, so it must be reset
  // before the fixture is destroyed.
  void TearDown() override {
    ScheduleUnitsSetRunner(nullptr);
    movra_testing::RemoveTree(folder);
  }
  std::string folder;
  LFileStoreDataStoreAppFolder store;
  LScheduleFixedClock clock{kNow};
  LScheduleFakeRunner fake;
};

// Covers two new tasks in one store: one accepted with its defaults, and a weekly one that is
// first refused for lack of a weekday and then corrected in the same dialog.
TEST_F(ScheduleTaskDialogTest, NewTaskWithDefaultsAndAWeeklyTaskNeedsADay) {
  ScheduleTaskDialog dialog;
  dialog.clock = &clock;
  dialog.SetRecord(&store, "");
  // The script is set up before Run, and its steps act on the dialog once the condition holds.
  // Here the only step is OK, so everything checked afterwards comes from the defaults.
  LTestScript([&] { return dialog.IsWindow(); }, {[&] { dialog.SendCommand(kLCommandOK); }});
  ASSERT_TRUE(dialog.Run(nullptr));
  EXPECT_EQ(dialog.recordName, "Scheduled_recording_2026-12-01_14-37");
  LFileStoreDataRecord record;
  ASSERT_TRUE(store.OpenRecord(record, dialog.recordName.c_str()));
  EXPECT_EQ(GetScheduleRunType(record), ScheduleRunDaily);
  // 14:37 less 37 minutes plus one hour is 15:00, the next full hour.
  EXPECT_EQ(record.GetInt64("StartTime", 0), kNow - 37 * 60 + 3600);
  char text[260];
  record.GetString("SourceName", "", text);
  EXPECT_STREQ(text, "Screen");
  record.Close();
  // The launch is 10 seconds before the 15:00 start, at 14:59:50, and the calendar text drops the
  // seconds, hence 14:59:00.
  const std::string timer = ScheduleUnitFolder() + "/" + ScheduleUnitBaseName(dialog.recordName) + ".timer";
  EXPECT_NE(movra_testing::ReadFile(timer).find("OnCalendar=*-*-* 14:59:00\n"), std::string::npos);
  char flag[260] = {};
  _LUserSettingGetString("Settings", "PromptUpdateDisabled", "", flag);
  EXPECT_STREQ(flag, "1");

  ScheduleTaskDialog weekly;
  weekly.clock = &clock;
  weekly.SetRecord(&store, "");
  // Starts at -1 so that the later comparison also fails if the second step never ran.
  int refusedAt = -1;
  LTestScript([&] { return weekly.IsWindow(); }, {
                                                     [&] {
                                                       weekly.SetEditText(ScheduleTaskDialog::kName, "weekly");
                                                       weekly.SetCheck(ScheduleTaskDialog::kDaily, false);
                                                       weekly.SetCheck(ScheduleTaskDialog::kWeekly, true);
                                                       weekly.SetEditText(ScheduleTaskDialog::kStartTime, "20:00:00");
                                                       weekly.SetEditText(ScheduleTaskDialog::kEndTime, "21:00:00");
                                                       weekly.SetCheck(ScheduleTaskDialog::kNetwork, true);
                                                       weekly.SetCheck(ScheduleTaskDialog::kScreen, false);
                                                       weekly.SendCommand(kLCommandOK);
                                                     },
                                                     [&] {
                                                       // Read at the start of the second step, after the
                                                       // first OK was refused and before the next OK can
                                                       // change lastFailure.
                                                       refusedAt = weekly.lastFailure.control;
                                                       // Day boxes follow on from kSunday, so plus one is
                                                       // Monday, stored as bit 1 of WeekDays: 0x02.
                                                       weekly.SetCheck(ScheduleTaskDialog::kSunday + 1, true);
                                                       weekly.SendCommand(kLCommandOK);
                                                     },
                                                 });
  ASSERT_TRUE(weekly.Run(nullptr));
  EXPECT_EQ(refusedAt, ScheduleTaskDialog::kSunday);
  ASSERT_TRUE(store.OpenRecord(record, "weekly"));
  EXPECT_EQ(GetScheduleRunType(record), ScheduleRunWeekly);
  EXPECT_EQ(record.GetInt("WeekDays", 0), 0x02);
  // With the screen box off and the network box on, the stored device is 1.
  EXPECT_EQ(record.GetInt("VideoDevice", 0), 1);
}

// An existing daily task is switched to a single run that starts one second before the clock. The
// dialog must refuse it, name the start time as the cause and stay open, so the script needs a
// second step to cancel it.
TEST_F(ScheduleTaskDialogTest, EditedOneTimeTaskInThePastIsRefused) {
  ScheduleTaskTimes times;
  snprintf(times.title, sizeof times.title, "task");
  times.runType = ScheduleRunDaily;
  times.start = kNow + 3600;
  times.end = kNow + 7200;
  std::string name;
  ScheduleTaskFailure failure;
  // Saved without the dialog, with an empty name as for a new task; the title "task" is what the
  // record is then opened by.
  ASSERT_TRUE(ScheduleTaskSave(store, &name, times, &failure, clock));
  ScheduleTaskDialog dialog;
  dialog.clock = &clock;
  dialog.SetRecord(&store, "task");
  // Starts as true, so the check after Run passes only if the script found the field and saw it
  // disabled.
  bool nameEnabled = true;
  LTestScript([&] { return dialog.IsWindow(); }, {
                                                     [&] {
                                                       QWidget* field =
                                                           dialog.GetControlView(ScheduleTaskDialog::kName);
                                                       nameEnabled = field && field->isEnabled();
                                                       dialog.SetCheck(ScheduleTaskDialog::kDaily, false);
                                                       dialog.SetCheck(ScheduleTaskDialog::kOnce, true);
                                                       dialog.SetEditText(ScheduleTaskDialog::kStartDate, "2026-12-01");
                                                       dialog.SetEditText(ScheduleTaskDialog::kStartTime, "14:36:59");
                                                       dialog.SendCommand(kLCommandOK);
                                                     },
                                                     [&] { dialog.SendCommand(kLCommandCancel); },
                                                 });
  EXPECT_FALSE(dialog.Run(nullptr));
  EXPECT_FALSE(nameEnabled);
  EXPECT_EQ(dialog.lastFailure.control, ScheduleTaskDialog::kStartTime);
  EXPECT_EQ(dialog.lastFailure.message, "Start time must not be in the past");
}

}  // namespace
