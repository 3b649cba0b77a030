// Capture threads: one capture of the recorder from its devices into the
// sinks the recorder makes, with pause and resume, frame-rate and sound
// level measurements, reported to the main window as numbered
// notifications.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "core/threads/queued_notify.h"
#include "core/threads/signal_object.h"
#include "core/threads/thread.h"
#include "core/base/rational.h"
#include "core/base/string_long.h"
#include "media/sound/sound_sink.h"
#include "media/sound/sound_source.h"
#include "media/video/capture_moniker.h"
#include "media/video/sync_clock.h"
#include "media/video/video_sink.h"
#include "media/video/video_source.h"

class LStartedCapture;
class LVideoRecorderBase;
class LVideoSinkRecordAndDisplay;

// Notification codes posted by capture threads.
enum : unsigned {
  kCaptureNotifyFrameRate = 510,      // int: frames per second
  kCaptureNotifyInputStopped = 520,   // int: session
  kCaptureNotifyFramesDropped = 521,  // int: frames dropped so far
  kCaptureNotifyRecordingTime = 522,  // int64: the sink's last frame time
  kCaptureNotifySinkFailed = 523,     // int: session
  kCaptureNotifyLevels = 524,         // 257-byte level record
  kCaptureNotifyOpening = 525,        // int: session
  kCaptureNotifyOpenFailed = 526,     // int: session
  kCaptureNotifyNoFrame = 527,        // none
  kCaptureNotifyWriteFailed = 528,    // none
  kCaptureNotifyEnded = 529,          // int: session
  kCaptureNotifyErrorText = 530,      // zero-terminated text
  kCaptureNotifyNotResponding = 532,  // none
  kCaptureNotifyWriterStarted = 533,  // none
};

// Pause states.
enum : int {
  kCapturePauseRunning = 0,
  kCapturePauseRequested = 1,
  kCapturePaused = 2,
  kCaptureResumeRequested = 3,
};

// Sound modes.
enum : int {
  kCaptureSoundMuted = 0,  // sound is read and silence written
  kCaptureSoundOn = 1,
  kCaptureSoundSilence = 2,  // nothing is read; silence up to the video time
};

// Frames queued between a live capture source and the writing side: at
// least six, and as many as 48 MiB of B,G,R,A pictures of the format hold,
// up to 60 (two seconds at 30 a second).
size_t LCaptureQueueFrames(const LVideoFormat& format);
// The text for the user of a failed source or sink.
const char* LCaptureErrorText(uint8_t code);
// The level of one channel's peak in whole decibels (-127 for silence).
int8_t LCaptureLevelOfPeak(float peak);
// The level record of a block: channel count, then one level per channel.
void LCaptureLevelRecord(const float* frames, int64_t count, int channels, uint8_t record[257]);

// The smoothed frames-per-second count: once a second, (count x 900 +
// previous x 100) / 1000, capped at the source's whole frame rate.
class LCaptureFrameRateStatistics {
 public:
  explicit LCaptureFrameRateStatistics(int cap = 0) : m_cap(cap) {}
  void SetCap(int cap) { m_cap = cap; }
  // Counts one frame written at now (ms); true (and *value) when a new
  // per-second value is ready.
  bool Count(uint32_t now, int* value);
  uint64_t GetFramesWritten() const { return m_framesWritten; }

 private:
  bool m_started = false;
  uint32_t m_firstTick = 0;
  uint64_t m_framesWritten = 0;
  uint32_t m_secondStart = 0;
  int m_average = 0;
  int m_count = 0;
  int m_cap;
};

// The frame grid of a fixed frame rate, as the encoders number their
// pictures: the interval as a fraction of a second, the slot nearest to a
// time in ms (halves away from zero) and the first whole millisecond of a
// slot (which maps back to it).
LRational LCaptureFrameInterval(double rate);
int64_t LCaptureGridSlot(int64_t timeMs, const LRational& interval);
int64_t LCaptureGridTime(int64_t slot, const LRational& interval);

// At a resume, before the sources open again: the sound sink is filled with
// silence up to the last frame's time, or black frames follow the last one
// until the pictures reach the sound (at most 10 s of either).
void LCaptureFillPauseGap(LProcessInterface* owner, LVideoSinkPtr& sink, LSoundSink& soundSink);

class LCaptureThreadBase {
 public:
  LCaptureThreadBase(LQueuedNotifyDataHandler* notify, int sessionId, int soundMode)
      : m_notify(notify), m_sessionId(sessionId), m_soundMode(soundMode) {}
  virtual ~LCaptureThreadBase() = default;

  virtual bool IsRunning() = 0;
  virtual void Stop() = 0;
  virtual void WaitUntilStopped() = 0;
  // A pause the thread has not taken yet is called off; a pause taken is
  // ended.
  virtual void Resume() {
    if (CancelPauseRequest()) return;
    int expected = kCapturePaused;
    m_pauseState.compare_exchange_strong(expected, kCaptureResumeRequested);
  }
  virtual void SoundOn() { m_soundMode = kCaptureSoundOn; }
  virtual void SoundOff() { m_soundMode = kCaptureSoundMuted; }
  virtual void SoundSilence() { m_soundMode = kCaptureSoundSilence; }

  int GetPauseState() const { return m_pauseState.load(); }
  // Pause requested -> running (a resume that came before the thread
  // paused); true when that happened.
  bool CancelPauseRequest() {
    int expected = kCapturePauseRequested;
    return m_pauseState.compare_exchange_strong(expected, kCapturePauseRunning);
  }
  // Pause requested -> paused, on the capture thread; false when a resume
  // called the pause off first.
  bool TakePauseRequest() {
    int expected = kCapturePauseRequested;
    return m_pauseState.compare_exchange_strong(expected, kCapturePaused);
  }
  // Running -> pause requested; any other state stays.
  void RequestPause() {
    int expected = kCapturePauseRunning;
    m_pauseState.compare_exchange_strong(expected, kCapturePauseRequested);
  }
  int GetSoundMode() const { return m_soundMode.load(); }
  int GetSessionId() const { return m_sessionId; }
  // The recorded time (ms) the recording may reach, 0 for none; any thread.
  // A capture that honours it writes no picture after the first one that
  // passes it, so the recording ends there however late the window, told
  // of that picture's time, stops it.
  void SetTimeLimit(int64_t ms) { m_timeLimitMs = ms; }

 protected:
  // Whether a recording whose last picture ends at lastMs has passed its limit.
  bool IsPastTimeLimit(int64_t lastMs) const {
    const int64_t limit = m_timeLimitMs.load();
    return limit > 0 && lastMs > limit;
  }

  LQueuedNotifyDataSender m_notify;
  int m_sessionId;
  std::atomic<int> m_pauseState{kCapturePauseRunning};
  std::atomic<int> m_soundMode;
  std::atomic<int64_t> m_timeLimitMs{0};
};

// Continues a stream after a resume: frame times go on from offsetMs, on
// the sink's frame grid unless the sink takes a variable frame rate.
class LCaptureThreadVideoSource : public LVideoSourceFilter {
 public:
  LCaptureThreadVideoSource(const LVideoSourcePtr& upstream, const LVideoFormat& sinkFormat, int64_t offsetMs);
  bool ReadFrame(LProcessInterface* owner, LVideoFrame& frame, uint32_t waitMs) override;

  int32_t GetOffsetFrames() const { return m_offsetFrames; }
  int32_t GetFrameDurationNum() const { return m_num; }
  int32_t GetFrameDurationDen() const { return m_den; }

 private:
  bool m_variableFrameRate;
  int64_t m_offsetMs;
  int32_t m_offsetFrames = 0;
  int32_t m_num = 1;
  int32_t m_den = 1;
};

// The capture of a screen or network-camera moniker: frames pulled from the
// source chain (behind a threaded node of two frames) and written to the
// recorder's sinks, with the recording sound moved once per frame.
class LFrameCaptureThread : public LThread, public LCaptureThreadBase {
 public:
  // started: a capture already running for this recording (null: none); it
  // is taken over when it grabs what the device and sound moniker name,
  // otherwise ended and the device opened afresh.
  LFrameCaptureThread(const LVideoCaptureDevice& videoDevice, const char* soundMoniker,
                      LQueuedNotifyDataHandler* notify, LVideoRecorderBase* recorder, int sessionId, int soundMode,
                      std::unique_ptr<LStartedCapture> started = nullptr);
  // Stops the thread and waits for its end.
  ~LFrameCaptureThread() override;

  bool IsRunning() override { return LThread::IsRunning(); }
  void Stop() override {
    NoteStop();
    StopThreadSoon();
  }
  void WaitUntilStopped() override { Join(); }
  void Resume() override;

  // Errors reported by the chain builders come to the user as text.
  void SetError(const char* text) override;

 protected:
  void ThreadProc() override;

 private:
  bool OpenSources();
  bool BuildChain(bool threaded);
  // The recording sound, its filters and limiter: the input kept open while
  // the program waited ready (cut at startTick), else opened now; none
  // when sound capture was off at the start (the track is then silence).
  // False when the sound moniker names nothing at all.
  bool OpenSound(uint32_t startTick);
  // Waits (a while at most) for the recording sound's input to deliver, so
  // that it does before the clock starts again after a pause.
  void WaitForSound();
  void FitSound();
  void RunLoop();
  // Writes the placeholder stamped spentMs after the last frame; false (the
  // sink's error reported, the loop to end) when the sink refuses it.
  bool WritePlaceholder(int64_t spentMs);
  // Sound up to untilMs (-1: the end of the last frame written); draining
  // goes on when the thread is being stopped.
  // Notes when the stop was first asked for: the recording lasts until then.
  void NoteStop();
  // After a stop: the pictures captured up to the stop that the loop had
  // not come to yet (queued in the chain) are written.
  void WriteQueuedFrames();
  // Writes one frame read from the chain and counts it; false (the sink's
  // error reported) when the sink refuses it.
  bool WriteCapturedFrame(const LVideoFrame& frame);
  void SoundStep(int64_t untilMs = -1, bool draining = false);
  // Sound to the sink: the last few milliseconds are kept back, so that the
  // sound after a pause can be joined to them with a cross-fade.
  void WriteSound(const float* frames, int64_t count);
  // The kept sound to the sink (before the sink is completed).
  void FlushSound();
  // Frames of sound taken so far: written to the sink or kept back.
  int64_t GetSoundFramesWritten() const;
  void FillPauseGap();
  bool DoResume();
  // The picture chain and source; with ReleaseSources the sound too.
  void ReleaseVideoSource();
  void ReleaseSources();
  // Sinks and sources released; the sink handles hold error sinks.
  void ReleaseAll();
  void Notify(unsigned code, long value) { m_notify.NotifyData(code, value); }
  void NotifyText(const char* text);
  // The sink's own reason when it has one, else the text of its code.
  void NotifySinkError();
  LVideoSinkRecordAndDisplay* DisplayNode() const { return m_displayNode; }

  LVideoCaptureDevice m_videoDevice;
  LStringLongTemplate<char> m_soundMoniker;
  LVideoRecorderBase* m_recorder;
  std::vector<float> m_soundBuffer;
  LCaptureFrameRateStatistics m_statistics;
  LSignalObject m_resume;

  LSyncClockBase m_clock;
  std::unique_ptr<LStartedCapture> m_started;  // until the first opening
  bool m_tookStarted = false;                  // the source is the started capture's
  uint32_t m_startedTick = 0;                  // its clock's start
  LVideoSourcePtr m_source;  // the opened capture source
  LVideoSourcePtr m_chain;   // the end of the chain read from
  LSoundSource m_sound;      // the recording sound, fitted to the sound sink
  LVideoSinkPtr m_videoSink;
  LSoundSink m_soundSink;
  LVideoSinkPtr m_sink;  // the sink written to: the display node or the video sink
  LVideoSinkRecordAndDisplay* m_displayNode = nullptr;
  bool m_mixer = false;
  int m_emptyPasses = 0;
  LVideoFrame m_placeholder;  // invalid when there is none
  bool m_placeholderTried = false;  // made on the device's first silence
  uint64_t m_placeholdersWritten = 0;
  std::vector<float> m_soundTail;  // the sound kept back (interleaved)
  int64_t m_spliceLength = 0;      // frames of the tail the next sound fades over
  int64_t m_spliceDone = 0;        // of which faded so far
  int64_t m_streamOffset = 0;      // stream time of the clock's start (ms)
  bool m_soundArrived = false;     // the sound input delivered since the clock's start
  bool m_soundDelivering = false;  // the sound input delivered before the clock's start
  bool m_soundOffAtStart = false;  // sound capture off at the start: a silent track, no input
  std::atomic<uint32_t> m_stopTick{0};
  std::atomic<bool> m_stopAsked{false};
  bool m_sinkMade = false;  // the recorder made the sinks (and the file)
};
