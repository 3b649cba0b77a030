// The main window's list of scheduled tasks and its once-a-second check:
// which task starts, which stops, which waits for a running recording. The
// window answers through ScheduleRunnerHost.
#pragma once

#include <cstdint>
#include <vector>

#include "app/options/schedule_task.h"

class ScheduleRunnerHost {
 public:
  virtual ~ScheduleRunnerHost() = default;
  virtual bool IsRecording() const = 0;
  // Starts the task's recording (its source, sound and planned length);
  // false when it did not start.
  virtual bool StartScheduledRecording(const ScheduledTaskHelper& task, int64_t durationMs) = 0;
  // Stops the running scheduled recording now.
  virtual void StopScheduledTask() = 0;
  // A task is due within 5 seconds while another recording runs: that
  // recording ends without questions.
  virtual void SetAutomaticStop() = 0;
  virtual void ShowScheduleNotice(const char* text, const char* title) = 0;
};

class ScheduleRunner {
 public:
  explicit ScheduleRunner(const LScheduleClock& clock = LScheduleClock::System()) : m_clock(clock) {}

  // Rebuilds the list from the active records of the folder (null: the
  // program's "ScheduleTasks"). A running task stays started while its
  // record exists; otherwise its recording is stopped.
  void LoadScheduledTasks(ScheduleRunnerHost& host, const char* folder = nullptr);
  // The check of every second.
  void CheckScheduledRecordings(ScheduleRunnerHost& host);
  // The task's recording ended (stopped by hand or at its limit): it does
  // not start again before its next window.
  void OnScheduledRecordingEnded();
  bool HasScheduledTaskLongerThan(int64_t ms) const;
  const ScheduledTaskHelper* GetRunningTask() const;

  std::vector<ScheduledTaskHelper> tasks;

 private:
  const LScheduleClock& m_clock;
};

// "%d:%.2d:%.2d" of a length in milliseconds; out: 260 bytes.
void FormatScheduleRunDuration(int64_t ms, char* out);
