// The capture of a camera or capture device. The capture thread pulls frames
// as fast as the device delivers them, stamps them with the recording
// sound's clock and puts copies into a small queue; a writer thread pulls
// them from the queue through the processing chain into the sinks and moves
// the sound. A slow encoder costs dropped frames instead of stalling the
// device.
#pragma once

#include <atomic>
#include <list>
#include <memory>
#include <mutex>
#include <vector>

#include "core/base/string_long.h"
#include "core/threads/signal_object.h"
#include "core/threads/thread.h"
#include "media/video/capture_thread.h"

class LVideoRecorderBase;
class LVideoSinkRecordAndDisplay;

// The queue between the two threads: at most `capacity` frames, the oldest
// dropped first.
class LVideoSourceFrameQueue : public LVideoSourceBase {
 public:
  LVideoSourceFrameQueue(const LVideoFormat& format, size_t capacity = 10);

  // Queues a copy of the frame. A frame not later than the last one taken is
  // ignored (true). False when the queue was full and its oldest frame was
  // dropped.
  bool Push(const LVideoFrame& frame);
  // No frame follows: a reader takes what is queued and then gets false at
  // once instead of waiting.
  void Close();
  bool ReadFrame(LProcessInterface* owner, LVideoFrame& frame, uint32_t waitMs) override;
  bool Seek(int64_t) override { return false; }
  size_t GetCount();

 private:
  std::mutex m_lock;
  std::list<LVideoFrame> m_frames;
  size_t m_capacity;
  LSignalObject m_available;
  int64_t m_lastTime = -1;
  bool m_closed = false;
};

class LDeviceWriterThread : public LThread {
 public:
  enum : int { kRunning = 0, kPauseRequested = 1, kPaused = 2, kResumeRequested = 3 };

  LDeviceWriterThread(const LVideoSourcePtr& queue, const LSoundSource& sound, LQueuedNotifyDataHandler* notify,
                      LVideoRecorderBase* recorder);
  ~LDeviceWriterThread() override;

  // At a resume, while the writer waits: the new queue and sound.
  void SetSources(const LVideoSourcePtr& queue, const LSoundSource& sound);
  // The end of a capture whose queue is closed: the writer writes what is
  // queued, completes its file and ends (a writer that is not recording
  // just ends). The capture thread then joins it: however slow the encoder,
  // every frame the queue took is written and the file is whole.
  void EndAfterQueue();
  // The capture's count of dropped frames, which the writer adds to (set
  // before the go signal).
  void SetDropCounter(std::atomic<int>* dropped) { m_dropped = dropped; }

  std::atomic<int> state{kRunning};
  LSignalObject acknowledge;  // writer -> capture thread
  LSignalObject go;           // capture thread -> writer
  LSignalObject soundOn;
  LSignalObject startSound;   // capture thread -> writer
  LSignalObject writerReady;  // writer -> capture thread

 protected:
  void ThreadProc() override;

 private:
  bool Setup();
  void FitSound();
  void MoveSound();
  void Finish();
  void Notify(unsigned code, long value) { m_notify.NotifyData(code, value); }
  // A fixed-rate sink numbers its pictures on its frame grid and takes one
  // per slot: a frame whose slot is taken goes to the next one, a frame
  // more than one slot late is dropped (false; counted and reported).
  bool PlaceOnGrid(LVideoFrame& frame);
  void NotifyLevels(const float* frames, int64_t count, int channels, bool zero);

  LQueuedNotifyDataSender m_notify;
  LVideoRecorderBase* m_recorder;
  LVideoSourcePtr m_queue;
  LSoundSource m_rawSound;
  LVideoSourcePtr m_source;
  LSoundSource m_sound;
  LVideoSinkPtr m_videoSink;
  LSoundSink m_soundSink;
  LVideoSinkPtr m_sink;  // the display node or the video sink
  LVideoSinkRecordAndDisplay* m_displayNode = nullptr;
  std::vector<float> m_buffer;
  LCaptureFrameRateStatistics m_statistics;
  bool m_readySignalled = false;
  std::atomic<bool> m_endAfterQueue{false};
  std::atomic<int>* m_dropped = nullptr;
  LRational m_grid{0, 0};  // 0/0: the sink takes any time
  int64_t m_gridLast = -1;
};

// The clock frames of a device take from the recording sound: the sound's
// length since its origin in milliseconds, run on by the tick counter between the sound's
// deliveries (a sound server may deliver in blocks of a second or more);
// each reading is later than the one before.
class LDeviceSoundClock {
 public:
  // The sound's position when the capture's clock started: its first sample
  // recorded, time 0 of the frames.
  void SetOrigin(int64_t position) { m_origin = position; }
  int64_t Read(const LSoundSource& sound);

 private:
  int64_t m_origin = 0;
  int64_t m_length = 0;
  uint32_t m_tick = 0;
  int64_t m_last = 0;
  bool m_started = false;
  bool m_read = false;
};

class LDeviceCaptureThread : public LCaptureThreadBase, public LThread {
 public:
  // takeReadySound: a recording that takes over the sound of soundMoniker
  // kept open while the program waited ready (LReadyRecordingSound), when
  // it is kept; its pictures then start without waiting for a new input.
  LDeviceCaptureThread(const LVideoCaptureDevice& videoDevice, const char* soundMoniker,
                       LQueuedNotifyDataHandler* notify, LVideoRecorderBase* recorder, int sessionId, int soundMode,
                       bool takeReadySound = false);
  ~LDeviceCaptureThread() override;

  bool IsRunning() override { return LThread::IsRunning(); }
  void Stop() override { StopThreadSoon(); }
  void WaitUntilStopped() override { Join(); }
  void Resume() override;
  void SoundOn() override;
  void SoundOff() override;

  int GetDroppedFrames() const { return m_dropped.load(); }

 protected:
  void ThreadProc() override;

 private:
  // Opens the camera and, unless readySound, its sound input; readySound
  // leaves the sound to TakeReadySound.
  bool OpenDevices(bool readySound);
  // The kept sound, cut at the clock's start, as the capture's sound; false
  // when the kept input names nothing. An input that has not delivered yet
  // is waited for (at most kLRecordingSoundWaitMs) and the clock starts
  // again when it does.
  bool TakeReadySound();
  // The sound input of a mix held below full scale.
  void LimitMixedSound();
  // The end of the capture: the queue is closed, the writer writes what it
  // holds and completes the file, and is waited for; frames it does not
  // write (it was paused, or failed) are counted as dropped.
  void FinishWriter(LVideoSourceFrameQueue* queue);
  void Notify(unsigned code, long value) { m_notify.NotifyData(code, value); }

  LVideoCaptureDevice m_videoDevice;
  LStringLongTemplate<char> m_soundMoniker;
  bool m_takeReadySound;
  LVideoRecorderBase* m_recorder;
  std::unique_ptr<LDeviceWriterThread> m_writer;
  std::mutex m_writerLock;
  std::atomic<int> m_dropped{0};
  LSignalObject m_resume;
  LSyncClockBase m_clock;
  LVideoSourcePtr m_source;
  LSoundSource m_sound;
  LDeviceSoundClock m_soundClock;
};
