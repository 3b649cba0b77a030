#include "core/text/date_time.h"

#include <cerrno>
#include <climits>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <locale.h>
#include <sys/time.h>

const char* const LDateTime::szMonths[12] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                             "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

namespace {

bool ToLocal(int64_t t, struct tm& fields) {
  time_t value = time_t(t);
  return localtime_r(&value, &fields) != nullptr;
}

// Year as written in a text or argument to the tm_year field.
int NormalizedTmYear(int year) {
  if (year < 70) return year + 100;  // 2000 + year
  if (year > 1899) return year - 1900;  // cannot overflow: year is positive
  return year;  // counted from 1900
}

// The calendar year of a broken-down time; tm_year + 1900 passes INT_MAX
// for the last years an int can count.
long long YearOf(const struct tm& fields) { return (long long)fields.tm_year + 1900; }

// A number field of a date or time text ("%d"), held within the int range;
// 0 when the text holds no number there. Returns the text after it.
const char* ReadField(const char* text, int& out) {
  while (*text == ' ' || *text == '\t') text++;
  char* end = nullptr;
  const long long value = strtoll(text, &end, 10);
  if (end == text) return nullptr;
  out = value > INT_MAX ? INT_MAX : value < INT_MIN ? INT_MIN : int(value);
  return end;
}

// Reads up to count fields separated by sep, as sscanf("%d<sep>%d...")
// would: stops at the first field or separator that is missing.
void ReadFields(const char* text, char sep, int* const* fields, int count) {
  for (int i = 0; i < count && text; i++) {
    if (i > 0) {
      if (*text != sep) return;
      text++;
    }
    text = ReadField(text, *fields[i]);
  }
}

// Adds two ints, held within the int range.
int AddHeld(int a, int b) {
  const long long sum = (long long)a + b;
  return sum > INT_MAX ? INT_MAX : sum < INT_MIN ? INT_MIN : int(sum);
}

bool MakeTime(struct tm& fields, int64_t& t) {
  fields.tm_isdst = -1;
  errno = 0;
  time_t result = mktime(&fields);
  if (result == time_t(-1) && errno != 0) return false;
  if (result == time_t(-1)) {
    // -1 is a valid answer only for 1969-12-31 23:59:59 UTC; mktime sets no
    // errno on glibc, so tell the two apart by converting back.
    struct tm check;
    time_t back = result;
    if (!localtime_r(&back, &check) || check.tm_year != fields.tm_year) return false;
  }
  t = int64_t(result);
  return true;
}

}  // namespace

LDateTime LDateTime::GetCurrent() { return LDateTime(int64_t(::time(nullptr))); }

void LDateTime::GetDateTime(int64_t t, char* date, char* time) {
  struct tm f;
  if (t == 0 || !ToLocal(t, f)) {
    date[0] = 0;
    time[0] = 0;
    return;
  }
  snprintf(date, 260, "%.4lld-%.2d-%.2d", YearOf(f), f.tm_mon + 1, f.tm_mday);
  snprintf(time, 260, "%.2d:%.2d:%.2d", f.tm_hour, f.tm_min, f.tm_sec);
}

void LDateTime::GetDateYYYYHMMHDD(int64_t t, char* date) {
  struct tm f;
  if (t == 0 || !ToLocal(t, f)) {
    date[0] = 0;
    return;
  }
  snprintf(date, 260, "%.4lld-%.2d-%.2d", YearOf(f), f.tm_mon + 1, f.tm_mday);
}

void LDateTime::GetDateYYYYHMMHDDTimeHHCMM(int64_t t, char* date, char* time) {
  struct tm f;
  if (t == 0 || !ToLocal(t, f)) {
    date[0] = 0;
    time[0] = 0;
    return;
  }
  snprintf(date, 260, "%.4lld-%.2d-%.2d", YearOf(f), f.tm_mon + 1, f.tm_mday);
  snprintf(time, 260, "%.2d:%.2d", f.tm_hour, f.tm_min);
}

void LDateTime::GetTimeHHHMMHSS(int64_t t, char* text) {
  struct tm f;
  if (t == 0 || !ToLocal(t, f)) {
    text[0] = 0;
    return;
  }
  snprintf(text, 260, "%.2d-%.2d-%.2d", f.tm_hour, f.tm_min, f.tm_sec);
}

void LDateTime::GetDateTime(char* text) const {
  struct tm f;
  if (value == 0 || !ToLocal(value, f)) {
    text[0] = 0;
    return;
  }
  snprintf(text, 260, "%.4lld-%.2d-%.2d %.2d:%.2d:%.2d", YearOf(f), f.tm_mon + 1, f.tm_mday,
           f.tm_hour, f.tm_min, f.tm_sec);
}

void LDateTime::GetTimeInLocalFormat(char* text) const {
  text[0] = 0;
  struct tm f;
  if (!ToLocal(value, f)) return;
  // The user's locale for time texts, taken from the environment without
  // touching the process-wide locale.
  locale_t user = newlocale(LC_TIME_MASK, "", nullptr);
  if (user == nullptr) user = newlocale(LC_TIME_MASK, "C", nullptr);
  size_t n = 0;
  if (user != nullptr) {
    n = strftime_l(text, 260, "%X", &f, user);
    freelocale(user);
  }
  if (n == 0) snprintf(text, 260, "%.2d:%.2d:%.2d", f.tm_hour, f.tm_min, f.tm_sec);
}

void LDateTime::GetDateTimeInLocalFormat(char* text) const {
  char date[260];
  char time[260];
  GetDateYYYYHMMHDD(value, date);
  GetTimeInLocalFormat(time);
  // "%s %s" cut to 259 bytes.
  size_t n = strlen(date);
  std::memcpy(text, date, n);
  text[n++] = ' ';
  size_t m = strlen(time);
  if (m > 259 - n) m = 259 - n;
  std::memcpy(text + n, time, m);
  text[n + m] = 0;
}

void LDateTime::SetDateTime(int64_t& t, const char* date, const char* time) {
  if (date == nullptr || date[0] == 0) {
    t = 0;
    return;
  }
  int year = 0, month = 1, day = 1, hour = 0, minute = 0, second = 0;
  int* dateFields[] = {&year, &month, &day};
  ReadFields(date, '-', dateFields, 3);
  int* timeFields[] = {&hour, &minute, &second};
  if (time != nullptr) ReadFields(time, ':', timeFields, 3);
  SetDateTime(t, year, month, day, hour, minute, second);
}

void LDateTime::SetDateTime(int64_t& t, int year, int month, int day, int hour, int minute,
                            int second) {
  struct tm f;
  std::memset(&f, 0, sizeof f);
  f.tm_year = NormalizedTmYear(year);
  f.tm_mon = AddHeld(month, -1);
  f.tm_mday = day;
  f.tm_hour = hour;
  f.tm_min = minute;
  f.tm_sec = second;
  int64_t result;
  if (MakeTime(f, result)) t = result;
}

void LDateTime::SetDayTime(LDayTime seconds) {
  if (value == 0) value = int64_t(::time(nullptr));
  struct tm f;
  if (!ToLocal(value, f)) return;
  f.tm_hour = seconds / 3600;
  f.tm_min = (seconds % 3600) / 60;
  f.tm_sec = seconds % 60;
  int64_t result;
  if (MakeTime(f, result)) value = result;
}

int LDateTime::GetNumberOfDaysInMonth(int year, int month) {
  switch (month) {
    case 2: {
      bool leap = (year % 400 == 0) || (year % 4 == 0 && year % 100 != 0);
      return leap ? 29 : 28;
    }
    case 4: case 6: case 9: case 11:
      return 30;
    case 1: case 3: case 5: case 7: case 8: case 10: case 12:
      return 31;
    default:
      return 0;
  }
}

LDayTime LDateTime::GetDayTime() const {
  struct tm f;
  if (value == 0 || !ToLocal(value, f)) return 0;
  return f.tm_hour * 3600 + f.tm_min * 60 + f.tm_sec;
}

LWeekDay LDateTime::GetWeekDay() const {
  struct tm f;
  if (!ToLocal(value, f)) return 0;
  return 1 << f.tm_wday;
}

LDateTime LDateTime::AdjustByMonths(int months) const {
  struct tm f;
  if (!ToLocal(value, f)) return *this;
  // 64-bit arithmetic: any month count is accepted without overflow; a
  // target year outside the int range leaves the value as it is.
  int64_t m = f.tm_mon;
  int64_t y = int64_t(f.tm_year) + 1900;
  int64_t a = m + months;
  int64_t month64, year64;
  if (a + 1 > 12) {
    month64 = a % 12 + 1;
    year64 = y + a / 12;
  } else if (a < 0) {
    int64_t q = (a + 1) / 12;
    int64_t r = (a + 1) % 12;
    year64 = y - ((q < 0 ? -q : q) + 1);
    month64 = 12 - (r < 0 ? -r : r);
  } else {
    month64 = a + 1;
    year64 = y;
  }
  if (year64 - 1900 < int64_t(INT_MIN) || year64 - 1900 > int64_t(INT_MAX)) return *this;
  int month = int(month64);
  int day = f.tm_mday;
  int last = GetNumberOfDaysInMonth(int(year64 % 400 + 400), month);  // same leap rule
  if (day > last) day = last;
  // The fields go to mktime directly: the two-digit year rule of
  // SetDateTime would misread target years below 1900.
  struct tm target;
  std::memset(&target, 0, sizeof target);
  target.tm_year = int(year64 - 1900);
  target.tm_mon = month - 1;
  target.tm_mday = day;
  target.tm_hour = f.tm_hour;
  target.tm_min = f.tm_min;
  target.tm_sec = f.tm_sec;
  LDateTime result(value);
  int64_t made;
  if (MakeTime(target, made)) result.value = made;
  return result;
}

LDateTime LDateTime::ParseBuildDate(const char* text) {
  char month[4] = {};
  int day = 0, year = 0;
  if (sscanf(text, "%3s %d %d", month, &day, &year) != 3) return LDateTime();
  for (int i = 0; i < 12; i++) {
    if (strcmp(month, szMonths[i]) == 0) {
      LDateTime result;
      SetDateTime(result.value, year, i + 1, day, 0, 0, 0);
      return result;
    }
  }
  return LDateTime();
}

LDateTime LDateTime::GetBuildDate() { return ParseBuildDate(__DATE__); }

uint32_t LTickCountFromTime(int64_t seconds, int64_t microseconds) {
  return uint32_t(uint64_t(seconds) * 1000u + uint64_t((microseconds + 500) / 1000));
}

uint32_t LGetTickCount() {
  struct timeval tv;
  gettimeofday(&tv, nullptr);
  return LTickCountFromTime(tv.tv_sec, tv.tv_usec);
}

uint32_t LGetTickCountMicro() {
  struct timeval tv;
  gettimeofday(&tv, nullptr);
  return uint32_t(uint64_t(tv.tv_sec) * 1000000u + uint64_t(tv.tv_usec));
}
