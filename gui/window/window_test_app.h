// The Qt application of the toolkit's tests: made once per test program on
// the main thread, on the offscreen platform unless the test asked for
// another one (tests labelled x11 use the X server of the test services),
// with the Qt main queue installed.
#pragma once

#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QApplication>
#include <QProcess>
#include <QSystemTrayIcon>
#include <gtest/gtest.h>
#include <QTest>
#include <QTimer>
#include <QWindow>
#include <cstdlib>
#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "core/testing/test_support.h"
#include "core/threads/main_queue.h"
#include "gui/window/modal.h"
#include "gui/window/views.h"
#include "gui/window/window.h"
#include "gui/window/window_manager.h"
#include "platform/gui/qt_application.h"

inline QApplication* LTestApp(const char* platform = "offscreen") {
  static LQtApplication* app = nullptr;
  if (!app) {
    setenv("QT_QPA_PLATFORM", platform, 1);
    setenv("LC_ALL", "C.UTF-8", 1);
    // A message box no test answers fails the test with its text.
    setenv("MOVRA_TEST_ANSWERS", "fail", 0);
    // Fonts and styles do not depend on the caller's desktop settings.
    unsetenv("QT_STYLE_OVERRIDE");
    // The offscreen platform cannot raise windows and says so each time.
    qInstallMessageHandler([](QtMsgType type, const QMessageLogContext& context, const QString& message) {
      if (message.contains(QLatin1String("does not support raise"))) return;
      qt_message_output(type, context, message);
    });
    static int argc = 1;
    static char name[] = "movra-test";
    static char* argv[] = {name, nullptr};
    app = new LQtApplication(argc, argv);
  }
  return app->GetApplication();
}

// Runs the event loop until done() holds or ms passed; true when done.
inline bool LTestRunUntil(const std::function<bool()>& done, unsigned ms = 10000) {
  return LRunLoopWaitUntilTimeout(done, ms) == 1;
}

// Runs the steps one per event-loop turn once ready() holds (a modal
// dialog shows its first page); for tests that drive a modal dialog.
inline void LTestScript(std::function<bool()> ready, std::vector<std::function<void()>> steps) {
  auto* timer = new QTimer;
  timer->setInterval(0);
  QObject::connect(timer, &QTimer::timeout, timer, [timer, ready, steps, index = size_t(0)]() mutable {
    if (index >= steps.size()) {
      timer->stop();
      timer->deleteLater();
      return;
    }
    if (index > 0 || ready()) steps[index++]();
  });
  timer->start();
}

// Runs xclip with the arguments (and the input on its standard input) while
// this program's event loop serves the clipboard; its output.
inline QByteArray LTestRunXclip(const QStringList& args, const QByteArray& input = {}) {
  QProcess xclip;
  xclip.start("xclip", args);
  if (!input.isEmpty()) {
    xclip.write(input);
    xclip.closeWriteChannel();
  }
  if (!LTestRunUntil([&] { return xclip.state() == QProcess::NotRunning; })) ADD_FAILURE() << "xclip did not end";
  return xclip.readAllStandardOutput();
}

// A window or dialog that records every command it receives.
template <typename Base>
class LTestCommandRecorder : public Base {
 public:
  std::vector<uint32_t> commands;
  void OnCommand(uint32_t command, uint32_t detail) override {
    commands.push_back(command);
    Base::OnCommand(command, detail);
  }
  int Count(uint32_t command) const { return static_cast<int>(std::count(commands.begin(), commands.end(), command)); }
};

// An XEmbed tray (trayer, at the top right) on the test's display for as
// long as the object lives. It ends with the test process, also when the
// test is killed at its time-out, so no later test on the display finds a
// tray it did not start. Construct it where a tray is wanted, then wait for
// QSystemTrayIcon::isSystemTrayAvailable().
class LTestTray {
 public:
  LTestTray() {
    const pid_t parent = getpid();
    m_pid = fork();
    if (m_pid == 0) {
      prctl(PR_SET_PDEATHSIG, SIGKILL);
      if (getppid() != parent) _exit(0);  // the test ended before the prctl
      execlp("trayer", "trayer", "--edge", "top", "--align", "right", "--widthtype", "request", "--height", "32",
             nullptr);
      _exit(127);
    }
    EXPECT_GT(m_pid, 0) << "trayer could not be started";
  }
  ~LTestTray() {
    if (m_pid <= 0) return;
    kill(m_pid, SIGTERM);
    waitpid(m_pid, nullptr, 0);
    LTestRunUntil([] { return !QSystemTrayIcon::isSystemTrayAvailable(); }, 10000);
  }
  LTestTray(const LTestTray&) = delete;
  LTestTray& operator=(const LTestTray&) = delete;

 private:
  pid_t m_pid = -1;
};

// Runs xdotool with the arguments on the test X server; a failure is a test
// failure that names them.
inline void LTestXdotool(const std::string& arguments) {
  int status = -1;
  movra_testing::ReadCommand("xdotool " + arguments + " 2>&1", &status);
  EXPECT_EQ(status, 0) << arguments;
}

// Waits until the window is mapped and the window manager has stopped moving
// it, so that screen positions read from it are the ones the pointer meets.
// Waits until the widget's place on the screen has stayed the same for a
// few turns (the window manager has stopped moving its window); false after
// 5 s of moves.
inline bool LTestWaitUntilSteady(QWidget* widget) {
  QPoint last = widget->mapToGlobal(QPoint(0, 0));
  for (int steady = 0, round = 0; round < 100; ++round) {
    LTestRunUntil([] { return false; }, 50);
    const QPoint now = widget->mapToGlobal(QPoint(0, 0));
    steady = now == last ? steady + 1 : 0;
    last = now;
    if (steady >= 4) return true;
  }
  return false;
}

inline bool LTestWaitUntilPlaced(LWindow& window) {
  QWidget* top = window.GetNativeWindow();
  if (!LTestRunUntil([&] { return top->windowHandle() && top->windowHandle()->isExposed(); }, 5000)) return false;
  return LTestWaitUntilSteady(top);
}

// The shown control with the id in a shown top-level window (whose title is
// title, when given); null when none shows.
inline QWidget* LTestFindControl(int32_t id, const char* title = nullptr) {
  for (QWidget* top : QApplication::topLevelWidgets()) {
    if (!top->isVisible() || (title && top->windowTitle() != title)) continue;
    for (QWidget* widget : top->findChildren<QWidget*>())
      if (widget->property("movraTag").isValid() && LGetViewTag(widget) == id && widget->isVisible()) return widget;
  }
  return nullptr;
}

// Clicks a control with the pointer (xdotool), near its left end where a
// check box has its box, once its window has stopped moving.
inline void LTestClickControl(QWidget* widget) {
  ASSERT_NE(widget, nullptr) << "the control to click is not shown";
  LTestWaitUntilSteady(widget);
  const QPoint at = widget->mapToGlobal(QPoint(std::min(widget->width() / 2, 8), widget->height() / 2));
  LTestXdotool("mousemove --sync " + std::to_string(at.x()) + " " + std::to_string(at.y()) + " click 1");
}
