// The container encoder dialogs: one class over the VIDEO_ and AUDIO_ keys,
// a subclass per container with its title, codecs and two flags.
#include <cstdio>
#include <cstring>
#include <iterator>
#include <vector>

#include "app/options/encoder_dialogs.h"

namespace {

using C = ContainerEncodingSettingsDialog;

// Places the controls at fixed positions in the 800 by 347 area that DoModal also asks for, so the
// two sizes must change together. Labels that OnCreate may disable have named ids; the other
// labels have plain numbers because no later code here touches them.
void CreateContainerControls(LWindow* w, unsigned, unsigned, int withNativeWindow) {
  const EncoderDialogRow row;
  w->CreateGroupBoxAt(101, "Video", 0, 10, 8, 780, 144);
  row.List(w, C::kVideoCompressor, C::kVideoCompressorLabel, "Compressor:", 32);
  row.Combo(w, C::kVideoQuality, 105, "Video Quality/Bitrate:", 62);
  row.List(w, C::kVfrMin, C::kVfrMinLabel, "Minimum VFR Frame Rate:", 92);
  w->CreateCheckBoxAt(C::kKeyFrameCheck, "Maximum key frame interval (frames):", 30, 122, 362, 21);
  w->CreateInputUpDownAt(C::kKeyFrameField, LTextInputFlags{}, 400, 122, 120);
  w->CreateGroupBoxAt(114, "Audio", 0, 10, 158, 780, 114);
  row.List(w, C::kAudioCompressor, C::kAudioCompressorLabel, "Compressor:", 182);
  row.List(w, C::kChannels, 118, "Preferred Channel Numbers:", 212);
  row.Combo(w, C::kAudioQuality, 120, "Audio Quality/Bitrate:", 242);
  if (withNativeWindow) EncoderDialogCreateButtons(w, 800, 347, 0);
}

// Both tables fall, and OnCreate puts the high one first, so the joined list runs from 80000 down
// to 500. Containers that clear m_highBitrates get the four low rates only.
const int kHighBitrates[] = {80000, 40000, 25000, 10000};
const int kLowBitrates[] = {5000, 2000, 1000, 500};
const int kVfrRates[] = {1, 5, 10, 20};

struct ChannelItem {
  const char* text;
  int channels;
};
// The data value 0 marks the item that keeps the channels of the input. It must stay first,
// because BuildChannelList selects it as item 0 and OnOK recognises it by that position, not by
// its value.
const ChannelItem kChannelItems[] = {{"Same as input", 0},    {"8 (7.1 channels)", 8}, {"7 (6.1 channels)", 7},
                                     {"6 (5.1 channels)", 6}, {"5 (4.1 channels)", 5}, {"4 (3.1 channels)", 4},
                                     {"3 (2.1 channels)", 3}, {"2 (stereo)", 2},       {"1 (mono)", 1}};

}  // namespace

// The frame rate flag starts from the settings, and a subclass constructor may set it to true
// afterwards. The codec lists are also filled in the subclass constructors, which is early enough
// because OnCreate reads them only when the dialog runs.
ContainerEncodingSettingsDialog::ContainerEncodingSettingsDialog(VideoOutputSettings& settings, const char* title)
    : m_s(settings), m_title(title), m_vfrAllowed(!settings.RequiresFixedFrameRate()) {}

bool ContainerEncodingSettingsDialog::DoModal(LWindow* parent) {
  return RunDialog(parent, "", 800, 347, CreateContainerControls);
}

void ContainerEncodingSettingsDialog::OnCreate() {
  SetTitle(m_title);
  for (int32_t codec : m_videoCodecs)
    AddPullDownListItemWithData(kVideoCompressor, EncoderCodecName(codec), uint32_t(codec));
  // With a single codec there is nothing to choose. The item is still in the list and ShowRecord
  // selects it, so OnOK reads the codec from a disabled list in the same way.
  if (GetPullDownListCount(kVideoCompressor) <= 1) {
    EnableControl(kVideoCompressor, false);
    EnableControl(kVideoCompressorLabel, false);
  }
  SetPullDownListCommand(kVideoCompressor, kCmdVideoCodec);
  SetComboBoxNumeric(kVideoQuality);
  std::vector<int> videoRates;
  if (m_highBitrates) videoRates.assign(std::begin(kHighBitrates), std::end(kHighBitrates));
  videoRates.insert(videoRates.end(), std::begin(kLowBitrates), std::end(kLowBitrates));
  AddEncoderQualityItems(*this, kVideoQuality, videoRates.data(), int(videoRates.size()));
  SetKillFocusCommand(kVideoQuality, kCmdVideoQualityLeft);
  AddNumberItems(*this, kVfrMin, false, kVfrRates, int(std::size(kVfrRates)));
  SelectPullDownListItem(kVfrMin, 0);
  if (!m_vfrAllowed) {
    EnableControl(kVfrMin, false);
    EnableControl(kVfrMinLabel, false);
  }
  for (int32_t codec : m_audioCodecs)
    AddPullDownListItemWithData(kAudioCompressor, EncoderCodecName(codec), uint32_t(codec));
  if (GetPullDownListCount(kAudioCompressor) <= 1) {
    EnableControl(kAudioCompressor, false);
    EnableControl(kAudioCompressorLabel, false);
  }
  SetPullDownListCommand(kAudioCompressor, kCmdAudioCodec);
  SetComboBoxNumeric(kAudioQuality);
  // The bit rates offered follow the codec stored when the dialog opens.
  static const int aacRates[] = {192, 128, 96, 64};
  // The only rate listed is also the highest that OnOK accepts for Vorbis.
  static const int vorbisRates[] = {64};
  static const int otherRates[] = {320, 192, 128, 96, 64};
  if (m_s.audioCodec == kLCodecAAC)
    AddEncoderQualityItems(*this, kAudioQuality, aacRates, int(std::size(aacRates)));
  else if (m_s.audioCodec == kLCodecVorbis)
    AddEncoderQualityItems(*this, kAudioQuality, vorbisRates, int(std::size(vorbisRates)));
  else
    AddEncoderQualityItems(*this, kAudioQuality, otherRates, int(std::size(otherRates)));
  SetKillFocusCommand(kAudioQuality, kCmdAudioQualityLeft);
  SetInputUpDownRange(kKeyFrameField, 1, 30000, 1);
  // The stored values are shown last because ShowRecord searches the lists filled above; with an
  // empty list it would find no item to select.
  ShowRecord();
  FinishInit(nullptr, 0);
}

// Returns 0 when nothing is selected, so callers can compare the result with codec ids without
// testing for an empty list first.
int32_t ContainerEncodingSettingsDialog::SelectedCodec(int32_t list) const {
  const int item = GetPullDownListSelection(list);
  return item < 0 ? 0 : int32_t(uint32_t(GetPullDownListItemData(list, item)));
}

// A codec the container does not offer selects item 0, so the first entry of each codec list is
// its default. A stored H265 without the HEVC encoder opens as H264, and OK then stores H264.
void ContainerEncodingSettingsDialog::SelectCodec(int32_t list, int32_t codec) {
  const int item = FindPullDownListItemWithData(list, uint32_t(codec));
  SelectPullDownListItem(list, item >= 0 ? item : 0);
}

void ContainerEncodingSettingsDialog::ShowRecord() {
  SelectCodec(kVideoCompressor, m_s.videoCodec);
  SelectCodec(kAudioCompressor, m_s.audioCodec);
  BuildChannelList(m_s.audioCodec, m_s.channelCount, m_s.keepChannels);
  // Lowers the stored rate before it is shown, so that a rate over the limit does not make OnOK
  // refuse a dialog nobody has edited: 128 for Vorbis becomes 64. Compared as unsigned, a negative
  // rate counts as huge and is lowered as well.
  if (m_s.audioCodec == kLCodecVorbis && uint32_t(m_s.audioRate.bitrate) > 64) m_s.audioRate.bitrate = 64;
  if (m_s.audioCodec == kLCodecAAC && uint32_t(m_s.audioRate.bitrate) > 256) m_s.audioRate.bitrate = 256;
  ShowEncoderQuality(*this, kVideoQuality, m_s.videoRate);
  ShowEncoderQuality(*this, kAudioQuality, m_s.audioRate);
  SetCheck(kKeyFrameCheck, m_s.videoRate.useKeyFrameInterval);
  SetInputUpDownValue(kKeyFrameField, m_s.videoRate.keyFrameInterval);
  // The fraction is cut off before the search, so 5.9 finds the item for 5. A rate with no item,
  // such as 7, selects the first one.
  const int vfr = FindPullDownListItemWithData(kVfrMin, uint32_t(int(m_s.videoRate.minFrameRate)));
  SelectPullDownListItem(kVfrMin, vfr >= 0 ? vfr : 0);
}

// Refills the list for one codec and then selects the stored count. MP3 and Vorbis get stereo and
// mono only, with no item for the input's channels, so keep has no effect there and an unlisted
// count such as 6 falls back to item 0, stereo.
void ContainerEncodingSettingsDialog::BuildChannelList(int32_t audioCodec, int channels, bool keep) {
  DeleteAllPullDownListItems(kChannels);
  int fallback = 2;
  if (audioCodec == kLCodecMP3 || audioCodec == kLCodecVorbis) {
    AddPullDownListItemWithData(kChannels, "2 (stereo)", 2);
    AddPullDownListItemWithData(kChannels, "1 (mono)", 1);
    fallback = 0;
  } else {
    for (const ChannelItem& item : kChannelItems) {
      // Leaving out 8 and 7 gives AAC seven of the nine items.
      if (audioCodec == kLCodecAAC && (item.channels == 8 || item.channels == 7)) continue;
      AddPullDownListItemWithData(kChannels, item.text, uint32_t(item.channels));
    }
    if (keep) {
      SelectPullDownListItem(kChannels, 0);
      return;
    }
  }
  const int item = FindPullDownListItemWithData(kChannels, uint32_t(channels));
  SelectPullDownListItem(kChannels, item >= 0 ? item : fallback);
}

// Decides by the text shown in the list, not by the codec id, so H264 and H265 have the row while
// FLV1 does not. Changing a codec's display name can therefore change which controls show and what
// OnOK stores.
bool ContainerEncodingSettingsDialog::KeyFrameRowShown() const {
  char text[260] = {};
  GetPullDownListSelectedText(kVideoCompressor, text);
  return strstr(text, "H26") != nullptr;
}

void ContainerEncodingSettingsDialog::UpdateControls() {
  const bool shown = KeyFrameRowShown();
  ShowControl(kKeyFrameCheck, shown);
  ShowControl(kKeyFrameField, shown);
  if (shown) EnableControl(kKeyFrameField, GetCheck(kKeyFrameCheck));
}

void ContainerEncodingSettingsDialog::OnCommand(uint32_t command, uint32_t detail) {
  switch (command) {
    case kKeyFrameCheck:
      // The field has to be enabled before it is given the focus on the next line.
      UpdateControls();
      if (GetCheck(kKeyFrameCheck)) SetControlFocus(kKeyFrameText);
      return;
    case kCmdAudioCodec: {
      const int32_t codec = SelectedCodec(kAudioCompressor);
      // A newly chosen codec starts at the input's own channels, or at stereo for MP3; the earlier
      // channel choice is dropped. Vorbis also passes true here, but its list has no such item and
      // stereo is selected.
      BuildChannelList(codec, 2, codec != kLCodecMP3);
      break;
    }
    case kCmdVideoQualityLeft:
    case kCmdAudioQualityLeft: {
      const int32_t combo = command == kCmdVideoQualityLeft ? kVideoQuality : kAudioQuality;
      char text[260] = {};
      GetComboBoxText(combo, text);
      // Only a text made of digits gets the unit: 8000 becomes 8000 kbps. Leaving the box again
      // changes nothing, because the space and letters fail the test, and so do quality names. An
      // empty box is left empty.
      if (text[0] && strspn(text, "0123456789") == strlen(text)) {
        strncat(text, " kbps", sizeof(text) - strlen(text) - 1);
        SetComboBoxText(combo, text);
      }
      break;
    }
    default:
      break;
  }
  LWindow::OnCommand(command, detail);
}

// Reads the controls into m_s while it checks them, so a refusal can come after some fields are
// already stored. Returning false refuses the OK, and the next attempt reads every shown control
// again.
bool ContainerEncodingSettingsDialog::OnOK() {
  // The key-frame row is read only while it shows: a hidden row keeps the
  // stored interval, whatever it is.
  if (KeyFrameRowShown()) {
    m_s.videoRate.useKeyFrameInterval = GetCheck(kKeyFrameCheck);
    if (m_s.videoRate.useKeyFrameInterval) {
      char text[260] = {};
      GetEditText(kKeyFrameText, text);
      // Text that does not start with a number reads as 0 and is refused like a typed 0. After the
      // message the field goes back to the last stored interval.
      const int interval = atoi(text);
      if (interval < 1) {
        char message[260];
        snprintf(message, sizeof(message), "Key frame interval %i is invalid. It must be 1 or higher.", interval);
        Refuse(kKeyFrameText, message);
        SetInputUpDownValue(kKeyFrameField, m_s.videoRate.keyFrameInterval);
        return false;
      }
      m_s.videoRate.keyFrameInterval = interval;
    }
  }
  m_s.videoCodec = SelectedCodec(kVideoCompressor);
  m_s.audioCodec = SelectedCodec(kAudioCompressor);
  const int videoBitrate = ReadEncoderQuality(*this, kVideoQuality, m_s.videoRate);
  // While the quality scale is in use the number returned is not stored, so the earlier bit rate
  // is kept.
  if (!m_s.videoRate.useQualityScale) m_s.videoRate.bitrate = videoBitrate;
  const int audioBitrate = ReadEncoderQuality(*this, kAudioQuality, m_s.audioRate);
  if (!m_s.audioRate.useQualityScale) m_s.audioRate.bitrate = audioBitrate;
  // Keeps the maximum from falling below the chosen rate: 8000 with a maximum of 5000 raises it to
  // 8000, while 25000 with 30000 leaves it alone.
  if (!m_s.videoRate.useQualityScale && uint32_t(m_s.videoRate.maxBitrate) < uint32_t(m_s.videoRate.bitrate))
    m_s.videoRate.maxBitrate = m_s.videoRate.bitrate;
  // A disabled list still has a selected item, so it must not be read here; the stored minimum
  // would be overwritten by it.
  if (m_vfrAllowed) {
    const int item = GetPullDownListSelection(kVfrMin);
    if (item >= 0) m_s.videoRate.minFrameRate = double(GetPullDownListItemData(kVfrMin, item));
  }
  const int channelItem = GetPullDownListSelection(kChannels);
  const int channels = channelItem >= 0 ? int(GetPullDownListItemData(kChannels, channelItem)) : 2;
  char message[260];
  // These two codecs must return before the test of item 0 further down. In their list item 0 is
  // stereo, and that test would take it for the input's own channels.
  if (m_s.audioCodec == kLCodecMP3 || m_s.audioCodec == kLCodecVorbis) {
    m_s.keepChannels = false;
    m_s.channelCount = uint8_t(channels);
    if (m_s.audioCodec == kLCodecVorbis && m_s.audioRate.bitrate >= 65) {
      snprintf(message, sizeof(message), "Maximum bit rate supported for Vorbis encoder is %ikbps", 64);
      return Refuse(kAudioQuality, message);
    }
    return true;
  }
  if (m_s.audioCodec == kLCodecAAC && m_s.audioRate.bitrate >= 257) {
    snprintf(message, sizeof(message), "Maximum bit rate supported for AAC encoder is %ikbps", 256);
    return Refuse(kAudioQuality, message);
  }
  m_s.keepChannels = channelItem == 0;
  // When the input's channels are kept, the stored count stays as it was and is not replaced by
  // the item's 0.
  if (!m_s.keepChannels) m_s.channelCount = uint8_t(channels);
  return true;
}

void ContainerEncodingSettingsDialog::OnHelp(uint32_t, uint32_t) { LOpenOnlineHelp("10289"); }

// --- the members ---

MP4EncodingSettingsDialog::MP4EncodingSettingsDialog(VideoOutputSettings& s)
    : ContainerEncodingSettingsDialog(s, "MP4 Encoding Settings") {
  m_videoCodecs = {kLCodecH264};
  // Added at the end so that H264 stays item 0, the fallback of SelectCodec.
  if (EncoderDialogsHEVCAvailable()) m_videoCodecs.push_back(kLCodecHEVC);
  m_audioCodecs = {kLCodecAAC, kLCodecMP3};
  // Replaces the value the base constructor took from the settings, so the frame rate list is
  // enabled and OnOK reads it.
  m_vfrAllowed = true;
}

M4VEncodingSettingsDialog::M4VEncodingSettingsDialog(VideoOutputSettings& s)
    : ContainerEncodingSettingsDialog(s, "M4V Encoding Settings") {
  m_videoCodecs = {kLCodecH264, kLCodecMPEG4};
  m_audioCodecs = {kLCodecAAC};
}

MKVEncodingSettingsDialog::MKVEncodingSettingsDialog(VideoOutputSettings& s)
    : ContainerEncodingSettingsDialog(s, "MKV Encoding Settings") {
  m_videoCodecs = {kLCodecH264, kLCodecMPEG4};
  if (EncoderDialogsHEVCAvailable()) m_videoCodecs.push_back(kLCodecHEVC);
  m_audioCodecs = {kLCodecAAC};
  m_vfrAllowed = true;
}

MOVEncodingSettingsDialog::MOVEncodingSettingsDialog(VideoOutputSettings& s)
    : ContainerEncodingSettingsDialog(s, "MOV Encoding Settings") {
  m_videoCodecs = {kLCodecH264, kLCodecMPEG4};
  if (EncoderDialogsHEVCAvailable()) m_videoCodecs.push_back(kLCodecHEVC);
  m_audioCodecs = {kLCodecAAC, kLCodecMP3};
  m_vfrAllowed = true;
}

FLVEncodingSettingsDialog::FLVEncodingSettingsDialog(VideoOutputSettings& s)
    : ContainerEncodingSettingsDialog(s, "FLV Encoding Settings") {
  // The order pairs with the sound list below: FLV1 goes with MP3 and H264 with AAC, so both
  // defaults, at item 0, form a valid pair.
  m_videoCodecs = {kLCodecFLV1, kLCodecH264};
  m_audioCodecs = {kLCodecMP3, kLCodecAAC};
  m_highBitrates = false;
}

// Keeps the two codecs paired whichever list the user changes. A sound change only moves the video
// list, because the base class then refills the channels for that command. The base does not do so
// for a video change, so the channel list is refilled here.
void FLVEncodingSettingsDialog::OnCommand(uint32_t command, uint32_t detail) {
  if (command == uint32_t(kCmdAudioCodec)) {
    const int32_t audio = SelectedCodec(kAudioCompressor);
    if (audio == kLCodecMP3) SelectCodec(kVideoCompressor, kLCodecFLV1);
    if (audio == kLCodecAAC) SelectCodec(kVideoCompressor, kLCodecH264);
  } else if (command == uint32_t(kCmdVideoCodec)) {
    const int32_t video = SelectedCodec(kVideoCompressor);
    if (video == kLCodecH264) {
      SelectCodec(kAudioCompressor, kLCodecAAC);
      BuildChannelList(kLCodecAAC, 2, true);
    } else if (video == kLCodecFLV1) {
      SelectCodec(kAudioCompressor, kLCodecMP3);
      BuildChannelList(kLCodecMP3, 2, false);
    }
  }
  ContainerEncodingSettingsDialog::OnCommand(command, detail);
}

OGVEncodingSettingsDialog::OGVEncodingSettingsDialog(VideoOutputSettings& s)
    : ContainerEncodingSettingsDialog(s, "Ogv Encoding Settings") {
  m_videoCodecs = {kLCodecTheora};
  m_audioCodecs = {kLCodecVorbis};
}

WebMEncodingSettingsDialog::WebMEncodingSettingsDialog(VideoOutputSettings& s)
    : ContainerEncodingSettingsDialog(s, "WebM Encoding Settings") {
  m_videoCodecs = {kLCodecVP8, kLCodecVP9};
  m_audioCodecs = {kLCodecVorbis};
}

RMEncodingSettingsDialog::RMEncodingSettingsDialog(VideoOutputSettings& s)
    : ContainerEncodingSettingsDialog(s, "RM Encoding Settings") {
  m_videoCodecs = {kLCodecRV20};
  // AC3 is not filtered in BuildChannelList, so it gets all nine channel items, and OnOK sets no
  // upper bit rate for it.
  m_audioCodecs = {kLCodecAC3};
  m_highBitrates = false;
}

SWFEncodingSettingsDialog::SWFEncodingSettingsDialog(VideoOutputSettings& s)
    : ContainerEncodingSettingsDialog(s, "SWF Encoding Settings") {
  // With one codec in each list, both are disabled, and the video rates stop at 5000.
  m_videoCodecs = {kLCodecFLV1};
  m_audioCodecs = {kLCodecMP3};
  m_highBitrates = false;
}
