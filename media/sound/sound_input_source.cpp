#include "media/sound/sound_input_source.h"

#include <time.h>

#include <algorithm>

#include "media/sound/sound_device.h"
#include "media/sound/sound_samples.h"

namespace {

// CLOCK_MONOTONIC milliseconds as a 32-bit count that wraps (the capture
// clock's ticks).
uint32_t MonotonicTick() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return uint32_t(uint64_t(ts.tv_sec) * 1000u + uint64_t(ts.tv_nsec) / 1000000u);
}

// Milliseconds from a to b (negative when b came first).
int64_t TickSpan(uint32_t a, uint32_t b) { return int64_t(int32_t(b - a)); }

}  // namespace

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
  const uint32_t tick = MonotonicTick();
  // The block's loudest sample per channel, for a level meter.
  const int channels = buffer->GetChannels();
  const int shown = std::min(channels, int(kPeakChannels));
  for (int c = 0; c < shown; ++c) {
    const float peak = LSoundGetChannelPeak(c, frames, int64_t(count), channels);
    float seen = self->m_peaks[c].load(std::memory_order_relaxed);
    while (peak > seen && !self->m_peaks[c].compare_exchange_weak(seen, peak, std::memory_order_relaxed)) {
    }
  }
  int64_t n = int64_t(count);
  // (Held for a copy's time only: a start's cut waits for it, nothing else.)
  const std::lock_guard<std::mutex> lock(self->m_stampLock);
  // What was heard before a start that came first is no part of the sound.
  const int64_t skip = std::min(self->m_skip, n);
  if (skip > 0) {
    self->m_skip -= skip;
    frames += size_t(skip) * size_t(buffer->GetChannels());
    n -= skip;
  }
  // The server's thread never waits: what does not fit is dropped. A block
  // skipped whole is stamped too: its time has passed.
  const int64_t lost = n > 0 ? LSoundPipeWriteWithoutWait(self->m_pipeSink.Get(), buffer, frames, n) : 0;
  n = std::max<int64_t>(n, 0);
  self->m_dropped += lost;
  self->m_written += n - lost;
  self->m_stamps[self->m_stampNext] = Stamp{self->m_written, tick};
  self->m_stampNext = (self->m_stampNext + 1) % kStamps;
  self->m_stampCount = std::min(self->m_stampCount + 1, int(kStamps));
}

int LSoundInputSource::TakePeaks(float* peaks, int maxChannels) {
  const int channels = std::min({int(GetChannels()), int(kPeakChannels), maxChannels});
  for (int c = 0; c < channels; ++c) peaks[c] = m_peaks[c].exchange(0.0f, std::memory_order_relaxed);
  return std::max(channels, 0);
}

bool LSoundInputSource::StartAt(uint32_t tick) {
  if (GetError() != LSoundErrorNone) return false;
  const int64_t rate = GetSampleRate();
  const std::lock_guard<std::mutex> lock(m_stampLock);
  const int64_t position = m_pipe->GetPosition();
  if (m_stampCount == 0) {
    // Nothing came yet: the first block is placed by its coming.
    m_pipe->SetPosition(m_pipe->GetLength());
    return false;
  }
  const int oldest = (m_stampNext - m_stampCount + kStamps) % kStamps;
  const Stamp& newest = m_stamps[(m_stampNext - 1 + kStamps) % kStamps];
  const int64_t after = TickSpan(tick, newest.tick);
  if (after <= 0) {
    // Every block came by then; of the next, the part heard before tick
    // goes (at most a tenth of a second: an input that paused heard
    // nothing meanwhile).
    m_pipe->SetPosition(m_pipe->GetLength());
    m_skip = std::min(-after, int64_t(100)) * rate / 1000;
    return true;
  }
  // The first block that ended at tick or after it: tick falls in it (or
  // before the oldest block kept, which then stays whole).
  const Stamp* first = &m_stamps[oldest];
  int64_t begin = 0;
  for (int i = 0; i < m_stampCount; ++i) {
    const Stamp& stamp = m_stamps[(oldest + i) % kStamps];
    if (TickSpan(tick, stamp.tick) >= 0) {
      first = &stamp;
      break;
    }
    begin = stamp.end;
  }
  // Delivering by then: a block ended before tick, or tick falls in the
  // first block (the ring of stamps full, older blocks came).
  const int64_t at = first->end - TickSpan(tick, first->tick) * rate / 1000;
  const bool delivered = begin > 0 || m_stampCount == kStamps || at >= 0;
  const int64_t cut = std::clamp(at, begin, first->end);
  m_skip = 0;
  m_pipe->SetPosition(std::max(position, cut));
  // Sound from tick on that is gone already (dropped while nobody read)
  // leaves the rest to be placed by its coming, as a late input's.
  return delivered && cut >= position;
}

void LSoundInputSource::Read(float* buffer, int64_t frames) {
  if (GetError() != LSoundErrorNone) return;
  m_pipe->Read(buffer, frames);
}

LSoundSource LCreateSoundInputSource(const char* device) { return LSoundSource(new LSoundInputSource(device)); }
