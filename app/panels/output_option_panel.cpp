/*
 * Builds and runs the row of controls that picks the recording format and opens the encoder,
 * video, audio and effect options. OnCreate fills the format list and selects the stored format;
 * Layout then places and hides controls according to the width, capture mode and split tests.
 * Clicks, menu choices and list changes all meet in OnCommand, which writes settings, opens
 * dialogs or calls the owner through m_actions. The dialogs come from one process-wide table that
 * has to be installed separately. The last handled command is remembered so that a repeated press
 * can be told from a first one.
 */
#include "app/panels/output_option_panel.h"

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "app/options/app_settings.h"
#include "app/services/feature_variants.h"
#include "core/settings/settings.h"
#include "gui/paint/gui_image.h"
#include "gui/window/menu.h"
#include "media/encode/encoder_tables.h"
#include "media/encode/output_format.h"
#include "media/encode/output_settings.h"
#include "media/ffmpeg/codec_id.h"

namespace {

// Shared by all panels. Each entry is tested before it is called, so a dialog that was not
// installed counts as one that was not accepted.
LOutputOptionDialogs g_dialogs;

int Round(double value) { return int(std::lround(value)); }

// Ids from 0 up to kDevicePresetCount are device presets; file extensions and other entries fall
// outside that range.
bool IsPresetText(const char* text) {
  const int id = SettingsGetFormatId(text);
  return id >= 0 && id < kDevicePresetCount;
}

}  // namespace

void LSetOutputOptionDialogs(const LOutputOptionDialogs& dialogs) { g_dialogs = dialogs; }
const LOutputOptionDialogs& LGetOutputOptionDialogs() { return g_dialogs; }

// Holds one tip only: a second call before the next layout replaces the first. Null text becomes
// empty and long text is cut to the buffer.
void LDelayedBubbleTip::Set(int id, const char* tipText) {
  pending = true;
  controlId = id;
  snprintf(text, sizeof(text), "%s", tipText ? tipText : "");
}

// Yields 12 extensions in sorted order, an empty string that stands for the separator, "Fast
// Capture", and then the device presets. OnCreate relies on both the sorting and the empty string.
void LGetOutputFormatListEntries(std::vector<std::string>& out) {
  static const char* const kExtensions[] = {".3gp", ".asf", ".avi", ".dv", ".flv", ".gif",  ".mkv", ".mov",
                                            ".mp4", ".mpg", ".ogv", ".rm", ".swf", ".webm", ".wmv"};
  out.assign(std::begin(kExtensions), std::end(kExtensions));
  // Each string here must occur in kExtensions, because erasing the end iterator is undefined.
  for (const char* removed : {".rm", ".swf", ".gif"}) out.erase(std::find(out.begin(), out.end(), removed));
  out.emplace_back();
  out.emplace_back("Fast Capture");
  for (int i = 0; i < kDevicePresetCount; ++i)
    if (const DevicePreset* preset = GetDevicePreset(i)) out.emplace_back(preset->displayName);
}

OutputOptionPanel::~OutputOptionPanel() = default;

void OutputOptionPanel::CreateInParent(LWindow* parentWindow, const OutputOptionPanelActions& actions) {
  // Stored before the window is created, so the callbacks are in place for whatever creation sets
  // off.
  m_actions = actions;
  LEmbeddedWindow::CreateInParent(parentWindow);
  m_background.Attach(this);
  m_background.SetColor(QColor(75, 75, 75));
}

void OutputOptionPanel::OnCreate() {
  CreateStaticText(kOutputCtlLabel, "Record as:");
  CreatePullDownList(kOutputCtlFormatList);
  std::vector<std::string> entries;
  LGetOutputFormatListEntries(entries);
  char format[260];
  SettingsGetOutputFormat(format);
  // A stored format the list does not offer (".m2ts" from the Blu-ray
  // settings, say) is shown among the extensions rather than replaced by
  // ".mp4", which would change what the next recording writes; only the
  // formats taken out of the list (".rm", ".swf", ".gif") are replaced.
  const bool withdrawn = strcmp(format, ".rm") == 0 || strcmp(format, ".swf") == 0 || strcmp(format, ".gif") == 0;
  if (format[0] == '.' && !withdrawn && std::find(entries.begin(), entries.end(), format) == entries.end()) {
    // The search stops at the separator, since only the extensions before it are sorted. ".m2ts"
    // lands between ".flv" and ".mkv".
    const auto end = std::find(entries.begin(), entries.end(), std::string());
    entries.insert(std::upper_bound(entries.begin(), end, std::string(format)), format);
  }
  for (const std::string& entry : entries) {
    if (entry.empty())
      AddPullDownListSeparator(kOutputCtlFormatList);
    else
      AddPullDownListItem(kOutputCtlFormatList, entry.c_str());
  }
  SetPullDownListCommand(kOutputCtlFormatList, kOutputCmdFormatChosen);
  const int index = FindPullDownListItem(kOutputCtlFormatList, format);
  // A withdrawn format, or a name no longer in the list, is not found and ".mp4" is selected
  // instead.
  SelectPullDownListItem(kOutputCtlFormatList, index >= 0 ? index : FindPullDownListItem(kOutputCtlFormatList, ".mp4"));
  CreatePushButton(kOutputCmdEncoderOptions, "Encoder Options...");
  CreatePushButton(kOutputCmdVideoOptions, "Video Options...");
  CreatePushButton(kOutputCmdAudioOptions, "Audio Options...");
  CreatePushButton(kOutputCmdSettingsMenu, "\u25BE");
  SetButtonImageResource(kOutputCmdSettingsMenu, 627);
  CreateStaticText(kOutputCtlEffectsLabel, "Optional Effects:");
  ShowControl(kOutputCtlEffectsLabel, false);
  // Picture buttons: their place is a square about a line high, too small
  // for a title; the tips say what they do.
  for (int id : {kOutputCmdColorEffects, kOutputCmdTextCaption, kOutputCmdWatermark, kOutputCmdGreenScreen})
    CreatePushButton(id, "");
  // Zero matches no picture size, so the next layout that shows the effects loads pictures for
  // these new buttons, even at the size used before.
  m_effectImageSize = 0;
  const struct {
    int id;
    const char* tip;
  } tips[] = {{kOutputCmdEncoderOptions, "Change compression and quality settings"},
              {kOutputCmdVideoOptions, "Change the size and frame rate of the video"},
              {kOutputCmdAudioOptions, "Open Audio Options"},
              {kOutputCtlFormatList, "Click to select the output format"},
              {kOutputCmdTextCaption, "Add/Edit text caption overlays"},
              {kOutputCmdColorEffects, "Adjust color and apply video effects"},
              {kOutputCmdWatermark, "Adjust watermark video effects"},
              {kOutputCmdGreenScreen, "Replace background with color/image"},
              {kOutputCmdSettingsMenu, "View or edit the settings for the selected format"}};
  for (const auto& t : tips) SetControlToolTip(t.id, t.tip, nullptr, 0);
  if (QWidget* view = GetHandle()) view->setObjectName("movraOutputOptionPanel");
  // Set before UpdateRecordLabel, because Layout returns at once while it is false and the
  // relayout would be lost.
  m_created = true;
  UpdateRecordLabel();
}

void OutputOptionPanel::OnDestroy() {
  m_background.Detach();
  m_created = false;
}

// The taller of the label text and the list, plus a margin above and below, using the same factors
// as Layout. With a 16 pixel line the list takes 20 and each margin 9, which gives 38.
int OutputOptionPanel::GetPreferredHeight() const {
  const float ux = GetCharWidthPixels(), uy = GetCharHeightPixels();
  (void)ux;
  int labelWidth = 0;
  if (m_created) labelWidth = GetControlTextWidth(kOutputCtlLabel);
  const int text = GetTextHeight("Record", std::max(labelWidth, 1));
  return std::max(text, Round(1.23 * uy)) + 2 * Round(0.59 * uy);
}

void OutputOptionPanel::Layout(int32_t x, int32_t y, int32_t w, int32_t h) {
  (void)x, (void)y;
  if (!m_created) return;
  const double ux = GetCharWidthPixels(), uy = GetCharHeightPixels();
  const int r = Round(1.25 * ux);
  // Takes the widest of the current label and the labels for the capture modes, so the list and
  // buttons stay in place when the mode changes.
  int f = GetControlTextWidth(kOutputCtlLabel);
  for (const char* text : {"Record Screen as:", "Record Web Camera as:", "Record IP camera as:"})
    f = std::max(f, GetTextWidthInControlFont(kOutputCtlLabel, text));
  const int t = GetTextHeightInControlFont(kOutputCtlLabel, "Record", f);
  MoveControl(kOutputCtlLabel, r, (h - t) / 2, f, t);
  const bool cgci = SplitTestCgci();
  // With 8 pixel characters this is 176, or 140 after the cut to four fifths. A longest entry of
  // 150 pixels then raises it to 150 + 32 = 182.
  int B = Round(22 * ux);
  if (!m_screenMode && !cgci) B = B * 4 / 5;
  // Never narrower than its longest entry with the title's inset and the
  // arrow box beside it (1 and 2.5 character widths, a shadow pixel): a
  // device preset's name shows whole, not cut in the middle.
  int widest = 0;
  for (int i = 0, count = GetPullDownListCount(kOutputCtlFormatList); i < count; ++i) {
    char text[260];
    GetPullDownListItemText(kOutputCtlFormatList, i, text);
    widest = std::max(widest, GetTextWidthInControlFont(kOutputCtlFormatList, text));
  }
  if (widest > 0) B = std::max(B, widest + Round(4 * ux));
  const int D = Round(1.23 * uy);
  // The list stays where it is while its menu is open, so the two do not come apart.
  if (!IsPullDownListMenuOpen(kOutputCtlFormatList)) MoveControl(kOutputCtlFormatList, f + 2 * r, (h - D) / 2, B, D);
  const int C =
      std::max(GetPushButtonWidthForText("Encoder Options..."), GetPushButtonWidthForText("Video Options..."));
  const int E = Round(0.59 * uy);
  const int G = h - 2 * E;
  // The list starts at f + 2r and is B wide, and a gap of 2r follows. With r 10, f 130 and B 182
  // it spans 150 to 332, and the first button starts at 352.
  const int x123 = f + 4 * r + B;
  const int x124 = x123 + r + C;
  MoveControl(kOutputCmdEncoderOptions, x123, E, C, G);
  MoveControl(kOutputCmdVideoOptions, x124, E, C, G);
  int audioRight = 0;  // the right edge of a shown "Audio Options..."
  if (LSplitTestIsOn("MOVRAHacdon", "MOVRAHacdoff")) {
    const int H = GetPushButtonWidthForText("Audio Options...");
    const int x136 = x124 + C + r;
    MoveControl(kOutputCmdAudioOptions, x136, E, H, G);
    // Shown only if the button and a margin fit. Otherwise audioRight stays 0 and has no say in
    // where the drop-down button goes.
    const bool fits = x136 + H + r < w;
    ShowControl(kOutputCmdAudioOptions, fits);
    if (fits) audioRight = x136 + H;
  } else {
    ShowControl(kOutputCmdAudioOptions, false);
  }
  const bool showEffects = !cgci && !m_screenMode;
  static const int kOrder[] = {kOutputCmdGreenScreen, kOutputCmdWatermark, kOutputCmdColorEffects,
                               kOutputCmdTextCaption};
  static const int kOrderRv5c[] = {kOutputCmdWatermark, kOutputCmdGreenScreen, kOutputCmdTextCaption,
                                   kOutputCmdColorEffects};
  // The order runs from right to left: the first id gets the rightmost place and each later one
  // moves left by a button and a margin.
  const int* order = LSplitTestIsOn("MOVRARv5con", "MOVRARv5coff") ? kOrderRv5c : kOrder;
  const int bw = 7 * G / 5;
  int bx = w - bw - r;
  for (int i = 0; i < 4; ++i) {
    ShowControl(order[i], showEffects);
    if (showEffects) MoveControl(order[i], bx, E - (h - E) / 8, bw, h - E);
    bx -= bw + r;
  }
  // The pictures: a square of 5.29 character widths, made smaller where
  // the button would cut it (its frame and margins take 6 pixels a side).
  const int side = std::max(1, std::min(Round(5.29 * ux), std::min(bw, h - E) - 12));
  // Layout runs often, so pictures are loaded again only when their size has changed. While the
  // effects are hidden the old size is kept.
  if (showEffects && side != m_effectImageSize) {
    m_effectImageSize = side;
    static const struct {
      int id, image;
    } kImages[] = {{kOutputCmdColorEffects, 603},
                   {kOutputCmdTextCaption, 623},
                   {kOutputCmdWatermark, 624},
                   {kOutputCmdGreenScreen, 597}};
    for (const auto& e : kImages) {
      LGuiCocoaImage image;
      if (image.LoadResourceIDSized(e.image, side, side)) SetButtonImage(e.id, image);
    }
  }
  // A queued tip waits until here so that it is placed from the control's rectangle after the
  // moves above, centred on its lower edge. Clearing the flag keeps later layouts from showing it
  // again.
  if (m_tip.pending) {
    int cx = 0, cy = 0, cw = 0, ch = 0;
    GetControlRect(m_tip.controlId, &cx, &cy, &cw, &ch);
    ShowToolTipAtPoint(m_tip.text, cx + cw / 2, cy + ch);
    m_tip.pending = false;
  }
  // These limits are repeated in the choice of `after` below and must change together with it. At
  // a width of 750 only the encoder button shows, and the drop-down button follows it.
  ShowControl(kOutputCmdEncoderOptions, w > 700);
  ShowControl(kOutputCmdVideoOptions, w > 820);
  // The drop-down button follows the last option button shown (the list
  // when neither shows), so it never covers one of them.
  const int square = Round(2.96 * ux);
  const int after = std::max(audioRight, w > 820 ? x124 + C : w > 700 ? x123 + C : f + 2 * r + B);
  MoveControl(kOutputCmdSettingsMenu, after + r / 2, (h - square) / 2, square, square);
}

void OutputOptionPanel::SelectFormat(const char* text) { SelectPullDownListItemByText(kOutputCtlFormatList, text); }

// Calls OnCommand itself, so a choice made from code is stored, counted and fitted to the preview
// like one made by the user. An empty list is left alone.
void OutputOptionPanel::SelectFormatIndex(int index) {
  if (GetPullDownListCount(kOutputCtlFormatList) <= 0) return;
  SelectPullDownListItem(kOutputCtlFormatList, index);
  OnCommand(kOutputCmdFormatChosen, 0);
}

// Copies the list's selection into the settings. A disabled list or an empty selection leaves the
// stored format unchanged.
void OutputOptionPanel::StoreSelectedFormat() {
  if (!m_created) return;
  if (LViewRef list = GetControlView(kOutputCtlFormatList); !list || !LIsViewEnabled(list)) return;
  char text[260] = {};
  GetPullDownListSelectedText(kOutputCtlFormatList, text);
  if (text[0]) SettingsSetOutputFormat(text);
  EnableControl(kOutputCmdEncoderOptions, true);
}

void OutputOptionPanel::EnableFormatControls(bool enable) {
  for (int id : {int(kOutputCtlFormatList), int(kOutputCmdEncoderOptions), int(kOutputCmdVideoOptions),
                 int(kOutputCmdSettingsMenu)})
    EnableControl(id, enable);
  // Runs after the list's own state is set: when enabling, the selection is written again, and
  // when disabling, the call finds the list disabled and returns.
  StoreSelectedFormat();
}

void OutputOptionPanel::UpdateRecordLabel() {
  const int mode = SettingsGetCaptureMode();
  const char* label = mode == 0   ? "Record Screen as:"
                      : mode == 1 ? "Record IP camera as:"
                      : mode == 2 ? "Record Web Camera as:"
                                  : "Record as:";
  SetControlText(kOutputCtlLabel, label);
  // Layout reads this for the list's width and for whether the effect buttons show, so it is set
  // before the relayout.
  m_screenMode = mode == 0;
  Relayout();
}

void OutputOptionPanel::QueueBubbleTip(int controlId, const char* text) {
  m_tip.Set(controlId, text);
  Relayout();
}

void OutputOptionPanel::CountFormatChange() {
  const int before = LUserSettingGetInt("InfoBar", "NumVideoFormatChanges", 0);
  SettingsStoreInt("InfoBar", "NumVideoFormatChanges", before + 1);
  // The count is read before the increment, so 4 and 9 are the fifth and the tenth change.
  if (before == 4 || before == 9) SettingsStoreText("InfoBar", "ShowZelvorAd", "1");
}

// Chooses the settings section, format id and dialog from the selected entry. "Fast Capture" has a
// section of its own and uses AVI; a device preset uses the capture mode's section and MP4; an
// extension uses that same section and its own format.
void OutputOptionPanel::OpenEncoderOptions() {
  char text[260] = {}, section[260] = {};
  GetPullDownListSelectedText(kOutputCtlFormatList, text);
  const bool fastCapture = strcmp(text, "Fast Capture") == 0;
  const bool preset = !fastCapture && IsPresetText(text);
  int formatId = kLOutputFormatMP4;
  if (fastCapture) {
    snprintf(section, sizeof(section), "FastCaptureSettings");
    formatId = kLOutputFormatAVI;
  } else {
    SettingsGetCaptureModeSection(section);
    if (!preset) formatId = GetVideoFormatFromExtension(text);
  }
  VideoOutputSettings settings;
  settings.SetFormat(formatId, section);
  if (fastCapture) {
    if (g_dialogs.showFastCaptureSettings && g_dialogs.showFastCaptureSettings(this, settings))
      (void)settings.SaveFormat(formatId);
    // Fast Capture leaves here and so skips the preview fit at the end, which the other two paths
    // reach even when the dialog is cancelled.
    return;
  }
  if (preset) {
    if (g_dialogs.showDevicePresetSettings && g_dialogs.showDevicePresetSettings(this, settings))
      (void)settings.SaveFormat(formatId);
  } else if (g_dialogs.showEncoderSettings && g_dialogs.showEncoderSettings(this, settings)) {
    // The warning is for VP9 in MKV or WebM on machines with at most four processors online. The
    // codec is looked at after the dialog, so it reflects what was just accepted.
    if ((formatId == kLOutputFormatMKV || formatId == kLOutputFormatWEBM) && settings.videoCodec == kLCodecVP9 &&
        sysconf(_SC_NPROCESSORS_ONLN) <= 4) {
      char dontWarn[260];
      _LUserSettingGetString("Settings", "DontWarnVP9Encoder", "", dontWarn);
      // A missing value and "0" both mean the warning may still be shown; leaving the box unticked
      // stores "0", so it comes back next time.
      if ((!dontWarn[0] || strcmp(dontWarn, "0") == 0) && m_actions.showDontShowAgain) {
        bool ticked = false;
        m_actions.showDontShowAgain(
            "Recording using the VP9 encoder may result in dropped frames, when using old and/or CPU limited "
            "computers.",
            "VP9 Encoder Selected", "Do not show this message again.", &ticked);
        SettingsStoreText("Settings", "DontWarnVP9Encoder", ticked ? "1" : "0");
      }
    }
  }
  if (m_actions.fitPreviewToVideoSize) m_actions.fitPreviewToVideoSize(true);
}

void OutputOptionPanel::OpenVideoOptions() {
  if (!parent) return;
  char text[260] = {};
  GetPullDownListSelectedText(kOutputCtlFormatList, text);
  // What the dialog may change depends on the selected format, so both answers are looked up
  // before it opens.
  const bool resize = SettingsIsResizeAllowed(text);
  const bool rate = SettingsIsFrameRateChangeAllowed(text);
  const int mode = SettingsGetCaptureMode();
  if (mode != 0 && mode != 1 && mode != 2 && mode != 4) return;
  if (g_dialogs.openVideoOutputOptions && g_dialogs.openVideoOutputOptions(this, mode, resize, rate) &&
      m_actions.startPreview)
    m_actions.startPreview();
}

// The items carry the same ids as the two buttons and so end in the same OnCommand cases. This
// keeps both options within reach when Layout has hidden the buttons for lack of width.
void OutputOptionPanel::ShowSettingsMenu() {
  LMenu menu;
  menu.Create(this, "");
  menu.AddItem(kOutputCmdEncoderOptions, "Encoder Options...");
  menu.AddItem(kOutputCmdVideoOptions, "Video Options...");
  int x = 0, y = 0, width = 0, height = 0;
  GetControlRect(kOutputCmdSettingsMenu, &x, &y, &width, &height);
  PopupMenuAt(&menu, x, y + height);
}

void OutputOptionPanel::OnCommand(uint32_t command, uint32_t detail) {
  const int id = int(command);
  const bool hot = LSplitTestIsOn("MOVRAHotbuttoneffectson", "MOVRAHotbuttoneffectsoff");
  switch (id) {
    case kOutputCmdEncoderOptions:
      OpenEncoderOptions();
      break;
    case kOutputCmdVideoOptions:
      OpenVideoOptions();
      break;
    case kOutputCmdColorEffects:
    case kOutputCmdTextCaption:
    case kOutputCmdGreenScreen:
      if (hot) {
        // The first press checks the pressed button and clears the other two; pressing the same
        // one again straight away clears it as well.
        for (int other : {int(kOutputCmdColorEffects), int(kOutputCmdTextCaption), int(kOutputCmdGreenScreen)})
          SetCheck(other, other == id && m_lastCommand != id);
      }
      if (m_actions.showEffectSection) m_actions.showEffectSection(id, m_lastCommand == id);
      break;
    case kOutputCmdWatermark:
      // Watermark passes false even when pressed twice, and its button is never left checked.
      if (m_actions.showEffectSection) m_actions.showEffectSection(id, false);
      if (hot) SetCheck(kOutputCmdWatermark, false);
      break;
    case kOutputCmdBlackAndWhite:
    case kOutputCmdNegative:
    case kOutputCmdSepia:
    case kOutputCmdNoFilter:
    case kOutputCmdFlip:
      // The filters belong to the colour effects section, so that id is passed on, while the
      // repeat test compares the filter's own id.
      if (m_actions.showEffectSection) m_actions.showEffectSection(kOutputCmdColorEffects, m_lastCommand == id);
      if (m_actions.effectCommand) m_actions.effectCommand(id);
      break;
    case kOutputCmdTimestamps:
    case kOutputCmdKeystrokes:
      if (m_actions.showEffectSection) m_actions.showEffectSection(kOutputCmdTextCaption, m_lastCommand == id);
      if (m_actions.effectCommand) m_actions.effectCommand(id);
      break;
    case kOutputCmdCloseSection:
      if (m_actions.effectCommand) m_actions.effectCommand(id);
      break;
    case kOutputCmdAudioOptions:
      if (m_actions.sendCommand) m_actions.sendCommand(2041);
      break;
    case kOutputCmdSettingsMenu:
      ShowSettingsMenu();
      break;
    case kOutputCmdFormatChosen:
      // Stored first, so the format is already in the settings when the preview is fitted.
      StoreSelectedFormat();
      CountFormatChange();
      if (m_actions.fitPreviewToVideoSize) m_actions.fitPreviewToVideoSize(true);
      break;
    default:
      LEmbeddedWindow::OnCommand(command, detail);
      // Returning here leaves m_lastCommand alone, so a command passed to the base class does not
      // break a repeated press. The handled ones do, including a section close: the next press of
      // the same effect button counts as a first one.
      return;
  }
  m_lastCommand = id;
}
