// Fast screen recording: the screen goes straight into a movie file, without
// the processing chain. A session thread grabs the capture rectangle at the
// moniker's frame rate and, while recording, encodes every grab (H.264) and
// one optional sound input into the file; start, pause, resume and stop
// requests are carried out at the next grab. The capture thread of the
// recorder drives a session and reports position and frame rate.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "core/base/rectangle.h"
#include "core/base/string_long.h"
#include "core/threads/thread.h"
#include "media/encode/writer_sinks.h"
#include "media/video/capture_thread.h"

class LScreenCaptureCG;

// The bit rate (units of 1024 bit/s) of a capture of width x height pixels
// scaled by scale: interpolated in the table of pixel counts, then taken by
// the quality level (0..4 scale it by 0.25, 0.5, 0.75, 1, 1.5; another value
// is the rate itself).
int LScreenMovieBitRate(int width, int height, double scale, int quality);

class LScreenMovieSession {
 public:
  // source: the screen source that grabs (kept alive here). soundDevice:
  // an input device by UID or name, or empty for none.
  LScreenMovieSession(const LVideoSourcePtr& source, double scale, const char* soundDevice, int quality);
  ~LScreenMovieSession();

  bool IsRunning() const { return m_session != nullptr; }
  // False when the session is not running or the file cannot be made.
  bool StartRecording(const char* path);
  void PauseRecording();
  void ResumeRecording();
  // Finishes the file; false when it could not be completed.
  bool StopRecording();
  bool IsRecording() const { return m_recording.load(); }
  // Recorded milliseconds, pauses left out.
  int64_t GetCurrentPosition() const { return m_current.load(); }
  int GetBitRate() const { return m_bitRate; }
  const std::string& GetErrorText() const { return m_error; }

 private:
  enum Request { kNone, kStart, kResume, kPause, kStop };
  class Session : public LThread {
   public:
    explicit Session(LScreenMovieSession* owner) : LThread("screen movie"), m_owner(owner) {}
    ~Session() override { StopAndWait(); }

   protected:
    void ThreadProc() override { m_owner->Run(this); }

   private:
    LScreenMovieSession* m_owner;
  };

  void Run(LThread* thread);
  bool Ask(Request request);
  void Carry(Request request);
  void MoveSound(bool keep);
  bool OpenFile();
  bool CloseFile();

  LVideoSourcePtr m_source;
  LSyncClockBase m_clock;  // the source's clock, for as long as it runs
  LSoundSource m_sound;
  int m_bitRate = 0;
  std::string m_path;
  std::string m_error;
  LVideoFileWriterPtr m_writer;
  LVideoSinkPtr m_videoSink;
  LSoundSink m_soundSink;
  std::vector<float> m_soundBuffer;

  std::mutex m_lock;
  std::condition_variable m_done;
  Request m_request = kNone;
  bool m_answer = false;

  std::atomic<bool> m_recording{false};
  bool m_paused = false;
  int64_t m_segmentStart = -1;  // capture time of the segment's first grab
  int64_t m_pastSegments = 0;
  std::atomic<int64_t> m_current{0};
  std::unique_ptr<Session> m_session;
};

class LScreenMovieCaptureThread : public LThread, public LCaptureThreadBase {
 public:
  LScreenMovieCaptureThread(const char* outputPath, const LVideoCaptureDevice& device, const char* soundMoniker,
                            LQueuedNotifyDataHandler* notify, LVideoRecorderBase* recorder, int sessionId,
                            int soundMode);
  ~LScreenMovieCaptureThread() override;

  bool IsRunning() override { return LThread::IsRunning(); }
  void Stop() override { StopThreadSoon(); }
  void WaitUntilStopped() override { Join(); }

 protected:
  void ThreadProc() override;

 private:
  std::string m_outputPath;
  LVideoCaptureDevice m_device;
  LStringLongTemplate<char> m_soundMoniker;
  LVideoRecorderBase* m_recorder;
  LVideoSourcePtr m_source;
  std::unique_ptr<LScreenMovieSession> m_session;
  LCaptureFrameRateStatistics m_statistics;
};

// Makes the recorder record screen monikers with the movie-file flag through
// LScreenMovieCaptureThread (the program does this once at start-up).
void LInstallScreenMovieCapture();
