// Device arrival and removal: USB devices, FireWire units, video devices and
// sound cards coming and going (udev), delivered on the main-thread queue to
// a window as a command plus the list of the devices' product names. Devices
// present when the notifications start are not reported. Main thread only.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "core/base/string_list.h"

struct LUdevMonitor;

// What a window offers to device notifications.
class LDeviceNotifyReceiver {
public:
  virtual ~LDeviceNotifyReceiver() = default;
  // False while the window has no shown content or is closing: events are
  // then drained and not reported.
  virtual bool IsTakingPartInDeviceNotifications() const { return true; }
  // The command, sent to the window through its view.
  virtual void OnDeviceCommand(int command, int detail) = 0;
  virtual void OnDevicesArrived(LStringListTemplate<char>& names) { (void)names; }
  virtual void OnDevicesRemoved(LStringListTemplate<char>& names) { (void)names; }
};

// One device that came or went.
struct LDeviceEvent {
  bool added = false;
  std::string syspath;    // the device's identity
  std::string subsystem;  // "usb", "firewire", "video4linux", "sound"
  std::string name;       // product name; may be empty
};

// A window's device notifications (the window keeps one).
class LDeviceNotifications {
public:
  LDeviceNotifications() = default;
  ~LDeviceNotifications() { StopDeviceNotifications(); }
  LDeviceNotifications(const LDeviceNotifications&) = delete;
  LDeviceNotifications& operator=(const LDeviceNotifications&) = delete;

  // Removal, then arrival notifications, both with the command.
  void StartDeviceNotifications(LDeviceNotifyReceiver* window, int command);
  // Ends every notification; the commands and the window are forgotten. The
  // window may call it (or destroy this object) from inside a command:
  // nothing more of that delivery reaches it.
  void StopDeviceNotifications();
  // Opens the monitor and watches it on the current main queue; false
  // without udev or a queue.
  bool CreateDeviceNotificationPort();
  // Each stores its command only when the monitor is there.
  bool AddDeviceRemovalNotifications(int command);
  bool AddDeviceArrivalNotifications(int command);

  // Delivers events read together: each run of arrivals or removals is one
  // batch (command, then the names). Names come from the device, else from
  // what was seen of it before.
  void DeliverEvents(const std::vector<LDeviceEvent>& events);

  int GetArrivalCommand() const { return arrivalCommand; }
  int GetRemovalCommand() const { return removalCommand; }

private:
  void ReadMonitor();
  // False when the window ended the notifications meanwhile (this object
  // may then be gone).
  bool DeliverBatch(bool added, LStringListTemplate<char>& names);

  LDeviceNotifyReceiver* window = nullptr;
  LUdevMonitor* monitor = nullptr;
  int watchId = 0;
  int arrivalCommand = 0;
  int removalCommand = 0;
  std::map<std::string, std::string> knownNames;  // syspath -> product name
  int stopCount = 0;  // raised by every stop
  std::shared_ptr<bool> alive = std::make_shared<bool>(true);  // gone with this object
};
