// LCaptureDeviceSource: the video source of a capture, opened from a video
// moniker, together with the recording sound named by a sound moniker.
#pragma once

#include <cstdint>

#include "media/sound/sound_source.h"
#include "media/video/video_source.h"

class LProcessInterface;
class LVideoCaptureDevice;

class LCaptureDeviceSource : public LVideoSourceBase {
 public:
  // Opens the video source the moniker names, then (when it has no error)
  // the sound. A video source that fails leaves error 2 and silent sound.
  LCaptureDeviceSource(LProcessInterface* owner, const char* videoMoniker, const char* soundMoniker);
  // The same for a device record (its format index and aspect choose the
  // camera's format).
  LCaptureDeviceSource(LProcessInterface* owner, const LVideoCaptureDevice& videoDevice, const char* soundMoniker);
  ~LCaptureDeviceSource() override;

  bool HasError() override { return m_error != kVideoErrorNone || m_inner.HasError(); }
  uint8_t GetError() override { return m_error != kVideoErrorNone ? m_error : m_inner.GetError(); }
  bool ReadFrame(LProcessInterface* owner, LVideoFrame& frame, uint32_t waitMs) override {
    return m_inner.ReadFrame(owner, frame, waitMs);
  }
  bool Seek(int64_t timeMs) override { return m_inner.Seek(timeMs); }
  // Starts the video, then drops the sound that arrived before, so that
  // sound and pictures start together on the capture clock.
  bool Start(LSyncClockBase* clock) override;
  bool Stop() override { return m_inner.Stop(); }
  // The screen capture's per-grab hooks (the capture rectangle's observer,
  // following the pointer) are the inner source's.
  bool Control(int code, void* request) override {
    return code == kVideoControlScreenCaptureEvents && m_inner.Control(code, request);
  }

  const LSoundSource& GetSound() const { return m_sound; }
  const LVideoSourcePtr& GetInner() const { return m_inner; }

 private:
  void Open(LProcessInterface* owner, const LVideoCaptureDevice& videoDevice, const char* soundMoniker);

  LVideoSourcePtr m_inner;
  LSoundSource m_sound;
  uint32_t m_startTick;
};

// The recording sound of a sound moniker (LOpenRecordingSoundSource of
// media/sound/sound_selection.h): *failed tells a moniker that names
// nothing at all (a mixer whose first entry is empty).
LSoundSource LOpenRecordingSound(const char* soundMoniker, bool* failed);

// Waits until a live recording sound delivers, at most limitMs: its
// server hands a new stream its first block only after a while (tens to
// hundreds of milliseconds), and a capture whose pictures began before that
// would have no sound for their start. True when the sound has a block (or
// is not live, and has its sound at once); false for a sound with an error
// or an input that delivered nothing in time.
bool LWaitForRecordingSound(const LSoundSource& sound, uint32_t limitMs);
// How long a capture waits for its sound before its first picture.
constexpr uint32_t kLRecordingSoundWaitMs = 1500;

// Creates the capture source into *video and its sound into *sound; true
// when the video source has no error.
bool LOpenCaptureDeviceSource(LProcessInterface* owner, const char* videoMoniker, const char* soundMoniker,
                              LVideoSourcePtr* video, LSoundSource* sound);
bool LOpenCaptureDeviceSource(LProcessInterface* owner, const LVideoCaptureDevice& videoDevice,
                              const char* soundMoniker, LVideoSourcePtr* video, LSoundSource* sound);
