// The half-picture mirror of the live effects: one half of each frame is
// mirrored onto the other. The mode is read at every frame, so the panel's
// changes show on the next one.
#pragma once

#include <atomic>

#include "media/video/video_source.h"

class MovraMirrorEffectSettings {
 public:
  // 0 none, 1 "Left to right", 2 "Right to left", 3 "Top to bottom",
  // 4 "Bottom to top".
  void SetMode(int mode) { m_mode.store(mode, std::memory_order_relaxed); }
  int GetMode() const { return m_mode.load(std::memory_order_relaxed); }

 private:
  std::atomic<int> m_mode{0};
};

// Mirrors in place; pictures outside the packed formats 0 to 5 pass
// unchanged. False for a mode outside 0 to 4.
bool ApplyMirror(LImageBuffer& image, int mode);

class LMirrorEffectSource : public LVideoSourceFilter {
 public:
  LMirrorEffectSource(const LVideoSourcePtr& upstream, std::shared_ptr<MovraMirrorEffectSettings> settings);
  bool ReadFrame(LProcessInterface* owner, LVideoFrame& frame, uint32_t waitMs) override;

 private:
  std::shared_ptr<MovraMirrorEffectSettings> m_settings;
};

LMirrorEffectSource* CreateMirrorEffectSource(const LVideoSourcePtr& upstream,
                                              std::shared_ptr<MovraMirrorEffectSettings> settings);
