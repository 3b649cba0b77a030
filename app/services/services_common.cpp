/*
 * Gives the services their clock, build date, system version, task runner and typed settings. The
 * clock, build date and version each have a process-wide override behind one lock; while it is
 * empty or zero, the real source answers. A system version passes from an os-release file through
 * a character filter and can then be turned into one number for comparisons. Tasks go to the
 * runner when one is set, otherwise into a modal progress dialog, and their integer result comes
 * back to the caller.
 */
#include "app/services/services_common.h"

#include <sys/utsname.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <mutex>

#include "core/settings/settings.h"
#include "core/text/date_time.h"
#include "gui/window/progress_dialog.h"

namespace {

std::mutex g_lock;
std::function<int64_t()> g_clock;
int64_t g_buildDate = 0;
std::string g_osVersion;
LServicesTaskRunner g_runner;

// Lets a plain function serve as the dialog's job. The task is held by reference, so it must
// outlive the dialog; LServicesRunTask keeps both within one call.
class TaskDialog : public LProgressDialog {
 public:
  TaskDialog(const char* title, const LServicesTask& task) : LProgressDialog(title), m_task(task) {}
  unsigned RunTask() override {
    result = m_task(*this);
    return unsigned(result);
  }
  // Stays 2, the code for failed, when the dialog ends without having called RunTask.
  int result = 2;

 private:
  const LServicesTask& m_task;
};

// VERSION_ID of an os-release file, unquoted; empty when absent.
std::string ReadVersionId(const char* path) {
  // The 'e' closes the descriptor on exec, so a program started meanwhile does not inherit it.
  FILE* file = fopen(path, "re");
  if (!file) return {};
  char line[512];
  std::string value;
  while (fgets(line, sizeof line, file)) {
    if (strncmp(line, "VERSION_ID=", 11) != 0) continue;
    // Skips the 11 characters of the key. Quotes and the newline are still in the value here;
    // CleanVersion drops them.
    value = line + 11;
    break;
  }
  fclose(file);
  return value;
}

// Keeps the characters a version number is written with.
std::string CleanVersion(const std::string& text) {
  std::string out;
  for (char c : text) {
    const bool ok = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '.' ||
                    c == '-' || c == '_';
    // The limit counts kept characters, so dropped ones do not use it up.
    if (ok && out.size() < 40) out += c;
  }
  return out;
}

}  // namespace

std::string LServicesOSVersionFrom(const char* osReleasePath, const char* kernelRelease) {
  std::string version = CleanVersion(osReleasePath ? ReadVersionId(osReleasePath) : std::string());
  if (version.empty()) version = CleanVersion(kernelRelease ? kernelRelease : "");
  return version;
}

std::string LServicesOSVersion() {
  {
    // The lock covers only the override; the files are read after it is released.
    std::lock_guard<std::mutex> lock(g_lock);
    if (!g_osVersion.empty()) return g_osVersion;
  }
  struct utsname names;
  const char* kernel = uname(&names) == 0 ? names.release : "";
  std::string version = CleanVersion(ReadVersionId("/etc/os-release"));
  if (version.empty()) version = LServicesOSVersionFrom("/usr/lib/os-release", kernel);
  return version;
}

int64_t LServicesNow() {
  std::function<int64_t()> clock;
  {
    std::lock_guard<std::mutex> lock(g_lock);
    // The clock is copied under the lock and called outside it: a clock that itself used one of
    // the locking functions here would otherwise deadlock.
    clock = g_clock;
  }
  return clock ? clock() : int64_t(time(nullptr));
}

void LServicesSetClock(std::function<int64_t()> clock) {
  std::lock_guard<std::mutex> lock(g_lock);
  g_clock = std::move(clock);
}

void LServicesSetOSVersion(const std::string& version) {
  std::lock_guard<std::mutex> lock(g_lock);
  g_osVersion = version;
}

int LServicesOSVersionCodeOf(const std::string& version) {
  // Digits only (no sign, no blanks), each number capped while it is read.
  size_t i = 0;
  // Reads on from i, which both calls share. Capping after each digit keeps value * 10 small, so a
  // long row of digits cannot overflow: "123456" with cap 9999 ends as 9999.
  const auto number = [&](int cap, bool& any) {
    int value = 0;
    any = false;
    for (; i < version.size() && version[i] >= '0' && version[i] <= '9'; ++i) {
      any = true;
      value = std::min(cap, value * 10 + (version[i] - '0'));
    }
    return value;
  };
  bool any = false;
  const int major = number(9999, any);
  if (!any) return 0;
  int minor = 0;
  if (i < version.size() && version[i] == '.') {
    ++i;
    minor = number(99, any);
  }
  // The minor is at most 99 and so cannot spill into the major: "10.123" gives 1099, not 1123.
  // "7." gives 700, as no digits count as 0.
  return major * 100 + minor;
}

int LServicesOSVersionCode() { return LServicesOSVersionCodeOf(LServicesOSVersion()); }

int64_t LServicesBuildDate() {
  std::lock_guard<std::mutex> lock(g_lock);
  return g_buildDate ? g_buildDate : LDateTime::GetBuildDate().value;
}

void LServicesSetBuildDate(int64_t seconds) {
  std::lock_guard<std::mutex> lock(g_lock);
  g_buildDate = seconds;
}

void LServicesSetTaskRunner(LServicesTaskRunner runner) { g_runner = std::move(runner); }

int LServicesRunTask(const char* title, LWindow* parent, const LServicesTask& task) {
  if (g_runner) return g_runner(title, task);
  TaskDialog dialog(title, task);
  dialog.parentWindow = parent;
  dialog.Run(parent ? parent->GetHandle() : nullptr);
  return dialog.result;
}

bool LServicesFlag(const char* section, const char* key) {
  char value[260];
  _LUserSettingGetString(section, key, "", value);
  // Only the first character decides: "no" counts as set, "0" and "01" do not.
  return value[0] && value[0] != '0';
}

int64_t LServicesGetInt64(const char* section, const char* key, int64_t def) {
  char value[260];
  _LUserSettingGetString(section, key, "", value);
  // The default replaces only an empty value; text that does not start with a number reads as 0.
  return value[0] ? strtoll(value, nullptr, 10) : def;
}

bool LServicesSetInt64(const char* section, const char* key, int64_t value) {
  char text[32];
  snprintf(text, sizeof text, "%lld", static_cast<long long>(value));
  return LUserSettingSetString(section, key, text);
}
