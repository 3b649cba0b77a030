// MovraVideoRecorder: the main window's door to a capture. It keeps the
// chosen video device and sound moniker and the preview, owns the one
// capture thread and answers that thread's requests for the processing
// chain, the sinks and the preview with the help of its helper.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

#include "core/base/string_long.h"
#include "media/video/capture_moniker.h"
#include "media/video/capture_thread.h"
#include "media/video/recorder_helper.h"
#include "media/video/started_capture.h"

// Where the live preview shows: it gives the basic preview sink for frames
// of a format (the display control's frame sink, or a window's).
class LVideoPreviewTarget {
 public:
  virtual ~LVideoPreviewTarget() = default;
  virtual LVideoSinkPtr CreatePreviewSink(const LVideoFormat& format) = 0;
};

class MovraVideoRecorder : public LVideoRecorderBase {
 public:
  MovraVideoRecorder() = default;
  // Stops the capture (waiting for its thread's end).
  ~MovraVideoRecorder() override;
  MovraVideoRecorder(const MovraVideoRecorder&) = delete;
  MovraVideoRecorder& operator=(const MovraVideoRecorder&) = delete;

  // Set-up, on the main thread before a capture starts.
  void SetHelpers(LQueuedNotifyDataHandler* notify, LVideoRecorderHelper* helper) {
    m_notify = notify;
    m_helper = helper;
  }
  void SetPreviewWindow(LVideoPreviewTarget* preview) { m_preview = preview; }
  void SetDevices(const LVideoCaptureDevice& videoDevice, const char* soundMoniker);
  const LVideoCaptureDevice& GetVideoDevice() const { return m_videoDevice; }
  void SetOutputFile(const char* path);
  const char* GetOutputFile() const { return m_outputPath; }

  // A capture started ahead of the next recording: StartRecording hands it
  // to the capture thread, which takes it over when it grabs what the
  // devices name; any other start ends it.
  void SetStartedCapture(std::unique_ptr<LStartedCapture> started);

  // Nothing happens while a capture runs.
  void StartPreview(int sessionId, int soundMode);
  void StartRecording(bool previewWhileRecording, int sessionId, int soundMode);
  void Pause();
  void Resume();
  void SoundOn();
  void SoundOff();
  // Flips bit index of the sound mode; capture threads have no per-input
  // switch, so only the mask changes.
  void ToggleSoundInput(int index);
  // The recorded time (ms) the running recording may reach (0: none); see
  // LCaptureThreadBase::SetTimeLimit.
  void SetTimeLimit(int64_t ms) {
    if (m_thread) m_thread->SetTimeLimit(ms);
  }
  // Deletes the capture thread: it is told to stop and waited for.
  void StopCapture();
  // Tells the capture thread to stop without waiting: it finishes its files
  // on its own thread and IsRunning turns false once it has ended.
  void RequestStop();

  bool IsRunning() const;
  bool IsPaused() const;
  bool IsRecording() const;
  int GetSoundMode() const { return m_soundMode; }
  LCaptureThreadBase* GetThread() const { return m_thread.get(); }
  // Counts the captures started: a wait for one capture's end tells from it
  // whether a later start has replaced that capture.
  uint32_t GetCaptureCount() const { return m_captureCount; }
  // How long the last recording written lasts (ms), once its capture thread
  // finished the file; 0 before, and when its empty file was removed.
  int64_t GetRecordedLength() const { return m_recordedLength.load(); }

  // The capture thread of a screen moniker that asks for the movie-file
  // path (made by the encoding layer, which installs it); without one such
  // monikers are captured frame by frame.
  using ScreenToFileFactory = LCaptureThreadBase* (*)(const char* outputPath, const LVideoCaptureDevice& device,
                                                      const char* soundMoniker, LQueuedNotifyDataHandler* notify,
                                                      LVideoRecorderBase* recorder, int sessionId, int soundMode);
  static void SetScreenToFileFactory(ScreenToFileFactory factory) { s_screenToFileFactory = factory; }

  // What the capture thread asks.
  LVideoSourcePtr BuildVideoChain(const LVideoSourcePtr& source) override;
  LSoundSource FilterRecordingSound(const LSoundSource& sound) override;
  bool CreateSink(LProcessInterface* owner, const LVideoFormat& sourceFormat, int sampleRate, uint8_t channels,
                  LVideoSinkPtr* videoSink, LSoundSink* soundSink) override;
  LVideoSinkPtr CreateDisplaySink(const LVideoSinkPtr& sink) override { return sink; }
  LVideoSinkBase* CreateDisplayNode(const LVideoSinkPtr& recordingSink) override;
  // A recording's file without a single picture (stopped before the first
  // was captured) is removed rather than left unreadable, and the log says so.
  void EndOutput(int64_t lengthMs) override;

 private:
  void CreateCaptureThread(int sessionId);

  LQueuedNotifyDataHandler* m_notify = nullptr;
  LVideoRecorderHelper* m_helper = nullptr;
  LVideoCaptureDevice m_videoDevice;
  LStringLongTemplate<char> m_soundMoniker;
  bool m_recording = false;
  std::unique_ptr<LCaptureThreadBase> m_thread;
  uint32_t m_captureCount = 0;
  std::unique_ptr<LStartedCapture> m_started;
  int m_soundMode = kCaptureSoundOn;
  bool m_previewWhileRecording = true;
  LVideoPreviewTarget* m_preview = nullptr;
  char m_outputPath[260] = {};
  std::atomic<int64_t> m_recordedLength{0};
  static ScreenToFileFactory s_screenToFileFactory;
};
