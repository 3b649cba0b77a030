/*
 * Plays one recording in the preview window and adds volume control, snapshots and a switch of the
 * system's sound output. Run switches the output first and then lets the base class open the file
 * and show the window. While the file is being opened, the base class calls WrapVideoSource, which
 * puts a snapshot filter in front of the decoded video. The button, the menu item and F8 all reach
 * TakeSnapshot through OnCommand; it hands the filter a path, and the outcome comes back later in
 * EvQueuedNotifyData.
 */
#include "app/player/recording_player_window.h"

#include <QWidget>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "app/options/app_settings.h"
#include "app/options/output_naming.h"
#include "app/services/feature_variants.h"
#include "app/snapshot/snapshot_sink.h"
#include "codecs/audio/resource_sound.h"
#include "core/os/key_table.h"
#include "core/os/os_utils.h"
#include "core/settings/settings.h"
#include "gui/window/menu.h"
#include "gui/window/message_box.h"

namespace {

const char* const kCaption = "Movra Video Capture Software";
constexpr int kShutterSound = 757;

// The system's default output is the virtual device.
std::string DefaultOutputName() {
  // The system gives the default device as an id, so its name is looked up in the device list. The
  // name is copied before the list is freed, and it stays empty when no entry has that id.
  const int64_t id = LSoundPlayDevice::GetDefaultOutputDeviceID();
  LSoundOutputDeviceRecord* list = nullptr;
  LSoundPlayDevice::EnumerateDevices(&list);
  std::string name;
  for (LSoundOutputDeviceRecord* r = list; r; r = r->next)
    if (int64_t(r->deviceId) == id) name = r->name;
  LSoundDeviceListDeleteAll(list);
  return name;
}

LKey F8Key() {
  LKey key;
  // The virtual key sits in the top byte, where OnKeyDown reads it back with a shift by 24. The
  // modifier bits stay clear, so the menu shows the key alone.
  key.code = uint32_t(100) << 24;
  return key;
}

}  // namespace

int8_t PlayerVolumeDB(int position, bool muted) {
  if (muted) return -48;
  // Position 100 gives 0 dB, 50 gives -24 and 98 gives -0.96, rounded to -1. Position 0 gives -48,
  // the same level as muted.
  const double db = std::round(0.48 * double(position) - 48.0);  // halves away from zero
  return int8_t(std::clamp(db, -127.0, 127.0));
}

// ------------------------------------------------------------ player ---

RecordingPlayerWindow::RecordingPlayerWindow(RecordingPlayerHost* host, const char* path, int64_t durationMs)
    : LVideoPreview(path, durationMs), m_host(host) {}

RecordingPlayerWindow::~RecordingPlayerWindow() = default;

void RecordingPlayerWindow::SwitchOutputDevice() {
  char playthrough[260] = {};
  SettingsGetPlaythroughDevice(playthrough);
  // When this returns, m_outputDevice stays null, and OnDestroy takes that as a sign that there is
  // no playthrough volume to store.
  if (!playthrough[0] || DefaultOutputName() != "Movra Virtual Device") return;
  char warn[16] = {};
  // The default of "1" makes the question appear until the user ticks the suppression box, which
  // stores "0".
  _LUserSettingGetString("Settings", "WarnChangeMacSoundOutputDevice", "1", warn);
  if (warn[0] != '0') {
    LMessageBoxInfo info(nullptr,
                         "If system audio recording is enabled then the sound output device and output volume "
                         "level in the system's sound settings will be temporarily changed.",
                         "Sound Output Device");
    info.showSuppression = true;
    snprintf(info.suppressionText, sizeof(info.suppressionText), "%s", "Do not show this message again.");
    snprintf(info.button1, sizeof(info.button1), "%s", "Continue");
    snprintf(info.button2, sizeof(info.button2), "%s", "Open Sound Settings");
    const int answer = LMessageBox(info);
    if (info.suppressionChecked && !LUserSettingSetString("Settings", "WarnChangeMacSoundOutputDevice", "0")) {
      // The question comes again next time; nothing else depends on it.
    }
    // The answer decides whether the sound settings are opened. The switch below follows in either
    // case.
    if (answer == 2 && !LOpenSoundPreferences()) {
      LMessageBoxInfo missing(nullptr, LSoundPreferencesMissingText(), "Open Sound Settings");
      (void)LMessageBox(missing);
    }
  }
  // The device is kept in a member because OnDestroy reads its volume when the player closes. The
  // stored volume is set before the device becomes the system default, so the switch does not
  // start at some other level.
  m_outputDevice = std::make_unique<LSoundPlayDevice>();
  m_outputDevice->index = LSoundPlayDevice::FindDevice(playthrough);
  int8_t volume = 0;
  if (SettingsGetPlaythroughVolume(&volume)) m_outputDevice->SetVolumeDB(volume);
  m_outputDevice->SetAsSystemDefault();
}

bool RecordingPlayerWindow::Run(LWindow* parent) {
  SwitchOutputDevice();
  return OpenAndRun(parent);
}

void RecordingPlayerWindow::OnCreate() {
  // The base class starts playback and lays out the window here, before the volume button exists,
  // so LayoutControls returns early that time. The layout at the end of this method places the
  // added buttons.
  LVideoPreview::OnCreate();
  const int size = int(4.96f * GetCharWidthPixels() + 0.5f);
  CreateCoolButton(kPlayerVolumeButton);
  if (QWidget* view = GetControlView(kPlayerVolumeButton)) view->setFocusPolicy(Qt::NoFocus);
  SetButtonImageResource(kPlayerVolumeButton, m_volumePopup.IsMuted() ? 784 : 621);
  if (QWidget* view = GetControlView(kPlayerVolumeButton)) view->setToolTip("Show volume control");
  MoveControl(kPlayerVolumeButton, 0, 0, size, size);
  // The snapshot button exists only with this code on, so other methods test its view before using
  // it. The menu item and F8 work without it.
  if (LSplitTestIsCodeOn("Sshb")) {
    CreateCoolButton(kPlayerSnapshotButton);
    if (QWidget* view = GetControlView(kPlayerSnapshotButton)) view->setFocusPolicy(Qt::NoFocus);
    SetButtonImageResource(kPlayerSnapshotButton, 596);
    if (QWidget* view = GetControlView(kPlayerSnapshotButton)) view->setToolTip("Capture a snapshot");
  }
  int width = 0, height = 0;
  GetSize(&width, &height);
  LayoutControls(width, height);
}

void RecordingPlayerWindow::BuildContextMenu() {
  // The base class builds a new menu on each call, also when full screen is toggled, so the
  // snapshot item has to be added again after it.
  LVideoPreview::BuildContextMenu();
  if (!m_contextMenu) return;
  m_contextMenu->AddSeparator();
  m_contextMenu->AddItemWithKey(kPlayerSnapshotItem, "Capture a snapshot", F8Key());
}

void RecordingPlayerWindow::OnDestroy() {
  if (m_outputDevice) {
    const int8_t volume = m_outputDevice->GetVolumeDB();
    SettingsSetPlaythroughVolume(&volume);
  }
  // Ended, not only destroyed: its watch on this window goes with it.
  if (m_volumePopup.IsWindow()) m_volumePopup.EndDialog(kLCommandCancel);
  LVideoPreview::OnDestroy();
}

void RecordingPlayerWindow::LayoutControls(int width, int height) {
  LVideoPreview::LayoutControls(width, height);
  if (!GetControlView(kPlayerVolumeButton)) return;
  // A still image is shown without sound, so it gets no volume button.
  ShowControl(kPlayerVolumeButton, !m_fullScreen && !m_stillImage);
  if (GetControlView(kPlayerSnapshotButton)) ShowControl(kPlayerSnapshotButton, !m_fullScreen);
  if (m_fullScreen) return;
  // Beside the time display, left of it.
  const float chf = GetCharHeightPixels();
  const int size = int(4.96f * GetCharWidthPixels() + 0.5f);
  const int rowHeight = int(3.15f * chf + 0.5f);
  const int top = height - rowHeight + std::max(0, (rowHeight - size) / 2);
  // This repeats the base layout's place for the time display: 13 characters wide plus the right
  // margin. With a width of 1000 and characters 8 wide, timeLeft is 1000 - 104 - 10 = 886; the 40
  // pixel volume button goes to 838 and the snapshot button to 790.
  const int timeLeft = width - 13 * CharWidth() - int(1.25f * GetCharWidthPixels() + 0.5f);
  MoveControl(kPlayerVolumeButton, timeLeft - size - CharWidth(), top, size, size);
  if (GetControlView(kPlayerSnapshotButton))
    MoveControl(kPlayerSnapshotButton, timeLeft - 2 * size - 2 * CharWidth(), top, size, size);
}

LVideoSourcePtr RecordingPlayerWindow::WrapVideoSource(const LVideoSourcePtr& source) {
  auto* filter = new LVideoSnapshotSourceFilter(source, this, &m_flash);
  // The returned pointer owns the filter and this one is borrowed. Restarting the video opens it
  // again and replaces both. Still images are not wrapped, so the pointer stays null for them.
  m_snapshotFilter = filter;
  return LVideoSourcePtr(filter);
}

void RecordingPlayerWindow::TakeSnapshot() {
  // This records that a snapshot was asked for. Whether it was written is known once
  // m_snapshotResult changes from 0.
  m_snapshotRequested = true;
  m_snapshotPath[0] = 0;
  m_snapshotResult = 0;
  const char* extension = SettingsGetSnapshotFormat() == 1 ? ".png" : ".jpg";
  char folder[260] = {};
  if (!SettingsGetFolderForExtension(folder, extension))
    LMessageBoxError(GetHandle(),
                     "Unable to write to the destination folder. Please go to the Options dialog and select correct "
                     "destination folder on the Output page.",
                     kCaption, "OK");
  SettingsMakeOutputFilePath(m_snapshotPath, folder, extension, true);
  if (!m_snapshotPath[0] || !m_snapshotFilter) return;
  m_snapshotFilter->RequestSnapshot(m_snapshotPath);
  // Paused playback delivers no new frames, so a seek to the current position asks for the picture
  // again and brings it through the filter.
  if (!GetController().IsPlaying()) GetController().Seek(GetTimeline().GetPosition());
  if (!m_fullScreen && m_host) m_host->OnSnapshotTaken(m_snapshotPath, true);
  (void)m_shutter.Play(kShutterSound);
}

void RecordingPlayerWindow::EvQueuedNotifyData(unsigned int code, const void* data, unsigned long length) {
  (void)data, (void)length;
  if (code == kSnapshotSavedNotify || code == kSnapshotFailedNotify) m_snapshotResult = code;
  if (code == kSnapshotFailedNotify) LMessageBoxError(GetHandle(), "Snapshot Failed", kCaption, "OK");
}

void RecordingPlayerWindow::ApplyVolume(bool muted) {
  GetController().SetVolume(PlayerVolumeDB(m_volumePopup.GetVolume(), muted));
}

void RecordingPlayerWindow::ShowVolumePopup() {
  if (volumePopupHook) {
    volumePopupHook(m_volumePopup);
    return;
  }
  if (m_volumePopup.IsWindow()) return;
  // Above the volume button, kept inside the player's window.
  int width = 0, height = 0;
  m_volumePopup.GetPreferredSize(&width, &height);
  QWidget* button = GetControlView(kPlayerVolumeButton);
  QWidget* top = GetHandle() ? GetHandle()->window() : nullptr;
  if (!button || !top) return;
  const QPoint at = button->mapToGlobal(QPoint(0, 0));
  // The right edge is limited first and the left edge last, so a popup wider than the window
  // starts at its left edge. With a window from 100 to 899 and a popup 60 wide, a button at 880
  // gives 839.
  const int x = std::max(top->geometry().left(), std::min(at.x(), top->geometry().right() - width));
  (void)m_volumePopup.Open(this, x, at.y() - height);
}

void RecordingPlayerWindow::OnCommand(uint32_t command, uint32_t detail) {
  switch (command) {
    case kPlayerVolumeButton:
      ShowVolumePopup();
      return;
    case kPlayerVolumeMute:
    case kPlayerVolumeSlider:
      // The popup has taken the change (a volume of 0 mutes, any other
      // gives the sound back); the button shows the muted state.
      ApplyVolume(m_volumePopup.IsMuted());
      SetButtonImageResource(kPlayerVolumeButton, m_volumePopup.IsMuted() ? 784 : 621);
      return;
    case kPlayerSnapshotButton:
    case kPlayerSnapshotItem:
      TakeSnapshot();
      return;
    case kPreviewFullScreen:
      // The base class has not flipped m_fullScreen yet, so its old value is the new visibility:
      // false on the way in, true on the way out.
      ShowControl(kPlayerVolumeButton, m_fullScreen);
      LVideoPreview::OnCommand(command, detail);
      return;
    case kPreviewLeaveFullScreen:
      ShowControl(kPlayerVolumeButton, true);
      LVideoPreview::OnCommand(command, detail);
      return;
    default:
      LVideoPreview::OnCommand(command, detail);
  }
}

bool RecordingPlayerWindow::OnKeyDown(LKey key) {
  const uint32_t vk = (key.code >> 24) & 0xFF;
  const uint32_t modifiers = key.code & (kLKeyCommand | kLKeyOption | kLKeyControl);
  // Return plays or pauses here (the preview swallows it).
  if (vk == kLVirtualKeyReturn && modifiers == 0) {
    OnCommand(kPreviewPlayPause, 0);
    return true;
  }
  if (LVideoPreview::OnKeyDown(key)) return true;
  // The base class returns false for this key even when the video cannot be sought, so F8 still
  // takes a snapshot there.
  if (vk == 100 && modifiers == 0) {
    OnCommand(kPlayerSnapshotItem, 0);
    return true;
  }
  return false;
}
