#include "media/sound/ready_sound.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "media/sound/sound_input_source.h"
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
        source->SetPosition(length);
    }
  }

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
