// The recording sound chooser of a dialog: a pull-down list of the input
// devices (item text the device name; the UID kept beside it), a check box
// for the chosen device, optionally a check box and a one-item list for the
// system sound through the virtual device. It turns the controls' state
// into a sound moniker. Main thread only; constructed detached, attached
// once the dialog's controls exist, read on OK, detached when the dialog
// closes.
#pragma once

#include <string>
#include <vector>

#include "media/sound/sound_selection.h"

class LWindow;

class LSoundCaptureDeviceControl {
 public:
  // systemSoundCheckId and systemPullDownId are 0 when the dialog has no
  // such controls.
  LSoundCaptureDeviceControl(int devicePullDownId, int microphoneCheckId, int systemSoundCheckId = 0,
                             int systemPullDownId = 0);
  ~LSoundCaptureDeviceControl() { Detach(); }
  LSoundCaptureDeviceControl(const LSoundCaptureDeviceControl&) = delete;
  LSoundCaptureDeviceControl& operator=(const LSoundCaptureDeviceControl&) = delete;

  // Fills the device list and selects the first device whose UID occurs
  // anywhere in the current moniker (so a mixer's device entry is found
  // too), else the first device; the system list gets the virtual device
  // when it is installed. The device list is enabled when the chooser is
  // and the list is not empty.
  void Attach(LWindow* window, const char* currentMoniker);
  // One item per input device with a UID, in the server's order.
  void FillDevices();
  // The moniker the controls give: with a system sound box, none, the
  // device's UID, the virtual device or a mix of both (virtual device
  // first). Stores it into device and answers whether it differs from what
  // device held; false at once while detached.
  bool GetSelectedDevice(LSoundCaptureDevice& device) const;
  void Detach();

  void SetEnabled(bool on) { m_enabled = on; }
  bool IsAttached() const { return m_window != nullptr; }
  // The UID of list item index; empty when there is none.
  const char* GetItemUID(int index) const;

 private:
  int m_devicePullDownId;
  int m_microphoneCheckId;
  int m_systemSoundCheckId;
  int m_systemPullDownId;
  LWindow* m_window = nullptr;
  bool m_enabled = true;
  std::vector<std::string> m_uids;  // by item index
};
