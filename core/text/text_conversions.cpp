/*
 * Turns millisecond times and doubles into text and back. The three time formatters share
 * SplitTime for the arithmetic and Finish for the result of snprintf, and differ only in their
 * format. The parsers walk the text once, skip characters they do not know and report no errors.
 * The double routines handle the decimal mark themselves, so the text is the same under locales
 * that write a comma or a middle dot.
 */
#include "core/text/text_conversions.h"

#include <cinttypes>
#include <cstdio>
#include <cstring>

namespace {

// A time as magnitude and sign. Hours need 64 bits, since the largest times run to 2562047788015
// hours; the other parts stay below 60 or 1000.
struct HMS {
  const char* sign;
  int64_t hours;
  int minutes, seconds, milliseconds;
};

HMS SplitTime(int64_t ms) {
  // The magnitude of INT64_MIN does not fit an int64_t; as unsigned it does.
  const bool negative = ms < 0;
  // Unsigned negation is defined for every value: for -1 the cast gives 2^64 - 1, and 0 minus that
  // wraps to 1.
  const uint64_t t = negative ? 0 - static_cast<uint64_t>(ms) : static_cast<uint64_t>(ms);
  HMS parts{};
  parts.sign = negative ? "-" : "";
  parts.hours = static_cast<int64_t>(t / 3600000);
  parts.minutes = static_cast<int>(t / 60000 % 60);
  parts.seconds = static_cast<int>(t / 1000 % 60);
  parts.milliseconds = static_cast<int>(t % 1000);
  return parts;
}

// Passes on snprintf's count, the length the whole text needs. On failure the buffer's content
// cannot be relied on, so it is made the empty text.
int Finish(int written, char* out, size_t size) {
  if (written < 0 && out && size) out[0] = 0;
  return written;
}

}  // namespace

int LFormatTimeHMS(int64_t ms, char* out, size_t size) {
  const HMS t = SplitTime(ms);
  return Finish(snprintf(out, size, "%s%d:%.2d:%.2d", t.sign, static_cast<int>(t.hours), t.minutes, t.seconds), out,
                size);
}

int LFormatTimeHMSms(int64_t ms, char* out, size_t size) {
  const HMS t = SplitTime(ms);
  return Finish(snprintf(out, size, "%s%d:%.2d:%.2d.%.3d", t.sign, static_cast<int>(t.hours), t.minutes, t.seconds,
                         t.milliseconds),
                out, size);
}

int LFormatTimeHMSmsLong(int64_t ms, char* out, size_t size) {
  const HMS t = SplitTime(ms);
  return Finish(
      snprintf(out, size, "%s%" PRId64 ":%.2d:%.2d.%.3d", t.sign, t.hours, t.minutes, t.seconds, t.milliseconds), out,
      size);
}

void LParseTimeHMS(int64_t& out, const char* text) {
  // Unsigned arithmetic wraps instead of overflowing on absurd texts.
  uint64_t total = 0, field = 0, unit = 1000;
  int colons = 0;
  bool negative = false;
  for (const char* p = text ? text : ""; *p; p++) {
    const char c = *p;
    if (c >= '0' && c <= '9') {
      const uint64_t d = static_cast<uint64_t>(c - '0');
      if (unit >= 1000) {
        // Another whole-second digit: the field moves one place up.
        const uint64_t grown = field * 10 + d * 1000;
        total += grown - field;
        field = grown;
      } else {
        total += d * unit;  // 100, 10, 1 ms; later digits count 0
        unit /= 10;
      }
    } else if (c == '-') {
      negative = true;
    } else if (c == '.') {
      // Only the first point starts the fraction; a later one must not set unit back, so "1.2.3"
      // gives 1230.
      if (unit >= 1000) unit = 100;
    } else if (c == ':') {
      if (++colons == 3) {
        if (unit >= 1000) unit = 100;
      } else {
        // In "1:30" the 1000 from the first digit becomes 60000 here, and the new field adds
        // 30000.
        total *= 60;
        field = 0;
      }
    }
  }
  out = static_cast<int64_t>(negative ? 0 - total : total);
}

int LFormatDouble(char* out, size_t size, double value) {
  // The longest finite value has 309 digits before the point; with sign, point, six decimals and
  // NUL that is 318 bytes.
  char text[400];
  const int length = snprintf(text, sizeof text, "%.6lf", value);
  // The C library writes the locale's decimal mark: a comma, or in a few
  // locales the middle dot (two bytes in UTF-8).
  if (char* comma = strchr(text, ',')) *comma = '.';
  if (char* dot = strstr(text, "\xC2\xB7")) {
    // The point takes the first of the two bytes, and the rest, NUL included, moves down over the
    // second.
    dot[0] = '.';
    memmove(dot + 1, dot + 2, strlen(dot + 2) + 1);
  }
  if (size) snprintf(out, size, "%s", text);
  return length;
}

double LParseDouble(const char* text) {
  const unsigned char* p = reinterpret_cast<const unsigned char*>(text ? text : "");
  while (*p && *p <= ' ') p++;
  double whole = 0, fraction = 0, scale = 1;
  bool negative = false, afterPoint = false;
  int fractionDigits = 0, wholeDigits = 0;
  for (; *p > ' '; p++) {
    if (*p == '-') {
      negative = true;
    } else if (*p == '.') {
      afterPoint = true;
    } else if (*p >= '0' && *p <= '9') {
      if (!afterPoint) {
        // The limit keeps whole below 10^259 and so finite; further digits are read but do not
        // change it.
        if (wholeDigits++ < 259) whole = whole * 10 + (*p - '0');
      } else {
        // Digits gather as a whole number that is divided once at the end: ".25" becomes 25 / 100,
        // with both operands exact.
        fraction = fraction * 10 + (*p - '0');
        scale *= 10;
        if (++fractionDigits == 6) break;
      }
    }
  }
  const double value = whole + fraction / scale;
  return negative ? -value : value;
}
