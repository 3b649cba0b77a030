// The playback controller over real files made with "ffmpeg -f lavfi",
// played into a null sink of the test's own whose monitor parec records.
// Timing is judged against the sound the server really played (the
// output's played frames) or as lower bounds of real time, never as narrow
// real-time windows, so that a loaded machine cannot fail it.
// test-labels: ffmpeg pulse
#include "codecs/audio/playback_controller.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <vector>

#include "codecs/audio/ffmpeg_reader.h"
#include "core/testing/test_support.h"
#include "core/threads/main_queue_poll.h"
#include "platform/sys/pulse/pulse_test_util.h"

using namespace movra_testing;

namespace {

std::string* g_folder = nullptr;
std::string Path(const std::string& name) { return *g_folder + "/" + name; }

void Make(const std::string& arguments) {
  int status = 0;
  const std::string out = ReadCommand("ffmpeg -nostdin -v error -y " + arguments + " 2>&1", &status);
  ASSERT_EQ(status, 0) << arguments << "\n" << out;
}

int64_t NowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

struct Opened {
  LCountedPtr<LFFMPEGReader> reader;
  LVideoSourcePtr video;
  LSoundSource sound;
};

Opened Open(const std::string& path) {
  Opened o;
  o.reader = LCountedPtr<LFFMPEGReader>(new LFFMPEGReader);
  EXPECT_TRUE(o.reader->Open(path.c_str())) << path;
  o.video = LFFMPEGInput::OpenVideoStream(LFFMPEGInputHandle(o.reader.Get()));
  o.sound = LFFMPEGReader::OpenAudioDecoder(o.reader, -1, true);
  o.reader->SetAudioDrop(o.reader->GetAudioDecoderDelay());
  EXPECT_TRUE(o.reader->InitVideoOutputFormat());
  return o;
}

class Mailbox : public LVideoFrameMailbox {
 public:
  void EvThreadQueuedNotify() override { ++wakeUps; }
  int wakeUps = 0;
};

// Every report with the real time and the sound clock of its delivery.
struct Report {
  int64_t ms, wall, soundClock;
};

class Recorder : public LVideoPlaybackNotify {
 public:
  explicit Recorder(LVideoPlaybackController* controller) : m_controller(controller) {}
  void OnPlaybackPosition(int64_t ms, int reserved) override {
    EXPECT_EQ(reserved, 0);
    reports.push_back({ms, NowMs(), m_controller->GetSoundClock()});
  }
  void OnPlaybackEnded(int reserved) override {
    EXPECT_EQ(reserved, 0);
    ++ends;
    endWall = NowMs();
  }
  std::vector<Report> reports;
  int ends = 0;
  int64_t endWall = 0;

 private:
  LVideoPlaybackController* m_controller;
};

// The grey level of the picture's centre: the fixtures' pictures are flat
// grey whose luma is 8 x the frame number.
int CentreGrey(const LImageBuffer& image) {
  if (!image.IsValid() || image.GetPixelFormat() != kLPixelFormatBGRA32) return -1;
  return image.GetData()[(image.GetHeight() / 2) * image.GetStride() + 4 * (image.GetWidth() / 2) + 1];
}
// Luma 8n (video range) as full-range grey.
int GreyOfFrame(int n) { return int((8 * n - 16) * 255.0 / 219.0 + 0.5); }

class PlaybackController : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    g_folder = new std::string(MakeTempFolder("movra-playback"));
    // 3 s of pictures at 30 fps and a 440 Hz tone.
    Make(
        "-f lavfi -i testsrc=s=64x48:r=30:d=3 -f lavfi -i sine=f=440:sample_rate=44100:d=3 -c:v libx264 -pix_fmt "
        "yuv420p -c:a aac '" +
        Path("av.mp4") + "'");
    // 2 s of pictures at 10 fps, no sound.
    Make("-f lavfi -i testsrc=s=64x48:r=10:d=2 -c:v libx264 -pix_fmt yuv420p '" + Path("v.mp4") + "'");
    // 8 s of numbered grey pictures at 10 fps (luma 8 x the number modulo
    // 32 frames, so that 1.5 s and 5.0 s differ), a 440 Hz tone for 4 s,
    // then 1000 Hz.
    Make(
        "-f lavfi -i color=c=black:s=64x48:r=10:d=8,format=yuv420p,geq=lum='8*(mod(N\\,30)+2)':cb=128:cr=128 "
        "-f lavfi -i aevalsrc='0.5*sin(2*PI*if(lt(t\\,4)\\,440\\,1000)*t)':s=48000:d=8 -c:v libx264 -g 10 -crf 4 "
        "-pix_fmt yuv420p -c:a pcm_s16le '" +
        Path("steps.mkv") + "'");
  }
  static void TearDownTestSuite() {
    RemoveTree(*g_folder);
    delete g_folder;
  }
  void SetUp() override {
    m_queue.MakeCurrent();
    name = "movra_playback_" + std::to_string(getpid());
    module =
        LTestRunCommand("pactl load-module module-null-sink sink_name=" + name + " rate=48000 channels=2 2>/dev/null");
    while (!module.empty() && (module.back() == '\n' || module.back() == ' ')) module.pop_back();
    ASSERT_FALSE(module.empty()) << "no sound server";
    setenv("PULSE_SINK", name.c_str(), 1);
    m_mailbox.Enable();
  }
  void TearDown() override {
    unsetenv("PULSE_SINK");
    if (!module.empty()) LTestRunCommand("pactl unload-module " + module);
  }
  // Runs the queue until done, for at most a minute.
  bool RunUntil(const std::function<bool()>& done) { return m_queue.RunUntil(done, 60000); }

  LPollMainQueue m_queue;
  Mailbox m_mailbox;
  std::string name, module;
};

}  // namespace

TEST_F(PlaybackController, AClipWithSoundEndsWhenItsSoundHasPlayed) {
  Opened o = Open(Path("av.mp4"));
  ASSERT_EQ(o.sound->GetError(), 0);
  LVideoPlaybackController controller(&m_mailbox);
  Recorder recorder(&controller);
  controller.SetNotify(&recorder);
  controller.SetVideoSource(o.video);
  controller.SetSoundSource(o.sound);
  const int64_t started = NowMs();
  ASSERT_TRUE(controller.Play());
  ASSERT_TRUE(RunUntil([&] { return recorder.ends > 0; }));
  EXPECT_FALSE(controller.IsPlaying());
  // No second end report arrives later.
  m_queue.RunUntil([] { return false; }, 500);
  EXPECT_EQ(recorder.ends, 1);
  ASSERT_FALSE(recorder.reports.empty());
  for (size_t i = 1; i < recorder.reports.size(); ++i)
    ASSERT_GT(recorder.reports[i].ms, recorder.reports[i - 1].ms) << "report " << i;
  // Every report follows the sound: a picture is never shown before the
  // output has played up to its time. Only while the output stands at the
  // start (this test's new null sink takes the stream's first block at once
  // and the next only at its next 2 s block) do the pictures go on by the
  // clock, until the sound is moved to them: reports whose sound clock moved
  // less than half the real time since an earlier report 0.15 s or more
  // before.
  for (size_t i = 0; i < recorder.reports.size(); ++i) {
    const Report& r = recorder.reports[i];
    bool standing = false;
    for (size_t j = 0; j < i; ++j) {
      const int64_t wall = r.wall - recorder.reports[j].wall;
      if (wall > 150 && r.soundClock - recorder.reports[j].soundClock < wall / 2) standing = true;
    }
    if (r.ms > 0 && !standing) {
      EXPECT_GE(r.soundClock, r.ms - 60) << "position " << r.ms;
    }
  }
  // The last picture (2.967 s) came when the sound had played 3 s less the
  // last frame's 33 ms, within 0.15 s.
  const Report& last = recorder.reports.back();
  EXPECT_GE(last.ms, 2933);
  EXPECT_NEAR(double(last.soundClock), 3000.0, 150.0);
  // The sound cannot play faster than real time.
  EXPECT_GE(recorder.endWall - started, 2850);
  EXPECT_GT(m_mailbox.wakeUps, 80);
  ASSERT_TRUE(m_mailbox.TakePending());
  EXPECT_EQ(m_mailbox.GetCurrent().GetWidth(), 64);
  EXPECT_EQ(m_mailbox.GetCurrent().GetPixelFormat(), kLPixelFormatBGRA32);
}

TEST_F(PlaybackController, AClipWithoutSoundKeepsItsFrameSpacing) {
  Opened o = Open(Path("v.mp4"));
  LVideoPlaybackController controller(&m_mailbox);
  Recorder recorder(&controller);
  controller.SetNotify(&recorder);
  controller.SetVideoSource(o.video);
  controller.SetSoundSource(o.sound);  // the reader's silent source: ignored
  const int64_t started = NowMs();
  ASSERT_TRUE(controller.Play());
  // The first picture is there before any wait.
  ASSERT_TRUE(RunUntil([&] { return m_mailbox.HasPending(); }));
  ASSERT_TRUE(RunUntil([&] { return recorder.ends > 0; }));
  EXPECT_EQ(controller.GetSoundClock(), -1);
  ASSERT_GE(recorder.reports.size(), 19u);
  // Pictures every 100 ms with the 45 ms steps between them: each report
  // comes no earlier than its time after the start (the first picture came
  // after it, and a report is delivered after its picture).
  int frames = 0;
  for (size_t i = 0; i < recorder.reports.size(); ++i) {
    const Report& r = recorder.reports[i];
    if (i) {
      ASSERT_GT(r.ms, recorder.reports[i - 1].ms);
    }
    EXPECT_GE(r.wall - started, r.ms) << "position " << r.ms;
    frames += r.ms % 100 == 0;
  }
  EXPECT_GE(frames, 15) << "the pictures' own times are reported";
  EXPECT_EQ(recorder.reports.back().ms, 1900);
  EXPECT_GE(recorder.endWall - started, 1900);
}

TEST_F(PlaybackController, ASeekWhilePausedShowsThePictureAndReportsTheTime) {
  Opened o = Open(Path("steps.mkv"));
  ASSERT_EQ(o.sound->GetError(), 0);
  LVideoPlaybackController controller(&m_mailbox);
  Recorder recorder(&controller);
  controller.SetNotify(&recorder);
  controller.SetVideoSource(o.video);
  controller.SetSoundSource(o.sound);
  ASSERT_TRUE(controller.Play());
  ASSERT_TRUE(RunUntil([&] { return controller.GetPosition() >= 300; }));
  controller.Pause();
  EXPECT_FALSE(controller.IsPlaying());
  m_queue.RunPending();
  (void)m_mailbox.TakePending();
  controller.Seek(1500);
  EXPECT_FALSE(controller.IsPlaying());
  ASSERT_TRUE(RunUntil([&] { return !recorder.reports.empty() && recorder.reports.back().ms == 1500; }));
  ASSERT_TRUE(m_mailbox.TakePending());
  EXPECT_NEAR(CentreGrey(m_mailbox.GetCurrent()), GreyOfFrame(17), 3);
  // Resumed, the pictures and the sound go on from there.
  controller.Resume();
  ASSERT_TRUE(RunUntil([&] { return controller.GetPosition() >= 1800; }));
  EXPECT_GE(controller.GetSoundClock(), 1500);
  controller.Stop();
  EXPECT_TRUE(controller.GetVideoSource()->HasError()) << "Stop releases the sources";
}

TEST_F(PlaybackController, ASeekWhilePlayingGoesOnFromTheNewSample) {
  Opened o = Open(Path("steps.mkv"));
  ASSERT_EQ(o.sound->GetError(), 0);
  LVideoPlaybackController controller(&m_mailbox);
  Recorder recorder(&controller);
  controller.SetNotify(&recorder);
  controller.SetVideoSource(o.video);
  controller.SetSoundSource(o.sound);
  ASSERT_TRUE(controller.Play());
  ASSERT_TRUE(RunUntil([&] { return controller.GetPosition() >= 300; }));
  controller.Seek(5000);
  EXPECT_TRUE(controller.IsPlaying());
  const size_t before = recorder.reports.size();
  // What the sink plays from now on is the second tone.
  LTestParec parec((name + ".monitor").c_str(), 1.0);
  std::vector<float> heard = LTestTrimToSound(parec.Wait(), 2);
  ASSERT_GE(heard.size(), 2u * 9600);
  EXPECT_NEAR(LTestToneFrequency(heard, 2, 0, 48000), 1000.0, 5.0);
  ASSERT_TRUE(RunUntil([&] { return controller.GetPosition() >= 5300; }));
  for (size_t i = before; i < recorder.reports.size(); ++i) EXPECT_GE(recorder.reports[i].ms, 5000);
  EXPECT_GE(controller.GetSoundClock(), 5000);
  // Paused, the picture shown is the one of the position.
  controller.Pause();
  m_queue.RunPending();
  ASSERT_TRUE(m_mailbox.TakePending());
  const int64_t position = controller.GetPosition();
  EXPECT_EQ(recorder.reports.back().ms, position);
  EXPECT_NEAR(CentreGrey(m_mailbox.GetCurrent()), GreyOfFrame(int(position / 100 % 30) + 2), 3) << position;
  controller.Detach();
  EXPECT_FALSE(controller.IsPlaying());
}

TEST_F(PlaybackController, SourcesInErrorAndAnIdleStop) {
  LVideoPlaybackController controller(&m_mailbox);
  EXPECT_FALSE(controller.Play()) << "no video source";
  Opened o = Open(Path("av.mp4"));
  controller.SetVideoSource(o.video);
  controller.SetSoundSource(o.sound);
  controller.SetSoundSource(LSoundSourceNull::Create(5));
  EXPECT_EQ(controller.GetSoundSource().Get(), o.sound.Get()) << "a source in error leaves the previous one";
  controller.Stop();
  EXPECT_TRUE(controller.GetVideoSource()->HasError());
  EXPECT_TRUE(controller.GetSoundSource().IsNull());
  EXPECT_FALSE(controller.IsPlaying());
}

// The worker's clock over one run, reading by reading: the sound clock as
// it comes, never back (the output's clock stands at the frames handed to
// it until it starts, then runs from the start of the block it took, which
// can be earlier); the ticks when no sound plays, fixed so that the first
// picture is due at once; the ticks going on from the last reading when
// the sound ends first; and back to the sound when it plays again.
TEST(PlaybackClock, NeverGoesBackWithinARun) {
  struct Reading {
    int64_t sound, tick, frame, expected;
  };
  const std::vector<std::vector<Reading>> runs = {
      // The output starting: 3 ms while it stood, 1 ms from its first block.
      {{3, 500, 0, 3}, {1, 501, 0, 3}, {2, 502, 40, 3}, {4, 503, 40, 4}, {45, 544, 40, 45}},
      // No sound: the first picture is due at once, then the ticks.
      {{-1, 1000, 200, 200}, {-1, 1040, 240, 240}, {-1, 1039, 240, 240}, {-1, 1100, 280, 300}},
      // The sound ends before the pictures: the ticks go on from its last
      // reading, not from the picture waited for.
      {{700, 10, 680, 700}, {-1, 20, 720, 700}, {-1, 45, 720, 725}, {690, 46, 720, 725}, {730, 47, 760, 730}},
  };
  for (size_t r = 0; r < runs.size(); ++r) {
    LPlaybackClock clock;
    for (size_t i = 0; i < runs[r].size(); ++i) {
      const Reading& reading = runs[r][i];
      EXPECT_EQ(clock.Now(reading.sound, reading.tick, reading.frame), reading.expected) << "run " << r << " reading " << i;
    }
  }
}
