// Two small button panels of the recordings preview: the volume popup that
// the player opens beside its volume button (a mute button, a 0..100 track
// bar and the value as text) and the five-button play-controls row.
// Both forward what their buttons send to the window that routes their
// commands. Main thread only.
#pragma once

#include <cstdint>

#include "gui/paint/small_controls.h"
#include "gui/window/panels.h"

enum : int {
  kVolumeCmdMute = 2048,
  kVolumeCtlValue = 2049,
  kVolumeCtlSlider = 2050,
  kVolumeCmdChanged = 2051,
  kPlayCmdFirst = 5008,
  kPlayCmdLast = 5012,
};

class PlayerVolumePopup : public LChildDialog {
 public:
  PlayerVolumePopup() = default;
  ~PlayerVolumePopup() override;

  // Opens the popup borderless at (x, y) on the screen; target receives
  // 2048 (mute toggled) and 2051 (volume changed). Closes when it loses
  // the focus.
  bool Open(LWindow* target, int x, int y);
  void OnCreate() override;
  void OnDestroy() override;
  void OnCommand(uint32_t command, uint32_t detail) override;
  void Layout(int32_t x, int32_t y, int32_t width, int32_t height) override;

  bool IsMuted() const { return m_muted; }
  int GetVolume() const { return m_volume; }
  // Before Open: the state the popup shows.
  void SetState(int volume, bool muted);
  // The popup's size for its contents.
  void GetPreferredSize(int* width, int* height) const;

 private:
  void UpdateMuteButton();

  LCoolButtonContainer m_container;
  LWindow* m_target = nullptr;
  int m_volume = 100;
  bool m_muted = false;
  char m_volumeText[16] = "100";
};

// The play-controls row: buttons 5008 to 5012 centred in the panel.
class MovraPlayControls : public LEmbeddedWindow {
 public:
  MovraPlayControls() : LEmbeddedWindow(false, false) {}
  ~MovraPlayControls() override;

  void OnCreate() override;
  void OnDestroy() override;
  void OnCommand(uint32_t command, uint32_t detail) override;
  void Layout(int32_t x, int32_t y, int32_t width, int32_t height) override;

 private:
  LCoolButtonContainer m_container;
};
