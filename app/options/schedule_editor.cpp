// The scheduled-task editor's checks and writes.
#include "app/options/schedule_editor.h"

#include <cctype>
#include <cstdio>
#include <cstring>

#include "app/options/schedule_units.h"
#include "core/files/file.h"

namespace {

// Always returns false, so a check can report and leave in one statement. Failure may be null when
// the caller needs no details; control 0 with an empty message is a failure tied to no field.
bool Fail(ScheduleTaskFailure* failure, int control, const char* message) {
  if (failure) {
    failure->control = control;
    failure->message = message;
  }
  return false;
}

// Works in place, so the two ranges can overlap and memmove is needed. For "  ab " start is 2 and
// end is 4: two bytes move to the front and the zero goes to index 2. Blank text becomes empty.
void Trim(char* text) {
  size_t start = 0, end = strlen(text);
  while (start < end && isspace(static_cast<unsigned char>(text[start]))) start++;
  while (end > start && isspace(static_cast<unsigned char>(text[end - 1]))) end--;
  memmove(text, text + start, end - start);
  text[end - start] = 0;
}

}  // namespace

// Also tidies its input: the title is trimmed and the day bits are masked in times itself, so
// later steps should use the same object.
bool ScheduleTaskValidate(ScheduleTaskTimes& times, ScheduleTaskFailure* failure, const LScheduleClock& clock) {
  Trim(times.title);
  if (!times.title[0]) return Fail(failure, kScheduleEditName, "Name must not be empty");
  if (times.runType < ScheduleRunOnce || times.runType > ScheduleRunWeekly) return Fail(failure, 0, "");
  // Only a single run is held to these date checks. A daily or weekly task may end at an earlier
  // time of day than it starts, which means it runs past midnight.
  if (times.runType == ScheduleRunOnce) {
    if (times.start < clock.Now()) return Fail(failure, kScheduleEditStartTime, "Start time must not be in the past");
    if (times.start > times.end) return Fail(failure, kScheduleEditEndTime, "End time must be after start time");
    if (times.start == times.end)
      return Fail(failure, kScheduleEditEndTime, "End time must not be the same as start time");
  }
  // Only seven day bits count. Masking comes before the test, so a value such as 0x80 is treated
  // as no day at all.
  times.weekDays &= 0x7F;
  if (times.runType == ScheduleRunWeekly && times.weekDays == 0)
    return Fail(failure, kScheduleEditSunday, "At least one day must be selected");
  return true;
}

bool ScheduleTaskCheckOverlap(LFileStoreDataStoreAppFolder& store, const char* editedName,
                              const ScheduleTaskTimes& times, ScheduleTaskFailure* failure,
                              const LScheduleClock& clock) {
  char other[260] = {};
  // A single run is compared by its full times, repeated ones by their time of day alone.
  const int s = clock.GetDayTime(times.start), e = clock.GetDayTime(times.end);
  bool free = true;
  if (times.runType == ScheduleRunOnce)
    free = CheckScheduleOverlapOnce(store, editedName, times.start, times.end, other, clock);
  else if (times.runType == ScheduleRunDaily)
    free = CheckScheduleOverlapDaily(store, editedName, s, e, other, clock);
  else
    free = CheckScheduleOverlapWeekly(store, editedName, s, e, times.weekDays, other, clock);
  if (free) return true;
  // The check has put the name of the conflicting task into other. The start field is marked even
  // if it is the end that overlaps.
  const std::string message =
      "This recording has start or end time that overlaps recording \"" + std::string(other) + "\".";
  return Fail(failure, kScheduleEditStartTime, message.c_str());
}

// True means the user must be asked first. Text may be null when only the answer is wanted.
bool ScheduleTaskNeedsLimitQuestion(const ScheduleTaskTimes& times, bool checkMaxTime, bool stopAtMaxTime,
                                    int64_t maxTimeMs, std::string* text, const LScheduleClock& clock) {
  if (!checkMaxTime || !stopAtMaxTime || maxTimeMs == 2147483647) return false;
  int64_t seconds = times.end - times.start;
  if (times.runType != ScheduleRunOnce) {
    seconds = clock.GetDayTime(times.end) - clock.GetDayTime(times.start);
    // From 22:00 to 06:00 the difference is 21600 - 79200 = -57600, and adding a day gives 28800
    // seconds, or eight hours. Equal times count as a full day.
    if (seconds <= 0) seconds += 86400;
  }
  // A recording exactly as long as the limit raises no question.
  if (seconds * 1000 <= maxTimeMs) return false;
  // A limit of 5400000 ms becomes 5400 seconds and is shown as 01:30:00.
  const int64_t limit = maxTimeMs / 1000;
  char buffer[512];
  snprintf(buffer, sizeof buffer,
           "The scheduled recording time is longer than the maximum allowed recording time (Options -> Record -> "
           "Limit maximum recording time). The recording will be stopped after %.2d:%.2d:%.2d duration. Do you "
           "want to proceed?",
           int(limit / 3600), int(limit / 60 % 60), int(limit % 60));
  if (text) *text = buffer;
  return true;
}

// An empty recordName makes a new task and receives its name; a filled one selects the task to
// change.
bool ScheduleTaskSave(LFileStoreDataStoreAppFolder& store, std::string* recordName, const ScheduleTaskTimes& times,
                      ScheduleTaskFailure* failure, const LScheduleClock& clock) {
  char name[260];
  // A title can pass the earlier check and still have nothing left once characters unfit for a
  // file name are removed.
  if (!LFile::PreprocessName(times.title, name) || !name[0])
    return Fail(failure, kScheduleEditName, "The name must contain text.");
  LFileStoreDataRecord record;
  if (!recordName->empty()) {
    if (!store.OpenRecord(record, recordName->c_str())) return Fail(failure, 0, "");
    // The agent goes only after the record has opened, so a failed open leaves the old schedule
    // working. Saving installs no new agent; ScheduleTaskApplyActive does that afterwards.
    ScheduleAgentRemove(recordName->c_str());
    snprintf(name, sizeof name, "%s", recordName->c_str());  // a task keeps its name
  } else {
    // Only a new task is tested, since an edited one would find its own record.
    if (store.RecordExists(name))
      return Fail(failure, kScheduleEditName,
                  "This name is already used by another task. Please specify a different name.");
    store.NewRecord(record, name);
    *recordName = name;
  }
  record.SetString("Title", name);
  SaveScheduleTimes(record, times, clock);
  if (!record.Save()) return Fail(failure, 0, "");
  return true;
}

// Needs a record that is already saved, so it follows ScheduleTaskSave. If the record cannot be
// opened, neither the agent nor the flag changes.
void ScheduleTaskApplyActive(LFileStoreDataStoreAppFolder& store, const std::string& recordName,
                             const ScheduleTaskTimes& times, bool active, const LScheduleClock& clock) {
  LFileStoreDataRecord record;
  if (!store.OpenRecord(record, recordName.c_str())) return;
  if (active) {
    LaunchAgentCalendar calendar;
    int64_t launch = 0;
    // Turns the run type, days and start into the calendar and launch time that the agent is
    // installed with.
    ScheduleTaskLaunchCalendar(times.runType, times.weekDays, times.start, &calendar, &launch, clock);
    // Without a user manager the task still runs while the program does.
    (void)ScheduleAgentInstall(calendar, recordName.c_str(), ScheduleGetProgramPath().c_str(), "-schedule", launch,
                               clock);
  } else {
    ScheduleAgentRemove(recordName.c_str());
  }
  // The flag records what the user chose, even if installing the agent failed.
  record.SetString("Active", active ? "1" : "0");
  (void)record.Save();  // the editor reports no write failure of this flag
}
