/*
 * Compares LDateTime with the system's date command, run through a shell in the same time zone, so
 * that most expected values come from outside the code under test. DateCommand turns a count of
 * seconds into text, and FromDate turns a text into a count. The fixture sets the zone for the
 * test process, while each shell command names it again for itself. Cases near the limits of int
 * use literal texts instead, and the tick counters are checked against clock readings taken around
 * them.
 */
#include "core/text/date_time.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>
#include <sys/time.h>

namespace {

// Every test runs in a zone with daylight saving time, pinned here.
class DateTimeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("TZ", "Europe/Berlin", 1);
    // localtime_r is not required to reread TZ by itself, so the new zone is applied here before a
    // test converts anything.
    tzset();
  }
};

// Runs a command and returns its standard output without the trailing line ends, so it compares
// equal to a plain text. When the pipe cannot be opened the result is empty.
std::string Shell(const std::string& command) {
  FILE* pipe = popen(command.c_str(), "r");
  std::string out;
  char buffer[256];
  while (pipe && fgets(buffer, sizeof buffer, pipe)) out += buffer;
  if (pipe) pclose(pipe);
  while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
  return out;
}

// The single quotes hand the format to date as one argument, spaces included, so the format itself
// must not contain a single quote.
std::string DateCommand(int64_t t, const char* format) {
  return Shell("TZ=Europe/Berlin date -d @" + std::to_string(t) + " +'" + format + "'");
}

// stoll throws when the command prints no number, so a text that date rejects ends the test
// instead of passing as 0.
int64_t FromDate(const char* text) {
  return std::stoll(Shell(std::string("TZ=Europe/Berlin date -d '") + text + "' +%s"));
}

// Zero is left out because it stands for "no time set" and has its own test. The local day can
// differ from the UTC day noted here: 1735689599 is already 2025-01-01 00:59:59 in Berlin.
const int64_t kSamples[] = {
    1,           // 1970, just after the epoch
    951782400,   // 2000-02-29 00:00 UTC
    1711846800,  // 2024-03-31 01:00 UTC, the hour of the spring change
    1729990799,  // 2024-10-27 00:59:59 UTC, before the autumn change
    1735689599,  // 2024-12-31 23:59:59 UTC
    4102444800,  // 2100-01-01 00:00 UTC
};

TEST_F(DateTimeTest, TextsEqualTheDateCommand) {
  for (int64_t t : kSamples) {
    char date[260], time[260], text[260];
    LDateTime::GetDateTime(t, date, time);
    EXPECT_EQ(date, DateCommand(t, "%Y-%m-%d")) << t;
    EXPECT_EQ(time, DateCommand(t, "%H:%M:%S")) << t;
    LDateTime::GetDateYYYYHMMHDDTimeHHCMM(t, date, time);
    EXPECT_EQ(time, DateCommand(t, "%H:%M")) << t;
    LDateTime::GetTimeHHHMMHSS(t, text);
    EXPECT_EQ(text, DateCommand(t, "%H-%M-%S")) << t;
    LDateTime(t).GetDateTime(text);
    EXPECT_EQ(text, DateCommand(t, "%Y-%m-%d %H:%M:%S")) << t;
  }
}

TEST_F(DateTimeTest, LocalFormatEqualsTheDateCommandUnderTheSameLocale) {
  // The process environment decides the locale for both sides.
  setenv("LC_ALL", "C.UTF-8", 1);
  for (int64_t t : kSamples) {
    char text[260];
    LDateTime(t).GetTimeInLocalFormat(text);
    EXPECT_EQ(text, Shell("LC_ALL=C.UTF-8 TZ=Europe/Berlin date -d @" + std::to_string(t) + " +%X"));
    LDateTime(t).GetDateTimeInLocalFormat(text);
    EXPECT_EQ(text, DateCommand(t, "%Y-%m-%d %X"));
  }
  // A failed EXPECT does not leave the test, so this is still reached and later tests do not
  // inherit the locale.
  unsetenv("LC_ALL");
}

TEST_F(DateTimeTest, ZeroGivesEmptyTexts) {
  // The buffers start non-empty, so an empty text has to be written by the call.
  char date[260] = "x", time[260] = "x", text[260] = "x";
  LDateTime::GetDateTime(0, date, time);
  EXPECT_STREQ(date, "");
  EXPECT_STREQ(time, "");
  LDateTime::GetDateYYYYHMMHDD(0, date);
  EXPECT_STREQ(date, "");
  LDateTime::GetTimeHHHMMHSS(0, text);
  EXPECT_STREQ(text, "");
  LDateTime().GetDateTime(text);
  EXPECT_STREQ(text, "");
  // Second 0 is 01:00 in Berlin, so plain conversion would give 3600; the 0 comes from the check
  // for an unset value.
  EXPECT_EQ(LDateTime().GetDayTime(), 0);
}

TEST_F(DateTimeTest, SetDateTimeFromTexts) {
  // Fields that do not read keep their defaults. In "x-1-1" reading stops at the year, which
  // leaves year 0, taken as 2000, and 1 January; the time is still read separately.
  struct Case {
    const char* date;
    const char* time;
    const char* expected;  // as the date command reads it
  } cases[] = {
      {"24-7-5", "", "2024-07-05 00:00:00"},
      {"2024-7-5", nullptr, "2024-07-05 00:00:00"},
      {"1999-12-31", "23:59:58", "1999-12-31 23:59:58"},
      {"99-12-31", "23:59", "1999-12-31 23:59:00"},
      {"x-1-1", "10:20:30", "2000-01-01 10:20:30"},
      {"2024-3-31", "2:30:00", "2024-03-31 03:30:00"},  // inside the skipped hour
      {"2024-2-30", "12:00:00", "2024-03-01 12:00:00"},   // mktime normalises
  };
  for (const Case& c : cases) {
    // Starts at a value no case expects, so a call that leaves t unchanged is noticed.
    int64_t t = 5;
    LDateTime::SetDateTime(t, c.date, c.time);
    EXPECT_EQ(t, FromDate(c.expected)) << c.date << " " << (c.time ? c.time : "(null)");
  }
  int64_t t = 5;
  LDateTime::SetDateTime(t, "", "10:00:00");
  // An empty date clears t even though a time was given.
  EXPECT_EQ(t, 0);
}

TEST_F(DateTimeTest, YearNormalisation) {
  int64_t a = 0, b = 0;
  LDateTime::SetDateTime(a, 1999, 6, 1, 12, 0, 0);
  LDateTime::SetDateTime(b, 99, 6, 1, 12, 0, 0);
  EXPECT_EQ(a, b);
  LDateTime::SetDateTime(a, 2024, 6, 1, 12, 0, 0);
  LDateTime::SetDateTime(b, 24, 6, 1, 12, 0, 0);
  EXPECT_EQ(a, b);
  // The pairs above only show that both spellings agree; this ties the result to the date command.
  // 2024 and 24 both become a tm_year of 124.
  EXPECT_EQ(a, FromDate("2024-06-01 12:00:00"));
}

// Years at the end of the int range: the fields are held in range and the
// year printed in full, one past INT_MAX included.
TEST_F(DateTimeTest, YearsNearTheEndOfTheIntRange) {
  // 32 December rolls over to 1 January of the next year. Its tm_year, 2147481748, still fits an
  // int, but the calendar year no longer does. The 14-digit year is held at INT_MAX while it is
  // read.
  struct Case {
    const char* date;
    const char* expected;
  } cases[] = {
      {"2147483647-12-32", "2147483648-01-01"},
      {"2147483647-12-31", "2147483647-12-31"},
      {"99999999999999-1-1", "2147483647-01-01"},
  };
  for (const Case& c : cases) {
    int64_t t = 0;
    LDateTime::SetDateTime(t, c.date, "00:00:00");
    char date[260] = "x", time[260] = "x", both[260] = "x";
    LDateTime::GetDateTime(t, date, time);
    LDateTime(t).GetDateTime(both);
    EXPECT_STREQ(date, c.expected) << c.date;
    EXPECT_STREQ(time, "00:00:00") << c.date;
    EXPECT_EQ(std::string(both), std::string(c.expected) + " 00:00:00") << c.date;
  }
}

TEST_F(DateTimeTest, DaysInMonth) {
  // 1900 divides by 100 but not by 400, so February has 28 days; 2000 divides by 400 and has 29.
  // Months 0 and 13 lie just outside the valid range.
  struct { int year, month, days; } cases[] = {
      {1900, 2, 28}, {2000, 2, 29}, {2024, 2, 29}, {2023, 2, 28}, {2024, 13, 0},
      {2024, 0, 0},  {2024, 4, 30}, {2024, 11, 30}, {2024, 12, 31}, {2024, 7, 31},
  };
  for (auto& c : cases) EXPECT_EQ(LDateTime::GetNumberOfDaysInMonth(c.year, c.month), c.days);
}

TEST_F(DateTimeTest, AdjustByMonths) {
  // The cases cover year borders in both directions and the clamped day. For -13 from January 2020
  // the zero-based month is -13, which gives two years back and month 12: December 2018. For 3
  // from November it is 13, giving February of the next year, where day 30 becomes 28.
  struct Case { const char* from; int months; const char* to; } cases[] = {
      {"2024-01-31 10:11:12", 1, "2024-02-29 10:11:12"},
      {"2023-01-31 10:11:12", 1, "2023-02-28 10:11:12"},
      {"2024-01-15 08:00:00", -1, "2023-12-15 08:00:00"},
      {"2020-01-15 08:00:00", -13, "2018-12-15 08:00:00"},
      {"2020-01-15 08:00:00", -12, "2019-01-15 08:00:00"},
      {"2020-05-31 08:00:00", 12, "2021-05-31 08:00:00"},
      {"2020-11-30 23:00:00", 3, "2021-02-28 23:00:00"},
      {"2024-03-10 12:00:00", 1, "2024-04-10 12:00:00"},  // across the summer-time change
  };
  for (const Case& c : cases) {
    LDateTime from(FromDate(c.from));
    EXPECT_EQ(from.AdjustByMonths(c.months).value, FromDate(c.to)) << c.from << " " << c.months;
  }
  // Target years before 1900 are taken as written (not as two-digit years).
  EXPECT_EQ(LDateTime(FromDate("2024-01-15 08:00:00")).AdjustByMonths(-12 * 200).value,
            FromDate("1824-01-15 08:00:00"));
  // Month counts at the ends of the int range do not overflow.
  LDateTime from(FromDate("2024-01-15 08:00:00"));
  // INT_MAX months are about 179 million years, so the target year still fits an int and the value
  // really has to move.
  EXPECT_GT(from.AdjustByMonths(INT_MAX).value, from.value);
  EXPECT_LT(from.AdjustByMonths(INT_MIN).value, from.value);
}

TEST_F(DateTimeTest, DayTimeAndWeekDay) {
  LDateTime t(FromDate("2024-07-07 13:14:15"));  // a Sunday
  EXPECT_EQ(t.GetWeekDay(), LWeekDaySunday);
  EXPECT_EQ(t.GetDayTime(), 13 * 3600 + 14 * 60 + 15);
  EXPECT_EQ(LDateTime(FromDate("2024-07-13 01:00:00")).GetWeekDay(), LWeekDaySaturday);
  EXPECT_EQ(LDateTime(FromDate("2024-07-10 01:00:00")).GetWeekDay(), LWeekDayWednesday);

  // Only the time of day is replaced; the local date stays 7 July.
  t.SetDayTime(6 * 3600 + 7 * 60 + 8);
  EXPECT_EQ(t.value, FromDate("2024-07-07 06:07:08"));

  // A value of 0 takes today's date first.
  LDateTime today;
  today.SetDayTime(3600);
  char date[260], now[260], time[260];
  LDateTime::GetDateTime(today.value, date, time);
  LDateTime::GetDateYYYYHMMHDD(LDateTime::GetCurrent().value, now);
  EXPECT_STREQ(date, now);
  EXPECT_STREQ(time, "01:00:00");
}

TEST_F(DateTimeTest, BuildDate) {
  // A one-digit day is padded with a second space, as in __DATE__; sscanf skips it.
  EXPECT_EQ(LDateTime::ParseBuildDate("Jul  5 2024").value, FromDate("2024-07-05 00:00:00"));
  EXPECT_EQ(LDateTime::ParseBuildDate("Dec 31 1999").value, FromDate("1999-12-31 00:00:00"));
  // All three fields read here, but "Foo" matches no month name, so the result is the unset value.
  EXPECT_EQ(LDateTime::ParseBuildDate("Foo 1 2024").value, 0);
  LDateTime build = LDateTime::GetBuildDate();
  EXPECT_NE(build.value, 0);
  EXPECT_EQ(build.GetDayTime(), 0);
  EXPECT_LE(build.value, LDateTime::GetCurrent().value);
}

TEST_F(DateTimeTest, TickCountRounding) {
  // 999600 + 500 microseconds make 1000 whole milliseconds, which carry into the next second:
  // 10000 + 1000.
  EXPECT_EQ(LTickCountFromTime(10, 999600), 11000u);
  EXPECT_EQ(LTickCountFromTime(10, 499), 10000u);
  EXPECT_EQ(LTickCountFromTime(10, 500), 10001u);
  // 32-bit wrap-around.
  EXPECT_EQ(LTickCountFromTime(4294968, 0), uint32_t(4294968000ull));
  // The real counters read the same clock: each lies between readings of
  // gettimeofday taken around it (differences modulo 2^32).
  for (int i = 0; i < 3; i++) {
    struct timeval before, after;
    gettimeofday(&before, nullptr);
    uint32_t micro = LGetTickCountMicro();
    uint32_t milli = LGetTickCount();
    gettimeofday(&after, nullptr);
    // Same arithmetic and 32-bit cut as in LGetTickCountMicro, so the bounds wrap where the
    // counter does.
    uint32_t microLow = uint32_t(uint64_t(before.tv_sec) * 1000000u + uint64_t(before.tv_usec));
    uint32_t microHigh = uint32_t(uint64_t(after.tv_sec) * 1000000u + uint64_t(after.tv_usec));
    // Both sides are distances from the lower bound, so the order holds even if the counter wraps
    // in between: from 0xFFFFFFFE to 3 is 5.
    EXPECT_LE(uint32_t(micro - microLow), uint32_t(microHigh - microLow));
    // Rounding never reverses the order of two readings, so bounds rounded the same way still
    // enclose the counter.
    uint32_t milliLow = LTickCountFromTime(before.tv_sec, before.tv_usec);
    uint32_t milliHigh = LTickCountFromTime(after.tv_sec, after.tv_usec);
    EXPECT_LE(uint32_t(milli - milliLow), uint32_t(milliHigh - milliLow));
  }
}

}  // namespace
