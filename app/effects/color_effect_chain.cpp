/*
 * Moves the effect settings between the store and their record, and turns that record into a run
 * of processing nodes over a video source. Building wraps the upstream source once per effect and
 * keeps each node's shared state; later Apply calls go through those states to switch an effect on
 * or off or to change its values. The holder builds the first five nodes, and the panel adds hue,
 * saturation and the mirror on top. ForgetNodes has to come before a second build, because
 * recorded states block it.
 */
#include "app/effects/color_effect_chain.h"

#include <cmath>

#include "core/settings/settings.h"

namespace {

const char kSection[] = "VideoEffects";

template <typename Op>
LVideoSourcePtr AddNode(const LVideoSourcePtr& upstream, std::shared_ptr<LEffectState<Op>>& state) {
  auto* node = new LImgProSimpleSource<Op>(upstream);
  state = node->GetState();
  return LVideoSourcePtr(node);
}

}  // namespace

void LVideoEffectsSettings::Load() {
  color.colorEffect = LUserSettingGetInt(kSection, "ColorEffect", 0);
  bcg.brightness = LUserSettingGetInt(kSection, "Brightness", 0);
  bcg.contrast = LUserSettingGetInt(kSection, "Contrast", 0);
  bcg.gamma = LUserSettingGetInt(kSection, "Gamma", 100) / 100.0;
  rotate.angle = unsigned(LUserSettingGetInt(kSection, "Angle", 0));
  flip.horizontal = LReadSettingFlag(kSection, "FlipHorizontally");
  flip.vertical = LReadSettingFlag(kSection, "FlipVertically");
  title.Load(kSection);
}

// Results are joined with &= rather than &&, so a failed key does not keep the later ones from
// being written.
bool LVideoEffectsSettings::Save() const {
  bool ok = LUserSettingSetInt(kSection, "ColorEffect", color.colorEffect);
  ok &= LUserSettingSetInt(kSection, "Brightness", bcg.brightness);
  ok &= LUserSettingSetInt(kSection, "Contrast", bcg.contrast);
  // Truncation can lose a hundredth: 0.57 x 100 falls just below 57 in binary, so 56 is stored.
  ok &= LUserSettingSetInt(kSection, "Gamma", int(std::trunc(bcg.gamma * 100)));
  ok &= LUserSettingSetInt(kSection, "Angle", int(rotate.angle));
  ok &= LUserSettingSetString(kSection, "FlipHorizontally", flip.horizontal ? "1" : "0");
  ok &= LUserSettingSetString(kSection, "FlipVertically", flip.vertical ? "1" : "0");
  ok &= title.Save(kSection);
  return ok;
}

// The record is kept by pointer, so it must outlive the holder; later changes to it count at the
// next Apply call.
void LColorEffectSetting::Load(LVideoEffectsSettings* shared) {
  m_shared = shared;
  m_local.Load();
  ForgetNodes();
  ApplyColorEffect();
  ApplyFlips();
}

LVideoSourcePtr LColorEffectSetting::CreateChain(const LVideoSourcePtr& upstream) {
  // Three handles stand for all five here, as CreateChain sets them and ForgetNodes clears them
  // together.
  if (m_blackAndWhite || m_sepia || m_negative) return LVideoSourcePtr();
  LVideoSourcePtr chain = AddNode(upstream, m_blackAndWhite);
  chain = AddNode(chain, m_negative);
  chain = AddNode(chain, m_sepia);
  chain = AddNode(chain, m_bcg);
  chain = AddNode(chain, m_flip);
  ApplyColorEffect();
  ApplyFlips();
  ApplyBCG();
  return chain;
}

void LColorEffectSetting::ApplyBCG() {
  if (!m_bcg || !m_shared) return;
  const LBCGEffectsSettings values = m_shared->bcg;
  m_bcg->Change([&](LImgProBCGEffect& op) { op.SetValues(values.brightness, values.contrast, values.gamma); });
}

// Without a record, or with a value outside 1 to 3, all three nodes go off.
void LColorEffectSetting::ApplyColorEffect() {
  const int effect = m_shared ? m_shared->color.colorEffect : 0;
  if (m_blackAndWhite) m_blackAndWhite->SetEnabled(effect == 1);
  if (m_negative) m_negative->SetEnabled(effect == 2);
  if (m_sepia) m_sepia->SetEnabled(effect == 3);
}

void LColorEffectSetting::ApplyFlips() {
  if (!m_flip || !m_shared) return;
  const LFlipEffectSettings flip = m_shared->flip;
  const int mode = flip.horizontal ? (flip.vertical ? 3 : 1) : (flip.vertical ? 2 : 0);
  m_flip->Change([mode](LImgProFlip& op) { op.mode = mode; });
  m_flip->SetEnabled(mode != 0);
}

void LColorEffectSetting::ForgetNodes() {
  m_blackAndWhite.reset();
  m_sepia.reset();
  m_negative.reset();
  m_flip.reset();
  m_bcg.reset();
}

MovraColorEffectPanel::MovraColorEffectPanel(LVideoEffectsSettings* shared) : m_shared(shared) {
  m_holder.Load(shared);
}

// The capture mode is read only while building, so SetCaptureMode has to come first.
LVideoSourcePtr MovraColorEffectPanel::CreateEffectChain(const LVideoSourcePtr& upstream) {
  LVideoSourcePtr chain = CreateColorChain(upstream);
  if (chain.IsNull()) return chain;
  chain = AddNode(chain, m_hue);
  chain = AddNode(chain, m_saturation);
  // Outside webcam capture the flips of this chain do nothing.
  if (m_holder.GetFlip() && m_captureMode != 2) m_holder.GetFlip()->Change([](LImgProFlip& op) { op.mode = 0; });
  // The new hue and saturation nodes take the panel's values at once: a
  // hue node left on at angle 0 would darken every full channel by one
  // level (255 x 255 >> 8 is 254).
  ApplyHueSaturation();
  return LVideoSourcePtr(CreateMirrorEffectSource(chain, m_mirror));
}

void MovraColorEffectPanel::ForgetNodes() {
  m_holder.ForgetNodes();
  m_hue.reset();
  m_saturation.reset();
}

// A hidden slider or a zero value switches the node off; a hidden slider also leaves the
// operation's last value alone.
void MovraColorEffectPanel::ApplyHueSaturation() {
  if (m_hue) {
    const int value = m_hueValue;
    m_hue->SetEnabled(m_hueShown && value != 0);
    if (m_hueShown) m_hue->Change([value](LImgProHue& op) { op.SetAngle(value); });
  }
  if (m_saturation) {
    const int value = m_saturationValue;
    m_saturation->SetEnabled(m_saturationShown && value != 0);
    if (m_saturationShown) m_saturation->Change([value](LImgProSaturation& op) { op.SetValue(value); });
  }
}

// The record takes the choice even when no chain is live, and the next build picks it up from
// there.
void MovraColorEffectPanel::SetColorEffect(int effect) {
  if (m_shared) m_shared->color.colorEffect = effect;
  if (m_chainLive) m_holder.ApplyColorEffect();
}
