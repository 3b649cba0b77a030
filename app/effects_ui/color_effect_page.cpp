/*
 * Builds the sliders, lists and flip buttons of the page, then turns each command from them into a
 * change of the effects. OnCreate makes the controls and fills them from the current values;
 * afterwards OnCommand reads the control that changed, stores its value and hands it to m_chain,
 * and WriteValueTexts refreshes the numbers. Hue and saturation are kept in the page's own members
 * and passed to the chain from there, and their rows appear only once Layout finds their variants
 * on. m_created keeps UpdateControls and Layout from touching controls before OnCreate has made
 * them or after OnDestroy.
 */
#include "app/effects_ui/color_effect_page.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "app/options/app_settings.h"
#include "app/services/feature_variants.h"
#include "core/settings/settings.h"
#include "gui/controls/controls.h"

namespace {

// Adds a half and cuts the fraction, so 7.6 becomes 8 and 7.4 becomes 7. It expects non-negative
// input such as the character metrics in Layout, because the cast cuts toward zero.
int Nearest(double v) { return int(v + 0.5); }

// Only the first character decides: "1" is on, "0" and an empty text are off. The buffer starts
// zeroed, so the test reads a defined character even when the call stores nothing.
bool WebcamOverlayOn() {
  char text[16] = {};
  (void)_LUserSettingGetString("WebcamOverlay", "Enable", "", text);  // missing: off
  return text[0] != 0 && text[0] != '0';
}

}  // namespace

MovraColorEffectPage::MovraColorEffectPage(LVideoEffectsSettings* shared, MovraColorEffectPanel* chain, bool framed)
    : m_shared(shared), m_chain(chain), m_framed(framed) {
  // Brings the chain side in line with m_chainLive, which starts true. The member SetChainLive is
  // not needed here, since there are no controls to enable yet.
  m_chain->SetChainLive(true);
}

MovraColorEffectPage::~MovraColorEffectPage() {
  // The rotation is never kept from one run to the next.
  (void)SettingsStoreInt("VideoEffects", "Angle", 0);  // a failed write leaves an angle the chain ignores
}

void MovraColorEffectPage::OnCreate() {
  m_background.Attach(this);
  m_background.SetColor(m_framed ? QColor(255, 255, 255) : QColor(75, 75, 75));
  if (m_framed) DisableDarkTheme();
  struct Slider {
    int label, slider, value, command, minimum, maximum;
    const char *text, *tip;
  };
  // Track bars hold whole numbers, so gamma is kept in hundredths: 10 to 500 stands for 0.10 to
  // 5.00. The other rows use their values unscaled.
  const Slider sliders[] = {
      {kBrightnessLabel, kBrightness, kBrightnessValue, kCmdBrightness, -255, 255,
       "Brightness:", "Default is zero, lower is darker, higher is brighter"},
      {kContrastLabel, kContrast, kContrastValue, kCmdContrast, -100, 100,
       "Contrast:", "Default is zero, lower is less contrast, higher is more"},
      {kGammaLabel, kGamma, kGammaValue, kCmdGamma, 10, 500,
       "Gamma:", "Default is one, lower is less gamma, higher is more"},
      {kHueLabel, kHue, kHueValue, kCmdHue, -100, 100, "Hue:", nullptr},
      {kSaturationLabel, kSaturation, kSaturationValue, kCmdSaturation, -100, 100, "Saturation:", nullptr},
  };
  for (const Slider& s : sliders) {
    CreateStaticText(s.label, s.text);
    CreateTrackBar(s.slider);
    SetTrackBarRange(s.slider, s.minimum, s.maximum);
    SetTrackBarCommand(s.slider, s.command);
    if (s.tip) SetControlToolTip(s.slider, s.tip, nullptr, 0);
    CreateStaticText(s.value, "");
  }
  CreateStaticText(kFilterLabel, "Video Filter:");
  CreatePullDownList(kFilter);
  for (const char* item : {"No filter", "Black and White", "Negative", "Sepia"}) AddPullDownListItem(kFilter, item);
  SetPullDownListCommand(kFilter, kCmdFilter);
  SetControlToolTip(kFilter, "Select the filter to apply", nullptr, 0);
  CreatePushButton(kReset, "Reset Defaults");
  SetControlToolTip(kReset, "Reset to default settings", nullptr, 0);
  CreateStaticText(kFlipLabel, "Flip:");
  LButtonStyle toggle;
  toggle.kind = 1;
  toggle.toggle = true;
  CreateImageButton(kFlipHorizontal, toggle);
  SetButtonImageResource(kFlipHorizontal, 400);
  SetControlToolTip(kFlipHorizontal, "Flip the left and right of the video", nullptr, 0);
  CreateImageButton(kFlipVertical, toggle);
  SetButtonImageResource(kFlipVertical, 401);
  SetControlToolTip(kFlipVertical, "Flip the top and bottom of the video", nullptr, 0);
  SetButtonState(kFlipHorizontal, m_shared->flip.horizontal);
  SetButtonState(kFlipVertical, m_shared->flip.vertical);
  CreateStaticText(kMirrorLabel, "Mirror Effect:");
  CreatePullDownList(kMirror);
  for (const char* item : {"None", "Left to right", "Right to left", "Top to bottom", "Bottom to top"})
    AddPullDownListItem(kMirror, item);
  SetPullDownListCommand(kMirror, kCmdMirror);
  // The slider positions: from the running chain's operation when there is
  // one, else from the record.
  LBCGEffectsSettings bcg = m_shared->bcg;
  // The operation in a running node shows what is really applied, which may differ from the
  // record. Without a node the copy taken from the record stands.
  if (const auto& node = m_chain->GetHolder().GetBCG()) {
    bcg = node->Read([](const LImgProBCGEffect& op) {
      return LBCGEffectsSettings{op.GetBrightness(), op.GetContrast(), op.GetGamma()};
    });
  }
  SetTrackBarPos(kBrightness, bcg.brightness);
  SetTrackBarPos(kContrast, bcg.contrast);
  // The half is needed because the cast truncates: a gamma of 1.15 times 100 comes out just under
  // 115 in floating point and would otherwise set the slider to 114.
  SetTrackBarPos(kGamma, int(bcg.gamma * 100 + 0.5));
  // The list has four items, so a stored effect outside 0 to 3 is pulled to the nearest one; 7
  // would select "Sepia".
  SelectPullDownListItem(kFilter, std::clamp(m_shared->color.colorEffect, 0, 3));
  m_chain->GetHolder().CopySettingsToLocal();
  SelectPullDownListItem(kMirror, m_chain->GetMirror()->GetMode());
  SetTrackBarPos(kHue, m_hueValue);
  SetTrackBarPos(kSaturation, m_saturationValue);
  // Has to follow the slider positions above, because the texts are read back from the sliders.
  // m_created is then set before UpdateControls, which does nothing while it is false.
  WriteValueTexts();
  m_created = true;
  UpdateControls();
}

void MovraColorEffectPage::OnDestroy() {
  m_background.Detach();
  m_created = false;
}

// Takes the numbers from the sliders and not from the record, so call it after moving them. Gamma
// is turned back from hundredths: position 150 is shown as "1.50".
void MovraColorEffectPage::WriteValueTexts() {
  char text[32];
  snprintf(text, sizeof(text), "%d", GetTrackBarPos(kBrightness));
  SetControlText(kBrightnessValue, text);
  snprintf(text, sizeof(text), "%d", GetTrackBarPos(kContrast));
  SetControlText(kContrastValue, text);
  snprintf(text, sizeof(text), "%.2f", GetTrackBarPos(kGamma) / 100.0);
  SetControlText(kGammaValue, text);
  snprintf(text, sizeof(text), "%d", GetTrackBarPos(kHue));
  SetControlText(kHueValue, text);
  snprintf(text, sizeof(text), "%d", GetTrackBarPos(kSaturation));
  SetControlText(kSaturationValue, text);
}

void MovraColorEffectPage::UpdateControls() {
  if (!m_created) return;
  // Relies on the ids from kBrightness (12902) to kReset (12913) being consecutive: they cover the
  // labels, sliders and values of the first three rows, the filter and the reset button. A new id
  // placed in this range would be switched along with them.
  for (int id = kBrightness; id <= kReset; ++id) EnableControl(id, m_chainLive);
  for (int id : {int(kFlipHorizontal), int(kFlipVertical), int(kMirror)}) EnableControl(id, m_chainLive);
}

// May be called before OnCreate: the flag is kept, UpdateControls returns early, and OnCreate
// applies the flag when it calls UpdateControls at its end.
void MovraColorEffectPage::SetChainLive(bool live) {
  m_chainLive = live;
  m_chain->SetChainLive(live);
  UpdateControls();
}

// Carries no values itself, so callers write m_shared->bcg first.
void MovraColorEffectPage::ApplyBCG() { m_chain->GetHolder().ApplyBCG(); }

void MovraColorEffectPage::ReloadWorkingCopy() { m_chain->GetHolder().CopySettingsToLocal(); }

// Works without the controls too: the list is touched only once it exists, while the chain gets
// the clamped effect either way.
void MovraColorEffectPage::SelectColorEffect(int effect) {
  effect = std::clamp(effect, 0, 3);
  if (m_created) SelectPullDownListItem(kFilter, effect);
  m_chain->SetColorEffect(effect);
}

// The new value is read from the control and not from detail. Handled commands leave the switch by
// break and reach WriteValueTexts; unknown ones go to the base class and return at once.
void MovraColorEffectPage::OnCommand(uint32_t command, uint32_t detail) {
  switch (int(command)) {
    case kCmdBrightness:
      m_shared->bcg.brightness = GetTrackBarPos(kBrightness);
      ApplyBCG();
      break;
    case kCmdContrast:
      m_shared->bcg.contrast = GetTrackBarPos(kContrast);
      ApplyBCG();
      break;
    case kCmdGamma:
      m_shared->bcg.gamma = GetTrackBarPos(kGamma) / 100.0;
      ApplyBCG();
      break;
    case kCmdFilter:
      // The clamp also turns a negative selection into 0, "No filter".
      m_chain->SetColorEffect(std::clamp(GetPullDownListSelection(kFilter), 0, 3));
      break;
    case kFlipHorizontal:
    case kFlipVertical: {
      // The button is a toggle, so its state is already the wanted flip. It is stored in the
      // record in every capture mode, before the decision whether the chain takes it.
      const bool on = GetButtonState(int(command));
      (int(command) == kFlipHorizontal ? m_shared->flip.horizontal : m_shared->flip.vertical) = on;
      if (m_captureMode == 2) {
        if (m_chainLive) m_chain->GetHolder().ApplyFlips();
      } else if (on && !WebcamOverlayOn() && showFlipHint) {
        // Outside webcam capture the chain's flip is neutral: the flip is
        // for the webcam and its overlay.
        showFlipHint();
      }
      break;
    }
    case kReset:
      Reset();
      break;
    case kCmdMirror:
      m_chain->GetMirror()->SetMode(std::clamp(GetPullDownListSelection(kMirror), 0, 4));
      break;
    case kCmdHue:
      m_hueValue = GetTrackBarPos(kHue);
      // The chain side is told first, so the value is held there even when no hue node exists; the
      // node is then changed directly if there is one. Saturation below works the same way.
      m_chain->SetHue(m_hueShown, m_hueValue);
      if (const auto& hue = m_chain->GetHueNode()) {
        const int value = m_hueValue;
        // An angle of 0 changes nothing, so the node is switched off then, and on again for any
        // other value.
        hue->SetEnabled(value != 0);
        hue->Change([value](LImgProHue& op) { op.SetAngle(value); });
      }
      break;
    case kCmdSaturation:
      m_saturationValue = GetTrackBarPos(kSaturation);
      m_chain->SetSaturation(m_saturationShown, m_saturationValue);
      if (const auto& saturation = m_chain->GetSaturationNode()) {
        const int value = m_saturationValue;
        saturation->SetEnabled(value != 0);
        saturation->Change([value](LImgProSaturation& op) { op.SetValue(value); });
      }
      break;
    default:
      MovraEffectPage::OnCommand(command, detail);
      return;
  }
  WriteValueTexts();
}

// Puts the record, the controls and the chain back to neutral together; leaving one out would make
// the page show something other than what is applied. Gamma's neutral position is 100, meaning
// 1.00.
void MovraColorEffectPage::Reset() {
  m_shared->bcg = LBCGEffectsSettings{};
  SetTrackBarPos(kBrightness, 0);
  SetTrackBarPos(kContrast, 0);
  SetTrackBarPos(kGamma, 100);
  ApplyBCG();
  SelectPullDownListItem(kFilter, 0);
  m_chain->SetColorEffect(0);
  m_shared->flip = LFlipEffectSettings{};
  SetButtonState(kFlipHorizontal, false);
  SetButtonState(kFlipVertical, false);
  // Unlike in OnCommand, m_captureMode is not asked: cleared flips are neutral in any mode.
  if (m_chainLive) m_chain->GetHolder().ApplyFlips();
  m_chain->GetMirror()->SetMode(0);
  SelectPullDownListItem(kMirror, 0);
  if (m_hueShown) {
    m_hueValue = 0;
    m_chain->SetHue(true, 0);
    if (const auto& hue = m_chain->GetHueNode()) {
      hue->Change([](LImgProHue& op) { op.SetAngle(0); });
      hue->SetEnabled(false);
    }
    SetTrackBarPos(kHue, 0);
  }
  if (m_saturationShown) {
    m_saturationValue = 0;
    m_chain->SetSaturation(true, 0);
    if (const auto& saturation = m_chain->GetSaturationNode()) {
      saturation->Change([](LImgProSaturation& op) { op.SetValue(0); });
      saturation->SetEnabled(false);
    }
    SetTrackBarPos(kSaturation, 0);
  }
  WriteValueTexts();
  Invalidate();
}

void MovraColorEffectPage::Layout(int32_t x, int32_t y, int32_t width, int32_t height) {
  if (!m_created) return;
  // The flags latch: once a row has been shown it stays for the life of the page, and the short
  // circuit skips the split test from then on. The chain gets both flags right after, with the
  // values held so far.
  m_hueShown = m_hueShown || LSplitTestGetPair("MOVRAHueefxon", "MOVRAHueefxoff");
  m_saturationShown = m_saturationShown || LSplitTestGetPair("MOVRASatefxon", "MOVRASatefxoff");
  m_chain->SetHue(m_hueShown, m_hueValue);
  m_chain->SetSaturation(m_saturationShown, m_saturationValue);
  const double cw = GetCharWidthPixels(), ch = GetCharHeightPixels();
  int labelW = 0;
  for (int id : {int(kBrightnessLabel), int(kContrastLabel), int(kGammaLabel), int(kFilterLabel), int(kHueLabel),
                 int(kSaturationLabel)})
    labelW = std::max(labelW, GetControlTextWidth(id));
  labelW = std::min(labelW, width / 2);
  // Measuring a fixed sample gives the value column a constant width, so the sliders do not shift
  // as the numbers change.
  const int valueW = GetTextWidthInControlFont(kBrightnessValue, "-0.00");
  const int gap = Nearest(1.25 * cw), vgap = Nearest(0.59 * ch);
  const int sliderH = Nearest(1.29 * ch), textH = Nearest(1.23 * ch);
  const int lift = (sliderH - textH) / 2;
  const int labelX = x + gap, sliderX = x + 2 * gap + labelW;
  // The slider ends one gap before the value column. With x 0, width 300, gap 10, labelW 80 and
  // valueW 40 it starts at 100, is 140 wide and ends at 240, and the values start at 250. The
  // lower bound of 1 keeps a very narrow page from asking for a negative width.
  const int sliderW = std::max(1, width - 2 * gap - valueW - sliderX);
  const int valueX = width - valueW - gap;
  struct Row {
    int label, slider, value;
    bool shown;
  };
  const Row rows[] = {{kBrightnessLabel, kBrightness, kBrightnessValue, true},
                      {kContrastLabel, kContrast, kContrastValue, true},
                      {kGammaLabel, kGamma, kGammaValue, true},
                      {kHueLabel, kHue, kHueValue, m_hueShown},
                      {kSaturationLabel, kSaturation, kSaturationValue, m_saturationShown}};
  // rowY is where the next row goes, lastY the top of the last row shown. Hidden rows advance
  // neither, so the controls below close up when hue or saturation is missing.
  int rowY = y + vgap, lastY = rowY;
  for (const Row& r : rows) {
    for (int id : {r.label, r.slider, r.value}) ShowControl(id, r.shown);
    if (!r.shown) continue;
    MoveControl(r.label, labelX, rowY + lift, labelW, textH);
    MoveControl(r.slider, sliderX, rowY, sliderW, sliderH);
    MoveControl(r.value, valueX, rowY + lift, valueW, textH);
    lastY = rowY;
    rowY += vgap + sliderH;
  }
  // Both lists start at sliderX + gap and share this width. The mirror label is not part of
  // labelW, so the wider of the two is subtracted; when that is labelW, the lists end one gap
  // before the right edge.
  const int listW = std::max(1, width - x - 4 * gap - std::max(GetControlTextWidth(kMirrorLabel), labelW));
  // For example, with y 0, vgap 8, sliderH 20, textH 19 and three rows, the tops are 8, 36 and 64,
  // so fy is 108, qy 144, my 187 and resetY 230.
  const int fy = lastY + sliderH + 3 * vgap;
  MoveControl(kFilterLabel, labelX, fy, labelW, textH);
  MoveControl(kFilter, sliderX + gap, fy, listW, textH);
  const int qy = lastY + 2 * sliderH + 5 * vgap;
  MoveControl(kFlipLabel, labelX, qy, labelW, sliderH);
  MoveControl(kFlipHorizontal, sliderX + gap, qy, textH, textH);
  MoveControl(kFlipVertical, sliderX + 2 * gap + textH, qy, textH, textH);
  const int my = qy + textH + 3 * vgap;
  MoveControl(kMirrorLabel, labelX, my + lift, GetControlTextWidth(kMirrorLabel), textH);
  MoveControl(kMirror, sliderX + gap, my, listW, textH);
  const int resetY = my + 3 * vgap + textH;
  MoveControl(kReset, labelX, resetY, width - 2 * gap, textH);
  // resetY already contains y, so adding abs(y) cancels a negative offset: in the example above
  // the height is 257 at y 0 and also at y -40. It comes last because SetContentHeight may resize
  // the content from the finished height.
  SetContentHeight(width, height, vgap + std::abs(y) + textH + resetY);
}
