// LWatermarkSource2: lays a prepared image with partial transparency over a
// fixed rectangle of every frame. The main window gives it its image,
// rectangle and opacity from the main thread while the capture thread pulls
// frames through it; a recursive lock makes each frame see either the old
// or the new image and rectangle.
#pragma once

#include <atomic>
#include <memory>
#include <mutex>

#include "core/base/rectangle.h"
#include "media/image/image_buffer.h"
#include "media/video/video_source.h"

// The image, rectangle and switch of one watermark node, held by the node
// and by the main window together: the window may place the watermark after
// the chain is gone without reaching a freed node.
class LWatermarkState {
 public:
  LWatermarkState(int frameWidth, int frameHeight) : m_frameWidth(frameWidth), m_frameHeight(frameHeight) {}

  // Scales image to the rectangle (first clamped into the node's frame
  // size) and premultiplies it by opacity (0..1). Ignored for an invalid
  // image or an empty rectangle; the previous image then stays.
  void SetImage(const LImageBuffer& image, const LRectangle& rect, float opacity);
  void Enable(bool on) { m_enabled.store(on, std::memory_order_relaxed); }
  bool IsEnabled() const { return m_enabled.load(std::memory_order_relaxed); }
  LRectangle GetRect();
  int GetFrameWidth() const { return m_frameWidth; }
  int GetFrameHeight() const { return m_frameHeight; }
  void SetFrameSize(int width, int height) {
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    m_frameWidth = width, m_frameHeight = height;
  }
  // Blends into a frame of format 0 or 1, clipped to the frame's own size.
  void Blend(LImageBuffer& frame);
  std::recursive_mutex& GetLock() { return m_lock; }

 private:
  std::recursive_mutex m_lock;
  int m_frameWidth, m_frameHeight;
  // B,G,R,A: colours premultiplied by the effective alpha v (c x v / 255),
  // 255 - v in the alpha byte.
  LImageBuffer m_image;
  int m_left = 0, m_top = 0, m_right = 0, m_bottom = 0;
  std::atomic<bool> m_enabled{true};
};

class LWatermarkSource2 : public LVideoSourceFilter {
 public:
  explicit LWatermarkSource2(const LVideoSourcePtr& upstream);

  void SetImage(const LImageBuffer& image, const LRectangle& rect, float opacity) {
    m_state->SetFrameSize(m_format.GetWidth(), m_format.GetHeight());
    m_state->SetImage(image, rect, opacity);
  }
  void Enable(bool on) { m_state->Enable(on); }
  bool IsEnabled() const { return m_state->IsEnabled(); }
  LRectangle GetRect() { return m_state->GetRect(); }
  const std::shared_ptr<LWatermarkState>& GetState() const { return m_state; }

  bool ReadFrame(LProcessInterface* owner, LVideoFrame& frame, uint32_t waitMs) override;
  bool Seek(int64_t timeMs) override;
  bool Start(LSyncClockBase* clock) override;
  bool Stop() override;

 private:
  std::shared_ptr<LWatermarkState> m_state;
};

// A new node, not yet held by a handle.
LWatermarkSource2* CreateWatermarkSource(const LVideoSourcePtr& upstream);

// The blend of one prepared pixel o (inverse alpha a) over a frame channel
// f: o + f x a / 255, exact at both ends (a = 0 gives o, a = 255 gives f).
inline uint8_t LWatermarkBlend(int o, int f, int a) { return uint8_t(o + f * a / 255); }

// The watermark's rectangle in a frame of width x height for an image of
// imageWidth x imageHeight, from the "OverlayEffect" settings: by
// "SettingsType" "Percent" (the default) alignment, margins and
// "ResizeValue" percent of the width (the height by the image's aspect
// unless "KeepAspectRatio" is 0); otherwise the stored width, height and
// position.
LRectangle LWatermarkPlacement(int width, int height, int imageWidth, int imageHeight);
