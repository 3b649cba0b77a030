// The AAC encoder: its configuration bytes, the drain at the end (every
// input frame comes out), packet time stamps, the ring limit, and the
// encoder thread feeding a writer, checked with ffprobe as ADTS AAC-LC.
// test-labels: ffmpeg
#include "codecs/audio/aac_encoder.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <cmath>
#include <string>
#include <vector>

#include "codecs/audio/audio_test_support.h"

using movra_testing::ReadCommand;
using movra_testing::WriteFile;

namespace {

using AACEncoderTest = AudioFileTest;

TEST_F(AACEncoderTest, ConfigurationBytes) {
  struct {
    int rate, channels;
    uint8_t a, b;
  } cases[] = {{44100, 2, 0x12, 0x10}, {48000, 1, 0x11, 0x88}, {8000, 2, 0x15, 0x90}, {96000, 8, 0x10, 0x38}};
  for (const auto& c : cases) {
    const std::vector<uint8_t> config = LAACEncoder::MakeConfig(2, c.rate, c.channels);
    ASSERT_EQ(config.size(), 2u);
    EXPECT_EQ(config[0], c.a) << c.rate;
    EXPECT_EQ(config[1], c.b) << c.rate;
  }
  LAACEncoder encoder(2, 44100, 2, 128);
  ASSERT_FALSE(encoder.HasFailed());
  EXPECT_EQ(encoder.GetConfig(), (std::vector<uint8_t>{0x12, 0x10}));
}

// Every input frame comes out: after Flush the packets cover the input and
// the encoder's 1024-frame priming, with less than one packet to spare.
TEST_F(AACEncoderTest, FlushDrainsEveryFrame) {
  const int frames = 44100 + 300;
  const std::vector<float> input = MakeTones(frames, 2, 44100);
  LAACEncoder encoder(2, 44100, 2, 128);
  int64_t packets = 0, lastPts = 0;
  LEncodedPacket packet;
  auto drain = [&] {
    while (encoder.GetPacket(packet)) {
      if (packets > 0) {
        EXPECT_EQ(packet.pts - lastPts, 1024);
      }
      lastPts = packet.pts;
      EXPECT_EQ(packet.timeBaseDen, 44100);
      EXPECT_GT(packet.size, 0);
      packets++;
    }
  };
  for (int at = 0; at < frames; at += 3000) {
    ASSERT_TRUE(encoder.Encode(input.data() + size_t(at) * 2, std::min(3000, frames - at)));
    drain();
  }
  ASSERT_TRUE(encoder.Flush());
  drain();
  EXPECT_GE(packets * 1024, frames + 1024);
  EXPECT_LT(packets * 1024, frames + 2048);
  EXPECT_FALSE(encoder.Encode(input.data(), 10));  // after the end
}

TEST_F(AACEncoderTest, RingLimitAndEmptyList) {
  LAACEncoder encoder(2, 48000, 1, 64);
  ASSERT_FALSE(encoder.HasFailed());
  std::vector<float> many(LAACEncoder::kRingFrames + 1, 0.1f);
  EXPECT_FALSE(encoder.Encode(many.data(), int(many.size())));
  EXPECT_EQ(encoder.GetBufferedFrames(), 0);
  LEncodedPacket untouched;
  untouched.pts = 77;
  EXPECT_FALSE(encoder.GetPacket(untouched));
  EXPECT_EQ(untouched.pts, 77);
  EXPECT_TRUE(LAACEncoder(5, 44100, 2, 64).HasFailed());  // no HE-AAC from this encoder
}

// ADTS header of one packet (AAC LC, no check word).
std::string Adts(const LEncodedPacket& p, int rateIndex, int channels) {
  const int length = p.size + 7;
  std::string h(7, '\0');
  h[0] = char(0xff);
  h[1] = char(0xf1);
  h[2] = char((1 << 6) | (rateIndex << 2) | (channels >> 2));
  h[3] = char(((channels & 3) << 6) | (length >> 11));
  h[4] = char((length >> 3) & 0xff);
  h[5] = char(((length & 7) << 5) | 0x1f);
  h[6] = char(0xfc);
  return h + std::string(reinterpret_cast<const char*>(p.data), size_t(p.size));
}

TEST_F(AACEncoderTest, ThreadHandsEveryPacketToTheWriter) {
  std::string stream;
  std::atomic<int> written{0};
  const int frames = 3 * 44100;
  {
    LAACEncoderThread thread([&](LEncodedPacket& p) { stream += Adts(p, 4, 2), written++; }, 44100, 2, 128);
    ASSERT_FALSE(thread.HasFailed());
    std::vector<uint8_t> config;
    EXPECT_EQ(thread.GetConfig(config), 2);
    EXPECT_EQ(thread.GetFrameSize(), 1024);
    ASSERT_TRUE(thread.Start());
    const std::vector<float> input = MakeTones(frames, 2, 44100);
    std::vector<int16_t> pcm(input.size());
    for (size_t i = 0; i < pcm.size(); i++) pcm[i] = int16_t(std::lround(input[i] * 32767));
    for (int at = 0; at < frames; at += 4000) {
      const int n = std::min(4000, frames - at);
      ASSERT_TRUE(thread.Write(pcm.data() + size_t(at) * 2, n * 4));
    }
    EXPECT_FALSE(thread.IsFinished());
    ASSERT_TRUE(thread.Flush());
    // The thread sleeps between packets; the writer has them all soon.
    for (int i = 0; i < 5000 && !thread.IsFinished(); i++) usleep(1000);
    EXPECT_TRUE(thread.IsFinished());
  }
  const std::string path = Path("t.aac");
  WriteFile(path, stream);
  EXPECT_EQ(ReadCommand("ffprobe -v error -show_entries stream=codec_name,profile,sample_rate,channels "
                        "-show_entries format=format_name -of default=nw=1 " +
                        path),
            "codec_name=aac\nprofile=LC\nsample_rate=44100\nchannels=2\nformat_name=aac\n");
  const int packets = std::stoi(
      ReadCommand("ffprobe -v error -count_packets -show_entries stream=nb_read_packets -of csv=p=0 " + path));
  EXPECT_EQ(packets, written.load());
  // Within one frame of the input once the priming is set aside.
  EXPECT_NEAR(double(packets - 1) * 1024, double(frames), 1024.0);
}

}  // namespace
