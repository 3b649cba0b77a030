#include "app/main/pending_repairs.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/sysmacros.h>
#include <unistd.h>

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

std::string FormatIdentity(const LFileIdentity& identity) {
  char text[80];
  snprintf(text, sizeof text, "%llu %llu %lld", (unsigned long long)identity.device, (unsigned long long)identity.inode,
           (long long)identity.bornNs);
  return text;
}

LFileIdentity ParseIdentity(const std::string& text) {
  LFileIdentity identity;
  unsigned long long device = 0, inode = 0;
  long long born = 0;
  if (sscanf(text.c_str(), "%llu %llu %lld", &device, &inode, &born) != 3) return identity;
  identity.device = device;
  identity.inode = inode;
  identity.bornNs = born;
  return identity;
}

// The identity of the regular file at name in the folder dirFd (AT_FDCWD:
// a path), no link followed.
LFileIdentity IdentityAt(int dirFd, const char* name) {
  LFileIdentity identity;
  struct statx st;
  if (statx(dirFd, name, AT_SYMLINK_NOFOLLOW, STATX_TYPE | STATX_INO | STATX_BTIME, &st) != 0 || !S_ISREG(st.stx_mode))
    return identity;
  identity.device = makedev(st.stx_dev_major, st.stx_dev_minor);
  identity.inode = st.stx_ino;
  if (st.stx_mask & STATX_BTIME) identity.bornNs = int64_t(st.stx_btime.tv_sec) * 1000000000 + st.stx_btime.tv_nsec;
  return identity;
}

// Whether found is the file kept: its inode, and its birth time where both
// have one (the device may change when a disk comes back), else its device.
bool IsSameFile(const LFileIdentity& kept, const LFileIdentity& found) {
  if (kept.inode == 0 || found.inode != kept.inode) return false;
  if (kept.bornNs != 0 && found.bornNs != 0) return found.bornNs == kept.bornNs;
  return found.device == kept.device;
}

std::string FolderOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

// The name in the recording's folder of the file kept (not path's own
// name); "" when none holds it.
std::string FindByIdentity(const std::string& path, const LFileIdentity& kept) {
  if (kept.inode == 0) return "";
  const std::string folder = FolderOf(path);
  const int dirFd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dirFd == -1) return "";
  DIR* dir = fdopendir(dirFd);
  if (!dir) {
    close(dirFd);
    return "";
  }
  const std::string own = path.substr(path.rfind('/') + 1);
  std::string found;
  while (const dirent* e = readdir(dir)) {
    if (e->d_ino != kept.inode || own == e->d_name) continue;
    if (IsSameFile(kept, IdentityAt(dirFd, e->d_name))) {
      found = (folder == "/" ? "" : folder) + "/" + e->d_name;
      break;
    }
  }
  closedir(dir);
  return found;
}

}  // namespace

LFileIdentity LReadFileIdentity(const std::string& path) { return IdentityAt(AT_FDCWD, path.c_str()); }

bool LKeepPendingRepairIdentity(const std::string& id, const std::string& path) {
  if (id.empty()) return false;
  const LFileIdentity identity = LReadFileIdentity(path);
  return identity.inode != 0 && Store(id, "Identity", FormatIdentity(identity));
}

std::string LLocatePendingRecording(const LPendingRepair& entry) {
  const LFileIdentity atPath = LReadFileIdentity(entry.path);
  // The file at the name is taken unless it is surely another and the
  // recording is found under another name (a file system that gives its
  // files new numbers when mounted again keeps the recording at its name).
  if (atPath.inode != 0 && (entry.identity.inode == 0 || IsSameFile(entry.identity, atPath))) return entry.path;
  const std::string renamed = FindByIdentity(entry.path, entry.identity);
  if (!renamed.empty()) return renamed;
  return atPath.inode != 0 ? entry.path : "";
}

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
    entry.identity = ParseIdentity(Field(entry.id, "Identity"));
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
