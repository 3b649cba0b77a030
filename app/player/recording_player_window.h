// The player of the recordings library: the preview window plus a volume
// button with its popup (a mute button and a 0..100 track bar; it closes
// when it loses the focus), snapshots of the frame on screen (button,
// context-menu item and F8), and, when the computer's sound output
// is the virtual audio device, a switch of the system output to the
// playthrough device so that the user hears the recording. Main thread only.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "app/panels/small_button_panels.h"
#include "app/player/video_preview.h"
#include "codecs/audio/resource_sound.h"
#include "core/threads/queued_notify.h"
#include "media/sound/sound_device.h"

class LVideoSnapshotSourceFilter;

enum : int {
  kPlayerVolumeButton = 2047,
  kPlayerVolumeMute = kVolumeCmdMute,
  kPlayerVolumeSlider = kVolumeCmdChanged,
  kPlayerSnapshotButton = 2064,
  kPlayerSnapshotItem = 4000,
};

// What the player asks of the main window.
class RecordingPlayerHost {
 public:
  virtual ~RecordingPlayerHost() = default;
  // A snapshot was taken to path (the main window announces it).
  virtual void OnSnapshotTaken(const char* path, bool saved) = 0;
};

// The volume a slider position gives: -48 dB when muted (silence), else
// 0.48 x position - 48 dB to the nearest whole dB (halves away from zero),
// limited to -127..127.
int8_t PlayerVolumeDB(int position, bool muted);

class RecordingPlayerWindow : public LVideoPreview, public LQueuedNotifyDataHandler {
 public:
  RecordingPlayerWindow(RecordingPlayerHost* host, const char* path, int64_t durationMs);
  ~RecordingPlayerWindow() override;

  // Switches the system output when it is the virtual device and a
  // playthrough device is set, then opens and runs the window.
  bool Run(LWindow* parent);
  bool WasSnapshotTaken() const { return m_snapshotRequested; }
  const char* GetSnapshotPath() const { return m_snapshotPath; }
  PlayerVolumePopup& GetVolumePopup() { return m_volumePopup; }
  // The last snapshot's answer: 540 written, 541 failed, 0 none yet.
  unsigned GetSnapshotResult() const { return m_snapshotResult; }
  // The first step of Run: when the system output is the virtual device
  // and a playthrough device is set, asks (unless told not to) and makes
  // the playthrough device the system output.
  void SwitchOutputDevice();

  void OnCreate() override;
  void OnDestroy() override;
  void OnCommand(uint32_t command, uint32_t detail) override;
  bool OnKeyDown(LKey key) override;
  void EvQueuedNotifyData(unsigned int code, const void* data, unsigned long length) override;

  void TakeSnapshot();
  void ApplyVolume(bool muted);
  void ShowVolumePopup();

  // Replaces opening the popup (tests): called with the popup.
  std::function<void(PlayerVolumePopup&)> volumePopupHook;

 protected:
  void LayoutControls(int width, int height) override;
  LVideoSourcePtr WrapVideoSource(const LVideoSourcePtr& source) override;
  void BuildContextMenu() override;

 private:
  RecordingPlayerHost* m_host;
  LVideoSnapshotSourceFilter* m_snapshotFilter = nullptr;
  std::atomic<bool> m_flash{false};
  bool m_snapshotRequested = false;
  char m_snapshotPath[260] = {};
  unsigned m_snapshotResult = 0;
  std::unique_ptr<LSoundPlayDevice> m_outputDevice;
  LPlayResourceSoundThread m_shutter;
  PlayerVolumePopup m_volumePopup;
};
