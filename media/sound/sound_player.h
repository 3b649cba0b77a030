// Sound players: a fill thread keeps the low-level player's ring filled from
// a sound source while the sound server drains it; a second thread turns the
// player's level and position updates into notifications on the main thread.
#pragma once

#include <atomic>
#include <cstdint>

#include "core/threads/queued_notify.h"
#include "core/threads/thread.h"
#include "media/sound/sound_limiter.h"
#include "media/sound/sound_player_llca.h"
#include "media/sound/sound_samples.h"

// What an owner hears of a player, always on the main thread.
class LSoundPlayerNotify {
public:
  virtual ~LSoundPlayerNotify() = default;
  virtual void EvSoundPlayerStarted(int64_t /*userData*/) {}
  virtual void EvSoundPlayerStopped(int64_t /*userData*/) {}
  virtual void EvSoundPlayerReserved1(int64_t /*userData*/) {}
  virtual void EvSoundPlayerReserved2(int64_t /*userData*/) {}
  virtual void EvSoundPlayerPosition(int64_t /*ms*/, int64_t /*userData*/) {}
  virtual void EvSoundPlayerLevels(const LSoundPlayerLevels& /*levels*/, int64_t /*userData*/) {}
};

template <class T>
class LSoundPlayerTemplate;

// The done-handler thread of a player.
template <class T>
class LSoundPlayerDoneThread : public LThread {
public:
  explicit LSoundPlayerDoneThread(LSoundPlayerTemplate<T>* owner)
      : LThread("LSoundPlayerDoneHandlerThread<T>"), m_owner(owner) {}
  ~LSoundPlayerDoneThread() override { StopAndWait(); }

protected:
  void ThreadProc() override { m_owner->RunDoneThread(this); }

private:
  LSoundPlayerTemplate<T>* m_owner;
};

template <class T>
class LSoundPlayerTemplate : public LThread, public LThreadQueuedNotify {
public:
  LSoundPlayerTemplate()
      : LThread("LSoundPlayer<T>"), m_player(&m_dataSignal, &m_quitSignal), m_notify(&m_nullNotify),
        m_doneThread(this) {}

  ~LSoundPlayerTemplate() override {
    StopAndWait();
    m_doneThread.StopAndWait();
    ThreadQueuedNotifyDestroy();
    m_player.Stop();
    m_source.Reset();
  }

  void SetNotify(LSoundPlayerNotify* notify, int64_t userData) {
    m_notify = notify ? notify : &m_nullNotify;
    m_userData = userData;
  }

  T& GetPlayer() { return m_player; }
  bool IsStarted() const { return m_started.load(); }

  // Plays the source from its position (openMode 1: opened paused). Stops a
  // play in progress first.
  bool Play(const LSoundSource& source, unsigned openMode) {
    StopPlay();
    if (source.IsNull() || source->GetError() != LSoundErrorNone) return false;
    LSoundSource playing = source;
    if (playing->GetPeakBound() > kLSoundPCM16Bound)
      LSoundSourceLimitAmplitude(kLSoundPCM16Bound).Apply(playing, playing);
    if (playing->GetError() != LSoundErrorNone) return false;
    m_source = playing;
    if (!m_player.Open(m_source, openMode, this)) {
      m_source.Reset();
      return false;
    }
    m_quitSignal.Reset();
    m_finished.store(false);
    m_positionPending.store(false);
    if (!Start(LThreadPriorityNormal)) {
      m_player.Stop();
      m_source.Reset();
      return false;
    }
    m_player.StartOrPause();
    if (!m_started.exchange(true)) m_notify->EvSoundPlayerStarted(m_userData);
    return true;
  }

  // Stops the play in progress: thread, player and source; "stopped" is
  // notified when "started" was.
  void StopPlay() {
    StopAndWait();
    m_player.Stop();
    m_source.Reset();
    m_finished.store(false);
    m_positionPending.store(false);
    if (m_started.exchange(false)) m_notify->EvSoundPlayerStopped(m_userData);
  }

  // Moves a playing or paused player to sample of its source: the fill
  // thread stops, the output drops what it holds and the ring refills from
  // there; a playing output goes on playing, a paused one stays paused. The
  // new position is notified. Nothing happens while the player is idle.
  void Reposition(int64_t sample) {
    const unsigned state = m_player.GetState();
    if (state == 0 || !m_started.load()) return;
    StopAndWait();
    m_player.MoveTo(sample);
    m_finished.store(false);
    m_positionPending.store(false);
    m_notify->EvSoundPlayerPosition(LSamplesToMilliseconds(sample, m_player.GetSampleRate()), m_userData);
    m_quitSignal.Reset();
    if (!Start(LThreadPriorityNormal)) return;
    if ((state & LSoundPlayerStatePlaying) && !(state & LSoundPlayerStatePaused)) m_player.Start();
  }

  // Whether the output is open and not paused.
  bool IsOutputPlaying() const {
    const unsigned state = m_player.GetState();
    return (state & LSoundPlayerStatePlaying) && !(state & LSoundPlayerStatePaused);
  }
  bool IsOutputPaused() const { return (m_player.GetState() & LSoundPlayerStatePaused) != 0; }

  // The done thread's body.
  void RunDoneThread(LThread* self) {
    unsigned blocks = static_cast<unsigned>(m_player.GetRing().GetCapacityFrames() / LCARingBuffer::kBlockFrames);
    while (!self->IsToStop() && !IsToStop()) {
      if (!m_player.WaitForLevels(self)) break;
      m_wakeSignal.Signal();
      m_positionPending.store(true);
      PostQueueNotify();
      // The fill thread zeroes the count whenever it finds the ring full.
      if (m_levelUpdates.fetch_add(1) + 1 > blocks / 2 && !m_fillThreadHigh.load()) {
        SetPriority(LThreadPriorityTimeCritical);
        m_fillThreadHigh.store(true);
        if (m_doneThreadHigh.exchange(false)) self->SetPriority(LThreadPriorityNormal);
      }
    }
  }

protected:
  void ThreadProc() override {
    m_doneThread.Start(LThreadPriorityNormal);
    bool raisedForLive = false;
    while (!IsToStop()) {
      LSoundSource source = m_player.GetSource();
      int64_t length = source->GetLength(), position = source->GetPosition(), remaining;
      if (__builtin_sub_overflow(length, position, &remaining) || length >= kLSoundUnknownLength)
        remaining = INT64_MAX;
      if (remaining > LCARingBuffer::kBlockFrames) remaining = LCARingBuffer::kBlockFrames;
      if (remaining <= 0 && source->IsLive()) {
        if (IsToStop()) break;
        if (!raisedForLive) {
          SetPriority(LThreadPriorityTimeCritical);
          m_fillThreadHigh.store(true);
          raisedForLive = true;
        }
        if (m_doneThreadHigh.exchange(false)) m_doneThread.SetPriority(LThreadPriorityNormal);
        source->WaitForData(150);
        continue;
      }
      if (remaining <= 0) {
        if (m_player.GetRing().GetBufferedFrames() > 0) {
          // The ring drains: the played position moves on without fills.
          m_player.UpdatePosition();
          m_positionPending.store(true);
          PostQueueNotify();
          ProcessWaitSignal(m_wakeSignal.Ref(), 1000);
          m_wakeSignal.Reset();
          continue;
        }
        m_finished.store(true);
        PostQueueNotify();
        break;
      }
      if (m_player.HasRoom()) {
        m_player.Fill(remaining);
        m_dataSignal.Signal();
        continue;
      }
      // A full ring: the played position moves on with every wake-up of
      // the done thread, not only with the next fill.
      m_player.UpdatePosition();
      m_levelUpdates.store(0);
      if (!m_doneThreadHigh.exchange(true)) m_doneThread.SetPriority(LThreadPriorityTimeCritical);
      if (m_fillThreadHigh.exchange(false)) SetPriority(LThreadPriorityNormal);
      ProcessWaitSignal(m_wakeSignal.Ref(), 1000);
      m_wakeSignal.Reset();
    }
    m_quitSignal.Signal();
    m_dataSignal.Reset();
    m_doneThread.StopAndWait();
  }

  void EvThreadQueuedNotify() override {
    if (m_finished.exchange(false)) {
      int rate = m_source->GetSampleRate();
      m_notify->EvSoundPlayerPosition(LSamplesToMilliseconds(m_source->GetLength(), rate), m_userData);
      StopAndWait();
      m_player.Stop();
      m_source.Reset();
      m_positionPending.store(false);
      if (m_started.exchange(false)) m_notify->EvSoundPlayerStopped(m_userData);
      return;
    }
    if (m_positionPending.exchange(false)) {
      m_notify->EvSoundPlayerPosition(LSamplesToMilliseconds(m_player.GetPosition(), m_player.GetSampleRate()),
                                      m_userData);
      LSoundPlayerLevels levels = m_player.GetLevels();
      m_notify->EvSoundPlayerLevels(levels, m_userData);
    }
  }

private:
  friend class LSoundPlayerDoneThread<T>;

  LSoundPlayerNotify m_nullNotify;
  LSignalObject m_wakeSignal;
  LSignalObject m_dataSignal;
  LSignalObject m_quitSignal;
  T m_player;
  LSoundPlayerNotify* m_notify;
  int64_t m_userData = 0;
  LSoundSource m_source;
  std::atomic<bool> m_fillThreadHigh{false};
  std::atomic<bool> m_doneThreadHigh{false};
  std::atomic<unsigned> m_levelUpdates{0};
  std::atomic<bool> m_finished{false};
  std::atomic<bool> m_positionPending{false};
  std::atomic<bool> m_started{false};
  LSoundPlayerDoneThread<T> m_doneThread;
};

typedef LSoundPlayerTemplate<LSoundPlayerLLCA> LSoundPlayer;
