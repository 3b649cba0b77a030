// What the main window's tests on the test X server share: a fresh home
// with the settings a recording test starts from, the program started as a
// process (and its later starts), the main window opened in the test's own
// process, keys typed into it once it has the keyboard, and the waits for a
// recording to start and to be finished. A recording is finished when the
// program has logged it in "recordings.log" (the log entry follows the
// completed file): files are probed only after that, never after a fixed
// time. Every wait has a generous deadline: the tests run in parallel on
// two sanitized cores.
#pragma once

#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <QAction>
#include <QApplication>
#include <QCursor>
#include <QEvent>
#include <QMenu>
#include <QPointer>
#include <QWidget>
#include <QWindow>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include <cmath>

#include "app/main/main_dialog.h"
#include "app/main/message_box.h"
#include "app/services/installed_test_support.h"
#include "core/settings/settings.h"
#include "core/testing/test_support.h"
#include "gui/window/modal.h"
#include "gui/window/window_test_app.h"

namespace movra_main_testing {

using movra_testing::ReadCommand;

// ------------------------------------------------------------- settings --

struct SettingPreset {
  const char* key;
  const char* value;
};

// A fresh HOME and XDG_RUNTIME_DIR named after stem, passwords kept in the
// settings file, the application's settings domain; the home's path.
inline std::string PrepareTestHome(const char* stem) {
  const std::string home = movra_testing::MakeFreshHome(stem);
  setenv("XDG_RUNTIME_DIR", movra_testing::MakeRunFolder((std::string(stem) + "-run").c_str()).c_str(), 1);
  setenv("MOVRA_SECRET_SERVICE", "0", 1);
  LSettingSetDomain(kLSettingApplicationDomain);
  return home;
}

// The settings every recording test starts from (section "Settings"): the
// screen in a small rectangle at 30 frames a second, no countdown, no
// warnings; then changes, which may replace them. Feature variant "Ddcl"
// off: recordings are named "Untitled %autonumber%".
inline void StoreRecordingPresets(std::initializer_list<SettingPreset> changes = {}) {
  static const SettingPreset kPresets[] = {{"CaptureMode", "0"},          {"DisplayCountdownTimer", "0"},
                                           {"WarnShortMovie", "1"},       {"WarnMinimizingMovra", "0"},
                                           {"WarnGameCapture", "0"},      {"ScreenCaptureFPS", "30"},
                                           {"ScreenCaptureLeft", "200"},  {"ScreenCaptureTop", "200"},
                                           {"ScreenCaptureRight", "520"}, {"ScreenCaptureBottom", "440"}};
  for (const SettingPreset& p : kPresets) ASSERT_TRUE(LUserSettingSetString("Settings", p.key, p.value)) << p.key;
  for (const SettingPreset& p : changes) ASSERT_TRUE(LUserSettingSetString("Settings", p.key, p.value)) << p.key;
  ASSERT_TRUE(LUserSettingSetString("Software", "SVar", "Ddcx"));
  ASSERT_TRUE(movra_services_testing::MarkHomeInstalled());
}

inline std::string Setting(const char* key, const char* section = "Settings") {
  char text[260];
  _LUserSettingGetString(section, key, "", text);
  return text;
}

// ---------------------------------------------------------------- sound --

// The strongest frequency (50 to 2000 Hz, 1 Hz steps) of one second of
// 16-bit samples at rate, starting at from: Goertzel over the second, so
// the bins are exactly 1 Hz apart.
inline double PeakFrequency(const int16_t* s, size_t from, int rate) {
  double best = 0, bestPower = -1;
  for (int f = 50; f <= 2000; ++f) {
    const double k = 2 * std::cos(2 * M_PI * f / double(rate));
    double a = 0, b = 0;
    for (size_t i = from; i < from + size_t(rate); ++i) {
      const double c = s[i] + k * a - b;
      b = a;
      a = c;
    }
    const double power = a * a + b * b - k * a * b;
    if (power > bestPower) {
      bestPower = power;
      best = f;
    }
  }
  return best;
}

// ---------------------------------------------------------------- time --

inline double Now() { return movra_testing::SteadySeconds(); }

// Lets a running recording go on for seconds of real time (what a test
// records is a length of time, not a wait for something).
inline void RecordFor(double seconds) {
  const double end = Now() + seconds;
  while (Now() < end) usleep(5000);
}

// Polls condition (for tests without an event loop of their own) until it
// holds or limit seconds passed; its last answer.
inline bool WaitFor(double limit, const std::function<bool()>& condition) {
  const double end = Now() + limit;
  while (Now() < end) {
    if (condition()) return true;
    usleep(10000);
  }
  return condition();
}

// ----------------------------------------------------------- recordings --

inline std::string RecordingsLogPath(const std::string& home) { return home + "/.local/share/Movra/recordings.log"; }

// True when "recordings.log" under home has an entry for path: the program
// logs a recording once its file is complete.
inline bool IsRecordingLogged(const std::string& home, const std::string& path) {
  return !path.empty() && movra_testing::ReadFile(RecordingsLogPath(home)).find("<FileName>" + path + "</FileName>") !=
                              std::string::npos;
}

// What ffprobe prints for a file (errors included), with its trailing line
// ends removed.
inline std::string Probe(const std::string& arguments, const std::string& path) {
  std::string out = ReadCommand("ffprobe -v error " + arguments + " '" + path + "' 2>&1");
  out.erase(out.find_last_not_of("\n ") + 1);
  return out;
}

// ---------------------------------------------------------- screenshots --

// Keeps a picture of the whole test screen as name.png under the build
// folder's "test-screenshots", for a person to look at after the run.
inline void KeepScreenshot(const std::string& name) {
  const char* binary = getenv("MOVRA_BINARY_DIR");
  const std::string folder = std::string(binary ? binary : "..") + "/test-screenshots";
  mkdir(folder.c_str(), 0755);
  ReadCommand("import -window root '" + folder + "/" + name + ".png' 2>&1");
}

// ----------------------------------------------- the program as a process --

inline std::string ProgramPath() { return movra_testing::MovraProgramPath(); }

// Starts the program with args beside the test: its process id. With an
// errorLog, its standard error goes to that file.
inline pid_t StartProgram(const std::vector<std::string>& args, const std::string& errorLog = "") {
  std::string program = ProgramPath();
  std::vector<char*> argv{program.data()};
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  const pid_t pid = fork();
  if (pid == 0) {
    if (!errorLog.empty()) {
      const int fd = open(errorLog.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
      if (fd == -1 || dup2(fd, 2) == -1) _exit(127);
    }
    execv(argv[0], argv.data());
    _exit(127);
  }
  return pid;
}

// The exit status of a started program once it ended (128 + signal when
// killed; pid becomes -1), or -1 when it did not end within limit seconds.
inline int WaitProgramExit(pid_t& pid, double limit) {
  const double end = Now() + limit;
  while (pid > 0 && Now() < end) {
    int status = 0;
    if (waitpid(pid, &status, WNOHANG) == pid) {
      pid = -1;
      return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
    usleep(20000);
  }
  return -1;
}

// Kills a started program that still runs.
inline void KillProgram(pid_t& pid) {
  if (pid <= 0) return;
  kill(pid, SIGKILL);
  waitpid(pid, nullptr, 0);
  pid = -1;
}

// The visible main window of a started program (0 when none came within
// limit seconds), once the window manager stopped moving it; *x and *y get
// its position.
inline unsigned long WaitForProgramWindow(pid_t pid, double limit, int* x, int* y) {
  const double end = Now() + limit;
  std::string last;
  int steady = 0;
  while (Now() < end) {
    std::string id =
        ReadCommand("xdotool search --onlyvisible --pid " + std::to_string(pid) + " --name '^Movra by KOV Software$'");
    id.erase(id.find_last_not_of("\n ") + 1);
    if (!id.empty() && id.find('\n') == std::string::npos) {
      const std::string geometry = ReadCommand("xdotool getwindowgeometry --shell " + id);
      steady = geometry == last ? steady + 1 : 0;
      last = geometry;
      if (steady >= 5) {
        sscanf(strstr(geometry.c_str(), "X="), "X=%d", x);
        sscanf(strstr(geometry.c_str(), "Y="), "Y=%d", y);
        return strtoul(id.c_str(), nullptr, 10);
      }
    }
    usleep(100000);
  }
  return 0;
}

// The first instance of the program, started by the test; killed at the
// end when it still runs.
class ProgramInstance {
 public:
  ProgramInstance() = default;
  ProgramInstance(const ProgramInstance&) = delete;
  ProgramInstance& operator=(const ProgramInstance&) = delete;
  ~ProgramInstance() { KillProgram(m_pid); }

  void Start(const std::vector<std::string>& args) { m_pid = StartProgram(args); }
  pid_t GetPid() const { return m_pid; }
  int WaitExit(double limit) { return WaitProgramExit(m_pid, limit); }

 private:
  pid_t m_pid = -1;
};

// Presses key in the program's active window titled title, as a user
// answers a box (the box is the active window while it waits; xdotool's
// search by name does not always find a box's window): true once the key
// closed it, false when no such window came within limit seconds or it
// stayed. A key that came before the box took it is pressed again.
inline bool AnswerActiveWindow(pid_t pid, const std::string& title, const char* key, double limit) {
  const auto trim = [](std::string s) {
    s.erase(s.find_last_not_of("\n ") + 1);
    return s;
  };
  const auto active = [&] { return trim(ReadCommand("xdotool getactivewindow 2>/dev/null")); };
  std::string id;
  const bool shown = WaitFor(limit, [&] {
    id = active();
    if (id.empty() || trim(ReadCommand("xdotool getwindowname " + id + " 2>/dev/null")) != title ||
        trim(ReadCommand("xdotool getwindowpid " + id + " 2>/dev/null")) != std::to_string(pid))
      return false;
    // (Not the main window, titled the same while the program starts: a
    // box is a dialog window.)
    if (ReadCommand("xprop -id " + id + " _NET_WM_WINDOW_TYPE 2>/dev/null").find("_NET_WM_WINDOW_TYPE_DIALOG") ==
        std::string::npos)
      return false;
    // (Not the toolkit's own hidden window of the same name.)
    const std::string geometry = ReadCommand("xdotool getwindowgeometry --shell " + id + " 2>/dev/null");
    const size_t width = geometry.find("WIDTH=");
    return width != std::string::npos && atoi(geometry.c_str() + width + 6) > 50;
  });
  if (!shown) return false;
  // Gone once it is no longer mapped (or no longer there).
  const auto gone = [&] {
    return ReadCommand("xwininfo -id " + id + " 2>/dev/null").find("IsViewable") == std::string::npos;
  };
  // Pressed once the box has stayed the active window for a second (the
  // program's start may still bring its main window up meanwhile).
  for (int press = 0; press < 5; ++press) {
    WaitFor(10, [&] {
      for (int i = 0; i < 10; ++i) {
        if (active() != id) return false;
        usleep(100000);
      }
      return true;
    });
    ReadCommand("xdotool windowactivate --sync " + id + " key --clearmodifiers " + key + " 2>&1");
    if (WaitFor(5, gone)) return true;
  }
  return false;
}

// A later start of the program with one option (handed to the first over
// its command socket): its exit status; *seconds gets how long it took.
inline int RunLaterStart(const char* option, double* seconds = nullptr) {
  const double start = Now();
  const int status = movra_testing::RunProgram({ProgramPath(), option});
  if (seconds) *seconds = Now() - start;
  return status;
}

// ----------------------------------------- the main window in this process --

// Creates and shows the main window, waits until the window manager placed
// it and its start-up ran, and (with waitForPreview) until the idle preview
// showed its first picture: keys typed before that race the preview's start.
template <class Window>
void OpenMainWindow(std::unique_ptr<Window>& window, bool waitForPreview = true) {
  window = std::make_unique<Window>();
  window->CreateAndShow();
  ASSERT_TRUE(window->IsWindow());
  ASSERT_TRUE(LTestWaitUntilPlaced(*window));
  ASSERT_TRUE(LTestRunUntil([&] { return window->IsStartupDone(); }, 30000));
  if (!waitForPreview) return;
  LVideoFrame frame;
  ASSERT_TRUE(LTestRunUntil([&] { return window->CopyNewestFrame(frame); }, 60000)) << "no preview";
}

inline std::string WindowId(MainDialog& window) { return std::to_string(window.GetNativeWindow()->winId()); }

// Shuts the main window down and deletes the windows it closed: a closed
// window is hidden and handed to the event loop to delete, which a test
// that only pumps events never reaches. Left alone, such a hidden window
// (the stop's progress box) stays the toolkit's active window, and the
// next window's shortcut keys (F5) go nowhere.
template <class Window>
void ShutDownMainWindow(std::unique_ptr<Window>& window) {
  if (window) window->Shutdown();
  window.reset();
  std::vector<QPointer<QWidget>> hidden;
  for (QWidget* top : QApplication::topLevelWidgets())
    if (!top->isVisible()) hidden.emplace_back(top);
  for (const QPointer<QWidget>& top : hidden)
    if (top) QCoreApplication::sendPostedEvents(top, QEvent::DeferredDelete);
}

// A main window that keeps the commands that reach it, in order.
class CommandLoggingWindow : public MainDialog {
 public:
  void OnCommand(uint32_t command, uint32_t detail) override {
    commands.push_back(command);
    MainDialog::OnCommand(command, detail);
  }
  std::vector<uint32_t> commands;
};

// A test of the main window in its own process: SetUpMainWindowTest makes
// the toolkit's application on the test X server, a fresh home named after
// stem with the recording presets and changes, and keeps every message box
// the program shows in boxes (answered with its first button); the window
// (opened by the test, e.g. with OpenMainWindow) is shut down at the end.
class MainWindowTestBase : public ::testing::Test {
 protected:
  void SetUpMainWindowTest(const char* stem, std::initializer_list<SettingPreset> changes = {}) {
    LTestApp("xcb");
    home = PrepareTestHome(stem);
    StoreRecordingPresets(changes);
    LSetMessageBoxHook([this](LMessageBoxRequest& request) {
      boxes.push_back(request.title + ": " + request.text);
      return 1;
    });
  }
  void TearDown() override {
    ShutDownMainWindow(window);
    LSetMessageBoxHook(nullptr);
  }

  std::string home;
  std::vector<std::string> boxes;
  std::unique_ptr<MainDialog> window;
};

// A left click at a point of the screen. xdotool's "mousemove --sync" waits
// up to 15 s for the pointer to move: a pointer already there is not moved.
inline void ClickScreenAt(QPoint at) {
  LTestXdotool(QCursor::pos() == at
                   ? std::string("click 1")
                   : "mousemove --sync " + std::to_string(at.x()) + " " + std::to_string(at.y()) + " click 1");
}

// Makes the main window the active one and waits until the X server's
// keyboard focus is on it (xdotool's window activation returns once the
// window manager has marked it active, and a key sent before the focus
// moved goes elsewhere) and no pop-up of the program holds the keys. The
// toolkit's own idea of the active window may lag behind or stay unset on
// a loaded server: the X server's focus is what decides where keys go.
inline void ActivateForKeys(MainDialog& window) {
  ASSERT_NE(window.GetNativeWindow(), nullptr);
  const std::string id = WindowId(window);
  LTestXdotool("windowactivate --sync " + id);
  std::string focus;
  ASSERT_TRUE(LTestRunUntil(
      [&] {
        focus = ReadCommand("xdotool getwindowfocus 2>/dev/null");
        focus.erase(focus.find_last_not_of("\n ") + 1);
        return focus == id && !QApplication::activePopupWidget();
      },
      30000))
      << "the keyboard focus stayed on window " << focus << ", not on " << id;
  // The program takes the focus change in before the keys come.
  LRunLoopPumpEvents();
}

// Types keys (xdotool's names) into the main window, as typed.
inline void TypeKeys(MainDialog& window, const std::string& keys) {
  ActivateForKeys(window);
  LTestXdotool("key --clearmodifiers " + keys);
}

// A left click at a point of the screen, the pointer coming from beside it
// (a move onto the point the pointer is at already would never end).
inline void ClickScreenPoint(QPoint at) {
  LTestXdotool("mousemove " + std::to_string(at.x() + 1) + " " + std::to_string(at.y() + 1) + " mousemove --sync " +
               std::to_string(at.x()) + " " + std::to_string(at.y()) + " click 1");
}

// Opens the menu of the window's status icon (in a tray) with a click on
// the icon, as a user does: clicked again until the menu shows, while the
// tray is still taking the icon in, or while the icon's own pop-up (the
// last stop's "Recording Stopped") takes the click. The menu, or null when
// none showed.
inline QMenu* OpenStatusItemMenu(MainDialog& window) {
  QMenu* menu = nullptr;
  for (int click = 0; click < 10 && !menu; ++click) {
    ClickScreenPoint(window.GetStatusItemGeometry().center());
    LTestRunUntil(
        [&] {
          menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
          if (menu && !menu->isVisible()) menu = nullptr;
          return menu != nullptr;
        },
        5000);
  }
  return menu;
}

// The menu's item titled text; null when it has none.
inline QAction* FindMenuItem(QMenu* menu, const char* text) {
  for (QAction* action : menu->actions())
    if (action->text() == QString::fromUtf8(text)) return action;
  return nullptr;
}

// Waits until the window and its recorder both record (on) or both stopped.
inline bool WaitRecording(MainDialog& window, bool on, unsigned ms = 60000) {
  return LTestRunUntil([&] { return window.IsRecording() == on && window.GetRecorder().IsRecording() == on; }, ms);
}

// Waits until the recording the window made last is stopped and logged,
// i.e. its file is complete; its path ("" when it never was).
inline std::string WaitRecordingFinished(MainDialog& window, const std::string& home, unsigned ms = 60000) {
  std::string path;
  const bool done = LTestRunUntil(
      [&] {
        path = window.GetOutputPath();
        return !window.IsRecording() && !window.IsPaused() && IsRecordingLogged(home, path);
      },
      ms);
  return done ? path : std::string();
}

// Makes a 2 s clip at path with ffmpeg: a red 160 x 120 picture and a
// 440 Hz tone, H.264 and AAC. ffmpeg's output when it failed, else "".
inline std::string MakeRedToneClip(const std::string& path) {
  int status = -1;
  const std::string made = ReadCommand(
      "ffmpeg -nostdin -v error -y -f lavfi -i color=c=red:s=160x120:r=10:d=2 -f lavfi -i "
      "sine=f=440:sample_rate=44100:d=2 -c:v libx264 -pix_fmt yuv420p -c:a aac '" +
          path + "' 2>&1",
      &status);
  return status == 0 ? std::string() : made + " (status " + std::to_string(status) + ")";
}

}  // namespace movra_main_testing
