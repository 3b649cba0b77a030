// Scheduled recording tasks: records, timing tests and overlap rules.
#include "app/options/schedule_task.h"

#include <cstdio>
#include <cstring>
#include <memory>

namespace {

// Stores and reads the schedule of a task, decides when its recording starts and stops, and finds
// tasks whose windows collide. Local dates and times go through LScheduleClock, so a test can
// supply its own time and the C library takes care of daylight saving. The overlap rules compare
// one-time tasks as instants and repeating ones by time of day and a weekday mask with Sunday as
// bit 0. A repeating window whose end is below its start runs past midnight, which the timing,
// duration and overlap code each unfold in their own way.
constexpr int kDaySeconds = 86400;

}  // namespace

int64_t LScheduleClock::Now() const { return static_cast<int64_t>(time(nullptr)); }

void LScheduleClock::ToLocal(int64_t t, struct tm* out) const {
  const time_t value = static_cast<time_t>(t);
  // A time that cannot be converted gives zeroed fields instead of uninitialised ones, since
  // callers pass a bare struct and read it without a check.
  if (!localtime_r(&value, out)) memset(out, 0, sizeof(*out));
}

int64_t LScheduleClock::FromLocal(struct tm* fields) const { return static_cast<int64_t>(mktime(fields)); }

const LScheduleClock& LScheduleClock::System() {
  // Built at the first call and kept until the program ends, so a caller may hold on to the
  // reference, as ScheduleRunner does.
  static const LScheduleClock clock;
  return clock;
}

int LScheduleClock::GetDayTime(int64_t t) const {
  // 0 is what a record without the value yields. It reads as midnight in every zone; converted, it
  // would be 01:00 where local time was an hour ahead of UTC.
  if (t == 0) return 0;
  struct tm fields;
  ToLocal(t, &fields);
  return fields.tm_hour * 3600 + fields.tm_min * 60 + fields.tm_sec;
}

int LScheduleClock::GetWeekDay(int64_t t) const {
  struct tm fields;
  ToLocal(t, &fields);
  return fields.tm_wday;
}

bool LScheduleClock::IsSameDay(int64_t a, int64_t b) const {
  struct tm x, y;
  ToLocal(a, &x);
  ToLocal(b, &y);
  return x.tm_year == y.tm_year && x.tm_mon == y.tm_mon && x.tm_mday == y.tm_mday;
}

// Gives the instant of a time of day on the date of day, moved by a number of days. The day of the
// month may leave its range: mktime carries the 31st plus 1 into the next month.
int64_t LScheduleClock::AtDayTime(int64_t day, int dayTime, int days) const {
  struct tm fields;
  ToLocal(day, &fields);
  fields.tm_mday += days;
  fields.tm_hour = dayTime / 3600;
  fields.tm_min = dayTime / 60 % 60;
  fields.tm_sec = dayTime % 60;
  // Lets mktime work out daylight saving for the target date. The flag of the original day could
  // put the result an hour off across a change.
  fields.tm_isdst = -1;
  return FromLocal(&fields);
}

void SetScheduleRunType(LFileStoreDataRecord& record, int32_t runType) {
  const char* pairs[3][2] = {{"0", "0"}, {"1", "0"}, {"0", "1"}};
  // A run type outside the table leaves both values of the record as they were.
  if (runType < 0 || runType > 2) return;
  record.SetString("RunEveryday", pairs[runType][0]);
  record.SetString("RunWeekly", pairs[runType][1]);
}

int32_t GetScheduleRunType(const LFileStoreDataRecord& record) {
  // The daily flag is read first and defaults to 1, so a record with neither value is daily. A
  // one-time task therefore needs a stored 0 here.
  if (record.GetInt("RunEveryday", 1) != 0) return ScheduleRunDaily;
  if (record.GetInt("RunWeekly", 0) != 0) return ScheduleRunWeekly;
  return ScheduleRunOnce;
}

void SaveScheduleTimes(LFileStoreDataRecord& record, const ScheduleTaskTimes& times, const LScheduleClock& clock) {
  if (times.runType == ScheduleRunDaily || times.runType == ScheduleRunWeekly) {
    // A repeating task keeps only its times of day, both put on today's date. 22:00 to 02:00 is
    // thus stored with the end before the start, which the readers take as running past midnight.
    const int64_t now = clock.Now();
    record.SetInt64("StartTime", clock.AtDayTime(now, clock.GetDayTime(times.start)));
    record.SetInt64("EndTime", clock.AtDayTime(now, clock.GetDayTime(times.end)));
    SetScheduleRunType(record, times.runType);
  } else {
    record.SetInt64("StartTime", times.start);
    record.SetInt64("EndTime", times.end);
    SetScheduleRunType(record, ScheduleRunOnce);
  }
  record.SetInt("WeekDays", times.weekDays);
  record.SetString("Active", times.active ? "1" : "0");
}

void GetNewScheduleTaskTimes(ScheduleTaskTimes& times, const LScheduleClock& clock) {
  const int64_t now = clock.Now();
  struct tm fields;
  clock.ToLocal(now, &fields);
  snprintf(times.title, sizeof(times.title), "Scheduled_recording_%.4d-%.2d-%.2d_%.2d-%.2d", fields.tm_year + 1900,
           fields.tm_mon + 1, fields.tm_mday, fields.tm_hour, fields.tm_min);
  times.isNew = true;
  times.active = true;
  times.runType = ScheduleRunDaily;
  times.weekDays = 0;
  // The start is the next full hour: at 14:20 this gives 15:20, and clearing the minutes leaves
  // 15:00. The end follows one hour later.
  clock.ToLocal(now + 3600, &fields);
  fields.tm_min = 0;
  fields.tm_sec = 0;
  fields.tm_isdst = -1;
  times.start = clock.FromLocal(&fields);
  times.end = times.start + 3600;
}

void GetScheduleTaskFolder(char* out) {
  char parent[260];
  LFileStoreDataStoreAppFolder::GetAppFolder(parent);
  LFileStoreDataStoreAppFolder::CreateFolder(out, parent, "ScheduleTasks");
}

// Values missing from the record make an active daily task with sound and video device 0. The
// started state is not stored, so the runner has to carry it over when it reloads.
ScheduledTaskHelper::ScheduledTaskHelper(const LFileStoreDataRecord& record) {
  char text[260];
  active = record.GetInt("Active", 1) != 0;
  runType = GetScheduleRunType(record);
  weekDays = record.GetInt("WeekDays", 0);
  startTime = record.GetInt64("StartTime", 0);
  endTime = record.GetInt64("EndTime", 0);
  captureSound = record.GetInt("CaptureSound", 1) != 0;
  videoDevice = record.GetInt("VideoDevice", 0);
  name = record.name;
  record.GetString("Title", "", text);
  title = text;
  record.GetString("SoundDevice", "", text);
  soundDevice = text;
}

// Looks at the date of the current moment: a one-time task passes only on the day of its start, a
// weekly one only if today's bit is set.
bool ScheduledTaskHelper::PassesDateGate(const LScheduleClock& clock) const {
  const int64_t now = clock.Now();
  if (runType == ScheduleRunOnce) return clock.IsSameDay(now, startTime);
  if (runType == ScheduleRunWeekly) return (weekDays >> clock.GetWeekDay(now) & 1) != 0;
  return true;
}

// A screen task is due a second before its start time, other sources two.
int ScheduledTaskHelper::GetLead() const { return videoDevice == 0 ? -1 : -2; }

bool ScheduledTaskHelper::IsTimeToStart(const LScheduleClock& clock) const {
  if (started || !PassesDateGate(clock)) return false;
  const int lead = GetLead();
  const int now = clock.GetDayTime(clock.Now());
  const int start = clock.GetDayTime(startTime);
  // Negative while the start is still ahead. For a screen task at 09:00 the lead is -1, so
  // 08:59:58 gives -2 and is refused, while 08:59:59 gives -1 and goes on.
  if (now - start < lead) return false;
  const int end = clock.GetDayTime(endTime);
  if (now < end) return true;
  if (now == end) return false;
  // The clock is past the end's time of day, which is still inside only if the window crosses
  // midnight: 23:00 fits 22:00 to 02:00, but 11:00 is too late for 09:00 to 10:00.
  return start > end;
}

bool ScheduledTaskHelper::IsStartingWithin(int seconds, const LScheduleClock& clock) const {
  if (!PassesDateGate(clock)) return false;
  // Negative before the start. With 5 seconds the answer is true from 08:59:55 up to and including
  // 09:00:00 for a start at 09:00.
  const int d = clock.GetDayTime(clock.Now()) - clock.GetDayTime(startTime);
  return -seconds <= d && d <= 0;
}

bool ScheduledTaskHelper::IsTimeToStop(const LScheduleClock& clock) const {
  const int64_t now = clock.Now();
  // A one-time task may end on a later date than it starts, so the times of day mean nothing until
  // that date has come.
  if (runType == ScheduleRunOnce && !clock.IsSameDay(now, endTime)) return false;
  const int s = clock.GetDayTime(startTime);
  const int e = clock.GetDayTime(endTime);
  const int t = clock.GetDayTime(now);
  // For 09:00 to 10:00 this holds from 10:00:00 until midnight, so a check at any time in that
  // span also clears the runner's bar.
  if (e >= s) return t >= e;
  // Past midnight: from the end until the start's lead, so that a recording
  // started early is not stopped before its start time.
  return t < s + GetLead() && t >= e;
}

int64_t ScheduledTaskHelper::GetDurationMs(const LScheduleClock& clock) const {
  if (runType == ScheduleRunOnce) {
    const int64_t d = endTime - startTime;
    // A stored end at or before the start counts as the next day: 22:00 to 02:00 on one date is
    // -20 hours and becomes 4.
    return d > 0 ? d * 1000 : d * 1000 + int64_t{kDaySeconds} * 1000;
  }
  // Times of day, so that a record saved on a day the clocks changed still
  // gives the span the user chose.
  int64_t d = clock.GetDayTime(endTime) - clock.GetDayTime(startTime);
  // Equal times of day mean a full day, not an empty window.
  if (d <= 0) d += kDaySeconds;
  return d * 1000;
}

namespace {

// One task of the store as the overlap rules see it.
struct OverlapTask {
  int32_t runType;
  int weekDays;  // every day for a daily task
  // Full instants. For a repeating task only their time of day is used.
  int64_t start, end;
};

OverlapTask ReadOverlapTask(const LFileStoreDataRecord& record) {
  OverlapTask task;
  task.runType = GetScheduleRunType(record);
  // A daily task ignores its stored days and gets all seven bits. For the others, bits beyond
  // Saturday are dropped.
  task.weekDays = task.runType == ScheduleRunDaily ? 0x7F : record.GetInt("WeekDays", 0) & 0x7F;
  task.start = record.GetInt64("StartTime", 0);
  task.end = record.GetInt64("EndTime", 0);
  return task;
}

// A recurring window [s, e] (seconds of the day, past midnight when e < s)
// on the days of a mask, against another such window: every pair of
// occurrences on the same, the previous or the next day.
bool RecurringOverlap(int sA, int eA, int maskA, int sB, int eB, int maskB) {
  // An end past midnight is unfolded beyond 86400: 22:00 to 02:00 becomes 79200 to 93600.
  const int64_t endA = eA < sA ? eA + kDaySeconds : eA;
  const int64_t endB = eB < sB ? eB + kDaySeconds : eB;
  for (int day = 0; day < 7; day++) {
    if (!(maskA >> day & 1)) continue;
    // The neighbouring days matter because of windows past midnight. Monday 22:00 to 02:00 meets
    // Tuesday 01:00 to 03:00 at shift 1: the second window begins at 3600 + 86400 = 90000, before
    // 93600.
    for (int shift = -1; shift <= 1; shift++) {
      // Adding 7 keeps the remainder from going negative: Sunday with shift -1 gives 6, Saturday.
      if (!(maskB >> ((day + shift + 7) % 7) & 1)) continue;
      const int64_t c = sB + int64_t{shift} * kDaySeconds;
      const int64_t d = endB + int64_t{shift} * kDaySeconds;
      // Both ends belong to the window, so a task that starts in the second another one ends is a
      // conflict.
      if (sA <= d && endA >= c) return true;
    }
  }
  return false;
}

// A one-time window [start, end] against a recurring window on the days of
// a mask: every occurrence that begins from the day before start to the day
// of end.
bool OnceOverlapsRecurring(int64_t start, int64_t end, int s, int e, int mask, const LScheduleClock& clock) {
  if (mask == 0 || end < start) return false;
  // A window longer than a week meets every recurring task that runs.
  if (end - start > int64_t{8} * kDaySeconds) return true;
  // Starts a day early for an occurrence that reaches past midnight. A start on Tuesday 01:00
  // meets Monday's 22:00 to 02:00, whose end is placed on the next day.
  for (int days = -1;; days++) {
    const int64_t c = clock.AtDayTime(start, s, days);
    // Tested before the weekday, so the loop ends even if no day of the mask comes up within the
    // window.
    if (c > end) return false;
    if (!(mask >> clock.GetWeekDay(c) & 1)) continue;
    const int64_t d = clock.AtDayTime(start, e, e < s ? days + 1 : days);
    if (start <= d && end >= c) return true;
  }
}

// Walks the store, skipping editedName; false with outName at the first
// task that conflicts.
template <typename Conflicts>
bool WalkForOverlap(LFileStoreDataStoreAppFolder& store, const char* editedName, char* outName,
                    const Conflicts& conflicts) {
  LFileStoreDataRecord record;
  std::unique_ptr<LFileStoreDataRecordEnumerator> records(store.EnumerateRecords(record));
  for (; record.IsAttached(); records->Next(record)) {
    // With a null name no record is skipped.
    if (editedName && strcmp(record.name, editedName) == 0) continue;
    if (!conflicts(ReadOverlapTask(record))) continue;
    // outName gets the title, or the record name if there is no title, and stays untouched when
    // nothing conflicts.
    record.GetString("Title", record.name, outName);
    return false;
  }
  return true;
}

}  // namespace

bool CheckScheduleOverlapOnce(LFileStoreDataStoreAppFolder& store, const char* editedName, int64_t start, int64_t end,
                              char* outName, const LScheduleClock& clock) {
  return WalkForOverlap(store, editedName, outName, [&](const OverlapTask& other) {
    if (other.runType == ScheduleRunOnce) return start <= other.end && end >= other.start;
    return OnceOverlapsRecurring(start, end, clock.GetDayTime(other.start), clock.GetDayTime(other.end), other.weekDays,
                                 clock);
  });
}

bool CheckScheduleOverlapWeekly(LFileStoreDataStoreAppFolder& store, const char* editedName, int startOfDay,
                                int endOfDay, int weekDays, char* outName, const LScheduleClock& clock) {
  weekDays &= 0x7F;
  return WalkForOverlap(store, editedName, outName, [&](const OverlapTask& other) {
    // The roles are swapped here: the stored one-time task is the fixed window, and the task being
    // checked is the recurring one.
    if (other.runType == ScheduleRunOnce)
      return OnceOverlapsRecurring(other.start, other.end, startOfDay, endOfDay, weekDays, clock);
    return RecurringOverlap(startOfDay, endOfDay, weekDays, clock.GetDayTime(other.start), clock.GetDayTime(other.end),
                            other.weekDays);
  });
}

bool CheckScheduleOverlapDaily(LFileStoreDataStoreAppFolder& store, const char* editedName, int startOfDay,
                               int endOfDay, char* outName, const LScheduleClock& clock) {
  // A daily task is checked as a weekly one with all seven days set.
  return CheckScheduleOverlapWeekly(store, editedName, startOfDay, endOfDay, 0x7F, outName, clock);
}

void FormatScheduleDuration(int64_t start, int64_t end, char* out) {
  // The remainder keeps the sign of the difference, so 22:00 to 02:00 on one date gives -72000,
  // and adding a day makes it 14400, "04:00:00". Whole days drop out.
  int64_t d = (end - start) % kDaySeconds;
  if (d < 0) d += kDaySeconds;
  snprintf(out, 260, "%.2d:%.2d:%.2d", int(d / 3600), int(d / 60 % 60), int(d % 60));
}
