// The one retry policy of the cloud clients: an exchange that failed on the
// network (no whole answer) or was answered 429 or 5xx is tried again after
// the answer's Retry-After (seconds or an HTTP date) or, without one, after
// 1, 2, 4... s with a random part, at most kLCloudRetryMaxTries tries and
// kLCloudRetryMaxTotalMs in all. While it waits, status line 1 of the job
// says "Waiting to retry (N s, answer 503)" (or "connection lost"); a stop
// ends the wait at once.
//
// A resumable transfer calls NoteProgress when the service confirmed bytes
// it did not have before: the limits count the tries since then.
#pragma once

#include <cstdint>
#include <ctime>
#include <string>
#include <vector>

#include "net/cloud_request.h"

class LProcessInterface;

inline constexpr int kLCloudRetryMaxTries = 5;
inline constexpr int64_t kLCloudRetryMaxTotalMs = 120000;

struct LCloudRetryLimits {
  int maxTries = kLCloudRetryMaxTries;
  int64_t maxTotalMs = kLCloudRetryMaxTotalMs;
  int64_t firstDelayMs = 1000;  // doubled for every further try
};

// True for a failure worth another try: 2 without an answer (but not a
// refused certificate), or an answer of 429 or 5xx.
bool LCloudIsTransient(int result, const LCloudAnswer& answer);
// The wait a Retry-After value asks for, in ms, from now (seconds since
// 1970, for an HTTP date); -1 when the value is neither form.
int64_t LCloudParseRetryAfter(const char* value, time_t now);
// An IMF-fixdate ("Sun, 06 Nov 1994 08:49:37 GMT"), or the two obsolete
// forms of HTTP (RFC 850 and asctime), as seconds since 1970; false when
// the text is none of them.
bool LCloudParseHttpDate(const char* text, time_t* out);

class LCloudRetry {
 public:
  LCloudRetry();
  explicit LCloudRetry(const LCloudRetryLimits& limits);

  // After a try that ended in result with answer: true when it is to be
  // tried again (the wait is over); false when not, with *result 1 when
  // the job was stopped during the wait and otherwise left as it was.
  bool ShouldRetry(LProcessInterface& job, int* result, const LCloudAnswer& answer);
  // The service took bytes it did not have: the count starts again.
  void NoteProgress();
  // Tries since the start (or the last progress) that failed.
  int GetFailures() const { return m_failures; }

 private:
  LCloudRetryLimits m_limits;
  int m_failures = 0;
  int64_t m_startMs = 0;
};

// The limits every LCloudRetry made with the default constructor starts
// with (tests shorten the waits of flows they do not time).
void LCloudRetrySetDefaultLimits(const LCloudRetryLimits& limits);
LCloudRetryLimits LCloudRetryGetDefaultLimits();

// LCloudRequest tried again under retry as long as it says so, each try
// with its own deadline. The result and answer are those of the last try.
int LCloudRequestRetried(LProcessInterface& job, LCloudRetry& retry, const char* method, const char* url,
                         const char* headers, const std::vector<LCloudBodyPiece>& body, LCloudAnswer* answer,
                         int deadlineMs);
int LCloudRequestTextRetried(LProcessInterface& job, LCloudRetry& retry, const char* method, const char* url,
                             const char* headers, const LStringLongTemplate<char>* body, LCloudAnswer* answer,
                             int deadlineMs);
// LCloudRequestText whose tries all end by one deadline, deadlineMs from the
// call (a token endpoint's answer): another try is made under the policy
// only while time is left, and has only what is left.
int LCloudRequestTextRetriedWithin(LProcessInterface& job, int deadlineMs, const char* method, const char* url,
                                   const char* headers, const LStringLongTemplate<char>* body, LCloudAnswer* answer);
