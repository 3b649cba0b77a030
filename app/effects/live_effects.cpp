/*
 * Wraps a video chain in effect nodes, each reading from the one before, while the settings they
 * share stay in this object.
 */
#include "app/effects/live_effects.h"

// The comma expression loads the settings before the panel receives their address; this relies on
// m_videoEffects being declared before m_colorPanel.
MovraLiveEffects::MovraLiveEffects() : m_colorPanel((m_videoEffects.Load(), &m_videoEffects)) {
  m_caption->SetSettings(LTextOverlaySourceSettings("VideoEffects"));
}

LVideoSourcePtr MovraLiveEffects::AppendEffectNodes(const LVideoSourcePtr& chain, int captureMode) {
  m_colorPanel.ForgetNodes();
  m_colorPanel.SetCaptureMode(captureMode);
  LVideoSourcePtr next = m_colorPanel.CreateEffectChain(chain);
  if (next.IsNull()) next = chain;
  m_colorPanel.ApplyHueSaturation();
  next = LVideoSourcePtr(new MovraCaptionSource(next, m_caption));
  if (captureMode == 2) next = LVideoSourcePtr(new LChromaKeySource(next, LChromaKeyEffect::HelperOf(m_chromaKey)));
  return next;
}

LVideoSourcePtr MovraLiveEffects::AppendWatermark(const LVideoSourcePtr& chain) {
  auto* node = CreateWatermarkSource(chain);
  std::lock_guard<std::mutex> lock(m_watermarkLock);
  m_watermark = node->GetState();
  return LVideoSourcePtr(node);
}
