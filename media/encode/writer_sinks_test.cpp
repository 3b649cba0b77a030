// Recordings through the writer-backed sinks: a moving test card and a
// 440 Hz tone into every output the video file writer serves, checked with
// ffprobe and ffmpeg.
// test-labels: ffmpeg
#include "media/encode/writer_sinks.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <fcntl.h>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "core/diagnostics/fault_record.h"
#include "core/testing/test_support.h"
#include "media/encode/ffmpeg_file_writer.h"
#include "media/encode/mp4_writer.h"
#include "media/video/video_frame.h"

using movra_testing::MakeTempFolder;
using movra_testing::ReadCommand;
using movra_testing::ReadFile;
using movra_testing::RemoveTree;

namespace {

constexpr int kWidth = 320;
constexpr int kHeight = 240;
constexpr int kFrames = 90;
constexpr double kFps = 30.0;
constexpr int kRate = 48000;
constexpr double kTone = 440.0;

// A card with a bright square moving across a gradient.
void DrawCard(LVideoFrame &frame, int index) {
  LImageBuffer &image = frame.GetImage();
  uint8_t *row = image.GetWritableData();
  for (int y = 0; y < image.GetHeight(); y++, row += image.GetStride())
    for (int x = 0; x < image.GetWidth(); x++) {
      const bool square = x >= index * 2 && x < index * 2 + 40 && y >= 100 && y < 140;
      uint8_t *p = row + x * 4;
      p[0] = square ? 255 : uint8_t(x);
      p[1] = square ? 255 : uint8_t(y);
      p[2] = square ? 255 : uint8_t(128);
      p[3] = 255;
    }
}

std::map<std::string, std::string> Probe(const std::string &path) {
  std::map<std::string, std::string> out;
  std::istringstream in(ReadCommand("ffprobe -v error -count_frames -show_entries "
                                    "stream=codec_type,codec_name,nb_read_frames,avg_frame_rate,duration,sample_rate "
                                    "-of flat '" + path + "' 2>&1"));
  std::string line;
  while (std::getline(in, line)) {
    const size_t eq = line.find('=');
    if (eq == std::string::npos) continue;
    std::string value = line.substr(eq + 1);
    if (value.size() >= 2 && value.front() == '"') value = value.substr(1, value.size() - 2);
    out[line.substr(0, eq)] = value;
  }
  return out;
}

// Power of frequency f in mono 16-bit samples (Goertzel).
double Power(const std::vector<int16_t> &samples, double f, int rate) {
  const double w = 2 * M_PI * f / rate;
  const double c = 2 * std::cos(w);
  double s1 = 0, s2 = 0;
  for (int16_t v : samples) {
    const double s0 = v / 32768.0 + c * s1 - s2;
    s2 = s1;
    s1 = s0;
  }
  return s1 * s1 + s2 * s2 - c * s1 * s2;
}

struct Case {
  const char *name;
  int format;
  int videoCodec;
  int audioCodec;
  const char *videoName;
  const char *audioName;
};

VideoOutputSettings SettingsOf(const Case &c) {
  VideoOutputSettings s;
  s.SetFormat(c.format, "");
  s.realTime = true;
  if (c.videoCodec) s.videoCodec = c.videoCodec;
  if (c.audioCodec) s.audioCodec = c.audioCodec;
  s.aviType = 0;
  s.aviFFmpegType = 2;
  s.aviSampleRate = kRate;
  s.m2tsBdav = true;
  s.m2tsVideoCodec = kLCodecH264;
  s.m2tsAudioCodec = kLCodecPCMBluRay;
  return s;
}

class WriterSinksTest : public ::testing::Test {
 protected:
  void SetUp() override {
    LRDFaultSetStore([](const char *, const char *, const char *) {});
    m_dir = MakeTempFolder("movra-writer-sinks");
    ASSERT_FALSE(m_dir.empty());
  }
  void TearDown() override { RemoveTree(m_dir); }
  std::string m_dir;
};

}  // namespace

TEST_F(WriterSinksTest, EveryOutputOfTheWriterPlaysBack) {
  const Case cases[] = {
      {"mp4", kLOutputFormatMP4, kLCodecH264, kLCodecAAC, "h264", "aac"},
      {"mp4-hevc", kLOutputFormatMP4, kLCodecHEVC, kLCodecAAC, "hevc", "aac"},
      {"mov", kLOutputFormatMOV, kLCodecH264, kLCodecAAC, "h264", "aac"},
      {"mov-mpeg4", kLOutputFormatMOV, kLCodecMPEG4, kLCodecMP3, "mpeg4", "mp3"},
      {"avi", kLOutputFormatAVI, 0, 0, "h264", "mp3"},
      {"m2ts", kLOutputFormatM2TS, 0, 0, "h264", "pcm_bluray"},
      {"mkv", kLOutputFormatMKV, kLCodecH264, kLCodecAAC, "h264", "aac"},
      {"mkv-hevc", kLOutputFormatMKV, kLCodecHEVC, kLCodecAAC, "hevc", "aac"},
      {"flv", kLOutputFormatFLV, kLCodecH264, kLCodecAAC, "h264", "aac"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    const VideoOutputSettings settings = SettingsOf(c);
    ASSERT_TRUE(settings.UsesOwnVideoWriter());
    const std::string path = m_dir + "/out-" + c.name + settings.GetExtension();
    LVideoFileWriterPtr writer(new LVideoFileWriter(settings, false, path.c_str()));
    LVideoFormat format(LImageFormat(kLPixelFormatBGRA32, kWidth, kHeight), kFps);
    LVideoSinkPtr video = CreateWriterVideoSink(writer, format);
    ASSERT_TRUE(video.IsOK()) << writer->GetErrorText();
    LSoundSink sound = CreateWriterSoundSink(writer, kRate, 2);
    ASSERT_FALSE(sound->IsRefusing()) << writer->GetErrorText();
    ASSERT_TRUE(writer->WriteHeader()) << writer->GetErrorText();

    const LVideoFormat &wanted = video.GetFormat();
    const int rate = sound->GetSampleRate();
    const int channels = sound->GetChannels();
    int64_t soundFrames = 0;
    for (int i = 0; i < kFrames; i++) {
      LVideoFrame frame;
      ASSERT_TRUE(frame.GetImage().Allocate(LImageFormat(kLPixelFormatBGRA32, wanted.GetWidth(), wanted.GetHeight())));
      if (wanted.GetPixelFormat() != kLPixelFormatBGRA32) {
        LVideoFrame bgra;
        ASSERT_TRUE(bgra.GetImage().Allocate(LImageFormat(kLPixelFormatBGRA32, wanted.GetWidth(), wanted.GetHeight())));
        DrawCard(bgra, i);
        ASSERT_TRUE(frame.GetImage().Allocate(wanted.GetImageFormat()));
        ASSERT_TRUE(frame.GetImage().ConvertFrom(bgra.GetImage())) << wanted.GetPixelFormat();
      } else
        DrawCard(frame, i);
      frame.SetTime(int64_t(std::llround(i * 1000.0 / kFps)));
      ASSERT_TRUE(video.WriteFrame(frame)) << writer->GetErrorText();
      const int64_t until = int64_t(i + 1) * rate / int64_t(kFps);
      std::vector<float> block(size_t(until - soundFrames) * size_t(channels));
      for (int64_t f = soundFrames; f < until; f++)
        for (int ch = 0; ch < channels; ch++)
          block[size_t(f - soundFrames) * channels + ch] = float(0.5 * std::sin(2 * M_PI * kTone * double(f) / rate));
      sound->Write(block.data(), until - soundFrames);
      ASSERT_FALSE(sound->IsRefusing()) << writer->GetErrorText();
      soundFrames = until;
    }
    video.SetEndTime(int64_t(kFrames * 1000 / kFps));
    video = LVideoSinkPtr();
    sound = LSoundSink();
    ASSERT_TRUE(writer->Close()) << writer->GetErrorText();
    writer.Reset();

    auto probe = Probe(path);
    EXPECT_EQ(probe["streams.stream.0.codec_name"], c.videoName);
    EXPECT_EQ(probe["streams.stream.0.nb_read_frames"], std::to_string(kFrames));
    EXPECT_EQ(probe["streams.stream.0.avg_frame_rate"], "30/1");
    EXPECT_EQ(probe["streams.stream.1.codec_type"], "audio");
    EXPECT_EQ(probe["streams.stream.1.codec_name"], c.audioName);
    EXPECT_EQ(ReadCommand("ffmpeg -nostdin -v error -i '" + path + "' -f null - 2>&1"), "");

    // Both streams last 3 s: ffmpeg's decoded lengths agree within a frame.
    const std::string pcm = path + ".pcm";
    ReadCommand("ffmpeg -nostdin -v error -y -i '" + path + "' -map 0:a -ac 1 -ar 48000 -f s16le '" + pcm + "'");
    const std::string bytes = ReadFile(pcm);
    std::vector<int16_t> samples(bytes.size() / 2);
    memcpy(samples.data(), bytes.data(), samples.size() * 2);
    const double audioSeconds = double(samples.size()) / 48000.0;
    EXPECT_NEAR(audioSeconds, kFrames / kFps, 1.0 / kFps + 0.05) << "decoded sound length";
    // The tone is where it should be: 440 Hz stands far above its neighbours.
    ASSERT_GT(samples.size(), 48000u);
    std::vector<int16_t> middle(samples.begin() + 12000, samples.begin() + 36000);
    const double at = Power(middle, kTone, 48000);
    EXPECT_GT(at, 100 * Power(middle, 330.0, 48000));
    EXPECT_GT(at, 100 * Power(middle, 550.0, 48000));
  }
}

TEST_F(WriterSinksTest, AFailingMuxerStopsTheSinkWithItsReason) {
  // A Matroska recording whose file refuses every write: the sink stops
  // with the reason instead of dropping the rest while reporting success.
  VideoOutputSettings settings = SettingsOf({"mkv", kLOutputFormatMKV, kLCodecH264, kLCodecAAC, "", ""});
  const std::string path = m_dir + "/full.mkv";
  LVideoFileWriterPtr writer(new LVideoFileWriter(settings, false, path.c_str()));
  LVideoSinkPtr video = CreateWriterVideoSink(writer, LVideoFormat(LImageFormat(kLPixelFormatBGRA32, kWidth, kHeight), kFps));
  ASSERT_TRUE(video.IsOK());
  ASSERT_TRUE(writer->WriteHeader());
  // From now on every write fails as on a full disk.
  writer->GetOutputFile().Attach(open("/dev/full", O_WRONLY));
  bool refused = false;
  uint32_t noise = 1;
  for (int i = 0; i < 300 && !refused; i++) {
    LVideoFrame frame;
    ASSERT_TRUE(frame.GetImage().Allocate(LImageFormat(kLPixelFormatBGRA32, kWidth, kHeight)));
    // Noise, so that the muxer's buffer fills within a few frames.
    uint8_t *p = frame.GetImage().GetWritableData();
    for (uint64_t b = 0; b < frame.GetImage().GetStride() * kHeight; b++) p[b] = uint8_t((noise = noise * 1664525u + 1013904223u) >> 24);
    frame.SetTime(i * 33);
    refused = !video.WriteFrame(frame);
  }
  EXPECT_TRUE(refused);
  EXPECT_TRUE(video.HasError());
  EXPECT_NE(std::string(writer->GetErrorText()), "");
  video = LVideoSinkPtr();
  EXPECT_FALSE(writer->Close());
  EXPECT_NE(std::string(writer->GetErrorText()).find("No space left"), std::string::npos) << writer->GetErrorText();
}
