// The main window's services on the test X server, its sound server and a
// private session bus: hot keys typed with xdotool (also with NumLock on),
// zoom by hot key, the keys of the recording presets, the quit question,
// the notification of a recording under a mock notification service with a
// stub file opener, the program's URL scheme and the removal of the
// recording's sound input; the screen that shows the window.
// test-labels: x11 pulse
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QApplication>
#include <QFileDialog>
#include <QKeyEvent>
#include <QProcess>
#include <QPushButton>
#include <QWidget>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "app/main/main_dialog.h"
#include "app/main/message_box.h"
#include "app/options/app_settings.h"
#include "core/files/file.h"
#include "core/os/display.h"
#include "core/os/hot_key_records.h"
#include "core/settings/settings.h"
#include "core/testing/test_support.h"
#include "gui/window/file_panels.h"
#include "gui/window/geometry.h"
#include "gui/window/message_box.h"
#include "gui/window/window_test_app.h"
#include "net/url_scheme.h"

using namespace movra_testing;

namespace {

// One private session bus for the whole program: the toolkit connects to
// the session bus once and keeps that connection.
class PrivateBus {
 public:
  PrivateBus() {
    address = StartPrivateBus(&pid);
    if (!address.empty()) setenv("DBUS_SESSION_BUS_ADDRESS", address.c_str(), 1);
  }
  ~PrivateBus() {
    if (pid > 0) kill(pid, SIGTERM);
  }
  std::string address;
  pid_t pid = -1;
};

// The visible button of the top modal window with this text.
QPushButton* FindButton(const char* text) {
  QWidget* modal = QApplication::activeModalWidget();
  if (!modal) return nullptr;
  for (QPushButton* button : modal->findChildren<QPushButton*>())
    if (button->text() == text && button->isVisible()) return button;
  return nullptr;
}

std::string Trim(std::string s) {
  s.erase(s.find_last_not_of("\n ") + 1);
  return s;
}

PrivateBus& Bus() {
  static PrivateBus bus;
  return bus;
}

// Sees the release of one key anywhere in the application.
class KeyReleaseWatch : public QObject {
 public:
  explicit KeyReleaseWatch(int key) : key(key) {}
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::KeyRelease && static_cast<QKeyEvent*>(event)->key() == key) released = true;
    return QObject::eventFilter(watched, event);
  }
  int key;
  bool released = false;
};

class MainWindowServicesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(Bus().address.empty()) << "no private session bus";
    LTestApp("xcb");
    home = MakeFreshHome("movra-main-services");
    // The Options sheet is answered with Cancel.
    ShowOptionsDialogSetTestHook([](int, bool) { return false; });
    setenv("MOVRA_SECRET_SERVICE", "0", 1);
    LSettingSetDomain(kLSettingApplicationDomain);
    const struct {
      const char* key;
      const char* value;
    } presets[] = {{"CaptureMode", "0"},           {"DisplayCountdownTimer", "0"},  {"WarnShortMovie", "1"},
                   {"WarnMinimizingMovra", "0"},   {"WarnGameCapture", "0"},        {"ScreenCaptureFPS", "30"},
                   {"ScreenCaptureLeft", "200"},   {"ScreenCaptureTop", "200"},     {"ScreenCaptureRight", "520"},
                   {"ScreenCaptureBottom", "440"}, {"MinimizeOnScreenCapture", "0"}};
    for (const auto& p : presets) ASSERT_TRUE(LUserSettingSetString("Settings", p.key, p.value));
    ASSERT_TRUE(LUserSettingSetString("Software", "SVar", "Ddcx"));
    LSetMessageBoxHook([this](LMessageBoxRequest& request) {
      boxes.push_back(request.title + ": " + request.text);
      return answer ? answer(request) : 1;
    });
  }
  void TearDown() override {
    if (window) window->Shutdown();
    window.reset();
    LSetMessageBoxHook(nullptr);
    ShowOptionsDialogSetTestHook(nullptr);
    for (QProcess* p : processes) {
      p->kill();
      p->waitForFinished(5000);
      delete p;
    }
    if (numLockOn) LTestXdotool("key Num_Lock");
  }
  void Open() {
    window = std::make_unique<MainDialog>();
    window->CreateAndShow();
    ASSERT_TRUE(window->IsWindow());
    ASSERT_TRUE(LTestWaitUntilPlaced(*window));
    ASSERT_TRUE(LTestRunUntil([&] { return window->IsStartupDone(); }, 20000));
    LVideoFrame frame;
    ASSERT_TRUE(LTestRunUntil([&] { return window->CopyNewestFrame(frame); }, 30000)) << "no preview";
  }
  bool WaitRecording(bool on, unsigned ms = 30000) {
    return LTestRunUntil([&] { return window->IsRecording() == on && window->GetRecorder().IsRecording() == on; }, ms);
  }
  // A hot key pressed on the X server, whatever window is in front.
  static void HotKey(const char* keys) { LTestXdotool(std::string("key ") + keys); }
  std::string Boxes() const {
    std::string all;
    for (const std::string& box : boxes) all += "[" + box + "] ";
    return all;
  }
  QProcess* Start(const QString& program, const QStringList& args) {
    auto* p = new QProcess();
    processes.push_back(p);
    p->start(program, args);
    EXPECT_TRUE(p->waitForStarted(10000)) << program.toStdString();
    return p;
  }
  static bool NumLockIsOn() { return ReadCommand("xset q").find("Num Lock:    on") != std::string::npos; }

  std::string home;
  std::vector<std::string> boxes;
  std::function<int(LMessageBoxRequest&)> answer;
  std::unique_ptr<MainDialog> window;
  std::vector<QProcess*> processes;
  bool numLockOn = false;
};

TEST_F(MainWindowServicesTest, InstallDefaultHotKeysRecordAndStopAlsoWithNumLock) {
  ApplyInstallDefaults();
  Open();
  ASSERT_TRUE(window->AreHotKeysRegistered());
  for (bool numLock : {false, true}) {
    SCOPED_TRACE(numLock ? "NumLock on" : "NumLock off");
    if (numLock && !NumLockIsOn()) {
      LTestXdotool("key Num_Lock");
      numLockOn = true;
      ASSERT_TRUE(NumLockIsOn());
    }
    HotKey("ctrl+shift+F5");
    ASSERT_TRUE(WaitRecording(true)) << "Ctrl+Shift+F5 did not record; boxes: " << Boxes();
    HotKey("ctrl+shift+F7");
    ASSERT_TRUE(WaitRecording(false)) << "Ctrl+Shift+F7 did not stop";
  }
}

// The Options sheet opened at its Hot-Keys page: "Set defaults..." clicked
// with the pointer, the question answered with Reset, OK pressed; then
// Ctrl+F9 typed on the X server records and Ctrl+F10 stops.
TEST_F(MainWindowServicesTest, SetDefaultsOnTheHotKeysPageThenCtrlF9Records) {
  // The variant that offers "Set defaults..." (a fresh home draws one).
  ASSERT_TRUE(LUserSettingSetString("Software", "SVar", "DdcxMOVRAHotkeyreseton"));
  ShowOptionsDialogSetTestHook(nullptr);  // the real sheet
  std::string question;
  LMessageBoxSetTestHook([&](LMessageBoxInfo& info) {
    question = info.messageText;
    return 1;
  });
  Open();
  ASSERT_LT(HotKeyFindRecordOfCommand(kHotKeyRecord), 0) << "a fresh home has no record key";
  bool clicked = false, pressedOk = false;
  LTestScript(
      [] { return FindButton("Set defaults...") && FindButton("Set defaults...")->isVisible(); }, {[&] {
        QPushButton* defaults = FindButton("Set defaults...");
        LTestWaitUntilSteady(defaults);
        const QPoint at = defaults->mapToGlobal(defaults->rect().center());
        LTestXdotool("mousemove --sync " + std::to_string(at.x()) + " " + std::to_string(at.y()) + " click 1");
        clicked = LTestRunUntil([] { return HotKeyFindRecordOfCommand(kHotKeyRecord) >= 0; }, 20000);
        QPushButton* ok = FindButton("OK");
        if (!ok) {
          QApplication::activeModalWidget()->close();  // ends the test's wait
          return;
        }
        LTestWaitUntilSteady(ok);
        const QPoint okAt = ok->mapToGlobal(ok->rect().center());
        LTestXdotool("mousemove --sync " + std::to_string(okAt.x()) + " " + std::to_string(okAt.y()) + " click 1");
        pressedOk = true;
      }});
  EXPECT_TRUE(window->OpenOptions(0, kOptionsPageHotKeys));
  LMessageBoxSetTestHook(nullptr);
  ASSERT_TRUE(clicked) << "Set defaults... wrote no keys";
  ASSERT_TRUE(pressedOk);
  EXPECT_EQ(question, "Set Default Hot-Keys");
  ASSERT_TRUE(LTestRunUntil([&] { return window->AreHotKeysRegistered(); }, 20000));
  HotKey("ctrl+F9");
  ASSERT_TRUE(WaitRecording(true)) << "Ctrl+F9 did not record; boxes: " << Boxes();
  HotKey("ctrl+F10");
  ASSERT_TRUE(WaitRecording(false)) << "Ctrl+F10 did not stop";
}

TEST_F(MainWindowServicesTest, ZoomByHotKeyHalvesTheSelectionAroundItsCentre) {
  const struct {
    const char* key;
    const char* value;
  } area[] = {{"ScreenCaptureLeft", "0"},     {"ScreenCaptureTop", "0"},        {"ScreenCaptureRight", "1280"},
              {"ScreenCaptureBottom", "720"}, {"ScreenSelectionWidth", "1280"}, {"ScreenSelectionHeight", "720"}};
  for (const auto& a : area) ASSERT_TRUE(LUserSettingSetString("Settings", a.key, a.value));
  ApplyInstallDefaults();
  Open();
  HotKey("ctrl+shift+F2");
  ASSERT_TRUE(LTestRunUntil([&] { return window->GetZoom() == 200; }, 10000)) << "Ctrl+Shift+F2 did not zoom";
  LRectangle rect;
  ASSERT_TRUE(SettingsGetScreenCaptureRect(&rect));
  EXPECT_EQ(rect.left, 320);
  EXPECT_EQ(rect.top, 180);
  EXPECT_EQ(rect.right, 960);
  EXPECT_EQ(rect.bottom, 540);
  // Back to 100 %: the whole selection again.
  HotKey("ctrl+shift+F1");
  ASSERT_TRUE(LTestRunUntil([&] { return window->GetZoom() == 100; }, 10000));
  ASSERT_TRUE(SettingsGetScreenCaptureRect(&rect));
  EXPECT_EQ(rect.left, 0);
  EXPECT_EQ(rect.right, 1280);
}

TEST_F(MainWindowServicesTest, RemovedPresetKeysLeaveF5ToNothing) {
  ASSERT_TRUE(LUserSettingSetString("Settings", "RemoveHKPresets", "1"));
  Open();
  for (const LKeyToCommandMap& row : window->GetKeyToCommandMap())
    for (uint32_t key : {0x60u, 0x61u, 0x62u, 0x64u}) EXPECT_NE(row.key.code, key << 24) << row.command;
  // The key's release comes after its press was handled in full.
  KeyReleaseWatch watch(Qt::Key_F5);
  QApplication::instance()->installEventFilter(&watch);
  const std::string id = std::to_string(window->GetNativeWindow()->winId());
  LTestXdotool("windowactivate --sync " + id);
  LTestXdotool("key --clearmodifiers F5");
  // (A recording F5 started counts as its arrival too.)
  ASSERT_TRUE(LTestRunUntil([&] { return watch.released || window->IsRecording(); }, 10000))
      << "F5 did not reach the window";
  QApplication::instance()->removeEventFilter(&watch);
  LRunLoopPumpEvents();
  EXPECT_FALSE(window->IsRecording());
  EXPECT_EQ(window->GetRecordingState(), 0);
}

TEST_F(MainWindowServicesTest, CancelOnTheQuitQuestionKeepsRecordingAndHotKeys) {
  ApplyInstallDefaults();
  Open();
  HotKey("ctrl+shift+F5");
  ASSERT_TRUE(WaitRecording(true)) << Boxes();
  bool keysDuringQuestion = true;
  answer = [&](LMessageBoxRequest& request) {
    if (request.text.find("A recording is currently in progress") == std::string::npos) return 1;
    keysDuringQuestion = window->AreHotKeysRegistered();
    return 2;  // Cancel
  };
  window->QuitRequest();
  EXPECT_FALSE(keysDuringQuestion) << "hot keys acted while the question was open";
  EXPECT_FALSE(window->IsShutDown());
  EXPECT_FALSE(IsQuitSignalled());
  EXPECT_TRUE(window->IsRecording());
  EXPECT_TRUE(window->AreHotKeysRegistered());
  // The keys still act.
  HotKey("ctrl+shift+F7");
  EXPECT_TRUE(WaitRecording(false)) << "the stop key no longer stopped";
}

TEST_F(MainWindowServicesTest, ARecordingsNotificationIsSentOnceAndItsClickOpensTheFile) {
  // The notification service (a mock) and a watcher of the calls made to it.
  QProcess* daemon = Start("/usr/bin/python3", {"-m", "dbusmock", "--template", "notification_daemon"});
  ASSERT_TRUE(LTestRunUntil(
      [] {
        return ReadCommand(
                   "gdbus call --session --dest org.freedesktop.DBus --object-path /org/freedesktop/DBus "
                   "--method org.freedesktop.DBus.NameHasOwner org.freedesktop.Notifications")
                   .find("true") != std::string::npos;
      },
      20000))
      << daemon->readAllStandardError().toStdString();
  QProcess* monitor =
      Start("dbus-monitor", {"--session", "type='method_call',interface='org.freedesktop.Notifications'"});
  ASSERT_TRUE(LTestRunUntil([&] { return monitor->bytesAvailable() > 0; }, 10000)) << "the monitor did not start";
  QByteArray calls = monitor->readAllStandardOutput();
  // The file opener the click runs: a stub on PATH that logs its arguments.
  const std::string bin = home + "/bin", log = home + "/opened.log";
  mkdir(bin.c_str(), 0700);
  WriteFile(bin + "/xdg-open", "#!/bin/sh\nprintf '%s\\n' \"$@\" >> '" + log + "'\n");
  chmod((bin + "/xdg-open").c_str(), 0700);
  const std::string path = std::string(getenv("PATH") ? getenv("PATH") : "/usr/bin:/bin");
  setenv("PATH", (bin + ":" + path).c_str(), 1);
  struct RestorePath {
    std::string path;
    ~RestorePath() { setenv("PATH", path.c_str(), 1); }
  } restorePath{path};

  Open();
  window->SendCommand(kCmdRecordButton);
  ASSERT_TRUE(WaitRecording(true)) << Boxes();
  ASSERT_TRUE(LTestRunUntil([&] { return window->GetElapsedMs() >= 2000; }, 20000));
  window->SendCommand(kCmdStopButton);
  ASSERT_TRUE(WaitRecording(false));
  const std::string file = window->GetOutputPath();
  ASSERT_TRUE(LFileExists(file.c_str())) << file;
  // The steps after the stop tell the desktop about the recording.
  ASSERT_TRUE(LTestRunUntil(
      [&] {
        calls += monitor->readAllStandardOutput();
        return calls.contains("member=Notify");
      },
      10000));
  // A call of the test's own after it: once the monitor shows it, every
  // call made before it has shown too.
  ReadCommand(
      "gdbus call --session --dest org.freedesktop.Notifications --object-path "
      "/org/freedesktop/Notifications --method org.freedesktop.Notifications.GetCapabilities");
  ASSERT_TRUE(LTestRunUntil(
      [&] {
        calls += monitor->readAllStandardOutput();
        return calls.contains("member=GetCapabilities");
      },
      10000));
  EXPECT_EQ(calls.count("member=Notify"), 1) << calls.toStdString();
  EXPECT_TRUE(calls.contains("Click here to play this recording.")) << calls.toStdString();

  // The mock numbers its notifications from 1: this is its first.
  const std::string click =
      "gdbus call --session --dest org.freedesktop.Notifications --object-path /org/freedesktop/Notifications "
      "--method org.freedesktop.DBus.Mock.EmitSignal org.freedesktop.Notifications ActionInvoked us "
      "\"[<uint32 1>, <'default'>]\"";
  int status = -1;
  ReadCommand(click, &status);
  ASSERT_EQ(status, 0);
  ASSERT_TRUE(LTestRunUntil([&] { return ReadFile(log) == file + "\n"; }, 10000)) << ReadFile(log);
  // The click is used up.
  EXPECT_STREQ(window->GetNotificationTarget(), "");
}

TEST_F(MainWindowServicesTest, AKovMovraArgumentReachesTheRedirectWaiter) {
  Open();
  LRedirectWaiter waiter("googleauth");
  auto block = std::make_unique<LPipeArgumentBlock>();
  char program[] = "movra", url[] = "kov.movra:googleauth?code=x%2Fy";
  char* argv[] = {program, url};
  LPipeFillBlock(*block, 2, argv);
  window->OnRemoteCommandLine(*block);
  EXPECT_TRUE(waiter.GetSignal().IsSignaled());
  EXPECT_STREQ(waiter.GetReceivedUrl().GetText(), "googleauth?code=x/y");
  // Not taken for an option either.
  EXPECT_EQ(Boxes(), "");
}

TEST_F(MainWindowServicesTest, RemovingTheRecordingsSoundInputEndsTheRecording) {
  // Two inputs, one named as the start of the other.
  const std::string first = Trim(ReadCommand("pactl load-module module-sine-source source_name=movra_mic"));
  const std::string second = Trim(ReadCommand("pactl load-module module-sine-source source_name=movra_mic_2"));
  ASSERT_FALSE(first.empty());
  ASSERT_FALSE(second.empty());
  struct Unload {
    std::string module;
    ~Unload() { ReadCommand("pactl unload-module " + module + " 2>/dev/null"); }
  } unloadFirst{first}, unloadSecond{second};
  ASSERT_TRUE(LUserSettingSetString("Settings", "SoundMoniker", "movra_mic_2"));
  Open();
  window->SendCommand(kCmdRecordButton);
  ASSERT_TRUE(WaitRecording(true)) << Boxes();
  int status = -1;
  ReadCommand("pactl unload-module " + first, &status);
  ASSERT_EQ(status, 0);
  ReadCommand("pactl unload-module " + second, &status);
  ASSERT_EQ(status, 0);
  // The removals arrive in order: when the second has been answered the
  // first has been seen and left the recording alone.
  const std::string message =
      "Audio Device Was Removed: The current audio device \"movra_mic_2\" was removed. Please select a new one in "
      "Settings.";
  ASSERT_TRUE(LTestRunUntil([&] { return Boxes().find(message) != std::string::npos; }, 20000)) << Boxes();
  EXPECT_TRUE(WaitRecording(false));
  size_t removals = 0;
  for (const std::string& box : boxes) removals += box.rfind("Audio Device Was Removed", 0) == 0;
  EXPECT_EQ(removals, 1u) << Boxes();
}

TEST_F(MainWindowServicesTest, TheWindowsScreenIsTheTestDisplay) {
  Open();
  LRectangle display;
  LGetDisplayRect(1, display);
  ASSERT_GT(display.GetWidth(), 0);
  EXPECT_EQ(LGetWindowScreenNumber(window->GetHandle()), 1);
  const LPixelRect rect = LGetWindowScreenRect(window->GetHandle());
  EXPECT_EQ(rect.left, display.left);
  EXPECT_EQ(rect.top, display.top);
  EXPECT_EQ(rect.right, display.right);
  EXPECT_EQ(rect.bottom, display.bottom);
  int width = -1, height = -1;
  LGetWindowScreenSize(window->GetHandle(), width, height);
  EXPECT_EQ(width, display.GetWidth());
  EXPECT_EQ(height, display.GetHeight());
  LGetWindowScreenSize(nullptr, width, height);
  EXPECT_EQ(width, 0);
  EXPECT_EQ(height, 0);
}

TEST_F(MainWindowServicesTest, TheNamePromptNamesTheRecordingOrCancelsIt) {
  ASSERT_TRUE(LUserSettingSetString("Settings", "PromptForName", "1"));
  Open();
  const std::string chosen = home + "/Videos/Movra/My take.mp4";
  std::string title;
  LFileDialogSetTestHook([&](QFileDialog& dialog) {
    title = dialog.windowTitle().toStdString();
    dialog.selectFile(QString::fromStdString(chosen));
    return true;
  });
  window->SendCommand(kCmdRecordButton);
  ASSERT_TRUE(WaitRecording(true)) << Boxes();
  EXPECT_EQ(title, "Enter File Name");
  EXPECT_EQ(std::string(window->GetOutputPath()), chosen);
  char format[260];
  _LUserSettingGetString("Settings", "FileNameFormat", "", format);
  EXPECT_STREQ(format, "My take%autonumber%");
  window->SendCommand(kCmdStopButton);
  ASSERT_TRUE(WaitRecording(false));

  // Cancel: nothing records, the preview runs again.
  LFileDialogSetTestHook([](QFileDialog&) { return false; });
  window->SendCommand(kCmdRecordButton);
  LRunLoopPumpEvents();
  EXPECT_FALSE(window->IsRecording());
  EXPECT_FALSE(window->GetRecorder().IsRecording());
  LFileDialogSetTestHook(nullptr);
}

TEST_F(MainWindowServicesTest, CancellingASourceChangeKeepsTheRecording) {
  Open();
  window->SendCommand(kCmdRecordButton);
  ASSERT_TRUE(WaitRecording(true)) << Boxes();
  answer = [](LMessageBoxRequest& request) {
    return request.text.find("switch to web camera capture mode") != std::string::npos ? 2 : 1;
  };
  window->SendCommand(2004);
  EXPECT_NE(Boxes().find("Are you sure you want to switch to web camera capture mode?"), std::string::npos) << Boxes();
  EXPECT_TRUE(window->IsRecording());
  EXPECT_EQ(SettingsGetCaptureMode(), 0);
  window->SendCommand(kCmdStopButton);
  EXPECT_TRUE(WaitRecording(false));
}

TEST_F(MainWindowServicesTest, ACaptureWindowThatIsGoneIsForgotten) {
  ASSERT_TRUE(LUserSettingSetString("Settings", "ScreenCaptureWindowID", "2147483000"));
  ASSERT_TRUE(LUserSettingSetString("Settings", "ScreenCaptureAppName", "Gone"));
  Open();
  char text[260];
  _LUserSettingGetString("Settings", "ScreenCaptureWindowID", "", text);
  EXPECT_STREQ(text, "0");
  _LUserSettingGetString("Settings", "ScreenCaptureAppName", "x", text);
  EXPECT_STREQ(text, "");
  // The stored area is recorded instead.
  const LRectangle rect = LGetGlobalCaptureRect();
  EXPECT_EQ(rect.left, 200);
  EXPECT_EQ(rect.right, 520);
}

TEST_F(MainWindowServicesTest, TheDisplayCommandRecordsTheWholeDisplayButNotDuringARecording) {
  Open();
  // While recording the area stays.
  window->SendCommand(kCmdRecordButton);
  ASSERT_TRUE(WaitRecording(true)) << Boxes();
  EXPECT_FALSE(window->SelectDisplay(1));
  LRectangle rect;
  ASSERT_TRUE(SettingsGetScreenCaptureRect(&rect));
  EXPECT_EQ(rect.left, 200);
  EXPECT_EQ(rect.right, 520);
  window->SendCommand(kCmdStopButton);
  ASSERT_TRUE(WaitRecording(false));
  // Idle: the display becomes the area.
  LRectangle display;
  LGetDisplayRect(1, display);
  window->SendCommand(2015);
  ASSERT_TRUE(SettingsGetScreenCaptureRect(&rect));
  EXPECT_EQ(rect.left, display.left);
  EXPECT_EQ(rect.top, display.top);
  EXPECT_EQ(rect.right, display.right);
  EXPECT_EQ(rect.bottom, display.bottom);
}

// The preview's capture thread tells the program the area it grabs on every
// frame; a display chosen meanwhile is the area all the same. A thread here
// tells the old area as fast as it can, so that it falls between any two
// steps of the command.
TEST_F(MainWindowServicesTest, TheDisplayCommandHoldsWhileTheCaptureTellsTheOldArea) {
  Open();
  LRectangle old;
  ASSERT_TRUE(SettingsGetScreenCaptureRect(&old));
  ASSERT_EQ(old.left, 200);
  std::atomic<bool> telling{true};
  std::atomic<long> told{0};
  std::thread capture([&] {
    while (telling) {
      LSetGlobalCaptureRect(old);
      told++;
    }
  });
  while (told < 1000) std::this_thread::yield();
  window->SendCommand(2015);
  telling = false;
  capture.join();
  LRectangle display, rect;
  LGetDisplayRect(1, display);
  ASSERT_TRUE(SettingsGetScreenCaptureRect(&rect));
  EXPECT_EQ(rect.left, display.left);
  EXPECT_EQ(rect.top, display.top);
  EXPECT_EQ(rect.right, display.right);
  EXPECT_EQ(rect.bottom, display.bottom);
}

TEST_F(MainWindowServicesTest, CancellingTheSettingsQuestionLeavesTheRecordingAlone) {
  ApplyInstallDefaults();
  Open();
  window->SendCommand(kCmdRecordButton);
  ASSERT_TRUE(WaitRecording(true)) << Boxes();
  answer = [](LMessageBoxRequest& request) {
    return request.text.find("Are you sure you want to change settings?") != std::string::npos ? 2 : 1;
  };
  window->SendCommand(LFourCharCode("pref"));
  EXPECT_NE(Boxes().find("Are you sure you want to change settings?"), std::string::npos) << Boxes();
  EXPECT_TRUE(window->IsRecording());
  EXPECT_FALSE(window->IsSuspendedForSettings());
  EXPECT_TRUE(window->AreHotKeysRegistered());
  // Continue: the recording ends, the settings apply, the keys come back.
  answer = nullptr;
  window->SendCommand(LFourCharCode("pref"));
  EXPECT_TRUE(WaitRecording(false));
  EXPECT_FALSE(window->IsSuspendedForSettings());
  EXPECT_TRUE(window->AreHotKeysRegistered());
}

}  // namespace
