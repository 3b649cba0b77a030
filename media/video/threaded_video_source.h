// LThreadedVideoSource: a worker thread ("tvst") that reads frames from an
// upstream source ahead of time into a ring of N frames, so that the
// consumer's ReadFrame takes them without waiting for the upstream. Seek and
// control requests go to the worker, which runs them on the upstream while
// the ring is held still: the upstream is never used by two threads at once.
//
// Signals are pipes (LSignalObject), so the consumer waits for a frame
// through its own job context and a stop request of the consumer ends the
// wait at once.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "core/threads/lock_object.h"
#include "core/threads/signal_object.h"
#include "core/threads/thread.h"
#include "media/video/video_source.h"

class LThreadedVideoSource : public LThread {
 public:
  // live: the upstream is a live source that the worker starts once a clock
  // has been handed to Start; it ends only on an error. A file-like upstream
  // ends on a missing frame without error and is retried after an error.
  // thin (live only): once the upstream runs on its clock, a full ring does
  // not hold the upstream back. The worker goes on reading at the upstream's
  // own pace and each new frame takes the place of the queued frame whose
  // neighbours in time are closest, so that when the consumer falls behind
  // the frames it misses are spread over the stream instead of lost in a
  // row; the frame after the one taken out also lists its changed rows.
  // A consumer that has taken nothing for two seconds of stream time (a
  // paused recording) holds the upstream back again.
  LThreadedVideoSource(const LVideoSourcePtr& upstream, size_t capacity, bool live, bool thin = false);
  ~LThreadedVideoSource() override;

  // Consumer side.
  bool ReadFrame(LProcessInterface* owner, LVideoFrame& frame, uint32_t waitMs);
  // The source the worker reads.
  const LVideoSourceBase* GetUpstream() const { return m_upstream.Get(); }
  bool Seek(int64_t timeMs);
  bool Control(int code, void* request);
  bool Start(LSyncClockBase* clock);

  // Entries in the ring (frames and the end marker).
  size_t GetQueuedCount();

 protected:
  void ThreadProc() override;

 private:
  enum { kCommandNone = 0, kCommandSeek = 1, kCommandControl = 2 };

  bool StartWorker();
  // Waits for a command from the consumer; false when the stop came first.
  bool RunCommandHandshake(int command);
  void Flush();
  size_t CountLocked() const { return (m_write + m_ringSize - m_read) % m_ringSize; }
  void PushLocked(LVideoFrame* entry);
  // Full ring, thinning: takes the queued frame out whose neighbours (the
  // frame handed out last, the new entry) are closest in time, then queues
  // the new entry.
  void ThinLocked(LVideoFrame* entry);

  // The job context the worker reads the upstream under: the worker's own,
  // whose waits also end when the consumer asks for a pause, so that a seek
  // or control request never waits on an upstream that has nothing to give.
  class UpstreamJob : public LProcessInterface {
   public:
    explicit UpstreamJob(LThreadedVideoSource& owner) : m_owner(owner) {}
    bool IsToStop() override;
    bool ProcessWait(unsigned ms) override;
    int ProcessWaitSignal(LSignalObjectRef signal, unsigned ms) override;
    int ProcessWaitSignalObjectGroup(LSignalObjectGroup& group, unsigned ms) override;

   private:
    LThreadedVideoSource& m_owner;
  };

  LVideoSourcePtr m_upstream;
  LSignalObject m_pauseRequest;
  LSignalObject m_paused;
  LSignalObject m_commandSignal;
  int m_command = kCommandNone;
  LSignalObject m_commandDone;
  LSignalObject m_frameAvailable;
  LLockObject m_mutex;
  size_t m_capacity;
  size_t m_ringSize;
  std::vector<LVideoFrame*> m_ring;  // null entries are end markers
  // Entries the consumer has emptied, for the next frames; m_entries counts
  // every entry made (the spare list has room for all of them).
  std::vector<LVideoFrame*> m_spare;
  size_t m_entries = 0;
  size_t m_read = 0;
  size_t m_write = 0;
  LSignalObject m_spaceAvailable;
  bool m_ended = false;
  int64_t m_seekTarget = 0;
  bool m_seekResult = false;
  int m_controlCode = 0;
  void* m_controlRequest = nullptr;
  bool m_controlResult = false;
  bool m_live;
  bool m_thin;
  // The time of the frame the consumer took last (under the mutex).
  int64_t m_lastOutTime = 0;
  bool m_handedOut = false;
  bool m_started = false;
  LSyncClockBase* m_clock = nullptr;
  bool m_threadStarted = false;  // consumer side only
  UpstreamJob m_upstreamJob{*this};
};

// The source that owns one worker and offers it to a consumer. Its format and
// duration are the upstream's at construction; Stop does nothing.
class LThreadedVideoSourceNode : public LVideoSourceBase {
 public:
  LThreadedVideoSourceNode(const LVideoSourcePtr& upstream, size_t capacity, bool live, bool thin = false);

  // The worker's frames; a list of changed rows the upstream gave them is
  // passed on as this node's.
  bool ReadFrame(LProcessInterface* owner, LVideoFrame& frame, uint32_t waitMs) override;
  bool Seek(int64_t timeMs) override { return m_worker.Seek(timeMs); }
  bool Start(LSyncClockBase* clock) override { return m_worker.Start(clock); }
  bool Stop() override { return true; }
  bool Control(int code, void* request) override { return m_worker.Control(code, request); }

  LThreadedVideoSource& GetWorker() { return m_worker; }

 private:
  LThreadedVideoSource m_worker;
};

// A new node over a new worker with a ring of capacity frames.
LVideoSourcePtr CreateThreadedVideoSource(const LVideoSourcePtr& upstream, size_t capacity, bool live,
                                          bool thin = false);
