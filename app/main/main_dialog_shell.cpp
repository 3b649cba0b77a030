// The main window's shell services: the standard commands, the title, the
// program's URL scheme, system notifications and the status item, the
// application hiding and coming back, and the start flags.
#include <strings.h>

#include <QApplication>
#include <QWidget>
#include <cstdio>
#include <cstring>
#include <chrono>
#include <future>
#include <memory>
#include <string>

#include "app/main/app_shell.h"
#include "app/main/main_dialog.h"
#include "app/main/message_box.h"
#include "app/options/app_settings.h"
#include "app/options/schedule_units.h"
#include "app/services/about_box.h"
#include "app/services/install_state.h"
#include "app/services/like_survey.h"
#include "app/services/optional_programs.h"
#include "app/services/prompts.h"
#include "app/services/service_hosts.h"
#include "app/services/services_common.h"
#include "app/services/push_notifications.h"
#include "app/services/related_programs_dialog.h"
#include "core/threads/main_queue.h"
#include "gui/paint/info_bar.h"
#include "gui/window/shared_routines.h"
#include "app/services/version_check.h"
#include "app/services/web_links.h"
#include "core/files/file.h"
#include "core/os/os_utils.h"
#include "core/os/startup.h"
#include "core/settings/settings.h"
#include "gui/window/command.h"
#include "net/url_scheme.h"
#include "gui/window/window_manager.h"
#include "platform/gui/desktop_notifications.h"

namespace {

// Goes only from false to true here. SurveyLaunchCheck sets it before it asks
// SurveyScheduledStart, so it stays set even when that start then goes on as a plain one.
bool g_startedBySchedule = false;
// Shared by the hide and show commands and LActivateApplication. ApplicationWillHide and
// ApplicationWillUnhide both return at once when it already has the value they would set, so
// repeated calls do no harm.
bool g_applicationHidden = false;

const char* const kVersionWeb = kLServicesVersion;
// Put into query strings without encoding, so it must hold only characters that may stand in a URL
// as they are.
const char kProductWord[] = "movra";

// Argument 0 is the program itself, so a count of at least 2 is needed before argument 1 may be
// read.
bool FirstArgumentIs(const char* option) {
  return LUnixAppGetArgumentCount() >= 2 && strcmp(LUnixAppGetArguments()[1], option) == 0;
}

}  // namespace

// --------------------------------------------------------- start flags --

bool IsStartedBySchedule() { return g_startedBySchedule; }

void SetStartedBySchedule() { g_startedBySchedule = true; }

// Looks at argument 1 alone, while SurveyLaunchCheck searches all the arguments. That function may
// also drop argument 1, so the answer can differ before and after it has run.
bool IsPromptLaunch() { return FirstArgumentIs("-sevendays") || FirstArgumentIs("-surveysched"); }

void LActivateApplication() {
  MainDialog* window = LGetMainDialog();
  // Must come before the window is raised: it restores the program's other windows and clears the
  // hidden flag. With the flag left set, the next hide command would return without doing
  // anything.
  if (g_applicationHidden && window) window->ApplicationWillUnhide();
  QWidget* native = window ? window->GetNativeWindow() : nullptr;
  if (!native) return;
  // Raising alone does not bring a minimised window back, so it is restored first.
  if (native->isMinimized()) native->showNormal();
  native->raise();
  native->activateWindow();
}

// -------------------------------------------- application services' places --

bool SurveyLaunchCheck() {
  for (int i = 1; i < LUnixAppGetArgumentCount(); ++i)
    if (strcmp(LUnixAppGetArguments()[i], "-surveysched") == 0) SetStartedBySchedule();
  bool dropFirst = false;
  // A result other than 0 ends the check with true, and dropFirst is then not looked at. It counts
  // only when the result is 0.
  if (SurveyScheduledStart(LUnixAppGetArgumentCount(), LUnixAppGetArguments(), &dropFirst) != 0) return true;
  // "Run it for me again now": the start goes on as a plain one.
  if (dropFirst) LUnixAppRemoveCommandLineArgument(1);
  return false;
}

// Supplies the two callbacks through which the survey code schedules and cancels a later start.
// Both must use the same name, "LikeSurvey", or the removal would not find what was installed. The
// argument "-surveysched" is the one SurveyLaunchCheck and IsPromptLaunch look for in the new
// process.
void InstallSurveyAgent() {
  LSurveyAgent agent;
  agent.install = [](int64_t launchTime) {
    const std::string program = ScheduleGetProgramPath();
    LaunchAgentCalendar once;  // neither daily nor weekly: one date
    // With no program path there is nothing to start: the callback returns false and no schedule
    // is written.
    return !program.empty() &&
           ScheduleAgentInstallCommand(once, "LikeSurvey", program.c_str(), {"-surveysched"}, launchTime);
  };
  agent.remove = [] { ScheduleAgentRemove("LikeSurvey"); };
  LSurveySetAgent(std::move(agent));
}

void MainDialog::OnSurveyStartWhileRunning() {
  // Only when no dialog is open; otherwise the start comes again later.
  QWidget* modal = QApplication::activeModalWidget();
  // The main window itself being modal does not count as an open dialog.
  if (!modal || modal == GetNativeWindow()) {
    (void)ShowLikeSurvey();
    return;
  }
  // The old schedule is removed before the new one is installed, so the two do not stand side by
  // side under one name. The new launch time is LServicesNow() plus 120.
  LSurveyRemoveAgent();
  (void)LSurveyInstallAgent(LServicesNow() + 120);
}

namespace {

// The main window as the notices client sees it. The client's thread asks
// and posts through the main queue; the rest runs on the main thread.
class MainWindowNoticeHost : public LPushNotificationHost {
 public:
  bool CanShowNotice() override {
    // Shared with the queued lambda, because the wait below can give up first. The lambda may then
    // still run, and its copy of the pointer keeps the promise alive for set_value.
    auto answer = std::make_shared<std::promise<bool>>();
    std::future<bool> result = answer->get_future();
    if (!LPostToMainQueue([answer] {
          MainDialog* window = LGetMainDialog();
          QWidget* native = window ? window->GetNativeWindow() : nullptr;
          // A notice may show only when the info bar exists and is free and the main window is the
          // active one. The null tests come first because the later terms use the pointers.
          answer->set_value(window && window->GetInfoBar() && !window->GetInfoBar()->IsShown() && native &&
                            native->isActiveWindow());
        }))
      return false;
    // No answer within five seconds counts as a no. The test for ready comes before get(), which
    // would otherwise block for as long as the main thread is busy.
    return result.wait_for(std::chrono::seconds(5)) == std::future_status::ready && result.get();
  }
  void PostCommand(uint32_t command) override {
    // The window is looked up when the lambda runs, not when it is posted, since it may have gone
    // in between. The command is then dropped.
    LPostToMainQueue([command] {
      if (MainDialog* window = LGetMainDialog()) window->PostCommand(command);
    });
  }
  void ShowNotice(const std::string& body, const std::string& button1, const std::string& button2) override {
    MainDialog* window = LGetMainDialog();
    if (!window || !window->GetInfoBar()) return;
    // An empty button text is passed as null. The commands 811, 812 and 813 come back through
    // OnStandardCommand, which hands the range 810 to 813 to the notices client.
    window->GetInfoBar()->ShowMessage(body.c_str(), button1.empty() ? nullptr : button1.c_str(), 811,
                                      button2.empty() ? nullptr : button2.c_str(), 812, nullptr, -1, 813, 0);
  }
  bool RunRelatedProgram(const std::string& key) override {
    LRelatedProgramRequest request;
    // The request keeps a pointer into key, and the dialog is given the request's address. Both
    // must live until Run has returned and the result has been read.
    request.programName = key.c_str();
    request.arguments = "";
    request.referral = "pn";
    char title[300];
    snprintf(title, sizeof title, "Run %s", key.c_str());
    LRelatedProgramProgressDialog dialog(title, &request);
    MainDialog* window = LGetMainDialog();
    dialog.Run(window ? window->GetHandle() : nullptr);
    return dialog.result == 0;
  }
};

// Defined before the client on purpose of lifetime: objects in one source file are destroyed in
// reverse order, so the host outlives the client that was given its address.
MainWindowNoticeHost g_noticeHost;
LPushNotificationClient g_noticeClient;

}  // namespace

void StartPushNotificationClient(MainDialog* window) {
  // The window is only tested for null and not kept. The host asks LGetMainDialog anew in each of
  // its methods.
  if (window) g_noticeClient.Start(&g_noticeHost);
}

void StopPushNotificationClient() { g_noticeClient.Stop(); }

void ShowAboutBox(LWindow* owner) {
  (void)owner;
  MainDialog* window = LGetMainDialog();
  LAboutBoxDoModal(window ? window->GetNativeWindow() : nullptr);
}

// --------------------------------------------------------- web pages --

std::string LMakerPageUrl(const char* page, const char* query) {
  std::string url = LServiceUrl(LServiceHost::CompanyWeb, (std::string("/") + (page ? page : "")).c_str());
  // An empty address stays empty, without a query, because OpenMakerWebPage takes an empty string
  // to mean that no host is set. With the query "software=movra", "?software=movra" is appended.
  if (!url.empty() && query && query[0]) url += std::string("?") + query;
  return url;
}

void MainDialog::OpenMakerWebPage(const std::string& url) {
  if (!url.empty()) {
    LOpenWebPage(url.c_str());
    return;
  }
  // No host is set for the maker's pages: nothing is opened.
  char text[300];
  snprintf(text, sizeof(text), "This page is not available: no address is set (\"Services\"/\"%s\").",
           LServiceHostKey(LServiceHost::CompanyWeb));
  ShowInfoMessage(text, 0);
}

// Percent-encodes every byte except ASCII letters and digits: "a b" becomes "a%20b", and the two
// UTF-8 bytes C3 A9 become "%C3%A9". Null is treated as empty text.
std::string LEncodeSuggestionText(const char* text, size_t limit) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string out;
  // Read as unsigned bytes: with a signed char, values from 0x80 up would be negative and could
  // not index kHex.
  for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text ? text : ""); *p; ++p) {
    const bool plain = (*p >= '0' && *p <= '9') || (*p >= 'a' && *p <= 'z') || (*p >= 'A' && *p <= 'Z');
    const size_t need = plain ? 1 : 3;
    // The result holds at most limit - 1 characters, and an escape is never cut in the middle.
    // With limit 5 and "ab&c", two characters are out when "&" needs three more; 5 is over 4, so
    // the result is "ab".
    if (out.size() + need > limit - 1) break;
    if (plain) {
      out += char(*p);
    } else {
      out += '%';
      out += kHex[*p >> 4];
      out += kHex[*p & 15];
    }
  }
  return out;
}

void MainDialog::OpenSuggestionPage(const char* text) {
  std::string query = std::string("software=") + kProductWord + "&version=" + kVersionWeb;
  const std::string encoded = LEncodeSuggestionText(text);
  // Empty text, as command 9007 passes, leaves the parameter out altogether.
  if (!encoded.empty()) query += "&suggestion=" + encoded;
  OpenMakerWebPage(LMakerPageUrl("suggestion", query.c_str()));
}

void MainDialog::OnHelp(uint32_t command, uint32_t detail) {
  (void)command, (void)detail;
  OpenMakerWebPage(LMakerPageUrl("help/index", (std::string("software=") + kProductWord).c_str()));
}

void MainDialog::OpenRelatedProgramsWindow() { ShowRelatedProgramsDialog(this, "Video"); }

// ---------------------------------------------------- standard commands --

bool MainDialog::OnStandardCommand(uint32_t command, uint32_t detail) {
  (void)detail;
  QWidget* native = GetNativeWindow();
  const std::string product = std::string("software=") + kProductWord;
  // Handlers are asked in a fixed order and the first match wins: the help links here, the
  // numbered commands, the main window's own help links, the notice buttons, then the
  // four-character codes. A command that none of them knows gives false.
  if (OnHelpLinkCommand(command)) return true;
  switch (command) {
    case 98:
      OpenRelatedProgramsWindow();
      return true;
    case 9030:
      OpenMakerWebPage(LMakerPageUrl("facebook", product.c_str()));
      return true;
    case 9031:
      OpenMakerWebPage(LMakerPageUrl("twitter", product.c_str()));
      return true;
    case 9002:
      ShowOptionalProgramsWizard(this);
      return true;
    case 9005:
      OpenMakerWebPage(LMakerPageUrl("help/index", product.c_str()));
      return true;
    case 9020:
      OpenHelpTopic("index");
      return true;
    case 9006:
      OpenMakerWebPage(LMakerPageUrl("support", product.c_str()));
      return true;
    case 9007:
      OpenSuggestionPage("");
      return true;
    case 9008:
      OpenMakerWebPage(LMakerPageUrl("bugreport", (product + "&version=" + kVersionWeb + "&appbits=64").c_str()));
      return true;
    case 9009:
      OpenMakerWebPage(LMakerPageUrl("index", nullptr));
      return true;
    case 9010:
      OpenMakerWebPage(LMakerPageUrl("newsletter", (product + "&appname=Movra&version=" + kVersionWeb).c_str()));
      return true;
    case 9012:
      OpenMakerWebPage(LMakerPageUrl("video", nullptr));
      return true;
    case 9014:
      OpenUserForumPage();
      return true;
    case 9405:
      VersionCheckManual(this);
      return true;
    default:
      break;
  }
  if (LHelpLinksOnCommand(kMainWindowHelpLinks, command)) return true;
  // The client's answer is final, even when it is false: the codes below are not tried.
  if (command >= 810 && command <= 813) return g_noticeClient.OnCommand(command);
  if (command == LFourCharCode("ahlp")) {
    OnHelp(command, detail);
  } else if (command == LFourCharCode("QtNc")) {
    Close();
  } else if (command == LFourCharCode("abou")) {
    ShowAboutBox(this);
  } else if (command == LFourCharCode("clos") || command == LFourCharCode("not!")) {
    // A hidden window comes back from the tray's menu. Without a tray
    // nothing would bring it back: the window goes to its icon while it
    // records, and closing it when idle is quitting.
    if (HasStatusItem()) {
      Show(false);
    } else if (IsRecording() || IsPaused()) {
      if (native && !native->isMinimized()) native->showMinimized();
    } else {
      QuitRequest();
    }
  } else if (command == LFourCharCode("hide")) {
    ApplicationWillHide();
  } else if (command == LFourCharCode("shal")) {
    // Every window of the program shows again (after "Hide Movra" or a
    // minimise), the main window in front; other programs' windows are
    // the window manager's.
    g_applicationHidden = true;
    // ApplicationWillUnhide returns at once unless the hidden flag is set, which is why it was set
    // just above. Otherwise windows minimised by "mina" would stay down.
    ApplicationWillUnhide();
    if (native) BringToFront();
  } else if (command == LFourCharCode("hido")) {
    // Other programs' windows are the window manager's: nothing to do.
  } else if (command == LFourCharCode("maxi")) {
    // Minimised is tested first, because Qt still counts a minimised window as visible. After that
    // a hidden window is shown, and a visible one switches between maximised and normal.
    if (native && native->isMinimized()) {
      native->showNormal();
    } else if (native && !native->isVisible()) {
      Show(true);
      BringToFront();
    } else if (native) {
      native->isMaximized() ? native->showNormal() : native->showMaximized();
    }
  } else if (command == LFourCharCode("mina")) {
    // Unlike "hide", this leaves g_applicationHidden alone, so a later LActivateApplication
    // restores the main window only.
    for (QWidget* top : QApplication::topLevelWidgets())
      if (top->isVisible() && top->isWindow()) top->showMinimized();
  } else if (command == LFourCharCode("bfrt") || command == LFourCharCode("frnt")) {
    // The program's windows come forward, the main window in front.
    for (QWidget* top : QApplication::topLevelWidgets())
      if (top->isVisible() && top->isWindow() && top != native) top->raise();
    if (native) {
      if (native->isMinimized()) native->showNormal();
      BringToFront();
    }
  } else if (command == LFourCharCode("mini")) {
    if (native && !native->isMinimized()) native->showMinimized();
  } else if (command == LFourCharCode("pref")) {
    OpenOptions(0, 0);
  } else if (command == LFourCharCode("quit")) {
    QuitRequest();
  } else {
    return false;
  }
  return true;
}

// -------------------------------------------------------------- title --

void MainDialog::SetTitle(const char* path) {
  std::string title = "Movra by KOV Software";
  if (path && path[0]) {
    // Only the file name is shown: "/tmp/clip.mp4" adds " - clip.mp4". A path without a slash is
    // used whole.
    const char* slash = strrchr(path, '/');
    title += std::string(" - ") + (slash ? slash + 1 : path);
  }
  LWindow::SetTitle(title.c_str());
}

// ---------------------------------------------------------- URL scheme --

bool MainDialog::DispatchUrlScheme(int argc, const char* const* argv) {
  // Accepts exactly one argument, starting with the ten characters of the scheme and its colon.
  // Any other start returns false and is not touched.
  if (argc != 2 || !argv[1] || strncmp(argv[1], "kov.movra:", 10) != 0) return false;
  // The waiter's name only: the query may carry an authorisation code.
  const char* name = argv[1] + 10;
  while (*name == '/') ++name;
  fprintf(stderr, "movra: redirect to \"%.*s\"\n", int(strcspn(name, "?#/")), name);
  LUrlSchemeDispatch(LUrlSchemeRegistryGet(), argv[1]);
  return true;
}

// ------------------------------------------------ dock and status item --

void MainDialog::SetDockBadge(const char* imageName) { (void)imageName; }

void MainDialog::SetDockBadgeId(int id) { (void)id; }

void MainDialog::ClearDockBadge() {}

// Turns an image id into its position in the table: 687 gives state 2. An id not in the table
// changes nothing.
void MainDialog::SetStatusItemImage(int id) {
  // The status item shows the recording state's image.
  static const int kImages[] = {685, 686, 687, 688};
  for (int i = 0; i < 4; ++i)
    if (kImages[i] == id) SetDockIconState(i);
}

// ------------------------------------------------------- notifications --

void MainDialog::Notify(const char* text, const char* title, int seconds) {
  if (!m_notifications)
    m_notifications = std::make_unique<LDesktopNotifier>([this](int type) {
      if (type == LDesktopNotifier::kClicked) OpenNotifiedRecording();
      if (type == LDesktopNotifier::kDismissed) OnNotificationDismissed();
    });
  // A false result is what leads on to the tray and the info bar below.
  if (m_notifications->Send(text, title, seconds)) return;
  // Without a notification service the tray's balloon says it, and without
  // a tray the info bar (unless it already speaks of the same action).
  if (HasStatusItem()) {
    ShowNotification(text, title, seconds);
    return;
  }
  if (!m_infoBar || (m_infoBar->IsShown() && m_infoBar->GetMessage() != m_notifiedInInfoBar)) return;
  std::string line = title ? title : "";
  std::string detail;
  // With a recording or snapshot as target, its file name says more in one line than the text,
  // which may only ask for a click.
  if (m_notifyTargetFlag && m_notifyTarget[0]) {
    const char* slash = strrchr(m_notifyTarget, '/');
    detail = slash ? slash + 1 : m_notifyTarget;
  } else if (text) {
    // Takes the first line that is not empty: "\r\nDone\nmore" gives "Done".
    detail = text + strspn(text, "\r\n");
    detail = detail.substr(0, detail.find_first_of("\r\n"));
  }
  // The colon appears only when there is a title. NotifyText passes an empty one, so its text
  // stands alone.
  if (!detail.empty()) line += (line.empty() ? "" : ": ") + detail;
  if (line.empty()) return;
  // Looks for this exact word in the title, as in "Snapshot Failed". It takes precedence over the
  // target flag when the kind of message is chosen.
  const bool failed = title && strstr(title, "Failed");
  // Remembered so that the next call can recognise its own message in the bar and replace it,
  // while a message from elsewhere is left standing.
  m_notifiedInInfoBar = line.substr(0, 259);
  ShowInfoMessage(line.c_str(), failed ? LInfoBar::kProblem : m_notifyTargetFlag ? LInfoBar::kSuccess : LInfoBar::kNotice);
}

void MainDialog::NotifyText(const char* text) { Notify(text, "", 15); }

void MainDialog::RemoveNotification() {
  // The notifier is made by the first Notify, so before that there is nothing to remove.
  if (m_notifications) m_notifications->Remove();
}

void MainDialog::NotifyRecordingFile(const char* path, const char* text, const char* title, int seconds) {
  // The target is set before Notify, which reads it for the info bar's text and kind.
  // OpenNotifiedRecording uses it later, when the notification is clicked.
  m_notifyTargetFlag = path && path[0];
  snprintf(m_notifyTarget, sizeof(m_notifyTarget), "%s", path ? path : "");
  Notify(text, title, seconds);
}

void MainDialog::OpenNotifiedRecording() {
  // The file may have been moved or deleted since the notification was sent. The target is cleared
  // in either case, so a second click opens nothing.
  if (m_notifyTargetFlag && m_notifyTarget[0] && LFileExists(m_notifyTarget)) {
    (void)LOpenURL(m_notifyTarget);  // a failure is told in a box
  }
  m_notifyTargetFlag = false;
  m_notifyTarget[0] = 0;
}

// ------------------------------------------------- hiding and activation --

void MainDialog::ApplicationWillHide() {
  if (g_applicationHidden) return;
  g_applicationHidden = true;
  // Windows are minimised, not hidden, and those already invisible are left out.
  // ApplicationWillUnhide finds its windows by their minimised state, so it also restores any that
  // were minimised before.
  for (QWidget* top : QApplication::topLevelWidgets())
    if (top->isVisible() && top->isWindow()) top->showMinimized();
}

void MainDialog::ApplicationWillUnhide() {
  if (!g_applicationHidden) return;
  g_applicationHidden = false;
  for (QWidget* top : QApplication::topLevelWidgets())
    if (top->isWindow() && top->isMinimized()) top->showNormal();
}

void MainDialog::OnBecameKey() {
  // The thanks-for-the-week page: 30 minutes after an activation; the next
  // activation after it fired arms it again.
  if (m_thanksTimerArmed) return;
  // Later activations must not restart the count, or someone who switches windows often would
  // never reach the end of the 30 minutes.
  m_thanksTimerArmed = true;
  SetTimer(kTimerThanksForTheWeek, 1800000);
}

void MainDialog::OnThanksForTheWeekTimer() {
  KillTimer(kTimerThanksForTheWeek);
  m_thanksTimerArmed = false;
  (void)ShowThanksForTheWeekPage();
}

void MainDialog::ReleaseCaptureForDestroy() {
  // No progress dialog and no question: the window goes.
  m_recorder.StopCapture();
  // Runs after the capture has stopped. The id is then reset, so a second call does not remove the
  // session again.
  if (m_sessionId != kLNoRecorderSession) m_sessions.RemoveSession(int(m_sessionId));
  m_sessionId = kLNoRecorderSession;
  m_displaySink = nullptr;
}
