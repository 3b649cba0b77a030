/*
 * Records a capture device with two threads. LDeviceCaptureThread opens the devices, gives each
 * picture its time and pushes copies into an LVideoSourceFrameQueue; LDeviceWriterThread reads
 * that queue through the recorder's video chain into the sinks and moves the sound along itself.
 * They meet through the writer's state and its go, acknowledge, startSound and writerReady
 * signals, so the order of signals and resets matters. At the end the queue is closed first, then
 * the writer finishes, and after that the capture thread lets go of its sources.
 */
#include "media/video/device_capture_thread.h"

#include <sys/time.h>

#include <algorithm>
#include <cstring>

#include "media/sound/sound_convert.h"
#include "media/sound/ready_sound.h"
#include "media/sound/sound_limiter.h"
#include "media/video/capture_device_source.h"
#include "media/video/format_adapt.h"
#include "media/video/record_display_node.h"
#include "media/video/recorder_helper.h"

namespace {

// A device that gives no picture for this long ends the capture as stopped input.
constexpr uint32_t kDeviceWaitMs = 10000;
// Short, because the writer also moves sound and looks at its state between reads, and must do so
// when no pictures come.
constexpr uint32_t kWriterWaitMs = 200;
// Sound moves in pieces of about 46 ms at 44100 Hz, with a look at the stop request before each.
constexpr int64_t kSoundPieceFrames = 2048;

// The count is cut to 32 bits and wraps after about 49.7 days, so it serves for differences and
// not as a date.
uint32_t WallClockMs() {
  timeval tv;
  gettimeofday(&tv, nullptr);
  return uint32_t(uint64_t(tv.tv_sec) * 1000u + uint64_t(tv.tv_usec) / 1000u);
}

// Compares the 11 letters of the prefix, so whatever follows them in the moniker does not matter.
bool IsMixerMoniker(const char* moniker) { return strncmp(moniker, "LAudioMixer", 11) == 0; }

}  // namespace

// ---- frame queue ----

LVideoSourceFrameQueue::LVideoSourceFrameQueue(const LVideoFormat& format, size_t capacity) : m_capacity(capacity) {
  m_format = format;
  m_duration = kVideoDurationUnknown;
  m_available.Reset();
}

size_t LVideoSourceFrameQueue::GetCount() {
  std::lock_guard<std::mutex> lock(m_lock);
  return m_frames.size();
}

// False means that the queue was full and its oldest frame went. A frame not later than the last
// one is skipped and still returns true. m_lastTime is used outside the lock, so one thread alone
// may push.
bool LVideoSourceFrameQueue::Push(const LVideoFrame& frame) {
  if (frame.GetTime() <= m_lastTime) return true;
  m_lastTime = frame.GetTime();
  // The pixels are copied before the lock is taken, so a reader is not held up by the copy.
  LVideoFrame copy;
  bool kept = true;
  if (copy.CopyFrom(frame)) {
    std::lock_guard<std::mutex> lock(m_lock);
    m_frames.push_back(std::move(copy));
    // With a capacity of 3, a fourth frame pushes out the first: a slow writer loses old pictures,
    // and the device is never made to wait.
    if (m_frames.size() > m_capacity) {
      m_frames.pop_front();
      kept = false;
    }
  }
  m_available.Signal();
  return kept;
}

// Queued frames can still be read after this; an empty queue then fails at once instead of
// waiting. The signal wakes a reader that is already waiting.
void LVideoSourceFrameQueue::Close() {
  {
    std::lock_guard<std::mutex> lock(m_lock);
    m_closed = true;
  }
  m_available.Signal();
}

bool LVideoSourceFrameQueue::ReadFrame(LProcessInterface* owner, LVideoFrame& frame, uint32_t waitMs) {
  if (owner->IsToStop()) return false;
  {
    std::lock_guard<std::mutex> lock(m_lock);
    if (m_frames.empty()) {
      if (m_closed) return false;
      // Reset under the lock while the queue is known to be empty. Push inserts under the same
      // lock and signals afterwards, so a frame that arrives from here on wakes the wait below.
      m_available.Reset();
    }
  }
  if (owner->ProcessWaitSignal(m_available, waitMs) != 0 || owner->IsToStop()) return false;
  std::lock_guard<std::mutex> lock(m_lock);
  // Waking up does not prove there is a frame: Close signals without one, and a Push can signal
  // after its frame has already been taken.
  if (m_frames.empty()) {
    m_available.Reset();
    return false;
  }
  frame = std::move(m_frames.front());
  m_frames.pop_front();
  return true;
}

// ---- writer ----

LDeviceWriterThread::LDeviceWriterThread(const LVideoSourcePtr& queue, const LSoundSource& sound,
                                         LQueuedNotifyDataHandler* notify, LVideoRecorderBase* recorder)
    : LThread("device writer"), m_notify(notify), m_recorder(recorder), m_queue(queue), m_rawSound(sound) {
  acknowledge.Reset();
  go.Reset();
  soundOn.Reset();
  startSound.Reset();
  writerReady.Reset();
  // Started last, when the signals are in their first state; the thread then waits for go before
  // it builds anything.
  Start(LThreadPriorityNormal);
}

LDeviceWriterThread::~LDeviceWriterThread() { StopAndWait(); }

// No lock guards these members. Call it while the writer waits for go during a resume; the signal
// that follows hands them over.
void LDeviceWriterThread::SetSources(const LVideoSourcePtr& queue, const LSoundSource& sound) {
  m_queue = queue;
  m_rawSound = sound;
}

// Moves a frame to the sink's fixed time grid; false means the frame is to be dropped. With slot
// 10 written last, a frame for slot 10 moves to 11, one for slot 14 keeps 14, and one for slot 9
// is dropped and counted.
bool LDeviceWriterThread::PlaceOnGrid(LVideoFrame& frame) {
  if (m_grid.denominator == 0) return true;
  int64_t slot = LCaptureGridSlot(frame.GetTime(), m_grid);
  if (m_gridLast >= 0 && slot <= m_gridLast) {
    if (slot < m_gridLast) {
      if (m_dropped) Notify(kCaptureNotifyFramesDropped, ++*m_dropped);
      return false;
    }
    slot = m_gridLast + 1;
  }
  m_gridLast = slot;
  frame.SetTime(LCaptureGridTime(slot, m_grid));
  return true;
}

void LDeviceWriterThread::EndAfterQueue() {
  // Set before the signal, so a writer woken from its pause already sees that it has to end.
  m_endAfterQueue = true;
  go.Signal();
}

void LDeviceWriterThread::NotifyLevels(const float* frames, int64_t count, int channels, bool zero) {
  // One leading byte and up to 256 channel bytes; channels beyond that are not cleared here.
  uint8_t record[257];
  LCaptureLevelRecord(frames, zero ? 0 : count, channels, record);
  if (zero) {
    for (int c = 0; c < channels && c < 256; ++c) record[1 + c] = 0;
  }
  m_notify.NotifyData(kCaptureNotifyLevels, record, sizeof record);
}

void LDeviceWriterThread::FitSound() {
  if (m_sound->GetError() != LSoundErrorNone || m_soundSink->IsRefusing()) return;
  const int rate = m_soundSink->GetSampleRate() < 1 ? 44100 : m_soundSink->GetSampleRate();
  LSoundSourceFitToSink(m_sound, rate, m_soundSink->GetChannels());
}

// Builds the chain from the recorder's side to the sink's: the sinks are created from the source's
// format, then the source is adapted to what the sink really takes. False has been notified
// already, and the caller drops what was built.
bool LDeviceWriterThread::Setup() {
  m_source = m_recorder->BuildVideoChain(m_queue);
  m_sound = m_recorder->FilterRecordingSound(m_rawSound);
  const bool hasSound = m_sound->GetError() == LSoundErrorNone;
  const int rate = hasSound ? m_sound->GetSampleRate() : 0;
  const uint8_t channels = hasSound ? m_sound->GetChannels() : 0;
  // Starts out as an error, so a CreateSink that reports success without setting a sink is caught
  // by the check below.
  m_videoSink = LVideoSinkPtr(kVideoErrorCannotDeliver);
  m_soundSink.Reset();
  if (!m_recorder->CreateSink(this, m_source.GetFormat(), rate, channels, &m_videoSink, &m_soundSink) ||
      m_videoSink.HasError()) {
    Notify(kCaptureNotifySinkFailed, 0);
    return false;
  }
  LVideoSinkBase* node = m_recorder->CreateDisplayNode(m_videoSink);
  // The recorder must return this node type or null; with null, frames go straight to the video
  // sink.
  m_displayNode = static_cast<LVideoSinkRecordAndDisplay*>(node);
  m_sink = node ? LVideoSinkPtr(node) : m_videoSink;
  if (m_sink.HasError()) {
    Notify(kCaptureNotifySinkFailed, 0);
    return false;
  }
  m_source = LAdaptVideoSourceToFormat(m_source, m_sink.GetFormat(), false, false, false);
  // Sinks with a fixed rate place frames on a grid; a grid with denominator 0 makes PlaceOnGrid
  // pass times through unchanged.
  const LVideoFormat& sinkFormat = m_sink.GetFormat();
  if (!sinkFormat.IsVariableFrameRate() && sinkFormat.GetFrameRate() > 0)
    m_grid = LCaptureFrameInterval(sinkFormat.GetFrameRate());
  FitSound();
  if (hasSound) {
    // Sized after FitSound, so it counts the channels of the fitted sound: 16384 values for two
    // channels.
    m_buffer.assign(size_t(m_sound->GetChannels()) * 8192, 0.0f);
    NotifyLevels(m_buffer.data(), 0, m_sound->GetChannels(), true);
  }
  Notify(kCaptureNotifyWriterStarted, 0);
  return true;
}

// Writes the sound that has arrived since the last call. The length is read once at the start, so
// a live input that keeps delivering cannot hold the writer here and keep it from the pictures.
void LDeviceWriterThread::MoveSound() {
  if (state.load() != kRunning || m_sound->GetError() != LSoundErrorNone) return;
  const int64_t length = m_sound->GetLength();
  const int64_t position = m_sound->GetPosition();
  // On the first call the writer reports that it is set up and then waits until the capture thread
  // lets the sound begin.
  if (!m_readySignalled) {
    writerReady.Signal();
    m_readySignalled = true;
    if (ProcessWaitSignal(startSound, LWaitForever) != 0) return;
  }
  const int channels = m_sound->GetChannels();
  // The buffer keeps its size after a resume, so a reopened sound with more channels gets smaller
  // pieces instead of running past the end.
  const int64_t piece = std::min<int64_t>(kSoundPieceFrames, int64_t(m_buffer.size()) / channels);
  int64_t available = length - position;
  while (!IsToStop()) {
    if (!m_sound->IsLive() && m_sound->GetPosition() >= m_sound->GetLength()) break;
    if (available < 1) break;
    const int64_t n = std::min(available, piece);
    m_sound->Read(m_buffer.data(), n);
    NotifyLevels(m_buffer.data(), n, channels, false);
    // With the sound off, zeros are written for the same number of frames, so the sound track
    // keeps pace with the pictures.
    if (!soundOn.IsSignaled()) std::fill(m_buffer.begin(), m_buffer.end(), 0.0f);
    if (!m_soundSink->IsRefusing()) m_soundSink->Write(m_buffer.data(), n);
    NotifyLevels(m_buffer.data(), n, channels, false);
    available -= n;
  }
}

void LDeviceWriterThread::ThreadProc() {
  if (ProcessWaitSignal(go, LWaitForever) != 0) return;
  go.Reset();
  if (!Setup()) {
    m_sink = LVideoSinkPtr(kVideoErrorCannotDeliver);
    m_source.SetNull();
    m_sound.Reset();
    return;
  }
  while (!IsToStop()) {
    const int s = state.load();
    if (s == kPauseRequested) {
      // With a display node the loop goes on reading and passing pictures during the pause;
      // without one the thread sleeps until go.
      if (m_displayNode) {
        m_displayNode->SetModes(true, false);
        if (m_sound->GetError() == LSoundErrorNone) NotifyLevels(m_buffer.data(), 0, m_sound->GetChannels(), true);
        state = kPaused;
        acknowledge.Signal();
        go.Reset();
      } else {
        state = kPaused;
        acknowledge.Signal();
        // EndAfterQueue signals go as well, so the flag tells an end from a resume.
        if (ProcessWaitSignal(go, LWaitForever) != 0 || m_endAfterQueue.load()) break;
        go.Reset();
        continue;
      }
    } else if (s == kResumeRequested) {
      // The chain on the old sources is dropped before the acknowledgement, since the capture
      // thread closes the device once it has that. The new chain waits for the second go, which
      // follows SetSources.
      m_source.SetNull();
      m_sound.Reset();
      go.Reset();
      acknowledge.Signal();
      if (m_displayNode) m_displayNode->SetModes(false, true);
      LCaptureFillPauseGap(this, m_sink, m_soundSink);
      if (ProcessWaitSignal(go, LWaitForever) != 0) break;
      go.Reset();
      m_source = m_recorder->BuildVideoChain(m_queue);
      m_sound = m_recorder->FilterRecordingSound(m_rawSound);
      m_source = LAdaptVideoSourceToFormat(m_source, m_sink.GetFormat(), false, false, false);
      FitSound();
      const LVideoFormat& format = m_sink.GetFormat();
      // The reopened device counts time from a fresh clock, so the wrapper is given the last
      // written time plus 1: after 5000 it gets 5001.
      m_source = LVideoSourcePtr(new LCaptureThreadVideoSource(m_source, format, m_sink.GetLastFrameTime() + 1));
      if (m_displayNode) m_displayNode->SetModes(true, true);
      state = kRunning;
    }
    LVideoFrame frame;
    if (m_source.ReadFrame(this, frame, kWriterWaitMs)) {
      if (!PlaceOnGrid(frame)) {
        // A dropped picture must not hold up the sound, which has its own length to keep.
        MoveSound();
        continue;
      }
      if (!m_sink.WriteFrame(frame)) {
        // An error sink makes Finish skip the end time and the closing. The node pointer is
        // cleared with it, as the sink that held the node is gone.
        m_sink = LVideoSinkPtr(kVideoErrorCannotDeliver);
        m_displayNode = nullptr;
        Notify(kCaptureNotifyWriteFailed, 0);
        break;
      }
      int fps = 0;
      if (m_statistics.Count(WallClockMs(), &fps)) Notify(kCaptureNotifyFrameRate, fps);
      if (state.load() == kRunning) Notify(kCaptureNotifyRecordingTime, long(m_sink.GetLastFrameTime()));
    } else if (m_source.HasError()) {
      Notify(kCaptureNotifyNoFrame, 0);
      break;
    } else if (m_endAfterQueue.load()) {
      // The queue was closed before the end was asked for: an empty read
      // now means every queued frame is written.
      break;
    }
    MoveSound();
  }
  Finish();
}

void LDeviceWriterThread::Finish() {
  if (m_sink.IsOK()) {
    // The last frame lasts one frame interval, as every frame before it.
    const double frameRate = m_sink.GetFormat().GetFrameRate();
    // At 25 frames a second a last frame at 9960 ends at 10000; without a known rate 33 ms are
    // added.
    int64_t end = m_sink.GetLastFrameTime() + (frameRate > 0 ? int64_t(1000.0 / frameRate + 0.5) : 33);
    const int rate = m_soundSink->GetSampleRate();
    // The longer track decides: 485100 sound frames at 44100 Hz last 11000 ms and would move an
    // end of 10000 to there.
    if (!m_soundSink->IsRefusing() && rate > 0) end = std::max(end, m_soundSink->GetFramesWritten() * 1000 / rate);
    m_sink.SetEndTime(end);
    // Completing the file is the last write: its failure is the recording's.
    if (m_statistics.GetFramesWritten() > 0 && !m_sink->Close()) Notify(kCaptureNotifySinkFailed, 0);
  }
  m_source.SetNull();
  m_sound.Reset();
  m_sink = LVideoSinkPtr(kVideoErrorCannotDeliver);
  m_displayNode = nullptr;
  m_videoSink = m_sink;
  m_soundSink.Reset();
}

void LDeviceCaptureThread::FinishWriter(LVideoSourceFrameQueue* queue) {
  // Closed before the writer is told to end: it takes an empty read as the end of all frames,
  // which holds once no more can come.
  queue->Close();
  std::unique_ptr<LDeviceWriterThread> writer;
  {
    std::lock_guard<std::mutex> lock(m_writerLock);
    // Taken out under the lock, so SoundOn and SoundOff find no writer from here on, and joined
    // outside it, so they need not wait while the file is completed.
    writer = std::move(m_writer);
  }
  if (writer) {
    // Only this thread changes the writer's state; a writer that records
    // writes the queue out, one that pauses (or waits to) just ends.
    if (writer->state.load() == LDeviceWriterThread::kRunning)
      writer->EndAfterQueue();
    else
      writer->StopThreadSoon();
    writer->Join();
    writer.reset();
  }
  // Frames that the writer left behind, as after a pause or a failed write, count as dropped.
  m_dropped += int(queue->GetCount());
  // Both threads counted: the last word is the total.
  if (m_dropped.load() > 0) Notify(kCaptureNotifyFramesDropped, m_dropped.load());
}

// ---- sound clock ----

int64_t LDeviceSoundClock::Read(const LSoundSource& sound) {
  const int rate = sound->GetSampleRate() > 0 ? sound->GetSampleRate() : 44100;
  const int64_t length = sound->GetLength();
  const uint32_t now = LGetCaptureTickCount();
  // A new length is a new delivery: the ticks count from this moment until the next one.
  if (length != m_length || !m_started) {
    m_length = length;
    m_tick = now;
    m_started = true;
  }
  // Between deliveries the clock runs on the tick counter, and each frame
  // gets a later time than the one before: a delivery that comes late must
  // not pull frames onto one time (the queue would take only the first).
  const int64_t t = (m_length - m_origin) * 1000 / rate + int64_t(uint32_t(now - m_tick));
  // With 4410 frames at 44100 Hz and 15 ms since their delivery, t is 115. If the next delivery
  // puts t at 110, the frame gets 116.
  m_last = m_read ? std::max(t, m_last + 1) : t;
  m_read = true;
  return m_last;
}

// ---- capture thread ----

LDeviceCaptureThread::LDeviceCaptureThread(const LVideoCaptureDevice& videoDevice, const char* soundMoniker,
                                           LQueuedNotifyDataHandler* notify, LVideoRecorderBase* recorder,
                                           int sessionId, int soundMode, bool takeReadySound)
    : LCaptureThreadBase(notify, sessionId, soundMode),
      LThread("device capture"),
      m_videoDevice(videoDevice),
      m_soundMoniker(soundMoniker ? soundMoniker : ""),
      m_takeReadySound(takeReadySound),
      m_recorder(recorder) {
  m_resume.Reset();
  Start(LThreadPriorityTimeCritical);
}

LDeviceCaptureThread::~LDeviceCaptureThread() {
  // The thread is ended first, because it uses the writer until its last steps.
  StopAndWait();
  m_writer.reset();
}

void LDeviceCaptureThread::Resume() {
  // A pause that the capture thread has not taken up yet is simply withdrawn. Otherwise the
  // exchange succeeds from the paused state alone, so a second call changes nothing.
  if (CancelPauseRequest()) return;
  int expected = kCapturePaused;
  if (m_pauseState.compare_exchange_strong(expected, kCaptureResumeRequested)) m_resume.Signal();
}

void LDeviceCaptureThread::SoundOn() {
  LCaptureThreadBase::SoundOn();
  // The capture thread creates and takes away the writer under this lock, so the pointer cannot
  // vanish between the test and the signal.
  std::lock_guard<std::mutex> lock(m_writerLock);
  if (m_writer) m_writer->soundOn.Signal();
}

void LDeviceCaptureThread::SoundOff() {
  LCaptureThreadBase::SoundOff();
  std::lock_guard<std::mutex> lock(m_writerLock);
  if (m_writer) m_writer->soundOn.Reset();
}

bool LDeviceCaptureThread::OpenDevices(bool readySound) {
  // Let go before opening, since a resume opens the same device again.
  m_source.SetNull();
  m_sound.Reset();
  LSoundSource sound;
  if (!LOpenCaptureDeviceSource(this, m_videoDevice, readySound ? "" : m_soundMoniker.GetText(), &m_source, &sound)) {
    Notify(kCaptureNotifyOpenFailed, m_sessionId);
    return false;
  }
  m_sound = sound;
  LimitMixedSound();
  return true;
}

void LDeviceCaptureThread::LimitMixedSound() {
  // Needed after each opening, as m_sound is then a new source without the limiter.
  if (IsMixerMoniker(m_soundMoniker.GetText()) && m_sound->GetError() == LSoundErrorNone) {
    LSoundSource limited;
    LSoundSourceLimitAmplitude(0.99997f).Apply(limited, m_sound);
    m_sound = limited;
  }
}

// The clock must have been reset before this call, since its start tick is handed over with the
// request. When no kept sound can be taken, the input is opened here instead.
bool LDeviceCaptureThread::TakeReadySound() {
  const char* moniker = m_soundMoniker.GetText();
  bool failed = false, delivering = false;
  LSoundSource sound;
  if (!LReadyRecordingSound::Take(moniker, m_clock.startTick, &sound, &failed, &delivering))
    sound = LOpenRecordingSound(moniker, &failed);
  if (failed) return false;
  m_sound = sound;
  LimitMixedSound();
  if (!delivering && m_soundMode.load() != kCaptureSoundSilence && !IsToStop()) {
    // Opened too late to have delivered (a start that records at once): as
    // with an input opened here, the clock starts when it delivers, and
    // the sound with it.
    (void)LWaitForRecordingSound(m_sound, kLRecordingSoundWaitMs);
    m_clock.Reset();
    // Sound heard before the restarted clock is skipped, so it does not run ahead of the first
    // picture.
    if (m_sound->GetError() == LSoundErrorNone && m_sound->IsLive()) m_sound->SetPosition(m_sound->GetLength());
  }
  return true;
}

void LDeviceCaptureThread::ThreadProc() {
  const char* moniker = m_videoDevice.moniker.GetText();
  if (!LMonikerIsCaptureDevice(moniker)) return;
  const long session = m_sessionId;
  Notify(kCaptureNotifyOpening, session);
  // The sound kept open while the program waited ready delivers already:
  // the capture takes it over from its clock's start.
  const bool readySound =
      m_takeReadySound && *m_soundMoniker.GetText() && LReadyRecordingSound::IsKept(m_soundMoniker.GetText());
  if (!OpenDevices(readySound)) return;
  if (readySound) {
    m_clock.Reset();
    if (!TakeReadySound()) {
      Notify(kCaptureNotifyOpenFailed, session);
      m_source.SetNull();
      m_sound.Reset();
      return;
    }
  } else {
    // The sound input delivers before the clock starts (its server takes a
    // while to hand a new stream its first block): the sound then begins
    // with the first picture.
    if (m_soundMode.load() != kCaptureSoundSilence) (void)LWaitForRecordingSound(m_sound, kLRecordingSoundWaitMs);
    m_clock.Reset();
  }
  if (!m_source.Start(&m_clock)) {
    Notify(kCaptureNotifyOpenFailed, session);
    m_source.SetNull();
    m_sound.Reset();
    return;
  }
  // The sound written from here on is the frames' time 0 (a kept input has
  // heard far more before it).
  if (m_sound->GetError() == LSoundErrorNone) m_soundClock.SetOrigin(m_sound->GetPosition());
  LVideoSourceFrameQueue* queue = new LVideoSourceFrameQueue(m_source.GetFormat());
  LVideoSourcePtr queuePtr(queue);
  {
    std::lock_guard<std::mutex> lock(m_writerLock);
    m_writer.reset();
    m_writer.reset(new LDeviceWriterThread(queuePtr, m_sound, m_notify.GetHandler(), m_recorder));
    m_writer->SetDropCounter(&m_dropped);
    // A new writer starts with the sound off and has to be told the current mode.
    if (m_soundMode.load() > 0) m_writer->soundOn.Signal();
  }
  LDeviceWriterThread* writer = m_writer.get();
  writer->go.Signal();
  if (!queue->HasError()) {
    // Given before the writer asks for it, so its first MoveSound does not stop to wait.
    writer->startSound.Signal();
    if (m_sound->GetError() == LSoundErrorNone) {
      LSignalObjectGroup group;
      group.Add(writer->writerReady);
      // Setup can fail, and then the writer ends without ever signalling writerReady; waiting for
      // that signal alone would hang here.
      group.Add(writer->GetFinishedSignal());
      ProcessWaitSignalObjectGroup(group, LWaitForever);
    }
  }

  bool silent = false;
  LVideoFrame frame;
  while (!IsToStop()) {
    const int pause = m_pauseState.load();
    if (pause == kCaptureResumeRequested) {
      // Two acknowledgements are awaited: this one says the writer has paused, the next that it
      // has dropped its chain. The device may be closed after the second.
      if (ProcessWaitSignal(writer->acknowledge, LWaitForever) != 0) break;
      writer->acknowledge.Reset();
      writer->state = LDeviceWriterThread::kResumeRequested;
      writer->go.Signal();
      if (ProcessWaitSignal(writer->acknowledge, LWaitForever) != 0) break;
      writer->acknowledge.Reset();
      frame.Reset();
      m_source.Stop();
      m_source.SetNull();
      m_sound.Reset();
      queuePtr.SetNull();
      Notify(kCaptureNotifyOpening, session);
      if (!OpenDevices(false)) {
        std::lock_guard<std::mutex> lock(m_writerLock);
        m_writer.reset();
        return;
      }
      queue = new LVideoSourceFrameQueue(m_source.GetFormat());
      queuePtr = LVideoSourcePtr(queue);
      // The reopened sound counts its length anew, so the old origin and last time no longer
      // apply.
      m_soundClock = LDeviceSoundClock();
      writer->SetSources(queuePtr, m_sound);
      m_clock.Reset();
      if (!m_source.Start(&m_clock)) {
        Notify(kCaptureNotifyOpenFailed, session);
        break;
      }
      if (m_sound->GetError() == LSoundErrorNone) m_soundClock.SetOrigin(m_sound->GetPosition());
      writer->go.Signal();
      m_pauseState = kCapturePauseRunning;
    } else if (pause == kCapturePauseRequested) {
      m_resume.Reset();
      // Resume may have withdrawn the request in the meantime; then the writer is left running.
      if (TakePauseRequest()) writer->state = LDeviceWriterThread::kPauseRequested;
    }
    const bool hasSound = m_sound->GetError() == LSoundErrorNone;
    const int64_t soundTime = hasSound ? m_soundClock.Read(m_sound) : 0;
    if (!m_source.ReadFrame(this, frame, kDeviceWaitMs)) {
      // A failed read without a stop request means that the device itself went quiet or failed,
      // which is reported after the end.
      silent = !IsToStop();
      break;
    }
    // With sound, the pictures are timed by the sound's progress, so both tracks follow one clock.
    if (hasSound) frame.SetTime(soundTime);
    // The counter is atomic because the writer adds its own drops to it.
    if (!queue->Push(frame)) Notify(kCaptureNotifyFramesDropped, ++m_dropped);
  }
  frame.Reset();
  // The device stops before the queue is closed, and the sources stay alive until the writer,
  // which still reads the sound, has finished.
  m_source.Stop();
  FinishWriter(queue);
  m_source.SetNull();
  m_sound.Reset();
  queuePtr.SetNull();
  Notify(kCaptureNotifyEnded, session);
  if (silent && !IsToStop()) Notify(kCaptureNotifyInputStopped, session);
}
