// Thin layer over libudev: a monitor of USB devices, FireWire units, video
// devices and sound cards coming and going, and the list of those present.
#pragma once

#include <cstdint>

struct LUdevMonitor;

struct LUdevDevice {
  bool added = false;    // true: "add"; false: "remove"
  char syspath[512] = {};
  char subsystem[32] = {};
  // The product name: the device's "product", "model_name" or "name"
  // attribute, the model from the hardware database or from udev, its "id",
  // else the kernel name. Control characters are shown as blanks.
  char name[260] = {};
};

// A monitor for the "usb" (USB devices only), "firewire" (units only),
// "video4linux" and "sound" (cards only) subsystems; null when udev is not
// available.
LUdevMonitor* LUdevMonitorOpen();
void LUdevMonitorClose(LUdevMonitor* monitor);
int LUdevMonitorGetDescriptor(LUdevMonitor* monitor);
// Receives one event without blocking; false when none is waiting. Events
// of devices outside the watched kinds and of other actions are skipped.
bool LUdevMonitorReceive(LUdevMonitor* monitor, LUdevDevice& device);

// Calls back for every watched device present now (added = true).
void LUdevEnumerate(void (*callback)(void* context, const LUdevDevice& device), void* context);
