// WebcamOverlayRecorder: the second recorder of a recording whose webcam is
// written into a file of its own beside the main one ("-webcam"). It owns
// the webcam's recorder, builds its chain (flip, chroma key, then the main
// window's part), wraps its encoder chain in a snapshot sink, ends its
// recording on the capture's failures and moves webcam snapshots into place.
#pragma once

#include <atomic>
#include <cstdint>

#include "app/effects/chroma_key.h"
#include "app/effects/color_effect_chain.h"
#include "app/main/recorder_sessions.h"
#include "core/threads/queued_notify.h"
#include "media/video/video_recorder.h"

// The main recording's sound moniker when the webcam is recorded into a
// file of its own, whose recorder takes the input device: a plain input
// device is dropped (empty), a mixer keeps its other entries without its
// device entry; the computer's sound, the speakers and the mouse clicks
// alone stay. sound holds at most 259 bytes and a NUL.
void WebcamSplitMainSound(char sound[260]);

class LVideoSnapshotSinkToFile;

// folder/name.ext as folder/name-webcam.ext, the name of the webcam's file
// beside a recording or snapshot; false when it does not fit 260 bytes.
bool MakeWebcamSiblingPath(const char* path, char out[260]);

// What the recorder asks of the main window.
class WebcamRecorderHost {
 public:
  virtual ~WebcamRecorderHost() = default;
  // Capture thread: the main window's part of the webcam chain, and the
  // encoder chain of a file.
  virtual LVideoSourcePtr BuildWebcamOverlayChain(const LVideoSourcePtr& chain, const char* path, bool mainIsLive) = 0;
  virtual bool CreateEncoderChain(LProcessInterface* owner, const LVideoFormat& format, int sampleRate,
                                  uint8_t channels, LVideoSinkPtr* videoOut, LSoundSink* soundOut,
                                  const char* path) = 0;
  // Main thread: a notification of the webcam's capture for the window
  // (frames dropped), the overwrite question for a snapshot file name
  // (true: overwrite) and a file saved.
  virtual void OnWebcamCaptureNotify(unsigned code, const void* data, unsigned long length) = 0;
  virtual bool AskOverwriteSnapshot(const char* fileName) = 0;
  virtual void ReportSavedFile(const char* path) = 0;
};

class WebcamOverlayRecorder : public LVideoRecorderHelper, public LQueuedNotifyDataHandler {
 public:
  WebcamOverlayRecorder(LFlipEffectSettings* flip, LChromaKeyHelper* chromaKey);
  ~WebcamOverlayRecorder() override;
  WebcamOverlayRecorder(const WebcamOverlayRecorder&) = delete;
  WebcamOverlayRecorder& operator=(const WebcamOverlayRecorder&) = delete;

  void SetMainWindow(WebcamRecorderHost* host) { m_host = host; }
  // Whether the main capture is the screen or a network camera (main thread,
  // before a start).
  void SetMainIsLive(bool live) { m_mainIsLive = live; }

  // The camera of "Webcam" (else the first camera, then stored there) and
  // the device of "SoundMoniker" alone (no system output, speakers or mouse
  // clicks).
  void LoadDevices();
  void SetDevices(const LVideoCaptureDevice& device, const char* soundMoniker) {
    m_recorder.SetDevices(device, soundMoniker);
  }
  void SetOutputPath(const char* path);
  void SetSnapshotPath(const char* path);
  const char* GetOutputPath() const { return m_outputPath; }

  void StartRecording();
  void PauseRecording();
  void ResumeRecording();
  void SoundOn() { m_recorder.SoundOn(); }
  void SoundOff() { m_recorder.SoundOff(); }
  // Stops the capture (its file is completed on the way) and clears both
  // paths.
  void StopRecording();
  // Asks the capture to end without waiting (the stop progress dialog waits
  // for IsRunning to turn false); StopRecording then clears up.
  void RequestStop() { m_recorder.RequestStop(); }
  bool IsRunning() const { return m_recorder.IsRunning(); }
  bool IsRecording() const { return m_recorder.IsRecording(); }
  // The webcam's capture (for the stop progress dialog).
  MovraVideoRecorder& GetVideoRecorder() { return m_recorder; }
  uint32_t GetSessionId() const { return m_sessionId; }

  bool HasSnapshotSink();
  // The next webcam frame is saved to path; notification 540 then moves it
  // to the snapshot path.
  void RequestSnapshot(const char* path);
  // Main thread: the saved file goes to the snapshot path (asking before
  // it overwrites a file when "SnapshotOverwrite" is on).
  void MoveSnapshot(const char* savedPath);

  // The recorder's helper, on its capture thread.
  LVideoSourcePtr BuildVideoChain(const LVideoSourcePtr& source) override;
  bool CreateRecordingSink(LProcessInterface* owner, const LVideoFormat& sourceFormat, int sampleRate, uint8_t channels,
                           LVideoSinkPtr* videoSink, LSoundSink* soundSink) override;

  void EvQueuedNotifyData(unsigned int code, const void* data, unsigned long length) override;

 private:
  LFlipEffectSettings* m_flip;
  LChromaKeyHelper* m_chromaKey;
  LRecorderSessionManager m_sessions;
  uint32_t m_sessionId = 0;
  MovraVideoRecorder m_recorder;
  char m_outputPath[260] = {};
  char m_snapshotPath[260] = {};
  std::mutex m_snapshotLock;
  LVideoSinkPtr m_snapshotHandle;
  LVideoSnapshotSinkToFile* m_snapshotSink = nullptr;
  WebcamRecorderHost* m_host = nullptr;
  std::atomic<bool> m_mainIsLive{false};
  std::atomic<bool> m_paused{false};
};
