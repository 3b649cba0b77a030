// The scheduled-task editor's checks and writes, without its window.
#include "app/options/schedule_editor.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "app/options/schedule_units.h"
#include "core/testing/test_support.h"

namespace {

// Runs the editor's validation, overlap, limit, save and activation functions against a temporary
// store, with the clock fixed at noon of kDay and the unit commands sent to a fake runner. Each
// test gets its own home folder and store, so records and unit files can be looked up on disk. The
// second test is one long sequence: the record it saves first is the one that the later overlap,
// activation and reload steps work on.
constexpr int64_t kDay = 1796083200;  // 2026-12-01 00:00 UTC, a Tuesday

class ScheduleEditorTest : public ::testing::Test {
 protected:
  void SetUp() override {
    movra_testing::MakeFreshHome("movra-schedule-editor");
    // Times of day and weekdays are taken in the local zone. With UTC, kDay plus a number of hours
    // is also that hour on the local clock, and tzset makes the C library notice the changed
    // variable.
    setenv("TZ", "UTC", 1);
    tzset();
    folder = movra_testing::MakeTempFolder("movra-schedule-editor-store");
    store = LFileStoreDataStoreAppFolder(folder.c_str());
    ScheduleUnitsSetRunner(&fake);
  }
  void TearDown() override {
    // The runner is a member of this fixture, so its address is withdrawn before the fixture goes
    // away.
    ScheduleUnitsSetRunner(nullptr);
    movra_testing::RemoveTree(folder);
  }
  static ScheduleTaskTimes Times(const char* title, int32_t runType, int64_t start, int64_t end, int weekDays = 0) {
    ScheduleTaskTimes times;
    snprintf(times.title, sizeof times.title, "%s", title);
    times.runType = runType;
    times.start = start;
    times.end = end;
    times.weekDays = uint8_t(weekDays);
    return times;
  }
  std::string folder;
  LFileStoreDataStoreAppFolder store;
  LScheduleFixedClock clock{kDay + 12 * 3600};
  LScheduleFakeRunner fake;
};

TEST_F(ScheduleEditorTest, Validation) {
  const int64_t now = kDay + 12 * 3600;
  // The third case passes although both of its times lie before now: the test for a past start
  // applies to one-time tasks only.
  const struct {
    ScheduleTaskTimes times;
    int control;
    const char* message;
  } cases[] = {
      {Times("  ", ScheduleRunDaily, now, now + 60), kScheduleEditName, "Name must not be empty"},
      {Times("a", ScheduleRunOnce, now - 1, now + 60), kScheduleEditStartTime, "Start time must not be in the past"},
      {Times("a", ScheduleRunDaily, now - 3600, now - 60), 0, ""},
      {Times("a", ScheduleRunOnce, now + 60, now + 30), kScheduleEditEndTime, "End time must be after start time"},
      {Times("a", ScheduleRunOnce, now + 60, now + 60), kScheduleEditEndTime,
       "End time must not be the same as start time"},
      {Times("a", ScheduleRunWeekly, now, now + 60, 0), kScheduleEditSunday, "At least one day must be selected"},
      {Times(" a ", ScheduleRunWeekly, now, now + 60, 0x02), 0, ""},
  };
  // Copied for each case because validation trims the title in place and the table is const.
  for (auto c : cases) {
    SCOPED_TRACE(c.message);
    ScheduleTaskFailure failure;
    EXPECT_EQ(ScheduleTaskValidate(c.times, &failure, clock), c.control == 0);
    EXPECT_EQ(failure.control, c.control);
    EXPECT_EQ(failure.message, c.message);
  }
}

TEST_F(ScheduleEditorTest, SaveOverlapLimitAndUnits) {
  std::string name;
  ScheduleTaskFailure failure;
  // Both times carry the same date, so the end lies before the start: a window from 22:00 to
  // 02:00. 0x22 has bits 1 and 5 set, Monday and Friday when Sunday is bit 0.
  ScheduleTaskTimes first = Times("Night/shift", ScheduleRunWeekly, kDay + 22 * 3600, kDay + 2 * 3600, 0x22);
  ASSERT_TRUE(ScheduleTaskSave(store, &name, first, &failure, clock));
  EXPECT_EQ(name, "Nightshift");
  std::string again;
  // An empty record name asks for a new task, so the same title now collides with the record saved
  // above.
  EXPECT_FALSE(ScheduleTaskSave(store, &again, first, &failure, clock));
  EXPECT_EQ(failure.control, kScheduleEditName);

  // A daily task of the same hours overlaps; editing the task itself does not.
  ScheduleTaskTimes daily = Times("other", ScheduleRunDaily, kDay + 23 * 3600, kDay + 3600);
  EXPECT_FALSE(ScheduleTaskCheckOverlap(store, "", daily, &failure, clock));
  EXPECT_EQ(failure.message, "This recording has start or end time that overlaps recording \"Nightshift\".");
  EXPECT_TRUE(ScheduleTaskCheckOverlap(store, name.c_str(), first, &failure, clock));

  std::string question;
  // The window lasts four hours. That is more than the limit of 3600000 ms, while 14400000 ms
  // equals it exactly and raises no question.
  EXPECT_TRUE(ScheduleTaskNeedsLimitQuestion(first, true, true, 3600000, &question, clock));
  EXPECT_NE(question.find("stopped after 01:00:00 duration"), std::string::npos) << question;
  EXPECT_FALSE(ScheduleTaskNeedsLimitQuestion(first, true, false, 3600000, &question, clock));
  EXPECT_FALSE(ScheduleTaskNeedsLimitQuestion(first, true, true, 14400000, &question, clock));

  // Active: the weekly calendar of its days; inactive: no units.
  ScheduleTaskApplyActive(store, name, first, true, clock);
  const std::string timer = ScheduleUnitFolder() + "/" + ScheduleUnitBaseName(name) + ".timer";
  // The timer fires one minute before the 22:00 start.
  EXPECT_NE(movra_testing::ReadFile(timer).find("OnCalendar=Mon,Fri *-*-* 21:59:00\n"), std::string::npos);
  LFileStoreDataRecord record;
  ASSERT_TRUE(store.OpenRecord(record, name.c_str()));
  EXPECT_EQ(record.GetInt("Active", 0), 1);
  record.Close();
  ScheduleTaskApplyActive(store, name, first, false, clock);
  EXPECT_NE(access(timer.c_str(), F_OK), 0);
  ASSERT_TRUE(store.OpenRecord(record, name.c_str()));
  // The default is the opposite of the expected value, so a missing entry cannot pass for a stored
  // one.
  EXPECT_EQ(record.GetInt("Active", 1), 0);
  EXPECT_EQ(GetScheduleRunType(record), ScheduleRunWeekly);
  EXPECT_EQ(record.GetInt("WeekDays", 0), 0x22);
}

}  // namespace
