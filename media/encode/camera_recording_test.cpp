// Recording a camera through the recorder's device capture thread: a device
// layer of the test's own delivers packed 4:2:2 and motion-JPEG buffers with
// its own time stamps, and the MP4 file is read back with ffprobe; the
// sound comes from the test sound server's microphone "movra_test_sine" (a
// steady 440 Hz tone played in real time).
// test-labels: ffmpeg realtime pulse
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include "core/testing/test_support.h"
#include "core/threads/main_queue_poll.h"
#include "core/threads/queued_notify.h"
#include "media/encode/capture_notes_test_support.h"
#include "media/encode/recording_test_support.h"
#include "media/encode/writer_sinks.h"
#include "media/sound/ready_sound.h"
#include "media/video/camera_device.h"
#include "media/video/device_capture_thread.h"
#include "media/video/ip_camera_protocol.h"
#include "media/video/video_recorder.h"

using namespace movra_testing;

namespace {

// The buffers one fake device hands out, each with its time stamp in
// microseconds; after the last one the device delivers nothing.
struct FakeFeed {
  uint32_t fourcc = 0;
  int width = 0;
  int height = 0;
  std::vector<std::string> buffers;
  std::vector<int64_t> timesUs;
  // Buffers flow once the test opens the feed (the writer has its sinks,
  // so that none is dropped while the encoder starts).
  std::atomic<bool> open{false};
};

class FakeStream : public LCameraStream {
 public:
  explicit FakeStream(const FakeFeed& feed) : m_feed(feed) {}
  bool Start(std::string*) override { return true; }
  int Read(LCameraPacket* packet, int waitMs) override {
    if (m_next >= m_feed.buffers.size() || !m_feed.open) {
      usleep(useconds_t(std::min(waitMs, 10)) * 1000);
      return 0;
    }
    // A device paces its buffers: here at half their time-stamp gaps.
    if (m_next > 0) usleep(useconds_t(m_feed.timesUs[m_next] - m_feed.timesUs[m_next - 1]) / 2);
    const std::string& data = m_feed.buffers[m_next];
    packet->data = reinterpret_cast<const uint8_t*>(data.data());
    packet->size = data.size();
    packet->fourcc = m_feed.fourcc;
    packet->width = m_feed.width;
    packet->height = m_feed.height;
    packet->stride = m_feed.fourcc == kLV4L2FormatYUYV ? size_t(m_feed.width) * 2 : 0;
    packet->timestampUs = m_feed.timesUs[m_next];
    ++m_next;
    return 1;
  }
  void Stop() override {}

 private:
  const FakeFeed& m_feed;
  size_t m_next = 0;
};

class FakeBackend : public LCameraBackend {
 public:
  std::vector<LCameraDeviceInfo> ListDevices() override {
    LCameraDeviceInfo device;
    device.name = "Test Camera";
    device.id = "fake0";
    device.sizes.push_back(LCameraFrameSize{feed.fourcc, feed.width, feed.height, 5.0, 25.0});
    return {device};
  }
  std::unique_ptr<LCameraStream> Open(const LCameraDeviceInfo&, const LCameraFrameSize& size, std::string*) override {
    opened = size;
    return std::make_unique<FakeStream>(feed);
  }
  FakeFeed feed;
  LCameraFrameSize opened;
};

// The recording sinks: an MP4 file written by our video file writer.
class Helper : public LVideoRecorderHelper {
 public:
  bool CreateRecordingSink(LProcessInterface*, const LVideoFormat& sourceFormat, int sampleRate, uint8_t channels,
                           LVideoSinkPtr* videoSink, LSoundSink* soundSink) override {
    writer = LVideoFileWriterPtr(new LVideoFileWriter(settings, false, path.c_str()));
    *videoSink = CreateWriterVideoSink(writer, sourceFormat);
    if (sampleRate > 0 && channels > 0) *soundSink = CreateWriterSoundSink(writer, sampleRate, channels);
    return videoSink->IsOK() && writer->WriteHeader();
  }
  // After the capture: completes the file.
  bool Close() {
    const bool closed = writer.Get() && writer->Close();
    writer.Reset();
    return closed;
  }
  VideoOutputSettings settings;
  std::string path;
  LVideoFileWriterPtr writer;
};

// Frame times (ms) of the file's video stream.
std::vector<int64_t> FrameTimes(const std::string& path) {
  std::istringstream in(
      ReadCommand("ffprobe -v error -select_streams v:0 -show_entries frame=pts_time "
                  "-of default=noprint_wrappers=1:nokey=1 '" +
                  path + "'"));
  std::vector<int64_t> times;
  double t = 0;
  while (in >> t) times.push_back(int64_t(t * 1000.0 + 0.5));
  return times;
}

std::string Probe(const std::string& path, const std::string& entries) {
  std::string out = ReadCommand("ffprobe -v error -select_streams v:0 -show_entries " + entries +
                                " -of default=noprint_wrappers=1:nokey=1 '" + path + "'");
  out.erase(out.find_last_not_of("\n ") + 1);
  return out;
}

// Motion-JPEG pictures of ffmpeg's test pattern, split at their end markers.
std::vector<std::string> EncodeJPEGs(int width, int height, int count, const char* pixelFormat) {
  const std::string stream =
      ReadCommand("ffmpeg -v error -f lavfi -i testsrc=size=" + std::to_string(width) + "x" + std::to_string(height) +
                  ":rate=25 -frames:v " + std::to_string(count) + " -pix_fmt " + pixelFormat + " -f mjpeg -");
  std::vector<std::string> out;
  size_t at = 0;
  while (at < stream.size()) {
    size_t end = 0;
    if (LFindJPEGEnd(reinterpret_cast<const uint8_t*>(stream.data()) + at, stream.size() - at, &end) != 1) break;
    out.push_back(stream.substr(at, end));
    at += end;
  }
  return out;
}

// The sound server's record streams, by index.
// count packed 4:2:2 pictures of width x height, their luma rising picture
// by picture, gapMs apart on the device's clock.
void FeedRisingLuma(FakeFeed& feed, int count, int64_t gapMs) {
  feed.buffers.clear();
  feed.timesUs.clear();
  feed.open = false;
  feed.fourcc = kLV4L2FormatYUYV;
  feed.width = 320;
  feed.height = 240;
  for (int i = 0; i < count; ++i) {
    std::string frame(size_t(feed.width) * feed.height * 2, '\0');
    for (size_t p = 0; p < frame.size(); p += 2) {
      frame[p] = char(16 + (i * 4) % 200);
      frame[p + 1] = char(128);
    }
    feed.buffers.push_back(frame);
    feed.timesUs.push_back(1000000 + i * gapMs * 1000);
  }
}

class CameraRecordingTest : public ::testing::Test {
 protected:
  void SetUp() override {
    m_queue.MakeCurrent();
    m_dir = MakeTempFolder("camera");
    LSetCameraBackend(&m_backend);
    m_recorder.SetHelpers(&m_notes, &m_helper);
    m_helper.settings.SetFormat(kLOutputFormatMP4, "");
    m_helper.settings.realTime = true;
    m_helper.settings.videoCodec = kLCodecH264;
    m_helper.settings.audioCodec = kLCodecAAC;
  }
  void TearDown() override {
    m_recorder.StopCapture();
    m_queue.RunPending();
    LReadyRecordingSound::End();
    LSetCameraBackend(nullptr);
    RemoveTree(m_dir);
    LSetCurrentMainQueue(nullptr);
  }

  LPollMainQueue m_queue;
  std::string m_dir;
  FakeBackend m_backend;
  CaptureNotes m_notes;
  Helper m_helper;
  MovraVideoRecorder m_recorder;
};

TEST_F(CameraRecordingTest, FramesKeepTheDevicesTimeStamps) {
  // Uneven gaps, each a whole number of the encoder's 40 ms frame interval
  // (the device's highest rate is 25), so that the file's time grid holds
  // them exactly.
  const std::vector<int64_t> gapsMs = {40, 80, 40, 120, 40, 40, 80, 40, 40, 160, 40};
  struct Case {
    uint32_t fourcc;
    const char* pixelFormat;  // of the motion-JPEG pictures
  } cases[] = {{kLV4L2FormatYUYV, ""}, {kLV4L2FormatMJPEG, "yuvj422p"}, {kLV4L2FormatMJPEG, "yuvj420p"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.pixelFormat) + (c.fourcc == kLV4L2FormatYUYV ? "YUYV" : "MJPEG"));
    FakeFeed& feed = m_backend.feed;
    feed.buffers.clear();
    feed.timesUs.clear();
    feed.open = false;
    feed.fourcc = c.fourcc;
    feed.width = 320;
    feed.height = 240;
    const int count = int(gapsMs.size()) + 1;
    if (c.fourcc == kLV4L2FormatYUYV) {
      for (int i = 0; i < count; ++i) {
        std::string frame(size_t(feed.width) * feed.height * 2, '\0');
        for (size_t p = 0; p < frame.size(); p += 2) {
          frame[p] = char(16 + i * 16);  // luma rises frame by frame
          frame[p + 1] = char(128);
        }
        feed.buffers.push_back(frame);
      }
    } else {
      feed.buffers = EncodeJPEGs(feed.width, feed.height, count, c.pixelFormat);
      ASSERT_EQ(int(feed.buffers.size()), count);
    }
    int64_t t = 1000000;  // the device's clock has its own origin
    for (int i = 0; i < count; ++i) {
      feed.timesUs.push_back(t);
      if (i < int(gapsMs.size())) t += gapsMs[size_t(i)] * 1000;
    }

    m_notes.Clear();
    m_helper.path = m_dir + "/camera" + std::to_string(c.fourcc) + c.pixelFormat + ".mp4";
    m_recorder.SetDevices(LVideoCaptureDevice("Test Camera", 0, LAspectRatio()), "");
    m_recorder.StartRecording(false, 4, kCaptureSoundOn);
    ASSERT_NE(dynamic_cast<LDeviceCaptureThread*>(m_recorder.GetThread()), nullptr);
    m_queue.RunUntil([&] { return m_notes.Has(533) || !m_recorder.IsRunning(); }, 20000);
    feed.open = true;
    // Every frame written: the last one's time is the sum of the gaps after
    // the first one's.
    int64_t total = 0;
    for (int64_t g : gapsMs) total += g;
    m_queue.RunUntil(
        [&] {
          return (m_notes.firstRecordingTime >= 0 && m_notes.recordingTime >= m_notes.firstRecordingTime + total) ||
                 !m_recorder.IsRunning();
        },
        20000);
    m_recorder.StopCapture();
    m_queue.RunPending();
    EXPECT_TRUE(m_helper.Close());
    EXPECT_TRUE(m_notes.Has(533));
    EXPECT_TRUE(m_notes.Has(529));
    EXPECT_FALSE(m_notes.Has(523));
    EXPECT_FALSE(m_notes.Has(521));  // nothing dropped
    EXPECT_EQ(m_backend.opened.fourcc, c.fourcc);

    EXPECT_EQ(Probe(m_helper.path, "stream=codec_name,width,height"), "h264\n320\n240");
    std::vector<int64_t> times = FrameTimes(m_helper.path);
    // The first frame comes a little after the capture clock's start; when
    // that is past half a frame interval the file opens with it at 0.
    const bool leading = times.size() == size_t(count) + 1 && times[0] == 0;
    if (leading) times.erase(times.begin());
    ASSERT_EQ(times.size(), size_t(count));
    for (size_t i = 1; i < times.size(); ++i) EXPECT_NEAR(times[i] - times[i - 1], gapsMs[i - 1], 1) << i;
    if (c.fourcc == kLV4L2FormatYUYV) {
      // The luma of a middle frame as fed (video range, so it passes as is).
      // Neighbouring frames differ by 16.
      const std::string y = ReadCommand("ffmpeg -v error -i '" + m_helper.path + "' -vf 'select=eq(n\\," +
                                        std::to_string(leading ? 6 : 5) + ")' -frames:v 1 -f rawvideo -pix_fmt gray -");
      ASSERT_EQ(y.size(), size_t(320 * 240));
      EXPECT_NEAR(uint8_t(y[size_t(120 * 320 + 160)]), 16 + 5 * 16, 6);
    }
  }
}

// The microphone kept open while the program waited ready is the camera
// recording's: it records from that very stream of the sound server (not a
// new one, whose first block would come only after a while), and the tone
// is in the file from its first picture on, as long as the pictures.
TEST_F(CameraRecordingTest, TheSoundKeptReadyIsTakenOverFromTheFirstPicture) {
  constexpr const char* kMicrophone = "movra_test_sine";
  // 80 ms apart on the device's clock, handed out 40 ms apart: the sound's
  // clock times them.
  FeedRisingLuma(m_backend.feed, 50, 80);
  const std::vector<std::string> before = ListRecordStreamsOf(getpid());
  LReadyRecordingSound::Keep(kMicrophone);
  std::vector<std::string> kept = before;
  for (int i = 0; i < 100 && kept == before; ++i) {
    usleep(50000);
    kept = ListRecordStreamsOf(getpid());
  }
  ASSERT_NE(kept, before) << "the kept microphone never reached the sound server";
  usleep(500000);  // delivering, as while the window waits ready

  m_helper.path = m_dir + "/kept.mp4";
  m_recorder.SetDevices(LVideoCaptureDevice("Test Camera", 0, LAspectRatio()), kMicrophone);
  m_recorder.StartRecording(false, 5, kCaptureSoundOn);
  ASSERT_NE(dynamic_cast<LDeviceCaptureThread*>(m_recorder.GetThread()), nullptr);
  m_queue.RunUntil([&] { return m_notes.Has(533) || !m_recorder.IsRunning(); }, 20000);
  ASSERT_TRUE(m_notes.Has(533));
  EXPECT_EQ(ListRecordStreamsOf(getpid()), kept) << "the recording opened an input of its own";
  EXPECT_FALSE(LReadyRecordingSound::IsKept(kMicrophone));
  m_backend.feed.open = true;
  m_queue.RunUntil(
      [&] {
        return (m_notes.firstRecordingTime >= 0 && m_notes.recordingTime >= m_notes.firstRecordingTime + 1500) ||
               !m_recorder.IsRunning();
      },
      20000);
  m_recorder.StopCapture();
  m_queue.RunPending();
  ASSERT_TRUE(m_helper.Close());
  EXPECT_FALSE(m_notes.Has(523));

  std::map<std::string, std::string> probe = ProbeStreams(m_helper.path);
  EXPECT_EQ(probe["errors"], "");
  EXPECT_EQ(probe["audio.codec_name"], "aac");
  const std::vector<int64_t> times = FrameTimes(m_helper.path);
  ASSERT_GE(times.size(), 20u);
  EXPECT_EQ(times.front(), 0);
  const std::vector<int16_t> sound = DecodeSound(m_helper.path);
  ASSERT_GT(sound.size(), 48000u);
  int amplitude = 0;
  for (int16_t v : sound) amplitude = std::max(amplitude, std::abs(int(v)));
  ASSERT_GT(amplitude, 3000);
  size_t heard = 0;
  while (heard < sound.size() && std::abs(int(sound[heard])) < amplitude / 20) heard++;
  // The encoder's own ramp-in and a picture's time at most.
  EXPECT_LE(double(heard) / 48.0, 25.0 + 40.0) << "the sound begins with " << heard << " silent samples";
  ExpectTone(sound);
  // Both last as long: the last picture's time plus its own, within a
  // picture and the encoder's last block.
  const double picturesMs = double(times.back()) + 40.0;
  EXPECT_NEAR(double(sound.size()) / 48.0, picturesMs, 40.0 + 25.0);
}

// A live sound whose length the test sets, as a sound server that delivers
// in blocks.
class BurstSound : public LSoundSourceBase {
 public:
  BurstSound() : LSoundSourceBase(48000, 1) {}
  void Read(float* buffer, int64_t frames) override { std::fill(buffer, buffer + frames, 0.0f); }
  int64_t GetPosition() override { return 0; }
  int64_t GetLength() override { return length; }
  bool IsLive() override { return true; }
  int64_t length = 0;
};

TEST(DeviceSoundClockTest, BurstsNeitherStopNorRewindTheClock) {
  BurstSound* burst = new BurstSound;
  LSoundSource sound(burst);
  LDeviceSoundClock clock;
  std::vector<int64_t> readings;
  // Two seconds arrive at once, then nothing for a while, then a block
  // that covers less than the clock already ran.
  for (int64_t length : {0, 0, 0, 96000, 96000, 96000, 96000, 96480, 96480}) {
    burst->length = length;
    readings.push_back(clock.Read(sound));
  }
  for (size_t i = 1; i < readings.size(); ++i) EXPECT_GT(readings[i], readings[i - 1]) << i;
  EXPECT_GE(readings[3], 2000);
}

TEST(FrameQueueTest, SameTimeIgnoredAndEleventhFrameDropsTheOldest) {
  LVideoFormat format;
  format.Set(kLPixelFormatBGRA32, 4, 4);
  LVideoSourceFrameQueue* queue = new LVideoSourceFrameQueue(format);
  LVideoSourcePtr keep(queue);
  LVideoFrame frame;
  ASSERT_TRUE(frame.Allocate(format, 0, true));
  // Times 1..10 fill the queue; a repeated time is ignored, not dropped.
  for (int64_t t = 1; t <= 10; ++t) {
    frame.SetTime(t);
    EXPECT_TRUE(queue->Push(frame));
  }
  frame.SetTime(10);
  EXPECT_TRUE(queue->Push(frame));
  EXPECT_EQ(queue->GetCount(), 10u);
  frame.SetTime(11);
  EXPECT_FALSE(queue->Push(frame));
  EXPECT_EQ(queue->GetCount(), 10u);
  LProcessInterfaceVoid job;
  LVideoFrame out;
  ASSERT_TRUE(queue->ReadFrame(&job, out, 0));
  EXPECT_EQ(out.GetTime(), 2);  // time 1 was the one dropped
}

TEST(CameraDeviceTest, FormatListAndAspect) {
  class Backend : public LCameraBackend {
   public:
    std::vector<LCameraDeviceInfo> ListDevices() override {
      LCameraDeviceInfo d;
      d.name = "Cam";
      d.id = "x";
      // 640x480 in two formats; the faster one is chosen.
      d.sizes = {{kLV4L2FormatYUYV, 640, 480, 5, 15},
                 {kLV4L2FormatMJPEG, 640, 480, 5, 30},
                 {kLV4L2FormatYUYV, 320, 240, 5, 30},
                 {kLV4L2FormatMJPEG, 99999, 2, 5, 30}};  // refused: too wide
      return {d};
    }
    std::unique_ptr<LCameraStream> Open(const LCameraDeviceInfo&, const LCameraFrameSize&, std::string*) override {
      return std::make_unique<FakeStream>(feed);
    }
    FakeFeed feed;
  } backend;
  LSetCameraBackend(&backend);
  LCaptureDeviceFormatRecord* list = nullptr;
  ASSERT_EQ(LListCaptureDeviceFormats("cam", &list), 2);
  EXPECT_EQ(list->format.GetWidth(), 640);
  EXPECT_EQ(list->next->format.GetWidth(), 320);
  LCaptureDeviceFormatListDeleteAll(list);

  LCameraDeviceInfo device;
  ASSERT_TRUE(LFindCameraDevice("Cam", &device));
  LCameraFrameSize size;
  ASSERT_TRUE(LChooseCameraFrameSize(device, 0, &size));
  EXPECT_EQ(size.fourcc, kLV4L2FormatMJPEG);
  EXPECT_FALSE(LChooseCameraFrameSize(device, 2, &size));

  struct Case {
    const char* name;
    int index;
    LAspectRatio aspect;
    int width, height;
  } cases[] = {
      {"Cam", 0, {16, 9}, 854, 480},  // 853.3 rounded up to even
      {"Cam", 0, {4, 3}, 640, 480},   // already 4:3
      {"Cam", 1, {}, 320, 240},       // the second format
      {"Cam", 7, {}, 640, 480},       // past the end: the first format
      {"Nobody", 1, {}, 640, 480},    // not present: the first device, first format
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name + std::to_string(c.index));
    LVideoSourcePtr source = CreateCameraVideoSource(LVideoCaptureDevice(c.name, c.index, c.aspect));
    ASSERT_FALSE(source.IsNull());
    EXPECT_EQ(source.GetFormat().GetWidth(), c.width);
    EXPECT_EQ(source.GetFormat().GetHeight(), c.height);
  }
  LVideoCaptureDevice first;
  LGetFirstCaptureDeviceName(&first, 1);
  EXPECT_STREQ(first.moniker.GetText(), "Cam");
  EXPECT_TRUE(LCaptureIsVideoAccessAuthorized());
  LSetCameraBackend(nullptr);
}

}  // namespace
