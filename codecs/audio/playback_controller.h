// The playback of one video file in a window: a worker thread reads the
// timestamped frames of a video source, paces them against a clock and puts
// each picture into a display's frame mailbox, while the threaded sound
// player plays the file's sound through the default output. While sound
// plays, the played frames of the output are the clock and the pictures
// follow them; without sound the monotonic tick clock paces them. Position
// and end are reported to the owner on the main thread.
//
// Every operation runs on the main thread. Each one that changes sources or
// positions first stops the worker and waits for it, so the worker never
// runs beside a seek or a source change; the worker and the main thread
// share only the position and the end flag (atomics) and the wake-up.
#pragma once

#include <atomic>
#include <cstdint>

#include "core/threads/queued_notify.h"
#include "core/threads/thread.h"
#include "media/sound/sound_player.h"
#include "media/sound/sound_source.h"
#include "media/video/frame_mailbox.h"
#include "media/video/video_source.h"

// What the owner hears, on the main thread; reserved is always 0.
class LVideoPlaybackNotify {
 public:
  virtual ~LVideoPlaybackNotify() = default;
  virtual void OnPlaybackPosition(int64_t ms, int reserved) { (void)ms, (void)reserved; }
  virtual void OnPlaybackEnded(int reserved) { (void)reserved; }
};

// The worker's clock over one run (from a start of the worker to its end):
// the sound's played-frame clock while sound plays, the monotonic ticks
// otherwise, fixed on the first picture so that it is due at once, and
// going on from the last reading when the sound ends before the pictures.
// It never goes back within a run: the output's clock may stand ahead for
// a moment as the output starts (at the frames handed to it), and a switch
// between the two clocks must not step back either.
class LPlaybackClock {
 public:
  // soundMs: the sound's clock, or -1 while no sound plays; tickMs: the
  // monotonic clock; frameTime: the time of the picture waited for.
  int64_t Now(int64_t soundMs, int64_t tickMs, int64_t frameTime);

 private:
  bool m_tickOffsetSet = false;
  int64_t m_tickOffset = 0;
  bool m_read = false;
  int64_t m_last = 0;
};

class LVideoPlaybackController : public LThread, public LThreadQueuedNotify {
 public:
  // display: the mailbox the pictures go to (not owned; outlives the
  // controller or its Detach).
  explicit LVideoPlaybackController(LVideoFrameMailbox* display);
  ~LVideoPlaybackController() override;

  // Stops unless the current source is in error, then takes source.
  void SetVideoSource(const LVideoSourcePtr& source);
  // Stops when the current sound is usable; takes source only when it is
  // usable (a source in error leaves the previous one).
  void SetSoundSource(const LSoundSource& source);
  // null: reports go nowhere.
  void SetNotify(LVideoPlaybackNotify* notify) { m_notify = notify ? notify : &m_defaultNotify; }

  // Plays from the beginning; false when the video source is unusable or
  // the sound cannot start. True at once while playing.
  [[nodiscard]] bool Play();
  // Stops the worker and pauses the sound; positions are kept.
  void Pause();
  // Goes on from the current positions.
  void Resume();
  // Stops worker and sound and releases both sources.
  void Stop();
  // Moves pictures and sound to ms; playing goes on from there, a paused
  // controller shows the picture at ms and reports exactly ms.
  void Seek(int64_t ms);
  bool IsPlaying() { return IsRunning(); }
  // The output's gain from now on: 10^(dB/20), silence at -48 dB and below.
  void SetVolume(int8_t dB);
  // Reports go nowhere any more (queued ones are dropped) and playback
  // stops; for the owner's window going away. Final.
  void Detach();

  // The time of the last picture shown (or the clock during a long wait).
  int64_t GetPosition() const { return m_position.load(std::memory_order_acquire); }
  // The output's played frames in ms as last updated (they move in the
  // output's blocks; the worker's clock runs on between them); -1 without
  // sound.
  int64_t GetSoundClock();
  LSoundPlayer& GetSoundPlayer() { return m_sound; }
  const LVideoSourcePtr& GetVideoSource() const { return m_video; }
  const LSoundSource& GetSoundSource() const { return m_soundSource; }

 protected:
  void ThreadProc() override;
  void EvThreadQueuedNotify() override;

 private:
  bool IsSoundUsable() const;
  int GetClockRate();
  void StopWorker();
  void StopSound() { m_sound.StopPlay(); }
  void ShowFrameAt(int64_t ms);
  void PutPicture(LVideoFrame& frame, int64_t position);

  LVideoPlaybackNotify m_defaultNotify;
  LVideoFrameMailbox* m_display;
  LSoundPlayer m_sound;
  LVideoSourcePtr m_video;
  LSoundSource m_soundSource;
  std::atomic<int64_t> m_position{0};
  LVideoPlaybackNotify* m_notify;
  std::atomic<bool> m_endReached{false};
  int64_t m_reportedPosition = 0;
  bool m_synchronisedStart = true;
};
