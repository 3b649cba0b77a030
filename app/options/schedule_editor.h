// What the scheduled-task editor decides when OK is pressed, apart from its
// controls: the validation of the values read from them, the overlap and
// recording-limit checks and the writing of the record and its timer
// units. A failure names the control where the editor shows its bubble.
#pragma once

#include <cstdint>
#include <string>

#include "app/options/schedule_task.h"

// Controls the editor points its bubbles at.
enum : int {
  kScheduleEditName = 1002,
  kScheduleEditStartTime = 1010,
  kScheduleEditEndTime = 1013,
  kScheduleEditSunday = 1015,
};

struct ScheduleTaskFailure {
  int control = 0;  // 0: no failure
  std::string message;
};

// The editor's checks of the values read from its controls (title trimmed
// here): an empty name; for a one-time task a start in the past, an end
// before or equal to the start; a weekly task without a day.
bool ScheduleTaskValidate(ScheduleTaskTimes& times, ScheduleTaskFailure* failure,
                          const LScheduleClock& clock = LScheduleClock::System());
// No other task of the store (editedName skipped) shares time with it.
bool ScheduleTaskCheckOverlap(LFileStoreDataStoreAppFolder& store, const char* editedName,
                              const ScheduleTaskTimes& times, ScheduleTaskFailure* failure,
                              const LScheduleClock& clock = LScheduleClock::System());
// With the recording limit on and stopping there, a task longer than the
// limit asks first: true with the question's text.
bool ScheduleTaskNeedsLimitQuestion(const ScheduleTaskTimes& times, bool checkMaxTime, bool stopAtMaxTime,
                                    int64_t maxTimeMs, std::string* text,
                                    const LScheduleClock& clock = LScheduleClock::System());
// Cleans the name, creates the record of a new task (recordName empty; it
// then receives the name) or rewrites an existing one after removing its
// units, and writes "Title" and the times.
bool ScheduleTaskSave(LFileStoreDataStoreAppFolder& store, std::string* recordName, const ScheduleTaskTimes& times,
                      ScheduleTaskFailure* failure, const LScheduleClock& clock = LScheduleClock::System());
// Installs the task's units with the calendar of its run type (active) or
// removes them (inactive), and writes "Active".
void ScheduleTaskApplyActive(LFileStoreDataStoreAppFolder& store, const std::string& recordName,
                             const ScheduleTaskTimes& times, bool active,
                             const LScheduleClock& clock = LScheduleClock::System());
