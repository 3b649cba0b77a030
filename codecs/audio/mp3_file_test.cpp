// The Layer III reader against ffmpeg's floating-point decoder on files the
// standard encoder library writes: every version and rate family, constant
// and variable bit rates, block switching and joint stereo.
// test-labels: ffmpeg
#include "codecs/audio/mp3_file.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "codecs/audio/audio_test_support.h"
#include "codecs/audio/mp3_kernels.h"
#include "codecs/audio/wav_file.h"

using movra_testing::ReadCommand;
using movra_testing::ReadFile;
using movra_testing::WriteFile;

namespace {

using MP3FileTest = AudioFileTest;

struct Fixture {
  const char* name;
  int rate;
  int channels;
  const char* encoder;  // ffmpeg options of the encoder
};

// Tones on both sides, different per side, switched on and off every 0.2 s
// so that the encoder changes block types at the edges.
std::string MakeMP3(const std::string& path, const Fixture& f, double seconds) {
  const std::string expr = f.channels == 1
                               ? "0.5*sin(2*PI*440*t)*(0.3+0.7*gte(mod(t\\,0.4)\\,0.2))+0.05*sin(2*PI*6000*t)"
                               : "0.5*sin(2*PI*440*t)*(0.3+0.7*gte(mod(t\\,0.4)\\,0.2))+0.05*sin(2*PI*6000*t)|"
                                 "0.3*sin(2*PI*660*t)+0.2*sin(2*PI*2500*t)*gte(mod(t\\,0.3)\\,0.15)";
  const std::string command = "ffmpeg -nostdin -v error -y -f lavfi -i 'aevalsrc=" + expr +
                              ":s=" + std::to_string(f.rate) + ":d=" + std::to_string(seconds) + "' -c:a libmp3lame " +
                              f.encoder + " " + path + " 2>&1";
  return ReadCommand(command);
}

// ffmpeg's own floating-point decode, with its gapless trimming.
std::vector<float> ReferenceDecode(const std::string& path) {
  const std::string raw = ReadCommand("ffmpeg -nostdin -v error -c:a mp3float -i " + path + " -f f32le -");
  std::vector<float> out(raw.size() / 4);
  memcpy(out.data(), raw.data(), out.size() * 4);
  return out;
}

std::vector<float> ReadAll(LSoundSource& source, int64_t frames) {
  const int channels = source->GetChannels();
  std::vector<float> out(size_t(frames * channels));
  for (int64_t done = 0; done < frames; done += 4096) {
    const int64_t n = std::min<int64_t>(4096, frames - done);
    source->Read(out.data() + done * channels, n);
  }
  return out;
}

double SNR(const std::vector<float>& reference, const float* ours, size_t count) {
  double signal = 0, noise = 0;
  for (size_t i = 0; i < count; i++) {
    signal += double(reference[i]) * reference[i];
    const double d = double(reference[i]) - ours[i];
    noise += d * d;
  }
  return noise == 0 ? 200 : 10 * std::log10(signal / noise);
}

const Fixture kFixtures[] = {
    {"cbr44", 44100, 2, "-b:a 128k"},      {"cbr48mono", 48000, 1, "-b:a 96k"},    {"vbr44", 44100, 2, "-q:a 2"},
    {"vbr32", 32000, 2, "-q:a 6"},         {"mpeg2_22050", 22050, 2, "-b:a 64k"},  {"mpeg2_24000", 24000, 2, "-q:a 4"},
    {"mpeg2_16000", 16000, 1, "-b:a 32k"}, {"mpeg25_11025", 11025, 2, "-b:a 32k"}, {"mpeg25_8000", 8000, 1, "-b:a 16k"},
};

// Each fixture through the plain and the vector hot loops.
TEST_F(MP3FileTest, DecodesLikeTheReferenceWithTheSourceLength) {
  for (int level = 0; level <= LMP3GetSupportedSIMDLevel(); level++)
    for (const Fixture& f : kFixtures) {
      SCOPED_TRACE(std::string(f.name) + (level ? " vector" : " plain"));
      LMP3SetSIMDLevel(level);
      const std::string path = Path(std::string(f.name) + ".mp3");
      const double seconds = 2.0;
      ASSERT_EQ(MakeMP3(path, f, seconds), "");
      const std::vector<float> reference = ReferenceDecode(path);
      const int64_t sourceFrames = std::llround(seconds * f.rate);

      LSoundSource source = LMP3FileOpen(path.c_str());
      ASSERT_EQ(source->GetError(), 0);
      EXPECT_EQ(source->GetSampleRate(), f.rate);
      ASSERT_EQ(source->GetChannels(), f.channels);
      EXPECT_EQ(source->GetLength(), sourceFrames);
      EXPECT_EQ(int64_t(reference.size()), sourceFrames * f.channels);

      const std::vector<float> ours = ReadAll(source, sourceFrames + 100);
      EXPECT_EQ(source->GetPosition(), sourceFrames + 100);
      const size_t count = std::min(reference.size(), ours.size());
      EXPECT_GE(SNR(reference, ours.data(), count), 90.0);
      // Past the end: silence.
      for (size_t i = size_t(sourceFrames * f.channels); i < ours.size(); i++) ASSERT_EQ(ours[i], 0.0f);

      // A seek lands on the same samples as the continuous decode.
      const int64_t middle = sourceFrames / 2 + 333;
      source->SetPosition(middle);
      EXPECT_EQ(source->GetPosition(), middle);
      std::vector<float> part(size_t(2000 * f.channels));
      source->Read(part.data(), 2000);
      const std::vector<float> expected(reference.begin() + middle * f.channels,
                                        reference.begin() + (middle + 2000) * f.channels);
      EXPECT_GE(SNR(expected, part.data(), part.size()), 90.0);
    }
  LMP3SetSIMDLevel(-1);
}

TEST_F(MP3FileTest, PositionsBeforeTheStartAreSilence) {
  const Fixture f = kFixtures[0];
  const std::string path = Path("start.mp3");
  ASSERT_EQ(MakeMP3(path, f, 0.5), "");
  const std::vector<float> reference = ReferenceDecode(path);
  LSoundSource source = LMP3FileOpen(path.c_str());
  ASSERT_EQ(source->GetError(), 0);
  source->SetPosition(-300);
  std::vector<float> block(2 * 1300);
  source->Read(block.data(), 1300);
  for (int i = 0; i < 600; i++) ASSERT_EQ(block[size_t(i)], 0.0f) << i;
  EXPECT_GE(SNR(std::vector<float>(reference.begin(), reference.begin() + 2000), block.data() + 600, 2000), 90.0);
  EXPECT_EQ(source->GetPosition(), 1000);
}

// ID3v2 tags (two in a row) before the first frame and an ID3v1 tag at the
// end change nothing of what is read.
TEST_F(MP3FileTest, TagsAroundTheFramesAreLeftOut) {
  const Fixture f = kFixtures[0];
  const std::string plain = Path("plain.mp3"), tagged = Path("tagged.mp3");
  ASSERT_EQ(MakeMP3(plain, f, 0.6), "");
  const std::string frames = ReadFile(plain);
  auto id3v2 = [](int size) {
    std::string tag = "ID3";
    tag += char(4), tag += char(0), tag += char(0);
    tag += char((size >> 21) & 127), tag += char((size >> 14) & 127), tag += char((size >> 7) & 127);
    tag += char(size & 127);
    return tag + std::string(size_t(size), '\0');
  };
  std::string v1 = "TAG" + std::string(125, ' ');
  WriteFile(tagged, id3v2(300) + id3v2(1000) + frames + v1);
  LSoundSource a = LMP3FileOpen(plain.c_str()), b = LMP3FileOpen(tagged.c_str());
  ASSERT_EQ(a->GetError(), 0);
  ASSERT_EQ(b->GetError(), 0);
  EXPECT_EQ(a->GetLength(), b->GetLength());
  const std::vector<float> x = ReadAll(a, a->GetLength()), y = ReadAll(b, b->GetLength());
  EXPECT_EQ(x, y);
}

// A WAV file of format 85 holds Layer III frames: it reads as the same
// frames in an MP3 file do.
TEST_F(MP3FileTest, WavOfLayerIIIFrames) {
  const std::string mp3 = Path("w.mp3"), wav = Path("w.wav");
  ASSERT_EQ(MakeMP3(mp3, kFixtures[2], 0.7), "");
  ASSERT_EQ(ReadCommand("ffmpeg -nostdin -v error -y -i " + mp3 + " -c:a copy -f wav " + wav + " 2>&1"), "");
  LSoundSource fromMp3 = LMP3FileOpen(mp3.c_str()), fromWav;
  OpenWavSoundSource(fromWav, wav.c_str());
  ASSERT_EQ(fromWav->GetError(), 0);
  EXPECT_EQ(fromWav->GetSampleRate(), 44100);
  ASSERT_EQ(fromWav->GetChannels(), 2);
  // No encoder tag in the WAV copy: the decoder's delay only is hidden.
  const std::vector<float> a = ReadAll(fromMp3, 20000), b = ReadAll(fromWav, fromWav->GetLength());
  ASSERT_GT(b.size(), a.size());
  double best = 0;
  for (int lag = 0; lag <= 1200; lag++) {
    double ab = 0, aa = 0, bb = 0;
    for (size_t i = 2000; i < 18000; i++) {
      ab += double(a[2 * i]) * b[2 * (i + size_t(lag))];
      aa += double(a[2 * i]) * a[2 * i];
      bb += double(b[2 * (i + size_t(lag))]) * b[2 * (i + size_t(lag))];
    }
    best = std::max(best, ab / std::sqrt(aa * bb));
  }
  EXPECT_GT(best, 0.9999);
}

// Cut files read what their whole frames hold, then silence; a file without
// frames is refused.
TEST_F(MP3FileTest, TruncatedAndForeignFilesNeverCrash) {
  const std::string path = Path("whole.mp3");
  ASSERT_EQ(MakeMP3(path, kFixtures[2], 0.8), "");
  const std::string bytes = ReadFile(path);
  for (size_t cut : {size_t(0), size_t(3), size_t(40), bytes.size() / 5, bytes.size() / 2, bytes.size() - 1}) {
    SCOPED_TRACE(cut);
    const std::string part = Path("cut.mp3");
    WriteFile(part, bytes.substr(0, cut));
    LSoundSource source = LMP3FileOpen(part.c_str());
    const int64_t length = source->GetLength();
    std::vector<float> all = ReadAll(source, std::min<int64_t>(length, 100000) + 50);
    for (float v : all) ASSERT_TRUE(std::isfinite(v));
    if (cut < 200) {
      EXPECT_EQ(source->GetError(), 3);
    }
  }
  WriteFile(Path("text.mp3"), std::string(5000, 'x'));
  EXPECT_EQ(LMP3FileOpen(Path("text.mp3").c_str())->GetError(), 3);
  EXPECT_EQ(LMP3FileOpen(Path("missing.mp3").c_str())->GetError(), 4);
}

}  // namespace
