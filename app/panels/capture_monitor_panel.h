// The strip under the preview while the program previews or records: the
// sound button with its source menu, the level meter of the recording's
// sound, the recording time and the frame-rate / dropped-frame counter; and
// the time-lapse notice that takes its place while time-lapse capture is on.
// Main thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "gui/paint/db_display.h"
#include "gui/paint/paint_control.h"
#include "gui/paint/video_position_control.h"
#include "gui/window/panels.h"
#include "gui/window/window_background.h"

// Control and command ids of the panel.
enum : int {
  kMonitorCtlTime = 131,
  kMonitorCtlFps = 132,
  kMonitorCtlMeter = 133,
  kMonitorCmdToggleSound = 134,
  kMonitorCmdSound = 312,
  kMonitorCmdSoundMenu = 313,
  kMonitorCmdMicrophoneSource = 314,
  kMonitorCmdSpeakersSource = 315,
  kMonitorCmdSpeakersNote = 316,  // the sound menu's line about the missing device
  kMonitorCmdAudioOptions = 317,
  kMonitorCtlSourceMeter1 = 319,
  kMonitorCtlSourceMeter2 = 320,
  kMonitorCmdMicrophone = 321,
  kTimelapseCtlTitle = 310,
  kTimelapseCtlInterval = 311,
};

// Messages the panel sends to the main window.
enum : uint32_t {
  kMonitorMsgSoundOn = 8,
  kMonitorMsgSoundOff = 9,
  kMonitorMsgSourcesChanged = 10,
  kMonitorMsgAudioOptions = 32,
  kMonitorMsgSoundState = 43,
  kMonitorMsgMicrophone = 58,
};

// No time: the display keeps showing the largest time seen.
constexpr int64_t kRecordingTimeNone = 2147483647;

// "h:mm:ss.mmm" with milliseconds, "h:mm:ss.t" with tenths.
std::string LFormatRecordingTime(int64_t ms, bool milliseconds);
// "%d fps", joined with "%d drop" as "%s/%s" when drops is not 0.
std::string LFormatFrameRateText(unsigned fps, unsigned dropped);
// "Capturing one frame every %d %s" of a capture mode's "ExposureRate"
// (seconds) and "ScaleMode" (2 hours, 1 minutes, else seconds).
std::string LFormatTimelapseInterval(int exposureSeconds, int scaleMode);
// The sound moniker of the capture monitor's source choice: the default
// input device for the microphone, the virtual device for the speakers, a
// mixer of both (speakers first), or empty.
std::string LComposeMonitorSoundMoniker(bool microphone, bool speakers, const char* defaultInput);

// The recording time display: the current time centred, or the largest time
// seen while there is none.
class RecordingTimeControl : public LPaintControl {
 public:
  void SetColours(const QColor& background, const QColor& text);
  // Unless ms is kRecordingTimeNone, raises the largest time to ms; the
  // current time becomes ms.
  void SetTime(int64_t ms);
  void ResetLargest() { m_largest = 0; }
  int64_t GetTime() const { return m_current; }
  int64_t GetLargestTime() const { return m_largest; }
  // What the display draws now.
  std::string GetShownText() const;
  void OnPaint(LPaintContext& context) override;
  // With a target a click reports OnPositionControlChanged(id) and the
  // pointer over the display is the pointing hand (a pointer the program
  // hid is shown again); without one the display ignores the mouse.
  void SetNotify(LVideoPositionControlNotify* notify, int id) {
    m_notify = notify;
    m_id = id;
  }
  bool IsHovered() const { return m_hovered; }
  void OnMouseEnter() override;
  void OnMouseLeave() override;
  void OnMouseMove(int x, int y) override;
  void OnLButtonUp(int x, int y) override;

  bool milliseconds = true;

 private:
  int64_t m_current = 0;
  int64_t m_largest = 0;
  LVideoPositionControlNotify* m_notify = nullptr;
  int m_id = 0;
  bool m_hovered = false;
  QColor m_background{75, 75, 75};
  QColor m_text{255, 255, 255};
};

// What the panel asks of the main window; an unset entry does nothing.
struct CaptureMonitorPanelActions {
  std::function<void(uint32_t code, intptr_t x, intptr_t y)> sendMessage;
  std::function<bool()> isRecording;
  // 0 screen, 1 network camera, 2 webcam, 4 capture device.
  std::function<int()> captureMode;
  // True when the computer's sound can be recorded (its virtual device is
  // installed); unset counts as true.
  std::function<bool()> speakersAvailable;
};

class LMenu;

class CaptureMonitorPanel : public LEmbeddedWindow {
 public:
  CaptureMonitorPanel();
  ~CaptureMonitorPanel() override;

  void CreateInParent(LWindow* parentWindow, const CaptureMonitorPanelActions& actions);
  void OnCreate() override;
  void OnDestroy() override;
  void OnCommand(uint32_t command, uint32_t detail) override;
  void Layout(int32_t x, int32_t y, int32_t width, int32_t height) override;
  void UpdateControls() override;

  void SetSoundCapture(bool on);
  void ToggleSoundCapture();
  void ToggleSound();
  void ShowSoundMenu();
  void ApplySoundSources();
  void ToggleMicrophone();
  int GetSoundState() const { return m_soundState; }

  void SetFpsVisible(bool on);
  void SetFps(unsigned fps);
  void SetDroppedFrames(unsigned dropped);
  void SetRecordingTime(int64_t ms);
  void SetLevels(const LDBLevels& levels);
  // While no recording runs: the levels of the kept input the next
  // recording will take (reading false: none is kept, the meter goes off as
  // it is between recordings).
  void SetReadyLevels(const LDBLevels& levels, bool reading);
  void SetSourceLevels(const LDBLevels& levels, bool first);
  void ResetMeters();
  void ShowMonitorControls(bool on);

  // The menu's working copy of the sources (what tests set before the
  // menu's commands).
  bool microphoneChosen = false;
  bool speakersChosen = false;
  // Replaces the pop-up of the source menu (tests): it gets the menu's
  // items and answers the chosen command (0 none).
  std::function<int(LMenu& menu)> popupHook;

  RecordingTimeControl& GetTimeControl() { return m_time; }
  LDBDisplayHorizontal& GetMeter() { return m_meter; }
  std::string GetFpsText() const;
  int GetSoundImage() const { return m_soundImage; }

 private:
  void UpdateFpsText();
  void FitSoundIcon();
  bool IsAnySourceStored() const;
  int CaptureMode() const { return m_actions.captureMode ? m_actions.captureMode() : 0; }
  bool SpeakersAvailable() const;
  void Send(uint32_t code, intptr_t x) {
    if (m_actions.sendMessage) m_actions.sendMessage(code, x, 0);
  }

  LWindowBackground m_background;
  CaptureMonitorPanelActions m_actions;
  LDBDisplayHorizontal m_meter;
  LDBDisplayVertical m_sourceMeters[2];
  RecordingTimeControl m_time;
  int m_soundState = 1;
  unsigned m_fps = 0;
  unsigned m_dropped = 0;
  bool m_fpsShown = true;
  int m_soundImage = 0;
  bool m_readyLevels = false;  // the meter reads the kept input (no recording)
  bool m_created = false;
};

class TimelapseMonitorPanel : public LEmbeddedWindow {
 public:
  TimelapseMonitorPanel() : LEmbeddedWindow(false, false) {}
  ~TimelapseMonitorPanel() override;
  // captureMode answers the mode whose output section gives the interval.
  void CreateInParent(LWindow* parentWindow, std::function<int()> captureMode);
  void OnCreate() override;
  void OnDestroy() override;
  void Layout(int32_t x, int32_t y, int32_t width, int32_t height) override;
  void UpdateControls() override;

 private:
  LWindowBackground m_background;
  std::function<int()> m_captureMode;
  bool m_created = false;
};
