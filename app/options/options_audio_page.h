// The "Audio" page of the Options sheet: the microphone, the computer's own
// sound through the virtual device (or both, mixed), play-through, noise
// reduction, the tones and the no-audio warning. OK always turns sound
// recording on.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "app/options/options_page.h"

class MovraOptionsHost;
struct OptionsSharedState;

class OptionsAudioPage : public OptionsPage {
 public:
  enum : int32_t {
    kIntro = 34602,
    kMicrophone = 34605,
    kMicrophoneList = 34606,
    kMixer = 34607,
    kSpeakers = 34609,
    kSpeakersList = 34610,
    kRemoveDriver = 34611,
    kPlaythrough = 34614,
    kPlaythroughList = 34615,
    kNoiseReduction = 34617,
    kDeviceAudio = 34619,
    kToneGroup = 34620,
    kRecordTone = 34621,
    kStoppedTone = 34622,
    kIntervalTone = 34624,
    kIntervalSeconds = 34625,
    kNotifyCamAudio = 34627,
  };
  OptionsAudioPage(bool* changed, MovraOptionsHost* host, OptionsSharedState* shared)
      : m_changed(changed), m_host(host), m_shared(shared) {
    helpTopic = "audio";
  }
  void OnCreate() override;
  bool OnOK() override;
  bool OnCancel() override;
  void UpdateControls() override;
  void OnCommand(uint32_t command, uint32_t detail) override;

  // The moniker the microphone and speaker choices give.
  std::string ComposeMoniker() const;
  // Tests stand in for the virtual device's installation state and its
  // removal.
  std::function<bool()> isVirtualDeviceInstalled;
  std::function<void()> removeVirtualDevice;

 private:
  bool VirtualDeviceInstalled() const;
  bool m_ready = false;
  bool* m_changed;
  MovraOptionsHost* m_host;
  OptionsSharedState* m_shared;
  std::vector<std::string> m_uids;  // of the microphone entries
};
LDialogGenData OptionsAudioPageGenData();
