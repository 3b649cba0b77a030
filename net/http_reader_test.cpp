// The readers of what an HTTP server sends that need no socket: here the
// Retry-After value and the HTTP-date (RFC 9110 5.6.7 and 10.2.3, with the
// examples of its text).
#include "net/http_reader.h"

#include <gtest/gtest.h>

namespace {

// Sun, 06 Nov 1994 08:49:37 GMT, the example date of RFC 9110.
constexpr time_t kExample = 784111777;

TEST(HttpReaderTest, DatesInTheirThreeForms) {
  for (const char* text : {"Sun, 06 Nov 1994 08:49:37 GMT", "Sunday, 06-Nov-94 08:49:37 GMT",
                           "Sun Nov  6 08:49:37 1994", "sun, 06 nov 1994 08:49:37 gmt"}) {
    time_t t = 0;
    EXPECT_TRUE(LHttpParseDate(text, &t)) << text;
    EXPECT_EQ(t, kExample) << text;
  }
  for (const char* text : {"", "soon", "Sun, 06 Nov 1994", "Sun, 32 Nov 1994 08:49:37 GMT",
                           "Sun, 06 Nov 1994 24:49:37 GMT", "Sun, 06 Xyz 1994 08:49:37 GMT",
                           "Sun, 06 Nov 1994 08:49:37 PST extra words here"}) {
    time_t t = 0;
    EXPECT_FALSE(LHttpParseDate(text, &t)) << text;
  }
}

TEST(HttpReaderTest, RetryAfter) {
  const struct {
    const char* value;
    bool ok;
    int64_t seconds;
  } cases[] = {
      {"120", true, 120},
      {" 2\r", true, 2},
      {"0", true, 0},
      {"99999999999999999999", true, 999999999},
      {"Sun, 06 Nov 1994 08:50:07 GMT", true, 30},  // 30 s after now
      {"Sun, 06 Nov 1994 08:49:00 GMT", true, 0},   // already past
      {"-5", false, 0},
      {"12abc", false, 0},
      {"", false, 0},
      {"1.5", false, 0},
  };
  for (const auto& c : cases) {
    int64_t seconds = -1;
    EXPECT_EQ(LHttpParseRetryAfter(c.value, kExample, &seconds), c.ok) << c.value;
    if (c.ok) {
      EXPECT_EQ(seconds, c.seconds) << c.value;
    }
  }
}

}  // namespace
