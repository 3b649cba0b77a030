// A device that stops answering in the middle of a recording: the capture
// thread with its real chain (recorder, fitting, encoder, MP4 writer) around
// a test device, the file read back with ffprobe and ffmpeg.
// test-labels: x11 ffmpeg realtime
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <sstream>
#include <string>
#include <vector>

#include "core/testing/test_support.h"
#include "core/threads/main_queue_poll.h"
#include "core/threads/process_interface.h"
#include "media/encode/capture_notes_test_support.h"
#include "media/encode/encoding_chain.h"
#include "media/video/capture_placeholder.h"
#include "media/video/video_recorder.h"

using namespace movra_testing;

namespace {

constexpr int kWidth = 320, kHeight = 240;
constexpr uint32_t kDeviceColour = 0xFF2050E0u;       // A,R,G,B from the top byte: R 0x20, G 0x50, B 0xE0
constexpr uint32_t kPlaceholderColour = 0xFF40C040u;  // R 0x40, G 0xC0, B 0x40

// The device: frames of one colour on the 30-fps grid while it answers;
// afterwards each read waits a little, as a device that times out would,
// and fails with error 11.
struct Device {
  std::atomic<bool> answering{true};
};

class DeviceSource : public LVideoSourceBase {
 public:
  explicit DeviceSource(Device& device) : m_device(device) {
    m_format.Set(kLPixelFormatBGRA32, kWidth, kHeight);
    m_format.SetFrameRate(30.0);
    m_duration = kVideoDurationUnknown;
  }
  bool ReadFrame(LProcessInterface* owner, LVideoFrame& frame, uint32_t waitMs) override {
    if (!m_device.answering) {
      owner->ProcessWait(std::min<uint32_t>(waitMs, 100));
      m_error = kVideoErrorNotAnswering;
      return false;
    }
    m_error = kVideoErrorNone;
    if (owner->ProcessWait(33)) return false;
    if (!frame.Allocate(m_format, (m_next * 1000 + 29) / 30, true)) return false;
    ++m_next;
    frame.GetImage().Fill(kDeviceColour);
    return true;
  }
  bool Seek(int64_t) override { return false; }

 private:
  Device& m_device;
  int64_t m_next = 0;
};

// Every opened source is replaced by the test device; the recording goes
// into an MP4 file through the encoding chain.
class Helper : public LVideoRecorderHelper {
 public:
  LVideoSourcePtr BuildVideoChain(const LVideoSourcePtr&) override {
    return LVideoSourcePtr(new DeviceSource(device));
  }
  bool CreateRecordingSink(LProcessInterface* owner, const LVideoFormat& sourceFormat, int sampleRate, uint8_t channels,
                           LVideoSinkPtr* videoSink, LSoundSink* soundSink) override {
    VideoOutputSettings settings;
    settings.SetFormat(kLOutputFormatMP4, "");
    settings.realTime = true;
    return BuildEncoderSinkChain(owner, sourceFormat, sampleRate, channels, path.c_str(), *videoSink, *soundSink,
                                 settings, true);
  }
  Device device;
  std::string path;
};

bool PlaceholderPicture(LImageBuffer& picture) {
  LImageFormat format;
  format.Set(kLPixelFormatBGRA32, 640, 480);
  return picture.Allocate(format) && picture.Fill(kPlaceholderColour) == 0;
}

bool NoPicture(LImageBuffer&) { return false; }

struct DecodedFrame {
  int64_t timeMs;
  int red, green, blue;
};

// Presentation time and middle pixel of every frame of the file.
std::vector<DecodedFrame> DecodeFrames(const std::string& path) {
  std::istringstream times(ReadCommand("ffprobe -v error -select_streams v:0 -show_entries frame=pts_time "
                                       "-of default=noprint_wrappers=1:nokey=1 '" +
                                       path + "'"));
  const std::string pixels =
      ReadCommand("ffmpeg -v error -i '" + path + "' -fps_mode passthrough -vf 'format=rgb24,crop=1:1:" +
                  std::to_string(kWidth / 2) + ":" + std::to_string(kHeight / 2) + "' -f rawvideo -pix_fmt rgb24 -");
  std::vector<DecodedFrame> frames;
  double t = 0;
  for (size_t i = 0; times >> t && i * 3 + 2 < pixels.size(); ++i)
    frames.push_back({int64_t(t * 1000.0 + 0.5), uint8_t(pixels[i * 3]), uint8_t(pixels[i * 3 + 1]),
                      uint8_t(pixels[i * 3 + 2])});
  return frames;
}

bool IsDevice(const DecodedFrame& f) { return f.blue > 180 && f.green < 130 && f.red < 90; }
bool IsPlaceholder(const DecodedFrame& f) { return f.green > 160 && f.red < 110 && f.blue < 110; }

class CapturePlaceholderRecordingTest : public ::testing::Test {
 protected:
  void SetUp() override {
    m_queue.MakeCurrent();
    m_dir = MakeTempFolder("placeholder");
    m_helper.path = m_dir + "/out.mp4";
    m_recorder.SetHelpers(&m_notes, &m_helper);
    LStringLongTemplate<char> moniker;
    LFormatScreenCaptureMoniker(&moniker, LRectangle(0, 0, kWidth, kHeight), 1, 1, kWidth, kHeight, false, 30.0,
                                false, false, false, false, 0);
    m_recorder.SetDevices(LVideoCaptureDevice(moniker.GetText(), -1, LAspectRatio()), "");
  }
  void TearDown() override {
    m_recorder.StopCapture();
    m_queue.RunPending();
    LCaptureSetPlaceholderPainter(nullptr);
    if (!getenv("KEEP")) RemoveTree(m_dir);
    LSetCurrentMainQueue(nullptr);
  }
  size_t Count(unsigned code) const { return size_t(std::count(m_notes.codes.begin(), m_notes.codes.end(), code)); }

  // Records the answering device for a moment, then (after a pause, since
  // the first chain's queueing node turns a device error into the end of
  // the stream) the device stops answering for three read attempts.
  void RecordUntilThreeUnansweredReads() {
    m_recorder.StartRecording(false, 1, kCaptureSoundOn);
    m_queue.RunUntil([&] { return m_notes.recordingTime >= 300 || !m_recorder.IsRunning(); }, 20000);
    ASSERT_GE(m_notes.recordingTime, 300);
    m_recorder.Pause();
    m_queue.RunUntil([&] { return m_recorder.GetThread()->GetPauseState() == kCapturePaused; }, 5000);
    ASSERT_EQ(m_recorder.GetThread()->GetPauseState(), kCapturePaused);
    m_helper.device.answering = false;
    m_recorder.Resume();
    m_queue.RunUntil([&] { return Count(kCaptureNotifyNotResponding) >= 3 || !m_recorder.IsRunning(); }, 20000);
    ASSERT_GE(Count(kCaptureNotifyNotResponding), 3u);
    // The capture goes on waiting for the device.
    EXPECT_TRUE(m_recorder.IsRunning());
    EXPECT_FALSE(m_notes.Has(kCaptureNotifySinkFailed));
    m_recorder.StopCapture();
    m_queue.RunPending();
    EXPECT_TRUE(m_notes.Has(kCaptureNotifyEnded));
  }

  LPollMainQueue m_queue;
  std::string m_dir;
  CaptureNotes m_notes;
  Helper m_helper;
  MovraVideoRecorder m_recorder;
};

TEST_F(CapturePlaceholderRecordingTest, UnansweredReadsPutThePlaceholderIntoTheRecording) {
  LCaptureSetPlaceholderPainter(PlaceholderPicture);
  RecordUntilThreeUnansweredReads();
  const std::vector<DecodedFrame> frames = DecodeFrames(m_helper.path);
  ASSERT_FALSE(frames.empty());
  EXPECT_TRUE(IsDevice(frames.front()));
  // The device's frames, then the placeholder's, each later than the last.
  const auto first = std::find_if(frames.begin(), frames.end(), IsPlaceholder);
  ASSERT_NE(first, frames.end());
  EXPECT_TRUE(std::all_of(frames.begin(), first, IsDevice));
  EXPECT_TRUE(std::all_of(first, frames.end(), IsPlaceholder));
  EXPECT_GE(frames.end() - first, 3);
  for (size_t i = 1; i < frames.size(); ++i) EXPECT_GT(frames[i].timeMs, frames[i - 1].timeMs) << i;
  EXPECT_GT(first->timeMs, (first - 1)->timeMs);
}

TEST_F(CapturePlaceholderRecordingTest, WithoutAPictureTheRecordingKeepsOnlyTheDevicesFrames) {
  struct Case {
    const char* name;
    LCapturePlaceholderPainter painter;
  } cases[] = {{"no painter", nullptr}, {"no picture", NoPicture}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    m_notes.Clear();
    m_helper.device.answering = true;
    LCaptureSetPlaceholderPainter(c.painter);
    RecordUntilThreeUnansweredReads();
    const std::vector<DecodedFrame> frames = DecodeFrames(m_helper.path);
    ASSERT_GE(frames.size(), 5u);
    EXPECT_TRUE(std::all_of(frames.begin(), frames.end(), IsDevice));
  }
}

}  // namespace
