#include "media/video/started_capture.h"

#include <cstring>

#include "core/threads/process_interface.h"
#include "media/video/capture_device_source.h"
#include "media/video/capture_thread.h"
#include "media/video/threaded_video_source.h"

namespace {

// A live source that already runs on its own clock, which it keeps alive for
// the sources below it. Start with a clock that started at the same tick
// changes nothing; another clock is refused (the frames queued are stamped
// on its own). A picture read before it was made comes out first.
class LRunningSourceNode : public LVideoSourceFilter {
 public:
  LRunningSourceNode(const LVideoSourcePtr& upstream, std::shared_ptr<LSyncClockBase> clock, LVideoFrame* first)
      : LVideoSourceFilter(upstream), m_clock(std::move(clock)) {
    if (first) m_first.TakeFrom(*first);
  }
  ~LRunningSourceNode() override { m_upstream.SetNull(); }  // before the clock goes

  bool ReadFrame(LProcessInterface* owner, LVideoFrame& frame, uint32_t waitMs) override {
    if (m_first.IsValid()) {
      frame.TakeFrom(m_first);
      m_first.Reset();
    } else if (!m_upstream.ReadFrame(owner, frame, waitMs)) {
      return false;
    }
    // Every frame of the upstream comes out, in order and unchanged: its
    // list of changed rows holds for this node's frames too.
    LVideoFrameDamage& damage = frame.GetDamage();
    if (damage.producer != nullptr && damage.producer == m_upstream.Get()) damage.producer = this;
    return true;
  }
  bool Seek(int64_t) override { return false; }
  bool Start(LSyncClockBase* clock) override { return clock && clock->startTick == m_clock->startTick; }

 private:
  std::shared_ptr<LSyncClockBase> m_clock;
  LVideoFrame m_first;
};

}  // namespace

bool LScreenCaptureMonikersGrabAlike(const char* a, const char* b) {
  LScreenCaptureMonikerFields x, y;
  if (!LParseScreenCaptureMoniker(a, &x) || !LParseScreenCaptureMoniker(b, &y)) return false;
  const bool xWindow = x.window != 0 && x.ownWindow == 0, yWindow = y.window != 0 && y.ownWindow == 0;
  return x.rect.left == y.rect.left && x.rect.top == y.rect.top && x.rect.right == y.rect.right &&
         x.rect.bottom == y.rect.bottom && x.frameRate == y.frameRate && x.screen == y.screen &&
         x.outputWidth == y.outputWidth && x.outputHeight == y.outputHeight && x.toFile == y.toFile &&
         x.sixteenBit == y.sixteenBit && x.cursor == y.cursor && x.highlight == y.highlight &&
         x.billboard == y.billboard && x.window == y.window && xWindow == yWindow;
}

std::unique_ptr<LStartedCapture> LStartedCapture::Start(const LVideoCaptureDevice& device) {
  const char* moniker = device.moniker.GetText();
  LScreenCaptureMonikerFields fields;
  // Only a screen's pictures come out of the source itself; a movie-file
  // capture or a captured window is made by the recording alone.
  if (!LParseScreenCaptureMoniker(moniker, &fields) || fields.toFile || (fields.window != 0 && fields.ownWindow == 0))
    return nullptr;
  std::unique_ptr<LStartedCapture> started(new LStartedCapture);
  started->m_device = device;
  LProcessInterfaceVoid job;
  LVideoSourcePtr source;
  LSoundSource silent;
  if (!LOpenCaptureDeviceSource(&job, device, "", &source, &silent)) return nullptr;
  // The recording's sound is not opened here: the program keeps it open
  // from its start on, beside this (LReadyRecordingSound), and the
  // capture thread takes it at this clock's start.
  auto clock = std::make_shared<LSyncClockBase>();
  clock->Reset();
  if (!source.Start(clock.get())) return nullptr;
  // The first picture now, on this thread: the capture has begun when this
  // returns.
  LVideoFrame first;
  if (!source.ReadFrame(&job, first, 0) || !first.IsValid()) return nullptr;
  const LVideoSourcePtr head(new LRunningSourceNode(source, clock, &first));
  const LVideoSourcePtr queue =
      CreateThreadedVideoSource(head, LCaptureQueueFrames(head.GetFormat()), true, true);
  if (!queue.Start(clock.get())) return nullptr;
  started->m_source = LVideoSourcePtr(new LRunningSourceNode(queue, clock, nullptr));
  started->m_startTick = clock->startTick;
  return started;
}

LStartedCapture::~LStartedCapture() = default;

bool LStartedCapture::IsFor(const LVideoCaptureDevice& device) const {
  return device.formatIndex == m_device.formatIndex &&
         LScreenCaptureMonikersGrabAlike(device.moniker.GetText(), m_device.moniker.GetText());
}
