/*
 * Captures a webcam into a file of its own while the main recording runs. LoadDevices chooses
 * camera and sound, StartRecording opens a session, and the capture thread then calls back into
 * BuildVideoChain and CreateRecordingSink, which take the remaining stages from the host.
 * Notifications return through EvQueuedNotifyData, which ends the session or moves a finished
 * snapshot. The output path has to be set before the start, because the chain is built with it,
 * and StopRecording clears it. The snapshot sink is shared between threads under m_snapshotLock.
 */
#include "app/main/webcam_recorder.h"

#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "app/effects/webcam_overlay.h"
#include "app/options/app_settings.h"
#include "app/snapshot/snapshot_sink.h"
#include "core/files/file.h"
#include "core/settings/settings.h"
#include "media/sound/sound_selection.h"
#include "media/video/capture_thread.h"

namespace {

const char* FileNamePart(const char* path) {
  const char* slash = strrchr(path, '/');
  return slash ? slash + 1 : path;
}

// An empty path clears the member.
void CopyPath(char out[260], const char* path) { snprintf(out, 260, "%s", path ? path : ""); }

}  // namespace

bool MakeWebcamSiblingPath(const char* path, char out[260]) {
  const char* slash = strrchr(path, '/');
  const char* dot = strrchr(path, '.');
  // A dot counts only after the last slash, so "/a.b/clip" becomes "/a.b/clip-webcam" and not
  // "/a-webcam.b/clip".
  const size_t stem = dot && (!slash || dot > slash) ? size_t(dot - path) : strlen(path);
  const int n = snprintf(out, 260, "%.*s-webcam%s", int(stem), path, path + stem);
  // snprintf returns the length it needed: 259 characters fit with their NUL, 260 do not. A cut
  // name is emptied so that it cannot name some other file.
  if (n < 0 || n >= 260) {
    out[0] = 0;
    return false;
  }
  return true;
}

WebcamOverlayRecorder::WebcamOverlayRecorder(LFlipEffectSettings* flip, LChromaKeyHelper* chromaKey)
    : m_flip(flip), m_chromaKey(chromaKey) {
  m_recorder.SetHelpers(this, this);
}

WebcamOverlayRecorder::~WebcamOverlayRecorder() {
  // The capture ends before the members go, since its thread calls back into this object.
  m_recorder.StopCapture();
  QueuedNotifyDataHandlerDestroy();
}

void WebcamSplitMainSound(char sound[260]) {
  const LSoundCaptureDevice device(sound);
  if (!device.IsSet()) return;
  if (device.IsMixer()) {
    LSoundMixerSelection selection;
    selection.ParseText(device.GetMoniker());
    // A mixer left with one entry is formatted as that plain moniker: "LAudioMixer 2 19
    // TonvexarUpperFilter 3 Mic" becomes "TonvexarUpperFilter".
    selection.SetFlag(LSoundMixerSelection::kDevice, false);
    snprintf(sound, 260, "%s", selection.Format());
  } else if (!device.IsSystemOutput() && !device.IsSpeakers() && !device.IsMouseClicks()) {
    sound[0] = 0;
  }
}

void WebcamOverlayRecorder::LoadDevices() {
  LVideoCaptureDevice device;
  SettingsGetFormatAndAspectRatio(&device, "Settings", "Webcam");
  // A stored camera that cannot be opened is replaced only by one that can; otherwise the stored
  // choice stays.
  if (!device.moniker.GetText()[0] || !device.CanOpen()) {
    LVideoCaptureDevice first;
    LGetFirstCaptureDeviceName(&first, 1);
    if (first.moniker.GetText()[0] && first.CanOpen()) {
      device.moniker = first.moniker.GetText();
      (void)LUserSettingSetString("Settings", "Webcam", device.moniker.GetText());  // kept for this run either way
    }
  }
  LSoundMixerSelection sound;
  sound.Parse("Settings", "SoundMoniker");
  // These three are what WebcamSplitMainSound leaves to the main recording, so neither file
  // repeats the other's sound.
  sound.SetFlag(LSoundMixerSelection::kSystemOutput, false);
  sound.SetFlag(LSoundMixerSelection::kSpeakers, false);
  sound.SetFlag(LSoundMixerSelection::kMouseClicks, false);
  m_recorder.SetDevices(device, sound.Format());
}

void WebcamOverlayRecorder::SetOutputPath(const char* path) { CopyPath(m_outputPath, path); }

void WebcamOverlayRecorder::SetSnapshotPath(const char* path) { CopyPath(m_snapshotPath, path); }

void WebcamOverlayRecorder::StartRecording() {
  m_sessionId = uint32_t(m_sessions.AddSession(m_recorder.GetVideoDevice().moniker.GetText()));
  char text[16] = {};
  // Sound is off only when the stored text begins with '0'; a missing or empty setting records it.
  const bool sound = !(_LUserSettingGetString("Settings", "CaptureSound", "", text) && text[0] == '0');
  m_recorder.StartRecording(false, int(m_sessionId), sound ? kCaptureSoundOn : 0);
}

void WebcamOverlayRecorder::PauseRecording() {
  if (m_recorder.IsRunning()) m_recorder.Pause();
}

void WebcamOverlayRecorder::ResumeRecording() {
  if (m_recorder.IsRunning()) m_recorder.Resume();
}

void WebcamOverlayRecorder::StopRecording() {
  // This stays outside m_snapshotLock: CreateRecordingSink takes that lock on the capture thread,
  // and waiting for the thread with it held could deadlock.
  m_recorder.StopCapture();
  {
    // The snapshot sink holds the encoder chain: released here, a file the
    // capture could not complete is completed now, not at the next start.
    std::lock_guard<std::mutex> lock(m_snapshotLock);
    m_snapshotHandle = LVideoSinkPtr();
    m_snapshotSink = nullptr;
  }
  m_sessions.RemoveSession(int(m_sessionId));
  // Id 0 means no session, so stop and failure notifications that arrive late are ignored.
  m_sessionId = 0;
  m_outputPath[0] = 0;
  m_snapshotPath[0] = 0;
}

bool WebcamOverlayRecorder::HasSnapshotSink() {
  std::lock_guard<std::mutex> lock(m_snapshotLock);
  // Only this recorder's handle left: the capture that wrote into it ended.
  return m_snapshotSink != nullptr && m_snapshotSink->GetRefCount() >= 2 && m_recorder.IsRunning();
}

void WebcamOverlayRecorder::RequestSnapshot(const char* path) {
  std::lock_guard<std::mutex> lock(m_snapshotLock);
  if (m_snapshotSink) m_snapshotSink->RequestSnapshot(path);
}

void WebcamOverlayRecorder::MoveSnapshot(const char* savedPath) {
  if (!savedPath || !savedPath[0] || !m_snapshotPath[0]) return;
  if (LFileExists(m_snapshotPath) && SettingsReadFlagDefaultOff("Settings", "SnapshotOverwrite") && m_host &&
      !m_host->AskOverwriteSnapshot(FileNamePart(m_snapshotPath)))
    return;
  // If the copy fails, the temporary file is kept and nothing is reported. Copying also works
  // across file systems, where a rename would fail.
  if (!LFile::CopyFile(savedPath, m_snapshotPath)) return;
  unlink(savedPath);
  if (m_host) m_host->ReportSavedFile(m_snapshotPath);
}

// Each stage wraps the one before it, so the key sees flipped pictures and the host's part sees
// keyed ones.
LVideoSourcePtr WebcamOverlayRecorder::BuildVideoChain(const LVideoSourcePtr& source) {
  LVideoSourcePtr chain(new WebcamFlipSource(source, m_flip));
  chain = LVideoSourcePtr(new WebcamChromaKeySource(chain, m_chromaKey));
  if (m_host) chain = m_host->BuildWebcamOverlayChain(chain, m_outputPath, m_mainIsLive);
  return chain;
}

bool WebcamOverlayRecorder::CreateRecordingSink(LProcessInterface* owner, const LVideoFormat& sourceFormat,
                                                int sampleRate, uint8_t channels, LVideoSinkPtr* videoSink,
                                                LSoundSink* soundSink) {
  if (!m_host) return false;
  LVideoSinkPtr encoder;
  const bool made =
      m_host->CreateEncoderChain(owner, sourceFormat, sampleRate, channels, &encoder, soundSink, m_outputPath);
  // The encoder is wrapped even when the host reports failure, so videoSink is filled whenever
  // there is a host. The raw pointer is valid only while m_snapshotHandle holds the sink.
  auto* snapshot = new LVideoSnapshotSinkToFile(encoder, this, &m_paused);
  LVideoSinkPtr handle(snapshot);
  {
    std::lock_guard<std::mutex> lock(m_snapshotLock);
    m_snapshotHandle = handle;
    m_snapshotSink = snapshot;
  }
  *videoSink = handle;
  return made;
}

void WebcamOverlayRecorder::EvQueuedNotifyData(unsigned int code, const void* data, unsigned long length) {
  switch (code) {
    case kCaptureNotifyInputStopped:
    case kCaptureNotifySinkFailed:
      // For these codes length carries the session id, not a size: a stop from session 3 must not
      // end session 4.
      if (length == m_sessionId && m_sessionId != 0) StopRecording();
      break;
    case kCaptureNotifyWriteFailed:
      // It carries no session: only a running recording is ended.
      if (m_sessionId != 0) StopRecording();
      break;
    case kCaptureNotifyFramesDropped:
      if (m_host) m_host->OnWebcamCaptureNotify(code, data, length);
      break;
    case kSnapshotSavedNotify: {
      char saved[260] = {};
      // Here length is a byte count; it bounds the copy, so the text needs no NUL.
      if (data && length > 0) snprintf(saved, sizeof(saved), "%.*s", int(length), static_cast<const char*>(data));
      MoveSnapshot(saved);
      break;
    }
    default:
      break;
  }
}
