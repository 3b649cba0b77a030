#include "media/encode/gif_sink.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>

#include "core/threads/process_interface.h"
#include "media/image/image_buffer.h"

namespace {

uint16_t CanvasSide(int side) { return side > 0 && side <= 65535 ? uint16_t(side) : 0; }

}  // namespace

LGIFVideoSink::LGIFVideoSink(const LVideoFormat& format, const char* path, bool loopForever)
    : m_writer(CanvasSide(format.GetWidth()), CanvasSide(format.GetHeight()), loopForever ? 0 : -1) {
  LVideoFormat own = format;
  if (own.GetPixelFormat() > kLPixelFormatOther32) own.Set(kLPixelFormatBGRA32, own.GetWidth(), own.GetHeight());
  m_format = own;
  m_path = path ? path : "";
  errno = 0;
  if (!m_writer.Open(m_path.c_str())) Fail("Cannot create the file");
}

LGIFVideoSink::~LGIFVideoSink() { (void)Finish(); }

void LGIFVideoSink::Fail(const char* what) {
  const int code = errno;
  m_errorText = std::string(what) + " \"" + m_path + "\"";
  if (code) m_errorText += std::string(": ") + strerror(code);
  m_error = kVideoErrorCannotDeliver;
}

bool LGIFVideoSink::WriteKept(int64_t delayMs) {
  const int64_t askedMs = m_delayMsAsked + std::max<int64_t>(delayMs, 0);
  const int64_t totalCs = (askedMs + 5) / 10;
  // Players show an image of less than 2 hundredths for a tenth of a
  // second: no image is made that short, later ones make up for it.
  const int64_t delayCs = std::clamp<int64_t>(totalCs - m_delayCsWritten, 2, 65535);
  LProcessInterfaceVoid inert;
  errno = 0;
  // Disposal 2: each image replaces the whole canvas.
  if (m_writer.WriteFrame(inert, m_kept.GetImage(), 0, 0, int(delayCs * 10), false, 256, 2) != 0) {
    Fail("Cannot write the file");
    return false;
  }
  m_delayMsAsked = askedMs;
  m_delayCsWritten += delayCs;
  return true;
}

bool LGIFVideoSink::WriteFrame(const LVideoFrame& frame) {
  if (HasError() || m_finished) return false;
  if (m_kept.IsValid() && !WriteKept(frame.GetTime() - m_lastTime)) return false;
  if (!m_kept.CopyFrom(frame)) {
    m_error = kVideoErrorOutOfMemory;
    m_errorText = "Out of memory";
    return false;
  }
  m_lastTime = frame.GetTime();
  m_lastFrameTime = m_lastTime;
  return true;
}

bool LGIFVideoSink::Finish() {
  if (m_finished) return m_finishResult;
  m_finished = true;
  bool ok = !HasError();
  if (ok && m_kept.IsValid()) {
    int64_t delay = 0;
    if (m_endTime >= 1) {
      delay = m_endTime - m_lastTime;
    } else {
      const double rate = m_format.GetFrameRate();
      delay = std::fabs(rate) <= 2.220446049250313e-16 ? 0 : int64_t(1000.0 / rate);
    }
    if (delay > 0) ok = WriteKept(delay);
  }
  m_kept.Reset();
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
