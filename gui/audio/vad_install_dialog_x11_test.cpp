// test-labels: x11 pulse
// The virtual audio device's installation dialog on the X server with the
// test sound server: the real helper installs the driver, pkexec is a
// stand-in that records the service's installation, and a null sink of the
// device's name stands in for the audio host. With MOVRA_SCREENSHOT_DIR set,
// the screen is saved while the dialog shows.
#include "gui/audio/vad_install_dialog.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QProcess>
#include <QTest>
#include <QWidget>
#include <string>

#include "core/ipc/vad_link.h"
#include "core/settings/settings.h"
#include "core/testing/child_process.h"
#include "core/testing/test_support.h"
#include "gui/window/progress_dialog.h"
#include "gui/window/window_test_app.h"
#include "media/sound/vad_server.h"
#include "platform/sys/pulse/pulse.h"

using namespace movra_testing;

namespace {

// What the installation remembered as the output to give back.
std::string StoredOutput() {
  char text[1024] = {};
  return _LUserSettingGetString("Audio", "OutputDefault", "", text) ? text : "";
}

class VADInstallDialogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!getenv("PULSE_SERVER")) GTEST_SKIP() << "needs the test sound server (scripts/services)";
    // pkexec is asked to run the build's helper, which must be root's.
    struct stat tree;
    const char* binary = getenv("MOVRA_BINARY_DIR");
    if (!binary || stat(binary, &tree) != 0 || tree.st_uid != 0)
      GTEST_SKIP() << "the helper is run through pkexec only from root's folders: build as root";
    LTestApp("xcb");
    MakeFreshHome("vad-install-dialog");
    root = MakeTempFolder("vad-install-dialog-root");
    ASSERT_EQ(chmod(root.c_str(), 0755), 0);
    const std::string system = root + "/system", bin = root + "/bin";
    ASSERT_EQ(mkdir(system.c_str(), 0755), 0);
    ASSERT_EQ(mkdir(bin.c_str(), 0755), 0);
    setenv("MOVRA_SYSTEM_SERVICE_DIR", system.c_str(), 1);
    setenv("MOVRA_AUDIO_PLUGIN_DIR", (root + "/plugins").c_str(), 1);
    const std::string build = getenv("MOVRA_BINARY_DIR");
    setenv("MOVRA_HELPER_PROGRAM", (build + "/helper/MovraVadHelper").c_str(), 1);
    setenv("MOVRA_PLUGINS_DIR", (build + "/PlugIns").c_str(), 1);
    setenv("MOVRA_HELPER_TOOL_PATH", (root + "/MovraVadHelper").c_str(), 1);
    setenv("MOVRA_HELPER_UNIT_PATH", (root + "/movra-vad-helper.service").c_str(), 1);
    savedPath = getenv("PATH") ? getenv("PATH") : "";
    setenv("PATH", (bin + ":" + savedPath).c_str(), 1);
    // The service's installation puts its program and unit in place, or
    // fails when told to.
    WriteFile(bin + "/pkexec",
              "#!/bin/sh\nprintf '%s\\n' \"$@\" >> '" + root + "/pkexec.log'\n[ -e '" + root +
                  "/refuse' ] && exit 1\ntouch \"$MOVRA_HELPER_TOOL_PATH\" \"$MOVRA_HELPER_UNIT_PATH\"\n");
    ASSERT_EQ(chmod((bin + "/pkexec").c_str(), 0755), 0);
    ASSERT_TRUE(helper.Start({build + "/helper/MovraVadHelper"}));
    ASSERT_TRUE(helper.WaitReady());
    previous = ReadCommand("pactl get-default-sink");
    while (!previous.empty() && previous.back() == '\n') previous.pop_back();
    ASSERT_FALSE(previous.empty());
    const std::string args = "sink_name=movra_vad_install_" + std::to_string(getpid()) +
                             " sink_properties='device.description=\"" + kLVADDeviceName + "\"'";
    sinkModule = LPulseLoadModule("module-null-sink", args.c_str());
    ASSERT_GE(sinkModule, 0);
    LProgressDialog::shownHook = [this](LProgressDialog& dialog) {
      QWidget* view = dialog.GetHandle();
      shownTitle = view ? view->window()->windowTitle().toStdString() : "<no window>";
      if (const char* dir = getenv("MOVRA_SCREENSHOT_DIR")) {
        QTest::qWait(300);  // drawn first
        QProcess::execute("import", {"-window", "root", QString("%1/vad-install-dialog.png").arg(dir)});
      }
    };
  }
  void TearDown() override {
    LProgressDialog::shownHook = nullptr;
    if (sinkModule >= 0) {
      EXPECT_TRUE(LPulseUnloadModule(sinkModule));
    }
    helper.Stop();
    setenv("PATH", savedPath.c_str(), 1);
    for (const char* name : {"MOVRA_SYSTEM_SERVICE_DIR", "MOVRA_AUDIO_PLUGIN_DIR", "MOVRA_PLUGINS_DIR",
                             "MOVRA_HELPER_TOOL_PATH", "MOVRA_HELPER_UNIT_PATH", "MOVRA_HELPER_PROGRAM"})
      unsetenv(name);
    RemoveTree(root);
  }

  std::string root, savedPath, previous, shownTitle;
  int64_t sinkModule = -1;
  ChildProcess helper;
};

TEST_F(VADInstallDialogTest, InstallsThroughTheHelperAndRemembersTheOutput) {
  ASSERT_FALSE(IsVirtualAudioDeviceInstalled());
  EXPECT_TRUE(RunVirtualAudioDeviceInstallation(nullptr));
  EXPECT_EQ(shownTitle, "Movra Virtual Audio Device Installation");
  const std::string asked = ReadFile(root + "/pkexec.log");
  EXPECT_EQ(asked.substr(asked.find("/MovraVadHelper\n")), "/MovraVadHelper\n--install-service\n");
  // The helper copied the driver the application carries.
  struct stat st;
  EXPECT_EQ(stat((LVADGetInstalledDriverPath() + "/" + kLVADDriverLibraryPath).c_str(), &st), 0);
  EXPECT_EQ(StoredOutput(), previous);
  EXPECT_TRUE(IsVirtualAudioDeviceInstalled());

  // Once installed, nothing is shown or run.
  shownTitle.clear();
  EXPECT_TRUE(RunVirtualAudioDeviceInstallation(nullptr));
  EXPECT_EQ(shownTitle, "");
  EXPECT_EQ(ReadFile(root + "/pkexec.log"), asked);
}

TEST_F(VADInstallDialogTest, AFailedInstallationAnswersFalse) {
  WriteFile(root + "/refuse", "");
  EXPECT_FALSE(RunVirtualAudioDeviceInstallation(nullptr));
  EXPECT_EQ(shownTitle, "Movra Virtual Audio Device Installation");
  EXPECT_FALSE(IsVirtualAudioDeviceInstalled());
  // The output in use was remembered before the installation was tried.
  EXPECT_EQ(StoredOutput(), previous);
}

}  // namespace
