/*
 * Builds the addresses of web and help pages and hands them to the browser. LServiceUrl supplies
 * host and path, the Append functions add query parameters to the same string, and the Open
 * functions do nothing when the address came back empty. Order matters: the part that starts with
 * ? has to come before those that start with &. What the UsageStats functions write to the user
 * settings is read back for online help addresses, at most one random entry from each of the two
 * sections per address.
 */
#include "app/services/web_links.h"

#include <sys/stat.h>

#include <cstdio>
#include <cstring>
#include <vector>

#include "app/services/feature_variants.h"
#include "app/services/install_state.h"
#include "app/services/service_hosts.h"
#include "app/services/services_common.h"
#include "core/files/file.h"
#include "core/os/os_info.h"
#include "core/os/os_utils.h"
#include "core/settings/settings.h"
#include "core/text/random.h"

namespace {

constexpr size_t kPageLimit = 8192;

// Keeps at most 8191 bytes. Each Append function ends with this, so when an address grows too long
// it is the parameters added last that are lost.
void Cut(std::string& url) {
  if (url.size() > kPageLimit - 1) url.resize(kPageLimit - 1);
}

std::string Setting(const char* section, const char* key, const char* def) {
  LStringLongTemplate<char> value;
  _LUserSettingGetString(section, key, def, value);
  return value.GetText();
}

}  // namespace

// The loop variable is unsigned so that bytes from 0x80 up give a table index of 0 to 15 when
// shifted. A space (0x20) becomes %20, and a two-byte UTF-8 character C3 A9 becomes %C3%A9.
std::string LServicesUrlEncode(const std::string& text) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : text) {
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || strchr("-._~!", c)) {
      out += char(c);
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  return out;
}

std::string LMakerPageUrl(const char* page) {
  if (!page) return {};
  // The plus sign selects the host and is dropped from the path: "+capture/tutorial" gives
  // "/capture/tutorial.html" on the main web host.
  const bool main = page[0] == '+';
  const std::string path = std::string("/") + (main ? page + 1 : page) + ".html";
  std::string url = LServiceUrl(main ? LServiceHost::MainWeb : LServiceHost::CompanyWeb, path.c_str());
  if (url.size() > 259) url.resize(259);
  return url;
}

void OpenMakerPage(const char* page) {
  const std::string url = LMakerPageUrl(page);
  if (!url.empty()) LOpenWebPage(url.c_str());
}

void OpenKbArticle(int number) {
  char path[64];
  snprintf(path, sizeof path, "/kb/%d.html", number);
  const std::string url = LServiceUrl(LServiceHost::CompanyWeb, path);
  if (!url.empty()) LOpenWebPage(url.c_str());
}

void OpenProductKbArticle(int number) {
  char path[64];
  snprintf(path, sizeof path, "/capture/kb/%d.html", number);
  const std::string url = LServiceUrl(LServiceHost::MainWeb, path);
  if (!url.empty()) LOpenWebPage(url.c_str());
}

// Starts the query with ?, so it has to be the first Append call on an address that has no query
// yet.
void AppendProductQuery(std::string& url) {
  url += std::string("?software=Movra&appname=Movra&version=") + kLServicesVersion +
         "&appbits=64&base=capture&domain=kovsoftware";
  const std::string ref = Setting("Software", "Ref", "");
  if (!ref.empty()) url += "&ref=" + ref;
  url += "&instby=" + Setting("Software", "InstalledBy", "dl");
  url += "&iid=" + LGetInstallId();
  url += "&help=" + std::to_string(LUserSettingGetInt("Software", "HelpOpens", 0));
  url += std::string("&os=") + kLServicesPlatform + "&osver=" + LServicesOSVersion();
  std::string variants;
  LSplitTestGetString(variants);
  if (!variants.empty()) url += "&svar=" + variants;
  Cut(url);
}

void AppendUsageParameters(std::string& url) {
  url += GetUsageQuery();
  std::string name;
  int value = 0;
  // These two entries share the section with the counters but hold text, so they must not be
  // picked as a number.
  static const char* const kExcluded[] = {"LastFailed", "LastFailedReason", nullptr};
  char text[400];
  if (UsageStatsPickRandom(name, value, "UsageStats", kExcluded)) {
    // The doubled percent signs leave %28 and %29, the encoded parentheses: name Crop with value 3
    // gives "&usagestats=Crop%283%29". A picked name has at most 259 bytes, so the text fits the
    // 400-byte buffer.
    snprintf(text, sizeof text, "&usagestats=%s%%28%d%%29", name.c_str(), value);
    url += text;
  }
  if (UsageStatsPickRandom(name, value, "UsageStatsChoice", nullptr)) {
    snprintf(text, sizeof text, "&usechoice=%s%%28%d%%29", name.c_str(), value);
    url += text;
  }
  const int days = GetDaysUsedProgram();
  if (days > 0) url += "&daysusedprogram=" + std::to_string(days);
  const std::string keys = Setting("Settings", "UsedKeys", "");
  if (!keys.empty()) url += "&usedkeys=" + LServicesUrlEncode(keys);
  Cut(url);
}

// Sends the stored run count plus one: a stored 4 goes out as runs=5.
void AppendDaysAndRuns(std::string& url, int days) {
  url += "&days=" + std::to_string(days) + "&runs=" + std::to_string(LUserSettingGetInt("Settings", "Runs", 0) + 1);
  Cut(url);
}

void AppendRefDataParameter(std::string& url) {
  std::string ref;
  if (LGetRefData(ref)) url += "&refdata=" + LServicesUrlEncode(ref);
  Cut(url);
}

bool GetDaysSinceFirstInstall(int& days) {
  days = 0;
  const int64_t first = LUserSettingGetInt("Settings", "InstallDateFirst", 0);
  if (first == 0) return false;
  // Rounds to the nearest whole day: 36 hours is 1.5, plus 0.5 gives 2, while 11 hours gives 0.96
  // and is cut to 0.
  days = int(double(LServicesNow() - first) / 86400.0 + 0.5);
  return true;
}

std::string GetOnlineHelpUrl(const char* topic) {
  char path[400];
  snprintf(path, sizeof path, "/help/en/%s/mac%s/%s.html", "movra", "", topic ? topic : "index");
  std::string url = LServiceUrl(LServiceHost::Help, path);
  if (url.empty()) return url;
  AppendProductQuery(url);
  AppendUsageParameters(url);
  int days = 0;
  // The result can be ignored because days is set to 0 when no install date is stored; the address
  // then carries days=0.
  GetDaysSinceFirstInstall(days);
  AppendDaysAndRuns(url, days);
  return url;
}

std::string GetHelpPageUrl(const char* topic) {
  // A topic with a slash falls back to the index page, which keeps the lookup directly inside the
  // help folder.
  if (!topic || !*topic || strchr(topic, '/')) topic = "index";
  char folder[260];
  LFile::GetHelpFolder(folder);
  const std::string local = std::string(folder) + "/" + topic + ".html";
  struct stat st;
  // Without the check for an empty folder name, the path would start at the root of the file
  // system.
  if (folder[0] && stat(local.c_str(), &st) == 0 && S_ISREG(st.st_mode)) return "file://" + local;
  return GetOnlineHelpUrl(topic);
}

// The counter is raised before the address is built, so the help parameter of an online address
// already includes this opening.
void OpenOnlineHelp(LWindow* window, const char* topic) {
  (void)window;
  (void)LUserSettingSetString("Software", "HelpOpens",
                              std::to_string(LUserSettingGetInt("Software", "HelpOpens", 0) + 1).c_str());
  const std::string url = GetHelpPageUrl(topic);
  if (!url.empty()) LOpenWebPage(url.c_str());
}

std::string GetNewsletterPageUrl() {
  std::string url = LServiceUrl(LServiceHost::MainWeb, "/software/newsletter.html");
  if (url.empty()) return url;
  // Writes its own short query in place of AppendProductQuery; the ? here is what lets
  // AppendRefDataParameter continue with &.
  url += std::string("?software=Movra&appname=Movra&version=") + kLServicesVersion;
  AppendRefDataParameter(url);
  return url;
}

void OpenNewsletterPage() {
  const std::string url = GetNewsletterPageUrl();
  if (!url.empty()) LOpenWebPage(url.c_str());
}

void UsageStatsIncrement(const char* name) {
  (void)LUserSettingSetString("UsageStats", name,
                              std::to_string(LUserSettingGetInt("UsageStats", name, 0) + 1).c_str());
}

// Keeps just the latest failure, as each call overwrites both entries. A null reason is stored as
// empty text, which replaces the reason of an earlier failure.
void UsageStatsSetLastFailed(const char* name, const char* reason) {
  (void)LUserSettingSetString("UsageStats", "LastFailed", name);
  (void)LUserSettingSetString("UsageStats", "LastFailedReason", reason ? reason : "");
}

void UsageStatsSetChoice(const char* name, int value) {
  (void)LUserSettingSetString("UsageStatsChoice", name, std::to_string(value).c_str());
}

bool UsageStatsPickRandom(std::string& name, int& value, const char* section, const char* const* excluded) {
  name.clear();
  value = 0;
  const std::string prefix = std::string(section) + "/";
  std::vector<std::string> candidates;
  char key[260] = "";
  char next[260];
  // An empty key asks for the first entry. Copying next into key moves the search on; without it
  // the loop would keep asking from the same place.
  while (_LSettingPlistGetNextKey(kLSettingsCurrentUser, prefix.c_str(), key, next)) {
    snprintf(key, sizeof key, "%s", next);
    bool skip = false;
    // Testing e first lets callers pass a null list when nothing is excluded.
    for (const char* const* e = excluded; e && *e; ++e)
      if (strcmp(*e, next) == 0) skip = true;
    if (!skip) candidates.emplace_back(next);
  }
  if (candidates.empty()) return false;
  // The static initializer seeds the generator once per process, at the first pick that has
  // candidates.
  static const bool seeded = (randomize(), true);
  (void)seeded;
  // The cast to an unsigned type keeps the index in range even for a negative random number. With
  // 5 candidates, 13 picks index 3.
  name = candidates[size_t(LRandomInt()) % candidates.size()].substr(0, 259);
  value = LUserSettingGetInt(section, name.c_str(), 0);
  return true;
}

// The entry with a null title ends the table, and the position of an entry decides its command, so
// reordering entries changes which page a command opens.
const LHelpLinksData kMainWindowHelpLinks[] = {
    {"See Recommended Hardware", "+capture/acc/index"},
    {"Video Tutorials", "+capture/tutorial"},
    {nullptr, nullptr},
};

// Command 9022 opens entry 1, for example. A null table or a command outside the table returns
// false and opens nothing.
bool LHelpLinksOnCommand(const LHelpLinksData* table, uint32_t command) {
  for (uint32_t i = 0; table && table[i].title; ++i) {
    if (command != 9021 + i) continue;
    OpenMakerPage(table[i].page);
    return true;
  }
  return false;
}
