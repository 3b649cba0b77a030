// Rows of the scheduler page over a task store, and deleting tasks with
// their timer units (through the recording systemctl fake).
#include "app/options/schedule_list.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "app/options/schedule_units.h"
#include "core/testing/test_support.h"

namespace {

// Fills the scheduler rows from a temporary store and checks their texts, the retiring of expired
// tasks and deletion by position. Save builds a complete task, record and timer units together,
// and HasUnits later tells whether the timer file is still there. The clock stands at noon, which
// decides which one-time tasks count as over. Rows are looked up by name or through their record
// names, because the tests do not rely on the order in which the store lists them.
class ScheduleListTest : public ::testing::Test {
 protected:
  void SetUp() override {
    movra_testing::MakeFreshHome("movra-schedule-list");
    setenv("TZ", "UTC", 1);
    // The rows show times in the local format, so the locale is fixed along with the zone to get
    // texts such as 22:00:00.
    setenv("LC_ALL", "C.UTF-8", 1);
    tzset();
    folder = movra_testing::MakeTempFolder("movra-schedule-list-store");
    store = LFileStoreDataStoreAppFolder(folder.c_str());
    ScheduleUnitsSetRunner(&fake);
  }
  void TearDown() override {
    ScheduleUnitsSetRunner(nullptr);
    movra_testing::RemoveTree(folder);
  }
  // The units are installed from the same run type, days and start that went into the record. A
  // failed ASSERT leaves only this helper, not the test that called it.
  void Save(const char* name, int32_t runType, int64_t start, int64_t end, int weekDays) {
    LFileStoreDataRecord record;
    store.NewRecord(record, name);
    ScheduleTaskTimes times;
    times.runType = runType;
    times.start = start;
    times.end = end;
    times.weekDays = uint8_t(weekDays);
    SaveScheduleTimes(record, times, clock);
    record.SetString("Title", name);
    record.SetString("SourceName", "Screen");
    ASSERT_TRUE(record.Save());
    LaunchAgentCalendar calendar;
    int64_t launch = 0;
    ScheduleTaskLaunchCalendar(runType, weekDays, start, &calendar, &launch, clock);
    ASSERT_TRUE(ScheduleAgentInstall(calendar, name, ScheduleGetProgramPath().c_str(), "-schedule", launch, clock));
  }
  bool HasUnits(const char* name) const {
    return access((ScheduleUnitFolder() + "/" + ScheduleUnitBaseName(name) + ".timer").c_str(), F_OK) == 0;
  }
  static constexpr int64_t kNow = 1796083200;  // 2026-12-01 00:00 UTC, a Tuesday
  std::string folder;
  LFileStoreDataStoreAppFolder store;
  LScheduleFixedClock clock{kNow + 12 * 3600};
  LScheduleFakeRunner fake;
};

TEST_F(ScheduleListTest, RowTextsAndExpiredTasks) {
  Save("weekly", ScheduleRunWeekly, kNow + 22 * 3600, kNow + 2 * 3600, 0x22);
  Save("daily", ScheduleRunDaily, kNow + 9 * 3600, kNow + 10 * 3600, 0);
  // This window ended at 09:00, three hours before the clock's noon, so filling the rows retires
  // it. The daily task's window is over for today as well, but only one-time tasks expire.
  Save("past", ScheduleRunOnce, kNow + 8 * 3600, kNow + 9 * 3600, 0);
  // The end has 30 extra seconds so that the seconds show up in both the end text and the
  // duration.
  Save("future", ScheduleRunOnce, kNow + 86400 + 8 * 3600, kNow + 86400 + 9 * 3600 + 30, 0);
  const std::vector<ScheduleListRow> rows = ScheduleListFill(store, false, clock);
  ASSERT_EQ(rows.size(), 4u);
  // The checks in the loop depend on names; the count makes sure that all four rows were visited.
  int seen = 0;
  for (const ScheduleListRow& row : rows) {
    SCOPED_TRACE(row.name);
    if (row.name == "weekly") {
      EXPECT_EQ(row.start, "22:00:00 (Monday, Friday)");
      EXPECT_EQ(row.end, "02:00:00 (day after)");
      EXPECT_EQ(row.duration, "04:00:00");
      EXPECT_EQ(row.status, "Active");
      EXPECT_EQ(row.source, "Screen");
    } else if (row.name == "daily") {
      EXPECT_EQ(row.start, "Everyday 09:00:00");
      EXPECT_EQ(row.end, "Everyday 10:00:00");
    } else if (row.name == "past") {
      EXPECT_EQ(row.start, "2026-12-01 08:00:00");
      EXPECT_EQ(row.status, "Inactive");
    } else if (row.name == "future") {
      EXPECT_EQ(row.end, "2026-12-02 09:00:30");
      EXPECT_EQ(row.status, "Active");
      EXPECT_EQ(row.duration, "01:00:30");
    }
    seen++;
  }
  EXPECT_EQ(seen, 4);
  LFileStoreDataRecord past;
  ASSERT_TRUE(store.OpenRecord(past, "past"));
  // With a default of 1, only a stored 0 can satisfy this.
  EXPECT_EQ(past.GetInt("Active", 1), 0);
  EXPECT_FALSE(HasUnits("past"));
  EXPECT_TRUE(HasUnits("future"));
  // The pause wording.
  for (const ScheduleListRow& row : ScheduleListFill(store, true, clock))
    if (row.name == "past") {
      EXPECT_EQ(row.status, "Paused");
    }
  // A one-time task in progress cannot be edited.
  ScheduleListRow running;
  running.runType = ScheduleRunOnce;
  running.startTime = clock.Now() - 10;
  running.endTime = clock.Now() + 10;
  EXPECT_FALSE(ScheduleListCanEdit(running, clock));
  // The same times on a daily task do not block editing, since its window comes back every day.
  running.runType = ScheduleRunDaily;
  EXPECT_TRUE(ScheduleListCanEdit(running, clock));
}

TEST_F(ScheduleListTest, DeletingThreeTasksRemovesTheirRecordsAndUnits) {
  const char* names[] = {"a", "b", "c", "d", "e"};
  for (int i = 0; i < 5; i++) Save(names[i], ScheduleRunDaily, kNow + i * 3600, kNow + i * 3600 + 1800, 0);
  std::vector<ScheduleListRow> rows = ScheduleListFill(store, false, clock);
  ASSERT_EQ(rows.size(), 5u);
  // The names are noted before deletion, since afterwards the positions refer to other records.
  const std::vector<std::string> doomed = {rows[0].recordName, rows[2].recordName, rows[4].recordName};
  // Positions with gaps between them: if records were deleted one by one while counting, removing
  // position 0 would shift the rest and positions 2 and 4 would hit the wrong tasks.
  EXPECT_EQ(ScheduleListDelete(store, {0, 2, 4}), 3);
  for (const std::string& name : doomed) {
    EXPECT_FALSE(store.RecordExists(name.c_str())) << name;
    EXPECT_FALSE(HasUnits(name.c_str())) << name;
  }
  rows = ScheduleListFill(store, false, clock);
  ASSERT_EQ(rows.size(), 2u);
  for (const ScheduleListRow& row : rows) {
    EXPECT_TRUE(HasUnits(row.recordName.c_str()));
    LFileStoreDataRecord record;
    ASSERT_TRUE(store.OpenRecord(record, row.recordName.c_str()));
    char title[260];
    // Save writes the record name as the title too, and the empty default cannot match it.
    record.GetString("Title", "", title);
    EXPECT_EQ(row.name, title);
  }
}

}  // namespace
