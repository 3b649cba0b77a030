// Fast screen recording straight into a movie file: the bit-rate rule, and a
// recording of the test X server with a pause, read back with ffprobe.
// test-labels: x11 ffmpeg realtime
#include "media/encode/screen_movie_capture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "core/testing/test_support.h"
#include "core/threads/main_queue_poll.h"
#include "core/threads/queued_notify.h"
#include "media/encode/capture_notes_test_support.h"
#include "media/video/video_recorder.h"

using namespace movra_testing;

namespace {

TEST(ScreenMovieBitRateTest, TableInterpolationAndQuality) {
  struct Case {
    int width, height;
    double scale;
    int quality;
    int rate;
  } cases[] = {
      {1920, 1080, 1.0, 3, 8192},
      {1920, 1080, 1.0, 0, 2048},
      {1920, 1080, 1.0, 5000, 5000},
      {1280, 800, 1.0, 3, 5394},
      {1280, 800, 1.0, 4, 8091},
      // Past the last row: the last segment goes on.
      {3840, 2400, 1.0, 3, 39732},
      // The scale applies before the look-up: 3840 x 2160 at half is 1080p.
      {3840, 2160, 0.5, 3, 8192},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height) + " q" + std::to_string(c.quality));
    EXPECT_EQ(LScreenMovieBitRate(c.width, c.height, c.scale, c.quality), c.rate);
  }
}

// The chain is the source itself; no sinks are asked for on this path.
class Helper : public LVideoRecorderHelper {
 public:
  bool CreateRecordingSink(LProcessInterface*, const LVideoFormat&, int, uint8_t, LVideoSinkPtr*,
                           LSoundSink*) override {
    ++sinksAsked;
    return false;
  }
  int sinksAsked = 0;
};

std::string Probe(const std::string& path, const std::string& entries) {
  std::string out = ReadCommand("ffprobe -v error -count_frames -select_streams v:0 -show_entries " + entries +
                                " -of default=noprint_wrappers=1:nokey=1 '" + path + "'");
  out.erase(out.find_last_not_of("\n ") + 1);
  return out;
}

TEST(ScreenMovieCaptureTest, PausedSecondIsLeftOutOfTheFile) {
  LPollMainQueue queue;
  queue.MakeCurrent();
  const std::string dir = MakeTempFolder("screen-movie");
  LInstallScreenMovieCapture();
  CaptureNotes notes;
  Helper helper;
  {
    MovraVideoRecorder recorder;
    recorder.SetHelpers(&notes, &helper);
    LStringLongTemplate<char> moniker;
    // A small region at 10 frames a second keeps the encoder light.
    LFormatScreenCaptureMoniker(&moniker, LRectangle(0, 0, 320, 240), 1, 1, 320, 240, true, 10.0, false, true, false,
                                false, 0);
    recorder.SetDevices(LVideoCaptureDevice(moniker.GetText(), -1, LAspectRatio()), "");
    const std::string path = dir + "/fast.mov";
    recorder.SetOutputFile(path.c_str());
    recorder.StartRecording(false, 5, kCaptureSoundOn);
    ASSERT_NE(dynamic_cast<LScreenMovieCaptureThread*>(recorder.GetThread()), nullptr);
    queue.RunUntil([&] { return notes.recordingTime >= 2000 || !recorder.IsRunning(); }, 20000);
    ASSERT_GE(notes.recordingTime, 2000);
    recorder.Pause();
    queue.RunUntil([&] { return recorder.GetThread()->GetPauseState() == kCapturePaused; }, 5000);
    queue.RunPending();
    const int64_t atPause = notes.recordingTime;
    // A second passes; the recorded position stands still.
    queue.RunUntil([] { return false; }, 1000);
    EXPECT_LE(notes.recordingTime, atPause + 100);
    recorder.Resume();
    queue.RunUntil([&] { return notes.recordingTime >= 4000 || !recorder.IsRunning(); }, 20000);
    recorder.StopCapture();
    queue.RunPending();
    EXPECT_TRUE(notes.Has(525));
    EXPECT_TRUE(notes.Has(529));
    EXPECT_FALSE(notes.Has(523));
    EXPECT_EQ(helper.sinksAsked, 0);

    EXPECT_EQ(Probe(path, "stream=codec_name,width,height"), "h264\n320\n240");
    const double duration = atof(Probe(path, "format=duration").c_str());
    // About four seconds recorded in about five: the pause is not in it.
    EXPECT_NEAR(duration, 4.0, 0.35);
    const int frames = atoi(Probe(path, "stream=nb_read_frames").c_str());
    EXPECT_NEAR(frames, 40, 4);
  }
  RemoveTree(dir);
  LSetCurrentMainQueue(nullptr);
}

}  // namespace
