/*
 * Checks both forms of FormatPlaybackTime against one table of times, from zero through negative
 * values to the lowest int64_t.
 */
#include "core/text/playback_time.h"

#include <gtest/gtest.h>

#include <climits>

TEST(PlaybackTime, Texts) {
  struct Case {
    int64_t ms;
    bool milliseconds;
    const char* text;
  } cases[] = {
      {0, false, "0:00:00.0"},
      {0, true, "0:00:00.000"},
      {3723456, false, "1:02:03.4"},
      {3723456, true, "1:02:03.456"},
      {-1500, false, "-0:00:01.5"},
      {-1500, true, "-0:00:01.500"},
      {999, false, "0:00:00.9"},  // tenths are truncated
      {36000000, false, "10:00:00.0"},
      {360000000000, false, "100000:00:00.0"},  // hours have no limit
      {INT64_MIN, true, "-2562047788015:12:55.808"},
  };
  for (const Case& c : cases) {
    // The longest text here, that of INT64_MIN, takes 24 characters and a NUL.
    char out[32];
    FormatPlaybackTime(c.ms, out, c.milliseconds);
    EXPECT_STREQ(out, c.text) << c.ms;
    EXPECT_EQ(FormatPlaybackTime(c.ms, c.milliseconds), c.text);
  }
}
