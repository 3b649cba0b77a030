// Device notifications over the udev monitor.
#include "core/os/device_notify.h"

#include "core/threads/main_queue.h"
#include "platform/sys/udev/udev.h"

namespace {

LDeviceEvent LDeviceEventFromUdev(const LUdevDevice& device) {
  LDeviceEvent event;
  event.added = device.added;
  event.syspath = device.syspath;
  event.subsystem = device.subsystem;
  event.name = device.name;
  return event;
}

}  // namespace

// The receiver is set before the monitor is opened. The first of the two calls opens it and the
// second finds it open.
void LDeviceNotifications::StartDeviceNotifications(LDeviceNotifyReceiver* receiver,
                                                    int command) {
  window = receiver;
  AddDeviceRemovalNotifications(command);
  AddDeviceArrivalNotifications(command);
}

void LDeviceNotifications::StopDeviceNotifications() {
  // A delivery that is still running compares this count and ends when it has changed.
  ++stopCount;
  window = nullptr;
  if (watchId) {
    if (LMainQueue* queue = LGetCurrentMainQueue()) {
      // The watch ends before the monitor is closed, so the queue does not go on watching a closed
      // descriptor.
      queue->UnwatchDescriptor(watchId);
    }
    watchId = 0;
  }
  LUdevMonitorClose(monitor);
  monitor = nullptr;
  arrivalCommand = 0;
  removalCommand = 0;
  knownNames.clear();
}

// Opens the monitor once; later calls find it open. On failure monitor is null again, so a later
// call can retry.
bool LDeviceNotifications::CreateDeviceNotificationPort() {
  if (monitor) {
    return true;
  }
  LMainQueue* queue = LGetCurrentMainQueue();
  if (!queue) {
    return false;
  }
  monitor = LUdevMonitorOpen();
  if (!monitor) {
    return false;
  }
  // The callback holds this, so the watch must be removed before the object goes away.
  watchId = queue->WatchDescriptor(LUdevMonitorGetDescriptor(monitor), LMainQueueReadable,
                                   [this](unsigned) { ReadMonitor(); });
  if (!watchId) {
    LUdevMonitorClose(monitor);
    monitor = nullptr;
    return false;
  }
  // Remember the names of the devices there now, so that their removal can
  // be told by name; they are not reported as arrivals.
  LUdevEnumerate(
      [](void* context, const LUdevDevice& device) {
        static_cast<LDeviceNotifications*>(context)->knownNames[device.syspath] = device.name;
      },
      this);
  return true;
}

// The command is stored only once the monitor is open; until then it keeps its earlier value.
bool LDeviceNotifications::AddDeviceRemovalNotifications(int command) {
  if (!CreateDeviceNotificationPort()) {
    return false;
  }
  removalCommand = command;
  return true;
}

bool LDeviceNotifications::AddDeviceArrivalNotifications(int command) {
  if (!CreateDeviceNotificationPort()) {
    return false;
  }
  arrivalCommand = command;
  return true;
}

// Takes all waiting events before delivering any, because a receiver's call may close the monitor
// or destroy this object. Nothing here may touch a member after the delivery.
void LDeviceNotifications::ReadMonitor() {
  std::vector<LDeviceEvent> events;
  LUdevDevice device;
  while (LUdevMonitorReceive(monitor, device)) {
    events.push_back(LDeviceEventFromUdev(device));
  }
  DeliverEvents(events);
}

// Splits the events into runs of one kind and delivers each run as a batch, in order: added,
// added, removed, added gives three batches. The known names are kept up to date even while the
// window takes no part, so a later removal can still be named.
void LDeviceNotifications::DeliverEvents(const std::vector<LDeviceEvent>& events) {
  size_t i = 0;
  while (i < events.size()) {
    const bool added = events[i].added;
    const bool takingPart = window && window->IsTakingPartInDeviceNotifications();
    LStringListTemplate<char> names;
    for (; i < events.size() && events[i].added == added; ++i) {
      const LDeviceEvent& event = events[i];
      std::string name = event.name;
      if (added) {
        knownNames[event.syspath] = name;
      } else {
        auto known = knownNames.find(event.syspath);
        if (known != knownNames.end()) {
          // What the device said while it was there beats what is left of it.
          if (!known->second.empty()) {
            name = known->second;
          }
          knownNames.erase(known);
        }
      }
      // A device without a name is left out of the list, but its batch is still delivered.
      if (takingPart && !name.empty()) {
        names.Add(name.c_str());
      }
    }
    if (takingPart && !DeliverBatch(added, names)) {
      // This object may no longer exist, so no member is touched from here on.
      return;
    }
  }
}

// Answers false when the receiver stopped the notifications or destroyed this object during a
// call; the caller must then return at once.
bool LDeviceNotifications::DeliverBatch(bool added, LStringListTemplate<char>& names) {
  const int command = added ? arrivalCommand : removalCommand;
  if (command == 0) {
    // Command 0 means that this kind is not wanted; the other kind may still be, so delivery goes
    // on.
    return true;
  }
  // The window may stop the notifications, or destroy this object, from
  // inside any of its calls.
  LDeviceNotifyReceiver* const target = window;
  const std::weak_ptr<bool> token = alive;
  const int generation = stopCount;
  // The token is tested first, since stopCount can be read only while the object exists. A stop
  // from inside a call raises the count, say from 3 to 4, and so differs from generation even if
  // notifications were started again.
  auto ended = [&] { return token.expired() || stopCount != generation; };
  // The command goes out before the names, and a stop during it keeps the names from being sent.
  target->OnDeviceCommand(command, 0);
  if (ended()) {
    return false;
  }
  if (added) {
    target->OnDevicesArrived(names);
  } else {
    target->OnDevicesRemoved(names);
  }
  return !ended();
}
