// The "Webcam Overlay" page of the effect panel: the overlay on or off, its
// camera, alignment, size and margin, kept in section "WebcamOverlay", and
// whether the webcam goes into a file of its own. The overlay node itself
// is the main window's; the page steers it through the actions.
// Main thread only.
#pragma once

#include <functional>

#include "app/effects_ui/effect_page.h"
#include "gui/window/window_background.h"

// What the page asks of the main window; unset entries do nothing.
struct WebcamOverlayPageActions {
  // Turns the overlay on or off (stores "Enable", starts or stops the camera).
  std::function<void(bool on)> enableOverlay;
  // The stored size, margin and alignments reach the current node.
  std::function<void()> applyPlacement;
  // The stored camera is used by the current node.
  std::function<void()> applyCamera;
  // Messages 50 (detail 1: the overlay went off) and 61 (on or off).
  std::function<void(int message, int detail)> sendMessage;
};

class WebcamOverlaySettingsPanel : public MovraEffectPage {
 public:
  enum : int {
    kGroupCamera = 8000,
    kCamera = 8001,
    kCameraLabel = 8002,
    kFormat = 8003,
    kFormatLabel = 8004,
    kMicrophone = 8006,
    kGroupAlign = 8007,
    kGroupHorizontal = 8008,
    kLeft = 8009,
    kCenter = 8010,
    kRight = 8011,
    kGroupVertical = 8012,
    kTop = 8013,
    kMiddle = 8014,
    kBottom = 8015,
    kSize = 8016,
    kSizeLabel = 8017,
    kSizeValue = 8018,
    kMargin = 8019,
    kMarginLabel = 8021,
    kEnable = 8022,
    kSeparate = 8023,
    kCmdSize = 8050,
    kCmdCamera = 8051,
    kCmdMargin = 8053,
  };

  // Constructing the page clears the settings sections the older device
  // code kept.
  explicit WebcamOverlaySettingsPanel(const WebcamOverlayPageActions& actions);
  ~WebcamOverlaySettingsPanel() override;

  void OnCreate() override;
  void OnDestroy() override;
  void UpdateControls() override;
  void OnCommand(uint32_t command, uint32_t detail) override;
  void Layout(int32_t x, int32_t y, int32_t width, int32_t height) override;

  bool IsCreated() const { return m_created; }
  bool IsEnabled() const { return m_enabled; }
  // The first call turns the overlay on (when a camera may be used).
  void ActivateOnce();
  void EnableOverlay(bool on);
  void ReloadEnable();
  // A size from the preview's handles: limited to 5..90, not saved.
  void SetSizeFromOutside(int percent);
  int GetSize() const { return m_size; }

 private:
  void FillCameras();
  void Apply();
  void Save();
  // The camera check: off without a camera, with the tip at the box.
  void RefreshEnable();

  WebcamOverlayPageActions m_actions;
  bool m_enabled = false;
  bool m_activated = false;
  bool m_created = false;
  bool m_sizeFromOutside = false;
  int m_horizontal = 2, m_vertical = 2, m_size = 20, m_margin = 2;
  LWindowBackground m_background;
};
