// The tray's status item on a session bus of the test's own (a tray
// appearing on the bus shared by the other tests would reach their
// windows): a small tray written from the StatusNotifierItem document in
// Python that starts after the item was made, reads the item's properties
// and clicks it; then the tray ends and starts again.
#include "platform/gui/status_notifier.h"

#include <gtest/gtest.h>
#include <dirent.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QImage>
#include <QProcess>
#include <cstdlib>
#include <functional>
#include <string>

#include "core/testing/test_support.h"

namespace {

const char kTray[] = R"(
import sys, dbus, dbus.service, dbus.mainloop.glib
from gi.repository import GLib
dbus.mainloop.glib.DBusGMainLoop(set_as_default=True)
bus = dbus.SessionBus()
ITEM = "org.kde.StatusNotifierItem"

def inspect(service, sender):
    # A service name, or an object path on the sender's connection.
    name, path = (sender, service) if service.startswith("/") else (service, "/StatusNotifierItem")
    item = bus.get_object(name, path)
    props = dbus.Interface(item, "org.freedesktop.DBus.Properties")
    w, h, data = props.Get(ITEM, "IconPixmap")[0]
    print("registered", props.Get(ITEM, "Id"), props.Get(ITEM, "Status"), int(w), int(h),
          ",".join(str(int(b)) for b in data[:4]), len(data), flush=True)
    dbus.Interface(item, ITEM).Activate(7, 9)
    dbus.Interface(item, ITEM).ContextMenu(20, 30)
    print("clicked", flush=True)
    return False

class Watcher(dbus.service.Object):
    @dbus.service.method("org.kde.StatusNotifierWatcher", in_signature="s", out_signature="",
                         sender_keyword="sender")
    def RegisterStatusNotifierItem(self, service, sender=None):
        GLib.idle_add(inspect, str(service), str(sender))

name = dbus.service.BusName("org.kde.StatusNotifierWatcher", bus)
Watcher(bus, "/StatusNotifierWatcher")
print("ready", flush=True)
GLib.MainLoop().run()
)";

QCoreApplication* App() {
  static int argc = 1;
  static char name[] = "movra-test";
  static char* argv[] = {name, nullptr};
  static auto* app = new QCoreApplication(argc, argv);
  return app;
}

bool RunUntil(const std::function<bool()>& done, int ms = 20000) {
  QElapsedTimer clock;
  clock.start();
  while (!done() && clock.elapsed() < ms) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
  return done();
}

// The threads of this process but the main one (0 when they cannot be
// listed).
int OtherThreads() {
  int count = 0;
  if (DIR* tasks = opendir("/proc/self/task")) {
    while (const dirent* entry = readdir(tasks))
      if (entry->d_name[0] != '.') ++count;
    closedir(tasks);
  }
  return count > 0 ? count - 1 : 0;
}

// Qt's bus thread is ended by Qt's own exit handler: that waits until the
// thread's work returns, and the thread then still holds its thread data
// until it has finished exiting. The leak check runs after every exit
// handler; on a busy machine it came while the thread was still exiting,
// did not see the thread's reference and reported the data as lost. This
// handler runs after Qt's (exit handlers run in the reverse order of their
// registration, and it is registered before the bus is first used) and lets
// the thread end first (at most 20 s).
void WaitForOtherThreadsAtExit() {
  for (int waited = 0; OtherThreads() > 0 && waited < 20000; ++waited) usleep(1000);
}

// A session bus of the test's own, set before anything uses the bus.
class OwnBus : public ::testing::Environment {
 public:
  void SetUp() override {
    ASSERT_EQ(atexit(WaitForOtherThreadsAtExit), 0);
    int status = -1;
    const std::string line = movra_testing::ReadCommand(
        "dbus-daemon --session --fork --nopidfile --print-address=1 --print-pid=1 </dev/null", &status);
    ASSERT_EQ(status, 0) << line;
    const size_t end = line.find('\n');
    ASSERT_NE(end, std::string::npos) << line;
    setenv("DBUS_SESSION_BUS_ADDRESS", line.substr(0, end).c_str(), 1);
    m_pid = atoi(line.c_str() + end + 1);
    ASSERT_GT(m_pid, 0) << line;
  }
  void TearDown() override {
    if (m_pid > 0) kill(m_pid, SIGTERM);
  }

 private:
  pid_t m_pid = -1;
};

const auto* const g_bus = ::testing::AddGlobalTestEnvironment(new OwnBus);

// The small tray: its output so far.
class Tray {
 public:
  Tray() {
    m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    m_process.start("/usr/bin/python3", {"-c", kTray});
  }
  ~Tray() { Stop(); }
  void Stop() {
    if (m_process.state() == QProcess::NotRunning) return;
    m_process.kill();
    m_process.waitForFinished();
  }
  std::string Output() {
    m_output += m_process.readAllStandardOutput().toStdString();
    return m_output;
  }
  bool Says(const std::string& text) { return Output().find(text) != std::string::npos; }

 private:
  QProcess m_process;
  std::string m_output;
};

TEST(StatusNotifierTest, ATrayThatStartsLaterGetsTheItemAndAgainAfterARestart) {
  App();
  std::vector<std::pair<int, int>> activations, menus;
  LStatusNotifierItem item("movra", "Movra",
                           {[&](int x, int y) { activations.emplace_back(x, y); },
                            [&](int x, int y) { menus.emplace_back(x, y); }});
  ASSERT_TRUE(item.IsValid());
  QImage icon(22, 22, QImage::Format_ARGB32);
  icon.fill(QColor(255, 0, 0));
  item.SetIcon(icon);
  // No tray yet: nothing takes the item.
  RunUntil([] { return false; }, 300);
  EXPECT_FALSE(item.IsRegistered());

  for (int run = 0; run < 2; ++run) {
    SCOPED_TRACE(run);
    activations.clear();
    menus.clear();
    Tray tray;
    ASSERT_TRUE(RunUntil([&] { return tray.Says("clicked\n") && !menus.empty(); })) << tray.Output();
    EXPECT_TRUE(item.IsRegistered());
    // Id, status, a 22 x 22 picture whose first pixel is opaque red as
    // A, R, G, B bytes.
    EXPECT_TRUE(tray.Says("registered movra Active 22 22 255,255,0,0 1936\n")) << tray.Output();
    EXPECT_EQ(activations, (std::vector<std::pair<int, int>>{{7, 9}}));
    EXPECT_EQ(menus, (std::vector<std::pair<int, int>>{{20, 30}}));
    // The tray ends: the item waits for the next.
    tray.Stop();
    ASSERT_TRUE(RunUntil([&] { return !item.IsRegistered(); }));
  }
}

}  // namespace
