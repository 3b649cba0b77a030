// MPEG, Windows Media, DPG, DIVX, XVID, AMV, GIF and DV encoder dialogs.
#include <cstdio>
#include <cstring>
#include <iterator>

#include "app/options/encoder_dialogs.h"
#include "media/encode/encoder_tables.h"

namespace {

// Builds the encoder settings dialogs of several output formats and moves values between their
// controls and the record m_s. DoModal gives RunDialog a title, a size and the function that
// creates the controls; OnCreate then needs those controls to fill the lists, show the record and
// finish with FinishInit. OnOK reads the controls back into m_s, or returns the result of Refuse
// when the bitrates do not fit together. Restore Defaults copies the format's own fields from
// EncoderDefaultsOf and shows the record again. Control ids must agree between the creating
// functions and the methods, and list order matters wherever an index is stored.
const EncoderDialogRow kRow;

const char kBitrateRange[] = "Wrong video bitrate specified, must be from %d to %d";
const char kAverageAboveMaximum[] =
    "Wrong average video bitrate specified, should be less or equal to the maximum bitrate";
const char kTipAverage[] = "Higher values increase the quality and file size, but cannot exceed the max bitrate.";
const char kTipMaximum[] = "A higher maximum bitrate will increase the picture quality and file size.";
const char kTipSoundBitrate[] = "This is the bitrate of the soundtrack. Lower values will decrease audio quality.";

// Places the button from the bottom edge, so a height of 285 puts it at 248. The callers pass the
// same width and height that DoModal gives RunDialog, and the two places must be changed together
// or the buttons no longer fit the window.
void RestoreButton(LWindow* w, int32_t id, int width, int height) {
  w->CreateButton(id, "Restore Defaults");
  w->MoveControl(id, 140, height - 37, 176, 21);
  EncoderDialogCreateButtons(w, width, height, id);
}

// Selects the item whose text is the number; false when there is none.
bool SelectNumber(LWindow& w, int32_t list, int number) {
  char text[32];
  snprintf(text, sizeof(text), "%d", number);
  const int item = w.FindPullDownListItem(list, text);
  // A miss returns before the selection is touched, so the list keeps what it showed and the
  // caller can choose a fallback.
  if (item < 0) return false;
  w.SelectPullDownListItem(list, item);
  return true;
}

// Returns what Refuse returns, so OnOK can pass it on as its own result. The limits must be the
// ones the caller has just tested, because the message quotes them: 24 and 9000 give "must be from
// 24 to 9000".
bool RefuseRange(EncoderSettingsDialog& d, int32_t control, int low, int high) {
  char message[260];
  snprintf(message, sizeof(message), kBitrateRange, low, high);
  return d.Refuse(control, message);
}

// --- MPEG ---

using MPEG = MPEGEncodingSettingsDialog;
// These are only suggestions: the boxes also take typed numbers, and OnOK accepts whatever lies
// from 24 to 9000.
const int kMpegVideoBitrates[] = {9000, 4000, 2520, 1150};
// 44100 must stay in this table, since ShowRecord falls back to it for a rate that is not offered.
const int kMpegRates[] = {48000, 44100, 32000};
// 128 must stay in this table for the same reason: it is the fallback for the audio bitrate.
const int kMpegAudioBitrates[] = {32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384};

void CreateMPEGControls(LWindow* w, unsigned, unsigned, int withNativeWindow) {
  w->CreateGroupBoxAt(101, "Video", 0, 10, 8, 780, 114);
  kRow.List(w, MPEG::kCompressor, 103, "Compressor:", 32);
  kRow.Combo(w, MPEG::kAverage, 105, "Average bitrate (kbits per second):", 62);
  kRow.Combo(w, MPEG::kMaximum, 107, "Maximum bitrate (kbits per second):", 92);
  w->CreateGroupBoxAt(108, "Audio", 0, 10, 128, 780, 84);
  kRow.List(w, MPEG::kSampleRate, 110, "Sample Rate:", 152);
  kRow.List(w, MPEG::kAudioBitrate, 112, "Bitrate (kbits per second):", 182);
  // The buttons along the bottom are created only with a native window; otherwise just the setting
  // controls are made.
  if (withNativeWindow) RestoreButton(w, MPEG::kRestoreDefaults, 800, 285);
}

// --- Windows Media ---

using WM = WindowsMediaEncodingSettingsDialog;
const int kWmVideoBitrates[] = {16384, 8192, 4096, 2048, 1024, 768, 512};
// The highest value comes first, which makes 320 the item at index 0 that ShowRecord falls back
// to.
const int kWmAudioBitrates[] = {320, 256, 192, 128, 96, 80, 64, 48, 32};

void CreateWMControls(LWindow* w, unsigned, unsigned, int withNativeWindow) {
  // This dialog is 720 wide instead of 800, so it uses row values of its own in place of kRow.
  const EncoderDialogRow row{30, 360, 330};
  w->CreateGroupBoxAt(101, "Video", 0, 10, 8, 700, 84);
  row.Combo(w, WM::kAverage, 104, "Average bitrate (kbits per second):", 32);
  row.Combo(w, WM::kMaximum, 106, "Maximum bitrate (kbits per second):", 62);
  w->CreateGroupBoxAt(107, "Audio", 0, 10, 98, 700, 54);
  row.List(w, WM::kAudioBitrate, 110, "Bitrate (kbits per second):", 122);
  if (withNativeWindow) RestoreButton(w, WM::kRestoreDefaults, 720, 225);
}

// --- DPG ---

using DPG = DPGEncodingSettingsDialog;
const int kDpgBitrates[] = {1024, 768, 512, 256, 128, 64, 32};

void CreateDPGControls(LWindow* w, unsigned, unsigned, int withNativeWindow) {
  w->CreateGroupBoxAt(101, "Video", 0, 10, 4, 780, 82);
  kRow.Combo(w, DPG::kAverage, 103, "Average bitrate (kbits per second):", 26);
  kRow.Combo(w, DPG::kMaximum, 105, "Maximum bitrate (kbits per second):", 56);
  if (withNativeWindow) RestoreButton(w, DPG::kRestoreDefaults, 800, 155);
}

// --- DIVX and XVID ---

const int kAc3Bitrates[] = {64, 80, 96, 112, 128, 144, 160, 192, 224, 256};

// Both formats share this layout, but after the first row each XVID id is one higher than its DIVX
// counterpart: the bitrate list is 105 for DIVX and 106 for XVID, the restore button 107 and 108.
// SoundList(), BitrateList() and RestoreButton() have to return the ids that match m_xvid.
void CreateDivxXvidRows(LWindow* w, bool xvid, int withNativeWindow) {
  kRow.List(w, 101, 102, xvid ? "Video Compressor:" : "Target Profile:", 10);
  kRow.List(w, xvid ? 104 : 103, xvid ? 105 : 104, "Sound Compressor:", 40);
  kRow.List(w, xvid ? 106 : 105, xvid ? 107 : 106, "Sound Bitrate:", 70);
  if (withNativeWindow) RestoreButton(w, xvid ? 108 : 107, 800, 157);
}
void CreateDIVXControls(LWindow* w, unsigned, unsigned, int withNativeWindow) {
  CreateDivxXvidRows(w, false, withNativeWindow);
}
void CreateXVIDControls(LWindow* w, unsigned, unsigned, int withNativeWindow) {
  CreateDivxXvidRows(w, true, withNativeWindow);
}

// --- AMV ---

using AMV = AMVEncodingSettingsDialog;
// ShowRecord finds an entry by printing the stored size with "%dx%d", and OnOK parses the entry
// with the same pattern, so a new size must be written in exactly this form.
const char* const kAmvSizes[] = {"128x96", "128x128", "208x176"};
const int kAmvRates[] = {10, 12, 16};

void CreateAMVControls(LWindow* w, unsigned, unsigned, int withNativeWindow) {
  kRow.List(w, AMV::kResolution, 102, "Resolution:", 10);
  kRow.List(w, AMV::kFrameRate, 104, "Frame Rate:", 40);
  if (withNativeWindow) RestoreButton(w, AMV::kRestoreDefaults, 800, 127);
}

// --- GIF ---

void CreateGIFControls(LWindow* w, unsigned, unsigned, int withNativeWindow) {
  w->CreateCheckBoxAt(GIFEncodingSettingsDialog::kLooping, "Looping", 30, 10, 300, 21);
  // The zero stands where the other dialogs pass the id of their restore button; this one creates
  // none.
  if (withNativeWindow) EncoderDialogCreateButtons(w, 480, 93, 0);
}

// --- DV ---

using DV = DVEncodingSettingsDialog;

void CreateDVControls(LWindow* w, unsigned, unsigned, int withNativeWindow) {
  w->CreateGroupBoxAt(101, "Video", 0, 10, 8, 780, 110);
  // Both standards belong to the group begun here. ShowRecord switches them by the id range from
  // kNTSC to kPAL, so no other control should get an id inside that range.
  w->BeginRadioGroup();
  w->CreateRadioButtonAt(DV::kNTSC, "NTSC (US/Canada)", 30, 32, 400, 21);
  w->CreateRadioButtonAt(DV::kPAL, "PAL", 30, 60, 400, 21);
  w->CreateCheckBoxAt(DV::kWideScreen, "Widescreen", 30, 88, 400, 21);
  if (withNativeWindow) RestoreButton(w, DV::kRestoreDefaults, 800, 179);
}

}  // namespace

// --- MPEG ---

bool MPEGEncodingSettingsDialog::DoModal(LWindow* parent) {
  return RunDialog(parent, "MPEG Encoding Settings", 800, 285, CreateMPEGControls);
}

void MPEGEncodingSettingsDialog::OnCreate() {
  // The order is fixed: ShowRecord and OnOK take index 1 as MPEG-1 and everything else as MPEG-2,
  // without looking at the item data.
  AddPullDownListItemWithData(kCompressor, EncoderCodecName(kLCodecMPEG2Video), kLCodecMPEG2Video);
  AddPullDownListItemWithData(kCompressor, EncoderCodecName(kLCodecMPEG1Video), kLCodecMPEG1Video);
  for (int32_t combo : {kAverage, kMaximum}) {
    SetComboBoxNumeric(combo);
    AddNumberItems(*this, combo, true, kMpegVideoBitrates, int(std::size(kMpegVideoBitrates)));
  }
  AddNumberItems(*this, kSampleRate, false, kMpegRates, int(std::size(kMpegRates)));
  // Comes after the sample rates are added, because the stored rate is searched among the items.
  // The audio bitrate list is still empty here; ShowRecord fills it itself.
  ShowRecord();
  static const LControlToolTipEntry tips[] = {
      {kCompressor, "The video codec to encode the video with."},
      {kAverage, kTipAverage},
      {kMaximum, kTipMaximum},
      {kSampleRate,
       "This is the sampling rate for the audio. A CD uses a rate of 44100 while a DVD uses 48000. Lower rates "
       "decrease file size and quality of the audio."},
      {kAudioBitrate, kTipSoundBitrate},
  };
  FinishInit(tips, int(std::size(tips)));
}

// Runs on opening and again after Restore Defaults. A stored audio bitrate or nonzero sample rate
// that is not offered is replaced on screen, and OnOK then stores the replacement: 22050 becomes
// 44100, and an audio bitrate of 100 becomes 128.
void MPEGEncodingSettingsDialog::ShowRecord() {
  SelectPullDownListItem(kCompressor, m_s.mpgVideoCodec == kLCodecMPEG1Video ? 1 : 0);
  SetComboBoxInt(kAverage, m_s.mpgAverageBitrate);
  SetComboBoxInt(kMaximum, m_s.mpgMaximumBitrate);
  // A stored rate of zero skips both the search and the fallback, so the list keeps its present
  // selection.
  if (m_s.mpgSampleRate != 0 && !SelectNumber(*this, kSampleRate, m_s.mpgSampleRate))
    SelectNumber(*this, kSampleRate, 44100);
  // Has to be read before the list is emptied, since the selection goes with the items. It is used
  // only when the record holds zero, so that refilling the list does not lose the choice.
  const int keptBitrate = int(GetPullDownListSelectedInt(kAudioBitrate));
  DeleteAllPullDownListItems(kAudioBitrate);
  AddNumberItems(*this, kAudioBitrate, false, kMpegAudioBitrates, int(std::size(kMpegAudioBitrates)));
  const int bitrate = m_s.mpgAudioBitrate != 0 ? m_s.mpgAudioBitrate : keptBitrate;
  if (!SelectNumber(*this, kAudioBitrate, bitrate)) SelectNumber(*this, kAudioBitrate, 128);
}

// Tests both numbers against the range and then against each other, and writes m_s only after the
// last test, so a refusal leaves the record unchanged. Equal numbers pass, as with 9000 and 9000.
// With 4000 and 2520 both are in range, but the maximum is below the average, so the average box
// is refused.
bool MPEGEncodingSettingsDialog::OnOK() {
  const int average = EncoderComboInt(*this, kAverage);
  const int maximum = EncoderComboInt(*this, kMaximum);
  if (average < 24 || average > 9000) return RefuseRange(*this, kAverage, 24, 9000);
  if (maximum < 24 || maximum > 9000) return RefuseRange(*this, kMaximum, 24, 9000);
  if (maximum < average) return Refuse(kAverage, kAverageAboveMaximum);
  m_s.mpgAverageBitrate = average;
  m_s.mpgMaximumBitrate = maximum;
  m_s.mpgAudioBitrate = int(GetPullDownListSelectedInt(kAudioBitrate));
  m_s.mpgSampleRate = int(GetPullDownListSelectedInt(kSampleRate));
  m_s.mpgVideoCodec = GetPullDownListSelection(kCompressor) == 1 ? kLCodecMPEG1Video : kLCodecMPEG2Video;
  return true;
}

// Handles the restore button itself and leaves other commands, OK among them, to LWindow. A
// setting added to this dialog needs a line here as well as in ShowRecord and OnOK.
void MPEGEncodingSettingsDialog::OnCommand(uint32_t command, uint32_t detail) {
  if (command == uint32_t(kRestoreDefaults)) {
    // The defaults depend on the format id in the record. They are copied field by field so that
    // the settings of other formats in m_s keep their values.
    const VideoOutputSettings d = EncoderDefaultsOf(m_s.formatId);
    m_s.mpgVideoCodec = d.mpgVideoCodec;
    m_s.mpgAverageBitrate = d.mpgAverageBitrate;
    m_s.mpgMaximumBitrate = d.mpgMaximumBitrate;
    m_s.mpgAudioBitrate = d.mpgAudioBitrate;
    m_s.mpgSampleRate = d.mpgSampleRate;
    ShowRecord();
    return;
  }
  LWindow::OnCommand(command, detail);
}

void MPEGEncodingSettingsDialog::OnHelp(uint32_t, uint32_t) { LOpenOnlineHelp("10080"); }

// --- Windows Media ---

bool WindowsMediaEncodingSettingsDialog::DoModal(LWindow* parent) {
  return RunDialog(parent, "Windows Media Encoding Settings", 720, 225, CreateWMControls);
}

void WindowsMediaEncodingSettingsDialog::OnCreate() {
  for (int32_t combo : {kAverage, kMaximum}) {
    SetComboBoxNumeric(combo);
    AddNumberItems(*this, combo, true, kWmVideoBitrates, int(std::size(kWmVideoBitrates)));
  }
  AddNumberItems(*this, kAudioBitrate, false, kWmAudioBitrates, int(std::size(kWmAudioBitrates)));
  ShowRecord();
  static const LControlToolTipEntry tips[] = {
      {kMaximum, kTipMaximum}, {kAverage, kTipAverage}, {kAudioBitrate, kTipSoundBitrate}};
  FinishInit(tips, int(std::size(tips)));
}

void WindowsMediaEncodingSettingsDialog::ShowRecord() {
  SetComboBoxInt(kAverage, m_s.wmAverageBitrate);
  SetComboBoxInt(kMaximum, m_s.wmMaximumBitrate);
  // A bitrate of 100, for example, is not offered, so the list shows 320 and OK stores that.
  if (!SelectNumber(*this, kAudioBitrate, m_s.wmAudioBitrate)) SelectPullDownListItem(kAudioBitrate, 0);
}

bool WindowsMediaEncodingSettingsDialog::OnOK() {
  m_s.wmAverageBitrate = EncoderComboInt(*this, kAverage);
  m_s.wmMaximumBitrate = EncoderComboInt(*this, kMaximum);
  // Only the order of the two numbers is tested, with no fixed range as in the MPEG dialog: 500
  // and 500 pass, while an average of 600 over a maximum of 500 is refused.
  if (m_s.wmMaximumBitrate < m_s.wmAverageBitrate) return Refuse(kAverage, kAverageAboveMaximum);
  m_s.wmAudioBitrate = int(GetPullDownListSelectedInt(kAudioBitrate));
  return true;
}

void WindowsMediaEncodingSettingsDialog::OnCommand(uint32_t command, uint32_t detail) {
  if (command == uint32_t(kRestoreDefaults)) {
    const VideoOutputSettings d = EncoderDefaultsOf(m_s.formatId);
    m_s.wmAverageBitrate = d.wmAverageBitrate;
    m_s.wmMaximumBitrate = d.wmMaximumBitrate;
    m_s.wmAudioBitrate = d.wmAudioBitrate;
    // These two fields have no control in this dialog, yet they go back to their defaults together
    // with the bitrates.
    m_s.wmFormat = d.wmFormat;
    m_s.wmLiveSource = d.wmLiveSource;
    ShowRecord();
    return;
  }
  LWindow::OnCommand(command, detail);
}

void WindowsMediaEncodingSettingsDialog::OnHelp(uint32_t, uint32_t) { LOpenOnlineHelp("10069"); }

// --- DPG ---

bool DPGEncodingSettingsDialog::DoModal(LWindow* parent) {
  return RunDialog(parent, "DPG Encoding Settings", 800, 155, CreateDPGControls);
}

void DPGEncodingSettingsDialog::OnCreate() {
  for (int32_t combo : {kAverage, kMaximum}) {
    SetComboBoxNumeric(combo);
    AddNumberItems(*this, combo, true, kDpgBitrates, int(std::size(kDpgBitrates)));
  }
  ShowRecord();
  static const LControlToolTipEntry tips[] = {{kMaximum, kTipMaximum}, {kAverage, kTipAverage}};
  FinishInit(tips, int(std::size(tips)));
}

// Needs no fallback, because an editable combo box can show a number that is not among its items.
void DPGEncodingSettingsDialog::ShowRecord() {
  SetComboBoxInt(kAverage, m_s.dpgAverageBitrate);
  SetComboBoxInt(kMaximum, m_s.dpgMaximumBitrate);
}

bool DPGEncodingSettingsDialog::OnOK() {
  m_s.dpgAverageBitrate = EncoderComboInt(*this, kAverage);
  m_s.dpgMaximumBitrate = EncoderComboInt(*this, kMaximum);
  if (m_s.dpgMaximumBitrate < m_s.dpgAverageBitrate)
    return Refuse(kAverage, "Average bitrate must be less than or equal to the maximum bitrate.");
  return true;
}

void DPGEncodingSettingsDialog::OnCommand(uint32_t command, uint32_t detail) {
  if (command == uint32_t(kRestoreDefaults)) {
    const VideoOutputSettings d = EncoderDefaultsOf(m_s.formatId);
    m_s.dpgAverageBitrate = d.dpgAverageBitrate;
    m_s.dpgMaximumBitrate = d.dpgMaximumBitrate;
    ShowRecord();
    return;
  }
  LWindow::OnCommand(command, detail);
}

// The DPG dialog has no help page.
void DPGEncodingSettingsDialog::OnHelp(uint32_t, uint32_t) {}

// --- DIVX and XVID ---

bool DivxXvidEncodingSettingsDialog::DoModal(LWindow* parent) {
  // One class serves both formats. m_xvid must be settled before this call, as it selects the
  // creating function and with it the control ids that the other methods use.
  return RunDialog(parent, m_xvid ? "XVID Encoding Settings" : "DIVX Encoding Settings", 800, 157,
                   m_xvid ? CreateXVIDControls : CreateDIVXControls);
}

void DivxXvidEncodingSettingsDialog::OnCreate() {
  // Items are added in order of profile number, so the list index is the profile number;
  // ShowRecord and OnOK depend on that. Both lookups must return a profile for 0 to 3, since p is
  // read at once.
  for (int i = 0; i < 4; ++i) {
    const DivxXvidProfile* p = m_xvid ? GetXvidProfile(i) : GetDivxProfile(i);
    char text[260];
    snprintf(text, sizeof(text), "%s (up to %d x %d)", p->displayName, p->maxWidth, p->maxHeight);
    AddPullDownListItem(kProfile, text);
  }
  AddPullDownListItemWithData(SoundList(), "AC3", kLCodecAC3);
  // AC3 is the only choice, so it is preselected and the list disabled; OnOK does not read it.
  SelectPullDownListItem(SoundList(), 0);
  EnableControl(SoundList(), false);
  AddNumberItems(*this, BitrateList(), false, kAc3Bitrates, int(std::size(kAc3Bitrates)));
  ShowRecord();
  FinishInit(nullptr, 0);
}

// A profile outside 0 to 3 is not selected, and a bitrate missing from kAc3Bitrates leaves its
// list as it was.
void DivxXvidEncodingSettingsDialog::ShowRecord() {
  const int profile = m_xvid ? m_s.xvidProfile : m_s.divxProfile;
  if (profile >= 0 && profile < 4) SelectPullDownListItem(kProfile, profile);
  SelectNumber(*this, BitrateList(), m_xvid ? m_s.xvidAudioBitrate : m_s.divxAudioBitrate);
}

// The conditional expressions below name the field itself, so each assignment writes to the DIVX
// or the XVID setting and leaves the other format's value alone.
bool DivxXvidEncodingSettingsDialog::OnOK() {
  const int profile = GetPullDownListSelection(kProfile);
  const int bitrate = int(GetPullDownListSelectedInt(BitrateList()));
  (m_xvid ? m_s.xvidProfile : m_s.divxProfile) = profile;
  (m_xvid ? m_s.xvidAudioBitrate : m_s.divxAudioBitrate) = bitrate;
  return true;
}

void DivxXvidEncodingSettingsDialog::OnCommand(uint32_t command, uint32_t detail) {
  if (command == uint32_t(RestoreButton())) {
    const VideoOutputSettings d = EncoderDefaultsOf(m_s.formatId);
    // Only the pair of the format being edited is reset.
    if (m_xvid) {
      m_s.xvidProfile = d.xvidProfile;
      m_s.xvidAudioBitrate = d.xvidAudioBitrate;
    } else {
      m_s.divxProfile = d.divxProfile;
      m_s.divxAudioBitrate = d.divxAudioBitrate;
    }
    ShowRecord();
    return;
  }
  LWindow::OnCommand(command, detail);
}

void DivxXvidEncodingSettingsDialog::OnHelp(uint32_t, uint32_t) { LOpenOnlineHelp(m_xvid ? "10283" : "10282"); }

// --- AMV ---

bool AMVEncodingSettingsDialog::DoModal(LWindow* parent) {
  return RunDialog(parent, "AMV Encoding Settings", 800, 127, CreateAMVControls);
}

void AMVEncodingSettingsDialog::OnCreate() {
  for (const char* size : kAmvSizes) AddPullDownListItem(kResolution, size);
  AddNumberItems(*this, kFrameRate, false, kAmvRates, int(std::size(kAmvRates)));
  ShowRecord();
  FinishInit(nullptr, 0);
}

// Turns the stored size into item text and searches for it, so 128 and 128 look for "128x128". A
// size or rate that is not offered leaves the selection of its list unchanged.
void AMVEncodingSettingsDialog::ShowRecord() {
  char text[64];
  snprintf(text, sizeof(text), "%dx%d", m_s.amvWidth, m_s.amvHeight);
  const int item = FindPullDownListItem(kResolution, text);
  if (item >= 0) SelectPullDownListItem(kResolution, item);
  SelectNumber(*this, kFrameRate, m_s.amvFrameRate);
}

bool AMVEncodingSettingsDialog::OnOK() {
  char text[260] = {};
  GetPullDownListSelectedText(kResolution, text);
  int width = 0, height = 0;
  // Both numbers must parse before either is stored, so width and height change together:
  // "208x176" gives 208 and 176. With no usable text the record keeps its size.
  if (sscanf(text, "%dx%d", &width, &height) == 2) {
    m_s.amvWidth = width;
    m_s.amvHeight = height;
  }
  const int item = GetPullDownListSelection(kFrameRate);
  // A negative index means that nothing is selected, and the stored rate then stays.
  if (item >= 0) m_s.amvFrameRate = int(GetPullDownListItemData(kFrameRate, item));
  return true;
}

void AMVEncodingSettingsDialog::OnCommand(uint32_t command, uint32_t detail) {
  if (command == uint32_t(kRestoreDefaults)) {
    const VideoOutputSettings d = EncoderDefaultsOf(m_s.formatId);
    m_s.amvWidth = d.amvWidth;
    m_s.amvHeight = d.amvHeight;
    m_s.amvFrameRate = d.amvFrameRate;
    ShowRecord();
    return;
  }
  LWindow::OnCommand(command, detail);
}

void AMVEncodingSettingsDialog::OnHelp(uint32_t, uint32_t) { LOpenOnlineHelp("10261"); }

// --- GIF ---

bool GIFEncodingSettingsDialog::DoModal(LWindow* parent) {
  return RunDialog(parent, "GIF Encoding Settings", 480, 93, CreateGIFControls);
}

void GIFEncodingSettingsDialog::OnCreate() {
  // Only zero, which means endless looping, ticks the box; a stored count of 3 shows it unticked.
  SetCheck(kLooping, m_s.gifLoopTimes == 0);
  FinishInit(nullptr, 0);
}

bool GIFEncodingSettingsDialog::OnOK() {
  // The box knows two states, so another stored count is not kept: 3 becomes -1 on OK even if the
  // user changes nothing.
  m_s.gifLoopTimes = GetCheck(kLooping) ? 0 : -1;
  return true;
}

void GIFEncodingSettingsDialog::OnHelp(uint32_t, uint32_t) { LOpenOnlineHelp("lgifencodedlg"); }

// --- DV ---

bool DVEncodingSettingsDialog::DoModal(LWindow* parent) {
  return RunDialog(parent, "DV Encoding Settings", 800, 179, CreateDVControls);
}

void DVEncodingSettingsDialog::OnCreate() {
  ShowRecord();
  FinishInit(nullptr, 0);
}

void DVEncodingSettingsDialog::ShowRecord() {
  // Takes the first and last id of the group and the button to set, so the other standard is
  // cleared in the same call.
  CheckRadioButton(kNTSC, kPAL, m_s.dvPal ? kPAL : kNTSC);
  SetCheck(kWideScreen, m_s.dvWideScreen);
}

bool DVEncodingSettingsDialog::OnOK() {
  // Reading one button is enough: the two exclude each other, so an unset PAL means NTSC.
  m_s.dvPal = GetCheck(kPAL);
  m_s.dvWideScreen = GetCheck(kWideScreen);
  return true;
}

void DVEncodingSettingsDialog::OnCommand(uint32_t command, uint32_t detail) {
  if (command == uint32_t(kRestoreDefaults)) {
    const VideoOutputSettings d = EncoderDefaultsOf(m_s.formatId);
    m_s.dvPal = d.dvPal;
    m_s.dvWideScreen = d.dvWideScreen;
    ShowRecord();
    return;
  }
  LWindow::OnCommand(command, detail);
}

void DVEncodingSettingsDialog::OnHelp(uint32_t, uint32_t) { LOpenOnlineHelp("10255"); }
