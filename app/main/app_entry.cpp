#include "app/main/app_entry.h"

#include <unistd.h>

#include <QApplication>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "app/main/launch_script.h"
#include "app/main/main_dialog.h"
#include "app/main/remote_command.h"
#include "app/options/app_settings.h"
#include "core/files/file.h"
#include "core/os/startup.h"
#include "app/options/app_settings.h"
#include "core/settings/settings.h"
#include "gui/paint/capture_placeholder_painter.h"
#include "gui/theme/dark_style.h"
#include "core/threads/sub_process_channel.h"
#include "platform/gui/qt_application.h"

namespace {

bool g_installerStart = false;

}  // namespace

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
  *installer = false;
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
    if (strcmp(argv[1], "-installer") == 0) *installer = true;
    if (strncmp(argv[1], "-installrelated", 15) == 0) {
      // No related programs are installed on this system: the mask is read
      // and nothing is installed.
      const unsigned long mask = argc >= 3 ? strtoul(argv[2], nullptr, 16) : 0;
      (void)mask;
      *exitCode = 0;
      return true;
    }
  }
  if (argc == 2 && strcmp(argv[1], "-crashhandler") == 0) {
    // The crash-report child is not part of this system.
    *exitCode = 0;
    return true;
  }
  return false;
}

int MovraMain(int argc, char** argv) {
  if (!LUnixAppInitCommon(argc, argv)) return 0;
  LSettingSetDomain(kLSettingApplicationDomain);
  MovraUpdateInstalledByVersion(kMovraVersionText);
  int exitCode = 0;
  if (MovraRunOneShotOption(argc, argv, &exitCode, &g_installerStart)) return exitCode;

  // A later start hands its command line to the instance that runs and ends.
  // This happens before the application object exists, so a start from a
  // terminal without a display still reaches the running instance.
  const int count = LUnixAppGetArgumentCount();
  if (LMainWindowSendCommandLine(kLMainWindowPipeName, count, LUnixAppGetArguments())) return 0;

  LQtApplication application(argc, argv);
  QApplication::setQuitOnLastWindowClosed(false);
  QApplication::setApplicationName("Movra");
  // The controls of dark windows take their dark looks from the style.
  LInstallDarkTheme();
  // Recordings of a device that stops answering show the placeholder picture.
  LInstallCapturePlaceholderPainter();
  {
    auto window = std::make_unique<MainDialog>();
    if (!window->PrepareInstance()) return 0;
    window->CreateAndShow();
    if (!IsQuitSignalled()) QApplication::exec();
    window->Shutdown();
  }
  // The end of the run: the main window is gone (any recording stopped).
  // The launcher an installation adds at exit belongs to the installer step,
  // not part of this program yet, and launch at login has no registration to
  // remove: both keys are settled here.
  if (SettingsReadFlagDefaultOff("Settings", "ContinueInstallAtExit"))
    SettingsStoreText("Settings", "ContinueInstallAtExit", "0");
  if (SettingsReadFlagDefaultOff("Settings", "DisableLaunchAtLogin"))
    LUserSettingDeleteItem("Settings", "DisableLaunchAtLogin");
  return 0;
}
