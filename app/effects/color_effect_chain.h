// The colour effect settings of section "VideoEffects", the holder that
// builds and steers the colour nodes of a video chain, and the colour part
// of every chain: black and white, negative, sepia,
// brightness/contrast/gamma, flip, hue, saturation, mirror, in this order.
//
// The holder keeps shared handles to the nodes' states (effect_node.h), not
// to the nodes: a chain the pipeline releases frees its nodes, and a change
// made afterwards reaches a state that no frame reads.
#pragma once

#include <memory>

#include "app/effects/color_ops.h"
#include "app/effects/effect_node.h"
#include "app/effects/mirror.h"
#include "app/effects/text_title_settings.h"

struct LColorEffectsSettings {
  int colorEffect = 0;  // 0 none, 1 black and white, 2 negative, 3 sepia
};
struct LBCGEffectsSettings {
  int brightness = 0;
  int contrast = 0;
  double gamma = 1.0;
};
struct LRotateEffectSettings {
  unsigned angle = 0;
};
struct LFlipEffectSettings {
  bool horizontal = false;
  bool vertical = false;
};

struct LVideoEffectsSettings {
  LColorEffectsSettings color;
  LBCGEffectsSettings bcg;
  LRotateEffectSettings rotate;
  LFlipEffectSettings flip;
  LTextTitleEffectSettings title;

  // From section "VideoEffects" ("Gamma" in hundredths, flips on unless
  // empty or starting with 0).
  void Load();
  // The same keys back (gamma as truncate(gamma x 100), flips as 1 or 0),
  // then the title record's keys. False when a write failed.
  [[nodiscard]] bool Save() const;
};

using LBlackAndWhiteState = LEffectState<LImageProcessBlackAndWhite>;
using LNegativeState = LEffectState<LImgProNegative>;
using LSepiaState = LEffectState<LImageProcessSepia>;
using LBCGState = LEffectState<LImgProBCGEffect>;
using LFlipState = LEffectState<LImgProFlip>;
using LHueState = LEffectState<LImgProHue>;
using LSaturationState = LEffectState<LImgProSaturation>;

class LColorEffectSetting {
 public:
  // Keeps the shared record, loads the local copy from the store and forgets
  // any nodes.
  void Load(LVideoEffectsSettings* shared);
  // The five colour nodes over upstream; the null source while nodes of an
  // earlier chain are still recorded.
  LVideoSourcePtr CreateChain(const LVideoSourcePtr& upstream);
  void ApplyColorEffect();
  void ApplyFlips();
  // Applies the shared brightness, contrast and gamma (limited) to the node.
  void ApplyBCG();
  void ForgetNodes();
  void CopySettingsToLocal() {
    if (m_shared) m_local = *m_shared;
  }

  const std::shared_ptr<LBlackAndWhiteState>& GetBlackAndWhite() const { return m_blackAndWhite; }
  const std::shared_ptr<LNegativeState>& GetNegative() const { return m_negative; }
  const std::shared_ptr<LSepiaState>& GetSepia() const { return m_sepia; }
  const std::shared_ptr<LBCGState>& GetBCG() const { return m_bcg; }
  const std::shared_ptr<LFlipState>& GetFlip() const { return m_flip; }

 private:
  LVideoEffectsSettings* m_shared = nullptr;
  LVideoEffectsSettings m_local;
  std::shared_ptr<LBlackAndWhiteState> m_blackAndWhite;
  std::shared_ptr<LSepiaState> m_sepia;
  std::shared_ptr<LNegativeState> m_negative;
  std::shared_ptr<LFlipState> m_flip;
  std::shared_ptr<LBCGState> m_bcg;
};

// The chain side of the colour effect panel: the holder, the mirror record,
// the hue and saturation nodes and the values the panel shows. Its widgets
// steer it through these members.
class MovraColorEffectPanel {
 public:
  explicit MovraColorEffectPanel(LVideoEffectsSettings* shared);

  LVideoSourcePtr CreateColorChain(const LVideoSourcePtr& upstream) { return m_holder.CreateChain(upstream); }
  // The full colour part of a chain (the result is the mirror node).
  LVideoSourcePtr CreateEffectChain(const LVideoSourcePtr& upstream);
  void ForgetNodes();
  void SetCaptureMode(int mode) { m_captureMode = mode; }
  void ApplyHueSaturation();
  void SetColorEffect(int effect);
  void SetChainLive(bool live) { m_chainLive = live; }
  // The hue and saturation values as the panel's sliders show them.
  void SetHue(bool shown, int value) {
    m_hueShown = shown;
    m_hueValue = value;
  }
  void SetSaturation(bool shown, int value) {
    m_saturationShown = shown;
    m_saturationValue = value;
  }

  LColorEffectSetting& GetHolder() { return m_holder; }
  const std::shared_ptr<MovraMirrorEffectSettings>& GetMirror() const { return m_mirror; }
  const std::shared_ptr<LHueState>& GetHueNode() const { return m_hue; }
  const std::shared_ptr<LSaturationState>& GetSaturationNode() const { return m_saturation; }

 private:
  LVideoEffectsSettings* m_shared;
  LColorEffectSetting m_holder;
  std::shared_ptr<MovraMirrorEffectSettings> m_mirror = std::make_shared<MovraMirrorEffectSettings>();
  std::shared_ptr<LHueState> m_hue;
  std::shared_ptr<LSaturationState> m_saturation;
  int m_captureMode = 0;
  bool m_chainLive = false;
  bool m_hueShown = false;
  bool m_saturationShown = false;
  int m_hueValue = 0;
  int m_saturationValue = 0;
};
