#include "app/services/service_hosts.h"

#include <cstring>

#include "core/settings/settings.h"

namespace {

struct HostRow {
  LServiceHost host;
  const char* key;
  const char* def;
};

constexpr HostRow kHosts[] = {
    {LServiceHost::Update, "UpdateHost", "update.kovsoftware.example"},
    {LServiceHost::Component, "ComponentHost", "components.kovsoftware.example"},
    {LServiceHost::MainWeb, "MainWebHost", "www.kovsoftware.example"},
    {LServiceHost::CompanyWeb, "CompanyWebHost", "www.kovsoftware-company.example"},
    {LServiceHost::SecureWeb, "SecureWebHost", "secure.kovsoftware.example"},
    {LServiceHost::Report, "ReportHost", "report.kovsoftware.example"},
    {LServiceHost::Help, "HelpHost", "help.kovsoftware.example"},
    {LServiceHost::BugReport, "BugReportHost", "bugs.kovsoftware.example"},
    {LServiceHost::Forum, "ForumHost", "forum.kovsoftware.example"},
};

const HostRow& Row(LServiceHost host) {
  for (const HostRow& r : kHosts)
    if (r.host == host) return r;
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

std::string LServiceUrl(LServiceHost host, const char* path) {
  const std::string name = LServiceHostGet(host);
  if (name.empty()) return {};
  return "https://" + name + (path ? path : "");
}
