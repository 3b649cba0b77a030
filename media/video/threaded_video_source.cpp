#include "media/video/threaded_video_source.h"

#include <pthread.h>

namespace {

// Pause of the worker between two attempts when the upstream gave nothing
// or the ring is full.
constexpr unsigned kRetryMs = 15;
// How far (stream time) the newest queued frame may be ahead of the one the
// consumer took last for the ring to be thinned rather than held.
constexpr int64_t kThinWhileIdleMs = 2000;

}  // namespace

LThreadedVideoSource::LThreadedVideoSource(const LVideoSourcePtr& upstream, size_t capacity, bool live, bool thin)
    : LThread("tvst"),
      m_upstream(upstream),
      m_capacity(capacity < 1 ? 1 : capacity),
      m_ringSize(m_capacity + 1),
      m_ring(m_ringSize, nullptr),
      m_live(live),
      m_thin(thin && live) {}

LThreadedVideoSource::~LThreadedVideoSource() {
  if (m_threadStarted) StopAndWait();
  Flush();
  for (LVideoFrame* entry : m_spare) delete entry;
}

void LThreadedVideoSource::PushLocked(LVideoFrame* entry) {
  m_ring[m_write] = entry;
  m_write = (m_write + 1) % m_ringSize;
  m_frameAvailable.Signal();
}

void LThreadedVideoSource::ThinLocked(LVideoFrame* entry) {
  const size_t count = CountLocked();
  auto at = [&](size_t j) { return j == count ? entry : m_ring[(m_read + j) % m_ringSize]; };
  // The frame whose going leaves the smallest gap between its neighbours;
  // of equal gaps the oldest. The new entry always stays, and so does the
  // stream's first frame until the consumer has taken it: a recording
  // begins with the picture of its start.
  size_t victim = count;
  int64_t smallest = 0;
  for (size_t j = m_handedOut || count < 2 ? 0 : 1; j < count; ++j) {
    if (at(j) == nullptr || at(j + 1) == nullptr) continue;  // end markers stay
    const int64_t before = j > 0 ? at(j - 1)->GetTime() : (m_handedOut ? m_lastOutTime : at(j)->GetTime());
    const int64_t gap = at(j + 1)->GetTime() - before;
    if (victim == count || gap < smallest) {
      victim = j;
      smallest = gap;
    }
  }
  if (victim == count) {
    // Nothing can go (a ring of one): the new frame is the one dropped.
    entry->Reset();
    m_spare.push_back(entry);
    return;
  }
  LVideoFrame* dropped = at(victim);
  at(victim + 1)->GetDamage().TakeDropped(dropped->GetDamage());
  for (size_t j = victim; j + 1 < count; ++j) m_ring[(m_read + j) % m_ringSize] = at(j + 1);
  m_write = (m_write + m_ringSize - 1) % m_ringSize;
  m_ring[m_write] = nullptr;
  dropped->Reset();
  m_spare.push_back(dropped);
  PushLocked(entry);
}

size_t LThreadedVideoSource::GetQueuedCount() {
  LLockObjectScope lock(m_mutex);
  return CountLocked();
}

void LThreadedVideoSource::Flush() {
  std::vector<LVideoFrame*> taken;
  {
    LLockObjectScope lock(m_mutex);
    while (m_read != m_write) {
      if (m_ring[m_read] != nullptr) taken.push_back(m_ring[m_read]);
      m_ring[m_read] = nullptr;
      m_read = (m_read + 1) % m_ringSize;
    }
    m_frameAvailable.Reset();
    m_spaceAvailable.Signal();
  }
  for (LVideoFrame* frame : taken) delete frame;
}

bool LThreadedVideoSource::StartWorker() {
  if (m_threadStarted) return true;
  m_threadStarted = LThread::Start(LGetThreadPriority(pthread_self()));
  return m_threadStarted;
}

void LThreadedVideoSource::ThreadProc() {
  while (!IsToStop()) {
    // A live upstream is started once a clock is there.
    if (m_live) {
      LSyncClockBase* clock = nullptr;
      {
        LLockObjectScope lock(m_mutex);
        if (!m_started) clock = m_clock;
      }
      if (clock != nullptr) {
        m_upstream.Start(clock);
        Flush();
        LLockObjectScope lock(m_mutex);
        m_started = true;
      }
    }

    bool ended;
    {
      LLockObjectScope lock(m_mutex);
      ended = m_ended;
    }
    if (ended) {
      // Nothing more to read: sleep until a seek or control request.
      LSignalObjectGroup group;
      group.Add(m_pauseRequest.Ref());
      if (ProcessWaitSignalObjectGroup(group, LWaitForever) != 0) break;
    }

    if (m_pauseRequest.IsSignaled()) {
      m_pauseRequest.Reset();
      m_paused.Signal();
      if (ProcessWaitSignal(m_commandSignal.Ref(), LWaitForever) != 0) break;
    }

    if (m_commandSignal.IsSignaled()) {
      m_commandSignal.Reset();
      int command;
      int code;
      void* request;
      int64_t target;
      {
        LLockObjectScope lock(m_mutex);
        command = m_command;
        m_command = kCommandNone;
        code = m_controlCode;
        request = m_controlRequest;
        target = m_seekTarget;
      }
      if (command == kCommandControl) {
        // The ring stands between the consumer and the upstream, so the
        // upstream's position is not the consumer's: never asked.
        const bool result = code == kVideoControlPosition ? false : m_upstream.Control(code, request);
        LLockObjectScope lock(m_mutex);
        m_controlResult = result;
      } else if (command == kCommandSeek) {
        Flush();
        const bool result = m_upstream.Seek(target);
        LLockObjectScope lock(m_mutex);
        m_seekResult = result;
        m_ended = false;
      }
      m_commandDone.Signal();
      continue;
    }
    if (ended) continue;

    // Room in the ring?
    m_spaceAvailable.Reset();
    bool full;
    bool thin;
    {
      LLockObjectScope lock(m_mutex);
      full = CountLocked() >= m_capacity;
      // Only an upstream that keeps its own pace (started on its clock) is
      // read on while the ring is full, and only while the consumer is
      // taking frames: one that has taken none for a while (paused) holds
      // the upstream back as without thinning.
      thin = m_thin && m_started;
      if (thin && full && m_handedOut) {
        const LVideoFrame* newest = m_ring[(m_write + m_ringSize - 1) % m_ringSize];
        thin = newest != nullptr && newest->GetTime() - m_lastOutTime < kThinWhileIdleMs;
      }
    }
    if (full && !thin) {
      ProcessWaitSignal(m_spaceAvailable.Ref(), kRetryMs);
      continue;
    }

    LVideoFrame frame;
    if (m_upstream.ReadFrame(&m_upstreamJob, frame, kVideoWaitForever)) {
      if (!frame.IsValid()) continue;
      LImageBufferStore* store = frame.GetImage().GetStore();
      if (store != nullptr && !store->IsMovable()) {
        // A store lent by a decoder goes back to it: keep a copy of our own.
        LImageBuffer copy;
        if (!copy.CopyFrom(frame.GetImage())) continue;
        frame.GetImage().TakeFrom(copy);
      }
      LLockObjectScope lock(m_mutex);
      LVideoFrame* entry;
      if (!m_spare.empty()) {
        entry = m_spare.back();
        m_spare.pop_back();
      } else {
        entry = new LVideoFrame;
        m_spare.reserve(++m_entries);
      }
      entry->TakeFrom(frame);
      if (CountLocked() >= m_capacity)
        ThinLocked(entry);
      else
        PushLocked(entry);
    } else {
      if (IsToStop()) break;
      // A read cut short by a pause request says nothing about the stream.
      if (m_pauseRequest.IsSignaled()) continue;
      // A live upstream ends only on an error, a file-like one only on a
      // missing frame without error.
      if (m_live == m_upstream.HasError()) {
        LLockObjectScope lock(m_mutex);
        m_ended = true;
        PushLocked(nullptr);
      }
      if (ProcessWait(kRetryMs)) break;
    }
  }

  Flush();
  m_upstream.SetNull();
  LLockObjectScope lock(m_mutex);
  m_clock = nullptr;
  m_started = false;
}

bool LThreadedVideoSource::UpstreamJob::IsToStop() {
  return m_owner.IsToStop() || m_owner.m_pauseRequest.IsSignaled();
}

bool LThreadedVideoSource::UpstreamJob::ProcessWait(unsigned ms) {
  LSignalObjectGroup group;
  group.Add(m_owner.m_pauseRequest.Ref());
  return m_owner.ProcessWaitSignalObjectGroup(group, ms) != 2;
}

int LThreadedVideoSource::UpstreamJob::ProcessWaitSignal(LSignalObjectRef signal, unsigned ms) {
  LSignalObjectGroup group;
  group.Add(signal);
  group.Add(m_owner.m_pauseRequest.Ref());
  const int result = m_owner.ProcessWaitSignalObjectGroup(group, ms);
  if (result != 0) return result;
  return signal.IsSignaled() ? 0 : 1;
}

int LThreadedVideoSource::UpstreamJob::ProcessWaitSignalObjectGroup(LSignalObjectGroup& group, unsigned ms) {
  LSignalObjectGroup widened;
  for (unsigned long i = 0; i < group.GetCount(); ++i) widened.Add(LSignalObjectRef(group.GetEntries()[i].fd, -1));
  widened.Add(m_owner.m_pauseRequest.Ref());
  const int result = m_owner.ProcessWaitSignalObjectGroup(widened, ms);
  if (result != 0) return result;
  return group.IsSignaled() ? 0 : 1;
}

bool LThreadedVideoSource::ReadFrame(LProcessInterface* owner, LVideoFrame& frame, uint32_t waitMs) {
  LProcessInterfaceVoid quiet;
  if (owner == nullptr) owner = &quiet;
  if (!StartWorker()) return false;
  {
    LLockObjectScope lock(m_mutex);
    if (m_ended && CountLocked() == 0) return false;
  }
  if (owner->ProcessWaitSignal(m_frameAvailable.Ref(), waitMs) != 0) return false;
  if (owner->IsToStop()) return false;

  LVideoFrame* entry;
  {
    LLockObjectScope lock(m_mutex);
    if (CountLocked() == 0) return false;
    entry = m_ring[m_read];
    // The end marker stays, so every later read reports the end at once.
    if (entry == nullptr) return false;
    m_ring[m_read] = nullptr;
    m_read = (m_read + 1) % m_ringSize;
    m_spaceAvailable.Signal();
    if (CountLocked() == 0) m_frameAvailable.Reset();
    m_lastOutTime = entry->GetTime();
    m_handedOut = true;
  }
  frame.TakeFrom(*entry);
  const bool valid = frame.IsValid();
  LLockObjectScope lock(m_mutex);
  m_spare.push_back(entry);  // room reserved for every entry there is
  return valid;
}

bool LThreadedVideoSource::RunCommandHandshake(int command) {
  // Stop the worker at a known point before posting the command.
  m_paused.Reset();
  m_pauseRequest.Signal();
  if (ProcessWaitSignal(m_paused.Ref(), LWaitForever) != 0) return false;
  {
    LLockObjectScope lock(m_mutex);
    m_command = command;
  }
  if (command == kCommandSeek) Flush();
  m_commandDone.Reset();
  m_commandSignal.Signal();
  return ProcessWaitSignal(m_commandDone.Ref(), LWaitForever) == 0;
}

bool LThreadedVideoSource::Seek(int64_t timeMs) {
  if (!m_threadStarted) return m_upstream.Seek(timeMs);
  {
    LLockObjectScope lock(m_mutex);
    m_seekTarget = timeMs;
  }
  if (!RunCommandHandshake(kCommandSeek)) return false;
  LLockObjectScope lock(m_mutex);
  return m_seekResult;
}

bool LThreadedVideoSource::Control(int code, void* request) {
  if (code == kVideoControlPosition) return false;
  // Without a running worker nothing else uses the upstream.
  if (!m_threadStarted) return m_upstream.Control(code, request);
  {
    LLockObjectScope lock(m_mutex);
    m_controlCode = code;
    m_controlRequest = request;
  }
  if (!RunCommandHandshake(kCommandControl)) return false;
  LLockObjectScope lock(m_mutex);
  return m_controlResult;
}

bool LThreadedVideoSource::Start(LSyncClockBase* clock) {
  if (!m_live) return false;
  {
    LLockObjectScope lock(m_mutex);
    m_clock = clock;
    m_started = false;
  }
  return StartWorker();
}

LThreadedVideoSourceNode::LThreadedVideoSourceNode(const LVideoSourcePtr& upstream, size_t capacity, bool live,
                                                   bool thin)
    : m_worker(upstream, capacity, live, thin) {
  m_format = upstream.GetFormat();
  m_duration = upstream.GetDuration();
}

LVideoSourcePtr CreateThreadedVideoSource(const LVideoSourcePtr& upstream, size_t capacity, bool live, bool thin) {
  return LVideoSourcePtr(new LThreadedVideoSourceNode(upstream, capacity, live, thin));
}

bool LThreadedVideoSourceNode::ReadFrame(LProcessInterface* owner, LVideoFrame& frame, uint32_t waitMs) {
  if (!m_worker.ReadFrame(owner, frame, waitMs)) return false;
  // Every frame of the upstream comes out, in order and unchanged: its list
  // of changed rows holds for the frames of this node too.
  LVideoFrameDamage& damage = frame.GetDamage();
  if (damage.producer != nullptr && damage.producer == m_worker.GetUpstream()) damage.producer = this;
  return true;
}
