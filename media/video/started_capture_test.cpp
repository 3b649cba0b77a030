// A screen capture started ahead of its recording: its first picture is
// grabbed before Start returns, its queue holds the pictures since, a clock
// that started at its tick takes it over as it is and any other clock is
// refused; and which monikers grab alike.
// test-labels: x11
#include "media/video/started_capture.h"

#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>

#include "core/threads/process_interface.h"
#include "core/threads/queued_notify.h"
#include "media/image/image_buffer_pool.h"
#include "media/video/capture_moniker.h"
#include "media/video/capture_thread.h"
#include "media/video/recorder_helper.h"
#include "media/video/video_test_support.h"
#include "platform/sys/x11/x11_test_util.h"

namespace {

constexpr uint32_t kBlue = 0x2050E0;
constexpr uint32_t kOrange = 0xE09020;
// The area recorded, and a window of one colour over it.
constexpr int kLeft = 300, kTop = 260, kWidth = 160, kHeight = 120;

LVideoCaptureDevice AreaDevice() {
  LVideoCaptureDevice device;
  LFormatScreenCaptureMoniker(&device.moniker, LRectangle(kLeft, kTop, kLeft + kWidth, kTop + kHeight), 1, 0, kWidth,
                              kHeight, false, 30.0, false, false, false, false, 0);
  return device;
}

// The colour at the middle of a B,G,R,A frame.
uint32_t MiddleColour(const LVideoFrame& frame) {
  const LImageBuffer& image = frame.GetImage();
  const uint8_t* p = image.GetData() + (image.GetHeight() / 2) * image.GetStride() + (image.GetWidth() / 2) * 4;
  return uint32_t(p[2]) << 16 | uint32_t(p[1]) << 8 | p[0];
}

// Reads frames until one shows the colour (true) or 20 s passed.
bool ReadUntilColour(const LVideoSourcePtr& source, uint32_t colour) {
  LProcessInterfaceVoid job;
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (std::chrono::steady_clock::now() < end) {
    LVideoFrame frame;
    if (source.ReadFrame(&job, frame, 1000) && MiddleColour(frame) == colour) return true;
  }
  return false;
}

// The marker painted blue, then the capture started ahead over it.
void StartOverBlue(LTestColourWindow& marker, std::unique_ptr<LStartedCapture>& started) {
  ASSERT_TRUE(marker.IsOpen());
  marker.SetColour(kBlue);
  started = LStartedCapture::Start(AreaDevice());
  ASSERT_NE(started, nullptr);
}

}  // namespace

TEST(StartedCapture, TheFirstPictureIsGrabbedBeforeStartReturnsAndQueuedWithThoseAfter) {
  LTestColourWindow marker(kLeft, kTop, kWidth, kHeight, kBlue);
  std::unique_ptr<LStartedCapture> started;
  ASSERT_NO_FATAL_FAILURE(StartOverBlue(marker, started));
  marker.SetColour(kOrange);
  EXPECT_TRUE(started->IsFor(AreaDevice()));
  // Taken over by a clock that started at its tick: the queue as it is.
  LSyncClockBase clock;
  clock.startTick = started->GetStartTick();
  const LVideoSourcePtr source = started->GetSource();
  ASSERT_TRUE(source.Start(&clock));
  LProcessInterfaceVoid job;
  LVideoFrame first;
  ASSERT_TRUE(source.ReadFrame(&job, first, 20000));
  EXPECT_EQ(MiddleColour(first), kBlue);
  EXPECT_EQ(first.GetImage().GetWidth(), kWidth);
  EXPECT_EQ(first.GetImage().GetHeight(), kHeight);
  // The grabs went on after the first.
  EXPECT_TRUE(ReadUntilColour(source, kOrange));
}

// A recorder whose sink is made only once the test lets it: the capture
// thread has started the capture by then, and the test stops it meanwhile.
class HeldSinkRecorder : public LVideoRecorderBase, public LQueuedNotifyDataHandler {
 public:
  ~HeldSinkRecorder() override { QueuedNotifyDataHandlerDestroy(); }
  LVideoSourcePtr BuildVideoChain(const LVideoSourcePtr& source) override { return source; }
  LSoundSource FilterRecordingSound(const LSoundSource& sound) override { return sound; }
  bool CreateSink(LProcessInterface*, const LVideoFormat& format, int, uint8_t, LVideoSinkPtr* videoSink,
                  LSoundSink*) override {
    std::unique_lock<std::mutex> lock(m_mutex);
    m_asked = true;
    m_changed.notify_all();
    m_changed.wait(lock, [this] { return m_released; });
    sink = new video_test::RecordingSink(format.GetImageFormat());
    m_held = LVideoSinkPtr(sink);
    *videoSink = m_held;
    return true;
  }
  LVideoSinkPtr CreateDisplaySink(const LVideoSinkPtr& s) override { return s; }
  LVideoSinkBase* CreateDisplayNode(const LVideoSinkPtr&) override { return nullptr; }
  void EndOutput(int64_t lengthMs) override {
    length = lengthMs;
    ended = true;
  }
  void EvQueuedNotifyData(unsigned, const void*, unsigned long) override {}

  bool WaitForTheAsk() {
    std::unique_lock<std::mutex> lock(m_mutex);
    return m_changed.wait_for(lock, std::chrono::seconds(60), [this] { return m_asked; });
  }
  void Release() {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_released = true;
    m_changed.notify_all();
  }

  video_test::RecordingSink* sink = nullptr;
  std::atomic<int64_t> length{-1};
  std::atomic<bool> ended{false};

 private:
  std::mutex m_mutex;
  std::condition_variable m_changed;
  bool m_asked = false;
  bool m_released = false;
  LVideoSinkPtr m_held;
};

// A stop that comes while the recording's file is still being made ends
// the recording with the pictures captured up to it, the first picture of
// the capture started ahead among them, and the sinks are told how long the
// recording written is: none of it is lost with the stop.
TEST(StartedCapture, AStopBeforeTheSinksAreMadeKeepsThePicturesCapturedByThen) {
  LTestColourWindow marker(kLeft, kTop, kWidth, kHeight, kBlue);
  std::unique_ptr<LStartedCapture> started;
  ASSERT_NO_FATAL_FAILURE(StartOverBlue(marker, started));
  HeldSinkRecorder recorder;
  LFrameCaptureThread thread(AreaDevice(), "", &recorder, &recorder, 1, kCaptureSoundSilence, std::move(started));
  ASSERT_TRUE(recorder.WaitForTheAsk());
  thread.Stop();
  recorder.Release();
  thread.WaitUntilStopped();
  ASSERT_NE(recorder.sink, nullptr);
  ASSERT_FALSE(recorder.sink->frames.empty()) << "the pictures queued at the stop were dropped";
  EXPECT_EQ(MiddleColour(*recorder.sink->frames.front()), kBlue);
  EXPECT_TRUE(recorder.ended);
  EXPECT_GT(recorder.length, 0);
}

// Copies every frame into a picture of its own pool: the pool's count of
// pictures made is the most frames the chain after it held at once.
class CountingNode : public LVideoSourceFilter {
 public:
  CountingNode(const LVideoSourcePtr& upstream, LImageBufferPool& pool) : LVideoSourceFilter(upstream), m_pool(pool) {
    m_format = upstream.GetFormat();
  }
  bool ReadFrame(LProcessInterface* owner, LVideoFrame& frame, uint32_t waitMs) override {
    if (!ReadUpstream(owner, frame, waitMs)) return false;
    const LImageBuffer& image = frame.GetImage();
    LImageBuffer copy;
    if (!m_pool.Allocate(copy, image.GetFormat())) return false;
    for (int y = 0; y < image.GetHeight(); ++y)
      memcpy(copy.GetWritableData() + size_t(y) * copy.GetStride(), image.GetData() + size_t(y) * image.GetStride(),
             size_t(image.GetWidth()) * 4);
    frame.GetImage().TakeFrom(copy);
    frame.GetDamage().SetWhole();
    return true;
  }

 private:
  LImageBufferPool& m_pool;
};

class CountingRecorder : public HeldSinkRecorder {
 public:
  LVideoSourcePtr BuildVideoChain(const LVideoSourcePtr& source) override {
    return LVideoSourcePtr(new CountingNode(source, pool));
  }
  LImageBufferPool pool{200};
};

// While the file of a recording that took over a capture started ahead is
// made, the capture's own queue keeps the pictures (as deep as the
// recording's queue and thinned alike) and the chain after it holds none:
// a second queue behind it held as many pictures again, which at 1920 x
// 1080 meets the encoder's own memory at its largest. The recording gets
// the pictures of that time once its file is made.
TEST(StartedCapture, TheChainOverACaptureTakenOverQueuesNothingMore) {
  LTestColourWindow marker(kLeft, kTop, kWidth, kHeight, kBlue);
  std::unique_ptr<LStartedCapture> started;
  ASSERT_NO_FATAL_FAILURE(StartOverBlue(marker, started));
  const uint32_t startTick = started->GetStartTick();
  CountingRecorder recorder;
  LFrameCaptureThread thread(AreaDevice(), "", &recorder, &recorder, 1, kCaptureSoundSilence, std::move(started));
  ASSERT_TRUE(recorder.WaitForTheAsk());
  usleep(1000 * 1000);  // the capture goes on while the file is made
  const uint64_t heldWhileMaking = recorder.pool.GetMadeCount();
  const int64_t released = int64_t(uint32_t(LGetCaptureTickCount() - startTick));
  recorder.Release();
  usleep(500 * 1000);
  thread.Stop();
  thread.WaitUntilStopped();
  EXPECT_LE(heldWhileMaking, 1u) << "pictures held after the capture's queue while the file was made";
  ASSERT_NE(recorder.sink, nullptr);
  const auto& frames = recorder.sink->frames;
  ASSERT_FALSE(frames.empty());
  EXPECT_EQ(MiddleColour(*frames.front()), kBlue);
  size_t beforeRelease = 0;
  for (const auto& frame : frames) beforeRelease += frame->GetTime() < released ? 1 : 0;
  // A second at 30 a second, far less than the queue holds at this size;
  // a loaded test machine grabs fewer.
  EXPECT_GE(beforeRelease, 10u) << frames.size() << " pictures, the recording's file made at " << released << " ms";
}

// A recording with a time limit ends at the first picture that passes it,
// however late the window's stop comes after that picture: the capture
// writes nothing further.
TEST(StartedCapture, ATimeLimitEndsThePicturesAtTheFirstThatPassesIt) {
  LTestColourWindow marker(kLeft, kTop, kWidth, kHeight, kBlue);
  ASSERT_TRUE(marker.IsOpen());
  HeldSinkRecorder recorder;
  recorder.Release();
  LFrameCaptureThread thread(AreaDevice(), "", &recorder, &recorder, 1, kCaptureSoundSilence, nullptr);
  thread.SetTimeLimit(300);
  ASSERT_TRUE(recorder.WaitForTheAsk());
  // The stop a second and a half late: the pictures' times follow the
  // clock, so by then some picture has passed the limit.
  usleep(1500 * 1000);
  thread.Stop();
  thread.WaitUntilStopped();
  ASSERT_NE(recorder.sink, nullptr);
  const auto& frames = recorder.sink->frames;
  ASSERT_GE(frames.size(), 2u);
  EXPECT_GT(frames.back()->GetTime(), 300);
  EXPECT_LE(frames[frames.size() - 2]->GetTime(), 300) << frames.size() << " pictures, the last at "
                                                      << frames.back()->GetTime() << " ms";
  EXPECT_EQ(recorder.length, frames.back()->GetTime());
}

// Counts the pictures read through it.
class ReadCountingNode : public LVideoSourceFilter {
 public:
  ReadCountingNode(const LVideoSourcePtr& upstream, std::atomic<uint64_t>& reads)
      : LVideoSourceFilter(upstream), m_reads(reads) {
    m_format = upstream.GetFormat();
  }
  bool ReadFrame(LProcessInterface* owner, LVideoFrame& frame, uint32_t waitMs) override {
    if (!ReadUpstream(owner, frame, waitMs)) return false;
    ++m_reads;
    return true;
  }

 private:
  std::atomic<uint64_t>& m_reads;
};

// A sink whose completion takes a second, as an encoder's drain and the
// writing of a file's index may; it notes the pictures read by the time it
// began and by the time it was done.
class SlowClosingSink : public video_test::RecordingSink {
 public:
  SlowClosingSink(const LImageFormat& format, const std::atomic<uint64_t>& reads)
      : RecordingSink(format), m_reads(reads) {}
  bool Close() override {
    readsAtClose = m_reads.load();
    usleep(1000 * 1000);
    readsAfterClose = m_reads.load();
    closed = true;
    return RecordingSink::Close();
  }
  uint64_t readsAtClose = 0, readsAfterClose = 0;
  bool closed = false;

 private:
  const std::atomic<uint64_t>& m_reads;
};

class SlowClosingRecorder : public LVideoRecorderBase, public LQueuedNotifyDataHandler {
 public:
  ~SlowClosingRecorder() override { QueuedNotifyDataHandlerDestroy(); }
  LVideoSourcePtr BuildVideoChain(const LVideoSourcePtr& source) override {
    return LVideoSourcePtr(new ReadCountingNode(source, reads));
  }
  LSoundSource FilterRecordingSound(const LSoundSource& sound) override { return sound; }
  bool CreateSink(LProcessInterface*, const LVideoFormat& format, int, uint8_t, LVideoSinkPtr* videoSink,
                  LSoundSink*) override {
    sink = new SlowClosingSink(format.GetImageFormat(), reads);
    m_held = LVideoSinkPtr(sink);
    *videoSink = m_held;
    return true;
  }
  LVideoSinkPtr CreateDisplaySink(const LVideoSinkPtr& s) override { return s; }
  LVideoSinkBase* CreateDisplayNode(const LVideoSinkPtr&) override { return nullptr; }
  void EndOutput(int64_t) override {}
  void EvQueuedNotifyData(unsigned, const void*, unsigned long) override {}

  std::atomic<uint64_t> reads{0};
  SlowClosingSink* sink = nullptr;

 private:
  LVideoSinkPtr m_held;
};

// The grabbing ends with the stop: while the sink completes the file no
// picture is read. Grabs then would only fill the recording's queue with
// pictures nobody writes, at 1920 x 1080 a picture pool as large again
// beside the encoder's memory at its largest.
TEST(StartedCapture, NothingIsGrabbedWhileTheFileIsCompletedAfterTheStop) {
  LTestColourWindow marker(kLeft, kTop, kWidth, kHeight, kBlue);
  ASSERT_TRUE(marker.IsOpen());
  SlowClosingRecorder recorder;
  LFrameCaptureThread thread(AreaDevice(), "", &recorder, &recorder, 1, kCaptureSoundSilence, nullptr);
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (recorder.reads < 10 && std::chrono::steady_clock::now() < end) usleep(10 * 1000);
  ASSERT_GE(recorder.reads, 10u);
  thread.Stop();
  thread.WaitUntilStopped();
  ASSERT_NE(recorder.sink, nullptr);
  ASSERT_TRUE(recorder.sink->closed);
  EXPECT_FALSE(recorder.sink->frames.empty());
  EXPECT_EQ(recorder.sink->readsAfterClose, recorder.sink->readsAtClose)
      << "pictures grabbed while the file was completed";
}

TEST(StartedCapture, AnotherClockIsRefused) {
  std::unique_ptr<LStartedCapture> started = LStartedCapture::Start(AreaDevice());
  ASSERT_NE(started, nullptr);
  // Its frames are stamped on its own clock, which a chain cannot change.
  LSyncClockBase clock;
  clock.startTick = started->GetStartTick() + 1;
  EXPECT_FALSE(started->GetSource().Start(&clock));
  EXPECT_FALSE(started->GetSource().Start(nullptr));
  clock.startTick = started->GetStartTick();
  EXPECT_TRUE(started->GetSource().Start(&clock));
}

TEST(StartedCapture, OnlyAScreensPicturesStartAhead) {
  LVideoCaptureDevice camera("Some Camera", 0, LAspectRatio());
  EXPECT_EQ(LStartedCapture::Start(camera), nullptr);
  // A captured window (window mode) is made by the recording alone.
  LVideoCaptureDevice window;
  LFormatScreenCaptureMoniker(&window.moniker, LRectangle(0, 0, 64, 64), 1, 0, 64, 64, false, 30.0, false, false,
                              false, false, 12345);
  EXPECT_EQ(LStartedCapture::Start(window), nullptr);
}

TEST(StartedCapture, MonikersGrabAlikeButForTheProgramsOwnWindow) {
  const auto moniker = [](uint64_t own, int window, int right, double rate, bool cursor, bool billboard) {
    LStringLongTemplate<char> text;
    LFormatScreenCaptureMoniker(&text, LRectangle(10, 20, right, 200), 1, own, right - 10, 180, false, rate, false,
                                cursor, cursor, billboard, window);
    return std::string(text.GetText());
  };
  const std::string base = moniker(0, 0, 330, 30, true, true);
  const struct {
    const char* name;
    std::string other;
    bool alike;
  } cases[] = {
      {"the same", base, true},
      {"the program's window made since", moniker(77, 0, 330, 30, true, true), true},
      {"a chosen window's number", moniker(77, 5, 330, 30, true, true), false},
      {"another rectangle", moniker(0, 0, 332, 30, true, true), false},
      {"another rate", moniker(0, 0, 330, 25, true, true), false},
      {"without the cursor", moniker(0, 0, 330, 30, false, true), false},
      {"without the billboard", moniker(0, 0, 330, 30, true, false), false},
      {"no screen moniker", "Some Camera", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(LScreenCaptureMonikersGrabAlike(base.c_str(), c.other.c_str()), c.alike);
    EXPECT_EQ(LScreenCaptureMonikersGrabAlike(c.other.c_str(), base.c_str()), c.alike);
  }
  // A window captured in window mode (no window of the program yet) is not
  // the same as that window's number beside the program's window.
  EXPECT_FALSE(LScreenCaptureMonikersGrabAlike(moniker(0, 5, 330, 30, true, true).c_str(),
                                               moniker(77, 5, 330, 30, true, true).c_str()));
  EXPECT_TRUE(LScreenCaptureMonikersGrabAlike(moniker(0, 5, 330, 30, true, true).c_str(),
                                              moniker(0, 5, 330, 30, true, true).c_str()));
}
