// The end of a recording's output as the recorder sees it: a recording
// stopped with pictures keeps its file and reports its length; one stopped
// before a single picture was captured leaves no file behind (a file with a
// header and no picture reads as nothing at all).
// test-labels: x11
#include "media/video/video_recorder.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>

#include "core/threads/queued_notify.h"
#include "media/video/capture_moniker.h"
#include "media/video/video_test_support.h"

namespace {

// A live source that hands out no picture at all: the capture waits for
// its first one.
class NoPictures : public LVideoSourceFilter {
 public:
  explicit NoPictures(const LVideoSourcePtr& upstream) : LVideoSourceFilter(upstream) {}
  bool ReadFrame(LProcessInterface* owner, LVideoFrame& frame, uint32_t waitMs) override {
    owner->ProcessWait(std::min<uint32_t>(waitMs, 20));
    frame.Reset();
    return false;
  }
};

// Counts the pictures written, for the test's thread to read.
class CountingSink : public video_test::RecordingSink {
 public:
  using RecordingSink::RecordingSink;
  bool WriteFrame(const LVideoFrame& frame) override {
    const bool ok = RecordingSink::WriteFrame(frame);
    ++written;
    return ok;
  }
  std::atomic<int> written{0};
};

// Makes the recording's file with a header when the sink is asked for (as
// the encoder chain does), and tells when it was.
class FileHelper : public LVideoRecorderHelper, public LQueuedNotifyDataHandler {
 public:
  FileHelper(std::string path, bool pictures) : m_path(std::move(path)), m_pictures(pictures) {}
  ~FileHelper() override { QueuedNotifyDataHandlerDestroy(); }
  LVideoSourcePtr BuildVideoChain(const LVideoSourcePtr& source) override {
    return m_pictures ? source : LVideoSourcePtr(new NoPictures(source));
  }
  bool CreateRecordingSink(LProcessInterface*, const LVideoFormat& format, int, uint8_t, LVideoSinkPtr* videoSink,
                           LSoundSink*) override {
    FILE* file = fopen(m_path.c_str(), "wb");
    if (!file) return false;
    const char header[56] = "header";
    const bool written = fwrite(header, sizeof header, 1, file) == 1;
    if (fclose(file) != 0 || !written) return false;
    sink = new CountingSink(format.GetImageFormat());
    *videoSink = LVideoSinkPtr(sink);
    std::lock_guard<std::mutex> lock(m_mutex);
    m_made = true;
    m_changed.notify_all();
    return true;
  }
  void EvQueuedNotifyData(unsigned, const void*, unsigned long) override {}
  bool WaitForTheSink() {
    std::unique_lock<std::mutex> lock(m_mutex);
    return m_changed.wait_for(lock, std::chrono::seconds(60), [this] { return m_made; });
  }
  CountingSink* sink = nullptr;  // the sink made (the recorder's capture owns it)

 private:
  std::string m_path;
  bool m_pictures;
  std::mutex m_mutex;
  std::condition_variable m_changed;
  bool m_made = false;
};

TEST(VideoRecorder, AFileWithoutAPictureIsRemovedAtTheStopAndOneWithPicturesKept) {
  const struct {
    const char* name;
    bool pictures;
  } cases[] = {{"no picture captured", false}, {"pictures captured", true}};
  char folder[] = "/tmp/movra-recorder-XXXXXX";
  ASSERT_NE(mkdtemp(folder), nullptr);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = std::string(folder) + "/recording.bin";
    FileHelper helper(path, c.pictures);
    MovraVideoRecorder recorder;
    recorder.SetHelpers(&helper, &helper);
    LVideoCaptureDevice device;
    LFormatScreenCaptureMoniker(&device.moniker, LRectangle(0, 0, 160, 120), 1, 0, 160, 120, false, 30.0, false,
                                false, false, false, 0);
    recorder.SetDevices(device, "");
    recorder.SetOutputFile(path.c_str());
    recorder.StartRecording(false, 1, kCaptureSoundSilence);
    ASSERT_TRUE(helper.WaitForTheSink());
    if (c.pictures) {
      // Until the first picture is written.
      const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
      while (helper.sink->written.load() == 0 && std::chrono::steady_clock::now() < end) usleep(1000);
      ASSERT_GT(helper.sink->written.load(), 0);
    }
    recorder.StopCapture();
    struct stat st;
    if (c.pictures) {
      EXPECT_EQ(stat(path.c_str(), &st), 0) << "a recording with pictures lost its file";
      EXPECT_GT(recorder.GetRecordedLength(), 0);
    } else {
      EXPECT_NE(stat(path.c_str(), &st), 0) << "a header-only file was left";
      EXPECT_EQ(recorder.GetRecordedLength(), 0);
    }
    unlink(path.c_str());
  }
  rmdir(folder);
}

}  // namespace
