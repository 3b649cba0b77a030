/*
 * Turns a format record into the state of three dialog controls and back. Init or RestoreDefaults
 * sets the controls, the user changes them, and OK checks them on a copy before it touches the
 * caller's record and then the settings section. The record is held by reference and has to
 * outlive the object.
 */
#include "codecs/audio/raw_options.h"

#include <cstdlib>

#include "core/settings/settings.h"

namespace {

constexpr int kChannelCounts[] = {0, 1, 2, 6, 8};  // by item; 0 is "Match Source"
constexpr int kMinimumRate = 6000;
constexpr int kMaximumRate = 196000;

}  // namespace

LRawEncoderOptions::LRawEncoderOptions(RawAudioFormat& format, bool vox) : m_format(format), m_vox(vox) {}

const std::vector<std::string>& LRawEncoderOptions::GetRateItems() {
  static const std::vector<std::string> items = {"Match Source", "6000 Hz",  "8000 Hz",  "11025 Hz",  "16000 Hz",
                                                 "22050 Hz",     "24000 Hz", "32000 Hz", "44100 Hz",  "48000 Hz",
                                                 "64000 Hz",     "88200 Hz", "96000 Hz", "176400 Hz", "192000 Hz"};
  return items;
}

const std::vector<std::string>& LRawEncoderOptions::GetChannelItems() {
  static const std::vector<std::string> items = {"Match Source", "Mono", "Stereo", "5.1", "7.1"};
  return items;
}

void LRawEncoderOptions::Init() {
  codec = m_format.Codec >= 0 && m_format.Codec < LRawCodecCount ? m_format.Codec : 0;
  rateText = m_format.MatchSourceSampleRate || m_format.SampleRate == 0 ? "Match Source"
                                                                        : std::to_string(m_format.SampleRate) + " Hz";
  // Stereo stands when no item has the record's count, such as 4 channels.
  channelItem = 2;
  if (m_format.MatchSourceChannels) {
    channelItem = 0;
  } else {
    for (int i = 1; i < 5; i++)
      if (kChannelCounts[i] == m_format.Channels) channelItem = i;
  }
}

// Only the controls change here; the record keeps its values until OK.
void LRawEncoderOptions::RestoreDefaults() {
  codec = m_vox ? LRawCodecDialogic : LRawCodecS16LE;
  rateText = "Match Source";
  channelItem = m_vox ? 2 : 0;
}

bool LRawEncoderOptions::OK(std::string& error) {
  RawAudioFormat f = m_format;
  f.Codec = codec;
  if (rateText == "Match Source") {
    f.MatchSourceSampleRate = true;
  } else {
    // The digits before " Hz"; a text without digits is 0: match the source.
    const int rate = atoi(rateText.substr(0, rateText.find(" Hz")).c_str());
    // Without a number the rate becomes 0, which Init shows as "Match Source" again.
    f.SampleRate = rate;
    f.MatchSourceSampleRate = rate == 0;
    if (rate != 0 && (rate < kMinimumRate || rate > kMaximumRate)) {
      error = "Please select a sample rate between 6000 and 196000.";
      return false;
    }
  }
  f.MatchSourceChannels = channelItem == 0;
  // With item 0 the record keeps its old count beside the flag.
  if (channelItem > 0 && channelItem < 5) f.Channels = uchar(kChannelCounts[channelItem]);
  m_format = f;
  const char* section = GetSection();
  bool stored = LUserSettingSetInt(section, "SampleRate", f.SampleRate);
  // stored stands on the right of &&, so the remaining values are written even after one has
  // failed. A count of 0 goes into the section as 1, while the record keeps it.
  stored = LUserSettingSetInt(section, "Channels", f.Channels == 0 ? 1 : f.Channels) && stored;
  stored = LUserSettingSetInt(section, "Codec", f.Codec) && stored;
  stored = LUserSettingSetString(section, "MatchSourceChannels", f.MatchSourceChannels ? "1" : "0") && stored;
  stored = LUserSettingSetString(section, "MatchSourceSampleRate", f.MatchSourceSampleRate ? "1" : "0") && stored;
  // The record holds the choice for this file even when the store cannot
  // be written.
  (void)stored;
  return true;
}
