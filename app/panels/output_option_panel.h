// The output options strip of the main window: the output format of the
// next recording ("Record as:"), the entry points of the encoder, video and
// audio option dialogs for it, and the buttons of the optional effects.
// Main thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "gui/window/panels.h"
#include "gui/window/window_background.h"

class VideoOutputSettings;

// Control and command ids of the panel.
enum : int {
  kOutputCtlLabel = 121,
  kOutputCtlFormatList = 122,
  kOutputCmdEncoderOptions = 123,
  kOutputCmdVideoOptions = 124,
  kOutputCmdColorEffects = 125,
  kOutputCmdTextCaption = 126,
  kOutputCmdWatermark = 129,
  kOutputCmdAudioOptions = 136,
  kOutputCtlEffectsLabel = 137,
  kOutputCmdGreenScreen = 138,
  // The presets and toggles that the toolbar's Effects tab reaches.
  kOutputCmdBlackAndWhite = 139,
  kOutputCmdNegative = 140,
  kOutputCmdSepia = 141,
  kOutputCmdTimestamps = 142,
  kOutputCmdKeystrokes = 143,
  kOutputCmdCloseSection = 144,
  kOutputCmdFlip = 145,
  kOutputCmdNoFilter = 146,
  kOutputCmdSettingsMenu = 149,
  kOutputCmdFormatChosen = 300,
};

// The option dialogs of the output formats are built with the encoder
// options; the program connects them here. An unset entry opens nothing.
// Each answers true when the user accepted it.
struct LOutputOptionDialogs {
  // The encoder options of the settings' format (saves by itself).
  bool (*showEncoderSettings)(LWindow* parent, VideoOutputSettings& settings) = nullptr;
  // The video output options of a capture mode (0 screen, 1 network
  // camera, 2 and 4 webcam and capture device).
  bool (*openVideoOutputOptions)(LWindow* parent, int captureMode, bool resizeAllowed, bool frameRateAllowed) = nullptr;
  // The fast-capture and the device-preset settings; the caller saves.
  bool (*showFastCaptureSettings)(LWindow* parent, VideoOutputSettings& settings) = nullptr;
  bool (*showDevicePresetSettings)(LWindow* parent, VideoOutputSettings& settings) = nullptr;
};
void LSetOutputOptionDialogs(const LOutputOptionDialogs& dialogs);
const LOutputOptionDialogs& LGetOutputOptionDialogs();

// What the panel asks of the main window; an unset entry does nothing.
struct OutputOptionPanelActions {
  // Re-fits the preview to the output's video size.
  std::function<void(bool force)> fitPreviewToVideoSize;
  // Restarts the preview (after accepted video options).
  std::function<void()> startPreview;
  // Sends a command to the main window (2041: Options, audio page).
  std::function<void(int command)> sendCommand;
  // Opens or toggles an effect section: kOutputCmdColorEffects,
  // kOutputCmdTextCaption, kOutputCmdGreenScreen or kOutputCmdWatermark;
  // repeated: the same button was the last one pressed.
  std::function<void(int section, bool repeated)> showEffectSection;
  // The part of 139 to 146 that acts on the effect panel once the section
  // is shown: the filter (139 to 141, 146), the caption's time-stamp line
  // (142) or keyboard clicks (143), the open section closed (144), the
  // colour page scrolled to its top (145).
  std::function<void(int command)> effectCommand;
  // A message box with a do-not-show-again box and one "OK" button.
  std::function<void(const char* text, const char* title, const char* checkText, bool* ticked)> showDontShowAgain;
};

// A tip the next layout pass shows pointing at a control.
struct LDelayedBubbleTip {
  bool pending = false;
  int controlId = -1;
  char text[260] = {};
  void Set(int id, const char* tipText);
};

class OutputOptionPanel : public LEmbeddedWindow {
 public:
  OutputOptionPanel() : LEmbeddedWindow(false, false) {}
  ~OutputOptionPanel() override;

  void CreateInParent(LWindow* parentWindow, const OutputOptionPanelActions& actions);
  void OnCreate() override;
  void OnDestroy() override;
  void OnCommand(uint32_t command, uint32_t detail) override;
  void Layout(int32_t x, int32_t y, int32_t width, int32_t height) override;

  int GetPreferredHeight() const;
  void SelectFormat(const char* text);
  void SelectFormatIndex(int index);
  void StoreSelectedFormat();
  void EnableFormatControls(bool enable);
  void UpdateRecordLabel();
  void QueueBubbleTip(int controlId, const char* text);

  void OpenEncoderOptions();
  void OpenVideoOptions();
  void CountFormatChange();
  // The menu of button 149 at the button's bottom-left corner.
  void ShowSettingsMenu();

  // What tests read.
  int GetLastCommand() const { return m_lastCommand; }
  bool IsScreenMode() const { return m_screenMode; }

 private:
  LWindowBackground m_background;
  OutputOptionPanelActions m_actions;
  int m_lastCommand = -1;
  bool m_screenMode = true;
  bool m_created = false;
  LDelayedBubbleTip m_tip;
  int m_effectImageSize = 0;  // the side the effect pictures were loaded at
};

// The entries of the format list in order: the container extensions (never
// ".rm", ".swf" or ".gif"), "" for the separator, "Fast Capture" and the
// device presets' display names.
void LGetOutputFormatListEntries(std::vector<std::string>& out);
