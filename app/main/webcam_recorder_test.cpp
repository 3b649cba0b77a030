// The webcam recorded into its own file beside the main recording: a fake
// camera through the webcam recorder's capture thread into an MP4 file
// (ffprobe counts its frames and reads its length), a webcam snapshot moved
// to its final name (PIL reads it), and an unplugged camera ending the
// recording with its file complete.
// test-labels: ffmpeg realtime
#include "app/main/webcam_recorder.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <sstream>
#include <string>

#include "app/effects/webcam_test_support.h"
#include "app/main/stop_progress.h"
#include "app/snapshot/snapshot_sink.h"
#include "core/files/file.h"
#include "core/settings/settings.h"
#include "core/testing/test_support.h"
#include "core/threads/main_queue_poll.h"
#include "media/encode/encoding_chain.h"

using namespace movra_testing;
using namespace webcam_test;

namespace {

// Between the capture and the encoder: counts the frames the encoder took
// and keeps the first one's time (a file whose first picture is later than
// time 0 opens with a copy of it at 0, see the encoder).
class CountingSink : public LVideoSinkFilter {
 public:
  CountingSink(const LVideoSinkPtr& downstream, std::atomic<int>* written, std::atomic<int64_t>* firstTime)
      : LVideoSinkFilter(downstream), m_written(written), m_firstTime(firstTime) {}
  bool WriteFrame(const LVideoFrame& frame) override {
    if (!WriteDownstream(frame)) return false;
    if (m_written->fetch_add(1) == 0) *m_firstTime = frame.GetTime();
    return true;
  }

 private:
  std::atomic<int>* m_written;
  std::atomic<int64_t>* m_firstTime;
};

class Host : public WebcamRecorderHost {
 public:
  LVideoSourcePtr BuildWebcamOverlayChain(const LVideoSourcePtr& chain, const char*, bool) override { return chain; }
  bool CreateEncoderChain(LProcessInterface* owner, const LVideoFormat& format, int sampleRate, uint8_t channels,
                          LVideoSinkPtr* videoOut, LSoundSink* soundOut, const char* path) override {
    VideoOutputSettings settings;
    settings.SetFormat(kLOutputFormatMP4, "");
    settings.realTime = true;
    const bool made =
        BuildEncoderSinkChain(owner, format, sampleRate, channels, path, *videoOut, *soundOut, settings, true);
    *videoOut = LVideoSinkPtr(new CountingSink(*videoOut, &written, &firstTime));
    return made;
  }
  // Frames the encoder took, and the first one's time.
  std::atomic<int> written{0};
  std::atomic<int64_t> firstTime{-1};
  // The pictures the file must hold: every frame written, and the copy of
  // the first at time 0 when it came later.
  int ExpectedFileFrames() const { return written.load() + (written.load() > 0 && firstTime.load() >= 1 ? 1 : 0); }
  // 521: frames dropped so far (a loaded machine may drop some).
  void OnWebcamCaptureNotify(unsigned code, const void*, unsigned long length) override {
    if (code == 521) dropped = int(length);
  }
  int dropped = 0;
  bool AskOverwriteSnapshot(const char*) override { return true; }
  void ReportSavedFile(const char* path) override { saved = path; }
  std::string saved;
};

std::string Probe(const std::string& path, const std::string& entries) {
  std::string out = ReadCommand("ffprobe -v error -count_frames -select_streams v:0 -show_entries " + entries +
                                " -of default=noprint_wrappers=1:nokey=1 '" + path + "'");
  out.erase(out.find_last_not_of("\n ") + 1);
  return out;
}

class WebcamRecorderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    m_home = MakeFreshHome("movra-webcam");
    LSettingSetDomain(kLSettingApplicationDomain);
    m_queue.MakeCurrent();
    LSetCameraBackend(&m_camera);
    ASSERT_TRUE(LUserSettingSetString("Settings", "CaptureSound", "0"));
    m_recorder.SetMainWindow(&m_host);
    m_recorder.LoadDevices();
    m_path = m_home + "/Recording-webcam.mp4";
    m_recorder.SetOutputPath(m_path.c_str());
  }
  void TearDown() override {
    m_recorder.StopRecording();
    m_queue.RunPending();
    LSetCameraBackend(nullptr);
    LSetCurrentMainQueue(nullptr);
    if (!getenv("KEEP")) RemoveTree(m_home);
  }

  std::string m_home;
  std::string m_path;
  LPollMainQueue m_queue;
  FakeCameraBackend m_camera;
  Host m_host;
  LFlipEffectSettings m_flip;
  LChromaKeyEffect m_chroma;
  WebcamOverlayRecorder m_recorder{&m_flip, &m_chroma.helper};
};

// With the webcam in a file of its own, the main recording keeps every sound
// but the input device, which the webcam's file takes.
TEST(WebcamSoundSplit, TheMainRecordingLeavesTheInputDeviceToTheWebcam) {
  const struct {
    const char* moniker;
    const char* main;
  } cases[] = {
      {"", ""},
      {"Built-in Microphone", ""},
      {"TonvexarUpperFilter", "TonvexarUpperFilter"},
      {"MouseClicks", "MouseClicks"},
      {"LAudioMixer 2 19 TonvexarUpperFilter 3 Mic", "TonvexarUpperFilter"},
      {"LAudioMixer 3 19 TonvexarUpperFilter 11 MouseClicks 3 Mic",
       "LAudioMixer 2 19 TonvexarUpperFilter 11 MouseClicks"},
      {"LAudioMixer 2 19 TonvexarUpperFilter 11 MouseClicks", "LAudioMixer 2 19 TonvexarUpperFilter 11 MouseClicks"},
  };
  for (const auto& c : cases) {
    char sound[260];
    snprintf(sound, sizeof(sound), "%s", c.moniker);
    WebcamSplitMainSound(sound);
    EXPECT_STREQ(sound, c.main) << c.moniker;
  }
}

TEST_F(WebcamRecorderTest, SeparateFileWithTheCamerasFramesAndASnapshot) {
  char stored[260] = {};
  ASSERT_TRUE(_LUserSettingGetString("Settings", "Webcam", "", stored));
  EXPECT_STREQ(stored, "Test Camera");  // the first camera, stored for the next time
  m_recorder.StartRecording();
  ASSERT_TRUE(m_recorder.IsRunning());
  ASSERT_TRUE(m_queue.RunUntil([&] { return m_recorder.HasSnapshotSink() || !m_recorder.IsRunning(); }, 30000));
  ASSERT_TRUE(m_recorder.IsRecording());

  const std::string final = m_home + "/Webcam Snapshot.png";
  char temporary[260];
  MakeTempSnapshotPath(temporary);
  ASSERT_TRUE(temporary[0]);
  m_recorder.SetSnapshotPath(final.c_str());
  m_recorder.RequestSnapshot(temporary);
  ASSERT_TRUE(m_queue.RunUntil([&] { return !m_host.saved.empty(); }, 30000));
  EXPECT_EQ(m_host.saved, final);
  EXPECT_FALSE(LFileExists(temporary));
  EXPECT_EQ(ReadCommand("/usr/bin/python3 -c \"import sys; from PIL import Image; im = Image.open(sys.argv[1]); "
                        "p = im.convert('RGBA').getpixel((320, 240)); print(im.size, p[0] > 200, p[1] < 60, p[2] < 60, "
                        "im.convert('RGBA').getextrema()[3])\" '" +
                        final + "'"),
            "(640, 480) True True True (255, 255)\n");

  // Two seconds of pictures at the camera's 30 a second.
  const int from = m_camera.state.delivered;
  ASSERT_TRUE(
      m_queue.RunUntil([&] { return m_camera.state.delivered >= from + 60 || !m_recorder.IsRunning(); }, 60000));
  m_recorder.StopRecording();
  const int delivered = m_camera.state.delivered;
  EXPECT_FALSE(m_recorder.IsRunning());
  EXPECT_STREQ(m_recorder.GetOutputPath(), "");

  const std::string stream = Probe(m_path, "stream=codec_name,width,height,nb_read_frames");
  std::istringstream in(stream);
  std::string codec;
  int width = 0, height = 0, frames = 0;
  in >> codec >> width >> height >> frames;
  EXPECT_EQ(codec, "h264");
  EXPECT_EQ(width, 640);
  EXPECT_EQ(height, 480);
  // Every picture the camera gave went to the encoder or was reported
  // dropped, those still queued at the stop included, and the file holds
  // every picture the encoder took.
  m_queue.RunPending();
  EXPECT_EQ(m_host.written + m_host.dropped, delivered);
  EXPECT_EQ(frames, m_host.ExpectedFileFrames());
  EXPECT_GE(frames, 30);
  // The pictures carry the camera's own times: the file lasts as long as
  // the camera ran.
  const double duration = atof(ReadCommand("ffprobe -v error -show_entries format=duration -of "
                                           "default=noprint_wrappers=1:nokey=1 '" +
                                           m_path + "'")
                                   .c_str());
  EXPECT_NEAR(duration, delivered / 30.0, 0.5 + delivered / 30.0 * 0.1);
}

TEST_F(WebcamRecorderTest, UnpluggedCameraEndsTheRecordingWithItsFile) {
  m_recorder.StartRecording();
  ASSERT_TRUE(m_queue.RunUntil([&] { return m_camera.state.delivered >= 20 || !m_recorder.IsRunning(); }, 30000));
  ASSERT_TRUE(m_recorder.IsRunning());
  m_camera.state.unplugged = true;
  // Notification 520 of this session ends the recording.
  ASSERT_TRUE(m_queue.RunUntil([&] { return m_recorder.GetSessionId() == 0; }, 60000));
  EXPECT_FALSE(m_recorder.IsRunning());
  // The file is complete: ffprobe decodes what was written before the
  // unplug.
  m_queue.RunPending();
  std::istringstream in(Probe(m_path, "stream=codec_name,nb_read_frames"));
  std::string codec;
  int frames = 0;
  in >> codec >> frames;
  EXPECT_EQ(codec, "h264");
  EXPECT_GE(frames + m_host.dropped, 15);
  EXPECT_LE(frames, m_camera.state.delivered.load() + 1);
}

// The webcam's stop dialog task ends its capture and leaves its file whole;
// a stop requested before the task leaves the recorder to its caller.
TEST_F(WebcamRecorderTest, TheStopDialogTaskFinishesTheWebcamFile) {
  {
    StopWebcamRecorderProgressDialog idle("Stopping playback");
    idle.webcam = &m_recorder;
    EXPECT_EQ(idle.StopAndWait(), 0) << "a recorder that has ended stops at once";
  }
  m_recorder.StartRecording();
  ASSERT_TRUE(m_queue.RunUntil([&] { return m_camera.state.delivered >= 30 || !m_recorder.IsRunning(); }, 30000));
  ASSERT_TRUE(m_recorder.IsRecording());
  m_recorder.RequestStop();
  StopWebcamRecorderProgressDialog dialog("Stopping recording");
  dialog.webcam = &m_recorder;
  dialog.recording = true;
  EXPECT_EQ(dialog.StopAndWait(), 0);
  EXPECT_FALSE(m_recorder.IsRunning());
  const int delivered = m_camera.state.delivered;
  m_recorder.StopRecording();
  m_queue.RunPending();
  // The task waited for the file, however long its encoder took: whole and
  // with every picture that was not reported dropped.
  std::istringstream in(Probe(m_path, "stream=codec_name,nb_read_frames"));
  std::string codec;
  int frames = 0;
  in >> codec >> frames;
  EXPECT_EQ(codec, "h264");
  EXPECT_EQ(m_host.written + m_host.dropped, delivered);
  EXPECT_EQ(frames, m_host.ExpectedFileFrames());
  EXPECT_GE(frames + m_host.dropped, 20);
}

}  // namespace
