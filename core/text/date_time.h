// Dates and times: whole seconds since 1970-01-01 00:00 UTC, shown and parsed
// in the local time zone through the C library (localtime_r, mktime).
#pragma once

#include <cstdint>

// Seconds since local midnight (0 to 86399).
typedef int LDayTime;

// One bit per day of the week, 1 << (day of week) with Sunday 0.
typedef int LWeekDay;
enum : int {
  LWeekDaySunday = 1,
  LWeekDayMonday = 2,
  LWeekDayTuesday = 4,
  LWeekDayWednesday = 8,
  LWeekDayThursday = 16,
  LWeekDayFriday = 32,
  LWeekDaySaturday = 64,
};

class LDateTime {
 public:
  // Seconds since 1970; 0 means that no time is set (texts are empty then).
  int64_t value = 0;

  LDateTime() = default;
  explicit LDateTime(int64_t seconds) : value(seconds) {}

  static const char* const szMonths[12];

  // The current time.
  static LDateTime GetCurrent();

  // Texts into the caller's buffers (260 bytes). All are empty for t == 0.
  // date "%.4d-%.2d-%.2d", time "%.2d:%.2d:%.2d".
  static void GetDateTime(int64_t t, char* date, char* time);
  static void GetDateYYYYHMMHDD(int64_t t, char* date);
  // date as above, time "%.2d:%.2d".
  static void GetDateYYYYHMMHDDTimeHHCMM(int64_t t, char* date, char* time);
  // "%.2d-%.2d-%.2d" of hour, minute and second, for file names.
  static void GetTimeHHHMMHSS(int64_t t, char* text);
  // "%.4d-%.2d-%.2d %.2d:%.2d:%.2d".
  void GetDateTime(char* text) const;
  // The time of day as the user's locale writes it (LC_TIME from the
  // environment), hours, minutes and seconds; cut to 259 bytes.
  void GetTimeInLocalFormat(char* text) const;
  // "%s %s" of the "%.4d-%.2d-%.2d" date and the local-format time.
  void GetDateTimeInLocalFormat(char* text) const;

  // An empty (or null) date sets t to 0. Otherwise the fields start at year 0,
  // 1 January, 00:00:00; the date is read with "%d-%d-%d" and the time with
  // "%d:%d:%d" as far as each matches; t changes only when mktime succeeds.
  // Years below 70 mean 2000 + year, 70 to 1899 count from 1900.
  static void SetDateTime(int64_t& t, const char* date, const char* time);
  static void SetDateTime(int64_t& t, int year, int month, int day, int hour, int minute, int second);
  void SetDateTime(const char* date, const char* time) { SetDateTime(value, date, time); }
  void SetDateTime(int year, int month, int day, int hour, int minute, int second) {
    SetDateTime(value, year, month, day, hour, minute, second);
  }

  // Replaces the time of day (the current time first when the value is 0).
  void SetDayTime(LDayTime seconds);

  // 0 for a month outside 1-12.
  static int GetNumberOfDaysInMonth(int year, int month);
  // Seconds since local midnight; 0 when the value is 0.
  LDayTime GetDayTime() const;
  // The LWeekDay bit of the local day of the week.
  LWeekDay GetWeekDay() const;
  // The same time of day and day of month, months later (earlier when
  // negative), the day clamped to the length of the target month.
  LDateTime AdjustByMonths(int months) const;
  // Local midnight of the day the program was built.
  static LDateTime GetBuildDate();
  // Local midnight of a date text "Mmm dd yyyy" (the compiler's date form);
  // 0 when the text does not read.
  static LDateTime ParseBuildDate(const char* text);

  bool operator==(const LDateTime& other) const { return value == other.value; }
  bool operator<(const LDateTime& other) const { return value < other.value; }
};

// Interval counters from gettimeofday; they wrap at 32 bits, so only
// differences mean anything.
uint32_t LGetTickCount();       // milliseconds, rounded
uint32_t LGetTickCountMicro();  // microseconds

// The millisecond count for a given clock reading (what LGetTickCount answers).
uint32_t LTickCountFromTime(int64_t seconds, int64_t microseconds);
