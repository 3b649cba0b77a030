// The retry policy of the cloud clients: which outcomes are tried again,
// the Retry-After forms of HTTP, the doubling waits and their limits, and
// a stop during a wait.
#include "net/cloud_retry.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>

#include "net/cloud_test_support.h"

namespace {

using movra_cloud_testing::RetryJob;

LCloudAnswer Answer(int status, const char* head = "") {
  LCloudAnswer answer;
  answer.status = status;
  answer.head = head;
  answer.body = "{\"error\": \"busy\"}";
  return answer;
}

TEST(CloudRetryTest, RetryAfterSecondsAndDates) {
  // The time of RFC 9110's example date (Python: calendar.timegm).
  const time_t example = 784111777;
  struct Case {
    const char* value;
    int64_t ms;
  } cases[] = {
      {"2", 2000},
      {"0", 0},
      {"120", 120000},
      {"Sun, 06 Nov 1994 08:49:37 GMT", 5000},
      {"Sunday, 06-Nov-94 08:49:37 GMT", 5000},
      {"Sun Nov  6 08:49:37 1994", 5000},
      {"Sun, 06 Nov 1994 08:49:30 GMT", 0},  // already past
      {"", -1},
      {"soon", -1},
      {"-1", -1},
      {"2 s", -1},
      {"Sun, 06 Nov 1994 08:49:37 CET", -1},
      {"Sun, 06 Foo 1994 08:49:37 GMT", -1},
      {"Sun, 06 Nov 1994 25:49:37 GMT", -1},
      {"Sun, 06 Nov 1994 -1:49:37 GMT", -1},
      {"Sun, 06 Nov 1969 08:49:37 GMT", -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    EXPECT_EQ(LCloudParseRetryAfter(c.value, example - 5), c.ms);
  }
}

TEST(CloudRetryTest, WhatIsTriedAgain) {
  LCloudAnswer none;
  EXPECT_TRUE(LCloudIsTransient(2, none));
  EXPECT_FALSE(LCloudIsTransient(1, none));
  for (const int status : {429, 500, 502, 503, 504, 599}) EXPECT_TRUE(LCloudIsTransient(0, Answer(status))) << status;
  for (const int status : {200, 204, 308, 400, 401, 403, 404, 409, 413})
    EXPECT_FALSE(LCloudIsTransient(0, Answer(status))) << status;
}

TEST(CloudRetryTest, WaitsDoubleUpToTheLastTry) {
  LCloudRetryLimits limits;
  limits.firstDelayMs = 100;
  LCloudRetry retry(limits);
  RetryJob job;
  const LCloudAnswer busy = Answer(503);
  for (int failure = 1; failure <= kLCloudRetryMaxTries; ++failure) {
    SCOPED_TRACE(failure);
    int result = 0;
    const int64_t start = LMonotonicMs();
    const bool again = retry.ShouldRetry(job, &result, busy);
    const int64_t waited = LMonotonicMs() - start;
    EXPECT_EQ(result, 0);
    if (failure == kLCloudRetryMaxTries) {
      // The fifth try was the last: no wait (one would be 1.6 s), the
      // answer stands.
      EXPECT_FALSE(again);
      EXPECT_LT(waited, 1000);
      break;
    }
    EXPECT_TRUE(again);
    const int64_t planned = 100 << (failure - 1);
    // A random part of at most a fifth either way.
    EXPECT_GE(waited, planned * 8 / 10 - 1);
    EXPECT_LT(waited, planned * 12 / 10 + 1000);
  }
  EXPECT_TRUE(job.SawStatus("Waiting to retry"));
  EXPECT_TRUE(job.SawStatus("Waiting to retry (1 s, answer 503)"));
  // Progress starts the count again.
  retry.NoteProgress();
  int result = 2;
  EXPECT_TRUE(retry.ShouldRetry(job, &result, LCloudAnswer()));
  EXPECT_EQ(retry.GetFailures(), 1);
  EXPECT_TRUE(job.SawStatus("Waiting to retry (1 s, connection lost)"));
}

TEST(CloudRetryTest, RetryAfterIsFollowedWithinTheOverallLimit) {
  RetryJob job;
  {
    LCloudRetry retry;
    int result = 0;
    const int64_t start = LMonotonicMs();
    EXPECT_TRUE(retry.ShouldRetry(job, &result, Answer(429, "Retry-After: 1\n")));
    const int64_t waited = LMonotonicMs() - start;
    EXPECT_GE(waited, 1000);
    EXPECT_LT(waited, 3000);
    EXPECT_TRUE(job.SawStatus("Waiting to retry (1 s, answer 429)"));
  }
  {
    // A wait past the two minutes is not made: the answer stands.
    LCloudRetry retry;
    int result = 0;
    const int64_t start = LMonotonicMs();
    EXPECT_FALSE(retry.ShouldRetry(job, &result, Answer(503, "Retry-After: 121\n")));
    EXPECT_LT(LMonotonicMs() - start, 1000);
    EXPECT_EQ(result, 0);
  }
  {
    // Nothing but transient failures is tried again.
    LCloudRetry retry;
    int result = 0;
    EXPECT_FALSE(retry.ShouldRetry(job, &result, Answer(404, "Retry-After: 0\n")));
    result = 1;
    EXPECT_FALSE(retry.ShouldRetry(job, &result, LCloudAnswer()));
    EXPECT_EQ(retry.GetFailures(), 0);
  }
}

TEST(CloudRetryTest, AStopEndsTheWaitAtOnce) {
  RetryJob job;
  LCloudRetry retry;
  int result = 0;
  std::thread stopper([&] {
    ASSERT_TRUE(job.WaitForStatus("Waiting to retry"));
    job.Stop();
  });
  const bool again = retry.ShouldRetry(job, &result, Answer(503, "Retry-After: 60\n"));
  const int64_t ended = LMonotonicMs();
  stopper.join();
  EXPECT_FALSE(again);
  EXPECT_EQ(result, 1);
  // Long before the minute asked for.
  EXPECT_LT(ended - job.stopMs, 5000);
}

}  // namespace
