// The "Watermark" dialog: the image laid over every recorded frame, its
// opacity, and its size and place as percentages of the frame or in
// pixels, kept in section "OverlayEffect". LiveWatermarkDialog stores every
// change at once and has it shown (the apply callback), and Cancel puts
// back what was stored when it opened. Main thread only.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "gui/window/window.h"
#include "gui/window/window_background.h"

// "AlphaChannel" 0..255 and the opacity slider's percent, both rounded.
int LWatermarkAlphaToPercent(int alpha);
int LWatermarkPercentToAlpha(int percent);

class WatermarkSettingsDialog : public LDialog {
 public:
  enum : int32_t {
    kEnabled = 103,
    kPath = 104,
    kPathLabel = 105,
    kBrowse = 106,
    kOpacity = 109,
    kOpacityLabel = 110,
    kOpacityText = 111,
    kSeparator = 112,
    kKeepAspect = 113,
    kSettingsType = 114,
    kHorizontalGroup = 118,
    kLeft = 119,
    kCenter = 120,
    kRight = 121,
    kVerticalGroup = 122,
    kTop = 123,
    kMiddle = 124,
    kBottom = 125,
    kResize = 127,
    kResizeLabel = 128,
    kResizeText = 129,
    kMargin = 130,
    kMarginText = 131,
    kMarginLabel = 132,
    kWidth = 133,
    kWidthText = 134,
    kWidthLabel = 135,
    kHeight = 136,
    kHeightText = 137,
    kHeightLabel = 138,
    kPositionX = 139,
    kPositionXText = 140,
    kPositionXLabel = 141,
    kPositionY = 142,
    kPositionYText = 143,
    kPositionYLabel = 144,
  };

  WatermarkSettingsDialog() = default;
  // True when it ended with OK (the keys are then stored).
  bool DoModal(LWindow* parent);

  void OnCreate() override;
  bool OnOK() override;
  void UpdateControls() override;
  void OnCommand(uint32_t command, uint32_t detail) override;
  void OnHelp(uint32_t command, uint32_t detail) override;
  virtual void Browse();
  virtual void UpdateOpacityText();
  virtual void UpdateResizeText();

  double GetAspect() const { return m_aspect; }

 protected:
  bool IsPixelMode() const { return GetPullDownListSelection(kSettingsType) == 1; }
  // Whether path names an image that loads; the size when it does.
  static bool LoadsAsImage(const char* path, int* width = nullptr, int* height = nullptr);
  void ShowImageUnknown();

 private:
  double m_aspect = 0;
  bool m_adjusting = false;
};

class LiveWatermarkDialog : public WatermarkSettingsDialog {
 public:
  // apply: shows the stored section on the preview and the recording.
  explicit LiveWatermarkDialog(std::function<void()> apply);

  void OnCreate() override;
  void OnDestroy() override;
  bool OnCancel() override;
  void OnCommand(uint32_t command, uint32_t detail) override;

 private:
  void StorePixels();
  void StoreMargin();

  std::function<void()> m_apply;
  LWindowBackground m_background;
  // The keys the dialog may change as they were stored when it opened
  // (none: the key was missing), put back as they were by Cancel.
  std::vector<std::pair<const char*, std::optional<std::string>>> m_stored;
  bool m_filled = false;
};
