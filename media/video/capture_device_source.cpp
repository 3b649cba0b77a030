/*
 * Joins a picture source and a recording sound into one capture source. Opening sorts the video
 * moniker into screen, network camera or local device, and opens the sound once the video has no
 * error. Start runs the video first, then moves a live sound's read position onto the capture
 * clock. LWaitForRecordingSound lets a caller hold back until a live sound has data, and
 * LOpenCaptureDeviceSource hands out both halves.
 */
#include "media/video/capture_device_source.h"

#include <algorithm>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "media/sound/sound_selection.h"
#include "media/video/camera_device.h"
#include "media/video/capture_moniker.h"
#include "media/video/ip_camera_source.h"
#include "media/video/screen_capture.h"
#include "media/video/sync_clock.h"

LSoundSource LOpenRecordingSound(const char* soundMoniker, bool* failed) {
  return LOpenRecordingSoundSource(soundMoniker, failed);
}

LCaptureDeviceSource::LCaptureDeviceSource(LProcessInterface* owner, const char* videoMoniker, const char* soundMoniker)
    : m_startTick(LGetCaptureTickCount()) {
  Open(owner, LVideoCaptureDevice(videoMoniker, -1, LAspectRatio()), soundMoniker);
}

LCaptureDeviceSource::LCaptureDeviceSource(LProcessInterface* owner, const LVideoCaptureDevice& videoDevice,
                                           const char* soundMoniker)
    : m_startTick(LGetCaptureTickCount()) {
  Open(owner, videoDevice, soundMoniker);
}

void LCaptureDeviceSource::Open(LProcessInterface* owner, const LVideoCaptureDevice& videoDevice,
                                const char* soundMoniker) {
  const char* videoMoniker = videoDevice.moniker.GetText();
  if (LMonikerIsScreen(videoMoniker))
    m_inner = CreateScreenCaptureSourcePtr(videoMoniker);
  else if (LMonikerIsIPCamera(videoMoniker))
    LOpenIPCameraSource(&m_inner, owner, videoMoniker);
  else
    m_inner = CreateCameraVideoSource(videoDevice);
  // A failed video ends the opening here: the sound is not opened, and the inner source's format
  // and duration are not taken over.
  if (m_inner.HasError()) {
    m_error = kVideoErrorCannotDeliver;
    return;
  }
  m_format = m_inner.GetFormat();
  m_duration = m_inner.GetDuration();
  bool failed = false;
  m_sound = LOpenRecordingSound(soundMoniker, &failed);
  // A sound moniker that names nothing marks the whole source as failed, even though m_inner
  // opened.
  if (failed) m_error = kVideoErrorCannotDeliver;
}

LCaptureDeviceSource::~LCaptureDeviceSource() {
  m_sound.Reset();
  m_inner.SetNull();
}

bool LCaptureDeviceSource::Start(LSyncClockBase* clock) {
  const bool started = m_inner.Start(clock);
  if (m_sound->GetError() == LSoundErrorNone && m_sound->IsLive()) {
    // The sound starts with the clock: what arrived before it is dropped,
    // what arrived since (a start on a thread of its own may come late) is
    // kept, or the sound would lag the pictures by the delay.
    const int64_t since = clock ? clock->GetElapsed() * m_sound->GetSampleRate() / 1000 : 0;
    // With 200 ms elapsed at 44100 Hz, since is 8820 samples; a length of 10000 then moves the
    // position to 1180. The max keeps the position from going back to sound already read, or below
    // zero when less than since has arrived. Without a clock since is 0, so everything buffered is
    // skipped.
    const int64_t length = m_sound->GetLength();
    m_sound->SetPosition(std::max(m_sound->GetPosition(), length - since));
  }
  if (clock) m_startTick = clock->startTick;
  return started;
}

bool LWaitForRecordingSound(const LSoundSource& sound, uint32_t limitMs) {
  if (sound->GetError() != LSoundErrorNone) return false;
  if (!sound->IsLive()) return true;
  const uint32_t start = LGetCaptureTickCount();
  while (sound->GetLength() - sound->GetPosition() < 1) {
    // Unsigned subtraction stays right when the tick counter wraps: from 4294967290 to 4 is 10 ms.
    const uint32_t spent = LGetCaptureTickCount() - start;
    if (spent >= limitMs) return false;
    sound->WaitForData(std::min<uint32_t>(limitMs - spent, 10));
  }
  return true;
}

bool LOpenCaptureDeviceSource(LProcessInterface* owner, const char* videoMoniker, const char* soundMoniker,
                              LVideoSourcePtr* video, LSoundSource* sound) {
  return LOpenCaptureDeviceSource(owner, LVideoCaptureDevice(videoMoniker, -1, LAspectRatio()), soundMoniker, video,
                                  sound);
}

bool LOpenCaptureDeviceSource(LProcessInterface* owner, const LVideoCaptureDevice& videoDevice,
                              const char* soundMoniker, LVideoSourcePtr* video, LSoundSource* sound) {
  LCaptureDeviceSource* source = new LCaptureDeviceSource(owner, videoDevice, soundMoniker);
  *video = LVideoSourcePtr(source);
  *sound = source->GetSound();
  // Both outputs are filled by now, even when the result is false.
  return video->IsOK();
}
