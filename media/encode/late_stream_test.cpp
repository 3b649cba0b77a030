// Movie files written in fragments through FFmpeg's muxers, recorded through
// the encoding chain as the program records them (both writers, the
// durability steps at their real period), when the sound begins late: a
// microphone that wakes two seconds after the pictures began is in the
// file from its first packet, sound that never comes (or comes after the
// wait's ten seconds) leaves the pictures without it, and what is on disk
// while recording never is a movie box that does not read.
// test-labels: ffmpeg
// test-shards: 3
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <cmath>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "core/diagnostics/fault_record.h"
#include "media/encode/encoding_chain.h"
#include "media/encode/fragmented_movie.h"
#include "media/encode/recording_test_support.h"

using namespace movra_testing;

namespace {

struct Case {
  const char* name;
  int format;
  SettingsChange adjust;
  bool ownWriter;  // the own video writer with FFmpeg's muxer (H.264), else the FFmpeg encoder
  const char* video;
  const char* sound;
};

// Each movie muxer the program writes in fragments, with the codecs it
// writes there.
const Case kCases[] = {
    {"mp4-h264-ac3", kLOutputFormatMP4, Codecs(kLCodecH264, kLCodecAC3), true, "h264", "ac3"},
    {"mov-h264-ac3", kLOutputFormatMOV, Codecs(kLCodecH264, kLCodecAC3), true, "h264", "ac3"},
    {"m4v-h264-aac", kLOutputFormatM4V, Codecs(kLCodecH264, kLCodecAAC), true, "h264", "aac"},
    {"mp4-mpeg4-aac", kLOutputFormatMP4, Codecs(kLCodecMPEG4, kLCodecAAC), false, "mpeg4", "aac"},
    {"mov-mpeg4-ac3", kLOutputFormatMOV, Codecs(kLCodecMPEG4, kLCodecAC3), false, "mpeg4", "ac3"},
    {"3gp-h263-aac", kLOutputFormat3GP,
     [](VideoOutputSettings& s) {
       s.gp3VideoCodec = kLCodecH263;
       s.gp3Width = 176;
       s.gp3Height = 144;
       s.gp3SoundCodec = kLCodecAAC;
       s.gp3AudioBitrate = 96;
     },
     false, "h263", "aac"},
    {"m4v-mpeg4-aac", kLOutputFormatM4V, Codecs(kLCodecMPEG4, kLCodecAAC), false, "mpeg4", "aac"},
    {"psp-mpeg4-aac", kLOutputFormatMP4,
     [](VideoOutputSettings& s) {
       s.videoCodec = kLCodecMPEG4;
       s.audioCodec = kLCodecAAC;
       s.mp4PspMuxer = true;
     },
     false, "mpeg4", "aac"},
};

constexpr double kFps = 30.0;

bool WaitUntil(double seconds, const std::function<bool()>& condition) {
  const double end = SteadySeconds() + seconds;
  while (!condition()) {
    if (SteadySeconds() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return true;
}

std::string Probe(const std::string& what, const std::string& path) {
  return ReadCommand("ffprobe -v error " + what + " -of csv=p=0 '" + path + "' 2>&1");
}

double Duration(const std::string& path) { return atof(Probe("-show_entries format=duration", path).c_str()); }

// The codec of the file's first stream of kind ('v', 'a'), "" without one.
std::string CodecOf(const std::string& path, char kind) {
  std::string name = Probe(std::string("-select_streams ") + kind + ":0 -show_entries stream=codec_name", path);
  while (!name.empty() && (name.back() == '\n' || name.back() == ',')) name.pop_back();
  return name;
}

off_t SizeOf(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 ? st.st_size : -1;
}

// What is on disk while recording: nothing yet, or a file that reads.
void ExpectNothingOrReadable(const std::string& path) {
  const off_t size = SizeOf(path);
  if (size == 0) return;
  EXPECT_EQ(ReadCommand("ffmpeg -nostdin -v error -i '" + path + "' -f null - 2>&1"), "")
      << "the recording on disk does not read (" << size << " bytes)";
}

class LateStreamTest : public ::testing::Test {
 protected:
  void SetUp() override {
    LRDFaultSetStore([](const char*, const char*, const char*) {});
    m_dir = MakeTempFolder("movra-late-stream");
    ASSERT_FALSE(m_dir.empty());
  }
  void TearDown() override { RemoveTree(m_dir); }

  // The sinks of the program's encoding chain for the case at path.
  void Open(const Case& c, const std::string& path) {
    const VideoOutputSettings settings = RealTimeSettings(c.format, c.adjust);
    ASSERT_EQ(settings.UsesOwnVideoWriter(), c.ownWriter);
    LVideoFormat format(LImageFormat(kLPixelFormatBGRA32, 320, 240), kFps);
    ASSERT_TRUE(CreateEncoderSink(nullptr, format, 48000, 2, path.c_str(), m_video, m_sound, settings, nullptr));
    ASSERT_TRUE(m_video.IsOK());
    ASSERT_FALSE(m_sound.IsNull());
    ASSERT_FALSE(m_sound->IsRefusing());
  }
  // Frames [from, to) of the card; with sound, the tone of their time.
  void Feed(int from, int to, bool withSound) {
    const LVideoFormat wanted = m_video.GetFormat();
    const double fps = wanted.GetFrameRate();
    const int rate = m_sound->GetSampleRate();
    const int channels = m_sound->GetChannels();
    for (int i = from; i < to; i++) {
      LVideoFrame bgra, frame;
      ASSERT_TRUE(bgra.GetImage().Allocate(LImageFormat(kLPixelFormatBGRA32, wanted.GetWidth(), wanted.GetHeight())));
      DrawCard(bgra.GetImage(), i % 140);
      ASSERT_TRUE(frame.GetImage().Allocate(wanted.GetImageFormat()));
      ASSERT_TRUE(frame.GetImage().ConvertFrom(bgra.GetImage()));
      frame.SetTime(int64_t(std::llround(i * 1000.0 / fps)));
      ASSERT_TRUE(m_video.WriteFrame(frame)) << "frame " << i << ": " << m_video->GetErrorText();
      if (!withSound) continue;
      const int64_t first = std::llround(i * rate / fps), until = std::llround((i + 1) * rate / fps);
      std::vector<float> block(size_t(until - first) * size_t(channels));
      for (int64_t f = first; f < until; f++)
        for (int ch = 0; ch < channels; ch++)
          block[size_t(f - first) * size_t(channels) + size_t(ch)] =
              float(0.5 * std::sin(2 * M_PI * kToneHz * double(f) / rate));
      m_sound->Write(block.data(), until - first);
      ASSERT_FALSE(m_sound->IsRefusing()) << "frame " << i;
    }
  }
  // Several durability steps (a quarter of a second each) pass.
  static void LetTheStepsRun() { std::this_thread::sleep_for(std::chrono::milliseconds(1500)); }
  bool Close() {
    const bool ok = m_video->Close();
    if (!ok) ADD_FAILURE() << m_video->GetErrorText();
    m_video = LVideoSinkPtr();
    m_sound.Reset();
    return ok;
  }
  // The stopped file: ordinary, the pictures of seconds, the sound as
  // expected (null: none), and every packet decodes.
  static void ExpectStopped(const Case& c, const std::string& path, double seconds, const char* sound) {
    EXPECT_EQ(CodecOf(path, 'v'), c.video);
    EXPECT_EQ(CodecOf(path, 'a'), sound ? sound : "");
    EXPECT_NEAR(Duration(path), seconds, 0.2);
    EXPECT_EQ(ReadCommand("ffmpeg -nostdin -v error -i '" + path + "' -f null - 2>&1"), "");
    EXPECT_EQ(TopLevelMovieBoxes(path).find("moof"), std::string::npos) << TopLevelMovieBoxes(path);
  }

  std::string m_dir;
  LVideoSinkPtr m_video;
  LSoundSink m_sound;
};

// The sound comes two seconds after the pictures: the durability steps meanwhile
// leave the file empty, the recording then reads with both streams while it
// goes on, and the stopped file has all of the sound.
TEST_F(LateStreamTest, SoundTwoSecondsLateIsInTheFile) {
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    const std::string path =
        m_dir + "/late-" + std::string(c.name) + RealTimeSettings(c.format, c.adjust).GetExtension();
    Open(c, path);
    if (HasFatalFailure()) return;
    Feed(0, 60, false);
    LetTheStepsRun();
    // Nothing is forced while the packets wait for the sound (a kill now
    // keeps nothing of the recording).
    EXPECT_EQ(SizeOf(path), 0);
    ExpectNothingOrReadable(path);
    Feed(60, 150, true);
    // Readable while it records, with both streams.
    EXPECT_TRUE(WaitUntil(30, [&] { return Duration(path) >= 3.5; }))
        << "what is on disk does not read: " << ReadCommand("ffprobe -v error '" + path + "' 2>&1");
    ExpectNothingOrReadable(path);
    EXPECT_EQ(CodecOf(path, 'a'), c.sound);
    ASSERT_TRUE(Close());
    ExpectStopped(c, path, 5.0, c.sound);
    // The three seconds of sound fed, the tone in them.
    const std::vector<int16_t> samples = DecodeSound(path);
    EXPECT_NEAR(double(samples.size()) / 48000.0, 3.0, 0.15);
    ExpectTone(samples);
  }
}

// Sound that never comes: the pictures are recorded without it, and the
// stop completes the file.
TEST_F(LateStreamTest, SoundThatNeverComesLeavesThePictures) {
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    const std::string path =
        m_dir + "/none-" + std::string(c.name) + RealTimeSettings(c.format, c.adjust).GetExtension();
    Open(c, path);
    if (HasFatalFailure()) return;
    Feed(0, 150, false);
    LetTheStepsRun();
    ExpectNothingOrReadable(path);
    ASSERT_TRUE(Close());
    ExpectStopped(c, path, 5.0, nullptr);
  }
}

// Sound that comes after the wait: the pictures go on without it from the
// wait's end, and read while the recording goes on.
TEST_F(LateStreamTest, SoundAfterTheWaitIsLeftOut) {
  const int seconds = int(kLMovieStartWaitSeconds) + 2;
  for (const Case& c : {kCases[0], kCases[4]}) {
    SCOPED_TRACE(c.name);
    const std::string path =
        m_dir + "/after-" + std::string(c.name) + RealTimeSettings(c.format, c.adjust).GetExtension();
    Open(c, path);
    if (HasFatalFailure()) return;
    Feed(0, seconds * 30, false);
    EXPECT_TRUE(WaitUntil(30, [&] { return Duration(path) >= seconds - 1.5; }))
        << "what is on disk does not read: " << ReadCommand("ffprobe -v error '" + path + "' 2>&1");
    ExpectNothingOrReadable(path);
    EXPECT_EQ(CodecOf(path, 'a'), "");
    Feed(seconds * 30, (seconds + 2) * 30, true);
    ASSERT_TRUE(Close());
    ExpectStopped(c, path, seconds + 2, nullptr);
  }
}

}  // namespace
