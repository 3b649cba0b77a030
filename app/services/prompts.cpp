/*
 * Counts runs, days and running time in the settings and, as a run ends, opens web pages or
 * dialogs that thank the user or ask for an opinion. RecordRunDuration is the shut-down entry: it
 * stores the times first, because the thank-you URL reads them, then calls RunExitPrompts and
 * saves the usage counters. Page functions share one path: check a stored flag or day count, build
 * a URL from a service host, append parameters and pass it to Open. An empty host URL means
 * nothing opens. ArmThanksAtNextLogin and ShowThanksAtStart work as a pair across a log-out,
 * linked by "MacLaunchAtLogin".
 */
#include "app/services/prompts.h"

#include <QCoreApplication>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "app/services/feature_variants.h"
#include "app/services/install_state.h"
#include "app/services/like_survey.h"
#include "app/services/optional_programs.h"
#include "app/services/related_programs.h"
#include "app/services/service_hosts.h"
#include "app/services/services_common.h"
#include "app/services/web_links.h"
#include "core/os/login_item.h"
#include "core/os/os_utils.h"
#include "core/os/startup.h"
#include "core/settings/settings.h"
#include "core/settings/shared_settings.h"
#include "core/threads/process_interface.h"
#include "gui/window/message_box.h"
#include "net/http_client.h"

namespace {

std::string Setting(const char* section, const char* key, const char* def) {
  LStringLongTemplate<char> value;
  _LUserSettingGetString(section, key, def, value);
  return value.GetText();
}

void SetInt(const char* section, const char* key, int value) {
  (void)LUserSettingSetString(section, key, std::to_string(value).c_str());
}

void Open(std::string url) {
  if (url.empty()) return;
  // Longer URLs lose their tail, so the parameters appended last are the first to go.
  if (url.size() > 8191) url.resize(8191);
  LOpenWebPage(url.c_str());
}

// The value of key in a referral text (after "key=" at its start or after
// "&key=") up to the next '&', at most 259 bytes.
std::string RefValue(const std::string& text, const char* key) {
  // The '=' belongs to the search text, so "ref" does not match "refdate=". In
  // "ref=abc&refdate=20" the key "refdate" is found at 7, and 7 + 8 + 1 gives 16, the start of
  // "20".
  const std::string first = std::string(key) + "=";
  size_t at = std::string::npos;
  if (text.compare(0, first.size(), first) == 0) {
    at = first.size();
  } else {
    const size_t found = text.find("&" + first);
    if (found != std::string::npos) at = found + first.size() + 1;
  }
  if (at == std::string::npos) return {};
  const size_t end = text.find('&', at);
  return text.substr(at, std::min<size_t>((end == std::string::npos ? text.size() : end) - at, 259));
}

}  // namespace

std::string GetThanksPageHostUrl() {
  std::string ref;
  LGetRefData(ref);
  // Both values must be non-empty; a referral with only one of them gets the main host.
  const bool secure = !RefValue(ref, "ref").empty() && !RefValue(ref, "refdate").empty();
  return LServiceUrl(secure ? LServiceHost::SecureWeb : LServiceHost::MainWeb, "");
}

void ShowThanksPage() {
  if (LServicesFlag("Settings", "Thanks")) return;
  (void)LUserSettingSetString("Settings", "Thanks", "1");
  std::string url = GetThanksPageHostUrl();
  // The flag is already set here, so a missing host uses up the page's single showing.
  if (url.empty()) return;
  url += "/software/thanks.html";
  AppendProductQuery(url);
  AppendUsageParameters(url);
  const int seconds = LUserSettingGetInt("Settings", "FirstRunDurationSeconds", 0);
  if (seconds > 0) url += "&secsfr=" + std::to_string(seconds);
  url += "&active10s=" + std::to_string(LUserSettingGetInt("Settings", "FirstRunActive10sec", 0));
  AppendRefDataParameter(url);
  Open(url);
  ScheduleSurveyAfterThanks();
}

bool ShowThanksForTheWeekPage() {
  if (LServicesFlag("Settings", "ThanksWeekShown")) return false;
  const int64_t installed = LServicesGetInt64("Settings", "InstallDate", 0);
  const int64_t now = LServicesNow();
  // The window is half-open, 7 * 86400 up to 14 * 86400 seconds: 604799 is too early, 604800 opens
  // and 1209600 is too late. A missing install date reads as 0 and falls far past the end.
  if (now < installed + 604800 || now >= installed + 1209600) return false;
  // Only the first argument is compared. Returning here leaves the flag unset, so a later ordinary
  // exit within the week can still open the page.
  if (LUnixAppGetArgumentCount() >= 2) {
    const char* first = LUnixAppGetArguments()[1];
    for (const char* option : {"-sevendays", "-surveysched", "-downgrade"})
      if (first && strcmp(first, option) == 0) return false;
  }
  (void)LUserSettingSetString("Settings", "ThanksWeekShown", "1");
  std::string url = LServiceUrl(LServiceHost::MainWeb, "/software/thanksfortheweek.html");
  if (url.empty()) return false;
  AppendProductQuery(url);
  AppendUsageParameters(url);
  AppendRefDataParameter(url);
  Open(url);
  return true;
}

int LSharedSettingGetInt(const char* section, const char* key, int def) {
  // Only empty text yields def; text that does not start with a number becomes 0 through strtol.
  char text[260] = {};
  _LSharedSettingGetString(section, key, "", text);
  return text[0] ? int(strtol(text, nullptr, 10)) : def;
}

namespace {
void (*g_extrasOffer)() = ShowOptionalExtrasDialog;
}  // namespace

// Null is replaced here, so the pointer is never null and CountRelatedRuns can call it unchecked.
void LSetOptionalExtrasOffer(void (*offer)()) { g_extrasOffer = offer ? offer : ShowOptionalExtrasDialog; }

void CountRelatedRuns() {
  const int runs = LSharedSettingGetInt("Settings", "RelatedRuns", 0);
  // The unsigned cast turns a negative count into a huge one, so only 0 to 3 go on. The new count
  // is stored before the offer conditions are tested, so an offer that fails them at the fourth
  // exit does not come back.
  if (unsigned(runs) > 3) return;
  (void)LSharedSettingSetString("Settings", "RelatedRuns", std::to_string(runs + 1).c_str());
  // The fourth counted exit offers the optional programs once, when they
  // can be fetched.
  if (runs == 3 && HasOfferableRelatedPrograms() && LRelatedProgramsCanDownload() && LSplitTestIsCodeOn("CFRc") &&
      QCoreApplication::instance())
    g_extrasOffer();
}

bool ShowLongTermThanksPage() {
  // Holds the age in days at which the page last opened, 0 if it never did. After 200 it waits for
  // day 365; after 365 or more it is finished.
  const int shown = LUserSettingGetInt("Settings", "LongTermDays", 0);
  if (shown > 364) return false;
  const int64_t first = LUserSettingGetInt("Settings", "InstallDateFirst", 0);
  if (first == 0) return false;
  // Rounds to the nearest day, so 179.5 days already count as 180.
  const int days = int(double(LServicesNow() - first) / 86400.0 + 0.5);
  if (days < 180 || (shown >= 180 && days < 365)) return false;
  std::string url = LServiceUrl(LServiceHost::MainWeb, "/software/thanksforusing.html");
  if (url.empty()) return false;
  AppendProductQuery(url);
  AppendUsageParameters(url);
  // One is added for the current run, since RunExitPrompts calls CountRun only after this page.
  url += "&days=" + std::to_string(days) + "&runs=" + std::to_string(LUserSettingGetInt("Settings", "Runs", 0) + 1);
  AppendRefDataParameter(url);
  Open(url);
  // Written only after opening, so an exit without a host leaves the page due.
  SetInt("Settings", "LongTermDays", days);
  return true;
}

std::string GetRatingPageUrl(int rating) {
  std::string url = LServiceUrl(LServiceHost::MainWeb, "/software/rateit.html");
  if (url.empty()) return url;
  url += "?software=Movra&appname=Movra%20Video%20Capture%20Software&version=13.03&rating=" + std::to_string(rating) +
         "&os=" + kLServicesPlatform + "&lang=en&appbits=64&base=capture&domain=kovsoftware";
  const std::string ref = Setting("Software", "Ref", "");
  if (!ref.empty()) url += "&ref=" + ref;
  url += "&instby=" + Setting("Software", "InstalledBy", "dl");
  url += "&iid=" + LGetInstallId();
  std::string variants;
  LSplitTestGetString(variants);
  if (!variants.empty()) url += "&svar=" + variants;
  AppendRefDataParameter(url);
  AppendUsageParameters(url);
  return url;
}

void ShowRatingPrompt(LWindow* parent) {
  static const LCommandLinkDialogButton kButtons[] = {{5000, "I Love It", "This is a really good program"},
                                                      {5001, "It's OK", "This is an acceptable program"},
                                                      {5002, "It Needs Work", "It is usable but could be improved"},
                                                      {5003, "I Hate It", "If you don't like Movra"},
                                                      {0, nullptr, nullptr}};
  LCommandLinkDialog dialog(parent ? parent->GetHandle() : nullptr, "Rate Movra", "Enjoying Movra?", "", kButtons, -1,
                            0);
  const int result = dialog.Run();
  // A cancelled dialog returns a value below the button ids, such as -1, and opens nothing.
  if (result < 5000) return;
  // Maps ids 5000 to 5003 to ratings 1 (best) to 4 (worst); "It Needs Work", 5002, gives 3.
  Open(GetRatingPageUrl(result - 4999));
}

void CountRun(LWindow* parent) {
  const int old = LUserSettingGetInt("Settings", "Runs", 0);
  SetInt("Settings", "Runs", old + 1);
  SetInt("Settings", "RunsSinceLastInstall", LUserSettingGetInt("Settings", "RunsSinceLastInstall", 0) + 1);
  // The new count is stored before the dialog opens, so cancelling does not bring the question
  // back at the next exit.
  if (old + 1 == 9) ShowRatingPrompt(parent);
}

void RunExitPrompts() {
  CountDayUsed();
  ShowLongTermThanksPage();
  ShowThanksPage();
  ShowThanksForTheWeekPage();
  // A due survey takes the place of counting the run, which keeps the rating prompt from appearing
  // at the same exit.
  if (LServicesFlag("Software", "ShowSurvey")) {
    (void)LUserSettingDeleteItem("Software", "ShowSurvey");
    (void)LUserSettingSetString("Software", "ShowSurveyNow", "1");
    (void)ShowLikeSurvey();
  } else {
    CountRun(nullptr);
  }
  CountRelatedRuns();
}

void ShowThanksAtStart() {
  if (LServicesFlag("Settings", "Thanks")) return;
  if (!LServicesFlag("Settings", "MacLaunchAtLogin")) return;  // the default-browser test answers no
  // If launch at login was turned off in the meantime, no page opens here and "Thanks" stays
  // unset, leaving the page to a later exit.
  if (LLaunchAtLoginIsEnabled()) {
    ShowThanksPage();
    (void)LLaunchAtLoginDisable();
  }
  (void)LUserSettingSetString("Settings", "MacLaunchAtLogin", "0");
}

void ArmThanksAtNextLogin() {
  // A launch at login that is already on is not marked, so ShowThanksAtStart will not turn off a
  // setting made elsewhere.
  if (LServicesFlag("Settings", "Thanks") || LLaunchAtLoginIsEnabled()) return;
  if (LEnableLaunchAtLogin()) (void)LUserSettingSetString("Settings", "MacLaunchAtLogin", "1");
}

void RecordRunDuration(int64_t startTime, bool skipExitPrompts) {
  if (startTime > 0) {
    const double seconds = double(LServicesNow() - startTime);
    // Filled while still 0, so a run shorter than a second leaves it to the next one.
    if (LUserSettingGetInt("Settings", "FirstRunDurationSeconds", 0) == 0)
      SetInt("Settings", "FirstRunDurationSeconds", int(seconds));
    // Each run is rounded to whole minutes before adding: 29 s adds 0, 89 s adds 1 and 90 s adds
    // 2.
    SetInt("Settings", "MinutesRunSinceLastInstall",
           LUserSettingGetInt("Settings", "MinutesRunSinceLastInstall", 0) + int((seconds + 30) / 60));
  }
  if (!skipExitPrompts) RunExitPrompts();
  (void)SaveUsageCounters();
}

int SendSurveyComment(const char* text) {
  const std::string encoded = LServicesUrlEncode(text ? text : "");
  std::string usage;
  AppendUsageParameters(usage);
  const std::string body =
      "software=Movra&version=13.03&report=COMMENT&text=COMMENT-" + encoded + "&language=en&platform=" + kLServicesPlatform + usage;
  const std::string url = LServiceUrl(LServiceHost::Report, "/cgi-bin/report.exe");
  if (url.empty()) return 2;
  LProcessInterfaceVoid job;
  int status = 0;
  LByteBuffer answer;
  const int r = LHttpsRequest(job, "POST", url.c_str(), "Content-Type: application/x-www-form-urlencoded", body.data(),
                              body.size(), &status, answer, 23194, 23194, uint64_t(1) << 20);
  // A request error is passed on as it is; 2 stands for a missing host or a status outside 200 to
  // 299.
  return r != 0 ? r : (status >= 200 && status <= 299 ? 0 : 2);
}

bool SurveySubmitComment(const char* text) {
  // Counts bytes before encoding, so a multi-byte character counts more than once. False means
  // either too short or not delivered.
  if (!text || strlen(text) <= 10) return false;
  return SendSurveyComment(text) == 0;
}

void OpenLikeItPage() {
  std::string url = LServiceUrl(LServiceHost::MainWeb, "/software/likeit.html");
  if (url.empty()) return;
  url += std::string("?software=Movra&version=") + kLServicesVersion + "&appname=Movra%20Video%20Capture%20Software&domain=&base=capture&email=";
  const std::string ref = Setting("Software", "Ref", "");
  // "ref" and "svar" are left out entirely when empty, whereas "domain" and "email" are sent
  // without a value.
  if (!ref.empty()) url += "&ref=" + ref;
  std::string variants;
  LSplitTestGetString(variants);
  if (!variants.empty()) url += "&svar=" + variants;
  AppendUsageParameters(url);
  Open(url);
}
