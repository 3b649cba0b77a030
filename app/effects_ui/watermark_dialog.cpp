/*
 * Edits the watermark settings of the "OverlayEffect" section in two ways. WatermarkSettingsDialog
 * fills its controls from the store in OnCreate, keeps them consistent in OnCommand and writes
 * them back in OnOK once the image has been checked. LiveWatermarkDialog uses the same controls
 * but stores changes as commands arrive and calls m_apply after them; its constructor copies the
 * old values so that OnCancel can put them back. While code sets the width and height itself,
 * m_adjusting keeps one field from driving the other.
 */
#include "app/effects_ui/watermark_dialog.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "app/options/app_settings.h"
#include "codecs/image/image_file.h"
#include "media/image/image_buffer.h"
#include "core/files/file.h"
#include "core/settings/settings.h"
#include "gui/controls/controls.h"
#include "gui/window/file_panels.h"
#include "gui/window/message_box.h"
#include "gui/window/tooltip.h"

namespace {

using W = WatermarkSettingsDialog;
const char kSection[] = "OverlayEffect";

void Label(LWindow* w, int32_t id, const char* text, int x, int y, int width) {
  w->CreateStaticText(id, text);
  w->MoveControl(id, x, y, width, 21);
}

// With withNativeWindow at 0 the OK, Cancel and Help buttons and their separator are left out. The
// alignment, resize and margin controls share the area below the pull-down list with the pixel
// fields, and UpdateControls shows one set at a time. The order of the two list items counts:
// OnCreate selects 0 for percent and 1 for pixels.
void CreateWatermarkControls(LWindow* w, unsigned, unsigned, int withNativeWindow) {
  w->CreateCheckBoxAt(W::kEnabled, "Apply watermark to videos", 18, 14, 444, 21);
  Label(w, W::kPathLabel, "Image File:", 38, 42, 168);
  w->CreateEditAt(W::kPath, LTextInputFlags{}, 214, 40, 208);
  w->CreatePushButtonAt(W::kBrowse, "...", 430, 40, 32, 21);
  Label(w, W::kOpacityLabel, "Opacity:", 38, 72, 177);
  w->CreateTrackBarAt(W::kOpacity, "Watermark Opacity", 215, 70, 200, 0, 100);
  w->SetTrackBarCommand(W::kOpacity, W::kOpacity);
  Label(w, W::kOpacityText, "50%", 421, 72, 40);
  w->CreateSeparatorAt(W::kSeparator, 38, 106, 424);
  w->CreateCheckBoxAt(W::kKeepAspect, "Keep Aspect Ratio", 38, 122, 424, 21);
  w->CreatePullDownListAt(W::kSettingsType, 38, 148, 424, 21);
  w->AddPullDownListItem(W::kSettingsType, "Size and position in percentage of screen size");
  w->AddPullDownListItem(W::kSettingsType, "Size and position in pixels");
  w->SetPullDownListCommand(W::kSettingsType, W::kSettingsType);
  w->CreateGroupBoxAt(W::kHorizontalGroup, "Horizontal alignment", 0, 62, 178, 197, 108);
  w->BeginRadioGroup();
  w->CreateRadioButtonAt(W::kLeft, "Left", 74, 204, 171, 21);
  w->CreateRadioButtonAt(W::kCenter, "Center", 74, 230, 171, 21);
  w->CreateRadioButtonAt(W::kRight, "Right", 74, 256, 171, 21);
  w->CreateGroupBoxAt(W::kVerticalGroup, "Vertical alignment", 0, 265, 178, 197, 108);
  w->BeginRadioGroup();
  w->CreateRadioButtonAt(W::kTop, "Top", 277, 204, 171, 21);
  w->CreateRadioButtonAt(W::kMiddle, "Middle", 277, 230, 171, 21);
  w->CreateRadioButtonAt(W::kBottom, "Bottom", 277, 256, 171, 21);
  Label(w, W::kResizeLabel, "Resize:", 62, 296, 178);
  w->CreateTrackBarAt(W::kResize, "Resize Watermark", 240, 294, 178, 1, 100);
  w->SetTrackBarCommand(W::kResize, W::kResize);
  Label(w, W::kResizeText, "50%", 424, 296, 38);
  Label(w, W::kMarginLabel, "Watermark margin percentage:", 62, 332, 312);
  w->CreateInputUpDownAt(W::kMargin, LTextInputFlags{}, 382, 330, 80);
  w->SetControlToolTip(W::kMargin, "Change Watermark Margin", nullptr, 0);
  const struct {
    int field, label, y;
    const char *text, *tip;
  } pixels[] = {{W::kWidth, W::kWidthLabel, 178, "Width (pixels):", "Watermark Width (pixels)"},
                {W::kHeight, W::kHeightLabel, 210, "Height (pixels):", "Watermark Height (pixels)"},
                {W::kPositionX, W::kPositionXLabel, 242, "Horizontal position:", "Horizontal Watermark Position"},
                {W::kPositionY, W::kPositionYLabel, 274, "Vertical position:", "Vertical Watermark Position"}};
  for (const auto& p : pixels) {
    Label(w, p.label, p.text, 62, p.y + 2, 312);
    w->CreateInputUpDownAt(p.field, LTextInputFlags{}, 382, float(p.y), 80);
    w->SetControlToolTip(p.field, p.tip, nullptr, 0);
  }
  w->SetControlToolTip(W::kBrowse, "Browse Watermark File", nullptr, 0);
  if (withNativeWindow) {
    w->CreateSeparatorAt(9501, 18, 362, 444);
    w->CreateOKCancelHelpButtons();
  }
}

int ReadInt(const char* key, int def) { return LUserSettingGetInt(kSection, key, def); }

std::string ReadText(const char* key, const char* def) {
  char text[1024] = {};
  (void)_LUserSettingGetString(kSection, key, def, text);  // missing: the default
  return text;
}

// Off when the key is missing, empty or starts with '0'; other text, even "false", counts as on.
bool FlagOn(const char* key) {
  const std::string text = ReadText(key, "");
  return !text.empty() && text[0] != '0';
}

}  // namespace

// A percent survives the way to alpha and back, since one percent is 2.55 alpha steps: 50 becomes
// 128 and 128 becomes 50. An alpha may not: 129 shows as 51, which is written back as 130. Adding
// 0.5 before the cut to int rounds to the nearest value.
int LWatermarkAlphaToPercent(int alpha) { return int(alpha / 255.0 * 100 + 0.5); }
int LWatermarkPercentToAlpha(int percent) { return int(percent / 100.0 * 255 + 0.5); }

bool WatermarkSettingsDialog::DoModal(LWindow* parent) {
  const LDialogGenData data("Watermark", 480, 415, CreateWatermarkControls, true);
  return LDialog::DoModal(parent ? parent->GetHandle() : nullptr, data);
}

void WatermarkSettingsDialog::OnCreate() {
  SetCheck(kEnabled, FlagOn("Enabled"));
  SetEditText(kPath, ReadText("SourcePath", "").c_str());
  SetTrackBarPos(kOpacity, LWatermarkAlphaToPercent(std::clamp(ReadInt("AlphaChannel", 128), 0, 255)));
  const std::string keep = ReadText("KeepAspectRatio", "1");
  SetCheck(kKeepAspect, keep.empty() || keep[0] != '0');
  // Only the exact text "Percent" selects the percent mode; anything else in the store selects
  // pixels.
  SelectPullDownListItem(kSettingsType, ReadText("SettingsType", "Percent") == "Percent" ? 0 : 1);
  const int h = ReadInt("HorizontalAlign", 2), v = ReadInt("VerticalAlign", 2);
  // 0, 1 and 2 follow the order of the buttons, as OnOK writes them; a value outside that range
  // falls to Right or Bottom.
  CheckRadioButton(kLeft, kRight, h == 0 ? kLeft : h == 1 ? kCenter : kRight);
  CheckRadioButton(kTop, kBottom, v == 0 ? kTop : v == 1 ? kMiddle : kBottom);
  SetInputUpDownRange(kMargin, 0, 100, 1);
  SetInputUpDownValue(kMargin, ReadInt("MarginXPercent", 1));
  SetTrackBarPos(kResize, ReadInt("ResizeValue", 10));
  SetInputUpDownRange(kWidth, 1, 10000, 1);
  SetInputUpDownRange(kHeight, 1, 10000, 1);
  SetInputUpDownRange(kPositionX, 0, 10000, 1);
  SetInputUpDownRange(kPositionY, 0, 10000, 1);
  const int width = ReadInt("WatermarkWidth", 100), height = ReadInt("WatermarkHeight", 100);
  // Without the flag, a command raised by setting the width could make OnCommand recompute the
  // height before m_aspect has been worked out below.
  m_adjusting = true;
  SetInputUpDownValue(kWidth, width);
  SetInputUpDownValue(kHeight, height);
  m_adjusting = false;
  SetInputUpDownValue(kPositionX, ReadInt("WatermarkPositionX", 5));
  SetInputUpDownValue(kPositionY, ReadInt("WatermarkPositionY", 5));
  // A stored 100 by 50 gives 2. A height of 0 gives 0, which the width command takes as having no
  // ratio to apply.
  m_aspect = height ? double(width) / height : 0;
  UpdateOpacityText();
  UpdateResizeText();
  SetDefaultButton(int32_t(kLCommandOK));
  CenterOnParent();
  UpdateControls();
}

// Works on ranges of control ids, so the numbering decides what is enabled, shown or hidden, and a
// new id placed inside a range is affected too. Ids without a control are passed over. The mode's
// controls are shown even while the watermark is off, only disabled.
void WatermarkSettingsDialog::UpdateControls() {
  if (!GetControlView(kEnabled)) return;
  const bool on = GetCheck(kEnabled);
  for (int id = kPath; id <= kPositionYLabel; ++id)
    if (GetControlView(id)) EnableControl(id, on);
  const bool pixels = IsPixelMode();
  for (int id = 117; id <= kMarginLabel; ++id)
    if (GetControlView(id)) ShowControl(id, !pixels);
  for (int id = kWidth; id <= kPositionYLabel; ++id)
    if (GetControlView(id)) ShowControl(id, pixels);
}

void WatermarkSettingsDialog::UpdateOpacityText() {
  char text[32];
  snprintf(text, sizeof(text), "%d%%", GetTrackBarPos(kOpacity));
  SetControlText(kOpacityText, text);
}

void WatermarkSettingsDialog::UpdateResizeText() {
  char text[32];
  snprintf(text, sizeof(text), "%d%%", GetTrackBarPos(kResize));
  SetControlText(kResizeText, text);
}

// The test is a real load of the file, not a look at its extension. width and height may be null
// and are written only on success. An empty path fails before the file system is asked.
bool WatermarkSettingsDialog::LoadsAsImage(const char* path, int* width, int* height) {
  if (!path[0] || !LFileExists(path)) return false;
  LImageBuffer image;
  if (LoadImageFile(image, path, 3000) == 0 || !image.IsValid()) return false;
  if (width) *width = image.GetWidth();
  if (height) *height = image.GetHeight();
  return true;
}

void WatermarkSettingsDialog::ShowImageUnknown() {
  LMessageBoxInfo info(GetHandle(), "Image Format Unknown", "");
  info.alertStyle = kLAlertCritical;
  info.informativeText = "Unable to load image.";
  (void)LMessageBox(info);  // one button: nothing to decide
}

// The path field and the size change only after the chosen file has loaded, so cancelling the file
// dialog or picking an unreadable file leaves them as they were.
void WatermarkSettingsDialog::Browse() {
  char path[4096] = {}, folder[4096] = {};
  GetEditText(kPath, path);
  char pictures[4096] = {};
  LFile::GetUserPicturesFolder(pictures);
  (void)_LUserSettingGetString(kSection, "SourceDir", pictures, folder);  // missing: the Pictures folder
  static const char kFilter[] = "Image Files\0*.bmp;*.tga;*.icns;*.jpeg;*.jpg;*.png\0All Files\0*.*\0";
  if (!LFileOpenDialog(GetHandle(), path, "Locate Image File", folder, kFilter, "bmp", nullptr, nullptr)) return;
  int width = 0, height = 0;
  if (!LoadsAsImage(path, &width, &height)) {
    ShowImageUnknown();
    return;
  }
  SetEditText(kPath, path);
  char chosenFolder[4096] = {};
  // Stored at once and not in OnOK, so the next Browse gets this folder even if the settings are
  // cancelled; the live dialog's copy of old values does not include this key.
  LFile::_GetFolderFromPath(chosenFolder, path);
  (void)SettingsStoreText(kSection, "SourceDir", chosenFolder);  // a refused write is logged by the store
  m_adjusting = true;
  SetInputUpDownValue(kWidth, width);
  SetInputUpDownValue(kHeight, height);
  m_adjusting = false;
}

void WatermarkSettingsDialog::OnCommand(uint32_t command, uint32_t detail) {
  switch (int(command)) {
    case kBrowse:
      Browse();
      break;
    case kOpacity:
      UpdateOpacityText();
      break;
    case kResize:
      UpdateResizeText();
      break;
    case kKeepAspect: {
      const int height = GetInputUpDownRawValue(kHeight);
      m_aspect = height ? double(GetInputUpDownRawValue(kWidth)) / height : 0;
      break;
    }
    case kWidth:
    case kWidthText: {
      const int width = GetInputUpDownRawValue(kWidth);
      // With a ratio of 2, a width of 301 sets the height to 150, as the cast drops the fraction.
      // The flag is up during that set, because a command from the height field would otherwise
      // turn the 301 just typed into 150 * 2 = 300. The ratio must be above 0 because the width is
      // divided by it.
      if (width >= 1 && width <= 10000 && !m_adjusting && GetCheck(kKeepAspect) && m_aspect > 0) {
        m_adjusting = true;
        SetInputUpDownValue(kHeight, int(width / m_aspect));
        m_adjusting = false;
      }
      break;
    }
    case kHeight:
    case kHeightText: {
      const int height = GetInputUpDownRawValue(kHeight);
      if (height >= 1 && height <= 10000 && !m_adjusting && GetCheck(kKeepAspect)) {
        m_adjusting = true;
        SetInputUpDownValue(kWidth, int(height * m_aspect));
        m_adjusting = false;
      }
      break;
    }
    default:
      LDialog::OnCommand(command, detail);
      return;
  }
}

void WatermarkSettingsDialog::OnHelp(uint32_t, uint32_t) { LOpenOnlineHelp("watermark"); }

// Returns false before anything is written when the image is refused. The check is made only with
// the watermark on, so a cleared box lets an empty or stale path be stored. A missing file gets a
// bubble at the path field, one that does not decode gets the message box.
bool WatermarkSettingsDialog::OnOK() {
  char path[4096] = {};
  GetEditText(kPath, path);
  if (GetCheck(kEnabled)) {
    if (!path[0] || !LFileExists(path)) {
      ShowBubbleTip(GetBubbleTip(), kPath, "Invalid file path");
      return false;
    }
    if (!LoadsAsImage(path)) {
      ShowImageUnknown();
      return false;
    }
  }
  struct Key {
    const char* key;
    int value;
  };
  const int h = GetCheck(kLeft) ? 0 : GetCheck(kCenter) ? 1 : 2;
  const int v = GetCheck(kTop) ? 0 : GetCheck(kMiddle) ? 1 : 2;
  const int margin = std::clamp(GetInputUpDownRawValue(kMargin), 0, 100);
  // The single margin field feeds both margin keys, of which OnCreate reads back the X one.
  // Opacity returns to the 0 to 255 scale here, so 50% is stored as 128.
  const Key ints[] = {{"AlphaChannel", LWatermarkPercentToAlpha(GetTrackBarPos(kOpacity))},
                      {"HorizontalAlign", h},
                      {"VerticalAlign", v},
                      {"MarginXPercent", margin},
                      {"MarginYPercent", margin},
                      {"ResizeValue", GetTrackBarPos(kResize)},
                      {"WatermarkWidth", GetInputUpDownValue(kWidth)},
                      {"WatermarkHeight", GetInputUpDownValue(kHeight)},
                      {"WatermarkPositionX", GetInputUpDownValue(kPositionX)},
                      {"WatermarkPositionY", GetInputUpDownValue(kPositionY)}};
  bool stored = SettingsStoreText(kSection, "Enabled", GetCheck(kEnabled) ? "1" : "0");
  // The call stands before "&& stored" so that one refused write does not stop the later ones; the
  // other way round, the first false would skip them all.
  stored = SettingsStoreText(kSection, "SourcePath", path) && stored;
  stored = SettingsStoreText(kSection, "KeepAspectRatio", GetCheck(kKeepAspect) ? "1" : "0") && stored;
  stored = SettingsStoreText(kSection, "SettingsType", IsPixelMode() ? "Pixels" : "Percent") && stored;
  for (const Key& k : ints) stored = SettingsStoreInt(kSection, k.key, k.value) && stored;
  (void)stored;  // the store logs a refused write; the dialog closes with what it could keep
  return true;
}

// The copy is taken here, before OnCommand can write anything. A missing key is kept as an empty
// optional and not as empty text, so that OnCancel can delete it again. A further key written by
// OnCommand has to join this list, or cancelling would leave its live value in the store.
LiveWatermarkDialog::LiveWatermarkDialog(std::function<void()> apply) : m_apply(std::move(apply)) {
  for (const char* key : {"SourcePath", "AlphaChannel", "ResizeValue", "HorizontalAlign", "VerticalAlign",
                          "SettingsType", "WatermarkWidth", "WatermarkHeight", "WatermarkPositionX",
                          "WatermarkPositionY", "MarginXPercent", "MarginYPercent", "Enabled"}) {
    std::optional<std::string> value;
    if (LUserSettingTestExists(kSection, key)) value = ReadText(key, "");
    m_stored.emplace_back(key, std::move(value));
  }
}

void LiveWatermarkDialog::OnCreate() {
  m_background.Attach(this);
  WatermarkSettingsDialog::OnCreate();
  // Set only after the base class has filled the controls: a command raised during the fill would
  // otherwise store half-filled controls over settings still being read.
  m_filled = true;
  m_background.SetColor(QColor(75, 75, 75));
}

void LiveWatermarkDialog::OnDestroy() { m_background.Detach(); }

void LiveWatermarkDialog::StorePixels() {
  if (!IsPixelMode()) return;
  (void)SettingsStoreInt(kSection, "WatermarkPositionX", GetInputUpDownValue(kPositionX));  // logged by the store
  (void)SettingsStoreInt(kSection, "WatermarkPositionY", GetInputUpDownValue(kPositionY));
  (void)SettingsStoreText(kSection, "SettingsType", "Pixels");
  (void)SettingsStoreInt(kSection, "WatermarkWidth", GetInputUpDownValue(kWidth));
  (void)SettingsStoreInt(kSection, "WatermarkHeight", GetInputUpDownValue(kHeight));
}

void LiveWatermarkDialog::StoreMargin() {
  // A typed 250 is put back as 100 in the field and stored as 100 under both keys; a negative
  // number is stored as 0.
  if (GetInputUpDownRawValue(kMargin) > 100) SetInputUpDownValue(kMargin, 100);
  const int margin = std::clamp(GetInputUpDownRawValue(kMargin), 0, 100);
  (void)SettingsStoreInt(kSection, "MarginXPercent", margin);  // logged by the store
  (void)SettingsStoreInt(kSection, "MarginYPercent", margin);
}

// The base class runs first, so that a width and height linked by the ratio are both up to date
// when StorePixels reads them. With the box cleared only "Enabled" is written, but m_apply still
// runs, so switching off is passed on as well.
void LiveWatermarkDialog::OnCommand(uint32_t command, uint32_t detail) {
  WatermarkSettingsDialog::OnCommand(command, detail);
  // On Cancel, going on from here would write the controls' values over the old settings that
  // OnCancel puts back.
  if (!m_filled || command == uint32_t(kLCommandCancel) || command == uint32_t(kLCommandOK) || IsClosing()) return;
  const bool on = GetCheck(kEnabled);
  (void)SettingsStoreText(kSection, "Enabled", on ? "1" : "0");  // logged by the store
  if (on) {
    switch (int(command)) {
      case kWidth:
      case kWidthText:
      case kHeight:
      case kHeightText:
      case kPositionX:
      case kPositionXText:
      case kPositionY:
      case kPositionYText:
        StorePixels();
        break;
      case kMargin:
      case kMarginText:
        StoreMargin();
        break;
      case kResize:
        (void)SettingsStoreInt(kSection, "ResizeValue", GetTrackBarPos(kResize));
        break;
      case kOpacity:
        (void)SettingsStoreInt(kSection, "AlphaChannel", LWatermarkPercentToAlpha(GetTrackBarPos(kOpacity)));
        break;
      // Commands without a case of their own, such as a radio button, the mode list or Browse,
      // store the path, the mode and that mode's placement together. A path that does not load is
      // left out, so half-typed text does not replace the last stored image.
      default: {
        char path[4096] = {};
        GetEditText(kPath, path);
        if (LoadsAsImage(path)) (void)SettingsStoreText(kSection, "SourcePath", path);
        if (IsPixelMode()) {
          StorePixels();
        } else {
          (void)SettingsStoreText(kSection, "SettingsType", "Percent");
          if (GetCheck(kRight))
            (void)SettingsStoreInt(kSection, "HorizontalAlign", 2);
          else if (GetCheck(kCenter))
            (void)SettingsStoreInt(kSection, "HorizontalAlign", 1);
          else if (GetCheck(kLeft))
            (void)SettingsStoreInt(kSection, "HorizontalAlign", 0);
          if (GetCheck(kBottom))
            (void)SettingsStoreInt(kSection, "VerticalAlign", 2);
          else if (GetCheck(kMiddle))
            (void)SettingsStoreInt(kSection, "VerticalAlign", 1);
          else if (GetCheck(kTop))
            (void)SettingsStoreInt(kSection, "VerticalAlign", 0);
          StoreMargin();
        }
        break;
      }
    }
  }
  if (m_apply) m_apply();
}

bool LiveWatermarkDialog::OnCancel() {
  // A key that existed gets its old text back and one that did not is removed, so its default
  // applies again. m_apply is called after the loop, when the old settings are back as a whole and
  // not mixed with live ones.
  for (const auto& [key, value] : m_stored) {
    if (value)
      (void)SettingsStoreText(kSection, key, value->c_str());  // a refused write is logged by the store
    else
      (void)LUserSettingDeleteItem(kSection, key);  // a key that stays only keeps the live value
  }
  if (m_apply) m_apply();
  return true;
}
