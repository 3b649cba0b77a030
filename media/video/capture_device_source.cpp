#include "media/video/capture_device_source.h"

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "media/sound/sound_input_source.h"
#include "media/sound/sound_moniker.h"
#include "media/video/capture_moniker.h"
#include "media/video/screen_capture.h"

LSoundSource LOpenRecordingSound(const char* soundMoniker, bool* failed) {
  *failed = false;
  const char* moniker = soundMoniker ? soundMoniker : "";
  if (!*moniker) return LSoundSource();
  if (!LSoundMonikerIsMixer(moniker)) return LCreateSoundInputSource(moniker);
  long count = 0;
  const std::vector<std::string> names = LSoundMixerEntries(moniker, &count);
  if (names.empty()) {
    // A count of 0 or less is no sound; entries that begin empty are an error.
    *failed = count > 0;
    return LSoundSource();
  }
  LSoundSource first;
  for (const std::string& name : names) {
    LSoundSource source = LCreateSoundInputSource(name.c_str());
    if (source->GetError() == LSoundErrorNone) return source;
    if (first.IsNull()) first = source;
  }
  return first;
}

LCaptureDeviceSource::LCaptureDeviceSource(LProcessInterface* owner, const char* videoMoniker, const char* soundMoniker)
    : m_startTick(LGetCaptureTickCount()) {
  (void)owner;
  if (LMonikerIsScreen(videoMoniker)) m_inner = CreateScreenCaptureSourcePtr(videoMoniker);
  // Network cameras and capture devices have no source in this build: the
  // shared null source stands for them.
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
  LCaptureDeviceSource* source = new LCaptureDeviceSource(owner, videoMoniker, soundMoniker);
  *video = LVideoSourcePtr(source);
  *sound = source->GetSound();
  return video->IsOK();
}
