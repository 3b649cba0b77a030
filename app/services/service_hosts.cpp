/*
 * Looks up host names in the "Services" settings and builds https addresses from them. Each
 * request goes through the kHosts row for its key and default, and the name is checked before use.
 * An empty string means that no usable host is set, and the callers here pass it on.
 */
#include "app/services/service_hosts.h"

#include <cstdint>
#include <cstring>

#include "core/settings/settings.h"

namespace {

struct HostRow {
  LServiceHost host;
  const char* key;
  const char* def;
};

constexpr HostRow kHosts[] = {
    {LServiceHost::Update, "UpdateHost", ""},
    {LServiceHost::Component, "ComponentHost", ""},
    {LServiceHost::MainWeb, "MainWebHost", ""},
    {LServiceHost::CompanyWeb, "CompanyWebHost", ""},
    {LServiceHost::SecureWeb, "SecureWebHost", ""},
    {LServiceHost::Report, "ReportHost", ""},
    {LServiceHost::Help, "HelpHost", ""},
    {LServiceHost::BugReport, "BugReportHost", ""},
    {LServiceHost::Forum, "ForumHost", ""},
};

const HostRow& Row(LServiceHost host) {
  for (const HostRow& r : kHosts)
    if (r.host == host) return r;
  // A host without a row gets the first one, so a new LServiceHost value needs its own row or it
  // shares "UpdateHost".
  return kHosts[0];
}

bool ValidHost(const std::string& text) {
  if (text.empty()) return false;
  for (char c : text) {
    const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
                    c == '-' || c == ':' || c == '[' || c == ']';
    if (!ok) return false;
  }
  return true;
}

}  // namespace

const char* LServiceHostKey(LServiceHost host) { return Row(host).key; }

const char* LServiceHostDefault(LServiceHost host) { return Row(host).def; }

std::string LServiceHostGet(LServiceHost host) {
  char value[260];
  _LUserSettingGetString("Services", Row(host).key, Row(host).def, value);
  std::string text = value;
  return ValidHost(text) ? text : std::string();
}

bool LServiceHostIsSet(LServiceHost host) { return !LServiceHostGet(host).empty(); }

std::string LServiceProjectPage() {
  char value[260];
  _LUserSettingGetString("Services", "ProjectPage", "", value);
  const std::string text = value;
  const bool web = text.rfind("https://", 0) == 0 || text.rfind("http://", 0) == 0;
  // One address: no blanks or control characters that a browser would read
  // as a second argument or a command.
  for (char c : text)
    if (uint8_t(c) <= ' ' || c == 0x7F) return {};
  return web && text.size() > 8 ? text : std::string();
}

std::string LServiceUrl(LServiceHost host, const char* path) {
  const std::string name = LServiceHostGet(host);
  if (name.empty()) return {};
  return "https://" + name + (path ? path : "");
}

// failure is written just when the result is empty, which includes a host that ValidHost refused.
std::string LServiceUrl(LServiceHost host, const char* path, std::string& failure) {
  std::string url = LServiceUrl(host, path);
  if (url.empty()) failure = std::string("no host is set (\"Services\"/\"") + LServiceHostKey(host) + "\")";
  return url;
}
