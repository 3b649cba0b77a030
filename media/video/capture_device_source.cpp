#include "media/video/capture_device_source.h"

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "media/sound/sound_selection.h"
#include "media/video/camera_device.h"
#include "media/video/capture_moniker.h"
#include "media/video/ip_camera_source.h"
#include "media/video/screen_capture.h"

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
  if (m_inner.HasError()) {
    m_error = kVideoErrorCannotDeliver;
    return;
  }
  m_format = m_inner.GetFormat();
  m_duration = m_inner.GetDuration();
  bool failed = false;
  m_sound = LOpenRecordingSound(soundMoniker, &failed);
  if (failed) m_error = kVideoErrorCannotDeliver;
}

LCaptureDeviceSource::~LCaptureDeviceSource() {
  m_sound.Reset();
  m_inner.SetNull();
}

bool LCaptureDeviceSource::Start(LSyncClockBase* clock) {
  const bool started = m_inner.Start(clock);
  if (m_sound->GetError() == LSoundErrorNone && m_sound->IsLive()) m_sound->SetPosition(m_sound->GetLength());
  if (clock) m_startTick = clock->startTick;
  return started;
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
  return video->IsOK();
}
