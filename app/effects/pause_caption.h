// The pause caption: while a recording is paused every frame of the chain
// is turned grey and captioned "PAUSED" in the middle. The main window owns
// the flag; its pause timer sets it, resuming and stopping clear it.
#pragma once

#include <atomic>
#include <memory>

#include "media/video/video_source.h"

class LImageBuffer;

class PauseOverlaySetting {
 public:
  void Set(bool show) { m_show.store(show, std::memory_order_relaxed); }
  bool IsShown() const { return m_show.load(std::memory_order_relaxed); }

 private:
  std::atomic<bool> m_show{false};
};

class LPauseOverlaySource : public LVideoSourceFilter {
 public:
  LPauseOverlaySource(const LVideoSourcePtr& upstream, std::shared_ptr<PauseOverlaySetting> setting);
  bool ReadFrame(LProcessInterface* owner, LVideoFrame& frame, uint32_t waitMs) override;

 private:
  std::shared_ptr<PauseOverlaySetting> m_setting;
};

LPauseOverlaySource* CreatePauseOverlaySource(const LVideoSourcePtr& upstream,
                                              std::shared_ptr<PauseOverlaySetting> setting);

// Greyscale in place with progress: 0 done, 1 stopped by job, 2 an invalid
// picture, no rows or a format outside 0 to 5. Asks job to stop at most
// every 50 ms; reports progress after every tenth of the rows (every row
// for pictures under ten rows).
int GreyscaleWithProgress(LImageBuffer& image, LProcessInterface* job);
