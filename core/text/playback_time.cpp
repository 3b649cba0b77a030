/*
 * Splits the magnitude of a time into clock fields and prints them behind a separate sign; the
 * string form wraps the buffer form.
 */
#include "core/text/playback_time.h"

#include <cstdio>

void FormatPlaybackTime(int64_t ms, char* out, bool milliseconds) {
  // The magnitude as unsigned, so that the most negative time has one too.
  const bool negative = ms < 0;
  const uint64_t a = negative ? uint64_t(0) - uint64_t(ms) : uint64_t(ms);
  // Hours take no modulo and so have no limit: 3723456 gives 1, 2, 3 and 456.
  const unsigned long long hours = a / 3600000, minutes = a / 60000 % 60, seconds = a / 1000 % 60, rest = a % 1000;
  const char* sign = negative ? "-" : "";
  if (milliseconds)
    snprintf(out, 32, "%s%llu:%.2llu:%.2llu.%.3llu", sign, hours, minutes, seconds, rest);
  else
    snprintf(out, 32, "%s%llu:%.2llu:%.2llu.%.1llu", sign, hours, minutes, seconds, rest / 100);
}

std::string FormatPlaybackTime(int64_t ms, bool milliseconds) {
  char text[32];
  FormatPlaybackTime(ms, text, milliseconds);
  return text;
}
