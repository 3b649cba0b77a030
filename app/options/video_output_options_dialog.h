// The video output options of a capture kind: resize, crop, a changed or
// limited frame rate and time-lapse, kept in the kind's output section. One
// dialog for webcams and capture devices, one for network cameras (the same
// with another title) and one for the screen.
#pragma once

#include <cstdint>

#include "gui/controls/controls.h"
#include "gui/window/window.h"
#include "media/encode/output_settings.h"
#include "media/image/video_format.h"

// The size a format fixes for the current capture kind's output format
// (3GP with H.263, DV, a device preset), with its label ("- DV PAL", the
// preset's name); otherwise the source size and an empty label. label: 260.
void GetOutputFixedFrameSize(const LVideoFormat* source, int* width, int* height, char* label);
// The frame rate the output format fixes (MPG, DV, the PSP preset), else
// the source's.
double GetOutputFixedFrameRate(const LVideoFormat* source);

// The largest size of aspect a:b inside the box c x d.
void FitSizeKeepingAspect(int a, int b, int c, int d, int* width, int* height);

// The notice that time-lapse records no sound, shown until the user ticks
// its box ("Settings"/"WarnFrameCaptureRate").
void WarnNoAudioWithTimeLapse(LWindow* owner, const char* text);

class VideoOutputOptionsDialog : public LDialog {
 public:
  VideoOutputOptionsDialog(const LVideoFormat* source, bool resizeAllowed, bool frameRateAllowed, bool screen,
                           const char* title, const char* helpTopic);

  // True when it ended with OK (the options are then stored).
  bool ShowModal(LWindow* parent);

  void OnCreate() override;
  bool OnOK() override;
  void UpdateControls() override;
  void OnCommand(uint32_t command, uint32_t detail) override;
  void OnHelp(uint32_t command, uint32_t detail) override;

  void SelectSizePresetItem(int width, int height);
  void ApplySizePresetItem();

  enum : int32_t {
    kResize = 101,
    kCrop = 102,
    kShrink = 103,
    kPresets = 105,
    kWidth = 107,
    kWidthText = 108,
    kHeight = 110,
    kHeightText = 111,
    kKeepAspect = 112,
    kChangeFrameRate = 113,
    kFrameRate = 115,
    kFrameRateText = 116,
    kFrameRateSlider = 117,
    kFrameRateValue = 118,
    kTimeLapse = 120,
    kInterval = 122,
    kIntervalText = 123,
    kUnit = 124,
  };
  static constexpr int kPresetCount = 5;

 private:
  void InitDevice(const EditOutputSettings& options);
  void InitScreen(const EditOutputSettings& options);
  void ShowSize(const EditOutputSettings& options);
  void FillFixedSize();
  void InitTimeLapse(const EditOutputSettings& options);
  void UpdateFrameRateLabel();
  bool ReadTimeLapse(EditOutputSettings& options);

  LVideoFormat m_source;
  bool m_resizeAllowed;
  bool m_frameRateAllowed;
  bool m_screen;
  const char* m_title;
  const char* m_helpTopic;
  bool m_latched = false;
  int m_latchedWidth = 0;
  int m_latchedHeight = 0;
  int m_captureMode;
  int m_desktopWidth = 0;
  int m_desktopHeight = 0;
  bool m_guard = false;
  LDecimalInputControl m_frameRateInput;
};

class VideoOutputOptionsDeviceDialog : public VideoOutputOptionsDialog {
 public:
  VideoOutputOptionsDeviceDialog(const LVideoFormat* source, bool resizeAllowed, bool frameRateAllowed)
      : VideoOutputOptionsDialog(source, resizeAllowed, frameRateAllowed, false, "Video Options: Device Output",
                                 "oodevices") {}
};

class VideoOutputOptionsNetworkDialog : public VideoOutputOptionsDialog {
 public:
  VideoOutputOptionsNetworkDialog(const LVideoFormat* source, bool resizeAllowed, bool frameRateAllowed)
      : VideoOutputOptionsDialog(source, resizeAllowed, frameRateAllowed, false, "Video Options: Network Output",
                                 "oonetwork") {}
};

class VideoOutputOptionsScreenDialog : public VideoOutputOptionsDialog {
 public:
  VideoOutputOptionsScreenDialog(const LVideoFormat* source, bool resizeAllowed, bool frameRateAllowed)
      : VideoOutputOptionsDialog(source, resizeAllowed, frameRateAllowed, true, "Video Options: Screen Output",
                                 "ooscreen") {}
};

// The output option panel's "Video Options...": the dialog of the current
// capture mode (none for other modes) over source, with the permissions of
// the output format shown; true when it ended with OK.
bool OpenVideoOutputOptions(LWindow* parent, const LVideoFormat* source);
