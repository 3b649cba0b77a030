#include "media/encode/gif_sink.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <utility>

#include "core/files/output_file.h"
#include "core/threads/process_interface.h"
#include "media/encode/durable_output.h"
#include "media/image/image_buffer.h"

namespace {

uint16_t CanvasSide(int side) { return side > 0 && side <= 65535 ? uint16_t(side) : 0; }

}  // namespace

LGIFVideoSink::LGIFVideoSink(const LVideoFormat& format, const char* path, bool loopForever, bool live)
    : m_live(live),
      m_writer(CanvasSide(format.GetWidth()), CanvasSide(format.GetHeight()), loopForever ? 0 : -1) {
  LVideoFormat own = format;
  if (own.GetPixelFormat() > kLPixelFormatOther32) own.Set(kLPixelFormatBGRA32, own.GetWidth(), own.GetHeight());
  m_format = own;
  m_path = path ? path : "";
  errno = 0;
  if (!m_writer.Open(m_path.c_str())) {
    // With what took the name when that is why (a link, a named pipe,
    // another user's file).
    const int error = errno;
    m_errorText = "Cannot create the file \"" + m_path + "\": " + LOutputFileErrorReason(m_path.c_str(), error);
    m_error = kVideoErrorCannotDeliver;
    return;
  }
  // The images written reach the disk while the recording goes on (the
  // writer writes each one straight to the descriptor). The file the writer
  // opened, not what has its name by now.
  if (LGetRecordingDurability()) m_syncFd = fcntl(m_writer.GetFileDescriptor(), F_DUPFD_CLOEXEC, 0);
  m_thread = std::thread([this] { RunWriter(); });
  if (m_syncFd != -1) m_durability = std::make_unique<LDurabilityThread>([this] { (void)LSyncFileData(m_syncFd); });
}

LGIFVideoSink::~LGIFVideoSink() { (void)Finish(); }

std::string LGIFVideoSink::Describe(const char* what) const {
  const int code = errno;
  std::string text = std::string(what) + " \"" + m_path + "\"";
  if (code) text += std::string(": ") + strerror(code);
  return text;
}

void LGIFVideoSink::Fail(const char* what) {
  m_errorText = Describe(what);
  m_error = kVideoErrorCannotDeliver;
}

int64_t LGIFVideoSink::DelayCs(int64_t delayMs) const {
  const int64_t totalCs = (m_delayMsAsked + std::max<int64_t>(delayMs, 0) + 5) / 10;
  // Players show an image of less than 2 hundredths for a tenth of a
  // second: no image is made that short, later ones make up for it.
  return std::clamp<int64_t>(totalCs - m_delayCsWritten, 2, 65535);
}

int64_t LGIFVideoSink::FrameIntervalMs() const {
  const double rate = m_format.GetFrameRate();
  return std::fabs(rate) <= 2.220446049250313e-16 ? 0 : int64_t(1000.0 / rate);
}

bool LGIFVideoSink::PlaceOnGrid(int64_t timeMs, int64_t* gridMs) {
  const double rate = m_format.GetFrameRate();
  *gridMs = timeMs;
  if (!(rate > 2.220446049250313e-16)) return true;
  // A late frame and an early one could otherwise share one slot: whoever
  // reads the file at its frame rate (a converter, a player's clock) would
  // see the second picture go back in time.
  const int64_t slot = std::llround(double(timeMs) * rate / 1000.0);
  if (m_lastSlot >= 0 && slot <= m_lastSlot) return false;
  m_lastSlot = slot;
  *gridMs = std::llround(double(slot) * 1000.0 / rate);
  return true;
}

bool LGIFVideoSink::WritePicture(const LVideoFrame& frame, int64_t timeMs, std::string* why) {
  // Until the next frame tells, the picture lasts a frame interval (else
  // as long as the one before it).
  const int64_t interval = FrameIntervalMs();
  const int64_t provisionalCs = DelayCs(interval > 0 ? interval : m_lastDelayMs > 0 ? m_lastDelayMs : 100);
  LProcessInterfaceVoid inert;
  errno = 0;
  // Disposal 2: each image replaces the whole canvas.
  if (m_writer.WriteFrame(inert, frame.GetImage(), 0, 0, int(provisionalCs * 10), false, 256, 2) != 0) {
    *why = Describe("Cannot write the file");
    return false;
  }
  m_delayPending = true;
  m_lastTime = timeMs;
  return true;
}

bool LGIFVideoSink::SettleDelay(int64_t delayMs, std::string* why) {
  const int64_t delayCs = DelayCs(delayMs);
  errno = 0;
  if (!m_writer.SetLastFrameDelay(int(delayCs * 10))) {
    *why = Describe("Cannot write the file");
    return false;
  }
  m_delayMsAsked += std::max<int64_t>(delayMs, 0);
  m_delayCsWritten += delayCs;
  m_lastDelayMs = delayMs;
  m_delayPending = false;
  return true;
}

void LGIFVideoSink::RunWriter() {
  for (;;) {
    LVideoFrame frame;
    bool leftOut = false;
    {
      std::unique_lock<std::mutex> hold(m_lock);
      m_changed.wait(hold, [&] { return !m_queue.empty() || m_closing; });
      if (m_queue.empty()) return;
      if (m_live) {
        // Behind by more than the backlog allows: the frames waiting
        // longer give way to newer ones (the picture before them is shown
        // until the next one's time), so what the file lacks stays within
        // the backlog and one picture's coding.
        const int64_t now = NowMs();
        while (m_queue.size() > 1 && now - m_queue.front().handedMs > kMaxBacklogMs) {
          m_queuedBytes -= std::min(m_queuedBytes, size_t(m_queue.front().frame.GetImage().GetRequiredSize()));
          m_queue.pop_front();
          m_replaced++;
          leftOut = true;
        }
      }
      frame = std::move(m_queue.front().frame);
      m_queue.pop_front();
    }
    if (leftOut) m_changed.notify_all();  // room in the queue
    if (m_beforeCoding) m_beforeCoding();
    // The writer and the delay state are this thread's until Finish joins
    // it. The picture before this one lasted until this one's time.
    std::string why;
    // A live recording's pictures sit on its frame rate's grid, one per
    // slot at most; a conversion keeps its source's times.
    int64_t time = frame.GetTime();
    // (A frame whose slot the last picture holds is left out: that picture
    // stays until the next slot.)
    const bool skip = m_live && !PlaceOnGrid(frame.GetTime(), &time);
    const bool ok = skip || ((!m_delayPending || SettleDelay(time - m_lastTime, &why)) && WritePicture(frame, time, &why));
    const size_t bytes = size_t(frame.GetImage().GetRequiredSize());
    frame.Reset();
    std::lock_guard<std::mutex> hold(m_lock);
    m_queuedBytes -= std::min(m_queuedBytes, bytes);
    if (skip) m_replaced++;
    if (!ok) {
      m_writerFailed = true;
      m_writerError = why;
      m_queue.clear();
      m_queuedBytes = 0;
    }
    m_changed.notify_all();
    if (!ok) return;
  }
}

int64_t LGIFVideoSink::NowMs() const {
  if (m_clockMs) return m_clockMs();
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

int LGIFVideoSink::GetReplacedFrameCount() {
  std::lock_guard<std::mutex> hold(m_lock);
  return m_replaced;
}

bool LGIFVideoSink::TakeWriterFailure() {
  std::lock_guard<std::mutex> hold(m_lock);
  if (!m_writerFailed) return false;
  m_error = kVideoErrorCannotDeliver;
  m_errorText = m_writerError;
  return true;
}

bool LGIFVideoSink::WriteFrame(const LVideoFrame& frame) {
  if (HasError() || m_finished || TakeWriterFailure()) return false;
  LVideoFrame copy;
  if (!copy.CopyFrom(frame)) {
    m_error = kVideoErrorOutOfMemory;
    m_errorText = "Out of memory";
    return false;
  }
  const size_t bytes = size_t(copy.GetImage().GetRequiredSize());
  {
    std::unique_lock<std::mutex> hold(m_lock);
    m_changed.wait(hold,
                   [&] { return m_writerFailed || m_queue.size() < 2 || m_queuedBytes + bytes <= kMaxQueuedBytes; });
    if (!m_writerFailed) {
      m_queue.push_back({std::move(copy), NowMs()});
      m_queuedBytes += bytes;
    }
  }
  m_changed.notify_all();
  if (TakeWriterFailure()) return false;
  m_lastFrameTime = frame.GetTime();
  return true;
}

bool LGIFVideoSink::Finish() {
  if (m_finished) return m_finishResult;
  m_finished = true;
  if (m_durability) m_durability->Stop();
  m_durability.reset();
  if (m_syncFd != -1) ::close(m_syncFd);
  m_syncFd = -1;
  if (m_thread.joinable()) {
    {
      std::lock_guard<std::mutex> hold(m_lock);
      m_closing = true;
    }
    m_changed.notify_all();
    m_thread.join();
  }
  (void)TakeWriterFailure();
  bool ok = !HasError();
  if (ok && m_delayPending) {
    // The last picture lasts until the end time, else a frame interval; a
    // picture that would last no time is taken out again.
    const int64_t delay = m_endTime >= 1 ? m_endTime - m_lastTime : FrameIntervalMs();
    std::string why;
    errno = 0;
    if (delay > 0 ? !SettleDelay(delay, &why) : !m_writer.RemoveLastFrame()) {
      m_errorText = delay > 0 ? why : Describe("Cannot write the file");
      m_error = kVideoErrorCannotDeliver;
      ok = false;
    }
    m_delayPending = false;
  }
  // Nothing written means no animation: the file is not a GIF.
  if (m_writer.GetFrameCount() == 0) ok = false;
  errno = 0;
  if (!m_writer.Finish() && ok) {
    Fail("Cannot finish the file");
    ok = false;
  }
  m_finishResult = ok;
  return ok;
}
