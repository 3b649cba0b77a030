// Scheduled recording tasks: their records in the store "ScheduleTasks",
// the run type, the timing tests the main window asks once a second, the
// planned duration and the overlap rules between tasks.
//
// Every time of a task is whole seconds since 1970. Dates and times of day
// are local; they are read through an LScheduleClock, so a test chooses the
// current time and, through the clock's conversions, the time zone.
#pragma once

#include <cstdint>
#include <ctime>
#include <string>

#include "core/settings/file_store.h"

// 0 one time, 1 daily, 2 weekly.
enum ScheduleRunType : int32_t {
  ScheduleRunOnce = 0,
  ScheduleRunDaily = 1,
  ScheduleRunWeekly = 2,
};

// The current time and the local calendar. The base answers the system
// clock and the C library's local zone (TZ).
class LScheduleClock {
 public:
  virtual ~LScheduleClock() = default;
  virtual int64_t Now() const;
  // Local date and time of t.
  virtual void ToLocal(int64_t t, struct tm* out) const;
  // The time of local fields (tm_isdst -1: the zone decides); normalises
  // out-of-range fields the way mktime does.
  virtual int64_t FromLocal(struct tm* fields) const;

  // The clock of the running program.
  static const LScheduleClock& System();

  // Seconds since local midnight; 0 for the value 0.
  int GetDayTime(int64_t t) const;
  // The local day of the week of t, 0 Sunday to 6 Saturday.
  int GetWeekDay(int64_t t) const;
  bool IsSameDay(int64_t a, int64_t b) const;
  // The local date of day, days later, at the time of day dayTime.
  int64_t AtDayTime(int64_t day, int dayTime, int days = 0) const;
};

// A clock that stands still at a chosen moment (tests, previews).
class LScheduleFixedClock : public LScheduleClock {
 public:
  explicit LScheduleFixedClock(int64_t now) : m_now(now) {}
  int64_t Now() const override { return m_now; }
  void Set(int64_t now) { m_now = now; }

 private:
  int64_t m_now;
};

// What the task editor reads from its controls.
struct ScheduleTaskTimes {
  char title[260] = {};
  bool isNew = true;
  bool active = true;
  int32_t runType = ScheduleRunDaily;
  uint8_t weekDays = 0;  // bit 0 Sunday to bit 6 Saturday
  int64_t start = 0;
  int64_t end = 0;
};

void SetScheduleRunType(LFileStoreDataRecord& record, int32_t runType);
int32_t GetScheduleRunType(const LFileStoreDataRecord& record);
// Daily and weekly tasks keep only the times of day, stored on the current
// day; a one-time task keeps its moments. Writes the run type, "WeekDays"
// and "Active"; the caller writes "Title".
void SaveScheduleTimes(LFileStoreDataRecord& record, const ScheduleTaskTimes& times,
                       const LScheduleClock& clock = LScheduleClock::System());
// The values the editor offers for a new task: named after the current
// minute, daily, from the next full hour for an hour.
void GetNewScheduleTaskTimes(ScheduleTaskTimes& times, const LScheduleClock& clock = LScheduleClock::System());

// The store's folder, "ScheduleTasks" in the program data folder, created
// (0700) when missing; out: 260 bytes.
void GetScheduleTaskFolder(char* out);

// One loaded task.
class ScheduledTaskHelper {
 public:
  explicit ScheduledTaskHelper(const LFileStoreDataRecord& record);

  bool IsTimeToStart(const LScheduleClock& clock = LScheduleClock::System()) const;
  bool IsStartingWithin(int seconds, const LScheduleClock& clock = LScheduleClock::System()) const;
  bool IsTimeToStop(const LScheduleClock& clock = LScheduleClock::System()) const;
  // The planned length: end - start of a one-time task; the span from the
  // start's to the end's time of day for a daily or weekly task (a whole
  // day when the two are equal).
  int64_t GetDurationMs(const LScheduleClock& clock = LScheduleClock::System()) const;

  std::string name;   // the record name
  std::string title;  // "Title", empty when absent
  bool active = true;
  int32_t runType = ScheduleRunDaily;
  int32_t weekDays = 0;
  int64_t startTime = 0;
  int64_t endTime = 0;
  bool captureSound = true;
  std::string soundDevice;
  int32_t videoDevice = 0;
  bool started = false;      // its recording runs
  bool startFailed = false;  // not to start again in this window

 private:
  int GetLead() const;
  bool PassesDateGate(const LScheduleClock& clock) const;
};

// True when the candidate overlaps no task of the store other than
// editedName; false with outName (260 bytes) naming the first conflict.
// start and end are moments; startOfDay and endOfDay seconds since midnight.
bool CheckScheduleOverlapOnce(LFileStoreDataStoreAppFolder& store, const char* editedName, int64_t start, int64_t end,
                              char* outName, const LScheduleClock& clock = LScheduleClock::System());
bool CheckScheduleOverlapDaily(LFileStoreDataStoreAppFolder& store, const char* editedName, int startOfDay,
                               int endOfDay, char* outName, const LScheduleClock& clock = LScheduleClock::System());
bool CheckScheduleOverlapWeekly(LFileStoreDataStoreAppFolder& store, const char* editedName, int startOfDay,
                                int endOfDay, int weekDays, char* outName,
                                const LScheduleClock& clock = LScheduleClock::System());

// (end - start) modulo one day as "%.2d:%.2d:%.2d"; out: 260 bytes.
void FormatScheduleDuration(int64_t start, int64_t end, char* out);
