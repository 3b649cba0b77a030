#include "app/main/pending_repairs.h"

#include <sys/stat.h>
#include <sys/statvfs.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "app/options/app_settings.h"
#include "core/base/string_list.h"
#include "core/settings/prefs.h"
#include "core/settings/settings.h"

namespace {

constexpr const char* kPrefix = "RecordingRepairs/";

std::string SectionOf(const std::string& id) { return kPrefix + id; }

std::string Field(const std::string& id, const char* key) {
  LStringLongTemplate<char> value;
  _LUserSettingGetString(SectionOf(id).c_str(), key, "", value);
  return value.GetText() ? value.GetText() : "";
}

bool Store(const std::string& id, const char* key, const std::string& value) {
  if (LUserSettingSetString(SectionOf(id).c_str(), key, value.c_str())) return true;
  fprintf(stderr, "movra: the recording's repair record cannot be stored: %s\n", LSettingGetLastError());
  return false;
}

// The ids of the records, in the order they were made (numbers counting
// up).
std::vector<long> ReadIds() {
  std::vector<long> ids;
  LStringListTemplate<char> keys;
  LPrefsCopyKeyList(LSettingGetDomain(), keys);
  const size_t length = strlen(kPrefix);
  for (uint64_t i = 0; i < keys.GetCount(); i++) {
    const char* key = keys[i];
    if (strncmp(key, kPrefix, length) != 0) continue;
    char* end = nullptr;
    const long id = strtol(key + length, &end, 10);
    if (end == key + length || strcmp(end, "/Path") != 0 || id <= 0) continue;
    ids.push_back(id);
  }
  std::sort(ids.begin(), ids.end());
  return ids;
}

}  // namespace

std::vector<LPendingRepair> LReadPendingRepairs() {
  std::vector<LPendingRepair> entries;
  for (const long number : ReadIds()) {
    LPendingRepair entry;
    entry.id = std::to_string(number);
    entry.path = Field(entry.id, "Path");
    if (entry.path.empty()) continue;
    entry.cause = atoi(Field(entry.id, "Cause").c_str());
    entry.reason = Field(entry.id, "Reason");
    entry.tries = std::max(0, atoi(Field(entry.id, "Tries").c_str()));
    entries.push_back(std::move(entry));
  }
  return entries;
}

std::string LAddPendingRepair(const std::string& path) {
  const std::vector<long> ids = ReadIds();
  const std::string id = std::to_string(ids.empty() ? 1 : ids.back() + 1);
  // The path last: a record is read only once it has one.
  if (!Store(id, "Cause", std::to_string(kLPendingRecording)) || !Store(id, "Tries", "0") || !Store(id, "Path", path)) {
    (void)LRemovePendingRepair(id);
    return "";
  }
  return id;
}

bool LUpdatePendingRepair(const LPendingRepair& entry) {
  return Store(entry.id, "Cause", std::to_string(entry.cause)) && Store(entry.id, "Reason", entry.reason) &&
         Store(entry.id, "Tries", std::to_string(entry.tries));
}

bool LRemovePendingRepair(const std::string& id) {
  if (id.empty()) return true;
  // The path first: what stays of a record cut short is never read.
  LUserSettingDeleteItem(SectionOf(id).c_str(), "Path");
  return LUserSettingDeleteSection(SectionOf(id).c_str());
}

void LAdoptRecordingMark() {
  char started[260];
  _LUserSettingGetString("Settings", "RecordingStarted", "", started);
  if (!started[0] || strcmp(started, "0") == 0) return;
  LStringLongTemplate<char> latest;
  _LUserSettingGetString("Settings", "LatestRecording", "", latest);
  const std::string path = latest.GetText() ? latest.GetText() : "";
  bool named = path.empty();  // (a recording stopped before its file: nothing to repair)
  for (const LPendingRepair& entry : LReadPendingRepairs()) named = named || entry.path == path;
  if (!named && LAddPendingRepair(path).empty()) return;
  SettingsStoreText("Settings", "RecordingStarted", "0");
  SettingsStoreText("Settings", "LatestRecording", "");
}

bool LHasPendingRepairs() {
  char started[260];
  _LUserSettingGetString("Settings", "RecordingStarted", "", started);
  return (started[0] && strcmp(started, "0") != 0) || !ReadIds().empty();
}

bool LIsDiskFullFor(const std::string& path) {
  const size_t slash = path.rfind('/');
  const std::string folder = slash == std::string::npos ? "." : path.substr(0, std::max<size_t>(slash, 1));
  struct statvfs fs;
  if (statvfs(folder.c_str(), &fs) != 0) return false;
  struct stat st;
  const int64_t size = stat(path.c_str(), &st) == 0 ? int64_t(st.st_size) : 0;
  const int64_t room = int64_t(fs.f_bavail) * int64_t(fs.f_frsize);
  return room < std::max<int64_t>(size, 1 << 20);
}
