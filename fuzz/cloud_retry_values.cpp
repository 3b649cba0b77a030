// The values the cloud transfers read from answers to decide how to go on:
// Retry-After (seconds or an HTTP date), a resumable session's "Range" and
// an answer's failure text. A wait is never negative but for "none" (-1),
// a date read is one that can be written back, and a range end is one
// past a number that was in the text.
#include <cstdio>
#include <string>

#include "fuzz/fuzz_support.h"
#include "net/cloud_retry.h"
#include "net/google_upload.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text = std::string(reinterpret_cast<const char*>(data), size).c_str();
  const int64_t wait = LCloudParseRetryAfter(text.c_str(), 784111777);
  MOVRA_FUZZ_CHECK(wait >= -1);
  MOVRA_FUZZ_CHECK(wait <= 86400000 || (text[0] < '0' || text[0] > '9'));
  time_t at = 0;
  if (LCloudParseHttpDate(text.c_str(), &at)) {
    struct tm parts = {};
    MOVRA_FUZZ_CHECK(gmtime_r(&at, &parts) != nullptr);
    MOVRA_FUZZ_CHECK(parts.tm_year >= 70);
  }
  uint64_t held = 7;
  if (GoogleParseRangeEnd(text.c_str(), &held)) {
    MOVRA_FUZZ_CHECK(held >= 1);
    MOVRA_FUZZ_CHECK(text.find(std::to_string(held - 1)) != std::string::npos);
  } else {
    MOVRA_FUZZ_CHECK(held == 0);
  }
  // A failure text of an answer with this body is one printable line.
  LCloudAnswer answer;
  answer.status = 503;
  answer.body = text.c_str();
  const std::string failure = LCloudDescribeFailure(0, answer);
  for (const unsigned char c : failure) MOVRA_FUZZ_CHECK(c >= 0x20 && c != 0x7F);
  MOVRA_FUZZ_CHECK(failure.size() < 400);
  return 0;
}
