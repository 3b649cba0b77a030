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
#include "media/encode/ffmpeg_file_writer.h"
#include "media/encode/mp4_writer.h"
#include "media/encode/recording_test_support.h"
#include "media/video/video_frame.h"

using namespace movra_testing;

namespace {

constexpr int kWidth = 320;
constexpr int kHeight = 240;
constexpr double kFps = 30.0;
constexpr int kRate = 48000;

struct Case {
  const char* name;
  int format;
  int videoCodec;
  int audioCodec;
  const char* videoName;
  const char* audioName;
};

VideoOutputSettings SettingsOf(const Case& c) {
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
    LRDFaultSetStore([](const char*, const char*, const char*) {});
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
      // Sound codecs the own MP4 writer does not carry: the muxer's stream
      // is declared with the codec its packets have.
      {"mp4-ac3", kLOutputFormatMP4, kLCodecH264, kLCodecAC3, "h264", "ac3"},
      {"mkv-vorbis", kLOutputFormatMKV, kLCodecH264, kLCodecVorbis, "h264", "vorbis"},
      {"mov-hevc-ac3", kLOutputFormatMOV, kLCodecHEVC, kLCodecAC3, "hevc", "ac3"},
  };
  for (const Case& c : cases) {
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

    const int frames = FeedCardAndTone(video, sound, 3.0, [&] { return std::string(writer->GetErrorText()); });
    video.SetEndTime(int64_t(frames * 1000 / kFps));
    video = LVideoSinkPtr();
    sound = LSoundSink();
    ASSERT_TRUE(writer->Close()) << writer->GetErrorText();
    writer.Reset();

    auto probe = ProbeStreams(path);
    EXPECT_EQ(probe["errors"], "");
    EXPECT_EQ(probe["video.codec_name"], c.videoName);
    EXPECT_EQ(probe["video.nb_read_frames"], std::to_string(frames));
    EXPECT_EQ(probe["video.avg_frame_rate"], "30/1");
    EXPECT_EQ(probe["audio.codec_name"], c.audioName);
    // HEVC in MP4 and MOV carries its parameter sets out of band ('hvc1').
    if (c.videoCodec == kLCodecHEVC && c.format != kLOutputFormatMKV) {
      EXPECT_EQ(probe["video.codec_tag_string"], "hvc1");
    }
    ExpectPicturesSpan(path, probe, 3.0, kFps);
    EXPECT_EQ(ReadCommand("ffmpeg -nostdin -v error -i '" + path + "' -f null - 2>&1"), "");

    // Both streams last as long: the decoded sound within a frame of the
    // decoded pictures, and the tone where it should be.
    const std::vector<int16_t> samples = DecodeSound(path);
    EXPECT_NEAR(double(samples.size()) / 48000.0, frames / kFps, 1.0 / kFps + 0.05) << "decoded sound length";
    ExpectTone(samples);
  }
}

TEST_F(WriterSinksTest, AFailingMuxerStopsTheSinkWithItsReason) {
  // A Matroska recording whose file refuses every write: the sink stops
  // with the reason instead of dropping the rest while reporting success.
  VideoOutputSettings settings = SettingsOf({"mkv", kLOutputFormatMKV, kLCodecH264, kLCodecAAC, "", ""});
  const std::string path = m_dir + "/full.mkv";
  LVideoFileWriterPtr writer(new LVideoFileWriter(settings, false, path.c_str()));
  LVideoSinkPtr video =
      CreateWriterVideoSink(writer, LVideoFormat(LImageFormat(kLPixelFormatBGRA32, kWidth, kHeight), kFps));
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
    uint8_t* p = frame.GetImage().GetWritableData();
    for (uint64_t b = 0; b < frame.GetImage().GetStride() * kHeight; b++)
      p[b] = uint8_t((noise = noise * 1664525u + 1013904223u) >> 24);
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
