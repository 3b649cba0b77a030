/*
 * Runs the encoder settings dialogs and holds the pieces they share. ShowEncoderSettings creates
 * the dialog for the record's format, runs it modally and saves the record after OK. The quality
 * helpers carry a rate record into a combo box and back, and agree on one list order: five quality
 * texts, then bit rates. EncoderQualityDialog is a thin host that passes layout, OK and
 * destruction on to its EncoderQualityPanel, and both edit the same record. File-level variables
 * hold the test overrides, which stay in force until they are reset.
 */
#include "app/options/encoder_dialog.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "app/options/encoder_dialogs.h"
#include "gui/controls/controls.h"
#include "media/ffmpeg/ffmpeg_calls.h"

// These texts are both shown and compared whole when read back, so their wording and order matter
// to ParseEncoderQualityText and ShowEncoderQuality alike.
const char* const kEncoderQualityTexts[5] = {
    "High Quality / Larger Filesize", "Default Quality / Filesize",           "Medium Quality / Average Filesize",
    "Low Quality / Smaller Filesize", "Very Low Quality / Smallest Filesize",
};

namespace {

int g_hevcForTest = -1;
EncoderDialogInitHook g_initHook = nullptr;
void* g_initHookContext = nullptr;

}  // namespace

EncoderQualityChoice ParseEncoderQualityText(const char* text) {
  EncoderQualityChoice choice;
  // The first text gives step 4 and the last step 0. The bit rate stays 0 in this case.
  for (int i = 0; i < 5; ++i) {
    if (strcmp(text, kEncoderQualityTexts[i]) == 0) {
      choice.useQuality = true;
      choice.quality = 4 - i;
      return choice;
    }
  }
  char digits[260];
  size_t n = 0;
  // Stopping at the first blank or control character keeps strtol from skipping leading blanks.
  // The cast matters where char is signed: bytes above 127 would otherwise be negative and end the
  // copy. One byte is kept back for the terminator.
  while (n < sizeof(digits) - 1 && static_cast<unsigned char>(text[n]) > ' ') {
    digits[n] = text[n];
    ++n;
  }
  digits[n] = 0;
  const long value = strtol(digits, nullptr, 10);
  // A long can be wider than an int, so the value is limited before the conversion; typing
  // 9999999999 ends as 2147483647 rather than a wrapped number.
  choice.bitrate = value > 2147483647L ? 2147483647 : value < -2147483647L ? -2147483647 : int(value);
  return choice;
}

const char* EncoderCodecName(int32_t codec) {
  switch (codec) {
    case kLCodecMPEG1Video:
      return "MPEG1 (VCD standard, low bit rate)";
    case kLCodecMPEG2Video:
      return "MPEG2 (DVD Standard)";
    case kLCodecH263:
      return "H263";
    case kLCodecRV20:
      return "RV20";
    case kLCodecMPEG4:
      return "MPEG4";
    case kLCodecFLV1:
      return "FLV1";
    case kLCodecH264:
      return "H264";
    case kLCodecTheora:
      return "Theora";
    case kLCodecVP8:
      return "VP8";
    case kLCodecVP9:
      return "VP9";
    case kLCodecHEVC:
      return "H265";
    case kLCodecAMRNB:
      return "AMR";
    case kLCodecMP3:
      return "MP3";
    case kLCodecAAC:
      return "AAC";
    case kLCodecAC3:
      return "AC3";
    case kLCodecVorbis:
      return "VORBIS";
    default:
      return "";
  }
}

bool EncoderDialogsHEVCAvailable() {
  // A forced answer comes first, so a test result doesn't depend on which encoders the machine
  // has.
  if (g_hevcForTest >= 0) return g_hevcForTest == 1;
  return LFFMPEGIsEncoderAvailable(kLCodecHEVC);
}

void EncoderDialogsSetHEVCAvailableForTest(int available) { g_hevcForTest = available; }

void EncoderDialogsSetInitHookForTest(EncoderDialogInitHook hook, void* context) {
  g_initHook = hook;
  g_initHookContext = context;
}

// Expects an empty combo box: ShowEncoderQuality takes items 0 to 4 for the quality steps and
// looks for bit rates from item 5 on.
void AddEncoderQualityItems(LWindow& window, int32_t combo, const int* bitrates, int count) {
  for (const char* text : kEncoderQualityTexts) window.AddComboBoxItem(combo, text);
  for (int i = 0; i < count; ++i) {
    char text[64];
    snprintf(text, sizeof(text), "%d kbps", bitrates[i]);
    // The number goes through uint32_t before it is widened, the same conversion
    // ShowEncoderQuality applies when it compares.
    window.AddComboBoxItemEx(combo, text, -1, -1, uint64_t(uint32_t(bitrates[i])));
  }
}

void ShowEncoderQuality(LWindow& window, int32_t combo, const EncoderRateSettings& rate) {
  if (rate.useQualityScale) {
    // Turns the step back into its list position: step 3 selects item 1, the default quality.
    window.SelectComboBoxItem(combo, 4 - LClampQualityScale(rate.qualityScale));
    return;
  }
  const int count = window.GetComboBoxCount(combo);
  // Starts behind the five quality texts, which are added without a number of their own.
  for (int i = 5; i < count; ++i) {
    if (window.GetComboBoxItemData(combo, i) == uint64_t(uint32_t(rate.bitrate))) {
      window.SelectComboBoxItem(combo, i);
      return;
    }
  }
  char text[64];
  snprintf(text, sizeof(text), "%d kbps", rate.bitrate);
  // The added item stays in the list, so showing the same rate again finds it in the loop above.
  // With the panel's rates, a record of 3000 adds "3000 kbps" at the first call.
  const int item = window.AddComboBoxItemEx(combo, text, -1, -1, uint64_t(uint32_t(rate.bitrate)));
  window.SelectComboBoxItem(combo, item);
}

// The answer is 0 when a quality step was chosen, so callers look at useQualityScale before they
// judge the bit rate. A typed bit rate leaves the old qualityScale in the record.
int ReadEncoderQuality(LWindow& window, int32_t combo, EncoderRateSettings& rate) {
  char text[260] = {};
  window.GetComboBoxText(combo, text);
  const EncoderQualityChoice choice = ParseEncoderQualityText(text);
  rate.useQualityScale = choice.useQuality;
  if (choice.useQuality) rate.qualityScale = choice.quality;
  return choice.bitrate;
}

VideoOutputSettings EncoderDefaultsOf(int formatId) {
  VideoOutputSettings defaults;
  // The format is set before SetDefaults runs, so the defaults can be those of this format.
  defaults.formatId = formatId;
  snprintf(defaults.section, sizeof(defaults.section), "VideoOutput");
  defaults.SetDefaults();
  return defaults;
}

void EncoderDialogRow::Label(LWindow* w, int32_t id, const char* text, int y) const {
  w->CreateStaticText(id, text);
  // The label sits 2 units lower than its control and ends 8 units before it: with the default row
  // it is 400 - 30 - 8 = 362 units wide.
  w->MoveControl(id, labelX, y + 2, controlX - labelX - 8, 21);
}

void EncoderDialogRow::List(LWindow* w, int32_t list, int32_t label, const char* text, int y) const {
  Label(w, label, text, y);
  w->CreatePullDownListAt(list, float(controlX), float(y), float(controlWidth), 21);
}

void EncoderDialogRow::Combo(LWindow* w, int32_t combo, int32_t label, const char* text, int y) const {
  Label(w, label, text, y);
  w->CreateComboBoxAt(combo, float(controlX), float(y), float(controlWidth));
}

int EncoderComboInt(const LWindow& window, int32_t combo) {
  char text[260] = {};
  window.GetComboBoxText(combo, text);
  // Trailing text is ignored, so "25 fps" gives 25. Unlike ParseEncoderQualityText, atoi skips
  // leading blanks.
  return atoi(text);
}

// The combo flag must match the kind of control behind the id, as the two kinds are filled through
// different calls.
void AddNumberItems(LWindow& window, int32_t list, bool combo, const int* numbers, int count) {
  for (int i = 0; i < count; ++i) {
    char text[32];
    snprintf(text, sizeof(text), "%d", numbers[i]);
    const uint64_t data = uint64_t(uint32_t(numbers[i]));
    if (combo)
      window.AddComboBoxItemEx(list, text, -1, -1, data);
    else
      window.AddPullDownListItemWithData(list, text, data);
  }
}

// --- EncoderSettingsDialog ---

bool EncoderSettingsDialog::Refuse(int32_t control, const char* text) {
  ShowBubbleTip(GetBubbleTip(), control, text);
  return false;
}

bool EncoderSettingsDialog::RunDialog(LWindow* parent, const char* title, int width, int height,
                                      LDialogGenData::CreateControlsFn create) {
  // The description can live on the stack because the modal call returns only after the dialog has
  // ended. Without a parent the dialog gets a null owner.
  const LDialogGenData data(title, width, height, create, true);
  return LDialog::DoModal(parent ? parent->GetHandle() : nullptr, data);
}

// Belongs at the end of OnCreate: the hook runs last and expects to find the controls filled and
// the window placed.
void EncoderSettingsDialog::FinishInit(const LControlToolTipEntry* tips, int count) {
  if (tips && count > 0) SetControlToolTips(tips, count, nullptr, 0);
  SetDefaultButton(static_cast<int32_t>(kLCommandOK));
  CenterOnParent();
  if (g_initHook) g_initHook(*this, g_initHookContext);
}

// --- EncoderQualityPanel ---

namespace {

using P = EncoderQualityPanel;

// The key-frame controls are created even for a panel that doesn't offer them; UpdateControls
// hides them there.
void CreateQualityPanelControls(LWindow* w, unsigned, unsigned, int) {
  w->CreateStaticText(P::kQualityLabel, "Video Quality/Bitrate (kbps):");
  w->MoveControl(P::kQualityLabel, 18, 12, 282, 21);
  w->CreateComboBoxAt(P::kQualityCombo, 300, 10, 322);
  w->CreateCheckBoxAt(P::kKeyFrameCheck, "Maximum key frame interval (frames):", 18, 44, 282, 21);
  w->CreateInputUpDownAt(P::kKeyFrameField, LTextInputFlags{}, 300, 42, 120);
}

const int kPanelBitrates[] = {40000, 25000, 10000, 5000, 2000, 1000, 500};

}  // namespace

EncoderQualityPanel::EncoderQualityPanel(EncoderRateSettings& record, bool showKeyFrameInterval)
    : LEmbeddedWindow(false, false), m_record(record), m_showKeyFrameInterval(showKeyFrameInterval) {}

void EncoderQualityPanel::CreateIn(LWindow* host) {
  const LDialogGenData data("", kWidth, kHeight, CreateQualityPanelControls, true);
  CreateFromGenData(host, data);
}

void EncoderQualityPanel::OnCreate() {
  // The list is filled before ShowRecord, which searches it for the record's bit rate and would
  // otherwise add a duplicate item.
  AddEncoderQualityItems(*this, kQualityCombo, kPanelBitrates, int(std::size(kPanelBitrates)));
  if (m_showKeyFrameInterval) SetInputUpDownRange(kKeyFrameField, 1, 30000, 1);
  ShowRecord();
}

// The key-frame fields are left alone when the panel doesn't show them; OnOK skips them in the
// same way.
void EncoderQualityPanel::ShowRecord() {
  ShowEncoderQuality(*this, kQualityCombo, m_record);
  if (m_showKeyFrameInterval) {
    SetCheck(kKeyFrameCheck, m_record.useKeyFrameInterval);
    SetInputUpDownValue(kKeyFrameField, m_record.keyFrameInterval);
  }
}

void EncoderQualityPanel::Layout(int32_t x, int32_t y, int32_t width, int32_t height) {
  LEmbeddedWindow::Layout(x, y, width, height);
  int cx = 0, cy = 0, cw = 0, ch = 0, fx = 0, fy = 0, fw = 0, fh = 0;
  GetControlRect(kQualityCombo, &cx, &cy, &cw, &ch);
  GetControlRect(kKeyFrameField, &fx, &fy, &fw, &fh);
  // The width arrives in device pixels and is divided by the backing scale to get units. At 640
  // units and a combo box 322 wide, left is 640 - 18 - 322 = 300, the position the controls were
  // created at.
  const int left = int(width / GetBackingScale()) - 18 - cw;
  // Keeps the current positions while the combo box has no width yet, or when the panel is too
  // narrow to leave the 18-unit margin at the left.
  if (cw <= 0 || left < 18) return;
  SetControlPos(kQualityCombo, left, cy);
  // The interval field lines up with the left edge of the combo box, not with its own right edge.
  SetControlPos(kKeyFrameField, left, fy);
}

void EncoderQualityPanel::UpdateControls() {
  // The id range covers the check box, the field and its text part, so the three appear or vanish
  // together.
  ShowControlRange(kKeyFrameCheck, kKeyFrameText, m_showKeyFrameInterval);
  if (m_showKeyFrameInterval) EnableControl(kKeyFrameField, GetCheck(kKeyFrameCheck));
}

void EncoderQualityPanel::OnCommand(uint32_t command, uint32_t detail) {
  if (command == uint32_t(kKeyFrameCheck)) {
    // The field has to be enabled before it is given the focus below. Unticking the box only
    // disables it.
    UpdateControls();
    if (GetCheck(kKeyFrameCheck)) SetControlFocus(kKeyFrameText);
    return;
  }
  LWindow::OnCommand(command, detail);
}

// The interval is checked and stored before the quality, so a bit rate refused afterwards leaves
// the new interval in the record.
bool EncoderQualityPanel::OnOK() {
  char text[260] = {};
  if (m_showKeyFrameInterval) {
    m_record.useKeyFrameInterval = GetCheck(kKeyFrameCheck);
    if (m_record.useKeyFrameInterval) {
      GetEditText(kKeyFrameText, text);
      const int interval = atoi(text);
      // Text without a leading number reads as 0 and is refused here as well.
      if (interval < 1) {
        char message[260];
        snprintf(message, sizeof(message), "Key frame interval %i is invalid. It must be 1 or higher.", interval);
        ShowBubbleTip(GetBubbleTip(), kKeyFrameText, message);
        // Puts back the last accepted interval, so the bad entry doesn't stay in the field.
        SetInputUpDownValue(kKeyFrameField, m_record.keyFrameInterval);
        return false;
      }
      m_record.keyFrameInterval = interval;
    }
  }
  const int bitrate = ReadEncoderQuality(*this, kQualityCombo, m_record);
  // A quality step comes with a bit rate of 0, which the range test below would refuse.
  if (m_record.useQualityScale) return true;
  // The record's bit rate changes only after this test. Text that doesn't start with a number
  // reads as 0 and fails it.
  if (bitrate < 1 || bitrate > 50000) {
    char message[260];
    snprintf(message, sizeof(message), "Wrong video bitrate specified, must be from %d to %d", 1, 50000);
    ShowBubbleTip(GetBubbleTip(), kQualityCombo, message);
    return false;
  }
  m_record.bitrate = bitrate;
  return true;
}

// --- EncoderQualityDialog ---

namespace {

// The separator, Help, Cancel and OK along the bottom of a dialog of the
// given size; with extra, that button goes left of Cancel.
void CreateBottomButtons(LWindow* w, int width, int height, int32_t extra) {
  w->CreateSeparatorAt(9501, 18, float(height - 53), float(width - 36));
  w->CreateButton(static_cast<int32_t>(kLCommandHelp), "?");
  w->MoveControl(static_cast<int32_t>(kLCommandHelp), 18, height - 37, 25, 25);
  w->CreateButton(static_cast<int32_t>(kLCommandCancel), "Cancel");
  // The buttons are placed from the right and bottom edges. In a 640 x 155 dialog the separator is
  // at y 102, the buttons at y 118, Cancel spans 410 to 510 and OK 522 to 622, which leaves 18
  // units at the right.
  w->MoveControl(static_cast<int32_t>(kLCommandCancel), width - 230, height - 37, 100, 21);
  w->CreateButton(static_cast<int32_t>(kLCommandOK), "OK");
  w->MoveControl(static_cast<int32_t>(kLCommandOK), width - 118, height - 37, 100, 21);
  if (extra) w->LayoutDialogButtonsWithExtra(extra, 0, 0, width, height);
}

void CreateQualityDialogControls(LWindow* w, unsigned, unsigned, int withNativeWindow) {
  // The quality controls are missing here because they live in the panel, which OnCreate makes as
  // a window of its own. The size must match the one in DoModal.
  if (withNativeWindow) CreateBottomButtons(w, 640, 155, 0);
}

}  // namespace

// Gives the other encoder dialogs access to the file-local button row.
void EncoderDialogCreateButtons(LWindow* w, int width, int height, int32_t extra) {
  CreateBottomButtons(w, width, height, extra);
}

EncoderQualityDialog::EncoderQualityDialog(EncoderRateSettings& record, int codec, bool showKeyFrameInterval)
    : m_record(record), m_codec(codec), m_showKeyFrameInterval(showKeyFrameInterval) {}

EncoderQualityDialog::~EncoderQualityDialog() = default;

bool EncoderQualityDialog::DoModal(LWindow* parent) {
  return RunDialog(parent, "Encoding Settings", 640, 155, CreateQualityDialogControls);
}

void EncoderQualityDialog::OnCreate() {
  SetTitle(m_codec == kLCodecMPEG4  ? "MPEG4 Encoding Settings"
           : m_codec == kLCodecH264 ? "H.264 Encoding Settings"
                                    : "Encoding Settings");
  // The panel gets the dialog's own record, so what it stores needs no copying back.
  m_panel = std::make_unique<EncoderQualityPanel>(m_record, m_showKeyFrameInterval);
  m_panel->CreateIn(this);
  int width = 0, height = 0;
  GetSize(&width, &height);
  // The panel was created after the dialog got its size, so it is laid out by hand once.
  // FinishInit follows, so the hook sees the panel in place.
  Layout(0, 0, width, height);
  FinishInit(nullptr, 0);
}

void EncoderQualityDialog::Layout(int32_t x, int32_t y, int32_t width, int32_t height) {
  // Layout can run before OnCreate has made the panel, hence the test. The height is in pixels: 78
  // units at a scale of 2 give 156.
  if (m_panel && m_panel->GetHandle())
    m_panel->SetPanelRect(x, y, width, int32_t(EncoderQualityPanel::kHeight * GetBackingScale()));
  LayoutDialogButtons(x, y, width, height);
}

void EncoderQualityDialog::OnDestroy() {
  // Only the panel's window ends here; the object stays until the dialog is destroyed, so GetPanel
  // still answers after the dialog has closed.
  if (m_panel) m_panel->DestroyPanel();
}

// The panel validates, stores and shows its own bubble. A missing panel counts as a refusal.
bool EncoderQualityDialog::OnOK() { return m_panel && m_panel->OnOK(); }

void EncoderQualityDialog::OnHelp(uint32_t command, uint32_t detail) {
  (void)command, (void)detail;
  LOpenOnlineHelp(m_codec == kLCodecMPEG4 ? "10141" : "10251");
}

// --- the dispatcher ---

std::unique_ptr<EncoderSettingsDialog> CreateEncoderSettingsDialog(VideoOutputSettings& s) {
  // The dialogs created here keep working on the caller's record, so it must outlive them. A
  // format needs its own case to avoid the general options dialog.
  switch (s.formatId) {
    case kLOutputFormatAVI:
      return std::make_unique<AVIEncodingSettingsDialog>(s);
    case kLOutputFormatWMV:
      return std::make_unique<WindowsMediaEncodingSettingsDialog>(s);
    case kLOutputFormatMPG:
      return std::make_unique<MPEGEncodingSettingsDialog>(s);
    case kLOutputFormat3GP:
      return std::make_unique<ThreeGPEncodingSettingsDialog>(s);
    case kLOutputFormatMP4:
      return std::make_unique<MP4EncodingSettingsDialog>(s);
    case kLOutputFormatMOV:
      return std::make_unique<MOVEncodingSettingsDialog>(s);
    case kLOutputFormatFLV:
      return std::make_unique<FLVEncodingSettingsDialog>(s);
    case kLOutputFormatDPG:
      return std::make_unique<DPGEncodingSettingsDialog>(s);
    case kLOutputFormatSWF:
      return std::make_unique<SWFEncodingSettingsDialog>(s);
    case kLOutputFormatRM:
      return std::make_unique<RMEncodingSettingsDialog>(s);
    case kLOutputFormatGIF:
      return std::make_unique<GIFEncodingSettingsDialog>(s);
    case kLOutputFormatDV:
      return std::make_unique<DVEncodingSettingsDialog>(s);
    case kLOutputFormatM2TS:
      return std::make_unique<BluRayEncodingSettingsDialog>(s);
    case kLOutputFormatMKV:
      return std::make_unique<MKVEncodingSettingsDialog>(s);
    case kLOutputFormatOGV:
      return std::make_unique<OGVEncodingSettingsDialog>(s);
    case kLOutputFormatWEBM:
      return std::make_unique<WebMEncodingSettingsDialog>(s);
    case kLOutputFormatM4V:
      return std::make_unique<M4VEncodingSettingsDialog>(s);
    case kLOutputFormatDIVX:
      return std::make_unique<DIVXEncodingSettingsDialog>(s);
    case kLOutputFormatXVID:
      return std::make_unique<XVIDEncodingSettingsDialog>(s);
    case kLOutputFormatAMV:
      return std::make_unique<AMVEncodingSettingsDialog>(s);
    default:
      // This dialog gets just the edit block of the record, and the frame rate arguments keep
      // their defaults.
      return std::make_unique<EditOutputOptionsDialog>(s.edit);
  }
}

bool ShowEncoderSettings(LWindow* parent, VideoOutputSettings& settings) {
  std::unique_ptr<EncoderSettingsDialog> dialog = CreateEncoderSettingsDialog(settings);
  const bool ok = dialog->DoModal(parent);
  // Nothing is saved after Cancel. A failed save is only logged and the answer stays true, because
  // the record in memory already holds the new settings.
  if (ok && !settings.Save())
    fprintf(stderr, "movra: the encoder settings of section %s were not saved\n", settings.section);
  return ok;
}
