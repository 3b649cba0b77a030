// Device monitor and enumeration over libudev.
#include "platform/sys/udev/udev.h"

#include <libudev.h>

#include <cstring>

// Owns one reference to the udev context and one to the monitor. LUdevMonitorOpen fills both or
// returns null, so the other functions check only the outer pointer.
struct LUdevMonitor {
  udev* context = nullptr;
  udev_monitor* monitor = nullptr;
};

namespace {

// Copies text into out, cut to fit, and ends it with a zero; null text gives an empty string. size
// must be at least 1.
void LUdevCopy(char* out, size_t size, const char* text) {
  if (!text) {
    out[0] = 0;
    return;
  }
  size_t length = strlen(text);
  if (length >= size) {
    // Example: with size 32 and 40 bytes of text, length starts at 31. If text[31] is the second
    // byte of a two-byte character, length drops to 30 and the lead byte is left out too.
    length = size - 1;
    // never end inside a UTF-8 sequence
    while (length > 0 && (static_cast<unsigned char>(text[length]) & 0xC0) == 0x80) {
      --length;
    }
  }
  memcpy(out, text, length);
  out[length] = 0;
}

// Decides for both LUdevMonitorReceive and LUdevEnumerate, so events and the list cover the same
// kinds of device. A device without a subsystem is refused.
bool LUdevIsWatched(udev_device* device) {
  const char* subsystem = udev_device_get_subsystem(device);
  if (!subsystem) {
    return false;
  }
  if (strcmp(subsystem, "usb") == 0) {
    const char* type = udev_device_get_devtype(device);
    // Interfaces of a USB device share the subsystem but have another devtype, so one plugged
    // device counts once.
    return type && strcmp(type, "usb_device") == 0;
  }
  if (strcmp(subsystem, "sound") == 0) {
    const char* name = udev_device_get_sysname(device);
    // Keeps "card0" and drops the card's other nodes, such as "controlC0" or "pcmC0D0p".
    return name && strncmp(name, "card", 4) == 0;
  }
  if (strcmp(subsystem, "firewire") == 0) {
    // units ("fw1.0"), not the nodes they belong to
    const char* name = udev_device_get_sysname(device);
    return name && strchr(name, '.') != nullptr;
  }
  return strcmp(subsystem, "video4linux") == 0;
}

// Tries the sources in order and takes the first that is neither null nor empty. out must hold 260
// bytes. After a removal the sysfs attributes may no longer be readable, so the name can come from
// a later source than it did on arrival; syspath is the better key for pairing the two.
void LUdevGetName(udev_device* device, char* out) {
  const char* name = udev_device_get_sysattr_value(device, "product");
  if (!name || !name[0]) {
    name = udev_device_get_sysattr_value(device, "model_name");  // FireWire units
  }
  if (!name || !name[0]) {
    name = udev_device_get_sysattr_value(device, "name");
  }
  if (!name || !name[0]) {
    name = udev_device_get_property_value(device, "ID_MODEL_FROM_DATABASE");
  }
  bool underscores = false;
  if (!name || !name[0]) {
    name = udev_device_get_property_value(device, "ID_MODEL");
    underscores = true;  // udev writes blanks of this one as '_'
  }
  if (!name || !name[0]) {
    name = udev_device_get_sysattr_value(device, "id");
    underscores = false;
  }
  if (!name || !name[0]) {
    name = udev_device_get_sysname(device);
    underscores = false;
  }
  LUdevCopy(out, 260, name);
  // The device writes its own name: no control character of it reaches a
  // list or a log (attribute files also end with a line feed).
  for (char* c = out; *c; ++c) {
    // The cast matters where char is signed: without it, bytes of UTF-8 sequences would be
    // negative and be blanked as control characters.
    if (static_cast<unsigned char>(*c) < 0x20 || *c == 0x7F) {
      *c = ' ';
    }
  }
  // Runs after the blanking, so an attribute read as "Webcam\n" has become "Webcam " and ends as
  // "Webcam".
  size_t length = strlen(out);
  while (length > 0 && (out[length - 1] == '\n' || out[length - 1] == ' ')) {
    out[--length] = 0;
  }
  if (underscores) {
    for (char* c = out; *c; ++c) {
      if (*c == '_') {
        *c = ' ';
      }
    }
  }
}

void LUdevFill(udev_device* device, bool added, LUdevDevice& out) {
  out.added = added;
  LUdevCopy(out.syspath, sizeof(out.syspath), udev_device_get_syspath(device));
  LUdevCopy(out.subsystem, sizeof(out.subsystem), udev_device_get_subsystem(device));
  LUdevGetName(device, out.name);
}

}  // namespace

LUdevMonitor* LUdevMonitorOpen() {
  udev* context = udev_new();
  if (!context) {
    return nullptr;
  }
  // The "udev" source delivers events after the udev rules have run, so properties such as
  // ID_MODEL are already set.
  udev_monitor* monitor = udev_monitor_new_from_netlink(context, "udev");
  // The filters are added before receiving is enabled, so no unfiltered event gets queued. "sound"
  // and "firewire" are filtered only by subsystem here; LUdevIsWatched narrows them later.
  if (!monitor ||
      udev_monitor_filter_add_match_subsystem_devtype(monitor, "usb", "usb_device") < 0 ||
      udev_monitor_filter_add_match_subsystem_devtype(monitor, "video4linux", nullptr) < 0 ||
      udev_monitor_filter_add_match_subsystem_devtype(monitor, "sound", nullptr) < 0 ||
      udev_monitor_filter_add_match_subsystem_devtype(monitor, "firewire", nullptr) < 0 ||
      udev_monitor_enable_receiving(monitor) < 0) {
    if (monitor) {
      udev_monitor_unref(monitor);
    }
    udev_unref(context);
    return nullptr;
  }
  auto* result = new LUdevMonitor;
  result->context = context;
  result->monitor = monitor;
  return result;
}

// Invalidates the descriptor from LUdevMonitorGetDescriptor as well, so stop polling it first.
void LUdevMonitorClose(LUdevMonitor* monitor) {
  if (!monitor) {
    return;
  }
  udev_monitor_unref(monitor->monitor);
  udev_unref(monitor->context);
  delete monitor;
}

// The descriptor belongs to the monitor and must not be closed by the caller. When it becomes
// readable, call LUdevMonitorReceive until it returns false.
int LUdevMonitorGetDescriptor(LUdevMonitor* monitor) {
  return monitor ? udev_monitor_get_fd(monitor->monitor) : -1;
}

bool LUdevMonitorReceive(LUdevMonitor* monitor, LUdevDevice& out) {
  if (!monitor) {
    return false;
  }
  // Each received device carries a reference that is dropped on both paths. out holds copies, so
  // it stays valid afterwards.
  while (udev_device* device = udev_monitor_receive_device(monitor->monitor)) {
    const char* action = udev_device_get_action(device);
    const bool added = action && strcmp(action, "add") == 0;
    const bool removed = action && strcmp(action, "remove") == 0;
    if ((added || removed) && LUdevIsWatched(device)) {
      LUdevFill(device, added, out);
      udev_device_unref(device);
      return true;
    }
    udev_device_unref(device);
  }
  return false;
}

void LUdevEnumerate(void (*callback)(void* context, const LUdevDevice& device), void* context) {
  udev* udevContext = udev_new();
  if (!udevContext) {
    return;
  }
  static const char* const kSubsystems[] = {"usb", "video4linux", "sound", "firewire"};
  // One scan per subsystem groups the results in the order of this array; a scan that cannot be
  // created skips only its own group.
  for (const char* subsystem : kSubsystems) {
    udev_enumerate* enumerate = udev_enumerate_new(udevContext);
    if (!enumerate) {
      continue;
    }
    udev_enumerate_add_match_subsystem(enumerate, subsystem);
    udev_enumerate_scan_devices(enumerate);
    udev_list_entry* entry = nullptr;
    udev_list_entry_foreach(entry, udev_enumerate_get_list_entry(enumerate)) {
      udev_device* device =
          udev_device_new_from_syspath(udevContext, udev_list_entry_get_name(entry));
      // The device may have gone between the scan and this lookup.
      if (!device) {
        continue;
      }
      if (LUdevIsWatched(device)) {
        LUdevDevice out;
        LUdevFill(device, true, out);
        // out lives on this stack frame, so the callback must copy what it wants to keep.
        callback(context, out);
      }
      udev_device_unref(device);
    }
    udev_enumerate_unref(enumerate);
  }
  udev_unref(udevContext);
}
