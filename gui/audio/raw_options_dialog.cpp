/*
 * Lets the user pick codec, sample rate and channels for headerless audio in a modal dialog. The
 * choices live in m_options between the steps: OnCreate fills the lists, initialises the options
 * and shows them, and OnOK reads the controls back and lets the options accept or refuse them.
 * Restore Defaults goes through the same options and redraws the controls without ending the
 * dialog. The voice variant runs the same code with another title and its own options state.
 */
#include "gui/audio/raw_options_dialog.h"

namespace {

using D = RawEncoderOptionsDialog;

// Run hands this function to the dialog data as the builder of the controls, so it works on a
// plain LWindow and takes the ids from the class. The help, Cancel and OK buttons are made only
// when withNativeWindow is set. The 560 by 159 in the layout call repeats the size given in Run;
// change both together.
void CreateRawEncoderOptionsControls(LWindow* w, unsigned, unsigned, int withNativeWindow) {
  w->CreatePullDownListAt(D::kFormatList, 280, 14, 262, 21);
  w->CreateStaticText(D::kFormatLabel, "Format:");
  w->MoveControl(D::kFormatLabel, 18, 16, 261, 21);
  w->CreateStaticText(D::kRateLabel, "Sample rate:");
  w->MoveControl(D::kRateLabel, 18, 46, 262, 21);
  w->CreateComboBoxAt(D::kRateCombo, 280, 44, 262);
  w->CreatePullDownListAt(D::kChannelList, 280, 76, 262, 21);
  w->CreateStaticText(D::kChannelLabel, "Channels:");
  w->MoveControl(D::kChannelLabel, 18, 78, 261, 21);
  w->CreateSeparatorAt(D::kSeparator, 18, 106, 524);
  w->CreateButton(D::kRestoreDefaults, "Restore Defaults");
  w->MoveControl(D::kRestoreDefaults, 140, 122, 176, 21);
  if (withNativeWindow) {
    w->CreateButton(static_cast<int32_t>(kLCommandHelp), "?");
    w->MoveControl(static_cast<int32_t>(kLCommandHelp), 18, 122, 25, 25);
    w->CreateButton(static_cast<int32_t>(kLCommandCancel), "Cancel");
    w->MoveControl(static_cast<int32_t>(kLCommandCancel), 330, 122, 100, 21);
    w->CreateButton(static_cast<int32_t>(kLCommandOK), "OK");
    w->MoveControl(static_cast<int32_t>(kLCommandOK), 444, 122, 100, 21);
    w->LayoutDialogButtonsWithExtra(D::kRestoreDefaults, 0, 0, 560, 159);
  }
}

}  // namespace

// The dialog never writes format itself; m_options does so on OK, so the record must outlive the
// dialog.
RawEncoderOptionsDialog::RawEncoderOptionsDialog(RawAudioFormat& format, bool vox)
    : m_options(format, vox), m_vox(vox) {}

bool RawEncoderOptionsDialog::Run(LWindowHandle parent) {
  const LDialogGenData data("Raw Encoder Options", 560, 159, CreateRawEncoderOptionsControls, true);
  return DoModal(parent, data);
}

void RawEncoderOptionsDialog::OnCreate() {
  if (m_vox) SetTitle(m_options.GetTitle());
  // Codecs are added in number order from 0, so an item's index is the codec number; ShowOptions
  // and ReadOptions use the one as the other.
  for (int codec = 0; codec < LRawCodecCount; codec++) AddPullDownListItem(kFormatList, LRawCodecName(codec));
  for (const std::string& item : LRawEncoderOptions::GetRateItems()) AddComboBoxItem(kRateCombo, item.c_str());
  for (const std::string& item : LRawEncoderOptions::GetChannelItems()) AddPullDownListItem(kChannelList, item.c_str());
  m_options.Init();
  // This comes after the lists are filled and the options initialised, since it selects existing
  // items from the options' values.
  ShowOptions();
  SetDefaultButton(static_cast<int32_t>(kLCommandOK));
}

void RawEncoderOptionsDialog::ShowOptions() {
  SelectPullDownListItem(kFormatList, m_options.codec);
  // A rate that matches no item, such as one typed by hand earlier, is put into the edit field as
  // text instead of being lost.
  const int rateItem = FindComboBoxItem(kRateCombo, m_options.rateText.c_str());
  if (rateItem >= 0)
    SelectComboBoxItem(kRateCombo, rateItem);
  else
    SetComboBoxText(kRateCombo, m_options.rateText.c_str());
  SelectPullDownListItem(kChannelList, m_options.channelItem);
}

void RawEncoderOptionsDialog::ReadOptions() {
  m_options.codec = GetPullDownListSelection(kFormatList);
  char text[260] = {};
  GetComboBoxText(kRateCombo, text);
  m_options.rateText = text;
  m_options.channelItem = GetPullDownListSelection(kChannelList);
}

// Returning false keeps the dialog open. The options have by then taken over the controls' state,
// but the tip at the rate field gives the reason and the user can correct the entry and press OK
// again.
bool RawEncoderOptionsDialog::OnOK() {
  ReadOptions();
  std::string error;
  if (m_options.OK(error)) return true;
  ShowBubbleTip(GetBubbleTip(), kRateCombo, error.c_str());
  return false;
}

// Only Restore Defaults is handled here; OK, Cancel and the rest must reach LDialog, through which
// OnOK is called.
void RawEncoderOptionsDialog::OnCommand(uint32_t command, uint32_t detail) {
  if (command == uint32_t(kRestoreDefaults)) {
    RestoreDefaults();
    return;
  }
  LDialog::OnCommand(command, detail);
}

void RawEncoderOptionsDialog::OnHelp(uint32_t command, uint32_t detail) {
  (void)command, (void)detail;
  LOpenOnlineHelp("10259");  // the knowledge-base article on raw audio formats
}

// Only the options and the controls change here. Cancel afterwards still leaves the caller's
// record as it was.
void RawEncoderOptionsDialog::RestoreDefaults() {
  m_options.RestoreDefaults();
  ShowOptions();
}

bool LAskRawFormat(LWindowHandle parent, RawAudioFormat& format, bool vox) {
  if (vox) {
    VoxEncoderOptionsDialog dialog(format);
    return dialog.Run(parent);
  }
  RawEncoderOptionsDialog dialog(format, false);
  return dialog.Run(parent);
}
