#include "media/sound/sound_player_llca.h"

#include <chrono>
#include <cmath>
#include <cstring>
#include <mutex>

#include "core/text/date_time.h"
#include "core/threads/thread.h"
#include "media/sound/sound_samples.h"

namespace {

struct DBTable {
  double amplitude[254];
  double power[254];
  DBTable() {
    for (int i = 0; i < 254; i++) {
      int d = i - 126;
      amplitude[i] = std::pow(10.0, d / 20.0);
      power[i] = std::pow(10.0, d / 10.0);
    }
  }
};

const DBTable& GetDBTable() {
  static const DBTable table;
  return table;
}

int ClampDB(int d) { return d < -126 ? -126 : d > 127 ? 127 : d; }

// 20 x log10(x) rounded half away from zero, at most 127; -127 for values
// not above -127 and for x not positive.
signed char LevelFromMean(double mean) {
  if (!(mean > 0)) return -127;
  double d = 20.0 * std::log10(mean);
  d = d < 0 ? std::ceil(d - 0.5) : std::floor(d + 0.5);
  if (d > 127) d = 127;
  if (!(d > -127)) return -127;
  return static_cast<signed char>(d);
}

// sample x 2147483647 rounded half away from zero; samples beyond full scale
// are held at it (the conversion of larger values is undefined).
inline int32_t ToInt32(float sample) {
  double v = sample;
  if (!(v == v)) return 0;
  if (v >= 1.0) return 2147483647;
  if (v <= -1.0) return -2147483647;
  double scaled = v * 2147483647.0;
  return static_cast<int32_t>(scaled < 0 ? scaled - 0.5 : scaled + 0.5);
}

}  // namespace

int64_t LSoundPlayClockNowUs() {
  return std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

int64_t LSoundPlayClockMs(const LSoundPlayClock& clock, int64_t nowUs, bool playing) {
  const int64_t positionMs = LSamplesToMilliseconds(clock.position, clock.rate);
  if (!playing || clock.tickUs <= 0 || clock.rate < 1) return positionMs;
  const int64_t positionUs =
      clock.position / clock.rate * 1000000 + (clock.position % clock.rate) * 1000000 / clock.rate;
  const int64_t us = positionUs - clock.spanUs + (nowUs - clock.tickUs);
  return us / 1000 < positionMs ? us / 1000 : positionMs;
}

double LSoundPlayerAmplitudeOfDB(int d) { return GetDBTable().amplitude[ClampDB(d) + 126]; }
double LSoundPlayerPowerOfDB(int d) { return GetDBTable().power[ClampDB(d) + 126]; }

// ---- ring ----

LCARingBuffer::LCARingBuffer() { Resize(2); }

void LCARingBuffer::Resize(uchar channels) {
  if (channels < 1) channels = 1;
  m_channels = channels;
  m_capacityFrames = kCapacity / channels;
  // Whole frames only, so that no frame straddles the end.
  m_capacity = m_capacityFrames * channels;
  m_data.assign(m_capacity, 0.0f);
  m_renderBuffer.assign(static_cast<size_t>(channels) * kBlockFrames, 0.0f);
  m_fillBuffer.assign(static_cast<size_t>(channels) * kBlockFrames, 0.0f);
  m_readIndex.store(0);
  m_writeIndex.store(0);
}

// One writer (the fill side) and one reader (the render side): each side
// publishes its own index with release after touching the samples, and
// reads the other side's index with acquire before touching them.
uint64_t LCARingBuffer::GetFreeSamples() const {
  uint64_t r = m_readIndex.load(std::memory_order_acquire), w = m_writeIndex.load(std::memory_order_acquire);
  return (r + m_capacity - w - 1) % m_capacity;
}

uint64_t LCARingBuffer::GetBufferedSamples() const {
  uint64_t r = m_readIndex.load(std::memory_order_acquire), w = m_writeIndex.load(std::memory_order_acquire);
  return (w + m_capacity - r) % m_capacity;
}

void LCARingBuffer::Fill(LSoundSource& source, int64_t frames) {
  int64_t length = source->GetLength(), position = source->GetPosition();
  int64_t remaining = length - position;
  if (__builtin_sub_overflow(length, position, &remaining) || length >= kLSoundUnknownLength) remaining = INT64_MAX;
  int64_t n = frames < remaining ? frames : remaining;
  bool silent = source.IsNull();
  while (n > 0) {
    int64_t m = n < kBlockFrames ? n : kBlockFrames;
    uint64_t samples = static_cast<uint64_t>(m) * m_channels;
    if (silent || source->GetChannels() != m_channels)
      std::fill(m_fillBuffer.begin(), m_fillBuffer.begin() + static_cast<ptrdiff_t>(samples), 0.0f);
    else
      source->Read(m_fillBuffer.data(), m);
    uint64_t w = m_writeIndex.load(std::memory_order_relaxed);
    uint64_t first = m_capacity - w < samples ? m_capacity - w : samples;
    memcpy(&m_data[w], m_fillBuffer.data(), first * sizeof(float));
    if (samples > first) memcpy(&m_data[0], m_fillBuffer.data() + first, (samples - first) * sizeof(float));
    m_writeIndex.store((w + samples) % m_capacity, std::memory_order_release);
    m_filledSignal.Signal();
    n -= m;
  }
}

int64_t LCARingBuffer::TakeBlock(int64_t frames) {
  int64_t buffered = GetBufferedFrames();
  int64_t n = frames < buffered ? frames : buffered;
  if (n > kBlockFrames) n = kBlockFrames;
  if (n <= 0) return 0;
  uint64_t samples = static_cast<uint64_t>(n) * m_channels;
  uint64_t r = m_readIndex.load(std::memory_order_relaxed);
  uint64_t first = m_capacity - r < samples ? m_capacity - r : samples;
  memcpy(m_renderBuffer.data(), &m_data[r], first * sizeof(float));
  if (samples > first) memcpy(m_renderBuffer.data() + first, &m_data[0], (samples - first) * sizeof(float));
  m_readIndex.store((r + samples) % m_capacity, std::memory_order_release);
  m_consumedSignal.Signal();
  return n;
}

// ---- player ----

LSoundPlayerLLCA::LSoundPlayerLLCA(LSignalObject* dataSignal, LSignalObject* quitSignal)
    : m_dataSignal(dataSignal), m_quitSignal(quitSignal) {
  if (LSoundPlayDevice::GetDefaultOutputDeviceID() < 0) m_device.index = -1;
  m_ring.Resize(2);
  // The decibel table is built here, not on the sound server's thread.
  (void)LSoundPlayerAmplitudeOfDB(0);
  m_levels.channels = 2;
  for (signed char& l : m_levels.levels) l = -128;
}

LSoundPlayerLLCA::~LSoundPlayerLLCA() { CloseUnit(); }

size_t LSoundPlayerLLCA::RenderProc(void* user, void* buffer, size_t bytes) {
  return static_cast<LSoundPlayerLLCA*>(user)->Render(buffer, bytes);
}

void LSoundPlayerLLCA::ChannelMapFor(LSoundPlayDevice& device, int sourceChannels, int* map) {
  for (int c = 0; c < sourceChannels; c++) map[c] = c;
  if (sourceChannels < 1) return;
  map[0] = device.leftChannel;
  if (sourceChannels < 2) {
    device.rightChannel = device.leftChannel;
    return;
  }
  int right = device.rightChannel;
  if (right == device.leftChannel) right = device.leftChannel == 0 ? 1 : device.leftChannel - 1;
  map[1] = right;
  device.rightChannel = right;
}

// (Re)opens the playback stream at the current format and channel map.
bool LSoundPlayerLLCA::ConfigureUnit() {
  m_unit.Close();
  char sink[kLSoundDeviceTextSize] = {};
  if (m_device.index < 0) return false;
  if (m_device.index > 0) {
    LSoundPlayDevice::GetDeviceUID(m_device.index, sink);
    if (!sink[0]) return false;
  }
  int map[256];
  ChannelMapFor(m_device, m_channels, map);
  // A one-channel source on the first output channel is played as mono
  // (on every channel of the device), not on the first channel alone.
  bool mono = m_channels == 1 && m_device.leftChannel == 0;
  if (!m_unit.Open(sink, m_sampleRate, m_channels, mono ? nullptr : map, RenderProc, this)) return false;
  m_unitRate = m_sampleRate;
  m_unitChannels = m_channels;
  m_deviceBufferBytes = m_unit.GetMaxFramesPerSlice() * 4;
  return true;
}

bool LSoundPlayerLLCA::Open(const LSoundSource& source, unsigned openMode, LThread* owner) {
  m_openMode = openMode;
  if (!OpenUnit()) return false;
  PublishPosition(source->GetPosition());
  m_startPosition = m_position.load();
  SetSource(source);
  m_owner = owner;
  return true;
}

bool LSoundPlayerLLCA::OpenUnit() {
  if (m_unitOpen) return true;
  m_unitOpen = ConfigureUnit();
  return m_unitOpen;
}

void LSoundPlayerLLCA::CloseUnit() {
  m_unit.Close();
  m_unitOpen = false;
}

void LSoundPlayerLLCA::SetSource(const LSoundSource& source) {
  if (source->GetError() != LSoundErrorNone) return;
  bool same = source->GetSampleRate() == m_source->GetSampleRate() &&
              source->GetChannels() == m_source->GetChannels() && !m_source.IsNull() &&
              source->GetSampleRate() == m_unitRate && source->GetChannels() == m_unitChannels;
  if (same) {
    LLockObjectScope scope(m_lock);
    m_source = source;
    return;
  }
  {
    LLockObjectScope scope(m_lock);
    m_ring.Resize(source->GetChannels());
    m_levels.channels = source->GetChannels();
    m_source = source;
    m_sampleRate = source->GetSampleRate();
    m_channels = source->GetChannels();
  }
  if (m_unitOpen) {
    m_unit.Stop();
    m_unitOpen = ConfigureUnit();
    if (m_unitOpen) {
      if (HasRoom()) Fill(m_sampleRate);
      UpdatePosition();
      if (m_state.load() & LSoundPlayerStatePlaying) m_unit.Start();
    }
  }
}

void LSoundPlayerLLCA::SetDevice(const LSoundPlayDevice& device) {
  if (device.index != m_device.index) {
    m_device = device;
    CloseUnit();
    if (!m_source.IsNull() && m_source->GetError() == LSoundErrorNone) {
      OpenUnit();
      if (m_unitOpen && (m_state.load() & LSoundPlayerStatePlaying)) m_unit.Start();
    }
  } else if (device.leftChannel != m_device.leftChannel || device.rightChannel != m_device.rightChannel) {
    m_device = device;
    if (m_unitOpen) {
      m_unitOpen = ConfigureUnit();
      if (m_unitOpen && (m_state.load() & LSoundPlayerStatePlaying)) m_unit.Start();
    }
  }
}

void LSoundPlayerLLCA::StartOrPause() {
  if (m_openMode == 1) {
    m_unit.Stop();
    m_state.fetch_or(LSoundPlayerStatePaused);
  } else {
    m_firstCallbackPending.store(true);
    Start();
  }
  m_openMode = 0;
  // The fill thread may have filled the ring before the state said opened:
  // its frames then counted as played. They are buffered.
  UpdatePosition();
}

void LSoundPlayerLLCA::Start() {
  if (!m_unitOpen) return;
  // The preview plays from its own buffer.
  if (!(m_state.load() & LSoundPlayerStatePreview) && m_ring.GetBufferedFrames() < 1) {
    bool fired = m_dataSignal && m_quitSignal ? m_dataSignal->WaitSignalDual(m_quitSignal->Ref(), 5000) : false;
    if (!fired) return;
    if (m_quitSignal->IsSignaled() && m_ring.GetBufferedFrames() < 1) return;
  }
  // The state says playing before the output can take its first block, and
  // the clock stands at what it showed until then: a block taken before the
  // state changed would have counted as played while the clock stood, and
  // the running clock would then start from that block's start, behind.
  const unsigned before = m_state.load();
  HoldClock();
  m_state.store((before & ~static_cast<unsigned>(LSoundPlayerStatePaused)) | LSoundPlayerStatePlaying);
  if (!m_unit.Start()) m_state.store(before);
}

void LSoundPlayerLLCA::HoldClock() {
  std::lock_guard<std::mutex> clockScope(m_clockLock);
  const LSoundPlayClock shown = ReadClockLocked();
  {
    // Blocks taken before now say nothing of when the next one plays.
    LLockObjectScope scope(m_lock);
    m_takeTickUs.store(0, std::memory_order_relaxed);
  }
  m_clock = LSoundPlayClock{shown.position, 0, 0, m_sampleRate, shown.taken};
}

void LSoundPlayerLLCA::Pause() {
  m_unit.Stop();
  // The clock stands from here, whatever a reader takes the state to be
  // (a clock read before the pause and its state read after it would
  // otherwise run from the last block's start again).
  HoldClock();
  m_state.fetch_or(LSoundPlayerStatePaused);
}

void LSoundPlayerLLCA::Stop() {
  m_unit.Stop();
  LLockObjectScope scope(m_lock);
  m_ring.Clear();
  m_state.store(0);
  m_source.Reset();
}

void LSoundPlayerLLCA::MoveTo(int64_t sample) {
  m_unit.Stop();
  LSoundSource source;
  {
    LLockObjectScope scope(m_lock);
    m_ring.Clear();
    // Blocks taken before the move say nothing of the new position.
    m_takeTickUs.store(0, std::memory_order_relaxed);
    source = m_source;
  }
  source->SetPosition(sample);
  PublishPosition(sample);
  m_startPosition = sample;
}

bool LSoundPlayerLLCA::HasRoom() const { return m_ring.GetFreeFrames() > 8191; }

LSoundSource LSoundPlayerLLCA::GetSource() {
  LLockObjectScope scope(m_lock);
  return m_source;
}

void LSoundPlayerLLCA::Fill(int64_t frames) {
  int64_t limit = m_sampleRate / 30;
  LSoundSource source = GetSource();
  m_ring.Fill(source, frames < limit ? frames : limit);
  UpdatePosition();
}

void LSoundPlayerLLCA::Refill() {
  LSoundSource source = GetSource();
  m_ring.Clear();
  int64_t n = m_sampleRate / 30;
  int64_t remaining = source->GetLength() - source->GetPosition();
  if (remaining < n) n = remaining;
  if (n > LCARingBuffer::kBlockFrames) n = LCARingBuffer::kBlockFrames;
  if (n > 0) m_ring.Fill(source, n);
  UpdatePosition();
}

int64_t LSoundPlayerLLCA::GetBufferedFrames() const { return m_state.load() == 0 ? 0 : m_ring.GetBufferedFrames(); }

int64_t LSoundPlayerLLCA::GetPlayPosition() {
  LSoundSource source = GetSource();
  // The ring itself, not GetBufferedFrames: frames the fill thread buffered
  // before the open set the state are buffered, not played (a position
  // update racing the open would otherwise publish them as played).
  int64_t buffered = m_ring.GetBufferedFrames();
  source->Query(LSoundQueryAdjustOffset, &buffered);
  int64_t position = source->GetPosition() - buffered;
  return position > 0 ? position : 0;
}

// The render side's count of frames taken and its last block, read between
// two equal, even readings of the block sequence so that all three describe
// the same moment; false when a block was being taken at every try.
bool LSoundPlayerLLCA::ReadTakes(int64_t* taken, int64_t* tick, int64_t* span, int64_t* position) {
  for (int attempt = 0; attempt < 4; ++attempt) {
    const uint32_t before = m_takeSequence.load(std::memory_order_acquire);
    *taken = m_takenFrames.load(std::memory_order_relaxed);
    *tick = m_takeTickUs.load(std::memory_order_relaxed);
    *span = m_takeSpanUs.load(std::memory_order_relaxed);
    if (position) *position = GetPlayPosition();
    std::atomic_thread_fence(std::memory_order_acquire);
    if ((before & 1) == 0 && before == m_takeSequence.load(std::memory_order_relaxed)) return true;
  }
  return false;
}

bool LSoundPlayerLLCA::UpdatePosition() {
  {
    // Reading and publishing under the clock's lock, so that a start that
    // holds the clock meanwhile is not undone by an older reading.
    std::lock_guard<std::mutex> scope(m_clockLock);
    int64_t taken = 0, tick = 0, span = 0, position = 0;
    const bool steady = ReadTakes(&taken, &tick, &span, &position);
    if (!steady) position = GetPlayPosition();
    m_position.store(position);
    // Without a steady reading the clock stands at the position until the
    // next update.
    m_clock = LSoundPlayClock{position, steady ? tick : 0, span, m_sampleRate, steady ? taken : -1};
  }
  return GetBufferedFrames() >= 1;
}

void LSoundPlayerLLCA::PublishPosition(int64_t position) {
  m_position.store(position);
  std::lock_guard<std::mutex> scope(m_clockLock);
  m_clockFloorMs = INT64_MIN;
  m_clock = LSoundPlayClock{position, 0, 0, m_sampleRate, m_takenFrames.load()};
}

LSoundPlayClock LSoundPlayerLLCA::GetPlayClock() {
  std::lock_guard<std::mutex> scope(m_clockLock);
  return ReadClockLocked();
}

int64_t LSoundPlayerLLCA::GetPlayClockMs(int64_t nowUs) {
  std::lock_guard<std::mutex> scope(m_clockLock);
  const unsigned state = m_state.load();
  const bool playing = (state & LSoundPlayerStatePlaying) && !(state & LSoundPlayerStatePaused);
  const int64_t ms = LSoundPlayClockMs(ReadClockLocked(), nowUs, playing);
  // A reading a little behind the last one (the clock and the state are
  // not read at one moment, the played frames are counted on two sides)
  // stands at the last one.
  if (ms > m_clockFloorMs) m_clockFloorMs = ms;
  return m_clockFloorMs;
}

LSoundPlayClock LSoundPlayerLLCA::ReadClockLocked() {
  LSoundPlayClock clock = m_clock;
  // Blocks the output took since the last update move the clock on at once:
  // the played frames no longer wait for the fill thread to count them.
  int64_t taken = 0, tick = 0, span = 0;
  if (clock.taken >= 0 && ReadTakes(&taken, &tick, &span, nullptr) && taken > clock.taken && tick > 0) {
    clock.position += taken - clock.taken;
    clock.tickUs = tick, clock.spanUs = span, clock.taken = taken;
  }
  return clock;
}

void LSoundPlayerLLCA::SetGain(LSoundDeviceDB g) {
  m_gainDB = g;
  m_gain = g >= -47 ? static_cast<float>(LSoundPlayerAmplitudeOfDB(g)) : 0.0f;
}

void LSoundPlayerLLCA::SetCountdown(bool active, int64_t frames) {
  LLockObjectScope scope(m_lock);
  m_countdownActive = active;
  m_countdownFrames.store(frames > 0 ? frames : 0);
}

bool LSoundPlayerLLCA::WaitForLevels(LProcessInterface* caller) {
  for (;;) {
    if (m_owner && m_owner->IsToStop()) return false;
    if (caller) {
      int r = caller->ProcessWaitSignal(m_levelSignal.Ref(), 1000);
      if (r == 1) return false;
      if (r == 0) break;
    } else if (m_levelSignal.WaitSignal(1000)) {
      break;
    }
  }
  m_levelSignal.Reset();
  return true;
}

LSoundPlayerLevels LSoundPlayerLLCA::GetLevels() {
  LLockObjectScope scope(m_lock);
  return m_levels;
}

void LSoundPlayerLLCA::RenderFrames(int32_t* out, int64_t frames) {
  int channels = m_ring.GetChannels();
  while (frames > 0) {
    int64_t n = m_ring.TakeBlock(frames);
    if (n <= 0) break;
    float* samples = m_ring.GetRenderBuffer();
    for (int c = 0; c < channels && c < 255; c++) {
      double meanSquare = 0;
      for (int64_t f = 0; f < n; f++) meanSquare += double(samples[f * channels + c]) * samples[f * channels + c];
      meanSquare /= static_cast<double>(n);
      signed char level = -127;
      if (meanSquare > 0) {
        double d = 10.0 * std::log10(2.0 * meanSquare);
        if (d > 127) d = 127;
        if (d > -127) level = static_cast<signed char>(static_cast<int>(d));
      }
      m_pieceLevels[c] = level;
    }
    int64_t count = n * channels;
    float gain = m_gain;
    for (int64_t i = 0; i < count; i++) out[i] = ToInt32(samples[i] * gain);
    out += count;
    frames -= n;
  }
}

size_t LSoundPlayerLLCA::Render(void* out, size_t bytes) {
  // The sound server's thread never waits: while a control call holds the
  // lock (a new source, a stop) this period is silence.
  if (!m_lock.TryLock()) {
    memset(out, 0, bytes);
    return bytes;
  }
  size_t done = RenderLocked(out, bytes);
  m_lock.Unlock();
  return done;
}

size_t LSoundPlayerLLCA::RenderLocked(void* out, size_t bytes) {
  if (m_firstCallbackPending.exchange(false)) m_firstCallbackTick.store(LGetTickCount());
  int channels = m_ring.GetChannels();
  size_t frameBytes = static_cast<size_t>(channels) * 4;
  int64_t f = static_cast<int64_t>(bytes / frameBytes);
  if (m_state.load() & LSoundPlayerStatePreview) {
    size_t n = m_previewBytes < f * frameBytes ? m_previewBytes : f * frameBytes;
    memcpy(out, m_previewBuffer.data(), n);
    return n;
  }
  m_ring.GetConsumedSignal().Reset();
  int64_t buffered = m_ring.GetBufferedFrames();
  int64_t n = f < buffered ? f : buffered;
  int32_t* samples = static_cast<int32_t*>(out);
  if (n > 0) {
    // The block's moment and length for the played-frame clock.
    m_takeSequence.fetch_add(1, std::memory_order_seq_cst);
    std::atomic_thread_fence(std::memory_order_seq_cst);
    RenderFrames(samples, n);
    m_takenFrames.store(m_takenFrames.load(std::memory_order_relaxed) + n, std::memory_order_relaxed);
    m_takeTickUs.store(LSoundPlayClockNowUs(), std::memory_order_relaxed);
    m_takeSpanUs.store(n * 1000000 / (m_sampleRate > 0 ? m_sampleRate : kLSoundDefaultRate), std::memory_order_relaxed);
    m_takeSequence.fetch_add(1, std::memory_order_release);
    if (m_countdownActive) {
      int64_t left = m_countdownFrames.load() - n;
      m_countdownFrames.store(left > 0 ? left : 0);
    }
  } else {
    for (int c = 0; c < channels && c < 255; c++) m_pieceLevels[c] = -127;
  }
  // Silence for what the ring could not give.
  if (n < f) memset(samples + n * channels, 0, static_cast<size_t>(f - n) * frameBytes);

  m_levelFrames += f;
  m_levelCount += 1;
  for (int c = 0; c < channels && c < 255; c++) m_levelSums[c] += LSoundPlayerAmplitudeOfDB(m_pieceLevels[c]);
  if (m_levelFrames < m_sampleRate / 30 && n == f) return static_cast<size_t>(f) * frameBytes;
  m_levels.channels = channels;
  for (int c = 0; c < channels && c < 255; c++) {
    m_levels.levels[c] = LevelFromMean(m_levelSums[c] / m_levelCount);
    m_levelSums[c] = 0;
  }
  m_levelFrames = 0;
  m_levelCount = 0;
  m_levelSignal.Signal();
  return static_cast<size_t>(f) * frameBytes;
}

void LSoundPlayerLLCA::PreparePreview() {
  int64_t n = m_sampleRate / 30;
  if (n > 512) n = 512;
  LSoundSource source = GetSource();
  m_ring.Fill(source, n);
  UpdatePosition();
  int channels = m_ring.GetChannels();
  m_previewBuffer.assign(static_cast<size_t>(512) * channels, 0);
  int64_t available = m_ring.GetBufferedFrames();
  int64_t frames = available < 512 ? available : 512;
  {
    LLockObjectScope scope(m_lock);
    RenderFrames(m_previewBuffer.data(), frames);
  }
  m_previewBytes = static_cast<size_t>(frames) * channels * 4;
  int64_t buffered = m_ring.GetBufferedFrames();
  source->Query(LSoundQueryAdjustOffset, &buffered);
  PublishPosition(source->GetPosition() - buffered);
}

void LSoundPlayerLLCA::Restart() {
  m_unit.Stop();
  {
    LLockObjectScope scope(m_lock);
    m_ring.Clear();
    m_state.store(0);
  }
  LSoundSource source = GetSource();
  source->SetPosition(m_position.load());
  PreparePreview();
  m_state.fetch_or(LSoundPlayerStatePreview);
  Start();
}
