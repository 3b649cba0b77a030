// Date and time texts: "date\ntime" set a time, which every text form then
// writes; the rest of the input moves it by months and sets its time of day.
#include <cstring>
#include <ctime>
#include <string>

#include "core/text/date_time.h"
#include "fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  setenv("TZ", "Europe/Berlin", 1);
  tzset();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string input(reinterpret_cast<const char*>(data), size);
  const size_t line = input.find('\n');
  const std::string date = input.substr(0, line);
  const std::string time = line == std::string::npos ? "" : input.substr(line + 1);

  int64_t t = 0;
  LDateTime::SetDateTime(t, date.c_str(), line == std::string::npos ? nullptr : time.c_str());
  char a[260], b[260];
  LDateTime::GetDateTime(t, a, b);
  LDateTime::GetDateYYYYHMMHDD(t, a);
  LDateTime::GetDateYYYYHMMHDDTimeHHCMM(t, a, b);
  LDateTime::GetTimeHHHMMHSS(t, a);
  LDateTime value(t);
  value.GetDateTime(a);
  MOVRA_FUZZ_CHECK(strlen(a) < 260);
  value.GetDateTimeInLocalFormat(a);
  value.GetWeekDay();
  int months = 0;
  if (size >= 4) memcpy(&months, data + size - 4, 4);
  value.AdjustByMonths(months).GetDateTime(a);
  value.SetDayTime(LDayTime(uint32_t(months) % 86400u));
  value.GetDayTime();
  LDateTime::ParseBuildDate(date.c_str());
  return 0;
}
