/*
 * Keeps small per-installation records in the settings and in one counters file, and turns them
 * into parts of web requests. The usage counters live in a list in memory guarded by one mutex:
 * loading replaces the list from the file, saving writes a copy of it, and the query text draws
 * one record from it, so a load or a set has to come before there is anything to report. The
 * referral request combines the install identifier, made on first use, with the name and age of a
 * downloaded archive, and stores the answer for later reading.
 */
#include "app/services/install_state.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <mutex>
#include <vector>

#include "app/services/service_hosts.h"
#include "app/services/services_common.h"
#include "core/files/file.h"
#include "core/os/os_utils.h"
#include "core/settings/settings.h"
#include "core/text/date_time.h"
#include "core/text/escape.h"
#include "core/text/random.h"
#include "core/threads/flock_timed.h"
#include "net/http_client.h"
#include "net/net_utilities.h"

namespace {

// Guards g_counters. File reads and writes happen outside it, so a slow disk does not hold up
// other users of the list.
std::mutex g_countersLock;
std::vector<LUsageCounter> g_counters;

// Bounds the allocation in LoadUsageCounters, where the count comes from the file: a stored 100000
// still makes room for 256 records only.
constexpr int kMaxUsageRecords = 256;

std::string CountersPath() {
  char folder[260];
  LFile::GetTempFolder(folder);
  return std::string(folder) + "/MovraCounts.txt";
}

// The installer archives the referral request looks for in Downloads.
constexpr const char* kInstallerArchives = "movra-setup.zip,movra_setup.zip,movra.zip,movrai.zip";

// The value after key (at text's start or after '&') up to the next '&'.
bool FindQueryValue(const char* text, const char* key, std::string& value) {
  const size_t n = strlen(key);
  for (const char* p = text; (p = strstr(p, key)) != nullptr; p += n) {
    // A key inside a longer name is passed over: in "xrefdata=1&refdata=2" the first match follows
    // 'x', so the value is "2". A newline before the key also counts as a start.
    if (p != text && p[-1] != '&' && p[-1] != '\n') continue;
    const char* v = p + n;
    const char* end = strchr(v, '&');
    value.assign(v, end ? size_t(end - v) : strlen(v));
    return true;
  }
  return false;
}

}  // namespace

std::string CreateInstallId(int64_t nowSeconds, uint32_t microseconds, const uint8_t mac[6]) {
  // Only bits 8 to 23 of the milliseconds are used, so t16 steps every 256 ms and repeats after
  // 2^24 ms, about 4.7 hours. For 1 second and 0 microseconds, ms is 1000 (0x3E8) and t16 is 3.
  const uint32_t ms = uint32_t(uint64_t(nowSeconds) * 1000u + microseconds / 1000u);
  const uint32_t t16 = (ms >> 8) & 0xFFFFu;
  uint8_t bytes[8] = {uint8_t(t16), uint8_t(t16 >> 8)};
  uint8_t address[6];
  if (mac && LMACAddressIsSet(mac)) {
    memcpy(address, mac, 6);
  } else {
    const uint32_t a = uint32_t(LRandomInt()), b = uint32_t(LRandomInt());
    const uint8_t random[6] = {uint8_t(a),       uint8_t(a >> 8), uint8_t(a >> 16),
                               uint8_t(a >> 24), uint8_t(b),      uint8_t(b >> 8)};
    memcpy(address, random, 6);
  }
  for (int i = 0; i < 6; ++i) bytes[2 + i] = address[5 - i];
  static const char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  uint32_t bits = 0;
  int count = 0;
  for (uint8_t b : bytes) {
    // Old bits shifted off the top do no harm: at most 4 bits are pending when a byte arrives, so
    // only the low 12 are read.
    bits = (bits << 8) | b;
    count += 8;
    while (count >= 6) {
      count -= 6;
      out += kAlphabet[(bits >> count) & 63];
    }
  }
  // The 64 bits make ten full characters and leave 4 bits, which are moved up by 2 to form the
  // eleventh.
  if (count > 0) out += kAlphabet[(bits << (6 - count)) & 63];
  for (char& c : out)
    if (c == '+' || c == '/') c = '0';
  return out;
}

// A stored value wins, so the identifier stays the same between runs even if the network card
// changes. A new one is returned even when storing it fails.
std::string LGetInstallId() {
  char value[260];
  _LUserSettingGetString("Software", "IID", "", value);
  if (value[0]) return value;
  uint8_t mac[6] = {};
  LGetMACAddress(mac);
  timeval tv{};
  gettimeofday(&tv, nullptr);
  const std::string id = CreateInstallId(LServicesNow(), uint32_t(tv.tv_usec), mac);
  (void)LUserSettingSetString("Software", "IID", id.c_str());
  return id;
}

void LoadUsageCounters() {
  std::vector<LUsageCounter> records;
  const int fd = open(CountersPath().c_str(), O_RDONLY | O_CLOEXEC);
  if (fd >= 0) {
    // A file whose lock is not obtained is treated like a missing one: the list in memory ends up
    // empty.
    if (flocktimed(fd, LOCK_SH | LOCK_NB, 1000) == 0) {
      int32_t count = 0;
      if (read(fd, &count, sizeof count) == ssize_t(sizeof count) && count > 0) {
        records.resize(size_t(std::min(count, kMaxUsageRecords)));
        const ssize_t want = ssize_t(records.size() * sizeof(LUsageCounter));
        const ssize_t got = read(fd, records.data(), size_t(want));
        // A short file keeps only its whole records: 20 bytes read at 8 bytes a record leave 2. A
        // failed read leaves none.
        records.resize(got > 0 ? size_t(got) / sizeof(LUsageCounter) : 0);
      }
    }
    close(fd);
  }
  std::lock_guard<std::mutex> lock(g_countersLock);
  g_counters = std::move(records);
}

bool SaveUsageCounters() {
  std::vector<LUsageCounter> records;
  {
    std::lock_guard<std::mutex> lock(g_countersLock);
    records = g_counters;
  }
  char folder[260];
  LFile::GetTempFolder(folder);
  if (!LFolderExists(folder) && !LFile::CreateFolderTree(folder)) return false;
  // O_NOFOLLOW makes the open fail when the file name itself is a symbolic link; mode 0600 limits
  // a newly created file to its owner.
  const int fd = open(CountersPath().c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return false;
  // Once a step fails, the && chain skips the later writes. The close at the end still runs
  // because it stands first in its expression, and its own failure counts as a failed save.
  bool ok = flock(fd, LOCK_EX | LOCK_NB) == 0;
  const int32_t count = int32_t(records.size());
  ok = ok && write(fd, &count, sizeof count) == ssize_t(sizeof count);
  const ssize_t size = ssize_t(records.size() * sizeof(LUsageCounter));
  ok = ok && (size == 0 || write(fd, records.data(), size_t(size)) == size);
  return close(fd) == 0 && ok;
}

std::string GetUsageQuery() {
  std::lock_guard<std::mutex> lock(g_countersLock);
  size_t usable = 0;
  while (usable < g_counters.size() && g_counters[usable].id != 0) ++usable;
  if (usable == 0) return {};
  // The cast turns a negative random number into a large positive one, so the remainder is always
  // a valid index below usable, which is not zero here.
  const LUsageCounter& r = g_counters[size_t(LRandomInt()) % usable];
  char text[64];
  // The count is clamped to fit two hex digits: id 0x1A2 with count 300 gives "&usage=01A2FF".
  snprintf(text, sizeof text, "&usage=%04X%02X", unsigned(r.id), unsigned(std::min(std::max(r.count, 0), 255)));
  return text;
}

void SetUsageCounters(const LUsageCounter* records, int count) {
  std::lock_guard<std::mutex> lock(g_countersLock);
  // A negative count is taken as 0 and empties the list.
  g_counters.assign(records, records + std::max(count, 0));
}

int GetUsageCounterCount() {
  std::lock_guard<std::mutex> lock(g_countersLock);
  return int(g_counters.size());
}

void DeleteUsageCountersFile() {
  // A missing file is no error here. Clearing the list as well keeps a later save from writing the
  // old records back.
  unlink(CountersPath().c_str());
  std::lock_guard<std::mutex> lock(g_countersLock);
  g_counters.clear();
}

int FetchReferralData(LProcessInterface& job) {
  const int64_t now = LServicesNow();
  char downloads[260];
  LFile::GetUserDownloadFolder(downloads);
  // Stays 0 when the executable's time cannot be read; a listed archive then needs only a time
  // after 1970 to qualify.
  int64_t programTime = 0;
  char self[4096];
  // readlink writes no terminating zero, hence the spare byte.
  const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
  if (n > 0) {
    self[n] = '\0';
    struct stat st;
    if (stat(self, &st) == 0) programTime = st.st_mtime;
  }
  std::string archive;
  int age = 0;
  const char* list = kInstallerArchives;
  while (*list) {
    const char* end = strchr(list, ',');
    const std::string name(list, end ? size_t(end - list) : strlen(list));
    list = end ? end + 1 : list + strlen(list);
    struct stat st;
    const std::string path = std::string(downloads) + "/" + name;
    // An archive counts only if modified after the executable, and the first match in list order
    // wins, not the newest.
    if (stat(path.c_str(), &st) == 0 && st.st_mtime != 0 && st.st_mtime > programTime) {
      archive = name;
      // In seconds; negative when the archive's time lies ahead of the clock.
      age = int(int32_t(now - st.st_mtime));
      break;
    }
  }
  LStringLongTemplate<char> encoded;
  for (char c : archive) LUrlEncodeAppendChar(&encoded, c);
  std::string query = std::string("/cgi-bin/getrefdata.exe?software=Movra&lang=EN&platform=") + kLServicesPlatform + "&download=" +
                      std::string(encoded.GetText()).substr(0, 259) + "&iid=" + LGetInstallId();
  if (!archive.empty()) query += "&age=" + std::to_string(age);
  const std::string url = LServiceUrl(LServiceHost::SecureWeb, query.c_str());
  if (url.empty()) return 2;
  int status = 0;
  LByteBuffer body;
  const int r = LHttpsRequest(job, "GET", url.c_str(), "", nullptr, 0, &status, body, 20000, 20000,
                              uint64_t(1) << 20);
  if (r != 0) return r;
  if (status != 200) return 2;
  // Only the first 4096 bytes are searched, and the copy adds the terminating zero that strstr and
  // strlen need.
  const std::string text(reinterpret_cast<const char*>(body.data), size_t(std::min<uint64_t>(body.size, 4096)));
  std::string value;
  // An empty refdata value is still stored and replaces an earlier one, while an empty country
  // leaves its setting alone. Missing keys do not change the result 0.
  if (FindQueryValue(text.c_str(), "refdata=", value)) {
    LStringLongTemplate<char> decoded;
    LUrlDecode(&decoded, value.c_str());
    (void)LUserSettingSetString("Software", "RefData", decoded.GetText());
  }
  if (FindQueryValue(text.c_str(), "country=", value) && !value.empty())
    (void)LUserSettingSetString("Software", "InstCountry", value.substr(0, 259).c_str());
  return 0;
}

bool LGetRefData(std::string& out) {
  LStringLongTemplate<char> value;
  _LUserSettingGetString("Software", "RefData", "", value);
  out = value.GetText();
  return !out.empty();
}

int GetDaysUsedProgram() { return LUserSettingGetInt("Settings", "DaysUsedProgram", 0); }

void CountDayUsed() {
  const int64_t last = LServicesGetInt64("Settings", "DayFirstRunDate", 0);
  const int64_t now = LServicesNow();
  char a[32] = {}, b[32] = {};
  LDateTime::GetDateYYYYHMMHDD(last, a);
  LDateTime::GetDateYYYYHMMHDD(now, b);
  // A last of 0 means that no day has been counted yet, so the first call counts. Only equality is
  // tested, so a clock set back to another date counts as well.
  if (last != 0 && strcmp(a, b) == 0) return;
  (void)LUserSettingSetString("Settings", "DaysUsedProgram", std::to_string(GetDaysUsedProgram() + 1).c_str());
  (void)LServicesSetInt64("Settings", "DayFirstRunDate", now);
}

void OpenUserForumPage() {
  const std::string url = LServiceUrl(LServiceHost::Forum, "/forum/movra/");
  if (!url.empty()) LOpenWebPage(url.c_str());
}
