/*
 * Decides whether a finished cloud exchange gets another try, waits out the pause before it, and
 * wraps the request calls in loops that follow that decision. Each loop sends the request, hands
 * its result to ShouldRetry and returns as soon as that says no. The pause comes from the server's
 * Retry-After when it can be parsed, otherwise from a doubling delay with jitter. One LCloudRetry
 * carries the failure count and start time across tries, so a caller that passes the same object
 * to several requests spends one shared budget.
 */
#include "net/cloud_retry.h"

#include <strings.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <random>

#include "core/threads/process_interface.h"
#include "core/threads/signal_object.h"

namespace {

// Guards g_limits, which is copied in and out whole: an LCloudRetry already built keeps the limits
// it started with.
std::mutex g_limitsMutex;
LCloudRetryLimits g_limits;

// A factor from 0.8 to 1.2: clients that failed together do not come back
// together.
double Jitter() {
  // One engine per thread, seeded at its first use, so drawing a number needs no lock.
  thread_local std::mt19937 engine{std::random_device{}()};
  return std::uniform_real_distribution<double>(0.8, 1.2)(engine);
}

int MonthIndex(const char* name) {
  static const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                        "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  for (int i = 0; i < 12; ++i)
    if (strcmp(name, kMonths[i]) == 0) return i;
  return -1;
}

bool MakeTime(int year, const char* month, int day, int hour, int minute, int second, time_t* out) {
  const int m = MonthIndex(month);
  // Second 60 admits a leap second. Years before 1970 are refused, so -1 from timegm can only mean
  // failure.
  if (m < 0 || day < 1 || day > 31 || hour < 0 || hour > 23 || minute < 0 || minute > 59 || second < 0 || second > 60 ||
      year < 1970)
    return false;
  struct tm t = {};
  t.tm_year = year - 1900;
  t.tm_mon = m;
  t.tm_mday = day;
  t.tm_hour = hour;
  t.tm_min = minute;
  t.tm_sec = second;
  *out = timegm(&t);
  return *out != time_t(-1);
}

}  // namespace

bool LCloudParseHttpDate(const char* text, time_t* out) {
  if (!text) return false;
  char weekday[16] = {}, month[4] = {}, zone[4] = {};
  // used stays 0 unless sscanf gets as far as %n, which is not counted in its result; the test of
  // text[used] then refuses trailing text.
  int day = 0, year = 0, hour = 0, minute = 0, second = 0, used = 0;
  // IMF-fixdate: "Sun, 06 Nov 1994 08:49:37 GMT".
  if (sscanf(text, "%3[A-Za-z], %2d %3[A-Za-z] %4d %2d:%2d:%2d %3[A-Z]%n", weekday, &day, month, &year, &hour, &minute,
             &second, zone, &used) == 8 &&
      !text[used] && strcmp(zone, "GMT") == 0)
    return MakeTime(year, month, day, hour, minute, second, out);
  // RFC 850: "Sunday, 06-Nov-94 08:49:37 GMT" (two-digit years from 1970).
  used = 0;
  // The year 94 becomes 1994 and 37 becomes 2037.
  if (sscanf(text, "%15[A-Za-z], %2d-%3[A-Za-z]-%2d %2d:%2d:%2d %3[A-Z]%n", weekday, &day, month, &year, &hour, &minute,
             &second, zone, &used) == 8 &&
      !text[used] && strcmp(zone, "GMT") == 0)
    return MakeTime(year + (year < 70 ? 2000 : 1900), month, day, hour, minute, second, out);
  // asctime: "Sun Nov  6 08:49:37 1994".
  used = 0;
  if (sscanf(text, "%3[A-Za-z] %3[A-Za-z] %2d %2d:%2d:%2d %4d%n", weekday, month, &day, &hour, &minute, &second, &year,
             &used) == 7 &&
      !text[used])
    return MakeTime(year, month, day, hour, minute, second, out);
  return false;
}

int64_t LCloudParseRetryAfter(const char* value, time_t now) {
  if (!value || !*value) return -1;
  if (*value >= '0' && *value <= '9') {
    int64_t seconds = 0;
    const char* p = value;
    for (; *p >= '0' && *p <= '9'; ++p) {
      // Capping inside the loop keeps any number of digits from overflowing. "120" gives 120000
      // ms, while "12x" gives -1.
      seconds = seconds * 10 + (*p - '0');
      if (seconds > 86400) seconds = 86400;  // a day is past every limit anyway
    }
    return *p ? -1 : seconds * 1000;
  }
  time_t at = 0;
  if (!LCloudParseHttpDate(value, &at)) return -1;
  // A date already past gives 0, a retry at once, unlike -1, which makes ShouldRetry choose its
  // own delay.
  return at <= now ? 0 : int64_t(at - now) * 1000;
}

bool LCloudIsTransient(int result, const LCloudAnswer& answer) {
  if (result == 1) return false;
  // A refused certificate stays refused: no try can mend it.
  if (result != 0) return !answer.certificateRefused;
  return answer.status == 429 || (answer.status >= 500 && answer.status <= 599);
}

void LCloudRetrySetDefaultLimits(const LCloudRetryLimits& limits) {
  std::lock_guard<std::mutex> hold(g_limitsMutex);
  g_limits = limits;
}

LCloudRetryLimits LCloudRetryGetDefaultLimits() {
  std::lock_guard<std::mutex> hold(g_limitsMutex);
  return g_limits;
}

LCloudRetry::LCloudRetry() : LCloudRetry(LCloudRetryGetDefaultLimits()) {}

LCloudRetry::LCloudRetry(const LCloudRetryLimits& limits) : m_limits(limits), m_startMs(LMonotonicMs()) {}

void LCloudRetry::NoteProgress() {
  m_failures = 0;
  m_startMs = LMonotonicMs();
}

bool LCloudRetry::ShouldRetry(LProcessInterface& job, int* result, const LCloudAnswer& answer) {
  if (!LCloudIsTransient(*result, answer)) return false;
  // Only transient failures count. With maxTries 5 the fifth one ends the tries, so there are at
  // most four waits.
  ++m_failures;
  if (m_failures >= m_limits.maxTries) return false;
  int64_t delay = -1;
  if (*result == 0) {
    LStringLongTemplate<char> value;
    if (LCloudHeaderValue(answer.head.GetText(), "Retry-After", value))
      delay = LCloudParseRetryAfter(value.GetText(), time(nullptr));
  }
  if (delay < 0) {
    delay = m_limits.firstDelayMs;
    // The third failure in a row doubles 1000 twice to 4000 ms, which jitter turns into 3200 to
    // 4800. Stopping at maxTotalMs also keeps the doubling from overflowing.
    for (int i = 1; i < m_failures && delay < m_limits.maxTotalMs; ++i) delay *= 2;
    delay = int64_t(double(delay) * Jitter());
  }
  const int64_t elapsed = LMonotonicMs() - m_startMs;
  // Elapsed time includes the exchanges themselves, not just the waits. A wait that would overrun
  // is refused before it starts: a Retry-After of 300 s under a 120 s total fails at once, with
  // the result unchanged.
  if (elapsed + delay > m_limits.maxTotalMs) return false;
  // Short enough for a status line: the whole reason comes with a failure.
  const std::string why = *result != 0 ? "connection lost" : "answer " + std::to_string(answer.status);
  job.SetStatusF(1, "Waiting to retry (%lld s, %s)", (long long)((delay + 999) / 1000), why.c_str());
  if (job.ProcessWait(unsigned(delay))) {
    *result = 1;
    return false;
  }
  job.SetStatus("Retrying...", 1);
  return true;
}

int LCloudRequestRetried(LProcessInterface& job, LCloudRetry& retry, const char* method, const char* url,
                         const char* headers, const std::vector<LCloudBodyPiece>& body, LCloudAnswer* answer,
                         int deadlineMs) {
  for (;;) {
    // Every try sends the same pieces again, so their memory and descriptors must stay valid until
    // this returns.
    int r = LCloudRequest(job, method, url, headers, body, answer, deadlineMs);
    if (!retry.ShouldRetry(job, &r, *answer)) return r;
  }
}

int LCloudRequestTextRetried(LProcessInterface& job, LCloudRetry& retry, const char* method, const char* url,
                             const char* headers, const LStringLongTemplate<char>* body, LCloudAnswer* answer,
                             int deadlineMs) {
  for (;;) {
    int r = LCloudRequestText(job, method, url, headers, body, answer, deadlineMs);
    if (!retry.ShouldRetry(job, &r, *answer)) return r;
  }
}

int LCloudRequestTextRetriedWithin(LProcessInterface& job, int deadlineMs, const char* method, const char* url,
                                   const char* headers, const LStringLongTemplate<char>* body, LCloudAnswer* answer) {
  const int64_t deadline = LMonotonicMs() + std::max(deadlineMs, 1);
  LCloudRetryLimits limits = LCloudRetryGetDefaultLimits();
  // Capping the total here makes ShouldRetry refuse a wait that would end past the deadline.
  limits.maxTotalMs = std::min<int64_t>(limits.maxTotalMs, std::max(deadlineMs, 1));
  LCloudRetry retry(limits);
  for (;;) {
    // The time left shrinks with each try; the floor of 1 ms keeps it positive when a wait ends
    // right at the deadline.
    const int64_t left = std::max<int64_t>(deadline - LMonotonicMs(), 1);
    int r = LCloudRequestText(job, method, url, headers, body, answer, int(std::min<int64_t>(left, INT32_MAX)));
    if (!retry.ShouldRetry(job, &r, *answer)) return r;
  }
}
