#include "app/services/services_common.h"

#include <cstdlib>
#include <ctime>
#include <mutex>

#include "core/settings/settings.h"
#include "core/text/date_time.h"
#include "gui/window/progress_dialog.h"

namespace {

std::mutex g_lock;
std::function<int64_t()> g_clock;
int64_t g_buildDate = 0;
LServicesTaskRunner g_runner;

class TaskDialog : public LProgressDialog {
 public:
  TaskDialog(const char* title, const LServicesTask& task) : LProgressDialog(title), m_task(task) {}
  unsigned RunTask() override {
    result = m_task(*this);
    return unsigned(result);
  }
  int result = 2;

 private:
  const LServicesTask& m_task;
};

}  // namespace

int64_t LServicesNow() {
  std::function<int64_t()> clock;
  {
    std::lock_guard<std::mutex> lock(g_lock);
    clock = g_clock;
  }
  return clock ? clock() : int64_t(time(nullptr));
}

void LServicesSetClock(std::function<int64_t()> clock) {
  std::lock_guard<std::mutex> lock(g_lock);
  g_clock = std::move(clock);
}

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
  return value[0] && value[0] != '0';
}

int64_t LServicesGetInt64(const char* section, const char* key, int64_t def) {
  char value[260];
  _LUserSettingGetString(section, key, "", value);
  return value[0] ? strtoll(value, nullptr, 10) : def;
}

bool LServicesSetInt64(const char* section, const char* key, int64_t value) {
  char text[32];
  snprintf(text, sizeof text, "%lld", static_cast<long long>(value));
  return LUserSettingSetString(section, key, text);
}
