// Live Theora through libtheora's own encoder: the files it gives, read back
// with ffprobe and decoded with ffmpeg against the pictures put in; its
// speed levels against the frames waiting; libavcodec's encoder where
// libtheora cannot be loaded.
// test-labels: ffmpeg
#include "media/encode/theora_encoder.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "core/diagnostics/fault_record.h"
#include "media/encode/ffmpeg_encoder.h"
#include "media/encode/recording_test_support.h"

using namespace movra_testing;

namespace {

class TheoraEncoderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    LRDFaultSetStore([](const char*, const char*, const char*) {});
    m_dir = MakeTempFolder("movra-theora");
    ASSERT_FALSE(m_dir.empty());
    ASSERT_TRUE(LTheoraEncoder::IsAvailable()) << "libtheora is part of the test system";
  }
  void TearDown() override {
    LTheoraEncoder::SetLibraryFiles("libtheoradec.so.1", "libtheoraenc.so.1");
    RemoveTree(m_dir);
  }
  std::string m_dir;
};

VideoOutputSettings LiveOgv(int qualityScale = 2) {
  VideoOutputSettings s;
  s.SetFormat(kLOutputFormatOGV, "");
  s.videoCodec = kLCodecTheora;
  s.audioCodec = kLCodecVorbis;
  s.videoRate.useQualityScale = true;
  s.videoRate.qualityScale = qualityScale;
  s.realTime = true;
  return s;
}

// Writes the test card's pictures (I420) stamped at times[i] ms into a live
// OGV at path through the FFmpeg encoder, and their pixels, in order, to
// rawPath when given. The encoder is handed back closed.
LFFMPEGEncoderPtr Record(const VideoOutputSettings& settings, const std::string& path, int width, int height,
                         const std::vector<int64_t>& times, const std::string& rawPath = "") {
  LFFMPEGEncoderPtr encoder(new LFFMPEGEncoder(settings));
  if (!encoder->CreateOutput(path.c_str())) {
    ADD_FAILURE() << encoder->GetErrorText();
    return LFFMPEGEncoderPtr();
  }
  LVideoSinkPtr video = encoder->AddVideoStream(LVideoFormat(LImageFormat(kLPixelFormatBGRA32, width, height), 30.0));
  if (!video.IsOK() || !encoder->WriteHeader()) {
    ADD_FAILURE() << encoder->GetErrorText();
    return LFFMPEGEncoderPtr();
  }
  FILE* raw = rawPath.empty() ? nullptr : fopen(rawPath.c_str(), "wb");
  LVideoFrame bgra;
  EXPECT_TRUE(bgra.GetImage().Allocate(LImageFormat(kLPixelFormatBGRA32, width, height)));
  for (size_t i = 0; i < times.size(); i++) {
    DrawCard(bgra.GetImage(), int(i));
    LVideoFrame frame;
    EXPECT_TRUE(frame.GetImage().Allocate(video.GetFormat().GetImageFormat()));
    EXPECT_TRUE(frame.GetImage().ConvertFrom(bgra.GetImage()));
    frame.SetTime(times[i]);
    EXPECT_TRUE(video.WriteFrame(frame)) << encoder->GetErrorText();
    if (raw) {
      const LImageBuffer& image = frame.GetImage();
      for (int y = 0; y < height; y++) fwrite(image.GetData() + y * image.GetStride(), 1, size_t(width), raw);
      for (const uint8_t* plane : {image.GetPlaneUData(), image.GetPlaneVData()})
        for (int y = 0; y < height / 2; y++) fwrite(plane + y * image.GetStrideU(), 1, size_t(width / 2), raw);
    }
  }
  if (raw) fclose(raw);
  video = LVideoSinkPtr();
  EXPECT_TRUE(encoder->Close()) << encoder->GetErrorText();
  return encoder;
}

std::vector<int64_t> Every30th(int count) {
  std::vector<int64_t> times;
  for (int i = 0; i < count; i++) times.push_back(i * 1000 / 30);
  return times;
}

// Where pictures stamped times (ms) sit in a 30 fps stream, in whole ms.
std::vector<int64_t> OnTheGrid(const std::vector<int64_t>& times) {
  std::vector<int64_t> out;
  for (int64_t t : times) out.push_back(llround(double(llround(double(t) * 30.0 / 1000.0)) * 1000.0 / 30.0));
  return out;
}

// The packets' times in ms, as ffprobe reads them from the file.
std::vector<int64_t> PacketTimesMs(const std::string& path) {
  std::istringstream in(
      ReadCommand("ffprobe -v error -select_streams v:0 -show_entries packet=pts_time -of csv=p=0 '" + path + "'"));
  std::vector<int64_t> times;
  std::string line;
  while (std::getline(in, line))
    if (!line.empty() && line != "N/A") times.push_back(llround(atof(line.c_str()) * 1000.0));
  return times;
}

// ffmpeg's mean PSNR (dB) of the decoded file against the raw I420 pictures.
double DecodedPsnr(const std::string& path, const std::string& raw, int width, int height) {
  const std::string out = ReadCommand("ffmpeg -nostdin -v info -i '" + path + "' -f rawvideo -pix_fmt yuv420p -s " +
                                      std::to_string(width) + "x" + std::to_string(height) + " -framerate 30 -i '" +
                                      raw + "' -lavfi '[0:v][1:v]psnr' -f null - 2>&1");
  const size_t at = out.find("average:");
  return at == std::string::npos ? -1 : atof(out.c_str() + at + 8);
}

}  // namespace

TEST_F(TheoraEncoderTest, ALiveOgvDecodesToThePicturesPutIn) {
  constexpr int kWidth = 640, kHeight = 360, kFrames = 60;
  const std::string path = m_dir + "/live.ogv", raw = m_dir + "/pictures.yuv";
  LFFMPEGEncoderPtr encoder = Record(LiveOgv(), path, kWidth, kHeight, Every30th(kFrames), raw);
  ASSERT_TRUE(encoder);
  ASSERT_NE(encoder->GetTheoraEncoder(), nullptr) << "libtheora's own encoder codes live Theora";
  EXPECT_TRUE(encoder->HasVideoThread());
  auto probe = ProbeStreams(path);
  EXPECT_EQ(probe["video.codec_name"], "theora");
  EXPECT_EQ(probe["format.format_name"], "ogg");
  EXPECT_EQ(probe["video.r_frame_rate"], "30/1");
  EXPECT_EQ(probe["video.nb_read_frames"], std::to_string(kFrames));
  EXPECT_EQ(PacketTimesMs(path), OnTheGrid(Every30th(kFrames)));
  EXPECT_EQ(ReadCommand("ffmpeg -nostdin -v error -i '" + path + "' -f null - 2>&1"), "");
  // Quality 2 of the table (libtheora's 37 of 63) keeps the card close.
  EXPECT_GT(DecodedPsnr(path, raw, kWidth, kHeight), 32.0);
}

TEST_F(TheoraEncoderTest, QualityLevelsMeanWhatTheyMeantThroughLibavcodec) {
  // Each quality level gives libtheora the quality libavcodec's wrapper
  // gave it: the pictures come out as close to the input through either
  // encoder (the speed levels change the search, not the quantisers).
  constexpr int kWidth = 320, kHeight = 240, kFrames = 30;
  for (int scale : {0, 2, 4}) {
    SCOPED_TRACE(scale);
    double psnr[2] = {0, 0};
    for (int own = 0; own < 2; own++) {
      if (own)
        LTheoraEncoder::SetLibraryFiles("libtheoradec.so.1", "libtheoraenc.so.1");
      else
        LTheoraEncoder::SetLibraryFiles("libtheoradec.so.1", "libmovra-no-such-library.so.1");
      const std::string path = m_dir + "/q" + std::to_string(scale) + "-" + std::to_string(own) + ".ogv";
      const std::string raw = m_dir + "/q.yuv";
      LFFMPEGEncoderPtr encoder = Record(LiveOgv(scale), path, kWidth, kHeight, Every30th(kFrames), raw);
      ASSERT_TRUE(encoder);
      EXPECT_EQ(encoder->GetTheoraEncoder() != nullptr, own == 1);
      psnr[own] = DecodedPsnr(path, raw, kWidth, kHeight);
      EXPECT_GT(psnr[own], 20.0);
    }
    EXPECT_NEAR(psnr[1], psnr[0], 1.0);
  }
}

TEST_F(TheoraEncoderTest, WithoutLibtheoraLibavcodecCodesTheLiveRecording) {
  for (const char* missing : {"decoder", "encoder"}) {
    SCOPED_TRACE(missing);
    if (std::string(missing) == "decoder")
      LTheoraEncoder::SetLibraryFiles("libmovra-no-such-library.so.1", "libtheoraenc.so.1");
    else
      LTheoraEncoder::SetLibraryFiles("libtheoradec.so.1", "libmovra-no-such-library.so.1");
    EXPECT_FALSE(LTheoraEncoder::IsAvailable());
    const std::string path = m_dir + "/fallback-" + missing + ".ogv";
    LFFMPEGEncoderPtr encoder = Record(LiveOgv(), path, 320, 240, Every30th(30));
    ASSERT_TRUE(encoder);
    EXPECT_EQ(encoder->GetTheoraEncoder(), nullptr);
    EXPECT_TRUE(encoder->HasVideoThread());
    auto probe = ProbeStreams(path);
    EXPECT_EQ(probe["video.codec_name"], "theora");
    EXPECT_EQ(probe["video.nb_read_frames"], "30");
    EXPECT_EQ(ReadCommand("ffmpeg -nostdin -v error -i '" + path + "' -f null - 2>&1"), "");
  }
}

TEST_F(TheoraEncoderTest, PicturesAfterAGapKeepTheirTimes) {
  // Ogg gives a picture its time by its place in the stream (pages carry
  // the position of their last picture only): the pictures a busy capture
  // skipped are the last one repeated, or every picture before the gap in
  // its page would be shown late. Gaps of a frame, of a few and of many
  // seconds.
  std::vector<int64_t> times = Every30th(5);
  for (int64_t start : {200, 400, 4000, 40000})
    for (int i = 0; i < 5; i++) times.push_back(start + i * 1000 / 30);
  const std::string path = m_dir + "/gap.ogv";
  LFFMPEGEncoderPtr encoder = Record(LiveOgv(), path, 320, 240, times);
  ASSERT_TRUE(encoder);
  ASSERT_NE(encoder->GetTheoraEncoder(), nullptr);
  EXPECT_EQ(PacketTimesMs(path), OnTheGrid(times));
  EXPECT_EQ(ReadCommand("ffmpeg -nostdin -v error -i '" + path + "' -f null - 2>&1"), "");
}

TEST_F(TheoraEncoderTest, TheSpeedLevelFollowsTheFramesWaiting) {
  LTheoraEncoder encoder;
  LTheoraEncoder::Setup setup;
  setup.width = 320;
  setup.height = 240;
  setup.quality = 37;
  ASSERT_TRUE(encoder.Open(setup)) << encoder.GetErrorText();
  ASSERT_EQ(encoder.GetMaxSpeedLevel(), 2) << "libtheora 1.1 offers levels 0 to 2";
  const int calm = LTheoraEncoder::kCalmFrames;
  // Before each step a picture cost `cost` ms at the level in use (0: none
  // noted); then `repeat` pictures find `waiting` frames behind them; the
  // level the next picture is coded at.
  const struct {
    const char* name;
    double cost;
    size_t waiting;
    int repeat;
    int level;
  } steps[] = {
      {"a quiet start keeps the best level", 40, 0, 2 * calm, 0},
      {"one waiting is no backlog", 40, 1, 5, 0},
      {"two waiting: the next level, its cost unknown", 0, 2, 1, 1},
      {"still behind: the next, unknown too", 30, 3, 1, 2},
      {"still behind: the fastest known (level 1)", 50, 3, 1, 1},
      {"behind at the fastest: it stays", 30, 7, 3, 1},
      {"draining: no step back yet", 30, 1, 10, 1},
      {"calm, but not for long enough", 30, 0, calm - 1, 1},
      {"a frame waits: the calm starts again", 30, 1, 1, 1},
      {"calm again, one short", 30, 0, calm - 1, 1},
      {"calm long enough: one step back", 30, 0, 1, 0},
      {"behind again: straight to the fastest known", 45, 2, 1, 1},
      {"a level measured long ago is tried again", 80, 2, 1, 2},
      {"level 2 grew dear: level 0 is the cheapest now", 90, 2, 1, 0},
  };
  for (const auto& step : steps) {
    SCOPED_TRACE(step.name);
    if (step.cost > 0) encoder.NoteCodingTime(step.cost);
    for (int i = 0; i < step.repeat; i++) encoder.AdaptSpeed(step.waiting);
    EXPECT_EQ(encoder.GetSpeedLevel(), step.level);
  }
  // On a machine where the levels are cheap enough, the best level that
  // keeps up is taken, not the fastest (which costs the most bytes): at
  // 30 fps a picture fits in 0.8 of 33 ms.
  {
    LTheoraEncoder quieter;
    ASSERT_TRUE(quieter.Open(setup)) << quieter.GetErrorText();
    quieter.NoteCodingTime(40);
    quieter.AdaptSpeed(2);
    ASSERT_EQ(quieter.GetSpeedLevel(), 1);
    quieter.NoteCodingTime(25);
    quieter.AdaptSpeed(2);
    ASSERT_EQ(quieter.GetSpeedLevel(), 2);
    quieter.NoteCodingTime(15);
    for (int i = 0; i < 2 * calm; i++) quieter.AdaptSpeed(0);
    ASSERT_EQ(quieter.GetSpeedLevel(), 0);
    quieter.AdaptSpeed(2);
    EXPECT_EQ(quieter.GetSpeedLevel(), 1) << "25 ms fits a frame period; level 2 (15 ms) is not needed";
    quieter.NoteCodingTime(30);
    quieter.NoteCodingTime(30);
    quieter.NoteCodingTime(30);
    quieter.AdaptSpeed(2);
    EXPECT_EQ(quieter.GetSpeedLevel(), 2) << "level 1 grew dearer than level 2";
  }
  const int top = encoder.GetMaxSpeedLevel();
  // The levels take effect in libtheora: a picture is coded at each.
  LVideoFrame frame;
  ASSERT_TRUE(frame.GetImage().Allocate(LImageFormat(kLPixelFormatI420, 320, 240)));
  LVideoFrame bgra;
  ASSERT_TRUE(bgra.GetImage().Allocate(LImageFormat(kLPixelFormatBGRA32, 320, 240)));
  for (int level = 0; level <= top; level++) {
    ASSERT_TRUE(encoder.SetSpeedLevel(level));
    DrawCard(bgra.GetImage(), level);
    ASSERT_TRUE(frame.GetImage().ConvertFrom(bgra.GetImage()));
    frame.SetTime(level * 1000 / 30);
    ASSERT_TRUE(encoder.WriteFrame(frame)) << encoder.GetErrorText();
    EXPECT_EQ(encoder.GetPicturesAtLevel(level), 1);
  }
  // The pictures after the first (a key frame) had their cost noted.
  EXPECT_GT(encoder.GetCodingTime(top), 0.0);
  LEncodedPacket packet;
  int packets = 0;
  while (encoder.GetPacket(packet)) {
    EXPECT_EQ(packet.pts, packets);
    EXPECT_EQ(packet.IsKeyFrame(), packets == 0);
    packets++;
  }
  EXPECT_EQ(packets, top + 1);
}

TEST_F(TheoraEncoderTest, RefusesWhatItCannotCode) {
  LTheoraEncoder encoder;
  LTheoraEncoder::Setup odd;
  odd.width = 321;
  odd.height = 240;
  EXPECT_FALSE(encoder.Open(odd));
  EXPECT_NE(std::string(encoder.GetErrorText()), "");
  LTheoraEncoder open;
  LTheoraEncoder::Setup setup;
  setup.width = 320;
  setup.height = 240;
  setup.quality = 20;
  ASSERT_TRUE(open.Open(setup));
  // Headers: Xiph lacing of three packets ("\x80theora", "\x81theora",
  // "\x82theora").
  const std::vector<uint8_t>& headers = open.GetHeaders();
  ASSERT_GT(headers.size(), 3u);
  EXPECT_EQ(headers[0], 2);
  EXPECT_EQ(headers[1], 42);  // the identification header's size
  EXPECT_EQ(std::string(headers.begin() + 3, headers.begin() + 10), "\x80theora");
  // A picture of another layout or size is refused with a reason.
  LVideoFrame bgra;
  ASSERT_TRUE(bgra.GetImage().Allocate(LImageFormat(kLPixelFormatBGRA32, 320, 240)));
  EXPECT_FALSE(open.WriteFrame(bgra));
  EXPECT_NE(std::string(open.GetErrorText()).find("refused"), std::string::npos);
}
