// The Audio page of the Options sheet.
#include "app/options/options_audio_page.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "app/options/app_settings.h"
#include "app/options/options_dialog.h"
#include "app/services/feature_variants.h"
#include "core/os/os_utils.h"
#include "core/settings/settings.h"
#include "gui/window/message_box.h"
#include "media/sound/sound_device.h"
#include "media/sound/sound_selection.h"
#include "media/sound/vad_server.h"
#include "media/video/capture_moniker.h"

namespace {

using A = OptionsAudioPage;

// Rows are placed from top to bottom, Next moving on to the following one. The ids from kIntro to
// kNoiseReduction are shown and hidden as one range by UpdateControls, so a new control in that
// range follows the same switch.
void CreateAudioControls(LWindow* w, unsigned, unsigned, int) {
  OptionsRows rows(w);
  rows.Label(A::kIntro, "To record audio, select from the options below.");
  rows.Next(1.2f);
  rows.Check(A::kMicrophone, "Microphone", 0, 150);
  rows.PullDown(A::kMicrophoneList, 160, 300);
  rows.Button(A::kMixer, "System Mixer...", 470, 140);
  rows.Next();
  rows.Check(A::kSpeakers, "Speakers", 0, 150);
  rows.PullDown(A::kSpeakersList, 160, 300);
  rows.Button(A::kRemoveDriver, "Remove Driver...", 470, 140);
  rows.Next();
  rows.Check(A::kPlaythrough, "Play through device", 20, 140);
  rows.PullDown(A::kPlaythroughList, 160, 300);
  rows.Next();
  rows.Check(A::kNoiseReduction, "Automatic background noise reduction");
  rows.Next();
  // Shown in place of the rows above when a device brings its own sound.
  OptionsRows top(w);
  top.Label(A::kDeviceAudio, "Recording audio from input device");
  rows.Next(0.3f);
  rows.Group(A::kToneGroup, "Tone", 3);
  rows.Check(A::kRecordTone, "Sound record tone when recording starts");
  rows.Next();
  rows.Check(A::kStoppedTone, "Sound stopped tone when recording stops");
  rows.Next();
  rows.Check(A::kIntervalTone, "Sound record tone every (seconds):", 0, 300);
  rows.Number(A::kIntervalSeconds, 310, 90);
  rows.Next();
  rows.EndGroup();
  rows.Check(A::kNotifyCamAudio, "Show a warning message if the capture device has no audio");
}

// The mode comes from the sheet's shared state when there is one, so a choice not yet stored
// counts; the device moniker comes from the settings in either case. Any mode but 4, or an empty
// moniker, gives false without asking about the device.
bool DeviceBringsSound(const OptionsSharedState* shared) {
  const int mode = shared ? shared->captureMode : SettingsGetCaptureMode();
  if (mode != 4) return false;
  char moniker[260] = {};
  _LUserSettingGetString("Settings", "CaptureDevice", "", moniker);
  return moniker[0] && LIsMuxedCaptureDevice(moniker);
}

}  // namespace

LDialogGenData OptionsAudioPageGenData() { return LDialogGenData("Audio", 660, 326, CreateAudioControls, true); }

// The function set from outside takes the place of the real check when present.
bool OptionsAudioPage::VirtualDeviceInstalled() const {
  return isVirtualDeviceInstalled ? isVirtualDeviceInstalled() : IsVirtualAudioDeviceInstalled();
}

void OptionsAudioPage::OnCreate() {
  LSoundCaptureDevice stored;
  stored.LoadSetting("Settings", "SoundMoniker");
  LSoundMixerSelection selection;
  selection.ParseText(stored.GetMoniker());
  // The microphone of the stored moniker: its single device, or the mixer's
  // device entry.
  const char* wanted = stored.IsMixer() ? selection.name : stored.GetMoniker();
  int chosen = -1;
  // Names and uids are appended together, so a position in the pull-down is also the index into
  // m_uids; ComposeMoniker relies on that. The size before the push is the index of the entry
  // being added.
  for (const auto& [name, uid] : LSoundCaptureDeviceChoices()) {
    AddPullDownListItem(kMicrophoneList, name.c_str());
    if (uid == wanted || name == wanted) chosen = int(m_uids.size());
    m_uids.push_back(uid);
  }
  // chosen is still -1 when the stored microphone is not among the choices; the first one is then
  // selected.
  if (!m_uids.empty()) SelectPullDownListItem(kMicrophoneList, std::max(chosen, 0));
  if (VirtualDeviceInstalled()) {
    AddPullDownListItem(kSpeakersList, kLSoundVirtualDeviceName);
    SelectPullDownListItem(kSpeakersList, 0);
  }
  SetCheck(kPlaythrough, SettingsGetPlaythrough());
  LSoundOutputDeviceRecord* outputs = nullptr;
  LSoundPlayDevice::EnumerateDevices(&outputs);
  // The virtual device is left out here, as it is offered as the speakers' source instead.
  for (LSoundOutputDeviceRecord* r = outputs; r; r = r->next)
    if (strcmp(r->name, kLSoundVirtualDeviceName) != 0) AddPullDownListItem(kPlaythroughList, r->name);
  // The records are released only after their names have gone into the list.
  LSoundDeviceListDeleteAll(outputs);
  char device[260];
  SettingsGetPlaythroughDevice(device);
  const int playthrough = FindPullDownListItem(kPlaythroughList, device);
  // A stored device that is no longer found falls back to the first entry, and an empty list gets
  // no selection.
  if (GetPullDownListCount(kPlaythroughList) > 0) SelectPullDownListItem(kPlaythroughList, std::max(playthrough, 0));
  CheckFromKey(kMicrophone, "CaptureSoundFromMic", true);
  CheckFromKey(kSpeakers, "CaptureSoundFromSpeakers", false);
  // OnOK asks the same question before storing, so the hidden box never overwrites the setting.
  if (SplitTestNotifyCamAudio())
    CheckFromKey(kNotifyCamAudio, "NotifyCamAudio", true);
  else
    ShowControl(kNotifyCamAudio, false);
  // Until this point UpdateControls returns at once, because m_uids and the lists it depends on
  // are still being filled.
  m_ready = true;
  CheckFromKey(kNoiseReduction, "NoiseReduction", false);
  CheckFromKey(kRecordTone, "RecordTone", true);
  CheckFromKey(kStoppedTone, "StoppedTone", true);
  CheckFromKey(kIntervalTone, "IntervalTone", false);
  // The limits are set before the value. With nothing stored the interval starts at 30 seconds.
  SetInputUpDownRange(kIntervalSeconds, 1, 3600, 1);
  SetInputUpDownValue(kIntervalSeconds, LUserSettingGetInt("Settings", "IntervalSecs", 30));
  UpdateControls();
}

// Builds the moniker from the controls as they stand, without storing it. An index outside m_uids,
// such as -1 for no selection, gives an empty uid, and the microphone then counts as off even if
// its box is ticked. The result is a std::string, so it outlives the local moniker.
std::string OptionsAudioPage::ComposeMoniker() const {
  const int index = GetPullDownListSelection(kMicrophoneList);
  const char* uid = index >= 0 && index < int(m_uids.size()) ? m_uids[size_t(index)].c_str() : "";
  LSoundCaptureDevice moniker;
  LSoundCaptureComposeSelection(uid, true, GetCheck(kMicrophone) && uid[0], GetCheck(kSpeakers), &moniker);
  return moniker.GetMoniker();
}

void OptionsAudioPage::UpdateControls() {
  if (!m_ready) return;
  const bool fromDevice = DeviceBringsSound(m_shared);
  // Shows or hides the whole range first. The lines further down hide the virtual device's
  // controls again, so they must come after this loop.
  for (int32_t id = kIntro; id <= kNoiseReduction; id++) ShowControl(id, !fromDevice);
  ShowControl(kDeviceAudio, fromDevice);
  if (fromDevice) {
    char text[400];
    // Falls back to a general wording when there is no shared state or it holds no device name.
    const char* name = m_shared && m_shared->deviceName[0] ? m_shared->deviceName : "input device";
    snprintf(text, sizeof text, "Recording audio from %s", name);
    SetControlText(kDeviceAudio, text);
    return;
  }
  const bool installed = VirtualDeviceInstalled();
  const bool microphones = !m_uids.empty();
  ShowControl(kSpeakersList, installed);
  ShowControl(kPlaythrough, installed);
  ShowControl(kPlaythroughList, installed);
  if (installed) {
    const bool speakers = GetCheck(kSpeakers);
    EnableControl(kSpeakersList, speakers);
    EnableControl(kPlaythrough, speakers);
    EnableControl(kPlaythroughList, speakers);
  }
  // Without a microphone the box is cleared as well as disabled, so that OnOK does not store it as
  // on.
  if (!microphones) SetCheck(kMicrophone, false);
  EnableControl(kMicrophone, microphones);
  EnableControl(kMixer, microphones && GetCheck(kMicrophone));
  EnableControl(kMicrophoneList, microphones && GetCheck(kMicrophone));
  EnableControl(kSpeakers, installed);
  EnableControl(kRemoveDriver, installed);
  EnableControl(kIntervalSeconds, GetCheck(kIntervalTone));
}

void OptionsAudioPage::OnCommand(uint32_t command, uint32_t detail) {
  switch (command) {
    case kMixer:
      if (!LOpenSoundPreferences()) Inform(LSoundPreferencesMissingText(), "System Mixer");
      break;
    case kRemoveDriver: {
      // Cancel leaves before anything is removed or stored.
      if (!Ask("Movra's virtual audio device driver will be removed. You will need to restart the computer to "
               "complete the process. Continue removal?",
               "Virtual Audio Device Removal", "Continue", "Cancel"))
        break;
      if (removeVirtualDevice)
        removeVirtualDevice();
      else
        (void)UninstallVirtualAudioDeviceAsAdministrator();  // the outcome is logged
      SettingsSetWarnChangeMacSoundOutputDevice(true);
      // Unticked before ComposeMoniker runs below, so that the new moniker no longer includes the
      // speakers.
      SetCheck(kSpeakers, false);
      SettingsWriteFlag("Settings", "CaptureSoundFromSpeakers", false);
      LSoundCaptureDevice stored;
      stored.LoadSetting("Settings", "SoundMoniker");
      const std::string now = ComposeMoniker();
      // Stored here rather than in OnOK, so the settings fit the removal even if the sheet is then
      // cancelled. m_changed may be null and is set only when the moniker really differs.
      if (now != stored.GetMoniker()) {
        SettingsStoreText("Settings", "SoundMoniker", now.c_str());
        if (m_changed) *m_changed = true;
      }
      break;
    }
    case kPlaythrough:
      // Warns when the box is being ticked, not when it is cleared, and only while the warning is
      // still wanted.
      if (GetCheck(kPlaythrough) && SettingsGetWarnPlaythroughFeedback()) {
        // Only the message box can set this. With seeNotice in its place it stays false and the
        // warning remains on.
        bool ticked = false;
        if (seeNotice)
          seeNotice(
              "It is recommended to use an earphone in order to prevent audio feedback when enabling play "
              "through during system audio recording.");
        else
          LMessageBoxDontShowAgain(GetHandle(),
                                   "It is recommended to use an earphone in order to prevent audio feedback when "
                                   "enabling play through during system audio recording.",
                                   "Play Through Enabled", "Do not show this message again.", &ticked, "Continue");
        if (ticked) SettingsSetWarnPlaythroughFeedback(false);
      }
      break;
    default:
      LPropertyPage::OnCommand(command, detail);
      break;
  }
  // Reached by every case, including those left early, since a tick on one box can enable or
  // disable others.
  UpdateControls();
}

bool OptionsAudioPage::OnOK() {
  StoreCheck(kNoiseReduction, "NoiseReduction");
  // Read before CaptureSound is written as "1" below; afterwards the old value would be lost and
  // the change could not be reported.
  if (SettingsReadFlagDefaultOn("Settings", "CaptureSound") == false && m_changed) *m_changed = true;
  LSoundCaptureDevice stored;
  stored.LoadSetting("Settings", "SoundMoniker");
  const std::string moniker = ComposeMoniker();
  // Compared with the stored text first, so an OK without a new choice neither rewrites the
  // moniker nor reports a change.
  if (moniker != stored.GetMoniker()) {
    SettingsStoreText("Settings", "SoundMoniker", moniker.c_str());
    if (m_changed) *m_changed = true;
  }
  SettingsStoreText("Settings", "CaptureSound", "1");
  SettingsStoreText("Settings", "CaptureSoundFromMouseClicks", "0");
  StoreCheck(kMicrophone, "CaptureSoundFromMic");
  StoreCheck(kSpeakers, "CaptureSoundFromSpeakers");
  StoreCheck(kPlaythrough, "Playthrough");
  char device[260] = {};
  GetPullDownListSelectedText(kPlaythroughList, device);
  // An empty text, as when the list has no entries, keeps the device stored earlier.
  if (device[0]) SettingsSetPlaythroughDevice(device);
  StoreCheck(kRecordTone, "RecordTone");
  StoreCheck(kStoppedTone, "StoppedTone");
  StoreCheck(kIntervalTone, "IntervalTone");
  // The seconds are stored only while the box is ticked; a number edited and then switched off is
  // dropped.
  if (GetCheck(kIntervalTone)) SettingsStoreInt("Settings", "IntervalSecs", GetInputUpDownValue(kIntervalSeconds));
  if (SplitTestNotifyCamAudio()) StoreCheck(kNotifyCamAudio, "NotifyCamAudio");
  if (m_host) m_host->SetSoundEnabled(true);
  return true;
}

// Writes nothing, so the stored settings stay as they are, including what a driver removal has
// already written.
bool OptionsAudioPage::OnCancel() {
  HideTip();
  return true;
}
