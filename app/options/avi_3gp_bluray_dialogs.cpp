// The AVI, 3GP and Blu-ray encoder dialogs: their own keys plus a quality
// record edited through a quality dialog (AVI) or an embedded panel.
#include <array>
#include <cstdio>
#include <cstdlib>
#include <iterator>

#include "app/options/encoder_dialogs.h"

namespace {

// Builds and runs three encoder dialogs that edit the caller's settings record. For each, a free
// function creates the controls and is handed to RunDialog; OnCreate then fills the lists and
// shows the record, OnCommand reacts to list changes and Restore Defaults, and OnOK reads the
// controls back. The AVI sound list shares its row order with one MP3 table, so a list position is
// also a table index. The 3GP and Blu-ray dialogs embed a quality panel bound to a rate inside the
// same record, and their OnOK calls the panel's. Restore Defaults writes to the record at once,
// before OK.
struct RateRow {
  int rate;
  std::initializer_list<int> stereo;
  std::initializer_list<int> mono;
};

// Row and bitrate order here is the order of the sound format list. Adding or removing an entry
// shifts every later index, including the default row and the stereo/mono boundary at 66 used in
// FillSoundFormats.
const RateRow kMP3Rows[] = {
    {48000, {320, 256, 224, 192, 160, 128}, {320, 256, 224, 192, 160, 128, 112, 96, 80, 64}},
    {44100, {320, 256, 224, 192, 160, 128, 112}, {320, 256, 224, 192, 160, 128, 112, 96, 80, 64}},
    {32000, {256, 224, 192, 160, 128, 112, 96, 80}, {256, 224, 192, 160, 128, 112, 96, 80, 64, 56, 48}},
    {24000, {160, 128, 112, 96, 80, 64, 56}, {160, 128, 112, 96, 80, 64, 56, 48, 40}},
    {22050, {160, 128, 112, 96, 80, 64, 56, 48}, {160, 128, 112, 96, 80, 64, 56, 48, 40, 32}},
    {16000, {128, 112, 96, 80, 64, 56, 48, 40, 32}, {128, 112, 96, 80, 64, 56, 48, 40, 32, 24, 16}},
    {12000, {96, 80, 64, 56, 48, 40, 32}, {96, 80, 64, 56, 48, 40, 32, 24, 16}},
    {11025, {80, 64, 56, 48, 40, 32}, {80, 64, 56, 48, 40, 32, 24, 16}},
    {8000, {64, 56, 48, 40, 32, 24, 16, 8}, {64, 56, 48, 40, 32, 24, 16, 8}},
};

// Flattens the rows into one list, all stereo formats before all mono ones. Index 0 is 48000 Hz
// stereo at 320, index 6 is 44100 Hz stereo at 320, and index 66 is the first mono entry. The size
// check keeps a longer rate list from writing past the array.
std::array<MP3SoundFormat, kMP3SoundFormatCount> MakeMP3Table() {
  std::array<MP3SoundFormat, kMP3SoundFormatCount> table{};
  size_t n = 0;
  for (int channels : {2, 1})
    for (const RateRow& row : kMP3Rows)
      for (int bitrate : channels == 2 ? row.stereo : row.mono)
        if (n < table.size()) table[n++] = {row.rate, channels, bitrate};
  return table;
}

using AVI = AVIEncodingSettingsDialog;

// Without a native window the Restore Defaults button and the bottom button row are left out. The
// 189 used for them must stay equal to the height passed in DoModal; the extra button sits 37
// units above that, at y 152.
void CreateAVIControls(LWindow* w, unsigned, unsigned, int withNativeWindow) {
  const EncoderDialogRow row;
  row.List(w, AVI::kVideoCompressor, 102, "Video Compressor:", 10);
  w->CreateStaticText(104, "");
  w->MoveControl(104, 30, 42, 362, 21);
  w->CreateButton(AVI::kCompressionSettings, "Compression Settings...");
  w->MoveControl(AVI::kCompressionSettings, 400, 40, 370, 21);
  row.List(w, AVI::kSoundCompressor, 107, "Sound Compressor:", 70);
  row.List(w, AVI::kSoundFormat, 109, "Sound Format:", 100);
  if (withNativeWindow) {
    w->CreateButton(AVI::kRestoreDefaults, "Restore Defaults");
    w->MoveControl(AVI::kRestoreDefaults, 140, 189 - 37, 176, 21);
    EncoderDialogCreateButtons(w, 800, 189, AVI::kRestoreDefaults);
  }
}

using G = ThreeGPEncodingSettingsDialog;

void Create3GPControls(LWindow* w, unsigned, unsigned, int withNativeWindow) {
  const EncoderDialogRow row;
  // The video group holds two sets of controls in the same place: the bitrate rows created here
  // and the quality panel that OnCreate adds. UpdateControls shows one set at a time.
  w->CreateGroupBoxAt(101, "Video", 0, 10, 8, 780, 150);
  row.List(w, G::kVideoCompressor, G::kVideoCompressorLabel, "Compressor:", 32);
  w->CreateCheckBoxAt(G::kCustomBitrate, "Custom bit rate", 30, 62, 362, 21);
  row.Combo(w, G::kAverage, 106, "Average bitrate (kbits per second):", 92);
  row.Combo(w, G::kMaximum, 108, "Maximum bitrate (kbits per second):", 122);
  w->CreateGroupBoxAt(112, "Audio", 0, 10, 164, 780, 84);
  row.List(w, G::kSoundCompressor, 114, "Compressor:", 188);
  row.List(w, G::kAudioBitrate, 117, "Average bitrate (kbits per second):", 218);
  if (withNativeWindow) {
    w->CreateButton(G::kRestoreDefaults, "Restore Defaults");
    w->MoveControl(G::kRestoreDefaults, 140, 341 - 37, 176, 21);
    EncoderDialogCreateButtons(w, 800, 341, G::kRestoreDefaults);
  }
}

using B = BluRayEncodingSettingsDialog;

void CreateBluRayControls(LWindow* w, unsigned, unsigned, int withNativeWindow) {
  // This group box is left empty here; OnCreate places the quality panel inside it.
  w->CreateGroupBoxAt(101, "Video Quality", 0, 10, 8, 780, 110);
  w->CreateGroupBoxAt(103, "Format", 0, 10, 124, 780, 130);
  // Opens the group before the four buttons are created, so that they belong together. ShowRecord
  // passes the first and last of them as a range, so they need to stay in this order.
  w->BeginRadioGroup();
  w->CreateRadioButtonAt(B::kProgressive24, "Progressive-scan, 24fps", 30, 148, 600, 21);
  w->CreateRadioButtonAt(B::kInterlaced25, "Interlaced, 25fps", 30, 174, 600, 21);
  w->CreateRadioButtonAt(B::kInterlaced30, "Interlaced, 30fps", 30, 200, 600, 21);
  w->CreateRadioButtonAt(B::kAuto, "Auto Select", 30, 226, 600, 21);
  if (withNativeWindow) {
    w->CreateButton(B::kRestoreDefaults, "Restore Defaults");
    w->MoveControl(B::kRestoreDefaults, 140, 323 - 37, w->GetPushButtonWidthForText("Restore Defaults"), 21);
    EncoderDialogCreateButtons(w, 800, 323, B::kRestoreDefaults);
  }
}

// Places a panel at a rectangle given in units.
void PlaceIn(LWindow& host, EncoderQualityPanel* panel, int x, int y, int width, int height) {
  // Layout calls this as well as OnCreate, so a panel that is not created yet, or has no handle,
  // is passed over.
  if (!panel || !panel->GetHandle()) return;
  // Units become pixels by the window's scale, with fractions dropped: at 1.5 the 3GP panel's 12,
  // 60, 770, 92 becomes 18, 90, 1155, 138.
  const double s = host.GetBackingScale();
  panel->SetPanelRect(int(x * s), int(y * s), int(width * s), int(height * s));
}

}  // namespace

// The table is built on the first call and lives until the program ends, so callers may keep the
// pointer and must not free it.
const MP3SoundFormat* MP3SoundFormatTable() {
  static const std::array<MP3SoundFormat, kMP3SoundFormatCount> table = MakeMP3Table();
  return table.data();
}

// --- AVI ---

bool AVIEncodingSettingsDialog::DoModal(LWindow* parent) {
  return RunDialog(parent, "AVI Encoding Settings", 800, 189, CreateAVIControls);
}

void AVIEncodingSettingsDialog::OnCreate() {
  // Gives each list its own command id, which is how OnCommand tells a video change from a sound
  // change.
  SetPullDownListCommand(kVideoCompressor, kCmdVideoChanged);
  SetPullDownListCommand(kSoundCompressor, kCmdSoundChanged);
  FillLists();
  static const LControlToolTipEntry tips[] = {
      {kVideoCompressor, "This is the allowed video codec for the file."},
      {kCompressionSettings, "This allows you to change codec specific settings for the selected video codec."},
      {kSoundCompressor, "This is the audio codec that will be used for the video."},
      {kSoundFormat, "Change audio codec specific settings for the selected audio codec"},
  };
  FinishInit(tips, int(std::size(tips)));
}

// List positions and stored types run in opposite order: position 0 (H264) is type 2 and position
// 1 (MPEG4) is type 0. OnOK maps them back the same way, so the two must change together. The
// lists are emptied first because Restore Defaults runs this again.
void AVIEncodingSettingsDialog::FillLists() {
  DeleteAllPullDownListItems(kVideoCompressor);
  AddPullDownListItem(kVideoCompressor, "H264 (Native)");
  AddPullDownListItem(kVideoCompressor, "MPEG4 (Native)");
  if (m_s.aviFFmpegType == 0) SelectPullDownListItem(kVideoCompressor, 1);
  if (m_s.aviFFmpegType == 2) SelectPullDownListItem(kVideoCompressor, 0);
  EnableControl(kCompressionSettings, true);
  DeleteAllPullDownListItems(kSoundCompressor);
  AddPullDownListItem(kSoundCompressor, "MP3 (Native)");
  SelectPullDownListItem(kSoundCompressor, 0);
  FillSoundFormats(true);
}

// Refills the list and selects either the row equal to the stored rate, channels and bitrate or,
// with showStored false or no match, the default row. For example, 44100 Hz, 2 channels and 128
// selects row 11: six 48000 Hz rows come first, and 128 is the sixth 44100 Hz rate.
void AVIEncodingSettingsDialog::FillSoundFormats(bool showStored) {
  DeleteAllPullDownListItems(kSoundFormat);
  const MP3SoundFormat* table = MP3SoundFormatTable();
  int selected = kMP3SoundFormatDefaultRow;
  for (int i = 0; i < kMP3SoundFormatCount; ++i) {
    char text[260];
    // The first 66 rows are stereo, the sum of the stereo lists: 6 + 7 + 8 + 7 + 8 + 9 + 7 + 6 +
    // 8.
    snprintf(text, sizeof(text), "%d Hz, %lu kbps, %s", table[i].sampleRate,
             static_cast<unsigned long>(table[i].bitrate), i < 66 ? "Stereo" : "Mono");
    AddPullDownListItem(kSoundFormat, text);
    if (showStored && table[i].sampleRate == m_s.aviSampleRate && table[i].channels == m_s.aviChannels &&
        table[i].bitrate == m_s.aviAudioBitrate && selected == kMP3SoundFormatDefaultRow)
      selected = i;
  }
  SelectPullDownListItem(kSoundFormat, selected);
}

void AVIEncodingSettingsDialog::OnCommand(uint32_t command, uint32_t detail) {
  switch (command) {
    // A new video codec also resets the sound choice: the default format row is selected, not the
    // one in the record.
    case kCmdVideoChanged:
      EnableControl(kCompressionSettings, true);
      SelectPullDownListItem(kSoundCompressor, 0);
      FillSoundFormats(false);
      break;
    case kCmdSoundChanged:
      FillSoundFormats(false);
      break;
    case kCompressionSettings: {
      // The selected codec decides which of the two rate records is edited, and the key-frame
      // interval is offered for H264 only. The current list selection counts here, not the stored
      // type, which changes only on OK or Restore Defaults.
      const bool h264 = GetPullDownListSelection(kVideoCompressor) == 0;
      EncoderQualityDialog quality(h264 ? m_s.aviH264Rate : m_s.aviMpeg4Rate, h264 ? kLCodecH264 : kLCodecMPEG4, h264);
      // The result is not needed, because the quality dialog edits the rate record in place.
      // Cancelling the AVI dialog afterwards does not undo that edit.
      quality.DoModal(this);
      return;
    }
    case kRestoreDefaults: {
      // Only the AVI fields are copied, so the settings of other formats in the same record keep
      // their values.
      const VideoOutputSettings d = EncoderDefaultsOf(m_s.formatId);
      m_s.aviType = d.aviType;
      m_s.aviFFmpegType = d.aviFFmpegType;
      m_s.aviH264Rate = d.aviH264Rate;
      m_s.aviMpeg4Rate = d.aviMpeg4Rate;
      m_s.aviAudioBitrate = d.aviAudioBitrate;
      m_s.aviSampleRate = d.aviSampleRate;
      m_s.aviChannels = d.aviChannels;
      FillLists();
      return;
    }
    default:
      break;
  }
  LWindow::OnCommand(command, detail);
}

bool AVIEncodingSettingsDialog::OnOK() {
  m_s.aviType = 0;
  m_s.aviFFmpegType = GetPullDownListSelection(kVideoCompressor) == 1 ? 0 : 2;
  int row = GetPullDownListSelection(kSoundFormat);
  // No selection arrives as a negative number and becomes row 0, so the table is never indexed
  // outside its bounds.
  row = row < 0 ? 0 : row >= kMP3SoundFormatCount ? kMP3SoundFormatCount - 1 : row;
  const MP3SoundFormat& format = MP3SoundFormatTable()[row];
  m_s.aviAudioBitrate = format.bitrate;
  m_s.aviSampleRate = format.sampleRate;
  m_s.aviChannels = uint8_t(format.channels);
  return true;
}

void AVIEncodingSettingsDialog::OnHelp(uint32_t, uint32_t) { LOpenOnlineHelp("10249"); }

// --- 3GP ---

ThreeGPEncodingSettingsDialog::ThreeGPEncodingSettingsDialog(VideoOutputSettings& settings) : m_s(settings) {}
ThreeGPEncodingSettingsDialog::~ThreeGPEncodingSettingsDialog() = default;

bool ThreeGPEncodingSettingsDialog::DoModal(LWindow* parent) {
  return RunDialog(parent, "3GP Encoding Settings", 800, 341, Create3GPControls);
}

// The order matters: the panel must exist and the compressor lists must be filled before
// ShowRecord, which refreshes the panel and selects items by position.
void ThreeGPEncodingSettingsDialog::OnCreate() {
  SetPullDownListCommand(kVideoCompressor, kCmdVideoChanged);
  SetPullDownListCommand(kSoundCompressor, kCmdSoundChanged);
  m_panel = std::make_unique<EncoderQualityPanel>(m_s.gp3Rate, false);
  m_panel->CreateIn(this);
  PlacePanel();
  static const int bitrates[] = {2048, 1024, 768, 512, 256, 128, 64};
  for (int32_t combo : {kAverage, kMaximum}) {
    SetComboBoxNumeric(combo);
    AddNumberItems(*this, combo, true, bitrates, int(std::size(bitrates)));
  }
  // MPEG4 has to stay item 0 and H263 item 1, since ShowRecord and UpdateControls go by position
  // while OnOK reads the codec from the item data. The same holds for AAC and AMR below.
  AddPullDownListItemWithData(kVideoCompressor, "MPEG4", kLCodecMPEG4);
  AddPullDownListItemWithData(kVideoCompressor, "H263", kLCodecH263);
  AddPullDownListItemWithData(kSoundCompressor, "AAC", kLCodecAAC);
  AddPullDownListItemWithData(kSoundCompressor, "AMR", kLCodecAMRNB);
  ShowRecord();
  static const LControlToolTipEntry tips[] = {
      {kAudioBitrate, "This is the bitrate of the soundtrack. Lower values will decrease audio quality."},
      {kVideoCompressor, "The video codec to encode the video with."},
      {kSoundCompressor, "The audio codec to encode the soundtrack with."},
  };
  FinishInit(tips, int(std::size(tips)));
}

// The rectangle covers the custom bitrate rows, from y 60 to 152, which works because
// UpdateControls never shows both.
void ThreeGPEncodingSettingsDialog::PlacePanel() {
  // Under the compressor row, from the label's left edge to the list's right
  // edge, four rows high.
  PlaceIn(*this, m_panel.get(), 12, 60, 770, 92);
}

// The base class lays out first; the panel is then placed again from its unit rectangle at the
// current scale.
void ThreeGPEncodingSettingsDialog::Layout(int32_t x, int32_t y, int32_t width, int32_t height) {
  LDialog::Layout(x, y, width, height);
  PlacePanel();
}

// The panel object is kept, so m_panel stays non-null afterwards; a test of the pointer alone does
// not prove that the panel has a window.
void ThreeGPEncodingSettingsDialog::OnDestroy() {
  if (m_panel) m_panel->DestroyPanel();
}

void ThreeGPEncodingSettingsDialog::ShowRecord() {
  SetCheck(kCustomBitrate, m_s.gp3CustomBitrate);
  SetComboBoxInt(kAverage, m_s.gp3AverageBitrate);
  SetComboBoxInt(kMaximum, m_s.gp3MaximumBitrate);
  SelectPullDownListItem(kVideoCompressor, m_s.gp3VideoCodec == kLCodecMPEG4 ? 0 : 1);
  if (m_panel) m_panel->ShowRecord();
  // The sound compressor must be selected before FillAudioBitrates runs, because that method
  // chooses its list by this selection. A stored codec other than AAC shows as AMR.
  SelectPullDownListItem(kSoundCompressor, m_s.gp3SoundCodec == kLCodecAAC ? 0 : 1);
  FillAudioBitrates();
}

void ThreeGPEncodingSettingsDialog::FillAudioBitrates() {
  DeleteAllPullDownListItems(kAudioBitrate);
  if (GetPullDownListSelection(kSoundCompressor) == 1) {
    static const char* const texts[] = {"12.2", "10.2", "7.95", "7.40", "6.70", "5.90", "5.15", "4.75"};
    static const int rates[] = {12200, 10200, 7950, 7400, 6700, 5900, 5150, 4750};
    for (size_t i = 0; i < std::size(texts); ++i) AddPullDownListItemWithData(kAudioBitrate, texts[i], rates[i]);
    SelectPullDownListItem(kAudioBitrate, 3);
    const int item = FindPullDownListItemWithData(kAudioBitrate, uint32_t(m_s.gp3AudioBitrate));
    if (item >= 0) SelectPullDownListItem(kAudioBitrate, item);
    return;
  }
  static const int rates[] = {64, 80, 96, 112, 128, 144, 160, 192, 224, 256};
  AddNumberItems(*this, kAudioBitrate, false, rates, int(std::size(rates)));
  SelectPullDownListItem(kAudioBitrate, 2);
  const int item = FindPullDownListItemWithData(kAudioBitrate, uint32_t(m_s.gp3AudioBitrate));
  if (item >= 0) SelectPullDownListItem(kAudioBitrate, item);
}

// MPEG4 uses the quality panel and H263 the bitrate rows, so one is hidden whenever the other
// shows. The range from the check box to 108 includes both bitrate boxes and their labels, which
// are enabled only while the custom box is checked.
void ThreeGPEncodingSettingsDialog::UpdateControls() {
  const bool mpeg4 = GetPullDownListSelection(kVideoCompressor) == 0;
  ShowControlRange(kCustomBitrate, 108, !mpeg4);
  if (!mpeg4) {
    const bool custom = GetCheck(kCustomBitrate);
    for (int32_t id : {105, 106, 107, 108}) EnableControl(id, custom);
  }
  if (m_panel && m_panel->GetOuterView()) m_panel->GetOuterView()->setVisible(mpeg4);
}

void ThreeGPEncodingSettingsDialog::OnCommand(uint32_t command, uint32_t detail) {
  // AAC and AMR offer different rates, so the bitrate list is rebuilt on each change. Every
  // command, Restore Defaults included, still goes on to the base class.
  if (command == uint32_t(kCmdSoundChanged)) {
    FillAudioBitrates();
  } else if (command == uint32_t(kRestoreDefaults)) {
    const VideoOutputSettings d = EncoderDefaultsOf(m_s.formatId);
    m_s.gp3VideoCodec = d.gp3VideoCodec;
    m_s.gp3CustomBitrate = d.gp3CustomBitrate;
    m_s.gp3Rate = d.gp3Rate;
    m_s.gp3AverageBitrate = d.gp3AverageBitrate;
    m_s.gp3MaximumBitrate = d.gp3MaximumBitrate;
    m_s.gp3Width = d.gp3Width;
    m_s.gp3Height = d.gp3Height;
    m_s.gp3SoundCodec = d.gp3SoundCodec;
    m_s.gp3AudioBitrate = d.gp3AudioBitrate;
    ShowRecord();
  }
  LWindow::OnCommand(command, detail);
}

bool ThreeGPEncodingSettingsDialog::OnOK() {
  const int video = GetPullDownListSelection(kVideoCompressor);
  // With nothing selected, item 0 is used, since a negative index names no item.
  m_s.gp3VideoCodec = int32_t(GetPullDownListItemData(kVideoCompressor, video < 0 ? 0 : video));
  const int sound = GetPullDownListSelection(kSoundCompressor);
  m_s.gp3SoundCodec = int32_t(GetPullDownListItemData(kSoundCompressor, sound < 0 ? 0 : sound));
  const int bitrateItem = GetPullDownListSelection(kAudioBitrate);
  // An AAC rate is read from the item's text. AMR needs the item data, because a text such as
  // "7.40" is not the 7400 that the record holds.
  if (m_s.gp3SoundCodec == kLCodecAAC)
    m_s.gp3AudioBitrate = int(GetPullDownListSelectedInt(kAudioBitrate));
  else if (bitrateItem >= 0)
    m_s.gp3AudioBitrate = int(GetPullDownListItemData(kAudioBitrate, bitrateItem));
  // With MPEG4 the panel checks and stores the rate, and the bitrate boxes are neither checked nor
  // stored.
  if (m_s.gp3VideoCodec == kLCodecMPEG4) return m_panel && m_panel->OnOK();
  const int average = EncoderComboInt(*this, kAverage);
  const int maximum = EncoderComboInt(*this, kMaximum);
  char message[260];
  snprintf(message, sizeof(message), "Wrong video bitrate specified, must be from %d to %d", 24, 2500);
  if (average < 24 || average > 2500) return Refuse(kAverage, message);
  if (maximum < 24 || maximum > 2500) return Refuse(kMaximum, message);
  // Equal values pass: 512 and 512 is accepted, while an average of 768 with a maximum of 512 is
  // refused at the average box. The three bitrate fields are stored only after all checks, but the
  // codecs and the audio bitrate are already in the record when a refusal returns.
  if (maximum < average)
    return Refuse(kAverage, "Wrong average video bitrate specified, should be less or equal to the maximum bitrate");
  m_s.gp3CustomBitrate = GetCheck(kCustomBitrate);
  m_s.gp3AverageBitrate = average;
  m_s.gp3MaximumBitrate = maximum;
  return true;
}

void ThreeGPEncodingSettingsDialog::OnHelp(uint32_t, uint32_t) { LOpenOnlineHelp("10086"); }

// --- Blu-ray ---

BluRayEncodingSettingsDialog::BluRayEncodingSettingsDialog(VideoOutputSettings& settings) : m_s(settings) {}
BluRayEncodingSettingsDialog::~BluRayEncodingSettingsDialog() = default;

bool BluRayEncodingSettingsDialog::DoModal(LWindow* parent) {
  return RunDialog(parent, "Blu-ray Video Encoding Settings", 800, 323, CreateBluRayControls);
}

void BluRayEncodingSettingsDialog::OnCreate() {
  m_panel = std::make_unique<EncoderQualityPanel>(m_s.m2tsRate, false);
  m_panel->CreateIn(this);
  // In units, this lies within the Video Quality group box, whose bottom edge is at 118; the panel
  // ends at 114.
  PlaceIn(*this, m_panel.get(), 16, 28, 768, 86);
  ShowRecord();
  static const LControlToolTipEntry tips[] = {
      {kProgressive24, "23.976 frames/second progressive, best for film"},
      {kInterlaced25, "25 frames/second (50 fields/s) interlaced, may be better for high-framerate sources"},
      {kInterlaced30, "29.97 frames/second (59.94 fields/s) interlaced, may be better for high-framerate sources"},
      {kAuto, "Program automatically selects the best output framerate for the video"},
  };
  FinishInit(tips, int(std::size(tips)));
}

void BluRayEncodingSettingsDialog::OnDestroy() {
  if (m_panel) m_panel->DestroyPanel();
}

// The stored values 1, 3, 4 and 5 each have a button; for any other value 0 is passed in place of
// a button id.
void BluRayEncodingSettingsDialog::ShowRecord() {
  if (m_panel) m_panel->ShowRecord();
  const int rate = m_s.m2tsFrameRate;
  const int32_t on = rate == 1   ? kProgressive24
                     : rate == 3 ? kInterlaced25
                     : rate == 4 ? kInterlaced30
                     : rate == 5 ? kAuto
                                 : 0;
  CheckRadioButton(kProgressive24, kAuto, on);
}

void BluRayEncodingSettingsDialog::OnCommand(uint32_t command, uint32_t detail) {
  if (command == uint32_t(kRestoreDefaults)) {
    const VideoOutputSettings d = EncoderDefaultsOf(m_s.formatId);
    // The defaults also replace fields that have no control in this dialog, such as the path and
    // the PTS offset.
    m_s.m2tsBdav = d.m2tsBdav;
    m_s.m2tsRate = d.m2tsRate;
    m_s.m2tsWideScreen = d.m2tsWideScreen;
    m_s.m2tsVideoCodec = d.m2tsVideoCodec;
    m_s.m2tsAudioCodec = d.m2tsAudioCodec;
    // The path is an array inside the record, so its text is copied; snprintf cuts it to the
    // array's size and ends it with a null.
    snprintf(m_s.m2tsPath, sizeof(m_s.m2tsPath), "%s", d.m2tsPath);
    m_s.m2tsFrameRate = d.m2tsFrameRate;
    m_s.m2tsPtsOffset = d.m2tsPtsOffset;
    ShowRecord();
    return;
  }
  LWindow::OnCommand(command, detail);
}

// The panel goes first, so a refused quality value leaves the frame rate untouched. If no button
// is checked, none of the four lines applies and the stored frame rate stays as it was.
bool BluRayEncodingSettingsDialog::OnOK() {
  if (!m_panel || !m_panel->OnOK()) return false;
  if (GetCheck(kProgressive24)) m_s.m2tsFrameRate = 1;
  if (GetCheck(kInterlaced25)) m_s.m2tsFrameRate = 3;
  if (GetCheck(kInterlaced30)) m_s.m2tsFrameRate = 4;
  if (GetCheck(kAuto)) m_s.m2tsFrameRate = 5;
  return true;
}

void BluRayEncodingSettingsDialog::OnHelp(uint32_t, uint32_t) { LOpenOnlineHelp("10258"); }
