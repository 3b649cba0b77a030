#include "app/effects_ui/green_screen_page.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "app/options/app_settings.h"
#include "codecs/image/image_file.h"
#include "core/files/file.h"
#include "core/settings/settings.h"
#include "gui/controls/controls.h"
#include "gui/paint/paint_control.h"
#include "gui/window/file_panels.h"
#include "gui/window/message_box.h"
#include "media/image/image_buffer.h"

LChromaKeyEffectPanel::LChromaKeyEffectPanel(std::shared_ptr<LChromaKeyHelper> helper) : m_helper(std::move(helper)) {}

void LChromaKeyEffectPanel::OnCreate() {
  m_background.Attach(this);
  m_background.SetColor(QColor(75, 75, 75));
  CreateCheckBox(kEnable, "Enable");
  SetControlToolTip(kEnable, "Toggle to enable/disable green screen effect", nullptr, 0);
  CreateRadioButtonNewGroup(kImage, "Image:");
  LTextInputFlags readOnly;
  readOnly.flags[5] = true;
  CreateEdit(kImageFile, readOnly);
  CreatePushButton(kBrowse, "...");
  SetControlToolTip(kBrowse, "Browse Background Image", nullptr, 0);
  CreateRadioButton(kSolidColor, "Solid Color:");
  CreateStaticText(kReplaceLabel, "Replace:");
  CreateStaticText(kThresholdLabel, "Threshold:");
  CreateTrackBar(kThreshold);
  SetTrackBarRange(kThreshold, 1, 100);
  SetTrackBarCommand(kThreshold, kThreshold);
  CreateStaticText(kThresholdValue, "");
  const LChromaKeyEffectSettings& s = *m_helper->GetSettings();
  const struct {
    int id;
    LColorPickerControl* control;
    LGuiColor colour;
    const char* tip;
  } swatches[] = {{kBackgroundColor, &m_backgroundColor, s.backgroundColor, "Choose background color"},
                  {kKeyColor, &m_keyColor, s.keyColor, "Choose color to replace"}};
  for (const auto& w : swatches) {
    if (LCreatePaintControlView(this, w.id, 0, 0, 1, 1)) (void)w.control->Create(this, w.id);  // no view: no swatch
    w.control->SetColor(w.colour);
    w.control->observer = this;
    SetControlToolTip(w.id, w.tip, nullptr, 0);
  }
  SetCheck(kEnable, m_helper->IsEnabled());
  CheckRadioButton(kImage, kSolidColor, m_mode == 0 ? kImage : kSolidColor);
  const int step = std::clamp(int(s.tolerance / kChromaToleranceStep + 0.5), 1, 100);
  SetTrackBarPos(kThreshold, step);
  if (s.backgroundPath[0]) {
    char name[260] = {};
    LFile::_GetFileNameFromPath(name, s.backgroundPath);
    SetEditText(kImageFile, name);
  }
  m_created = true;
  UpdateControls();
}

void LChromaKeyEffectPanel::OnDestroy() {
  m_background.Detach();
  m_created = false;
}

void LChromaKeyEffectPanel::UpdateControls() {
  if (!m_created) return;
  char text[8];
  snprintf(text, sizeof(text), "%d", GetTrackBarPos(kThreshold));
  SetControlText(kThresholdValue, text);
  const bool on = GetCheck(kEnable);
  for (int id : {int(kImage), int(kSolidColor), int(kKeyColor), int(kReplaceLabel), int(kThresholdLabel),
                 int(kThreshold), int(kThresholdValue)})
    EnableControl(id, on);
  EnableControl(kImageFile, on && GetCheck(kImage));
  EnableControl(kBrowse, on && GetCheck(kImage));
  EnableControl(kBackgroundColor, on && GetCheck(kSolidColor));
}

void LChromaKeyEffectPanel::OnCommand(uint32_t command, uint32_t detail) {
  switch (int(command)) {
    case kEnable:
      m_helper->SetEnabled(GetCheck(kEnable));
      if (GetCheck(kEnable) && !SettingsReadFlagDefaultOff("WebcamOverlay", "Enable"))
        ShowBubbleTip(GetBubbleTip(), kEnable, "Use green screen effects on your webcam recording or camera overlay");
      break;
    case kImage:
      m_mode = 0;
      m_helper->SetMode(0);
      break;
    case kSolidColor:
      m_mode = 1;
      m_helper->SetMode(1);
      break;
    case kBrowse:
      BrowseImage();
      break;
    case kThreshold:
      m_helper->SetTolerance(GetTrackBarPos(kThreshold));
      break;
    default:
      MovraEffectPage::OnCommand(command, detail);
      return;
  }
  UpdateControls();
}

void LChromaKeyEffectPanel::OnColorPicked(LViewRef view) {
  if (LGetViewTag(view) == kKeyColor)
    m_helper->SetKeyColour(m_keyColor.GetColor());
  else
    m_helper->SetBackgroundColour(m_backgroundColor.GetColor());
}

bool LChromaKeyEffectPanel::LoadBackgroundImage(const char* path) {
  LImageBuffer image;
  if (LoadImageFile(image, path, 3000) == 0 || !image.IsValid()) {
    LMessageBoxInfo info(GetHandle(), "Unable to load image.", "Image Format Unknown");
    (void)LMessageBox(info);  // one button: nothing to decide
    return false;
  }
  LImageBuffer bgra;
  if (image.GetPixelFormat() == kLPixelFormatBGRA32) {
    bgra.TakeFrom(image);
  } else if (!bgra.Allocate(LImageFormat(kLPixelFormatBGRA32, image.GetWidth(), image.GetHeight())) ||
             !bgra.ConvertFrom(image)) {
    return false;
  }
  char name[260] = {};
  LFile::_GetFileNameFromPath(name, path);
  SetEditText(kImageFile, name);
  snprintf(m_helper->GetSettings()->backgroundPath, sizeof(m_helper->GetSettings()->backgroundPath), "%s", path);
  m_helper->SetBackgroundImage(bgra);
  m_helper->SetMode(0);
  return true;
}

void LChromaKeyEffectPanel::BrowseImage() {
  char path[4096] = {}, folder[4096] = {}, pictures[4096] = {};
  snprintf(path, sizeof(path), "%s", m_helper->GetSettings()->backgroundPath);
  LFile::GetUserPicturesFolder(pictures);
  (void)_LUserSettingGetString("OverlayEffect", "SourceDir", pictures, folder);  // missing: Pictures
  static const char kFilter[] = "Image Files\0*.bmp;*.tga;*.icns;*.jpeg;*.jpg;*.png\0All Files\0*.*\0";
  if (!LFileOpenDialog(GetHandle(), path, "Locate Image File", folder, kFilter, "bmp", nullptr, nullptr)) return;
  (void)LoadBackgroundImage(path);  // a failure has told the user
}

LVideoSourcePtr LChromaKeyEffectPanel::CreateChromaKeyNode(const LVideoSourcePtr& upstream) {
  if (m_helper->IsEnabled()) m_helper->SetMode(m_mode);
  return LVideoSourcePtr(new LChromaKeySource(upstream, m_helper));
}

void LChromaKeyEffectPanel::Layout(int32_t x, int32_t y, int32_t width, int32_t height) {
  if (!m_created) return;
  const double ux = GetCharWidthPixels(), uy = GetCharHeightPixels();
  const int g = int(1.25 * ux + 0.5), h = int(1.23 * uy + 0.5), m = int(0.59 * uy + 0.5);
  const int r = width - 2 * g, t = r / 2, v = 4 * t / 5, c = x + v;
  MoveControl(kEnable, x, y, GetCheckBoxWidth(kEnable) + g + h, h);
  const int y1 = y + h + m;
  MoveControl(kImage, x, y1 - m / 4, v, h);
  // The browse button stays inside the page, the name field before it.
  const int browseW = std::max(r / 8, GetPushButtonWidthForText("..."));
  const int browseX = std::min(c + t - g, width - browseW - g / 2);
  MoveControl(kImageFile, c, y1, std::max(1, browseX - c - g / 2), h + 1);
  MoveControl(kBrowse, browseX, y1, browseW, h);
  const int y3 = y1 + m + h;
  MoveControl(kSolidColor, x, y3 - m / 4, v, h + 3);
  MoveControl(kBackgroundColor, c, y3, r / 4, h);
  const int y4 = y3 + 2 * m + h;
  MoveControl(kReplaceLabel, x, y4 + m / 2, v, h);
  MoveControl(kKeyColor, c, y4, r / 4, h);
  const int k = int(1.29 * uy + 0.5);
  const int y5 = y4 + h + m;
  MoveControl(kThresholdLabel, x, y5 + m / 2, v, k);
  MoveControl(kThreshold, c, y5, std::max(1, t), k);
  MoveControl(kThresholdValue, c + t + g / 2, y5 + m / 3, g + r / 8, k);
  SetContentHeight(width, height, y5 + 2 * m + k - y);
}
