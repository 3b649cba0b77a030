/*
 * Compares this program's version with the one published on the update server and offers the newer
 * one, from the Help menu or at start-up. Both ways run the fetch as a task and pass its code on:
 * 0 read, 1 stopped, 2 failed. The menu's check asks the server whenever a host is set, while the
 * start-up check first looks for a newer version remembered in "NewerVersion". Start-up also keeps
 * "OSCheck" and "LastCrashCheck", which decide whether a later start checks again.
 */
#include "app/services/version_check.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "app/services/feature_variants.h"
#include "app/services/service_hosts.h"
#include "app/services/services_common.h"
#include "app/services/web_links.h"
#include "core/os/os_utils.h"
#include "core/os/startup.h"
#include "core/settings/settings.h"
#include "core/text/date_time.h"
#include "core/threads/process_interface.h"
#include "gui/window/message_box.h"
#include "net/http_client.h"

namespace {

LWindowHandle HandleOf(LWindow* window) { return window ? window->GetHandle() : nullptr; }

std::string FacebookPage() { return LServiceUrl(LServiceHost::CompanyWeb, "/follow/facebook.html"); }
std::string XPage() { return LServiceUrl(LServiceHost::CompanyWeb, "/follow/x.html"); }

// An address is empty when its host is not set; then nothing is opened.
void OpenIfAny(const std::string& url) {
  if (!url.empty()) LOpenWebPage(url.c_str());
}

}  // namespace

std::string GetProductPageUrl() { return LServiceUrl(LServiceHost::MainWeb, "/capture/index.html"); }

// Runs as a task's job. out may be partly filled even when the result is not 0, because the parser
// can store the version before it finds a later key missing; callers must look at the result
// first.
int VersionCheckFetch(LProcessInterface& job, VersionCheckInfo* out) {
  job.SetStatus("Checking for updated version...", 0);
  job.SetStatus("This should be quick. Please wait a moment...", 1);
  job.SetProgress(0);
  // A stop before the request gives 1, the same code callers get for a stopped task.
  if (job.IsToStop()) return 1;
  const std::string url = LServiceUrl(LServiceHost::Update, "/versions/movra_mac.txt");
  if (url.empty()) return 2;
  char text[2048];
  text[0] = '\0';
  const int r = LHttpsGetToMemory(job, url.c_str(), text, sizeof text, 17048);
  if (r != 0) return r;
  // Ends the text at the last byte, so that the parser cannot run past the buffer even if the
  // reply filled it.
  text[sizeof text - 1] = '\0';
  const int parsed = VersionCheckParse(text, out);
  if (parsed != 0) return parsed;
  job.SetProgress(1.0);
  return 0;
}

int VersionCheckGetOnlineVersion(double* version) {
  const int stored = LUserSettingGetInt("Settings", "NewerVersion", 0);
  // The setting holds the version times 100: 1310 is 13.10 and newer than 13.03, so it answers at
  // once. 1303 is equal, not newer, and a missing setting reads as 0; both go on to the server.
  if (stored != 0 && double(stored) / 100.0 > kLServicesVersionNumber) {
    *version = double(stored) / 100.0;
    return 0;
  }
  // No update server: no request and no progress dialog.
  if (!LServiceHostIsSet(LServiceHost::Update)) return 2;
  VersionCheckInfo info;
  const int r = LServicesRunTask("Checking for Updates", nullptr,
                                 [&](LProcessInterface& job) { return VersionCheckFetch(job, &info); });
  // On failure neither *version nor the stored value is touched. On success the setting gets the
  // version times 100 with the fraction cut off, while *version gets the number as read.
  if (r != 0) return r;
  (void)LUserSettingSetString("Settings", "NewerVersion", std::to_string(int(info.version * 100.0)).c_str());
  *version = info.version;
  return 0;
}

// Ends in one of four ways: no host set, no version read, a newer version, or a current one. It
// neither reads nor writes "NewerVersion" and "OSCheck", so it does not affect when the start-up
// check runs.
void VersionCheckManual(LWindow* mainWindow) {
  if (!LServiceHostIsSet(LServiceHost::Update)) {
    // No update server is set: nothing is fetched.
    LMessageBoxInfo box(HandleOf(mainWindow),
                        "Checking for updates is not available: no update server is set (setting "
                        "\"Services\"/\"UpdateHost\").",
                        "No Version Information");
    box.alertStyle = kLAlertInformational;
    (void)LMessageBox(box);
    return;
  }
  VersionCheckInfo info;
  const int r = LServicesRunTask("Checking for Updates", mainWindow,
                                 [&](LProcessInterface& job) { return VersionCheckFetch(job, &info); });
  const LWindowHandle owner = HandleOf(mainWindow);
  // A stopped and a failed fetch lead to the same message.
  if (r != 0) {
    LMessageBoxError(owner, "Online version information for Movra is not currently available.",
                     "No Version Information", "OK");
    return;
  }
  // A published version equal to or older than this one counts as current and goes on to the
  // offers below.
  if (info.version > kLServicesVersionNumber) {
    // The flag is tested first, so when it is set the question is not shown.
    if (!LServicesFlag("Settings", "PromptUpdateDisabled") &&
        LMessageBoxTwoButtons(owner,
                              "An updated version of Movra is now available for download online. Do you want to "
                              "see more information about the new version?",
                              "Updated Version Available", "View", "Cancel")) {
      // Only a web address of the maker's document is opened.
      if (strncmp(info.info.c_str(), "https://", 8) == 0) LOpenWebPage(info.info.c_str());
    }
    return;
  }
  // With this code on, the three offers share one dialog. Otherwise the newsletter is a question
  // of its own, followed by a dialog with the other two.
  if (LSplitTestIsCodeOn("YZwa")) {
    static const LCommandLinkDialogButton kButtons[] = {
        {5000, "Sign up to our KOV version update newsletter", "Select to be notified of future releases"},
        {5001, "Follow version updates on Facebook", "Select if you have a Facebook account"},
        {5002, "Follow version updates on X", "Select if you have a X account"},
        {0, nullptr, nullptr}};
    LCommandLinkDialog dialog(owner, "Version Current", "Excellent, you are using the most up-to-date version.",
                              "For automatic and instant notifications of new version, sign up or follow us using "
                              "the options below.",
                              kButtons, 0, 0);
    const int chosen = dialog.Run();
    // The ids are those of the button table; another result, such as from closing the dialog,
    // opens nothing.
    if (chosen == 5000) OpenNewsletterPage();
    if (chosen == 5001) OpenIfAny(FacebookPage());
    if (chosen == 5002) OpenIfAny(XPage());
    return;
  }
  if (LMessageBoxTwoButtons(owner,
                            "You are using the current version.\r\n\r\nSign up to the KOV Version Update Newsletter "
                            "today to be notified of future releases.",
                            "Version Current", "Sign Up", "Maybe Later"))
    OpenNewsletterPage();
  // The ids 5001 and 5002 stand for the same two pages as in the table above; keep them in step
  // with the tests after Run.
  static const LCommandLinkDialogButton kFollow[] = {
      {5001, "Follow version updates on Facebook", "Select if you have a Facebook account"},
      {5002, "Follow version updates on Twitter", "Select if you have a Twitter account"},
      {0, nullptr, nullptr}};
  // Shown whichever way the newsletter question was answered.
  LCommandLinkDialog follow(owner, "Follow KOV Software Releases",
                            "Sign up to follow KOV Software for automatic, instant program release notifications of "
                            "new versions.",
                            "", kFollow, 0, 0);
  const int chosen = follow.Run();
  if (chosen == 5001) OpenIfAny(FacebookPage());
  if (chosen == 5002) OpenIfAny(XPage());
}

bool VersionCheckAtStartup(bool osCheckRequired) {
  // Looks only at the first argument after the program's name. It returns before the crash flag is
  // read, so a start at login leaves the flag for the next ordinary start.
  if (LUnixAppGetArgumentCount() >= 2 && strcmp(LUnixAppGetArguments()[1], "-logon") == 0) return true;
  // The running system's version: a system upgrade checks again.
  const int osCode = LServicesOSVersionCode();
  const int64_t now = LServicesNow();
  const LDateTime build(LServicesBuildDate());
  // The flag is read and then deleted at once, so one crash leads to at most one extra check, even
  // when that check is skipped below.
  const bool crashFlag = LServicesFlag("Settings", "VersionCheckAfterCrash");
  (void)LUserSettingDeleteItem("Settings", "VersionCheckAfterCrash");
  const int64_t lastCrashCheck = LServicesGetInt64("Settings", "LastCrashCheck", 0);
  // Both parts must hold: the build is at most six months old and the last check after a crash
  // lies within 28 days (2419200 seconds). With no such check stored the time is 0, so the first
  // crash of a new build does check.
  const bool young = now <= build.AdjustByMonths(6).value && lastCrashCheck >= now - 2419200;
  const bool crashPath = !young && crashFlag;
  if (!crashPath) {
    // Without a crash, a build younger than 18 months is not checked. An older one is checked once
    // for each change of the system's code; the crash path passes over both limits.
    if (now < build.AdjustByMonths(18).value) return true;
    // The existence test matters for a system whose version has no leading digit: its code is 0,
    // the same as the default, and would look already checked.
    if (LUserSettingTestExists("Settings", "OSCheck") && LUserSettingGetInt("Settings", "OSCheck", 0) == osCode)
      return true;
  } else {
    (void)LServicesSetInt64("Settings", "LastCrashCheck", now);
  }
  // No system is known to be newer than this build supports, and no
  // release dates of the systems it runs on: the check neither asks for a
  // newer system's version nor stops checking on an old system.
  (void)osCheckRequired;
  double online = 0;
  const int r = VersionCheckGetOnlineVersion(&online);
  // Stopping the check ends the start. After a failure the program starts, and "OSCheck" is left
  // alone so that the next start can try again.
  if (r == 1) return false;
  if (r != 0) return true;
  if (online <= kLServicesVersionNumber) {
    (void)LUserSettingSetString("Settings", "OSCheck", std::to_string(osCode).c_str());
    return true;
  }
  (void)LUserSettingSetString("Settings", "OSCheck", std::to_string(osCode).c_str());
  // Tested after "OSCheck" is stored, so a start with the prompt switched off also counts as
  // checked.
  if (LServicesFlag("Settings", "PromptUpdateDisabled")) return true;
  // Only for the text of the question; without a main web host the sentence naming the site is
  // left out.
  const std::string site = LServiceHostGet(LServiceHost::MainWeb);
  const std::string text = "New features and bug fixes have been added to Movra." +
                           (site.empty() ? std::string() : "\n\nDownload the new version from " + site + ".");
  if (LMessageBoxTwoButtons(nullptr, text.c_str(), "Updated Version Available", "Get New Version", "Maybe later")) {
    OpenIfAny(GetProductPageUrl());
    return false;
  }
  return true;
}
