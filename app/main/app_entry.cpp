#include "app/main/app_entry.h"

#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <time.h>
#include <unistd.h>

#include <QApplication>
#include <QTimer>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <thread>

#include "app/main/app_shell.h"
#include "app/main/capture_ahead.h"
#include "app/main/launch_script.h"
#include "app/main/main_dialog.h"
#include "app/handoff/handoff.h"
#include "app/handoff/remote_command.h"
#include "app/main/termination_signals.h"
#include "app/options/app_settings.h"
#include "app/services/components.h"
#include "app/services/crash_reports.h"
#include "app/services/first_run.h"
#include "app/services/related_programs.h"
#include "app/services/web_links.h"
#include "core/files/file.h"
#include "core/os/startup.h"
#include "core/settings/prefs.h"
#include "core/settings/settings.h"
#include "media/sound/ready_sound.h"
#include "gui/paint/capture_placeholder_painter.h"
#include "gui/theme/dark_style.h"
#include "gui/window/shared_routines.h"
#include "media/ffmpeg/ffmpeg_library.h"
#include "core/threads/sub_process_channel.h"
#include "platform/gui/qt_application.h"

namespace {

bool g_installerStart = false;
// The run lock of the last run was left behind: it did not end cleanly.
bool g_lastRunEndedAbnormally = false;
// The start-up holds the settings' syncs back (MovraEndStartupSyncHold).
std::atomic<bool> g_startupSyncHold{false};

// Ends the hold whatever way MovraMain returns.
struct LStartupSyncHoldEnd {
  ~LStartupSyncHoldEnd() { MovraEndStartupSyncHold(); }
};

// A termination signal that came before the program's own handling of
// them was in place (a capture started ahead may have its pictures by
// then): kept, and raised again once the handling is in place.
volatile sig_atomic_t g_earlySignal = 0;

void KeepEarlySignal(int signal) { g_earlySignal = signal; }

// Holds the termination signals from the program's first moment until the
// window's handling of them is in place (HandOver raises a kept one into
// it); a run that ends before that gets the default handling back, and a
// kept signal then ends it as it would have.
class LEarlySignals {
 public:
  LEarlySignals() {
    Set(KeepEarlySignal);
    // The launcher holds them blocked up to here: one that came meanwhile
    // is kept now.
    sigset_t termination;
    sigemptyset(&termination);
    for (const int signal : {SIGTERM, SIGINT, SIGHUP}) sigaddset(&termination, signal);
    sigprocmask(SIG_UNBLOCK, &termination, nullptr);
  }
  ~LEarlySignals() {
    if (m_handedOver) return;
    Set(SIG_DFL);
    if (const int early = g_earlySignal) raise(early);
  }
  LEarlySignals(const LEarlySignals&) = delete;
  LEarlySignals& operator=(const LEarlySignals&) = delete;
  // The handling is in place: a signal kept so far goes to it.
  void HandOver() {
    m_handedOver = true;
    if (const int early = g_earlySignal) raise(early);
  }

 private:
  static void Set(void (*handler)(int)) {
    struct sigaction action = {};
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (const int signal : {SIGTERM, SIGINT, SIGHUP}) (void)sigaction(signal, &action, nullptr);
  }
  bool m_handedOver = false;
};

// The termination request of a signal: the main window's, or before it
// exists the end of every running loop.
void RequestTermination(int waits = 0) {
  if (MainDialog* window = LGetMainDialog()) {
    // A recording asked for at start whose capture began ahead of the
    // window: its start runs first (it takes the capture over), so that the
    // request ends a recording of the pictures captured up to the signal
    // (10 s at most: a start held up that long ends without it).
    if (MovraIsCaptureAhead() && waits < 500) {
      QTimer::singleShot(20, [waits] { RequestTermination(waits + 1); });
      return;
    }
    window->OnTerminationRequest();
  } else {
    // Before the window exists a question may be open in its own event
    // loop: exit ends every running loop, not only the outermost.
    SignalQuit();
    if (QCoreApplication::instance()) QCoreApplication::exit(0);
  }
}

// Ends a capture started ahead that no recording took, whatever way
// MovraMain returns.
struct LCaptureAheadEnd {
  ~LCaptureAheadEnd() {
    MovraEndCaptureAhead();
    LReadyRecordingSound::End();
  }
};

}  // namespace

void MovraEndStartupSyncHold() {
  if (g_startupSyncHold.exchange(false)) LPrefsEndHoldSync();
}

void MovraUpdateInstalledByVersion(const char* version) {
  char installedVersion[260], installedBy[260];
  _LUserSettingGetString("Software", "InstalledByVersion", "", installedVersion);
  if (!installedVersion[0]) {
    _LUserSettingGetString("Software", "InstalledBy", "", installedBy);
    if (installedBy[0]) SettingsStoreText("Software", "InstalledByVersion", version);
  } else if (strcmp(installedVersion, version) != 0) {
    LUserSettingDeleteItem("Software", "InstalledBy");
    LUserSettingDeleteItem("Software", "InstalledByVersion");
  }
}

bool MovraRunOneShotOption(int argc, char** argv, int* exitCode, bool* installer) {
  *installer = argc >= 2 && strcmp(argv[1], "-installer") == 0;
  // The launcher decides by the same list whether a command line is handed
  // to a running instance.
  if (!MovraIsOneShotOption(argc, argv)) return false;
  if (argc >= 3) {
    if (strcmp(argv[1], "-exe") == 0) {
      *exitCode = LSubProcessTaskMain(argv[2]) != 0 ? 1 : 0;
      return true;
    }
    if (strcmp(argv[1], "-call_launchctl_script") == 0) {
      // The scheduled-launch script holds argument vectors, each run
      // directly; a script that is not the user's own is refused.
      std::string error;
      if (LFileExists(argv[2]) && !LLaunchScriptRun(argv[2], &error))
        fprintf(stderr, "movra: launch script %s: %s\n", argv[2], error.c_str());
      *exitCode = 0;
      return true;
    }
    if (strcmp(argv[1], "-elevated") == 0) {
      *exitCode = 1;
      return true;
    }
  }
  if (argc >= 2) {
    if (strncmp(argv[1], "-installrelated", 15) == 0) {
      // The related programs of the mask, each in a progress dialog; an
      // empty mask installs nothing.
      if (argc >= 3 && strtoul(argv[2], nullptr, 16) != 0) {
        int count = argc;
        LQtApplication application(count, argv);
        LInstallDarkTheme();  // its progress dialogs and questions draw dark
        LRelatedProgramsInstallHooks();
        InstallSurveyAgent();
        LComponentsInstallHooks();
        InstallRelatedFromCommandLine(argv[2]);
      }
      *exitCode = 0;
      return true;
    }
  }
  if (argc == 2 && strcmp(argv[1], "-crashhandler") == 0) {
    // Started by the crash handler of a process that just crashed.
    int count = argc;
    LQtApplication application(count, argv);
    LInstallDarkTheme();
    LDebugAbnormalTerminationPrompt();
    *exitCode = 0;
    return true;
  }
  return false;
}

int MovraTakeInstanceLock(LDebugRunLock& lock) {
  if (!lock.path[0]) return 2;
  if (lock.fd >= 0) return 0;
  char folder[260];
  LFile::_GetFolderFromPath(folder, lock.path);
  // Several starts at once make the folder together: one made by another
  // start meanwhile is as good (a few tries, for a tree made by several).
  for (int tries = 0; folder[0] && !LFolderExists(folder); ++tries)
    if (!LFile::CreateFolderTree(folder) && !LFolderExists(folder) && tries == 2) return 2;
  // A file another process holds locked: that process is the instance.
  if (LDebugRunLockIsHeldElsewhere(lock.path)) return 1;
  // Taken here, unless another start took it in between.
  const int taken = LDebugRunLockCheck(lock);
  if (taken == 1) g_lastRunEndedAbnormally = true;
  return taken == 2 ? 1 : 0;
}

bool MovraBecomeInstance(int argc, char** argv, int* exitCode) {
  *exitCode = 0;
  LDebugRunLock& lock = LDebugGetRunLock();
  struct timespec start;
  clock_gettime(CLOCK_MONOTONIC, &start);
  for (;;) {
    const int state = MovraTakeInstanceLock(lock);
    if (state == 0) return true;
    if (state == 2) {
      // No lock can be made here: the command socket alone decides.
      fprintf(stderr, "movra: the instance lock %s cannot be taken: %s\n", lock.path, strerror(errno));
      return !LMainWindowSendCommandLine(kLMainWindowPipeName, argc, argv);
    }
    if (LMainWindowSendCommandLine(kLMainWindowPipeName, argc, argv)) return false;
    // The instance is starting and does not listen yet; or it just ended
    // and the lock comes free.
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    if (now.tv_sec - start.tv_sec > 60) {
      fprintf(stderr, "movra: another instance runs but does not take commands\n");
      *exitCode = 1;
      return false;
    }
    usleep(50000);
  }
}

int MovraMain(int argc, char** argv) {
  // From the first moment a termination signal waits for the window's
  // handling of it (installed with the toolkit): a recording started ahead
  // is finished, not cut off with the process.
  LEarlySignals earlySignals;
  if (!LUnixAppInitCommon(argc, argv)) return 0;
  LSettingSetDomain(kLSettingApplicationDomain);
  MovraUpdateInstalledByVersion(kMovraVersionText);
  int exitCode = 0;
  if (MovraRunOneShotOption(argc, argv, &exitCode, &g_installerStart)) return exitCode;

  // Exactly one instance runs: the run lock decides which, before anything
  // else happens. A later start hands its command line to the instance that
  // holds it and ends. This happens before the application object exists,
  // so a start from a terminal without a display still reaches it.
  if (!MovraBecomeInstance(LUnixAppGetArgumentCount(), LUnixAppGetArguments(), &exitCode)) return exitCode;

  // Until the window runs (and a recording asked for has started), the
  // settings written are synced together at the end rather than each at once.
  const LStartupSyncHoldEnd syncHoldEnd;
  LPrefsHoldSync();
  g_startupSyncHold = true;

  // A start that records the screen at once begins its capture now, before
  // the toolkit and the window: the recording starts with the command and
  // takes the pictures grabbed meanwhile over once its start has run.
  const LCaptureAheadEnd captureAheadEnd;
  // The start's priority (a start that records at once) ends here: the
  // capture's threads take their own.
  LUnixAppEndStartupPriority();
  MovraStartCaptureAhead(LUnixAppGetArgumentCount(), LUnixAppGetArguments(), g_lastRunEndedAbnormally);

  // The encoders' libraries load beside the making of the window (after
  // the capture started ahead, which they would hold up: the loader takes
  // one library at a time): a recording started from the command line or
  // the first Rec click checks its encoders before the capture starts, and
  // finds them loaded.
  const std::jthread encoders([] { LFFMPEGLibrary::Get(); });

  LQtApplication application(argc, argv);
  // Log-out, a terminal's Ctrl+C or its closing end a recording properly.
  LInstallTerminationSignals([](int) { RequestTermination(); });
  earlySignals.HandOver();
  QApplication::setQuitOnLastWindowClosed(false);
  QApplication::setApplicationName("Movra");
  // The controls of dark windows take their dark looks from the style.
  LInstallDarkTheme();
  // Recordings of a device that stops answering show the placeholder picture.
  LInstallCapturePlaceholderPainter();
  // The application services: crash reports, help pages, related programs,
  // the components folder's modes, then the installation step.
  LCrashHandlerInstall(LServicesExecutablePath().c_str());
  LSetOnlineHelpOpener([](const char* topic) { OpenOnlineHelp(nullptr, topic); });
  LRelatedProgramsInstallHooks();
  LComponentsMakeAccessible();
  if (g_installerStart) MarkInstallerStart();
  ApplyFirstStartDefaults();
  if (!FirstRunInstall()) return 0;
  if (g_lastRunEndedAbnormally && !IsQuitSignalled()) LDebugAskAboutAbnormalEnd(true, nullptr);
  bool leaveAtOnce = false;
  {
    auto window = std::make_unique<MainDialog>();
    if (!window->PrepareInstance()) return 0;
    window->CreateAndShow();
    if (!IsQuitSignalled()) QApplication::exec();
    StopPushNotificationClient();
    window->Shutdown();
    // Ended from outside (a log-out, a signal): the recording is finished
    // and logged and the window's settings are written; the window, the
    // toolkit and the libraries are left to the end of the process.
    if (window->IsEndingByTermination()) {
      leaveAtOnce = true;
      (void)window.release();
    }
  }
  LRemoveTerminationSignals();
  LCrashHandlerUninstall();
  // The end of the run: the main window is gone (any recording stopped).
  // A first start keeps the program in the launcher list now; launch at
  // login has no registration to remove.
  ContinueInstallAtExit();
  if (SettingsReadFlagDefaultOff("Settings", "DisableLaunchAtLogin"))
    LUserSettingDeleteItem("Settings", "DisableLaunchAtLogin");
  if (leaveAtOnce) {
    // The settings written since the termination request (held by it) and
    // any held since the start are synced; then the process ends without
    // the destructors, which would only take down what its end takes down.
    LPrefsEndHoldSync();
    MovraEndStartupSyncHold();
    fflush(nullptr);
    _exit(0);
  }
  return 0;
}
