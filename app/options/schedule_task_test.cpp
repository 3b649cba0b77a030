// Scheduled tasks: stored form, timing tests, durations and overlaps, in UTC
// and in a zone with daylight saving time.
#include "app/options/schedule_task.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>
#include <string>

#include "core/testing/test_support.h"

namespace {

// Central European rules written out, so no zone database is needed.
constexpr const char* kDstZone = "CET-1CEST,M3.5.0,M10.5.0/3";

// Runs each test once per TZ string given at the end of the file. Expected times go through
// Local(), so the same wall-clock expectations hold in both zones although the underlying seconds
// differ.
class ScheduleTaskTest : public ::testing::TestWithParam<const char*> {
 protected:
  void SetUp() override {
    home = movra_testing::MakeFreshHome("movra-schedule-task");
    setenv("TZ", GetParam(), 1);
    // Needed after setenv so that mktime and the local time conversions use the zone of this run.
    tzset();
    folder = movra_testing::MakeTempFolder("movra-schedule-store");
    store = LFileStoreDataStoreAppFolder(folder.c_str());
  }
  void TearDown() override { movra_testing::RemoveTree(folder); }

  // Local time of a date and time in the zone under test.
  static int64_t Local(int year, int month, int day, int hour, int minute, int second) {
    // struct tm counts years from 1900 and months from 0, so 2026, 1, 14 becomes 126, 0, 14.
    struct tm fields = {};
    fields.tm_year = year - 1900;
    fields.tm_mon = month - 1;
    fields.tm_mday = day;
    fields.tm_hour = hour;
    fields.tm_min = minute;
    fields.tm_sec = second;
    // A negative value lets mktime decide from the zone's rules whether summer time applies; a
    // fixed 0 would shift the July times by an hour in kDstZone.
    fields.tm_isdst = -1;
    return mktime(&fields);
  }

  // Saves a task as the editor does, on the clock's day.
  void Save(const char* name, int32_t runType, int64_t start, int64_t end, int weekDays, const LScheduleClock& clock) {
    // Fields are set on a new record, so saving under a name used before replaces the earlier
    // times. The ASSERT below leaves only this helper when it fails; the calling test goes on.
    LFileStoreDataRecord record;
    store.NewRecord(record, name);
    ScheduleTaskTimes times;
    times.runType = runType;
    times.start = start;
    times.end = end;
    times.weekDays = uint8_t(weekDays);
    SaveScheduleTimes(record, times, clock);
    record.SetString("Title", name);
    ASSERT_TRUE(record.Save());
  }

  // Uses EXPECT because a function that returns a value cannot contain a gtest ASSERT. The helper
  // is built from the record while it is open and is returned by value.
  ScheduledTaskHelper Load(const char* name) {
    LFileStoreDataRecord record;
    EXPECT_TRUE(store.OpenRecord(record, name));
    return ScheduledTaskHelper(record);
  }

  std::string home, folder;
  LFileStoreDataStoreAppFolder store;
};

// A record without a run type must read as daily, and one without the other fields as active and
// with sound. The loop ends on weekly, which is why the record saved after it loads as weekly.
TEST_P(ScheduleTaskTest, RecordWithoutRunTypeIsDailyAndTypesRoundTrip) {
  LFileStoreDataRecord record;
  store.NewRecord(record, "plain");
  EXPECT_EQ(GetScheduleRunType(record), ScheduleRunDaily);
  for (int32_t type : {ScheduleRunOnce, ScheduleRunDaily, ScheduleRunWeekly}) {
    SetScheduleRunType(record, type);
    EXPECT_EQ(GetScheduleRunType(record), type);
  }
  ASSERT_TRUE(record.Save());
  const ScheduledTaskHelper task = Load("plain");
  EXPECT_TRUE(task.active);
  EXPECT_TRUE(task.captureSound);
  EXPECT_EQ(task.runType, ScheduleRunWeekly);
}

// Winter and summer days, so the zone's offset changes between them.
const int kDays[][3] = {{2026, 1, 14}, {2026, 7, 15}, {2026, 3, 29}, {2026, 10, 25}};

// The task is stored with dates in May but tested on other days, so only its times of day may
// count. The last two days in kDays are those on which kDstZone changes its offset, at 02:00 in
// March and 03:00 in October, after the 01:00 end.
TEST_P(ScheduleTaskTest, DailyTaskPastMidnight) {
  for (const auto& day : kDays) {
    SCOPED_TRACE(std::to_string(day[1]) + "/" + std::to_string(day[2]));
    LScheduleFixedClock clock(Local(day[0], day[1], day[2], 12, 0, 0));
    Save("night", ScheduleRunDaily, Local(2026, 5, 1, 23, 0, 0), Local(2026, 5, 2, 1, 0, 0), 0, clock);
    ScheduledTaskHelper task = Load("night");
    // Start and stop are separate questions. With device 0 the start opens one second early, at
    // 22:59:59, and with device 2 two seconds early, at 22:59:58. At 00:30 both are false: a
    // running recording goes on, but a new one is not begun after midnight. From 01:00:00 until
    // the start opens again, stop is true.
    const struct {
      int hour, minute, second;
      int videoDevice;
      bool start, stop;
    } cases[] = {
        {22, 59, 58, 0, false, true},
        {22, 59, 59, 0, true, false},
        {22, 59, 58, 2, true, false},
        // A recording started early is not stopped before its start time.
        {22, 59, 59, 2, true, false},
        {23, 30, 0, 0, true, false},
        {0, 30, 0, 0, false, false},
        {1, 0, 0, 0, false, true},
        {1, 0, 1, 0, false, true},
        {12, 0, 0, 0, false, true},
    };
    for (const auto& c : cases) {
      SCOPED_TRACE(std::to_string(c.hour) + ":" + std::to_string(c.minute) + ":" + std::to_string(c.second));
      // Set on the loaded helper alone; the stored record is not touched.
      task.videoDevice = c.videoDevice;
      clock.Set(Local(day[0], day[1], day[2], c.hour, c.minute, c.second));
      EXPECT_EQ(task.IsTimeToStart(clock), c.start);
      EXPECT_EQ(task.IsTimeToStop(clock), c.stop);
    }
    // 23:00 to 01:00 is two hours, 7200 seconds, although the end has the earlier time of day.
    EXPECT_EQ(task.GetDurationMs(clock), 7200000);
    // The table showed that 23:30 permits a start, so the false result here comes from the started
    // flag alone. It keeps a task from being started again within its own window.
    task.started = true;
    clock.Set(Local(day[0], day[1], day[2], 23, 30, 0));
    EXPECT_FALSE(task.IsTimeToStart(clock));
  }
}

// 0x22 has bits 1 and 5 set, Monday and Friday. The mask limits starting and the look-ahead, but
// stop must be true at 11:00 on all seven days, so that a recording ends whatever the day.
TEST_P(ScheduleTaskTest, WeeklyMaskGatesTheStartOnly) {
  LScheduleFixedClock clock(Local(2026, 12, 13, 9, 0, 0));
  Save("weekly", ScheduleRunWeekly, Local(2026, 12, 13, 10, 0, 0), Local(2026, 12, 13, 11, 0, 0), 0x22, clock);
  const ScheduledTaskHelper task = Load("weekly");
  // 13 December 2026 is a Sunday.
  for (int day = 0; day < 7; day++) {
    // The loop begins on a Sunday, so day is also the number of the weekday's bit in the mask.
    SCOPED_TRACE(day);
    clock.Set(Local(2026, 12, 13 + day, 10, 30, 0));
    EXPECT_EQ(task.IsTimeToStart(clock), day == 1 || day == 5);
    // Exactly five seconds before 10:00:00, which shows that the limit itself still counts as
    // within.
    clock.Set(Local(2026, 12, 13 + day, 9, 59, 55));
    EXPECT_EQ(task.IsStartingWithin(5, clock), day == 1 || day == 5);
    clock.Set(Local(2026, 12, 13 + day, 11, 0, 0));
    EXPECT_TRUE(task.IsTimeToStop(clock));
  }
}

// For a single run the date counts as well as the time: 01:00 on the start day is not the end, and
// 23:00 on the day before is not the start.
TEST_P(ScheduleTaskTest, OneTimeTaskStopsOnItsEndDay) {
  LScheduleFixedClock clock(Local(2026, 3, 1, 8, 0, 0));
  Save("once", ScheduleRunOnce, Local(2026, 3, 28, 23, 0, 0), Local(2026, 3, 29, 1, 0, 0), 0, clock);
  const ScheduledTaskHelper task = Load("once");
  clock.Set(Local(2026, 3, 28, 23, 0, 0));
  EXPECT_TRUE(task.IsTimeToStart(clock));
  clock.Set(Local(2026, 3, 28, 1, 0, 0));
  EXPECT_FALSE(task.IsTimeToStop(clock));
  clock.Set(Local(2026, 3, 29, 1, 0, 0));
  EXPECT_TRUE(task.IsTimeToStop(clock));
  clock.Set(Local(2026, 3, 27, 23, 0, 0));
  EXPECT_FALSE(task.IsTimeToStart(clock));
  // The length comes from the stored moments, not from times of day as for a daily task.
  EXPECT_EQ(task.GetDurationMs(clock), (task.endTime - task.startTime) * 1000);
}

// 30 days are 2,592,000 seconds, or 2,592,000,000 ms, which is more than the 2,147,483,647 a
// signed 32-bit integer can hold.
TEST_P(ScheduleTaskTest, DurationsAre64Bit) {
  LScheduleFixedClock clock(Local(2026, 1, 1, 8, 0, 0));
  const int64_t start = Local(2026, 1, 10, 12, 0, 0);
  Save("month", ScheduleRunOnce, start, start + 30 * 86400, 0, clock);
  EXPECT_EQ(Load("month").GetDurationMs(clock), 2592000000LL);
}

// At 14:37:12 the title carries the current minute, while the start moves on to the next full
// hour, 15:00, and the end is one hour later.
TEST_P(ScheduleTaskTest, NewTaskDefaults) {
  LScheduleFixedClock clock(Local(2024, 5, 1, 14, 37, 12));
  ScheduleTaskTimes times;
  GetNewScheduleTaskTimes(times, clock);
  EXPECT_STREQ(times.title, "Scheduled_recording_2024-05-01_14-37");
  EXPECT_EQ(times.runType, ScheduleRunDaily);
  EXPECT_EQ(times.start, Local(2024, 5, 1, 15, 0, 0));
  EXPECT_EQ(times.end, times.start + 3600);
  EXPECT_TRUE(times.active);
}

// Stores one task called "other" per case and asks whether a candidate collides with it. Run types
// are 0 once, 1 daily and 2 weekly. Single runs use absolute times (day + at(...)), the others
// seconds since midnight.
TEST_P(ScheduleTaskTest, Overlaps) {
  LScheduleFixedClock clock(Local(2026, 12, 14, 8, 0, 0));
  auto at = [](int hour, int minute) { return hour * 3600 + minute * 60; };
  // Wednesday is bit 3 of a weekday mask, so 0x08 includes this day while 0x10, Thursday, and
  // 0x02, Monday, do not.
  const int64_t day = Local(2026, 12, 16, 0, 0, 0);  // a Wednesday
  char name[260];
  struct Record {
    int32_t runType;
    int64_t start, end;
    int weekDays;
  };
  // Ends are inclusive: 08:00 to 09:00 conflicts with 09:00 to 10:00, but an end at 08:59 does
  // not. Ranges past midnight reach into the next weekday: Monday's (0x02) 23:00 to 01:00 meets
  // Tuesday's (0x04) 00:30 to 01:30.
  const struct {
    const char* what;
    Record other;
    int32_t runType;  // candidate
    int64_t start, end;
    int weekDays;
    bool conflict;
  } cases[] = {
      {"daily vs weekly", {2, at(9, 30), at(11, 0), 0x40}, 1, at(9, 0), at(10, 0), 0, true},
      {"weekly shares a day", {2, at(9, 30), at(11, 0), 0x42}, 2, at(9, 0), at(10, 0), 0x02, true},
      {"weekly on other days", {2, at(9, 30), at(11, 0), 0x40}, 2, at(9, 0), at(10, 0), 0x02, false},
      {"daily vs once touching", {0, day + at(8, 0), day + at(9, 0), 0}, 1, at(9, 0), at(10, 0), 0, true},
      {"daily vs once apart", {0, day + at(7, 0), day + at(8, 59), 0}, 1, at(9, 0), at(10, 0), 0, false},
      {"daily past midnight", {1, at(23, 0), at(1, 0), 0}, 1, at(23, 30), at(0, 30), 0, true},
      {"once past midnight vs daily", {1, at(23, 0), at(1, 0), 0}, 0, day + at(23, 30), day + at(24, 30), 0, true},
      {"daily after midnight of another", {1, at(1, 0), at(2, 0), 0}, 1, at(23, 30), at(1, 30), 0, true},
      {"weekly Monday night into Tuesday", {2, at(0, 30), at(1, 30), 0x04}, 2, at(23, 0), at(1, 0), 0x02, true},
      {"once vs once", {0, day + at(9, 0), day + at(10, 0), 0}, 0, day + at(10, 0), day + at(11, 0), 0, true},
      {"once on a day the weekly task skips",
       {2, at(9, 0), at(10, 0), 0x02},
       0,
       day + at(9, 0),
       day + at(10, 0),
       0,
       false},
      {"weekly vs once on its day", {0, day + at(9, 0), day + at(10, 0), 0}, 2, at(9, 30), at(9, 45), 0x08, true},
      {"weekly vs once on another day", {0, day + at(9, 0), day + at(10, 0), 0}, 2, at(9, 30), at(9, 45), 0x10, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Empties the store so that "other" is its only record. A conflict can then name no other
    // task, and a check told to leave out "other" must find none.
    movra_testing::RemoveTree(folder);
    mkdir(folder.c_str(), 0700);
    // Daily and weekly times are placed on the clock's day before saving. A range such as 23:00 to
    // 01:00 is thus stored with its end before its start, which has to be understood as running
    // past midnight.
    const int64_t today = clock.Now();
    if (c.other.runType == ScheduleRunOnce)
      Save("other", ScheduleRunOnce, c.other.start, c.other.end, 0, clock);
    else
      Save("other", c.other.runType, clock.AtDayTime(today, int(c.other.start)),
           clock.AtDayTime(today, int(c.other.end)), c.other.weekDays, clock);
    // Cleared for each case, because the expectation below wants an empty name when there is no
    // conflict.
    name[0] = 0;
    bool free = false;
    if (c.runType == ScheduleRunOnce)
      free = CheckScheduleOverlapOnce(store, "", c.start, c.end, name, clock);
    else if (c.runType == ScheduleRunDaily)
      free = CheckScheduleOverlapDaily(store, "", int(c.start), int(c.end), name, clock);
    else
      free = CheckScheduleOverlapWeekly(store, "", int(c.start), int(c.end), c.weekDays, name, clock);
    // The checks return true when the time is free, the reverse of the table's conflict column.
    EXPECT_EQ(!free, c.conflict);
    EXPECT_STREQ(name, c.conflict ? "other" : "");
    // The task being edited never conflicts with itself.
    EXPECT_TRUE(CheckScheduleOverlapDaily(store, "other", int(c.start % 86400), int(c.end % 86400), name, clock));
  }
}

// The text shows a time within one day: an end before the start gains 24 hours (23:00 to 01:00
// gives 02:00:00), and whole days are dropped (25 hours give 01:00:00).
TEST_P(ScheduleTaskTest, DurationTexts) {
  char text[260];
  FormatScheduleDuration(Local(2026, 1, 1, 23, 0, 0), Local(2026, 1, 1, 1, 0, 0), text);
  EXPECT_STREQ(text, "02:00:00");
  FormatScheduleDuration(0, 25 * 3600, text);
  EXPECT_STREQ(text, "01:00:00");
}

// One zone without clock changes and one with them; a failure in the second alone points to the
// handling of offsets.
INSTANTIATE_TEST_SUITE_P(Zones, ScheduleTaskTest, ::testing::Values("UTC0", kDstZone));

}  // namespace
