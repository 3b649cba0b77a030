// MovraLiveEffects: everything the main window keeps for the effects of its
// video chain (the colour effect settings and their chain side, the caption
// record, the green screen, the pause caption flag and the watermark), and
// the effect nodes it appends to a chain in their fixed order.
#pragma once

#include <memory>
#include <mutex>

#include "app/effects/chroma_key.h"
#include "app/effects/color_effect_chain.h"
#include "app/effects/pause_caption.h"
#include "app/effects/text_overlay.h"
#include "app/effects/watermark.h"

class MovraLiveEffects {
 public:
  MovraLiveEffects();

  // The colour nodes (told the capture mode first), the text caption and,
  // in webcam capture (mode 2) only, the green screen node.
  LVideoSourcePtr AppendEffectNodes(const LVideoSourcePtr& chain, int captureMode);
  // The watermark node over chain; the window keeps its state.
  LVideoSourcePtr AppendWatermark(const LVideoSourcePtr& chain);

  LVideoEffectsSettings& GetVideoEffects() { return m_videoEffects; }
  MovraColorEffectPanel& GetColorPanel() { return m_colorPanel; }
  const std::shared_ptr<MovraCaptionSourceSettings>& GetCaption() const { return m_caption; }
  const std::shared_ptr<LChromaKeyEffect>& GetChromaKey() const { return m_chromaKey; }
  const std::shared_ptr<PauseOverlaySetting>& GetPause() const { return m_pause; }
  // The watermark of the current chain (none before the first). The chain
  // is built on the capture thread, the watermark placed from either.
  std::shared_ptr<LWatermarkState> GetWatermark() const {
    std::lock_guard<std::mutex> lock(m_watermarkLock);
    return m_watermark;
  }

 private:
  LVideoEffectsSettings m_videoEffects;
  MovraColorEffectPanel m_colorPanel;
  std::shared_ptr<MovraCaptionSourceSettings> m_caption = std::make_shared<MovraCaptionSourceSettings>();
  std::shared_ptr<LChromaKeyEffect> m_chromaKey = std::make_shared<LChromaKeyEffect>();
  std::shared_ptr<PauseOverlaySetting> m_pause = std::make_shared<PauseOverlaySetting>();
  mutable std::mutex m_watermarkLock;
  std::shared_ptr<LWatermarkState> m_watermark;
};

// The main window's pause caption flag: read and written as a bool, shared
// with the pause caption node of the chain.
class LPauseCaptionFlag {
 public:
  explicit LPauseCaptionFlag(std::shared_ptr<PauseOverlaySetting> setting) : m_setting(std::move(setting)) {}
  LPauseCaptionFlag& operator=(bool on) {
    m_setting->Set(on);
    return *this;
  }
  operator bool() const { return m_setting->IsShown(); }
  const std::shared_ptr<PauseOverlaySetting>& GetSetting() const { return m_setting; }

 private:
  std::shared_ptr<PauseOverlaySetting> m_setting;
};
