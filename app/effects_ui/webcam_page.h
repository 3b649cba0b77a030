// The "Webcam Overlay" page of the effect panel: the overlay on or off, its
// camera, alignment, size and margin, kept in section "WebcamOverlay", and
// whether the webcam goes into a file of its own. The overlay node itself
// is the main window's; the page steers it through the actions.
// Main thread only.
#pragma once

#include <functional>

#include "app/effects_ui/effect_page.h"
#include "gui/video/video_capture_device_control.h"
#include "gui/window/window_background.h"
#include "gui/window/window_timers.h"

// What the page asks of the main window; unset entries do nothing.
struct WebcamOverlayPageActions {
  // Turns the overlay on or off (stores "Enable", starts or stops the camera).
  std::function<void(bool on)> enableOverlay;
  // The stored size, margin and alignments reach the current node.
  std::function<void()> applyPlacement;
  // The stored camera ("VideoDevice") is used by the current node; start
  // restarts its capture even when it already runs that camera.
  std::function<void(bool start)> applyCamera;
  // Messages 50 (detail 1: the overlay went off) and 61 (on or off).
  std::function<void(int message, int detail)> sendMessage;
};

class WebcamOverlaySettingsPanel : public MovraEffectPage, public LWindowTimers {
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
    kCmdFormat = 8052,
    kCmdMargin = 8053,
    kCameraTimer = 8100,
  };

  // Constructing the page clears the settings sections the older device
  // code kept.
  explicit WebcamOverlaySettingsPanel(const WebcamOverlayPageActions& actions);
  ~WebcamOverlaySettingsPanel() override;

  void OnCreate() override;
  void OnDestroy() override;
  void UpdateControls() override;
  void OnCommand(uint32_t command, uint32_t detail) override;
  void OnTimer(int32_t id) override;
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
  bool AreDevicesLoaded() const { return m_devicesLoaded; }

 private:
  void Apply();
  void Save();
  // The camera lists: attached with the stored camera the first time, read
  // again later; a changed choice goes to the node. Whether any camera is
  // there.
  bool RefreshCamera();
  // The chosen camera is stored and given to the node (start: restart its
  // capture) when the overlay is on in a capture mode that takes it.
  void ApplyCamera(bool start);
  // Without camera access the overlay goes off (access is asked for).
  bool CheckCameraAccess();
  void StoreSelectedCamera();

  WebcamOverlayPageActions m_actions;
  bool m_enabled = false;
  bool m_activated = false;
  bool m_created = false;
  bool m_sizeFromOutside = false;
  bool m_devicesLoaded = false;
  // The camera timer was armed by opening the page or a choice in the
  // lists, not by an enabling.
  bool m_choiceOnly = false;
  LVideoCaptureDeviceControl m_chooser{kCamera, kFormat};
  int m_horizontal = 2, m_vertical = 2, m_size = 20, m_margin = 2;
  LWindowBackground m_background;
};
