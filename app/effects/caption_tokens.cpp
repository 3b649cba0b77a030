/*
 * Turns a caption text with %name% tokens into the string to draw. LExpandCaptionTokens walks the
 * text once, copies plain characters and passes each name between two percent signs to
 * ExpandToken, which appends the value to the same output string. The caller supplies both the
 * local time and the elapsed time, so nothing here reads a clock. In width template mode the
 * result depends on the text alone, so it stays the same from one second to the next.
 */
#include "app/effects/caption_tokens.h"

#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <strings.h>

namespace {

const char* const kWeekdays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
const char* const kWeekdaysLong[] = {"Sunday", "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday"};
const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
const char* const kMonthsLong[] = {"January", "February", "March",     "April",   "May",      "June",
                                   "July",    "August",   "September", "October", "November", "December"};

// One token's expansion (name compared without case); false for a name
// that is not a token.
bool ExpandToken(const char* name, const struct tm& t, uint32_t e, bool widthTemplate, std::string& out) {
  char buffer[64] = {};
  const auto is = [name](const char* token) { return strcasecmp(name, token) == 0; };
  const auto put = [&](const char* tmpl, const char* format, int value) {
    if (widthTemplate) {
      out += tmpl;
      return;
    }
    snprintf(buffer, sizeof(buffer), format, value);
    out += buffer;
  };
  // The clamp keeps the indexes inside the name tables even for a tm that was never normalised;
  // the numeric tokens print the fields as they are.
  const int month = std::clamp(t.tm_mon, 0, 11), weekday = std::clamp(t.tm_wday, 0, 6);
  if (is("YYYY"))
    put("0000", "%.4d", t.tm_year + 1900);
  else if (is("yearshort"))
    put("", "%.2d", (t.tm_year + 1900) % 100);
  else if (is("MM"))
    put("00", "%.2d", t.tm_mon + 1);
  else if (is("monthnolead"))
    put("", "%d", t.tm_mon + 1);
  else if (is("DD"))
    put("00", "%.2d", t.tm_mday);
  else if (is("daynolead"))
    put("", "%d", t.tm_mday);
  else if (is("HH"))
    put("00", "%.2d", t.tm_hour);
  else if (is("H"))
    put("", "%d", t.tm_hour);
  else if (is("MIN"))
    put("00", "%.2d", t.tm_min);
  else if (is("M"))
    put("", "%d", t.tm_min);
  else if (is("SS"))
    put("00", "%.2d", t.tm_sec);
  else if (is("S"))
    put("", "%d", t.tm_sec);
  else if (is("hour12"))
    put("", "%.2d", t.tm_hour % 12 == 0 ? 12 : t.tm_hour % 12);
  else if (is("meridiem"))
    out += widthTemplate ? "" : (t.tm_hour < 12 ? "am" : "pm");
  else if (is("weekday"))
    out += widthTemplate ? "" : kWeekdays[weekday];
  else if (is("weekdaylong"))
    out += widthTemplate ? "" : kWeekdaysLong[weekday];
  else if (is("weekdaynum"))
    put("", "%d", t.tm_wday);
  else if (is("month"))
    out += widthTemplate ? "" : kMonths[month];
  else if (is("monthlong"))
    out += widthTemplate ? "" : kMonthsLong[month];
  else if (is("time")) {
    if (widthTemplate) {
      out += "0:00:00.000";
    } else {
      // Hours aren't wrapped at 24 or padded: 90000000 ms gives "25:00:00.000", and the largest
      // 32-bit value still has only 1193 hours.
      snprintf(buffer, sizeof(buffer), "%u:%.2u:%.2u.%.3u", e / 3600000u, e / 60000u % 60u, e / 1000u % 60u, e % 1000u);
      out += buffer;
    }
  } else if (is("timenoms")) {
    if (widthTemplate) {
      out += "0:00:00";
    } else {
      snprintf(buffer, sizeof(buffer), "%u:%.2u:%.2u", e / 3600000u, e / 60000u % 60u, e / 1000u % 60u);
      out += buffer;
    }
  } else {
    return false;
  }
  return true;
}

}  // namespace

std::string LExpandCaptionTokens(const char* text, const struct tm& local, uint32_t elapsedMs, bool widthTemplate) {
  std::string out;
  if (!text) return out;
  for (const char* p = text; *p;) {
    if (*p != '%') {
      out += *p++;
      continue;
    }
    // The next percent sign closes the token, whatever lies between. "50% off 20%" therefore takes
    // " off 20" as an unknown name and comes out as "50".
    const char* close = strchr(p + 1, '%');
    if (!close) {  // no closing '%': copied as it stands
      out += *p++;
      continue;
    }
    if (close == p + 1) {
      out += '%';
    } else {
      // Cutting the name at 259 characters can't hide a token, since the known ones are far
      // shorter, and p still moves past the whole name below.
      const std::string name(p + 1, size_t(std::min<std::ptrdiff_t>(close - p - 1, 259)));
      ExpandToken(name.c_str(), local, elapsedMs, widthTemplate, out);  // unknown names vanish
    }
    p = close + 1;
  }
  return out;
}
