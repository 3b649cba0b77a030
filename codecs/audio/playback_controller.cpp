#include "codecs/audio/playback_controller.h"

#include <chrono>

#include "media/sound/sound_samples.h"

namespace {

int64_t TickMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// Waits above this are split into steps that publish the clock.
constexpr int64_t kLongWaitMs = 51;
constexpr int64_t kWaitStepMs = 45;
constexpr uint32_t kFrameWaitMs = 30000;
constexpr uint32_t kShowFrameWaitMs = 2000;
// Within kStartWatchMs of letting the output go, a sound clock that stands
// longer than kSoundStallMs lets the pictures go on by the monotonic clock;
// a sound that then moves on more than kLateSoundMs behind them is moved to
// them, once a run.
constexpr int64_t kStartWatchMs = 3000;
constexpr int64_t kSoundStallMs = 150;
constexpr int64_t kLateSoundMs = 100;

}  // namespace

int64_t LPlaybackClock::Now(int64_t soundMs, int64_t tickMs, int64_t frameTime) {
  int64_t now;
  if (soundMs >= 0) {
    now = soundMs;
    m_tickOffsetSet = false;
  } else {
    if (!m_tickOffsetSet) {
      m_tickOffset = tickMs - (m_read ? m_last : frameTime);
      m_tickOffsetSet = true;
    }
    now = tickMs - m_tickOffset;
  }
  if (m_read && now < m_last) now = m_last;
  m_read = true;
  m_last = now;
  return now;
}

LVideoPlaybackController::LVideoPlaybackController(LVideoFrameMailbox* display)
    : LThread("LVideoPlayback"), m_display(display), m_notify(&m_defaultNotify) {}

LVideoPlaybackController::~LVideoPlaybackController() {
  ThreadQueuedNotifyDestroy();
  StopWorker();
  m_sound.StopPlay();
}

bool LVideoPlaybackController::IsSoundUsable() const {
  return !m_soundSource.IsNull() && m_soundSource->GetError() == LSoundErrorNone;
}

int LVideoPlaybackController::GetClockRate() {
  const int rate = m_sound.GetPlayer().GetSampleRate();
  return rate > 0 ? rate : 44100;
}

int64_t LVideoPlaybackController::GetSoundClock() {
  if (!m_sound.IsStarted()) return -1;
  return LSamplesToMilliseconds(m_sound.GetPlayer().GetPosition(), GetClockRate());
}

void LVideoPlaybackController::SetVideoSource(const LVideoSourcePtr& source) {
  if (!m_video->HasError()) Stop();
  m_video = source;
}

void LVideoPlaybackController::SetSoundSource(const LSoundSource& source) {
  // A source in error changes nothing (the previous one stays).
  if (source.IsNull() || source->GetError() != LSoundErrorNone) return;
  if (IsSoundUsable()) Stop();
  m_soundSource = source;
}

void LVideoPlaybackController::StopWorker() { StopAndWait(); }

bool LVideoPlaybackController::Play() {
  if (IsRunning()) return true;
  if (m_video->HasError()) return false;
  m_endReached.store(false);
  m_synchronisedStart = m_video.Seek(0);
  if (IsSoundUsable()) {
    m_soundSource->SetPosition(0);
    // A synchronised start opens the output paused; the worker lets it go
    // with the first picture.
    if (!m_sound.Play(m_soundSource, m_synchronisedStart ? 1 : 0)) return false;
  }
  return Start(LThreadPriorityNormal);
}

void LVideoPlaybackController::Pause() {
  if (!IsRunning()) return;
  // The worker ends within one wait step; it may be letting the output go,
  // so the output is paused once it has ended.
  StopWorker();
  m_sound.GetPlayer().Pause();
}

void LVideoPlaybackController::Resume() {
  if (IsSoundUsable() && !m_sound.IsStarted()) {
    // The sound was stopped (or never started): it starts paused from the
    // source's position and the worker lets it go with the first picture.
    (void)m_sound.Play(m_soundSource, 1);
  }
  m_endReached.store(false);
  if (!IsRunning()) (void)Start(LThreadPriorityNormal);
}

void LVideoPlaybackController::Stop() {
  StopWorker();
  m_sound.StopPlay();
  m_video = LVideoSourcePtr();
  m_soundSource.Reset();
}

void LVideoPlaybackController::Seek(int64_t ms) {
  const bool wasRunning = IsRunning();
  if (wasRunning) StopWorker();
  m_video.Seek(ms);
  const int rate = IsSoundUsable() ? m_soundSource->GetSampleRate() : 44100;
  const int64_t sample = LMillisecondsToSamples(ms, rate);
  if (m_sound.IsStarted()) {
    // Playing sound goes on from the new sample; paused sound stays paused
    // there until the worker lets it go.
    m_sound.Reposition(sample);
  } else if (IsSoundUsable()) {
    m_soundSource->SetPosition(sample);
  }
  m_endReached.store(false);
  if (wasRunning)
    (void)Start(LThreadPriorityNormal);
  else
    ShowFrameAt(ms);
}

void LVideoPlaybackController::SetVolume(int8_t dB) { m_sound.GetPlayer().SetGain(dB); }

void LVideoPlaybackController::Detach() {
  SetNotify(nullptr);
  ThreadQueuedNotifyDestroy();
  if (IsRunning()) Stop();
}

void LVideoPlaybackController::PutPicture(LVideoFrame& frame, int64_t position) {
  if (m_display) m_display->Put(frame.GetImage());
  m_position.store(position, std::memory_order_release);
  PostQueueNotify();
}

void LVideoPlaybackController::ShowFrameAt(int64_t ms) {
  if (m_video->HasError()) return;
  LProcessInterfaceVoid never;
  LVideoFrame frame;
  if (!m_video.ReadFrame(&never, frame, kShowFrameWaitMs)) return;
  PutPicture(frame, ms);
}

void LVideoPlaybackController::ThreadProc() {
  // The sound waits paused for the first picture (a synchronised start, a
  // resume, a seek while paused).
  bool soundToResume = m_sound.IsStarted() && m_sound.IsOutputPaused();
  // The sound's played frames while it plays, moving on with the monotonic
  // clock between the output's blocks and never past the frames handed to
  // it; the ticks otherwise.
  LPlaybackClock playClock;
  // Right after the output is let go its clock may stand for long: a sink
  // that keeps the long blocks it had before the stream came (an idle null
  // sink renders 2 s at a time and does not wake for a new stream) takes the
  // first block at once and the next one only at its next long block, up to
  // 2 s later, and the pictures would stand that long. While the sound
  // stands longer than a block could last, the pictures go on by the ticks;
  // when the output takes blocks again the sound is moved to where the
  // pictures are.
  bool watchStart = false, onTicks = false, soundMoved = false;
  int64_t letGoMs = 0, lastSoundMs = -1, soundStillSinceMs = 0;
  const auto clock = [&](int64_t frameTime) -> int64_t {
    int64_t sound = -1;
    if (m_sound.IsStarted()) {
      sound = m_sound.GetPlayer().GetPlayClockMs(LSoundPlayClockNowUs());
      const int64_t tick = TickMs();
      if (watchStart) {
        if (sound != lastSoundMs) {
          if (onTicks) {
            onTicks = false;
            // Where the pictures are: the last one shown (the ticks may have
            // run ahead of a slow decoder).
            const int64_t shown = m_position.load(std::memory_order_relaxed);
            if (!soundMoved && shown - sound > kLateSoundMs && IsSoundUsable()) {
              soundMoved = true;
              m_sound.Reposition(LMillisecondsToSamples(shown, m_soundSource->GetSampleRate()));
              sound = m_sound.GetPlayer().GetPlayClockMs(LSoundPlayClockNowUs());
            }
          }
          lastSoundMs = sound;
          soundStillSinceMs = tick;
        } else if (!onTicks && m_sound.IsOutputPlaying() && tick - soundStillSinceMs > kSoundStallMs) {
          onTicks = true;
        }
        if (!onTicks && tick - letGoMs > kStartWatchMs) watchStart = false;
      }
      if (onTicks) sound = -1;
    }
    return playClock.Now(sound, TickMs(), frameTime);
  };

  LVideoFrame frame;
  while (!IsToStop()) {
    if (!m_video.ReadFrame(this, frame, kFrameWaitMs)) {
      if (IsToStop()) break;
      m_endReached.store(true);
      PostQueueNotify();
      break;
    }
    if (soundToResume) {
      // Waits (up to 5 s) for the first sound data, then plays.
      m_sound.GetPlayer().Start();
      soundToResume = false;
      watchStart = m_sound.IsOutputPlaying();
      letGoMs = soundStillSinceMs = TickMs();
      lastSoundMs = -1;
    }
    const int64_t t = frame.GetTime();
    // Moving the sound may move the file's reader back a little (one reader
    // serves both streams): pictures already passed are not shown again.
    if (soundMoved && t <= m_position.load(std::memory_order_relaxed)) continue;
    for (;;) {
      const int64_t now = clock(t);
      if (t <= now) break;
      const int64_t wait = t - now;
      if (wait < kLongWaitMs) {
        ProcessWait(unsigned(wait));
        break;
      }
      if (ProcessWait(unsigned(kWaitStepMs))) break;
      // The clock in between, never behind what was reported before.
      const int64_t between = now + kWaitStepMs;
      if (between > m_position.load(std::memory_order_relaxed)) m_position.store(between, std::memory_order_release);
      PostQueueNotify();
    }
    // A pause or seek during the wait leaves the picture unshown.
    if (IsToStop()) break;
    PutPicture(frame, t);
  }
  frame = LVideoFrame();
}

void LVideoPlaybackController::EvThreadQueuedNotify() {
  const int64_t position = m_position.load(std::memory_order_acquire);
  if (position != m_reportedPosition) {
    m_reportedPosition = position;
    m_notify->OnPlaybackPosition(position, 0);
  }
  if (m_endReached.exchange(false)) {
    m_sound.StopPlay();
    m_notify->OnPlaybackEnded(0);
  }
}
