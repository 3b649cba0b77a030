#include "media/video/capture_thread.h"

#include <sys/time.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "core/base/rational.h"
#include "core/threads/process_interface.h"
#include "media/sound/sound_convert.h"
#include "media/sound/sound_limiter.h"
#include "media/sound/ready_sound.h"
#include "media/sound/sound_moniker.h"
#include "media/video/capture_device_source.h"
#include "media/video/capture_placeholder.h"
#include "media/video/format_adapt.h"
#include "media/video/record_display_node.h"
#include "media/video/recorder_helper.h"
#include "media/video/started_capture.h"
#include "media/video/threaded_video_source.h"

namespace {

constexpr uint32_t kFrameWaitMs = 30000;
constexpr int64_t kSoundPieceFrames = 2048;
constexpr size_t kSoundBufferFloats = 16384;
constexpr double kRateEpsilon = 2.220446049250313e-16;
// Frames queued between the capture source and the writing side: at least
// six, and as many as fit in the memory budget up to two seconds at 30 a
// second, so that the capture, which starts before the encoder has opened,
// keeps the first second whole while the writing side catches up.
constexpr size_t kCaptureQueueFrames = 6;
constexpr size_t kCaptureQueueMaxFrames = 60;
constexpr uint64_t kCaptureQueueBytes = uint64_t(48) << 20;

// Wall-clock milliseconds as a 32-bit count.
uint32_t WallClockMs() {
  timeval tv;
  gettimeofday(&tv, nullptr);
  return uint32_t(uint64_t(tv.tv_sec) * 1000u + uint64_t(tv.tv_usec) / 1000u);
}

// value x (from num/den) rounded to nearest, halves away from zero.
int64_t RescaleNearest(int64_t value, int64_t mul, int64_t div) {
  if (div <= 0) return 0;
  const __int128 p = __int128(value) * mul;
  const __int128 half = div / 2;
  return int64_t(p >= 0 ? (p + half) / div : -((-p + half) / div));
}

// One frame interval of the rate in milliseconds, rounded; 33 for exactly 0
// and 0 for a rate within the double epsilon of 0.
int64_t FrameDurationMs(double rate) {
  if (rate == 0.0) return 33;
  if (std::fabs(rate) <= kRateEpsilon) return 0;
  return int64_t(std::floor(1000.0 / rate + 0.5));
}

// Length of the cross-fade that joins the sound before a pause to the sound
// after it, in milliseconds.
constexpr int kSpliceMs = 20;

// How long the end of a capture waits for a live source's last sound. The
// wait ends as soon as the sound up to the end is in; a loaded machine can
// hand it over late, and what does not come in time becomes silence.
constexpr uint32_t kDrainWaitMs = 1000;

}  // namespace

// ---- shared pieces ----

size_t LCaptureQueueFrames(const LVideoFormat& format) {
  const uint64_t frameBytes = uint64_t(std::max(format.GetWidth(), 1)) * uint64_t(std::max(format.GetHeight(), 1)) * 4;
  return std::clamp<size_t>(size_t(kCaptureQueueBytes / frameBytes), kCaptureQueueFrames, kCaptureQueueMaxFrames);
}

const char* LCaptureErrorText(uint8_t code) {
  if (code == kVideoErrorOutOfMemory)
    return "Memory limit reached.\n\rTry reducing the video source/output resolution or using another output format.";
  return "An error occurred during the recording, if the error persists try reducing the video source/output "
         "resolution or using another output format.";
}

int8_t LCaptureLevelOfPeak(float peak) {
  if (!(peak >= 4.467e-7f)) return -127;
  const double db = 20.0 * std::log10(double(peak));
  int v = int(peak >= 1.0f ? db + 0.5 : db - 0.5);
  v = std::clamp(v, -127, 127);
  return int8_t(v);
}

void LCaptureLevelRecord(const float* frames, int64_t count, int channels, uint8_t record[257]) {
  memset(record, 0, 257);
  channels = std::clamp(channels, 0, 256);
  record[0] = uint8_t(channels > 255 ? 255 : channels);
  for (int c = 0; c < channels && c < 256; ++c) {
    float peak = 0.0f;
    for (int64_t i = 0; i < count; ++i) peak = std::max(peak, std::fabs(frames[i * channels + c]));
    record[1 + c] = uint8_t(LCaptureLevelOfPeak(peak));
  }
}

bool LCaptureFrameRateStatistics::Count(uint32_t now, int* value) {
  bool ready = false;
  if (!m_started) {
    m_started = true;
    m_firstTick = m_secondStart = now;
    m_count = 0;
  }
  if (now - m_secondStart < 1000) {
    ++m_count;
  } else {
    unsigned v = unsigned(m_count);
    if (m_average != 0) v = (unsigned(m_count) * 900u + unsigned(m_average) * 100u) / 1000u;
    if (m_cap != 0 && unsigned(m_cap) < v) v = unsigned(m_cap);
    m_average = int(v);
    *value = m_average;
    ready = true;
    m_count = 1;
    m_secondStart = now;
  }
  ++m_framesWritten;
  return ready;
}

// ---- frame grid ----

LRational LCaptureFrameInterval(double rate) {
  LRational d = LRationalFromDouble(1.0 / rate, 1001000);
  if (d.denominator >= 65536) d = LRationalFromDouble(1.0 / (std::trunc(rate * 100.0) / 100.0), 1001000);
  if (d.numerator == 0 || d.denominator == 0) d = LRational{1, 30};
  return d;
}

int64_t LCaptureGridSlot(int64_t timeMs, const LRational& interval) {
  return RescaleNearest(timeMs, interval.denominator, int64_t(interval.numerator) * 1000);
}

int64_t LCaptureGridTime(int64_t slot, const LRational& interval) {
  const int64_t scaled = slot * interval.numerator * 1000;
  return scaled / interval.denominator + (scaled % interval.denominator > 0 ? 1 : 0);
}

// ---- resume offset node ----

LCaptureThreadVideoSource::LCaptureThreadVideoSource(const LVideoSourcePtr& upstream, const LVideoFormat& sinkFormat,
                                                     int64_t offsetMs)
    : LVideoSourceFilter(upstream), m_variableFrameRate(sinkFormat.IsVariableFrameRate()), m_offsetMs(offsetMs) {
  if (m_variableFrameRate) return;
  const LRational d = LCaptureFrameInterval(sinkFormat.GetFrameRate());
  m_num = d.numerator;
  m_den = d.denominator;
  m_offsetFrames = int32_t(RescaleNearest(offsetMs, m_den, int64_t(m_num) * 1000));
}

bool LCaptureThreadVideoSource::ReadFrame(LProcessInterface* owner, LVideoFrame& frame, uint32_t waitMs) {
  if (!ReadUpstream(owner, frame, waitMs)) return false;
  if (m_variableFrameRate) {
    frame.SetTime(frame.GetTime() + m_offsetMs);
    return true;
  }
  const int64_t n = RescaleNearest(frame.GetTime(), m_den, int64_t(m_num) * 1000);
  const int64_t scaled = (int64_t(m_offsetFrames) + n) * m_num * 1000;
  const int64_t time = scaled / m_den + (scaled % m_den != 0 ? 1 : 0);
  frame.SetTime(int64_t(int32_t(time)));
  return true;
}

// ---- frame capture thread ----

LFrameCaptureThread::LFrameCaptureThread(const LVideoCaptureDevice& videoDevice, const char* soundMoniker,
                                         LQueuedNotifyDataHandler* notify, LVideoRecorderBase* recorder, int sessionId,
                                         int soundMode, std::unique_ptr<LStartedCapture> started)
    : LThread("capture"),
      LCaptureThreadBase(notify, sessionId, soundMode),
      m_videoDevice(videoDevice),
      m_soundMoniker(soundMoniker ? soundMoniker : ""),
      m_recorder(recorder),
      m_started(std::move(started)) {
  m_resume.Reset();
  Start(LThreadPriorityNormal);
}

LFrameCaptureThread::~LFrameCaptureThread() {
  NoteStop();
  StopAndWait();
}

void LFrameCaptureThread::NoteStop() {
  if (m_stopAsked.load()) return;
  m_stopTick = LGetCaptureTickCount();
  m_stopAsked = true;
}

void LFrameCaptureThread::Resume() {
  if (CancelPauseRequest()) return;
  const int state = m_pauseState.load();
  if (state == kCapturePaused || state == kCaptureResumeRequested) {
    m_pauseState = kCaptureResumeRequested;
    m_resume.Signal();
  }
}

void LFrameCaptureThread::NotifyText(const char* text) {
  m_notify.NotifyData(kCaptureNotifyErrorText, text, static_cast<unsigned long>(strlen(text) + 1));
}

void LFrameCaptureThread::NotifySinkError() {
  const char* reason = m_sink->GetErrorText();
  NotifyText(reason && *reason ? reason : LCaptureErrorText(m_sink.GetError()));
}

void LFrameCaptureThread::SetError(const char* text) {
  if (text && *text) NotifyText(text);
}

bool LFrameCaptureThread::OpenSources() {
  m_source.SetNull();
  m_sound.Reset();
  m_mixer = LSoundMonikerIsMixer(m_soundMoniker.GetText());
  // The capture started ahead of the recording, at its first opening only:
  // its queue holds the pictures since it started.
  const std::unique_ptr<LStartedCapture> started = std::move(m_started);
  m_tookStarted = started && started->IsFor(m_videoDevice) && started->GetSource().IsOK();
  if (m_tookStarted) {
    m_source = started->GetSource();
    m_startedTick = started->GetStartTick();
    return true;
  }
  // The pictures only: the sound comes once the clock runs (OpenSound).
  LSoundSource none;
  return LOpenCaptureDeviceSource(this, m_videoDevice, "", &m_source, &none);
}

bool LFrameCaptureThread::OpenSound(uint32_t startTick) {
  m_sound.Reset();
  m_soundDelivering = false;
  const char* moniker = m_soundMoniker.GetText();
  if (!*moniker) return true;
  // Sound capture off at the start: no input is opened, and the track is
  // silence (SoundStep).
  if (m_soundOffAtStart) return true;
  bool failed = false;
  // The input kept open while the program waited ready: what it heard from
  // the clock's start on. Otherwise it opens now, and its first block is
  // placed by its coming (silence before it, said in the log).
  if (!LReadyRecordingSound::Take(moniker, startTick, &m_sound, &failed, &m_soundDelivering)) {
    m_sound = LOpenRecordingSound(moniker, &failed);
    m_soundDelivering = false;
  }
  if (failed) {
    m_sound.Reset();
    return false;
  }
  m_sound = m_recorder->FilterRecordingSound(m_sound);
  if (m_mixer && m_sound->GetError() == LSoundErrorNone) {
    LSoundSource limited;
    LSoundSourceLimitAmplitude(0.99997f).Apply(limited, m_sound);
    m_sound = limited;
  }
  return true;
}

bool LFrameCaptureThread::BuildChain(bool threaded) {
  m_chain = m_recorder->BuildVideoChain(m_source);
  // A queue of frames, thinned evenly when the writing side falls behind:
  // a busy spell of the encoder costs single frames spread over it, not a
  // run of frames in a row (the source keeps to its frame-rate grid).
  if (threaded) m_chain = CreateThreadedVideoSource(m_chain, LCaptureQueueFrames(m_chain.GetFormat()), true, true);
  return m_chain.IsOK();
}

void LFrameCaptureThread::WaitForSound() {
  // The sound input delivers before the clock starts again after a pause:
  // the sound then goes on with what the input heard at the resume (the
  // start drops what came before), not with a hole its server's start-up
  // would leave.
  m_soundDelivering = m_soundMode.load() != kCaptureSoundSilence && !IsToStop() &&
                      LWaitForRecordingSound(m_sound, kLRecordingSoundWaitMs);
}

void LFrameCaptureThread::FitSound() {
  if (m_sound->GetError() != LSoundErrorNone || m_soundSink->IsRefusing()) return;
  LSoundSourceFitToSink(m_sound, m_soundSink->GetSampleRate(), m_soundSink->GetChannels());
}

void LFrameCaptureThread::ReleaseAll() {
  m_sink = LVideoSinkPtr(kVideoErrorCannotDeliver);
  m_displayNode = nullptr;
  m_videoSink = m_sink;
  m_soundSink.Reset();
  m_soundTail.clear();
  m_spliceLength = m_spliceDone = 0;
  ReleaseSources();
}

void LFrameCaptureThread::ReleaseVideoSource() {
  m_chain.Stop();
  m_chain.SetNull();
  m_source.SetNull();
}

void LFrameCaptureThread::ReleaseSources() {
  ReleaseVideoSource();
  m_sound.Reset();
}

void LFrameCaptureThread::ThreadProc() {
  const long session = m_sessionId;
  m_source.SetNull();
  m_sound.Reset();
  m_clock.Reset();
  Notify(kCaptureNotifyOpening, session);
  if (!OpenSources()) {
    Notify(kCaptureNotifyOpenFailed, session);
    ReleaseSources();
    return;
  }
  // A capture taken over already grabs into a queue of its own (as deep
  // and thinned alike): a second one behind it would only hold more
  // pictures while the encoder opens.
  BuildChain(!m_tookStarted);
  // The capture starts as soon as the chain is built, before the sound and
  // the sinks: the clock starts now (the command's moment) and the first
  // picture is taken at once; opening a sound input and making the sinks
  // (an encoder that starts up) take a noticeable time, and the recording
  // is to begin when it was asked for. Meanwhile the threaded node keeps
  // its queue thinned evenly over that time, from the first frame on, and
  // the writing side catches up from it.
  m_soundBuffer.assign(kSoundBufferFloats, 0.0f);
  m_streamOffset = 0;
  // A capture taken over keeps its clock: its frames and sound count from
  // its own start.
  if (m_tookStarted)
    m_clock.startTick = m_startedTick;
  else
    m_clock.Reset();
  if (!m_chain.Start(&m_clock)) {
    Notify(kCaptureNotifyOpenFailed, session);
    ReleaseSources();
    return;
  }
  // The sound on the same clock: from its start on, with no wait of the
  // pictures for it.
  m_soundOffAtStart = m_soundMode.load() == kCaptureSoundMuted;
  if (!OpenSound(m_clock.startTick)) {
    Notify(kCaptureNotifyOpenFailed, session);
    ReleaseSources();
    return;
  }
  const bool hasSound = m_sound->GetError() == LSoundErrorNone;
  const bool silentTrack = m_soundOffAtStart && m_soundMoniker.GetText()[0];
  const int rate = hasSound ? m_sound->GetSampleRate() : silentTrack ? kLSoundDefaultRate : 0;
  const uint8_t channels = hasSound ? m_sound->GetChannels() : silentTrack ? 2 : 0;
  // An input that delivered by the clock's start goes on from it without a
  // gap; only one that had not begun yet is placed by its first block.
  m_soundArrived = m_soundDelivering;
  m_videoSink = LVideoSinkPtr(kVideoErrorCannotDeliver);
  m_soundSink.Reset();
  if (!m_recorder->CreateSink(this, m_chain.GetFormat(), rate, channels, &m_videoSink, &m_soundSink) ||
      m_videoSink.HasError()) {
    Notify(kCaptureNotifySinkFailed, session);
    m_videoSink = LVideoSinkPtr(kVideoErrorCannotDeliver);
    m_soundSink.Reset();
    ReleaseSources();
    return;
  }
  m_sinkMade = true;
  LVideoSinkBase* node = m_recorder->CreateDisplayNode(m_videoSink);
  m_displayNode = static_cast<LVideoSinkRecordAndDisplay*>(node);
  m_sink = node ? LVideoSinkPtr(node) : m_videoSink;
  if (m_sink.HasError()) {
    Notify(kCaptureNotifySinkFailed, session);
    ReleaseAll();
    return;
  }
  m_chain = LAdaptVideoSourceToFormat(m_chain, m_sink.GetFormat(), false, false, false);
  FitSound();
  m_statistics.SetCap(int(m_chain.GetFormat().GetFrameRate()));

  RunLoop();
}

bool LFrameCaptureThread::WritePlaceholder(int64_t spentMs) {
  // Later than the frame before it by the time the device kept the read
  // waiting, and never on that frame's own time (a read that failed at once
  // would otherwise give two frames one time).
  const int64_t step = std::max<int64_t>(FrameDurationMs(m_sink.GetFormat().GetFrameRate()), 1);
  m_placeholder.SetTime(m_sink.GetLastFrameTime() + std::max(spentMs, step));
  if (m_sink.WriteFrame(m_placeholder)) {
    ++m_placeholdersWritten;
    return true;
  }
  NotifySinkError();
  Notify(kCaptureNotifySinkFailed, m_sessionId);
  m_sink = LVideoSinkPtr(kVideoErrorCannotDeliver);
  m_displayNode = nullptr;
  return false;
}

void LFrameCaptureThread::RunLoop() {
  const long session = m_sessionId;
  bool resumeFailed = false;
  // Shown in place of the device's pictures while it does not answer; made
  // when it first stops answering, so that a start never waits for it.
  m_placeholder.Reset();
  m_placeholderTried = false;
  m_placeholdersWritten = 0;
  while (!IsToStop()) {
    const int state = m_pauseState.load();
    if (state == kCapturePauseRequested) {
      m_resume.Reset();
      if (!TakePauseRequest()) continue;  // resumed before it paused
      // What the input hears during the pause is never recorded: it is let
      // go (the program keeps the recording's sound ready meanwhile, and the
      // resume takes it over or opens the input again).
      m_sound.Reset();
      if (m_displayNode) {
        m_displayNode->SetModes(true, false);
      } else {
        if (ProcessWaitSignal(m_resume, LWaitForever) == 1) break;
        continue;
      }
    } else if (state == kCaptureResumeRequested) {
      if (!DoResume()) {
        resumeFailed = true;
        break;
      }
      continue;
    }

    LVideoFrame frame;
    const uint32_t readStart = LGetCaptureTickCount();
    if (!m_chain.ReadFrame(this, frame, kFrameWaitMs)) {
      if (IsToStop()) break;
      if (!m_chain.HasError()) {
        Notify(kCaptureNotifyNoFrame, 0);
        break;
      }
      const uint8_t error = m_chain.GetError();
      NotifyText(LCaptureErrorText(error));
      Notify(kCaptureNotifyOpenFailed, session);
      if (error != kVideoErrorNotAnswering) break;
      // The capture waits for the device to answer again; the recording
      // shows the placeholder meanwhile.
      Notify(kCaptureNotifyNotResponding, 0);
      const int64_t spentMs = int64_t(LGetCaptureTickCount() - readStart);
      if (!m_placeholderTried) {
        m_placeholderTried = true;
        if (!LCaptureMakePlaceholderFrame(m_chain.GetFormat(), m_placeholder)) m_placeholder.Reset();
      }
      if (m_placeholder.IsValid() && !WritePlaceholder(spentMs)) break;
      continue;
    }
    if (frame.GetTime() < 0) continue;
    if (!WriteCapturedFrame(frame)) break;
    if (m_pauseState.load() != kCapturePauseRunning) continue;
    SoundStep();
  }

  const bool stopped = IsToStop() && m_stopAsked.load();
  if (stopped && !resumeFailed) WriteQueuedFrames();
  // No picture is read after this: the source is let go before the sinks
  // finish, or its queue would go on filling with pictures nobody writes
  // (and its pool would grow to hold them) all the while the encoder
  // drains and the file is completed.
  ReleaseVideoSource();
  if (!resumeFailed) {
    // The sound track ends with the pictures: what arrived is taken and a
    // shortfall is made up with silence.
    const bool wroteFrames = m_statistics.GetFramesWritten() > 0 || m_placeholdersWritten > 0;
    if (m_sink.IsOK() && wroteFrames) {
      int64_t end = m_sink.GetLastFrameTime() + FrameDurationMs(m_sink.GetFormat().GetFrameRate());
      // Stopped while recording pictures only (an animation): it lasts until
      // the stop, and pictures a slow sink did not take by then lengthen the
      // last one it took. With a sound track the end stays the last
      // picture's, which every container holds alike.
      if (stopped && m_pauseState.load() == kCapturePauseRunning && m_soundSink->IsRefusing())
        end = std::max(end, m_streamOffset + std::max<int64_t>(int32_t(m_stopTick.load() - m_clock.startTick), 0));
      // The sound that came in up to the end is taken, the stop request
      // notwithstanding.
      if (m_soundMode.load() != kCaptureSoundSilence) SoundStep(end, true);
      if (!m_soundSink->IsRefusing() && m_soundSink->GetSampleRate() > 0) {
        const int64_t missing = end * m_soundSink->GetSampleRate() / 1000 - GetSoundFramesWritten();
        const int64_t limit = int64_t(m_soundSink->GetSampleRate()) * 10;
        std::vector<float> zeros(size_t(kSoundPieceFrames) * m_soundSink->GetChannels(), 0.0f);
        for (int64_t left = std::min(missing, limit); left > 0; left -= kSoundPieceFrames)
          WriteSound(zeros.data(), std::min(left, kSoundPieceFrames));
      }
      FlushSound();
      m_sink.SetEndTime(end);
    }
    // Completing the file is the last write: its failure is the recording's.
    if (wroteFrames && !m_sink->Close()) {
      NotifySinkError();
      Notify(kCaptureNotifySinkFailed, session);
    }
    const int64_t length = wroteFrames ? std::max<int64_t>(m_sink.GetLastFrameTime(), 1) : 0;
    ReleaseAll();
    // The recorder hears of the end once the sinks are gone: a file without
    // a picture is then closed and can be removed.
    if (m_sinkMade) m_recorder->EndOutput(length);
    Notify(kCaptureNotifyEnded, session);
  }
  ReleaseAll();
  m_placeholder.Reset();
  m_soundBuffer.clear();
  m_soundBuffer.shrink_to_fit();
}

bool LFrameCaptureThread::WriteCapturedFrame(const LVideoFrame& frame) {
  // Past the time limit the pictures are dropped until the window ends the
  // recording (the sound goes no further than the pictures). The window
  // still hears the time past the limit with each of them: it may have
  // heard it first while it could not act on it (paused at the limit).
  if (m_pauseState.load() == kCapturePauseRunning && m_sink.IsOK() && IsPastTimeLimit(m_sink.GetLastFrameTime())) {
    Notify(kCaptureNotifyRecordingTime, long(m_sink.GetLastFrameTime()));
    return true;
  }
  if (!m_sink.WriteFrame(frame)) {
    // Every refusal ends the recording with its reason.
    NotifySinkError();
    Notify(kCaptureNotifySinkFailed, m_sessionId);
    m_sink = LVideoSinkPtr(kVideoErrorCannotDeliver);
    m_displayNode = nullptr;
    return false;
  }
  int fps = 0;
  if (m_statistics.Count(WallClockMs(), &fps)) Notify(kCaptureNotifyFrameRate, fps);
  if (m_pauseState.load() == kCapturePauseRunning)
    Notify(kCaptureNotifyRecordingTime, long(m_sink.GetLastFrameTime()));
  return true;
}

void LFrameCaptureThread::WriteQueuedFrames() {
  // A stop while paused keeps the recording as it was at the pause.
  if (m_pauseState.load() != kCapturePauseRunning || !m_sink.IsOK() || m_chain.IsNull()) return;
  // The stop's time on the stream's clock: frames up to it were captured
  // before the stop and belong to the recording, also when the loop had not
  // come to them (the queue fills from before the file is made, and a stop
  // soon after the start finds every picture there). They are read under a
  // job of their own, which the stop request does not end, up to the first
  // frame taken after the stop; a source that delivers nothing for a while
  // ends the reading too.
  const int64_t stopMs = m_streamOffset + std::max<int64_t>(int32_t(m_stopTick.load() - m_clock.startTick), 0);
  // The stop does not wait for a picture taken after it: once the source's
  // next picture after the last one written is due past the stop, only what
  // is queued already is read. Until a first picture is written, and from a
  // source without a steady rate, the wait is as long as ever.
  const int64_t interval = FrameDurationMs(m_chain.GetFormat().GetFrameRate());
  int64_t last = m_statistics.GetFramesWritten() > 0 || m_placeholdersWritten > 0 ? m_sink.GetLastFrameTime() : -1;
  LProcessInterfaceVoid job;
  LVideoFrame frame;
  for (;;) {
    const bool nextAfterStop = last >= 0 && interval > 0 && last + interval > stopMs;
    if (!m_chain.ReadFrame(&job, frame, nextAfterStop ? 0 : kDrainWaitMs)) break;
    if (frame.GetTime() < 0) continue;
    if (frame.GetTime() > stopMs) break;
    if (!WriteCapturedFrame(frame)) return;
    last = frame.GetTime();
  }
}

void LFrameCaptureThread::SoundStep(int64_t untilMs, bool draining) {
  const int mode = m_soundOffAtStart ? kCaptureSoundSilence : m_soundMode.load();
  if (mode == kCaptureSoundSilence) {
    if (m_soundSink->IsRefusing()) return;
    const int64_t missing = m_sink.GetLastFrameTime() * m_soundSink->GetSampleRate() / 1000 - GetSoundFramesWritten();
    const int channels = m_soundSink->GetChannels();
    const int64_t piece = std::min<int64_t>(kSoundPieceFrames, int64_t(m_soundBuffer.size()) / channels);
    std::fill(m_soundBuffer.begin(), m_soundBuffer.end(), 0.0f);
    for (int64_t left = missing; left >= 1; left -= piece) WriteSound(m_soundBuffer.data(), std::min(left, piece));
    return;
  }
  if (m_sound->GetError() != LSoundErrorNone) return;
  const int channels = m_sound->GetChannels();
  const int64_t piece = std::min<int64_t>(kSoundPieceFrames, int64_t(m_soundBuffer.size()) / channels);
  const int64_t arrived = m_sound->GetLength() - m_sound->GetPosition();
  if (!m_soundArrived && arrived > 0) {
    m_soundArrived = true;
    // A live input that had not begun to deliver when the clock started
    // (it did not answer within the wait for it, or a server that renders
    // seconds ahead hands a new stream nothing until then): the time before
    // its first block is silence, so the sound starts and stays with the
    // pictures instead of lagging them by the delay.
    if (m_sound->IsLive() && !m_soundSink->IsRefusing()) {
      const int64_t rate = m_soundSink->GetSampleRate();
      const int64_t since = (m_streamOffset + m_clock.GetElapsed()) * rate / 1000;
      std::fill(m_soundBuffer.begin(), m_soundBuffer.end(), 0.0f);
      const int64_t silent = std::min(since - arrived - GetSoundFramesWritten(), rate * 10);
      if (silent > 0 && rate > 0)
        fprintf(stderr, "movra: the recording's sound input delivered nothing for its first %lld ms; they are silent\n",
                static_cast<long long>(silent * 1000 / rate));
      for (int64_t left = silent; left > 0; left -= piece) WriteSound(m_soundBuffer.data(), std::min(left, piece));
    }
  }
  int64_t available = arrived;
  if (!m_soundSink->IsRefusing()) {
    // Sound never runs ahead of the pictures: a source that delivers in
    // bursts keeps what lies beyond the next frame for later passes.
    const int64_t end =
        untilMs >= 0 ? untilMs : m_sink.GetLastFrameTime() + FrameDurationMs(m_sink.GetFormat().GetFrameRate());
    const int64_t due = end * m_soundSink->GetSampleRate() / 1000 - GetSoundFramesWritten();
    available = std::min(available, due);
  }
  bool wrote = false;
  bool underrun = false;
  // At the end, a live source is given a moment to deliver what it took
  // before the stop (its server hands sound over in blocks).
  const uint32_t drainStart = LGetCaptureTickCount();
  while (draining || !IsToStop()) {
    if (!m_sound->IsLive() && m_sound->GetPosition() >= m_sound->GetLength()) break;
    if (available < 1 && draining && m_sound->IsLive() && untilMs >= 0 && !m_soundSink->IsRefusing() &&
        LGetCaptureTickCount() - drainStart < kDrainWaitMs) {
      const int64_t due = untilMs * m_soundSink->GetSampleRate() / 1000 - GetSoundFramesWritten();
      if (due > 0) {
        m_sound->WaitForData(10);
        available = std::min(m_sound->GetLength() - m_sound->GetPosition(), due);
        continue;
      }
    }
    if (available < 1) {
      underrun = true;
      break;
    }
    const int64_t n = std::min(available, piece);
    m_sound->Read(m_soundBuffer.data(), n);
    if (mode == kCaptureSoundMuted) std::fill(m_soundBuffer.begin(), m_soundBuffer.end(), 0.0f);
    if (!m_soundSink->IsRefusing()) WriteSound(m_soundBuffer.data(), n);
    uint8_t record[257];
    LCaptureLevelRecord(m_soundBuffer.data(), n, channels, record);
    m_notify.NotifyData(kCaptureNotifyLevels, record, sizeof record);
    wrote = true;
    available -= n;
  }
  // Sound held back because it is ahead is no sign of a silent input.
  if (underrun && !wrote && arrived < 1) {
    if (++m_emptyPasses >= 10) {
      Notify(kCaptureNotifyInputStopped, m_sessionId);
      m_emptyPasses = 0;
    }
  } else {
    m_emptyPasses = 0;
  }
}

void LCaptureFillPauseGap(LProcessInterface* owner, LVideoSinkPtr& sink, LSoundSink& soundSink) {
  if (soundSink->IsRefusing()) return;
  const LVideoFormat& format = sink.GetFormat();
  const double frameRate = format.GetFrameRate();
  const int64_t duration = FrameDurationMs(frameRate);
  const int rate = soundSink->GetSampleRate();
  const int64_t written = soundSink->GetFramesWritten();
  int64_t time = sink.GetLastFrameTime();
  auto toSamples = [&](int64_t ms) { return ms * rate / 1000; };
  if (toSamples(time) < written) {
    // Sound ran ahead: black pictures until the video catches up.
    LVideoFrame black;
    if (!black.Allocate(format, time, true)) return;
    const uint8_t opaqueBlack[4] = {0, 0, 0, 255};
    black.GetImage().Fill(opaqueBlack);
    const int64_t limit = int64_t(std::llround(frameRate)) * 10;
    for (int64_t n = 0; toSamples(time) < written; ++n) {
      if (n >= limit || owner->IsToStop() || duration <= 0) return;
      black.SetTime(time);
      if (!sink.WriteFrame(black)) return;
      time += duration;
    }
  } else if (written < toSamples(time)) {
    int64_t missing = std::min<int64_t>(toSamples(time) - written, int64_t(rate) * 10);
    const int channels = soundSink->GetChannels();
    std::vector<float> zeros(size_t(8192) * channels, 0.0f);
    for (; missing > 0; missing -= 8192) soundSink->Write(zeros.data(), std::min<int64_t>(missing, 8192));
  }
}

int64_t LFrameCaptureThread::GetSoundFramesWritten() const {
  const int channels = std::max<int>(m_soundSink->GetChannels(), 1);
  return m_soundSink->GetFramesWritten() + int64_t(m_soundTail.size() / size_t(channels));
}

void LFrameCaptureThread::WriteSound(const float* frames, int64_t count) {
  const int channels = std::max<int>(m_soundSink->GetChannels(), 1);
  const size_t keep = size_t(std::max(m_soundSink->GetSampleRate(), 1)) * kSpliceMs / 1000 * size_t(channels);
  if (count <= 0) return;
  if (m_spliceDone < m_spliceLength) {
    // The sound after a pause fades in over the kept end of the sound
    // before it, which fades out: the join has no step.
    const int64_t n = std::min(count, m_spliceLength - m_spliceDone);
    float* tail = m_soundTail.data() + (m_soundTail.size() - size_t(m_spliceLength) * channels);
    for (int64_t i = 0; i < n; ++i) {
      const int64_t at = m_spliceDone + i;
      const double w = 0.5 - 0.5 * std::cos(M_PI * (double(at) + 0.5) / double(m_spliceLength));
      for (int c = 0; c < channels; ++c) {
        float& kept = tail[size_t(at) * channels + c];
        kept = float(kept * (1.0 - w) + frames[size_t(i) * channels + c] * w);
      }
    }
    m_spliceDone += n;
    frames += size_t(n) * channels;
    count -= n;
    if (m_spliceDone == m_spliceLength) {
      m_spliceDone = 0;
      m_spliceLength = 0;
    }
    if (count == 0) return;
  }
  m_soundTail.insert(m_soundTail.end(), frames, frames + size_t(count) * channels);
  // Everything but the last kSpliceMs goes on to the sink.
  if (m_soundTail.size() > keep) {
    const size_t out = (m_soundTail.size() - keep) / size_t(channels) * size_t(channels);
    m_soundSink->Write(m_soundTail.data(), int64_t(out / size_t(channels)));
    m_soundTail.erase(m_soundTail.begin(), m_soundTail.begin() + std::ptrdiff_t(out));
  }
}

void LFrameCaptureThread::FlushSound() {
  const int channels = std::max<int>(m_soundSink->GetChannels(), 1);
  // A join not completed keeps what was faded so far.
  if (m_spliceLength > 0) {
    m_soundTail.resize(m_soundTail.size() - size_t(m_spliceLength - m_spliceDone) * channels);
    m_spliceLength = m_spliceDone = 0;
  }
  if (!m_soundTail.empty() && !m_soundSink->IsRefusing())
    m_soundSink->Write(m_soundTail.data(), int64_t(m_soundTail.size() / size_t(channels)));
  m_soundTail.clear();
}

void LFrameCaptureThread::FillPauseGap() {
  if (m_soundSink->IsRefusing()) return;
  const int channels = std::max<int>(m_soundSink->GetChannels(), 1);
  // The next sound fades in over the end of what was kept.
  if (m_spliceLength == 0) m_spliceLength = int64_t(m_soundTail.size() / size_t(channels));
  // The sound runs to the end of the last picture. Sound beyond it is made
  // up with black pictures after it; sound short of it is made up by the
  // sound after the pause (silence would leave a gap in it).
  const LVideoFormat& format = m_sink.GetFormat();
  const int64_t duration = FrameDurationMs(format.GetFrameRate());
  const int rate = m_soundSink->GetSampleRate();
  const int64_t written = GetSoundFramesWritten();
  int64_t time = m_sink.GetLastFrameTime() + duration;
  if (duration <= 0 || time * rate / 1000 >= written) return;
  LVideoFrame black;
  if (!black.Allocate(format, time, true)) return;
  const uint8_t opaqueBlack[4] = {0, 0, 0, 255};
  black.GetImage().Fill(opaqueBlack);
  const int64_t limit = int64_t(std::llround(format.GetFrameRate())) * 10;
  for (int64_t n = 0; time * rate / 1000 < written && n < limit && !IsToStop(); ++n, time += duration) {
    black.SetTime(time);
    if (!m_sink.WriteFrame(black)) return;
  }
}

bool LFrameCaptureThread::DoResume() {
  const long session = m_sessionId;
  ReleaseSources();
  FillPauseGap();
  if (m_displayNode) m_displayNode->SetModes(false, true);
  Notify(kCaptureNotifyOpening, session);
  if (!OpenSources()) {
    Notify(kCaptureNotifyOpenFailed, session);
    return false;
  }
  BuildChain(false);
  if (!OpenSound(LGetCaptureTickCount())) {
    Notify(kCaptureNotifyOpenFailed, session);
    return false;
  }
  // The sound after the pause begins where its pictures do: an input kept
  // open through the pause goes on at once with what it heard from this
  // moment; one opened now is waited for.
  if (!m_soundDelivering) WaitForSound();
  m_chain = LAdaptVideoSourceToFormat(m_chain, m_sink.GetFormat(), false, false, false);
  FitSound();
  // The stream goes on one frame after the last one written, so that the
  // first frame after the pause does not take the last one's time.
  const LVideoFormat& format = m_sink.GetFormat();
  const int64_t offset = m_sink.GetLastFrameTime() + std::max<int64_t>(FrameDurationMs(format.GetFrameRate()), 1);
  m_chain = LVideoSourcePtr(new LCaptureThreadVideoSource(m_chain, format, offset));
  m_streamOffset = offset;
  // The sound after a pause joins the kept end of the sound before it.
  m_soundArrived = true;
  if (m_displayNode) m_displayNode->SetModes(true, true);
  m_clock.Reset();
  if (!m_chain.Start(&m_clock)) {
    Notify(kCaptureNotifyOpenFailed, session);
    return false;
  }
  m_pauseState = kCapturePauseRunning;
  return true;
}
