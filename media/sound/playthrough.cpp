#include "media/sound/playthrough.h"

#include <cstring>

void LSoundPlaythrough::CaptureProc(void* user, const float* frames, size_t count) {
  LSoundPlaythrough* self = static_cast<LSoundPlaythrough*>(user);
  if (!self->m_buffer) return;
  // The server's event thread must never wait: what does not fit is dropped.
  self->m_dropped += LSoundPipeWriteWithoutWait(self->m_pipeSink.Get(), self->m_buffer, frames,
                                                static_cast<int64_t>(count));
}

bool LSoundPlaythrough::Start(const char* inputDevice, const LSoundPlayDevice& output) {
  Stop();
  char uid[kLSoundDeviceTextSize] = {};
  if (inputDevice && *inputDevice) {
    int index = -1;
    uint32_t id = 0;
    if (!LSoundInputDevice::FindByName(inputDevice, &index, &id) ||
        !LSoundInputDevice::GetByIndex(index, nullptr, uid, nullptr))
      return false;
  } else if (!LSoundInputDevice::GetDefault(nullptr, uid)) {
    return false;
  }
  int rate = 0, channels = 0;
  {
    // The device's own format.
    int index = -1;
    if (LSoundInputDevice::FindByName(uid, &index, nullptr)) {
      LSoundInputSelection selection(uid, 0);
      rate = selection.GetNominalRate();
      channels = LSoundInputDevice::GetChannelCount(index);
    }
  }
  if (rate < 1 || channels < 1 || channels > 255) return false;

  // Both ends hold the buffer; m_buffer is valid while the sink end lives.
  LSoundPipeBuffer* buffer = new LSoundPipeBuffer(rate, static_cast<uchar>(channels), kLSoundPCM16Bound);
  m_pipeSink = new LSoundPipeSink(buffer);
  LSoundSource pipeSource(new LSoundPipeSource(buffer));
  if (!buffer->IsValid() || pipeSource->GetError() != LSoundErrorNone || m_pipeSink->IsRefusing()) {
    m_pipeSink.Reset();
    return false;
  }
  m_buffer = buffer;
  m_dropped.store(0);
  if (!m_record.Open(uid, rate, channels, CaptureProc, this)) {
    m_buffer = nullptr;
    m_pipeSink.Reset();
    return false;
  }
  m_player.GetPlayer().SetDevice(output);
  if (!m_player.Play(pipeSource, 0)) {
    Stop();
    return false;
  }
  return true;
}

void LSoundPlaythrough::Stop() {
  // The capture ends first: the pipe's writer goes and the player's live
  // source runs dry, so the fill thread stops waiting for data.
  m_record.Close();
  m_buffer = nullptr;
  m_pipeSink.Reset();
  m_player.StopPlay();
}
