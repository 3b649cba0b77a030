// What the raw and voice file format dialogs show and accept, apart from
// their window: the items of the three choices, the selections a format
// record gives, and the checks and stores of OK.
#pragma once

#include <string>
#include <vector>

#include "codecs/audio/raw_file.h"

class LRawEncoderOptions {
 public:
  // vox: the "Vox Encoder Options" dialog of section "VoxAudio", else the
  // "Raw Encoder Options" dialog of "RawAudio". The record is the caller's.
  LRawEncoderOptions(RawAudioFormat& format, bool vox);

  const char* GetTitle() const { return m_vox ? "Vox Encoder Options" : "Raw Encoder Options"; }
  const char* GetSection() const { return m_vox ? "VoxAudio" : "RawAudio"; }
  static const std::vector<std::string>& GetRateItems();
  static const std::vector<std::string>& GetChannelItems();

  // The state of the three controls.
  int codec = 0;
  std::string rateText;  // "Match Source" or the typed text
  int channelItem = 0;   // index into GetChannelItems

  // Fills the controls from the record.
  void Init();
  void RestoreDefaults();
  // Checks the controls and stores them in the record and the section.
  // False (nothing stored, the record unchanged) with the message of a
  // refused rate in error.
  bool OK(std::string& error);

 private:
  RawAudioFormat& m_format;
  bool m_vox;
};
