// Links to the maker's pages with their common query parameters, the help
// pages, the knowledge-base articles and the usage counters behind some of
// the parameters. Every maker page is an HTTPS address on a host setting
// (service_hosts.h) and opens in the default browser.
#pragma once

#include <cstdint>
#include <string>

class LWindow;

// "+name" gives the main web host's "/name.html", any other name the
// company web host's "/name.html".
std::string LMakerPageUrl(const char* page);
void OpenMakerPage(const char* page);
// The company web host's "/kb/%d.html".
void OpenKbArticle(int number);
// The main web host's "/capture/kb/%d.html".
void OpenProductKbArticle(int number);
// Counts "Software"/"HelpOpens" and opens GetHelpPageUrl(topic).
void OpenOnlineHelp(LWindow* window, const char* topic);
// The local help file ("file://...") when the help folder holds
// topic.html, else GetOnlineHelpUrl.
std::string GetHelpPageUrl(const char* topic);
std::string GetOnlineHelpUrl(const char* topic);
void OpenNewsletterPage();
std::string GetNewsletterPageUrl();

void AppendProductQuery(std::string& url);
void AppendUsageParameters(std::string& url);
void AppendDaysAndRuns(std::string& url, int days);
void AppendRefDataParameter(std::string& url);
// False and 0 when "InstallDateFirst" is 0.
bool GetDaysSinceFirstInstall(int& days);

void UsageStatsIncrement(const char* name);
void UsageStatsSetLastFailed(const char* name, const char* reason);
void UsageStatsSetChoice(const char* name, int value);
// A random key of section (not one of the excluded, null-ended list) and
// its integer value; false when there is none.
bool UsageStatsPickRandom(std::string& name, int& value, const char* section, const char* const* excluded);

// The Help menu's links: entry i answers command 9021 + i.
struct LHelpLinksData {
  const char* title;
  const char* page;
};
extern const LHelpLinksData kMainWindowHelpLinks[];
// True (and the page opened) for 9021 + i of an entry of table.
bool LHelpLinksOnCommand(const LHelpLinksData* table, uint32_t command);

// Encodes every byte but letters, digits and - . _ ~ ! as %XX.
std::string LServicesUrlEncode(const std::string& text);
