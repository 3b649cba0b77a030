/*
 * Pulls motion JPEG from a camera on one thread and hands frames to the capture thread on another.
 * RunReader drives one Connection for the length of a stream: it cuts the body into parts, decodes
 * and fits each picture, and QueueFrame appends it to m_frames and fires m_frameSignal. ReadFrame
 * takes from the front through HandOut, repeats the last picture when no new one comes, and
 * restarts the reader through Reconnect once the connection has failed or ended. m_lock guards the
 * list, the status text, the announced format and the times. A state change comes before its
 * signal, because the woken side decides by m_state.
 */
#include "media/video/ip_camera_source.h"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <sys/time.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>

#include "core/threads/process_interface.h"
#include "media/video/capture_moniker.h"
#include "media/video/format_adapt.h"
#include "media/video/jpeg_frame.h"
#include "net/net_utilities.h"
#include "net/socket.h"

namespace {

constexpr unsigned kConnectMs = 10000;
constexpr unsigned kHeaderWaitMs = 10000;
constexpr size_t kPieceBytes = 8192;  // one read from the socket
constexpr uint32_t kRepeatMs = 333;

int64_t WallClockMs() {
  timeval tv;
  gettimeofday(&tv, nullptr);
  return int64_t(tv.tv_sec) * 1000 + tv.tv_usec / 1000;
}

// One connection to the camera: a socket and the bytes received from it and
// not yet used. Every wait is cut into slices so that a stop request of the
// reader thread ends it.
class Connection {
 public:
  explicit Connection(LThread* thread) : m_thread(thread) {}
  ~Connection() { Close(); }
  void Close() { LSocketClose(m_fd); }

  // Tries the host's addresses (IPv4 and IPv6) in resolver order.
  bool Connect(const std::string& name, uint16_t port) {
    LHostAddressList list;
    LResolveHostName(&list, name.c_str());
    list.port = port;
    if (LSocketConnectAny(*m_thread, m_fd, list, int(kConnectMs)) != 0) return false;
    const int on = 1;
    // Turns off Nagle's algorithm, so the small request goes out at once instead of waiting to be
    // joined with more data.
    setsockopt(m_fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    return true;
  }

  bool SendAll(const std::string& text, unsigned timeoutMs) {
    return LSocketSendAll(*m_thread, m_fd, text.data(), uint32_t(text.size()), int(timeoutMs)) == 0;
  }

  // Receives one piece into the pending bytes: the count of bytes read from
  // the socket, -1 at the end of the stream, on an error, on a stop request
  // or when nothing came within ms.
  long Receive(unsigned ms) {
    // After the last chunk there is nothing more to read, so 0 is returned without touching the
    // socket; callers take 0 and -1 alike as the end.
    if (m_chunked && m_chunked->IsEnded()) return 0;
    uint8_t piece[kPieceBytes];
    size_t n = 0;
    // The cap keeps a large unsigned wait from turning into a negative int.
    if (LSocketRecv(*m_thread, m_fd, piece, sizeof piece, &n, int(std::min<unsigned>(ms, INT32_MAX))) != 0) return -1;
    Compact();
    if (!m_chunked) {
      m_pending.insert(m_pending.end(), piece, piece + n);
    } else {
      std::string data;
      // One read can hold nothing but chunk framing. The result then is still positive while
      // Pending() has not grown, so callers have to loop on the bytes they need and not on one
      // call.
      if (!m_chunked->Decode(piece, n, &data)) return -1;
      m_pending.insert(m_pending.end(), data.begin(), data.end());
    }
    return long(n);
  }
  // The body comes in chunks from here on (bytes already received included).
  bool SetChunked() {
    m_chunked = std::make_unique<LChunkedDecoder>();
    std::string data;
    // Body bytes that arrived together with the response header are already pending and still
    // carry chunk framing. They are decoded into a separate string first, because the assign below
    // replaces the storage they are read from.
    const bool ok = m_chunked->Decode(PendingData(), Pending(), &data);
    m_pending.assign(data.begin(), data.end());
    m_begin = 0;
    return ok;
  }

  size_t Pending() const { return m_pending.size() - m_begin; }
  const uint8_t* PendingData() const { return m_pending.data() + m_begin; }
  // Only moves the offset, so taking a header byte by byte costs no erase; Compact drops the used
  // bytes before the next insertion. Asking for more than is pending takes what there is.
  void Consume(size_t n) { m_begin += std::min(n, Pending()); }
  // Puts bytes back in front of the pending ones.
  void PutBack(const uint8_t* data, size_t n) {
    Compact();
    // After Compact the start of the vector is the first unread byte, so the returned bytes come
    // out before the rest. The data must not point into m_pending itself.
    m_pending.insert(m_pending.begin(), data, data + n);
  }

  // 1 a header block, 0 nothing came (or the connection ended first), -1 a
  // block longer than the limit.
  int ReadHeaderBlock(std::string* block) {
    LHeaderBlockReader reader;
    if (Pending() == 0 && Receive(kHeaderWaitMs) <= 0) return 0;
    for (;;) {
      while (Pending() > 0) {
        // Bytes are taken one at a time so that reading stops exactly at the end of the block, and
        // the start of the body or picture stays pending. The wait applies to each receive, not to
        // the whole block.
        const uint8_t byte = PendingData()[0];
        Consume(1);
        const LHeaderBlockReader::Result r = reader.Add(byte);
        if (r == LHeaderBlockReader::kTooLong) return -1;
        if (r == LHeaderBlockReader::kDone) {
          *block = reader.GetBlock();
          return 1;
        }
      }
      if (Receive(kHeaderWaitMs) <= 0) return 0;
    }
  }

  bool IsStopping() { return m_thread->IsToStop(); }

 private:
  void Compact() {
    if (m_begin == 0) return;
    m_pending.erase(m_pending.begin(), m_pending.begin() + long(m_begin));
    m_begin = 0;
  }

  LThread* m_thread;
  int m_fd = -1;
  std::vector<uint8_t> m_pending;
  // Index of the first unread byte in m_pending; it stays between 0 and the vector's size.
  size_t m_begin = 0;
  // Null until SetChunked; from then on received bytes pass through it before they become pending.
  std::unique_ptr<LChunkedDecoder> m_chunked;
};

// A source of one frame, to pass a picture through the format adaptation.
class OneFrameSource : public LVideoSourceBase {
 public:
  explicit OneFrameSource(LVideoFrame& frame) {
    // The format is read before the frame is moved away in the next statement.
    m_format.Set(frame.GetImage().GetPixelFormat(), frame.GetImage().GetWidth(), frame.GetImage().GetHeight());
    m_frame = std::move(frame);
  }
  bool ReadFrame(LProcessInterface*, LVideoFrame& frame, uint32_t) override {
    if (!m_frame.IsValid()) return false;
    frame = std::move(m_frame);
    return true;
  }
  bool Seek(int64_t) override { return false; }

 private:
  LVideoFrame m_frame;
};

const char kTooLarge[] = "Web server gave a frame that is too large.";
const char kUndecodable[] = "Web server gave a frame that couldn't be decoded.";

}  // namespace

LIPCameraSource::LIPCameraSource(LProcessInterface* process, const char* url, const char* user, const char* password)
    : m_url(url ? url : ""), m_authorization(LIPCameraAuthorizationLine(user, password)), m_reader(this) {
  m_format.SetFrameRate(30.0);
  m_duration = kVideoDurationUnknown;
  m_frameSignal.Reset();
  m_connectedSignal.Reset();
  m_reader.Start(LThreadPriorityNormal);
  LProcessInterfaceVoid plain;
  LProcessInterface* waiter = process ? process : &plain;
  // The signal fires for the first queued frame and also when the reader gives up, so a refused
  // connection need not use up the whole wait. m_state tells the two apart below.
  if (waiter->ProcessWaitSignal(m_connectedSignal, kConnectMs) != 0) {
    SetStatus(kIPCameraEnded, "Connection Aborted");
    m_error = kVideoErrorCannotDeliver;
    return;
  }
  {
    std::lock_guard<std::mutex> lock(m_lock);
    m_format = m_announced;
  }
  m_connectedSignal.Reset();
  if (m_state.load() != kIPCameraReceiving) {
    // The camera answered but gave no picture: the reason goes to the job,
    // and the source cannot deliver.
    waiter->SetError(GetStatusText().c_str());
    m_error = kVideoErrorCannotDeliver;
  }
}

// The reader thread uses the fields of this object, so it has to be finished before they go.
LIPCameraSource::~LIPCameraSource() { m_reader.StopAndWait(); }

std::string LIPCameraSource::GetStatusText() {
  std::lock_guard<std::mutex> lock(m_lock);
  return m_statusText;
}

void LIPCameraSource::SetStatus(int state, const std::string& text) {
  std::lock_guard<std::mutex> lock(m_lock);
  m_statusText = text.substr(0, 259);
  // Set under the lock together with the text, but atomic, so that readers of the state alone need
  // no lock.
  m_state = state;
}

bool LIPCameraSource::Start(LSyncClockBase*) {
  std::lock_guard<std::mutex> lock(m_lock);
  m_frames.clear();
  // The next queued frame becomes time 0. Clearing m_delivered makes ReadFrame wait for a frame
  // that came after the start instead of repeating an older one.
  m_timeBase = -1;
  m_delivered = false;
  m_frameSignal.Reset();
  return true;
}

void LIPCameraSource::QueueFrame(LVideoFrame& frame, int64_t partTime) {
  {
    std::lock_guard<std::mutex> lock(m_lock);
    // With 20 frames waiting the newest is the one dropped, and it does not set the time base
    // either.
    if (m_frames.size() < kQueueLimit) {
      // A negative part time means the camera sent none, and the wall clock stands in. With a base
      // of 5100, a part stamped 5250 gets time 150.
      const int64_t now = partTime >= 0 ? partTime : WallClockMs();
      if (m_timeBase == -1) m_timeBase = now;
      frame.SetTime(now - m_timeBase);
      m_frames.push_back(std::move(frame));
      m_state = kIPCameraReceiving;
      m_connectedSignal.Signal();
    }
  }
  m_frameSignal.Signal();
}

void LIPCameraSource::RunReader(LThread* thread) {
  {
    std::lock_guard<std::mutex> lock(m_lock);
    // Frames left from an earlier connection are dropped, but m_timeBase stays, so times after a
    // reconnect still count from the same base.
    m_frames.clear();
  }
  Connection connection(thread);
  std::string host, name, path;
  uint16_t port = 80;
  if (!LIPCameraSplitUrl(m_url, &host, &name, &port, &path) || !connection.Connect(name, port)) {
    SetStatus(kIPCameraFailed, "Connection Failed");
    // The pause comes before the signals, so a caller that keeps reading from an unreachable
    // camera is held back a little on each attempt.
    thread->ProcessWait(100);
    m_frameSignal.Signal();
    m_connectedSignal.Signal();
    return;
  }
  const std::string request = LIPCameraRequest(path, host, m_authorization);
  // One millisecond per byte on top of 15 seconds: a request of 200 bytes gets 15200 ms.
  if (!connection.SendAll(request, unsigned(request.size()) + 15000)) {
    SetStatus(kIPCameraFailed, "Failed to send request to sever");
    m_frameSignal.Signal();
    m_connectedSignal.Signal();
    return;
  }
  // Stores the reason first and then wakes both waiters: the constructor, if it is still waiting
  // for the first frame, and a frame read or reconnect.
  auto fail = [&](int state, const std::string& text) {
    SetStatus(state, text);
    m_frameSignal.Signal();
    m_connectedSignal.Signal();
  };
  std::string block;
  const int got = connection.ReadHeaderBlock(&block);
  if (got <= 0) {
    if (thread->IsToStop()) return fail(kIPCameraEnded, "Connection Closed");
    return fail(kIPCameraFailed, got < 0 || connection.Pending() > 0 ? "Server isn't responding after connection."
                                                                     : "Server closed the connection.");
  }
  LIPCameraResponse response;
  std::string text;
  if (!LIPCameraParseResponse(block, &response, &text)) return fail(kIPCameraFailed, text);
  if (response.chunked && !connection.SetChunked()) return fail(kIPCameraFailed, "Couldn't read from the web server");
  LVideoFormat format;
  {
    std::lock_guard<std::mutex> lock(m_lock);
    // Values of zero or less leave the earlier ones in place. The lock is needed because the
    // constructor copies m_announced from the other thread.
    if (response.frameRate > 0) m_announced.SetFrameRate(response.frameRate);
    if (response.width > 0) m_announced.Set(kLPixelFormatI420Full, response.width, response.height);
    format = m_announced;
  }

  std::vector<uint8_t> buffer;
  buffer.reserve(kIPCameraFirstPartBuffer);
  while (!thread->IsToStop()) {
    const int header = connection.ReadHeaderBlock(&block);
    if (header < 0) return fail(kIPCameraFailed, "Web server sent a part header that is too long.");
    if (header == 0) break;
    LIPCameraPart part;
    LIPCameraParsePart(block, &part);
    buffer.clear();
    if (part.contentLength >= 0) {
      // The length comes from the camera, so it is checked before the buffer is sized by it.
      if (uint64_t(part.contentLength) > kIPCameraMaxPartBytes) return fail(kIPCameraFailed, kTooLarge);
      const size_t length = size_t(part.contentLength);
      buffer.resize(length);
      size_t have = std::min(length, connection.Pending());
      memcpy(buffer.data(), connection.PendingData(), have);
      connection.Consume(have);
      // One millisecond per missing byte plus 20 seconds, but at least 90 seconds: 100000 missing
      // bytes give 120000 ms, while 50000 would give 70000 and are raised to 90000. The time
      // covers the whole part.
      const unsigned timeout = unsigned(std::max<size_t>(length - have + 20000, 90000));
      const uint32_t begin = LGetCaptureTickCount();
      while (have < length) {
        // The elapsed time is capped at the timeout, so the rest goes down to 0 instead of
        // wrapping round to a huge wait.
        const long n = connection.Receive(timeout - std::min<unsigned>(timeout, LGetCaptureTickCount() - begin));
        if (n <= 0) return fail(kIPCameraEnded, "Web server stop responding.");
        const size_t take = std::min(length - have, connection.Pending());
        memcpy(buffer.data() + have, connection.PendingData(), take);
        connection.Consume(take);
        have += take;
      }
    } else {
      // The picture ends at its end-of-image marker or at the next boundary
      // line, whichever comes first.
      size_t end = 0;
      size_t searched = 0;
      LJPEGEndFinder finder;
      const std::string& boundary = part.boundary;
      bool found = false;
      while (!found) {
        const size_t take = connection.Pending();
        // Checked before the bytes are appended, so a part that never ends cannot grow the buffer
        // past the limit.
        if (buffer.size() + take > kIPCameraMaxPartBytes) return fail(kIPCameraFailed, kTooLarge);
        buffer.insert(buffer.end(), connection.PendingData(), connection.PendingData() + take);
        connection.Consume(take);
        const int jpeg = finder.Scan(buffer.data(), buffer.size(), &end);
        if (jpeg < 0) return fail(kIPCameraFailed, kUndecodable);
        if (jpeg > 0) {
          found = true;
        } else if (!boundary.empty() && buffer.size() >= boundary.size()) {
          // The search starts one boundary length before the old end, so a boundary split between
          // two receives is still found. With 8192 bytes searched and a boundary of 7, it goes on
          // from 8185.
          const size_t from = searched > boundary.size() ? searched - boundary.size() : 0;
          const auto at = std::search(buffer.begin() + long(from), buffer.end(), boundary.begin(), boundary.end());
          searched = buffer.size();
          if (at != buffer.end()) {
            const size_t position = size_t(at - buffer.begin());
            // Steps back two bytes from the match: found at 5000, the picture ends at 4998. A
            // match within the first two bytes gives an empty picture instead of a wrapped size.
            end = position >= 2 ? position - 2 : 0;
            found = true;
          }
        }
        if (found) break;
        const long n = connection.Receive(kHeaderWaitMs);
        if (n <= 0) return fail(kIPCameraFailed, "Couldn't read from the web server");
      }
      // What follows the picture belongs to the next part.
      connection.PutBack(buffer.data() + end, buffer.size() - end);
      buffer.resize(end);
    }
    LVideoFrame frame;
    if (!LDecodeJPEGFrame(buffer.data(), buffer.size(), 0, frame)) return fail(kIPCameraEnded, kUndecodable);
    // Without an announced size the first picture fixes it. m_announced outlives the connection,
    // so later pictures are fitted to that size after a reconnect too, unless the camera announces
    // another.
    if (!format.IsValid()) {
      std::lock_guard<std::mutex> lock(m_lock);
      m_announced.Set(kLPixelFormatI420Full, frame.GetImage().GetWidth(), frame.GetImage().GetHeight());
      format = m_announced;
    }
    if (!frame.GetImage().IsSameSize(format) || !frame.GetImage().IsSamePixelFormat(format)) {
      // The frame moves into a one-shot source, runs through the adaptation and comes back into
      // the same variable: a 160x120 picture from a camera that announced 320x240 leaves as
      // 320x240.
      LVideoSourcePtr one(new OneFrameSource(frame));
      LVideoSourcePtr fitted = LAdaptVideoSourceToFormat(one, format, false, false, false);
      LProcessInterfaceVoid plain;
      if (!fitted.ReadFrame(&plain, frame, 0)) return fail(kIPCameraEnded, kUndecodable);
    }
    QueueFrame(frame, part.timestamp);
  }
  connection.Close();
  SetStatus(kIPCameraEnded, "Connection Closed");
  m_frameSignal.Signal();
  m_connectedSignal.Signal();
}

int LIPCameraSource::WaitFrame(LProcessInterface* owner, uint32_t waitMs) {
  LProcessInterfaceVoid plain;
  return (owner ? owner : &plain)->ProcessWaitSignal(m_frameSignal, waitMs);
}

bool LIPCameraSource::Reconnect(LProcessInterface* owner, uint32_t waitMs) {
  m_reader.StopAndWait();
  // The order matters: the old reader is gone before its signal is cleared, and both the signal
  // and the state are reset before the new reader can set them. A later reset could wipe out the
  // new reader's news.
  m_frameSignal.Reset();
  SetStatus(kIPCameraConnecting, "");
  m_reader.Start(LThreadPriorityNormal);
  for (;;) {
    const int r = WaitFrame(owner, waitMs);
    // On a time-out the reader keeps running and the state stays connecting, so the next ReadFrame
    // goes on waiting for this attempt instead of starting another.
    if (r == 2) m_error = kVideoErrorNotAnswering;
    if (r != 0) return false;
    const int state = m_state.load();
    if (state != kIPCameraConnecting) return state == kIPCameraReceiving;
    m_frameSignal.Reset();
  }
}

bool LIPCameraSource::HandOut(LVideoFrame& frame) {
  std::lock_guard<std::mutex> lock(m_lock);
  if (m_frames.empty()) return false;
  m_lastFrame = std::move(m_frames.front());
  m_frames.pop_front();
  m_delivered = true;
  m_lastHandedOut = WallClockMs();
  // Reset only when the list is empty, so that the signal stays up while frames wait. The caller
  // gets a copy because m_lastFrame is kept for repeats.
  if (m_frames.empty()) m_frameSignal.Reset();
  return frame.CopyFrom(m_lastFrame);
}

bool LIPCameraSource::ReadFrame(LProcessInterface* owner, LVideoFrame& frame, uint32_t waitMs) {
  const uint32_t begin = LGetCaptureTickCount();
  auto left = [&]() -> uint32_t {
    if (waitMs == kVideoWaitForever) return waitMs;
    const uint32_t spent = LGetCaptureTickCount() - begin;
    return spent >= waitMs ? 0 : waitMs - spent;
  };
  // Until a first frame after the start is there (connecting again when the
  // connection ended or failed).
  for (;;) {
    const int state = m_state.load();
    if ((state == kIPCameraFailed || state == kIPCameraEnded) && !Reconnect(owner, left())) return false;
    {
      std::lock_guard<std::mutex> lock(m_lock);
      if (m_delivered || !m_frames.empty()) break;
      // A signal left from before the start wakes the wait below for
      // nothing: it is cleared while the list is seen empty.
      m_frameSignal.Reset();
    }
    const int r = WaitFrame(owner, left());
    if (r == 2) m_error = kVideoErrorNotAnswering;
    if (r != 0) return false;
  }
  // Not answering is a passing error and is cleared once a frame is there; other errors stay.
  if (m_error == kVideoErrorNotAnswering) m_error = kVideoErrorNone;
  // A signal can be up with the list already empty, since QueueFrame fires it after letting go of
  // the lock. HandOut then returns false and the repeat below steps in.
  if (WaitFrame(owner, kRepeatMs) == 0 && HandOut(frame)) return true;
  // No new picture: the last one again.
  std::lock_guard<std::mutex> lock(m_lock);
  if (!m_lastFrame.IsValid()) return false;
  // The repeat keeps the clock of the frames: the last frame's time plus the
  // wall time since it came.
  const int64_t now = WallClockMs();
  // Each repeat adds only the time since the last delivery: a frame at 350 repeated after 333 ms
  // gets 683, and after another 333 ms 1016. A wall clock that was set back adds 0, so times do
  // not fall.
  m_lastFrame.SetTime(m_lastFrame.GetTime() + std::max<int64_t>(now - m_lastHandedOut, 0));
  m_lastHandedOut = now;
  return frame.CopyFrom(m_lastFrame);
}

// The result is null only for a moniker that is refused. A camera that cannot be reached still
// gives a source, with its error set, so callers have to check that too. The call blocks while the
// constructor waits for the first frame.
void LOpenIPCameraSource(LVideoSourcePtr* out, LProcessInterface* process, const char* moniker) {
  out->SetNull();
  if (!LMonikerIsIPCamera(moniker)) return;
  char url[kIPCameraValueSize], user[kIPCameraValueSize], password[kIPCameraValueSize];
  if (!LParseIPCameraMoniker(moniker, url, user, password)) return;
  *out = LVideoSourcePtr(new LIPCameraSource(process, url, user, password));
}
