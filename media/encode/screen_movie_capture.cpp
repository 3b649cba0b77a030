/*
 * Records the screen into an MP4 or MOV movie on two threads. LScreenMovieCaptureThread follows
 * the recorder's pause and stop requests and posts notices; the grab thread of LScreenMovieSession
 * loops in Run, reading frames, stamping them and passing them to the file writer along with the
 * sound. Start, pause, resume and stop only leave a request in m_request and wait on m_done. Run
 * carries it out between two grabs, so the writer and its sinks are used by the grab thread alone.
 * The recording ends before the session, and the session before its source.
 */
#include "media/encode/screen_movie_capture.h"

#include <sys/time.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "core/settings/settings.h"
#include "media/encode/output_format.h"
#include "media/sound/sound_convert.h"
#include "media/sound/sound_input_source.h"
#include "media/video/capture_moniker.h"
#include "media/video/recorder_helper.h"
#include "media/video/screen_capture.h"
#include "media/video/video_recorder.h"

namespace {

struct RateRow {
  double pixels;
  double rate;
};
// Pixel counts must rise from row to row, since LScreenMovieBitRate divides by their difference.
// The zero row lets pictures under 230400 pixels be interpolated too.
constexpr RateRow kRates[] = {{0, 0},          {230400, 1024},   {409920, 2560},  {921600, 5120},
                              {2073600, 8192}, {3686400, 16384}, {8294400, 35840}};
constexpr int kRateRows = int(sizeof kRates / sizeof kRates[0]);

// Cut to 32 bits, the count wraps about every 49.7 days, so only the difference of two readings is
// of use.
uint32_t WallClockMs() {
  timeval tv;
  gettimeofday(&tv, nullptr);
  return uint32_t(uint64_t(tv.tv_sec) * 1000u + uint64_t(tv.tv_usec) / 1000u);
}

// Ignores case, so "A.MP4" ends with ".mp4". The length test keeps the pointer from starting
// before the text.
bool EndsWith(const std::string& text, const char* suffix) {
  const size_t n = strlen(suffix);
  return text.size() >= n && strcasecmp(text.c_str() + text.size() - n, suffix) == 0;
}

}  // namespace

// Interpolates between the two rows around the scaled picture's pixel count. 1600 x 900 at scale 1
// is 1440000 pixels, 0.45 of the way from 921600 to 2073600: 5120 + 0.45 x 3072 = 6502.4, raised
// to 6503. Quality 1 halves that to 3251.
int LScreenMovieBitRate(int width, int height, double scale, int quality) {
  const double pixels = double(int(width * scale)) * double(int(height * scale));
  // The search stops at the last row, so pictures above 8294400 pixels continue the line through
  // the last two rows.
  int row = 1;
  while (row < kRateRows - 1 && kRates[row].pixels < pixels) ++row;
  const RateRow& a = kRates[row - 1];
  const RateRow& b = kRates[row];
  const int rate = int(std::ceil(a.rate + (b.rate - a.rate) * (pixels - a.pixels) / (b.pixels - a.pixels)));
  static const double kScales[] = {0.25, 0.5, 0.75, 1.0, 1.5};
  // A quality outside 0 to 4 is taken as the bitrate itself: 6000 answers 6000.
  if (quality >= 0 && quality <= 4) return int(rate * kScales[quality]);
  return quality;
}

// ---- session ----

LScreenMovieSession::LScreenMovieSession(const LVideoSourcePtr& source, double scale, const char* soundDevice,
                                         int quality)
    : m_source(source) {
  // On this return, or when the source does not start, m_session stays null and every request is
  // refused.
  if (m_source.HasError()) return;
  const LVideoFormat& format = m_source.GetFormat();
  // The source delivers the scaled size already: the rate is that of the
  // capture rectangle times the scale.
  m_bitRate = LScreenMovieBitRate(int(format.GetWidth() / scale), int(format.GetHeight() / scale), scale, quality);
  if (soundDevice && *soundDevice) {
    // Only the named device; without it the movie has no sound.
    LSoundSource sound = LCreateSoundInputSource(soundDevice);
    if (sound->GetError() == LSoundErrorNone) m_sound = sound;
  }
  m_clock.Reset();
  if (!m_source.Start(&m_clock)) return;
  m_session = std::make_unique<Session>(this);
  m_session->Start(LThreadPriorityNormal);
}

// The order matters: the stop needs a running grab thread to close the file, and that thread reads
// from the source.
LScreenMovieSession::~LScreenMovieSession() {
  StopRecording();
  m_session.reset();
  m_source.Stop();
}

// Hands a request to the grab thread and blocks until it is carried out or that thread has ended.
// There is one request slot, so callers must not overlap. m_answer counts only if the request was
// carried out.
bool LScreenMovieSession::Ask(Request request) {
  if (!m_session) return false;
  std::unique_lock<std::mutex> lock(m_lock);
  m_request = request;
  // The session carries the request out at its next grab (or at its end).
  m_done.wait(lock, [&] { return m_request == kNone || !m_session->IsRunning(); });
  const bool carried = m_request == kNone;
  m_request = kNone;
  return carried && m_answer;
}

bool LScreenMovieSession::StartRecording(const char* path) {
  if (!m_session || !m_session->IsRunning() || !path || !*path || m_recording) return false;
  // Set before Ask, whose lock makes the new path visible to the grab thread.
  m_path = path;
  return Ask(kStart);
}

void LScreenMovieSession::PauseRecording() {
  if (m_recording && !m_paused) Ask(kPause);
}

void LScreenMovieSession::ResumeRecording() {
  if (m_recording && m_paused) Ask(kResume);
}

// False means either that nothing was being recorded or that the file did not close properly;
// callers tell these apart by asking IsRecording first.
bool LScreenMovieSession::StopRecording() {
  if (!m_recording) return false;
  return Ask(kStop);
}

bool LScreenMovieSession::OpenFile() {
  VideoOutputSettings settings;
  // Any ending other than .mp4 makes a MOV file.
  settings.SetFormat(EndsWith(m_path, ".mp4") ? kLOutputFormatMP4 : kLOutputFormatMOV, "");
  settings.videoCodec = kLCodecH264;
  settings.audioCodec = kLCodecAAC;
  settings.realTime = true;
  // Makes the computed bitrate decide, not a quality scale.
  settings.videoRate.useQualityScale = false;
  settings.videoRate.bitrate = m_bitRate;
  m_writer = LVideoFileWriterPtr(new LVideoFileWriter(settings, false, m_path.c_str()));
  m_videoSink = CreateWriterVideoSink(m_writer, m_source.GetFormat());
  if (m_sound.Get() && m_sound->GetError() == LSoundErrorNone)
    m_soundSink = CreateWriterSoundSink(m_writer, m_sound->GetSampleRate(), m_sound->GetChannels());
  if (m_videoSink.HasError() || !m_writer->WriteHeader()) {
    // The text is copied before the writer that holds it is let go.
    m_error = m_writer->GetErrorText();
    m_videoSink = LVideoSinkPtr(kVideoErrorCannotDeliver);
    m_soundSink.Reset();
    m_writer.Reset();
    return false;
  }
  return true;
}

bool LScreenMovieSession::CloseFile() {
  if (!m_writer.Get()) return false;
  const double rate = m_videoSink.GetFormat().GetFrameRate();
  // The last picture is given one frame of time: 33 ms at 30 fps, 17 ms at 60, and 33 ms when the
  // rate is unknown.
  m_videoSink.SetEndTime(m_current.load() + (rate > 0 ? int64_t(1000.0 / rate + 0.5) : 33));
  // Both sinks are let go before the writer is closed.
  m_videoSink = LVideoSinkPtr(kVideoErrorCannotDeliver);
  m_soundSink.Reset();
  const bool closed = m_writer->Close();
  if (!closed) m_error = m_writer->GetErrorText();
  m_writer.Reset();
  return closed;
}

void LScreenMovieSession::MoveSound(bool keep) {
  if (!m_sound.Get() || m_sound->GetError() != LSoundErrorNone) return;
  if (!keep || m_soundSink->IsRefusing()) {
    // Paused or not recording: what arrives is dropped.
    m_sound->SetPosition(m_sound->GetLength());
    return;
  }
  const int channels = m_sound->GetChannels();
  m_soundBuffer.resize(size_t(2048) * channels);
  // The amount is measured once, so the loop ends even while sound keeps arriving; the rest waits
  // for the next pass. 5000 ready frames go as 2048, 2048 and 904.
  for (int64_t ready = m_sound->GetLength() - m_sound->GetPosition(); ready > 0;) {
    const int64_t n = std::min<int64_t>(ready, 2048);
    m_sound->Read(m_soundBuffer.data(), n);
    m_soundSink->Write(m_soundBuffer.data(), n);
    ready -= n;
  }
}

// Runs on the grab thread with m_lock held. Each case but kNone sets m_answer, which Ask returns.
void LScreenMovieSession::Carry(Request request) {
  switch (request) {
    case kStart:
      m_answer = OpenFile();
      m_recording = m_answer;
      m_paused = false;
      // -1 makes the next recorded frame the origin of the segment, so the movie starts at time 0
      // however long the file took to open.
      m_segmentStart = -1;
      m_pastSegments = 0;
      m_current = 0;
      // Skips the sound that arrived before the start, so that it does not run behind the picture.
      if (m_sound.Get() && m_sound->GetError() == LSoundErrorNone) m_sound->SetPosition(m_sound->GetLength());
      break;
    case kResume:
      m_paused = false;
      // The pause leaves no gap: stopped at 2000 ms at 30 fps, the next segment begins at 2033 ms.
      // The minimum of 1 ms keeps the times rising at very high rates.
      m_segmentStart = -1;
      // The next segment starts one frame after the last one recorded.
      m_pastSegments =
          m_current.load() + std::max<int64_t>(int64_t(1000.0 / std::max(1.0, m_source.GetFormat().GetFrameRate())), 1);
      m_answer = true;
      break;
    case kPause:
      m_paused = true;
      m_answer = true;
      break;
    case kStop:
      m_answer = CloseFile();
      m_recording = false;
      break;
    case kNone:
      break;
  }
}

// The grab loop. Requests are taken after the read and before the write, so a start can use the
// frame just grabbed, while a pause or stop leaves it out.
void LScreenMovieSession::Run(LThread* thread) {
  const double rate = std::max(1.0, m_source.GetFormat().GetFrameRate());
  const double interval = 1000.0 / rate;
  LSyncClockBase clock;
  clock.Reset();
  int64_t grabs = 0;
  while (!thread->IsToStop()) {
    LVideoFrame frame;
    const bool grabbed = m_source.ReadFrame(thread, frame, 1000);
    const int64_t now = clock.GetElapsed();
    {
      std::lock_guard<std::mutex> lock(m_lock);
      if (m_request != kNone) {
        Carry(m_request);
        m_request = kNone;
        m_done.notify_all();
      }
    }
    const bool recording = m_recording && !m_paused;
    if (grabbed && recording) {
      if (m_segmentStart < 0) m_segmentStart = now;
      // The time recorded before this segment plus the time since its first frame; paused time is
      // in neither.
      const int64_t position = m_pastSegments + (now - m_segmentStart);
      frame.SetTime(position);
      if (!m_videoSink.WriteFrame(frame)) {
        m_error = m_writer.Get() ? m_writer->GetErrorText() : "";
      } else {
        // Moves only for written frames, so pauses and the end time build on the last picture in
        // the file.
        m_current = position;
      }
    }
    // Done even when no frame came, so the sound keeps flowing or, while paused, being dropped.
    MoveSound(recording);
    // The next grab at its place on the rate's grid.
    ++grabs;
    // Computed from the count, not by adding up waits, so rounding does not pile up: grab 3 at 30
    // fps is due at 100 ms. A delay up to a second is caught up without waiting; a longer one
    // moves the count to the present.
    const int64_t next = int64_t(double(grabs) * interval);
    const int64_t wait = next - clock.GetElapsed();
    if (wait > 0)
      thread->ProcessWait(unsigned(wait));
    else if (wait < -1000)
      grabs = int64_t(double(clock.GetElapsed()) / interval);
  }
  // A request that came at the end is carried out here.
  std::lock_guard<std::mutex> lock(m_lock);
  if (m_request != kNone) {
    Carry(m_request);
    m_request = kNone;
  }
  // A recording nobody stopped is still closed properly when the thread ends.
  if (m_recording) Carry(kStop);
  m_done.notify_all();
}

// ---- capture thread ----

LScreenMovieCaptureThread::LScreenMovieCaptureThread(const char* outputPath, const LVideoCaptureDevice& device,
                                                     const char* soundMoniker, LQueuedNotifyDataHandler* notify,
                                                     LVideoRecorderBase* recorder, int sessionId, int soundMode)
    : LThread("screen movie capture"),
      LCaptureThreadBase(notify, sessionId, soundMode),
      m_outputPath(outputPath ? outputPath : ""),
      m_device(device),
      m_soundMoniker(soundMoniker ? soundMoniker : ""),
      m_recorder(recorder) {
  // Without a screen source the thread is never started and m_session stays null.
  LScreenCaptureCG* screen = CreateScreenCaptureSource(device.moniker.GetText());
  if (!screen) return;
  m_source = LVideoSourcePtr(screen);
  LMacScreenCaptureFlags flags;
  LRectangle capture;
  screen->GetGrabParams(flags, capture);
  const int captureHeight = capture.bottom - capture.top;
  // Delivered height over captured height: 2160 lines delivered as 1080 give 0.5.
  const double scale = captureHeight > 0 ? double(m_source.GetFormat().GetHeight()) / captureHeight : 1.0;
  const int quality = LUserSettingGetInt("LAVCaptureScreen", "LAVQuality", 3);
  m_session = std::make_unique<LScreenMovieSession>(m_source, scale, m_soundMoniker.GetText(), quality);
  // Started last, because ThreadProc uses m_session without testing it.
  Start(LThreadPriorityNormal);
}

LScreenMovieCaptureThread::~LScreenMovieCaptureThread() {
  // ThreadProc must have returned before the session and source it uses are let go.
  StopAndWait();
  m_session.reset();
  m_source.SetNull();
}

void LScreenMovieCaptureThread::ThreadProc() {
  const long session = m_sessionId;
  m_notify.NotifyData(kCaptureNotifyOpening, session);
  // Effects may register on the source through the chain; no frame is
  // pulled from it.
  LVideoSourcePtr chain = m_recorder->BuildVideoChain(m_source);
  // After a failed start the loop still runs until the stop, so the ended notice comes last in
  // either case.
  if (!m_session->StartRecording(m_outputPath.c_str())) {
    const std::string& error = m_session->GetErrorText();
    // The size counts the terminating zero, so the receiver gets a complete C string.
    if (!error.empty()) m_notify.NotifyData(kCaptureNotifyErrorText, error.c_str(), error.size() + 1);
    m_notify.NotifyData(kCaptureNotifySinkFailed, session);
  }
  int64_t last = 0;
  while (!IsToStop()) {
    const int pause = m_pauseState.load();
    if (pause == kCaptureResumeRequested) {
      m_session->ResumeRecording();
      m_notify.NotifyData(kCaptureNotifyOpening, session);
      m_pauseState = kCapturePauseRunning;
    } else if (pause == kCapturePauseRequested) {
      if (TakePauseRequest()) m_session->PauseRecording();
    }
    const int64_t position = m_session->GetCurrentPosition();
    // The position stands still during a pause, so no time or frame rate notices are sent then.
    if (position > last) {
      last = position;
      m_notify.NotifyData(kCaptureNotifyRecordingTime, long(position));
      int fps = 0;
      if (m_statistics.Count(WallClockMs(), &fps)) m_notify.NotifyData(kCaptureNotifyFrameRate, fps);
    }
    // The passes follow the grabs closely without spinning.
    ProcessWait(5);
  }
  // IsRecording is asked first, so a start that already failed is not reported a second time.
  if (m_session->IsRecording() && !m_session->StopRecording()) {
    const std::string& error = m_session->GetErrorText();
    if (!error.empty()) m_notify.NotifyData(kCaptureNotifyErrorText, error.c_str(), error.size() + 1);
    m_notify.NotifyData(kCaptureNotifySinkFailed, session);
  }
  chain.SetNull();
  m_notify.NotifyData(kCaptureNotifyEnded, session);
}

namespace {

LCaptureThreadBase* MakeScreenMovieThread(const char* outputPath, const LVideoCaptureDevice& device,
                                          const char* soundMoniker, LQueuedNotifyDataHandler* notify,
                                          LVideoRecorderBase* recorder, int sessionId, int soundMode) {
  return new LScreenMovieCaptureThread(outputPath, device, soundMoniker, notify, recorder, sessionId, soundMode);
}

}  // namespace

// Makes the recorder build its screen-to-file threads here.
void LInstallScreenMovieCapture() { MovraVideoRecorder::SetScreenToFileFactory(MakeScreenMovieThread); }
