// ".mp3" files of the encoder library as ffprobe sees them and as our own
// decoder reads them back; the rate choice; a disk that fills up.
// test-labels: ffmpeg
#include "codecs/audio/mp3_writer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "codecs/audio/audio_test_support.h"
#include "codecs/audio/mp3_file.h"

using movra_testing::ReadCommand;

namespace {

using MP3WriterTest = AudioFileTest;

// The best normalised correlation of b against a over lags 0 to maxLag (the
// encoder's and decoder's delays), per channel 0.
double BestCorrelation(const std::vector<float>& a, const std::vector<float>& b, int channels, int maxLag) {
  double best = 0;
  const size_t frames = std::min(a.size(), b.size()) / channels;
  for (int lag = 0; lag <= maxLag; lag++) {
    double ab = 0, aa = 0, bb = 0;
    for (size_t f = 4096; f + lag < frames && f < 40000; f++) {
      const double x = a[f * channels], y = b[(f + lag) * channels];
      ab += x * y, aa += x * x, bb += y * y;
    }
    if (aa > 0 && bb > 0) best = std::max(best, ab / std::sqrt(aa * bb));
  }
  return best;
}

struct Case {
  const char* name;
  bool constant;
  int cbr, vbrMin, vbrMax;
  int rate, channels;
  int sinkRate, sinkChannels;
  const char* probe;
};

TEST_F(MP3WriterTest, FilesDecodeToTheInput) {
  const Case cases[] = {
      {"cbr", true, 224, 32, 320, 44100, 2, 44100, 2, "sample_rate=44100\nchannels=2\nbit_rate=224000\n"},
      // Mono: the encoder's compression ratio, counted on stereo PCM, brings
      // the doubled rate the writer passes back to the rate asked for.
      {"mono", true, 128, 32, 320, 44100, 1, 44100, 1, "sample_rate=44100\nchannels=1\nbit_rate=128000\n"},
      // 22050 Hz at 224 kbit/s runs at 44100 Hz.
      {"raised", true, 224, 32, 320, 22050, 2, 44100, 2, "sample_rate=44100\nchannels=2\nbit_rate=224000\n"},
      {"vbr", false, 224, 32, 96, 12000, 2, 11025, 2, "sample_rate=11025\nchannels=2\n"},
      {"six", true, 128, 32, 320, 48000, 6, 48000, 2, "sample_rate=48000\nchannels=2\nbit_rate=128000\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = Path(std::string(c.name) + ".mp3");
    MP3EncoderSettings settings;
    settings.constantBitRate = c.constant;
    settings.cbrBitRate = uint16_t(c.cbr);
    settings.vbrMinBitRate = uint16_t(c.vbrMin);
    settings.vbrMaxBitRate = uint16_t(c.vbrMax);
    settings.channelMode = 1;
    std::vector<float> input;
    {
      LSoundSink sink = LMP3FileWriterCreate(path.c_str(), settings, c.rate, c.channels);
      ASSERT_FALSE(sink->IsRefusing());
      EXPECT_EQ(sink->GetSampleRate(), c.sinkRate);
      ASSERT_EQ(sink->GetChannels(), c.sinkChannels);
      input = MakeTones(2 * c.sinkRate, c.sinkChannels, c.sinkRate);
      for (int at = 0; at < 2 * c.sinkRate; at += 5000)
        sink->Write(input.data() + size_t(at) * c.sinkChannels, std::min(5000, 2 * c.sinkRate - at));
      EXPECT_EQ(sink->GetFramesWritten(), 2 * c.sinkRate);
    }
    std::string probe = ReadCommand("ffprobe -v error -select_streams a -show_entries stream=sample_rate,channels" +
                                    std::string(c.constant ? ",bit_rate" : "") + " -of default=nw=1 " + path);
    EXPECT_EQ(probe, c.probe);
    LSoundSource source = LMP3FileOpen(path.c_str());
    ASSERT_EQ(source->GetError(), 0);
    // No tag carries the length: a variable rate's estimate grows as the
    // reading passes its checkpoints; at the end, whole frames holding at
    // least the input.
    std::vector<float> decoded;
    std::vector<float> block(size_t(4096) * c.sinkChannels);
    while (source->GetPosition() < source->GetLength() && decoded.size() < input.size() * 2) {
      source->Read(block.data(), 4096);
      decoded.insert(decoded.end(), block.begin(), block.end());
    }
    EXPECT_GE(source->GetLength(), 2 * c.sinkRate);
    EXPECT_GT(BestCorrelation(input, decoded, c.sinkChannels, 3000), 0.98);
  }
}

TEST_F(MP3WriterTest, RatesFollowTheFormat) {
  struct {
    int requested;
    bool constant;
    int upper, lower, expected;
  } cases[] = {{22050, true, 224, 224, 44100}, {12000, false, 96, 32, 11025},  {47000, true, 128, 128, 44100},
               {30000, true, 96, 96, 32000},   {18000, false, 128, 32, 22050}, {9000, false, 64, 8, 11025},
               {7000, false, 64, 8, 8000},     {12000, true, 128, 128, 22050}, {48000, false, 320, 16, 22050},
               {96000, true, 128, 128, 48000}};
  for (const auto& c : cases)
    EXPECT_EQ(LMP3ChooseSampleRate(c.requested, c.constant, c.upper, c.lower), c.expected) << c.requested;
}

TEST_F(MP3WriterTest, FailuresAreReported) {
  MP3EncoderSettings settings;
  EXPECT_TRUE(LMP3FileWriterCreate((Path("none") + "/x.mp3").c_str(), settings, 44100, 2)->IsRefusing());
  const std::string path = Path("full.mp3");
  const std::vector<float> input = MakeTones(44100 * 10, 2, 44100);
  const int status = RunWithFileSizeLimit(50000, [&] {
    LSoundSink sink = LMP3FileWriterCreate(path.c_str(), settings, 44100, 2);
    if (sink->IsRefusing()) return false;
    for (size_t at = 0; at < input.size() / 2; at += 4096)
      sink->Write(input.data() + at * 2, std::min<int64_t>(4096, int64_t(input.size() / 2 - at)));
    return sink->IsRefusing() && sink->GetFramesWritten() < int64_t(input.size() / 2);
  });
  EXPECT_EQ(status, 0);
}

}  // namespace
