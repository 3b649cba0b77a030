// The main window's shell services: the standard commands, the title, the
// program's URL scheme, system notifications and the status item, the
// application hiding and coming back, and the start flags.
#include <strings.h>

#include <QApplication>
#include <QWidget>
#include <cstdio>
#include <cstring>

#include "app/main/app_shell.h"
#include "app/main/main_dialog.h"
#include "app/main/message_box.h"
#include "app/options/app_settings.h"
#include "core/files/file.h"
#include "core/os/os_utils.h"
#include "core/os/startup.h"
#include "core/settings/settings.h"
#include "gui/window/command.h"
#include "net/url_scheme.h"
#include "gui/window/window_manager.h"
#include "platform/gui/desktop_notifications.h"

namespace {

bool g_startedBySchedule = false;
bool g_applicationHidden = false;

const char kVersionWeb[] = "13.03MAC";
const char kProductWord[] = "movra";

bool FirstArgumentIs(const char* option) {
  return LUnixAppGetArgumentCount() >= 2 && strcmp(LUnixAppGetArguments()[1], option) == 0;
}

}  // namespace

// --------------------------------------------------------- start flags --

bool IsStartedBySchedule() { return g_startedBySchedule; }

void SetStartedBySchedule() { g_startedBySchedule = true; }

bool IsPromptLaunch() { return FirstArgumentIs("-sevendays") || FirstArgumentIs("-surveysched"); }

void LActivateApplication() {
  MainDialog* window = LGetMainDialog();
  if (g_applicationHidden && window) window->ApplicationWillUnhide();
  QWidget* native = window ? window->GetNativeWindow() : nullptr;
  if (!native) return;
  if (native->isMinimized()) native->showNormal();
  native->raise();
  native->activateWindow();
}

// -------------------------------------------- application services' places --

bool FirstRunInstall() { return true; }

bool VersionCheckAtStartup(bool osCheckRequired) {
  (void)osCheckRequired;
  return true;
}

bool SurveyLaunchCheck() {
  for (int i = 1; i < LUnixAppGetArgumentCount(); ++i)
    if (strcmp(LUnixAppGetArguments()[i], "-surveysched") == 0) SetStartedBySchedule();
  return false;
}

void StartPushNotificationClient(MainDialog* window) { (void)window; }

void ShowAboutBox(LWindow* owner) {
  char text[300];
  snprintf(text, sizeof(text), "Movra %s\n\nKOV Software", kVersionWeb);
  LMessageBoxOK(owner, text, "About Movra");
}

// --------------------------------------------------------- web pages --

std::string LMakerPageUrl(const char* page, const char* query) {
  char site[260];
  _LUserSettingGetString("Software", "WebSite", "https://www.kovsoftware.example", site);
  std::string url = site;
  if (!url.empty() && url.back() == '/') url.pop_back();
  url += "/";
  url += page;
  if (query && query[0]) url += std::string("?") + query;
  return url;
}

std::string LEncodeSuggestionText(const char* text, size_t limit) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text ? text : ""); *p; ++p) {
    const bool plain = (*p >= '0' && *p <= '9') || (*p >= 'a' && *p <= 'z') || (*p >= 'A' && *p <= 'Z');
    const size_t need = plain ? 1 : 3;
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
  if (!encoded.empty()) query += "&suggestion=" + encoded;
  LOpenWebPage(LMakerPageUrl("suggestion", query.c_str()).c_str());
}

void MainDialog::OpenRelatedProgramsWindow() {
  SettingsStoreInt("SuiteUsage", "oi", LUserSettingGetInt("SuiteUsage", "oi", 0) + 1);
  LOpenWebPage(LMakerPageUrl("related", nullptr).c_str());
}

// ---------------------------------------------------- standard commands --

bool MainDialog::OnStandardCommand(uint32_t command, uint32_t detail) {
  (void)detail;
  QWidget* native = GetNativeWindow();
  const std::string product = std::string("software=") + kProductWord;
  if (OnHelpLinkCommand(command)) return true;
  switch (command) {
    case 98:
      OpenRelatedProgramsWindow();
      return true;
    case 9030:
      LOpenWebPage(LMakerPageUrl("facebook", product.c_str()).c_str());
      return true;
    case 9031:
      LOpenWebPage(LMakerPageUrl("twitter", product.c_str()).c_str());
      return true;
    case 9002:
      LOpenWebPage(LMakerPageUrl("related", product.c_str()).c_str());
      return true;
    case 9005:
    case 9020:
      LOpenWebPage(LMakerPageUrl("help/index", product.c_str()).c_str());
      return true;
    case 9006:
      LOpenWebPage(LMakerPageUrl("support", product.c_str()).c_str());
      return true;
    case 9007:
      OpenSuggestionPage("");
      return true;
    case 9008:
      LOpenWebPage(LMakerPageUrl("bugreport", (product + "&version=" + kVersionWeb + "&appbits=64").c_str()).c_str());
      return true;
    case 9009:
      LOpenWebPage(LMakerPageUrl("index", nullptr).c_str());
      return true;
    case 9010:
      LOpenWebPage(LMakerPageUrl("newsletter", (product + "&appname=Movra&version=" + kVersionWeb).c_str()).c_str());
      return true;
    case 9012:
      LOpenWebPage(LMakerPageUrl("video", nullptr).c_str());
      return true;
    case 9014:
      LOpenWebPage(LMakerPageUrl("forum", product.c_str()).c_str());
      return true;
    case 9405:
      VersionCheckAtStartup(false);
      return true;
    default:
      break;
  }
  if (command == LFourCharCode("ahlp")) {
    LOpenWebPage(LMakerPageUrl("help/index", product.c_str()).c_str());
  } else if (command == LFourCharCode("QtNc")) {
    Close();
  } else if (command == LFourCharCode("abou")) {
    ShowAboutBox(this);
  } else if (command == LFourCharCode("clos") || command == LFourCharCode("not!")) {
    Show(false);
  } else if (command == LFourCharCode("hide")) {
    ApplicationWillHide();
  } else if (command == LFourCharCode("hido") || command == LFourCharCode("shal")) {
    // Other programs' windows are the window manager's: nothing to do.
  } else if (command == LFourCharCode("maxi")) {
    if (native && native->isMinimized()) {
      native->showNormal();
    } else if (native && !native->isVisible()) {
      Show(true);
      BringToFront();
    } else if (native) {
      native->isMaximized() ? native->showNormal() : native->showMaximized();
    }
  } else if (command == LFourCharCode("mina")) {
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
    const char* slash = strrchr(path, '/');
    title += std::string(" - ") + (slash ? slash + 1 : path);
  }
  LWindow::SetTitle(title.c_str());
}

// ---------------------------------------------------------- URL scheme --

bool MainDialog::DispatchUrlScheme(int argc, const char* const* argv) {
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
  // Without a notification service the tray's balloon says it.
  if (!m_notifications->Send(text, title, seconds)) ShowNotification(text, title, seconds);
}

void MainDialog::NotifyText(const char* text) { Notify(text, "", 15); }

void MainDialog::RemoveNotification() {
  if (m_notifications) m_notifications->Remove();
}

void MainDialog::NotifyRecordingFile(const char* path, const char* text, const char* title, int seconds) {
  m_notifyTargetFlag = path && path[0];
  snprintf(m_notifyTarget, sizeof(m_notifyTarget), "%s", path ? path : "");
  Notify(text, title, seconds);
}

void MainDialog::OpenNotifiedRecording() {
  if (m_notifyTargetFlag && m_notifyTarget[0] && LFileExists(m_notifyTarget)) {
    if (!LOpenURL(m_notifyTarget)) fprintf(stderr, "movra: no program opens %s\n", m_notifyTarget);
  }
  m_notifyTargetFlag = false;
  m_notifyTarget[0] = 0;
}

// ------------------------------------------------- hiding and activation --

void MainDialog::ApplicationWillHide() {
  if (g_applicationHidden) return;
  g_applicationHidden = true;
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
  // The weekly prompt of the application services starts its 30 minutes
  // at the first activation only.
  if (m_thanksTimerArmed) return;
  m_thanksTimerArmed = true;
}

void MainDialog::ReleaseCaptureForDestroy() {
  // No progress dialog and no question: the window goes.
  m_recorder.StopCapture();
  if (m_sessionId != kLNoRecorderSession) m_sessions.RemoveSession(int(m_sessionId));
  m_sessionId = kLNoRecorderSession;
  m_displaySink = nullptr;
}
