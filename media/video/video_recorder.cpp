/*
 * Starts, steers and ends one capture thread at a time and answers that thread's calls for its
 * chain, sinks and end of output. A start stores the mode flags first and then picks the thread
 * type from the device moniker and the recording flag. The thread gets a pointer to this recorder
 * and calls back into it, so the flags and the output path have to hold still until it has ended.
 * StopCapture waits for that end, while RequestStop only asks for it.
 */
#include "media/video/video_recorder.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "media/sound/ready_sound.h"
#include "media/video/device_capture_thread.h"
#include "media/video/record_display_node.h"

// The thread must be gone before the members it reaches through its recorder pointer are
// destroyed.
MovraVideoRecorder::~MovraVideoRecorder() { StopCapture(); }

void MovraVideoRecorder::SetDevices(const LVideoCaptureDevice& videoDevice, const char* soundMoniker) {
  m_videoDevice = videoDevice;
  // Sound monikers are at most 259 bytes.
  char moniker[260];
  snprintf(moniker, sizeof moniker, "%s", soundMoniker ? soundMoniker : "");
  m_soundMoniker = moniker;
}

void MovraVideoRecorder::SetOutputFile(const char* path) {
  // A longer path is cut to fit the buffer; null becomes an empty path, for which EndOutput
  // removes nothing.
  snprintf(m_outputPath, sizeof m_outputPath, "%s", path ? path : "");
}

void MovraVideoRecorder::SetStartedCapture(std::unique_ptr<LStartedCapture> started) {
  m_started = std::move(started);
}

void MovraVideoRecorder::StartPreview(int sessionId, int soundMode) {
  // Dropped before the running check, so a preview request ends the capture started ahead even
  // when no preview begins.
  m_started.reset();
  if (IsRunning()) return;
  m_soundMode = soundMode;
  m_recording = false;
  m_previewWhileRecording = true;
  CreateCaptureThread(sessionId);
}

void MovraVideoRecorder::StartRecording(bool previewWhileRecording, int sessionId, int soundMode) {
  if (IsRunning()) {
    m_started.reset();
    return;
  }
  m_soundMode = soundMode;
  m_previewWhileRecording = previewWhileRecording;
  // Set before the thread is made: CreateCaptureThread chooses by it, and the callbacks read it to
  // tell a recording from a preview.
  m_recording = true;
  CreateCaptureThread(sessionId);
}

void MovraVideoRecorder::CreateCaptureThread(int sessionId) {
  if (!m_notify || !m_helper) return;
  const char* moniker = m_videoDevice.moniker.GetText();
  std::unique_ptr<LCaptureThreadBase> thread;
  LScreenCaptureMonikerFields fields;
  // The fields are read only after a successful parse, which the order of the conditions ensures.
  // Without an installed factory, the screen is captured frame by frame below.
  if (m_recording && LParseScreenCaptureMoniker(moniker, &fields) && fields.toFile && s_screenToFileFactory) {
    // The fast path: the screen goes straight into a movie file, with a
    // sound input of its own.
    LReadyRecordingSound::End();
    thread.reset(s_screenToFileFactory(m_outputPath, m_videoDevice, m_soundMoniker.GetText(), m_notify, this,
                                       sessionId, m_soundMode));
  } else if (LMonikerIsScreen(moniker) || LMonikerIsIPCamera(moniker)) {
    // The sound kept open while the program waited ready is this capture's
    // when it records that sound (its thread takes it over).
    if (m_recording && (m_soundMode == kCaptureSoundMuted || !LReadyRecordingSound::IsKept(m_soundMoniker.GetText())))
      LReadyRecordingSound::End();
    // Only a recording hands over the capture started ahead; for a preview it stays here and is
    // ended by the reset at the bottom.
    thread.reset(new LFrameCaptureThread(m_videoDevice, m_soundMoniker.GetText(), m_notify, this, sessionId,
                                         m_soundMode, m_recording ? std::move(m_started) : nullptr));
  } else {
    // A camera recording takes the kept sound over the same way.
    const bool takeReady =
        m_recording && m_soundMode != kCaptureSoundMuted && LReadyRecordingSound::IsKept(m_soundMoniker.GetText());
    // A recording that will not use the kept sound closes it; a preview leaves it open for a later
    // recording.
    if (m_recording && !takeReady) LReadyRecordingSound::End();
    thread.reset(new LDeviceCaptureThread(m_videoDevice, m_soundMoniker.GetText(), m_notify, this, sessionId,
                                          m_soundMode, takeReady));
  }
  m_recordedLength = 0;
  // Also deletes an earlier thread that had ended by itself, since the start methods come this far
  // only when none is running.
  m_thread = std::move(thread);
  ++m_captureCount;
  m_started.reset();
}

MovraVideoRecorder::ScreenToFileFactory MovraVideoRecorder::s_screenToFileFactory = nullptr;

void MovraVideoRecorder::Pause() {
  if (m_thread) m_thread->RequestPause();
}

void MovraVideoRecorder::Resume() {
  if (m_thread) m_thread->Resume();
}

void MovraVideoRecorder::SoundOn() {
  // Without a thread the stored mode stays as it is; the next start sets it anyway.
  if (!m_thread) return;
  m_thread->SoundOn();
  m_soundMode = kCaptureSoundOn;
}

void MovraVideoRecorder::SoundOff() {
  if (!m_thread) return;
  m_thread->SoundOff();
  m_soundMode = kCaptureSoundMuted;
}

void MovraVideoRecorder::ToggleSoundInput(int index) {
  // Bit 30 is the highest that stays clear of the sign bit of a 32-bit int. A mask of 5 with index
  // 2 becomes 1.
  if (index < 0 || index > 30) return;
  m_soundMode ^= 1 << index;
}

void MovraVideoRecorder::StopCapture() {
  // The thread goes first because EndOutput, called from it, returns early once m_recording is
  // false: the length would stay 0 and an empty file would remain.
  m_thread.reset();
  m_recording = false;
}

void MovraVideoRecorder::RequestStop() {
  // m_thread and m_recording are left alone, so the thread can still finish its output as a
  // recording.
  if (m_thread) m_thread->Stop();
}

bool MovraVideoRecorder::IsRunning() const { return m_thread && m_thread->IsRunning(); }

// Every pause state other than kCapturePauseRunning counts as paused.
bool MovraVideoRecorder::IsPaused() const { return IsRunning() && m_thread->GetPauseState() != kCapturePauseRunning; }

// m_recording alone is not enough: it stays true after a recording's thread has ended by itself.
bool MovraVideoRecorder::IsRecording() const { return m_recording && IsRunning() && !IsPaused(); }

LVideoSourcePtr MovraVideoRecorder::BuildVideoChain(const LVideoSourcePtr& source) {
  return m_helper ? m_helper->BuildVideoChain(source) : source;
}

LSoundSource MovraVideoRecorder::FilterRecordingSound(const LSoundSource& sound) {
  return m_helper ? m_helper->FilterRecordingSound(sound) : sound;
}

bool MovraVideoRecorder::CreateSink(LProcessInterface* owner, const LVideoFormat& sourceFormat, int sampleRate,
                                    uint8_t channels, LVideoSinkPtr* videoSink, LSoundSink* soundSink) {
  if (!m_helper) return false;
  // A recording takes both sinks from the helper. A preview sets only the video sink, leaves
  // soundSink untouched and needs a preview target.
  if (m_recording)
    return m_helper->CreateRecordingSink(owner, sourceFormat, sampleRate, channels, videoSink, soundSink);
  if (!m_preview) return false;
  *videoSink = m_helper->CreateDisplaySink(m_preview->CreatePreviewSink(sourceFormat));
  return videoSink->IsOK();
}

void MovraVideoRecorder::EndOutput(int64_t lengthMs) {
  // (On the capture thread: the output path and the recording flag stay as
  // they are while it runs.)
  if (!m_recording) return;
  // Stored before the file is looked at, so GetRecordedLength is set whether or not the removal
  // works.
  m_recordedLength = lengthMs;
  if (lengthMs > 0 || !m_outputPath[0]) return;
  // ENOENT means there was no file to remove, which leaves the same result as a removal.
  if (unlink(m_outputPath) == 0 || errno == ENOENT)
    fprintf(stderr, "movra: the recording stopped before its first picture; its empty file is removed: %s\n",
            m_outputPath);
  else
    fprintf(stderr, "movra: the recording stopped before its first picture; its empty file cannot be removed: %s: %s\n",
            m_outputPath, strerror(errno));
}

LVideoSinkBase* MovraVideoRecorder::CreateDisplayNode(const LVideoSinkPtr& recordingSink) {
  // Null means no live picture beside the recording: for a preview, when it was not asked for, or
  // without a target. Otherwise the preview sink is made for the recording sink's format, which
  // may differ from the source's.
  if (!m_recording || !m_previewWhileRecording || !m_preview) return nullptr;
  return new LVideoSinkRecordAndDisplay(recordingSink, m_preview->CreatePreviewSink(recordingSink.GetFormat()),
                                        m_helper);
}
