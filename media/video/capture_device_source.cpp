#include "media/video/capture_device_source.h"

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "media/sound/sound_input_source.h"
#include "media/video/camera_device.h"
#include "media/video/capture_moniker.h"
#include "media/video/ip_camera_source.h"
#include "media/video/screen_capture.h"

namespace {

const char kMixerPrefix[] = "LAudioMixer";

bool IsSpace(char c) { return c >= 0x01 && c <= 0x20; }

// The mixer grammar: the keyword, a count, then count entries of a byte
// length, white space and that many bytes of name.
class LMixerReader {
 public:
  explicit LMixerReader(const char* text) : m_p(text) {
    while (*m_p && !IsSpace(*m_p)) ++m_p;
    SkipSpace();
  }
  // A word (at most 259 bytes kept) as a base-10 number; 0 when it is none.
  long ReadNumber() {
    std::string word;
    while (*m_p && !IsSpace(*m_p)) {
      if (word.size() < 259) word += *m_p;
      ++m_p;
    }
    SkipSpace();
    return strtol(word.c_str(), nullptr, 10);
  }
  // min(length, 260) bytes, stopping at the end of the text, then the white
  // space after them.
  std::string ReadName(unsigned long length) {
    std::string name;
    const unsigned long n = length < 260 ? length : 260;
    while (name.size() < n && *m_p) name += *m_p++;
    SkipSpace();
    return name;
  }

 private:
  void SkipSpace() {
    while (IsSpace(*m_p)) ++m_p;
  }
  const char* m_p;
};

}  // namespace

LSoundSource LOpenRecordingSound(const char* soundMoniker, bool* failed) {
  *failed = false;
  const char* moniker = soundMoniker ? soundMoniker : "";
  if (!*moniker) return LSoundSource();
  if (strncmp(moniker, kMixerPrefix, sizeof kMixerPrefix - 1) != 0) return LCreateSoundInputSource(moniker);
  LMixerReader reader(moniker);
  const long count = reader.ReadNumber();
  if (count <= 0) return LSoundSource();
  std::vector<std::string> names;
  for (long i = 0; i < count; ++i) {
    const std::string name = reader.ReadName(static_cast<unsigned long>(reader.ReadNumber()));
    if (name.empty()) break;
    names.push_back(name);
  }
  if (names.empty()) {
    *failed = true;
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
