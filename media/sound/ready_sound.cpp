#include "media/sound/ready_sound.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "media/sound/sound_input_source.h"
#include "media/sound/sound_samples.h"
#include "media/sound/sound_selection.h"

namespace {

// How often the keeping thread drops what is older than the ring.
constexpr auto kTrimInterval = std::chrono::milliseconds(50);

// One kept sound: its thread opens it, then trims it until it is taken or
// ended. Once taken, only the taker touches the source.
class Kept {
 public:
  explicit Kept(std::string moniker) : m_moniker(std::move(moniker)), m_resolved(true) {
    m_thread = std::thread([this] { Run(); });
  }
  explicit Kept(std::function<std::string()> resolve) : m_resolve(std::move(resolve)) {
    m_thread = std::thread([this] { Run(); });
  }
  ~Kept() {
    {
      const std::lock_guard<std::mutex> lock(m_lock);
      m_over = true;
    }
    m_changed.notify_all();
    m_thread.join();
  }
  Kept(const Kept&) = delete;
  Kept& operator=(const Kept&) = delete;

  // The moniker, once resolved.
  std::string GetMoniker() {
    std::unique_lock<std::mutex> lock(m_lock);
    m_changed.wait(lock, [this] { return m_resolved; });
    return m_moniker;
  }

  int TakePeaks(float* peaks, int maxChannels) {
    const std::lock_guard<std::mutex> lock(m_lock);
    LSoundSourceBase* source = m_opened && !m_over ? m_sound.Get() : nullptr;
    if (!source || source->GetError() != LSoundErrorNone) return 0;
    if (auto* input = dynamic_cast<LSoundInputSource*>(source)) return input->TakePeaks(peaks, maxChannels);
    const int channels = std::min({int(source->GetChannels()), kPeakChannels, maxChannels});
    for (int c = 0; c < channels; ++c) {
      peaks[c] = m_peaks[c];
      m_peaks[c] = 0.0f;
    }
    return std::max(channels, 0);
  }

  void HoldFrom(uint32_t tick) {
    const std::lock_guard<std::mutex> lock(m_lock);
    m_holdFrom = tick;
    m_holding = true;
  }

  void Take(uint32_t tick, LSoundSource* sound, bool* failed, bool* delivering) {
    std::unique_lock<std::mutex> lock(m_lock);
    m_changed.wait(lock, [this] { return m_opened; });
    m_over = true;
    *failed = m_failed;
    *sound = m_sound;
    m_sound.Reset();
    *delivering = false;
    LSoundSourceBase* source = sound->Get();
    if (source->GetError() != LSoundErrorNone || !source->IsLive()) return;
    if (LSoundInputSource* input = dynamic_cast<LSoundInputSource*>(source)) {
      *delivering = input->StartAt(tick);
      return;
    }
    // A mix (or the virtual device) has no stamps of its own: what waits
    // is dropped, and its inputs go on with their next blocks.
    *delivering = source->GetLength() - source->GetPosition() >= 1;
    source->SetPosition(source->GetLength());
  }

 private:
  void Run() {
    if (!m_resolved) {
      std::string moniker = m_resolve();
      const std::lock_guard<std::mutex> lock(m_lock);
      m_moniker = std::move(moniker);
      m_resolved = true;
      m_changed.notify_all();
    }
    bool failed = false;
    LSoundSource sound = LOpenRecordingSoundSource(m_moniker.c_str(), &failed);
    std::unique_lock<std::mutex> lock(m_lock);
    m_sound = sound;
    sound.Reset();
    m_failed = failed;
    m_opened = true;
    m_changed.notify_all();
    LSoundSourceBase* source = m_sound.Get();
    LSoundInputSource* input = dynamic_cast<LSoundInputSource*>(source);
    const int64_t ring = int64_t(source->GetSampleRate()) * kLReadySoundRingMs / 1000;
    while (!m_changed.wait_for(lock, kTrimInterval, [this] { return m_over; })) {
      if (source->GetError() != LSoundErrorNone || !source->IsLive()) continue;
      // Only the latest blocks are kept: a single input keeps its ring, a
      // mix keeps what came since the last pass.
      // A capture that began ahead keeps what came since its start whole.
      if (m_holding) {
        if (input) (void)input->StartAt(m_holdFrom);
        continue;
      }
      const int64_t length = source->GetLength();
      if (input)
        source->SetPosition(std::max(source->GetPosition(), length - ring));
      else
        DropNotingPeaks(source, length);
    }
  }

  // A mix keeps nothing: what came is read (as a drop would skip it) and its
  // loudest sample per channel noted for a level meter. Under m_lock.
  void DropNotingPeaks(LSoundSourceBase* source, int64_t length) {
    if (length == kLSoundUnknownLength || length <= source->GetPosition()) {
      source->SetPosition(length);
      return;
    }
    // At most the last half second is read.
    const int64_t most = source->GetSampleRate() / 2;
    if (length - source->GetPosition() > most) source->SetPosition(length - most);
    const int channels = source->GetChannels();
    const int noted = std::min(channels, kPeakChannels);
    constexpr int64_t kChunk = 4096;
    m_block.resize(size_t(kChunk) * size_t(channels));
    for (int64_t left = length - source->GetPosition(); left > 0;) {
      const int64_t n = std::min(left, kChunk);
      source->Read(m_block.data(), n);
      for (int c = 0; c < noted; ++c)
        m_peaks[c] = std::max(m_peaks[c], LSoundGetChannelPeak(c, m_block.data(), n, channels));
      left -= n;
    }
    source->SetPosition(std::max(source->GetPosition(), length));
  }

  static constexpr int kPeakChannels = 8;
  float m_peaks[kPeakChannels] = {};  // a mix's, since the last TakePeaks (under m_lock)
  std::vector<float> m_block;

  std::function<std::string()> m_resolve;
  std::string m_moniker;  // (written once, before m_resolved)
  bool m_resolved = false;
  std::mutex m_lock;
  std::condition_variable m_changed;
  LSoundSource m_sound;
  bool m_opened = false;
  bool m_failed = false;
  bool m_over = false;  // taken or ended
  bool m_holding = false;  // kept whole from m_holdFrom on
  uint32_t m_holdFrom = 0;
  std::thread m_thread;
};

std::mutex g_lock;
std::unique_ptr<Kept> g_kept;

}  // namespace

void LReadyRecordingSound::Keep(const char* moniker) {
  const std::string text = moniker ? moniker : "";
  std::unique_ptr<Kept> ended;
  const std::lock_guard<std::mutex> lock(g_lock);
  if (g_kept && g_kept->GetMoniker() == text) return;
  ended = std::move(g_kept);
  if (!text.empty()) g_kept = std::make_unique<Kept>(text);
}

void LReadyRecordingSound::KeepResolved(std::function<std::string()> resolve) {
  std::unique_ptr<Kept> ended;
  const std::lock_guard<std::mutex> lock(g_lock);
  ended = std::move(g_kept);
  g_kept = std::make_unique<Kept>(std::move(resolve));
}

void LReadyRecordingSound::End() {
  std::unique_ptr<Kept> ended;
  const std::lock_guard<std::mutex> lock(g_lock);
  ended = std::move(g_kept);
}

void LReadyRecordingSound::HoldFrom(uint32_t tick) {
  const std::lock_guard<std::mutex> lock(g_lock);
  if (g_kept) g_kept->HoldFrom(tick);
}

int LReadyRecordingSound::TakePeaks(float* peaks, int maxChannels) {
  // Never waits: a keep under way (which may wait for its moniker) answers
  // nothing this time.
  std::unique_lock<std::mutex> lock(g_lock, std::try_to_lock);
  return lock.owns_lock() && g_kept ? g_kept->TakePeaks(peaks, maxChannels) : 0;
}

bool LReadyRecordingSound::IsKept(const char* moniker) {
  const std::lock_guard<std::mutex> lock(g_lock);
  return g_kept && g_kept->GetMoniker() == (moniker ? moniker : "");
}

bool LReadyRecordingSound::Take(const char* moniker, uint32_t tick, LSoundSource* sound, bool* failed,
                                bool* delivering) {
  std::unique_ptr<Kept> taken;
  {
    const std::lock_guard<std::mutex> lock(g_lock);
    if (!g_kept || g_kept->GetMoniker() != (moniker ? moniker : "")) return false;
    taken = std::move(g_kept);
  }
  taken->Take(tick, sound, failed, delivering);
  return true;
}
