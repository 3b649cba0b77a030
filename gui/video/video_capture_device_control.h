// The camera and capture-device chooser of a dialog: a pull-down list of
// the devices of one kind, optionally the list of the chosen device's
// formats and a "16:9" check box, and a range of further controls enabled
// with it. It turns the controls' state into an LVideoCaptureDevice.
// Main thread only; constructed detached, attached once the dialog's
// controls exist, read on OK, detached when the dialog closes.
#pragma once

#include <cstdint>

#include "media/video/capture_moniker.h"

class LWindow;

class LVideoCaptureDeviceControl {
 public:
  // formatPullDownId and aspectCheckId are 0 when the dialog has no such
  // control; firstId..lastId (0 for none) are enabled with the chooser.
  LVideoCaptureDeviceControl(int devicePullDownId, int formatPullDownId = 0, int aspectCheckId = 0, int firstId = 0,
                             int lastId = 0);
  ~LVideoCaptureDeviceControl() { Detach(); }
  LVideoCaptureDeviceControl(const LVideoCaptureDeviceControl&) = delete;
  LVideoCaptureDeviceControl& operator=(const LVideoCaptureDeviceControl&) = delete;

  // kind: bit 0 cameras; bits 1 and 2 devices delivering sound and
  // pictures in one stream (no device here does).
  void Attach(LWindow* window, const LVideoCaptureDevice& current, int kind);
  // Adds one item per device of the kind (text: the device's name); does
  // not empty the list first.
  void FillDevices(int kind);
  // Selects the first device whose name occurs in the moniker (else the
  // first), its format (when listed) and the 16:9 box.
  void Select(const LVideoCaptureDevice& device);
  void UpdateEnabled();
  // The selected device's formats, best first; selects the first.
  void FillFormats();
  void Refresh();
  // Lists the devices of the kind again, keeping the choice where it can.
  void Reload(int kind);
  // The record the controls give; stores it into device and answers
  // whether it differs (moniker, format index or aspect ratio); false at
  // once while detached.
  bool GetSelectedDevice(LVideoCaptureDevice& device) const;
  void Detach() { m_window = nullptr; }

  void SetEnabled(bool on) { m_enabled = on; }
  bool IsAttached() const { return m_window != nullptr; }

 private:
  int m_firstId;
  int m_lastId;
  int m_devicePullDownId;
  int m_formatPullDownId;
  int m_aspectCheckId;
  LWindow* m_window = nullptr;
  bool m_enabled = true;
};

// The format list's item text: "W x H [a:b], R fps, P", or without the
// aspect ratio when it has a zero term; P is "RGB", "YUV", "IYUV" or
// "Unsupported" by pixel format code.
void LFormatCaptureDeviceFormatText(char* out, size_t size, const LVideoFormat& format);
