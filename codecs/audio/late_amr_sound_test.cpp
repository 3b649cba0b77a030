// 3GP recordings of the program's default codecs (H.263 pictures, AMR
// narrow-band sound from the encoder component) through the encoding chain,
// written in fragments while they record (media/encode/fragmented_movie.h),
// when the sound begins late: two seconds late it is in the file from its
// first packet; when it never comes the pictures are kept without it.
// test-labels: ffmpeg
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <string>
#include <thread>
#include <vector>

#include "codecs/audio/component_encoders.h"
#include "codecs/audio/component_process.h"
#include "core/diagnostics/fault_record.h"
#include "core/testing/test_support.h"
#include "media/encode/encoding_chain.h"
#include "media/encode/recording_test_support.h"

using namespace movra_testing;

namespace {

// kind is the ffprobe stream letter, 'v' or 'a'. The answer ends in a newline, and is empty when
// the file has no such stream.
std::string CodecOf(const std::string& path, char kind) {
  return ReadCommand(std::string("ffprobe -v error -select_streams ") + kind +
                     ":0 -show_entries stream=codec_name -of default=nw=1:nk=1 '" + path + "'");
}

double Duration(const std::string& path) {
  // atof turns empty output into 0, so a file that cannot be probed fails the duration checks.
  return atof(ReadCommand("ffprobe -v error -show_entries format=duration -of csv=p=0 '" + path + "'").c_str());
}

class LateAmrSoundTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Faults recorded during these tests go to a store that drops them.
    LRDFaultSetStore([](const char*, const char*, const char*) {});
    m_dir = MakeTempFolder("movra-late-amr");
    ASSERT_FALSE(m_dir.empty());
    const std::string components = m_dir + "/components";
    ASSERT_EQ(mkdir(components.c_str(), 0755), 0);
    // The folder holds a link to the built encoder under its component name. It is filled and set
    // before the encoder is installed.
    ASSERT_EQ(symlink(MOVRA_AMRENC3X64, (components + "/amrenc3x64").c_str()), 0);
    LComponentSetFolder(components.c_str());
    LAMRInstallComponentEncoder();
  }
  void TearDown() override {
    // The setting is cleared before the tree goes, so it does not keep naming a removed folder.
    LComponentSetFolder(nullptr);
    RemoveTree(m_dir);
  }
  // Records seconds of pictures, the sound (the tone) from soundFrom on
  // (seconds; past the end: none), through the chain with the 3GP
  // defaults; answers the stop's result.
  bool Record(const std::string& path, double seconds, double soundFrom) {
    VideoOutputSettings settings;
    settings.SetFormat(kLOutputFormat3GP, "");
    settings.realTime = true;
    LVideoFormat format(LImageFormat(kLPixelFormatBGRA32, 320, 240), 30.0);
    LVideoSinkPtr video;
    LSoundSink sound;
    EXPECT_TRUE(CreateEncoderSink(nullptr, format, 48000, 2, path.c_str(), video, sound, settings, nullptr));
    EXPECT_TRUE(video.IsOK());
    if (!video.IsOK() || sound.IsNull() || sound->IsRefusing()) {
      ADD_FAILURE() << "no sinks";
      return false;
    }
    // The sinks may take another picture size, sample rate or channel count than was asked for, so
    // frames and sound are made to what they report.
    const LVideoFormat wanted = video.GetFormat();
    const int rate = sound->GetSampleRate(), channels = sound->GetChannels();
    for (int i = 0; i < int(seconds * 30); i++) {
      if (i == 60) std::this_thread::sleep_for(std::chrono::milliseconds(1500));  // durability steps
      LVideoFrame bgra, frame;
      EXPECT_TRUE(bgra.GetImage().Allocate(LImageFormat(kLPixelFormatBGRA32, wanted.GetWidth(), wanted.GetHeight())));
      DrawCard(bgra.GetImage(), i % 140);
      EXPECT_TRUE(frame.GetImage().Allocate(wanted.GetImageFormat()));
      EXPECT_TRUE(frame.GetImage().ConvertFrom(bgra.GetImage()));
      // Each time is worked out from the frame number, 0, 33, 67, 100 ms, so rounding errors do
      // not add up.
      frame.SetTime(int64_t(std::llround(i * 1000.0 / 30)));
      if (!video.WriteFrame(frame)) {
        ADD_FAILURE() << "frame " << i << ": " << video->GetErrorText();
        break;
      }
      // With soundFrom 2.0 the sound starts at frame 60; with 99.0 it would start at frame 2970,
      // which a recording of 150 frames never reaches.
      if (i < int(soundFrom * 30)) continue;
      // Each block ends where the next begins. At 8000 Hz the bounds are 0, 266, 533 and 800, so
      // blocks differ by a sample but leave no gap. The tone is computed from the absolute sample
      // number and runs on smoothly across them.
      const int64_t first = i * int64_t(rate) / 30, until = (i + 1) * int64_t(rate) / 30;
      std::vector<float> block(size_t(until - first) * size_t(channels));
      for (int64_t f = first; f < until; f++)
        for (int ch = 0; ch < channels; ch++)
          block[size_t(f - first) * size_t(channels) + size_t(ch)] =
              float(0.5 * std::sin(2 * M_PI * kToneHz * double(f) / rate));
      sound->Write(block.data(), until - first);
    }
    const bool ok = video->Close();
    EXPECT_TRUE(ok) << video->GetErrorText();
    return ok;
  }

  std::string m_dir;
};

TEST_F(LateAmrSoundTest, SoundTwoSecondsLateIsInTheFile) {
  const std::string path = m_dir + "/late.3gp";
  ASSERT_TRUE(Record(path, 5.0, 2.0));
  EXPECT_EQ(CodecOf(path, 'v'), "h263\n");
  EXPECT_EQ(CodecOf(path, 'a'), "amr_nb\n");
  EXPECT_NEAR(Duration(path), 5.0, 0.2);
  // At this log level ffmpeg prints only errors, so empty output means the whole file decoded
  // without complaint.
  EXPECT_EQ(ReadCommand("ffmpeg -nostdin -v error -i '" + path + "' -f null - 2>&1"), "");
  const std::vector<int16_t> samples = DecodeSound(path);
  // The pictures last five seconds and the sound starts after two, so about three seconds of sound
  // must come out.
  EXPECT_NEAR(double(samples.size()) / 48000.0, 3.0, 0.15);
  ExpectTone(samples);
}

TEST_F(LateAmrSoundTest, SoundThatNeverComesLeavesThePictures) {
  const std::string path = m_dir + "/none.3gp";
  ASSERT_TRUE(Record(path, 5.0, 99.0));
  EXPECT_EQ(CodecOf(path, 'v'), "h263\n");
  // Empty output means there is no sound stream at all, not merely a silent one.
  EXPECT_EQ(CodecOf(path, 'a'), "");
  EXPECT_NEAR(Duration(path), 5.0, 0.2);
  EXPECT_EQ(ReadCommand("ffmpeg -nostdin -v error -i '" + path + "' -f null - 2>&1"), "");
}

}  // namespace
