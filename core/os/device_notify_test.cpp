// Device notifications: batches given directly, and real udev events from a
// umockdev test bed (the program runs itself again under umockdev-wrapper).
#include "core/os/device_notify.h"

#include <gtest/gtest.h>
#include <umockdev.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "core/threads/main_queue_poll.h"

namespace {

// umockdev's preloaded library redirects the udev calls to the test bed.
bool UnderUmockdev() {
  const char* preload = getenv("LD_PRELOAD");
  return preload && strstr(preload, "libumockdev-preload");
}

class Window : public LDeviceNotifyReceiver {
public:
  bool IsTakingPartInDeviceNotifications() const override { return !closing; }
  void OnDeviceCommand(int command, int detail) override {
    log.push_back("command " + std::to_string(command) + " " + std::to_string(detail));
  }
  void OnDevicesArrived(LStringListTemplate<char>& names) override { Add("arrived", names); }
  void OnDevicesRemoved(LStringListTemplate<char>& names) override { Add("removed", names); }

  void Add(const std::string& what, LStringListTemplate<char>& names) {
    std::string line = what;
    for (uint64_t i = 0; i < names.GetCount(); ++i) {
      line += std::string(" [") + names[i] + "]";
    }
    log.push_back(line);
  }
  bool closing = false;
  std::vector<std::string> log;
};

LDeviceEvent Event(bool added, const char* syspath, const char* name) {
  LDeviceEvent event;
  event.added = added;
  event.syspath = syspath;
  event.subsystem = "usb";
  event.name = name;
  return event;
}

using Log = std::vector<std::string>;

TEST(DeviceNotify, BatchesGoToTheWindow) {
  LPollMainQueue queue;
  queue.MakeCurrent();
  Window window;
  LDeviceNotifications notifications;
  notifications.StartDeviceNotifications(&window, 2103);
  ASSERT_EQ(notifications.GetArrivalCommand(), 2103);
  ASSERT_EQ(notifications.GetRemovalCommand(), 2103);

  notifications.DeliverEvents({Event(true, "/sys/a", "Cam A"), Event(true, "/sys/b", ""),
                               Event(true, "/sys/c", "Mic C"), Event(false, "/sys/a", "1-1")});
  // Arrivals are one batch (an empty name is left out); the removal takes
  // the name the device had while it was there.
  EXPECT_EQ(window.log, (Log{"command 2103 0", "arrived [Cam A] [Mic C]", "command 2103 0",
                             "removed [Cam A]"}));

  window.log.clear();
  window.closing = true;  // drained, not reported
  notifications.DeliverEvents({Event(false, "/sys/c", ""), Event(true, "/sys/d", "Cam D")});
  EXPECT_TRUE(window.log.empty());
  window.closing = false;
  notifications.DeliverEvents({Event(false, "/sys/d", "")});
  EXPECT_EQ(window.log, (Log{"command 2103 0", "removed [Cam D]"}));

  window.log.clear();
  notifications.StopDeviceNotifications();
  EXPECT_EQ(notifications.GetArrivalCommand(), 0);
  notifications.DeliverEvents({Event(true, "/sys/e", "Cam E")});
  EXPECT_TRUE(window.log.empty());  // no command: nothing told
}

// A window that ends its notifications from inside the command, as its
// destruction does.
class EndingWindow : public Window {
public:
  void OnDeviceCommand(int command, int detail) override {
    Window::OnDeviceCommand(command, detail);
    if (destroy) {
      notifications.reset();
    } else {
      notifications->StopDeviceNotifications();
    }
  }
  std::unique_ptr<LDeviceNotifications> notifications = std::make_unique<LDeviceNotifications>();
  bool destroy = false;
};

TEST(DeviceNotify, TheWindowMayEndTheNotificationsWhileTheyAreDelivered) {
  LPollMainQueue queue;
  queue.MakeCurrent();
  for (const bool destroy : {false, true}) {
    EndingWindow window;
    window.destroy = destroy;
    LDeviceNotifications* notifications = window.notifications.get();
    notifications->StartDeviceNotifications(&window, 2103);
    ASSERT_EQ(notifications->GetArrivalCommand(), 2103);
    // Two batches: the first command ends everything, and nothing after it
    // reaches the window or touches what is gone.
    notifications->DeliverEvents({Event(true, "/sys/a", "Cam A"), Event(false, "/sys/b", "Mic B")});
    EXPECT_EQ(window.log, Log{"command 2103 0"}) << (destroy ? "destroyed" : "stopped");
    EXPECT_EQ(window.notifications == nullptr, destroy);
  }
}

class DeviceNotifyUdev : public ::testing::Test {
protected:
  void SetUp() override {
    ASSERT_TRUE(UnderUmockdev()) << "not running under umockdev-wrapper";
    testbed = umockdev_testbed_new();
    queue.MakeCurrent();
  }
  void TearDown() override {
    if (testbed) {
      g_object_unref(testbed);
    }
  }
  // Runs the queue until the window's log has count lines.
  void RunUntil(size_t count) {
    queue.RunUntil([&] { return window.log.size() >= count; }, 10000);
  }
  UMockdevTestbed* testbed = nullptr;
  LPollMainQueue queue;
  Window window;
};

TEST_F(DeviceNotifyUdev, UsbDeviceArrivesAndGoesByProductName) {
  // Present before the notifications start: not reported as arriving.
  gchar* present = umockdev_testbed_add_device(
      testbed, "usb", "2-1", nullptr, "idVendor", "0d8c", "idProduct", "0014", "product",
      "USB Audio Device", nullptr, "DEVTYPE", "usb_device", nullptr);
  LDeviceNotifications notifications;
  notifications.StartDeviceNotifications(&window, 2103);
  ASSERT_EQ(notifications.GetArrivalCommand(), 2103) << "no udev monitor";

  gchar* camera = umockdev_testbed_add_device(
      testbed, "usb", "1-1", nullptr, "idVendor", "046d", "idProduct", "0825", "product",
      "HD Webcam C270", nullptr, "DEVTYPE", "usb_device", "ID_MODEL", "C270", nullptr);
  // Adding a device sends its "add" event. An interface of the device is
  // not a device of its own.
  gchar* interface = umockdev_testbed_add_device(testbed, "usb", "1-1:1.0", camera,
                                                 "bInterfaceClass", "0e", nullptr, "DEVTYPE",
                                                 "usb_interface", nullptr);
  RunUntil(2);
  EXPECT_EQ(window.log, (Log{"command 2103 0", "arrived [HD Webcam C270]"}));

  window.log.clear();
  umockdev_testbed_uevent(testbed, camera, "remove");
  RunUntil(2);
  EXPECT_EQ(window.log, (Log{"command 2103 0", "removed [HD Webcam C270]"}));

  window.log.clear();
  umockdev_testbed_uevent(testbed, present, "remove");
  RunUntil(2);
  EXPECT_EQ(window.log, (Log{"command 2103 0", "removed [USB Audio Device]"}));

  // A device names itself: control characters in its name (here a terminal
  // escape and a line break) are not passed on.
  window.log.clear();
  gchar* odd = umockdev_testbed_add_device(testbed, "usb", "3-1", nullptr, "product",
                                           "Odd\x1b[2J\nCam\x7f", nullptr, "DEVTYPE",
                                           "usb_device", nullptr);
  RunUntil(2);
  EXPECT_EQ(window.log, (Log{"command 2103 0", "arrived [Odd [2J Cam]"}));

  notifications.StopDeviceNotifications();
  g_free(odd);
  g_free(interface);
  g_free(camera);
  g_free(present);
}

TEST_F(DeviceNotifyUdev, FireWireUnits) {
  LDeviceNotifications notifications;
  notifications.StartDeviceNotifications(&window, 2103);
  ASSERT_EQ(notifications.GetArrivalCommand(), 2103) << "no udev monitor";
  gchar* node = umockdev_testbed_add_device(testbed, "firewire", "fw1", nullptr, "vendor_name",
                                            "Sony", nullptr, nullptr);  // not a unit
  gchar* unit = umockdev_testbed_add_device(testbed, "firewire", "fw1.0", node, "model_name",
                                            "DV Camcorder", nullptr, nullptr);
  gchar* bare = umockdev_testbed_add_device(testbed, "firewire", "fw2.0", nullptr, nullptr,
                                            nullptr);  // no model name: the kernel name
  std::string names;
  queue.RunUntil(
      [&] {
        names.clear();
        for (const std::string& line : window.log) {
          if (line.rfind("arrived", 0) == 0) {
            names += line.substr(7);
          }
        }
        return names == " [DV Camcorder] [fw2.0]";
      },
      10000);
  EXPECT_EQ(names, " [DV Camcorder] [fw2.0]");
  notifications.StopDeviceNotifications();
  g_free(bare);
  g_free(unit);
  g_free(node);
}

TEST_F(DeviceNotifyUdev, VideoDevicesAndSoundCards) {
  LDeviceNotifications notifications;
  notifications.StartDeviceNotifications(&window, 2103);
  ASSERT_EQ(notifications.GetArrivalCommand(), 2103) << "no udev monitor";
  gchar* video = umockdev_testbed_add_device(testbed, "video4linux", "video0", nullptr, "name",
                                             "HD Pro Webcam C920", nullptr, nullptr);
  gchar* card = umockdev_testbed_add_device(testbed, "sound", "card1", nullptr, "id", "C920",
                                            nullptr, nullptr);
  // not a card: left out
  gchar* pcm = umockdev_testbed_add_device(testbed, "sound", "pcmC1D0c", card, nullptr, nullptr);
  std::string names;
  queue.RunUntil(
      [&] {
        names.clear();
        for (const std::string& line : window.log) {
          if (line.rfind("arrived", 0) == 0) {
            names += line.substr(7);
          }
        }
        return names == " [HD Pro Webcam C920] [C920]";
      },
      10000);
  EXPECT_EQ(names, " [HD Pro Webcam C920] [C920]");
  notifications.StopDeviceNotifications();
  g_free(pcm);
  g_free(card);
  g_free(video);
}

}  // namespace

int main(int argc, char** argv) {
  // The udev calls must meet umockdev's preloaded library: run again under
  // its wrapper once. The sanitizer's runtime then is not the first library
  // loaded, which it is told to accept.
  if (!UnderUmockdev() && !getenv("MOVRA_UMOCKDEV_WRAPPED")) {
    setenv("MOVRA_UMOCKDEV_WRAPPED", "1", 1);
    const char* asan = getenv("ASAN_OPTIONS");
    const std::string options =
        std::string(asan && asan[0] ? asan : "") + (asan && asan[0] ? ":" : "") +
        "verify_asan_link_order=0";
    setenv("ASAN_OPTIONS", options.c_str(), 1);
    std::vector<char*> arguments;
    arguments.push_back(const_cast<char*>("/usr/bin/umockdev-wrapper"));
    char self[4096];
    const ssize_t length = readlink("/proc/self/exe", self, sizeof(self) - 1);
    if (length > 0) {
      self[length] = 0;
      arguments.push_back(self);
      for (int i = 1; i < argc; ++i) {
        arguments.push_back(argv[i]);
      }
      arguments.push_back(nullptr);
      execv(arguments[0], arguments.data());
    }
    // no wrapper: the test bed tests report it
  }
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
