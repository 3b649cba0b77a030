// The main window's scheduled-task check, driven by a fixed clock over a
// task store, with a host that records what it was asked.
#include "app/options/schedule_runner.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "core/testing/test_support.h"

namespace {

// Checks the runner's decisions by moving a fixed clock to chosen moments and comparing the events
// that this host has noted. The host also plays the recorder: a start sets its recording flag if
// startWorks allows it, a stop clears it, and the runner reads the flag back through IsRecording.
// A check runs only when a test calls it, so the moments between two checks do not exist for the
// runner. The events pile up until a test clears them.
class RecordingHost : public ScheduleRunnerHost {
 public:
  bool IsRecording() const override { return recording; }
  bool StartScheduledRecording(const ScheduledTaskHelper& task, int64_t durationMs) override {
    events.push_back("start " + task.name + " " + std::to_string(durationMs));
    recording = startWorks;
    return startWorks;
  }
  void StopScheduledTask() override {
    events.push_back("stop");
    recording = false;
  }
  void SetAutomaticStop() override { events.push_back("automatic stop"); }
  void ShowScheduleNotice(const char* text, const char* title) override {
    events.push_back(std::string(title) + ": " + text);
  }
  bool recording = false;
  bool startWorks = true;
  std::vector<std::string> events;
};

// The runner gets the folder path and opens a store of its own there, so a record saved or deleted
// through this store reaches it only at the next LoadScheduledTasks.
class ScheduleRunnerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    movra_testing::MakeFreshHome("movra-schedule-runner");
    setenv("TZ", "UTC", 1);
    tzset();
    folder = movra_testing::MakeTempFolder("movra-schedule-runner-store");
    store = LFileStoreDataStoreAppFolder(folder.c_str());
  }
  void TearDown() override { movra_testing::RemoveTree(folder); }
  // Takes the times as seconds of the day. An end below the start, as in 23 * 3600 to 3600, makes
  // a window past midnight.
  void Save(const char* name, int startOfDay, int endOfDay, bool active = true) {
    LFileStoreDataRecord record;
    store.NewRecord(record, name);
    ScheduleTaskTimes times;
    times.runType = ScheduleRunDaily;
    times.start = clock.AtDayTime(clock.Now(), startOfDay);
    times.end = clock.AtDayTime(clock.Now(), endOfDay);
    times.active = active;
    SaveScheduleTimes(record, times, clock);
    record.SetString("Title", name);
    ASSERT_TRUE(record.Save());
  }
  // Day 0 is the date the clock starts on; days and hours simply add up because the zone is UTC.
  void At(int day, int hour, int minute, int second) {
    clock.Set(1796083200 + int64_t{day} * 86400 + hour * 3600 + minute * 60 + second);  // 2026-12-01 UTC
  }
  std::string folder;
  LFileStoreDataStoreAppFolder store;
  LScheduleFixedClock clock{1796083200};
  RecordingHost host;
};

TEST_F(ScheduleRunnerTest, DailyTaskStartsStopsAndComesBackNextDay) {
  Save("night", 23 * 3600, 3600);
  Save("paused", 10 * 3600, 11 * 3600, false);
  ScheduleRunner runner(clock);
  runner.LoadScheduledTasks(host, folder.c_str());
  ASSERT_EQ(runner.tasks.size(), 1u);
  // 23:00 to 01:00 is two hours, 7200000 ms. The comparison is strict, so a length equal to the
  // limit does not count as longer.
  EXPECT_TRUE(runner.HasScheduledTaskLongerThan(7199999));
  EXPECT_FALSE(runner.HasScheduledTaskLongerThan(7200000));

  // A record without a video device counts as a screen task, which is due one second early:
  // 22:59:58 is still too soon, 22:59:59 starts it.
  At(0, 22, 59, 58);
  runner.CheckScheduledRecordings(host);
  EXPECT_TRUE(host.events.empty());
  At(0, 22, 59, 59);
  runner.CheckScheduledRecordings(host);
  EXPECT_EQ(host.events,
            (std::vector<std::string>{"start night 7200000",
                                      ": Your scheduled recording 'night' has now started - Duration: 2:00:00"}));
  host.events.clear();
  At(0, 23, 30, 0);
  runner.CheckScheduledRecordings(host);
  // A reload keeps the running task started.
  runner.LoadScheduledTasks(host, folder.c_str());
  EXPECT_NE(runner.GetRunningTask(), nullptr);
  // The second of the end itself already counts as time to stop.
  At(1, 1, 0, 0);
  runner.CheckScheduledRecordings(host);
  EXPECT_EQ(host.events, (std::vector<std::string>{"stop"}));
  host.events.clear();
  // Not again in the same window; the next evening it runs again.
  At(1, 12, 0, 0);
  // This check is needed: at noon the window is over, which lifts the bar set by the stop. Without
  // it the task would still be barred at 22:59:59.
  runner.CheckScheduledRecordings(host);
  At(1, 22, 59, 59);
  runner.CheckScheduledRecordings(host);
  ASSERT_EQ(host.events.size(), 2u);
  EXPECT_EQ(host.events[0], "start night 7200000");
}

TEST_F(ScheduleRunnerTest, FailedStartIsReportedOnceAndDeletedTaskStops) {
  Save("morning", 9 * 3600, 10 * 3600);
  ScheduleRunner runner(clock);
  runner.LoadScheduledTasks(host, folder.c_str());
  host.startWorks = false;
  At(0, 9, 0, 0);
  runner.CheckScheduledRecordings(host);
  // Still inside the window, but the failed start bars another try, so neither a start nor a
  // second notice follows.
  At(0, 9, 0, 1);
  runner.CheckScheduledRecordings(host);
  EXPECT_EQ(host.events,
            (std::vector<std::string>{"start morning 3600000",
                                      "Recording Failed: Your scheduled recording 'morning' has failed to start"}));
  host.events.clear();
  // The next day it starts; its record is deleted while it runs.
  host.startWorks = true;
  // At the end of the window the check lifts the bar left by the failure, and the task can start
  // the next morning.
  At(0, 10, 0, 0);
  runner.CheckScheduledRecordings(host);
  At(1, 9, 0, 0);
  runner.CheckScheduledRecordings(host);
  ASSERT_TRUE(host.recording);
  ASSERT_TRUE(store.DeleteRecord("morning"));
  host.events.clear();
  // The started task no longer has a record, so reloading stops its recording and leaves the list
  // empty.
  runner.LoadScheduledTasks(host, folder.c_str());
  EXPECT_EQ(host.events, (std::vector<std::string>{"stop"}));
  EXPECT_TRUE(runner.tasks.empty());
}

TEST_F(ScheduleRunnerTest, DueTaskWaitsForTheRunningRecording) {
  Save("noon", 12 * 3600, 13 * 3600);
  ScheduleRunner runner(clock);
  runner.LoadScheduledTasks(host, folder.c_str());
  // A recording the runner did not start: no task is marked as started.
  host.recording = true;
  // Three seconds ahead is within the five-second notice but before the one-second lead, so the
  // host is only asked to let its recording end.
  At(0, 11, 59, 57);
  runner.CheckScheduledRecordings(host);
  EXPECT_EQ(host.events, (std::vector<std::string>{"automatic stop"}));
  At(0, 12, 0, 30);
  runner.CheckScheduledRecordings(host);
  // The window is open, but the other recording still blocks the start, and the moment for the
  // notice has passed.
  EXPECT_EQ(host.events.size(), 1u);
  host.recording = false;
  // The clock has not moved; the freed recorder alone lets the task start. The start and its
  // notice bring the events to three, with the full hour as the length.
  runner.CheckScheduledRecordings(host);
  EXPECT_EQ(host.events.size(), 3u);
  EXPECT_EQ(host.events[1], "start noon 3600000");
}

}  // namespace
