#include "media/sound/sound_input_source.h"

#include "media/sound/sound_device.h"

LSoundInputSource::LSoundInputSource(const char* device) : LSoundSourceBase(kLSoundDefaultRate, 1) {
  char uid[kLSoundDeviceTextSize] = {};
  bool found = false;
  if (device && *device) {
    int index = -1;
    found = LSoundInputDevice::FindByName(device, &index, nullptr) &&
            LSoundInputDevice::GetByIndex(index, nullptr, uid, nullptr);
  } else {
    found = LSoundInputDevice::GetDefault(nullptr, uid);
  }
  // The stream runs at the device's own format; its capture function drops
  // everything until the pipe exists.
  if (!found || !m_record.Open(uid, 0, 0, CaptureProc, this)) {
    SetError(LSoundErrorOpen);
    return;
  }
  const int rate = m_record.GetRate(), channels = m_record.GetChannels();
  if (rate < 1 || channels < 1 || channels > 255) {
    m_record.Close();
    SetError(LSoundErrorFormat);
    return;
  }
  SetSampleRate(rate);
  SetChannels(uchar(channels));
  SetPeakBound(1.0f);
  LSoundPipeBuffer* buffer = new LSoundPipeBuffer(rate, uchar(channels), 1.0f);
  m_pipeSink = new LSoundPipeSink(buffer);
  m_pipe = new LSoundPipeSource(buffer);
  if (!buffer->IsValid()) {
    m_record.Close();
    SetError(LSoundErrorMemory);
    return;
  }
  m_buffer.store(buffer);
}

LSoundInputSource::~LSoundInputSource() {
  // The server's thread stops calling before the pipe goes.
  m_record.Close();
  m_buffer.store(nullptr);
  m_pipeSink.Reset();
}

void LSoundInputSource::CaptureProc(void* user, const float* frames, size_t count) {
  LSoundInputSource* self = static_cast<LSoundInputSource*>(user);
  LSoundPipeBuffer* buffer = self->m_buffer.load();
  if (!buffer) return;
  // The server's thread never waits: what does not fit is dropped.
  self->m_dropped += LSoundPipeWriteWithoutWait(self->m_pipeSink.Get(), buffer, frames, int64_t(count));
}

void LSoundInputSource::Read(float* buffer, int64_t frames) {
  if (GetError() != LSoundErrorNone) return;
  m_pipe->Read(buffer, frames);
}

LSoundSource LCreateSoundInputSource(const char* device) { return LSoundSource(new LSoundInputSource(device)); }
