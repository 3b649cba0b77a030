// Raw and voice files: every codec's file as sox reads it, the ADPCM
// coder's half bytes, and the codecs that do not exist.
#include "codecs/audio/raw_file.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "codecs/audio/audio_test_support.h"
#include "codecs/audio/sox_test_support.h"

using movra_testing::ReadCommand;
using movra_testing::ReadFile;
using movra_testing::WriteFile;

namespace {

using RawFileTest = AudioFileTest;

// Each codec's file is checked twice: our reading against sox's, and our reading against the tone
// that was written.
TEST_F(RawFileTest, WrittenFilesAreReadBySoxAndByUs) {
  struct Case {
    int codec, channels;
    const char* soxType;
    // scale brings our samples to sox's 16-bit values, tolerance is the largest difference allowed
    // there, and accuracy the largest one from the tone, in units of full scale.
    float scale, tolerance, accuracy;
  };
  // The float codecs have accuracy 0, as they must return the very samples written; the 16-bit
  // ones are allowed just over one step of 1/32767.
  const Case cases[] = {
      {1, 1, "-e u-law", 32256, 0.5f, 0.02f},
      {2, 2, "-e a-law", 32256, 0.5f, 0.02f},
      {3, 2, "-e signed -b 16 -L", 32767, 0, 1.0f / 30000},
      {4, 1, "-e unsigned -b 8", 127 * 256, 127, 1.0f / 120},
      {5, 1, "-e signed -b 8", 127 * 256, 0, 1.0f / 120},
      {6, 1, "-e signed -b 16 -B", 32767, 0, 1.0f / 30000},
      {7, 2, "-e floating-point -b 32 -L", 32768, 1, 0},
      {8, 1, "-e floating-point -b 32 -B", 32768, 1, 0},
  };
  const int64_t frames = 1501;
  for (const Case& c : cases) {
    SCOPED_TRACE(LRawCodecName(c.codec));
    const std::string path = Path("out.raw");
    const std::vector<float> tone = TestTone(frames, c.channels);
    RawAudioFormat format;
    format.SampleRate = 16000;
    format.Channels = uchar(c.channels);
    format.Codec = c.codec;
    {
      // In a scope of its own, so the sink is destroyed and its file closed before anything reads
      // it.
      LSoundSink sink = CreateRawSoundFileSink(path.c_str(), format);
      ASSERT_FALSE(sink->IsRefusing());
      sink->Write(tone.data(), frames);
    }
    LSoundSource source = OpenRawSoundFile(path.c_str(), format);
    ASSERT_EQ(source->GetError(), 0);
    EXPECT_EQ(source->GetLength(), frames);
    const std::vector<float> back = ReadFrames(source, frames);
    const std::string type = std::string("-t raw -r 16000 -c ") + std::to_string(c.channels) + " " + c.soxType;
    EXPECT_LE(WorstDifference(back, SoxSamples16(path, type), c.scale), c.tolerance);
    float worst = 0;
    for (size_t i = 0; i < back.size(); i++) worst = std::max(worst, std::fabs(back[i] - tone[i]));
    EXPECT_LE(worst, c.accuracy);
  }
}

TEST_F(RawFileTest, UnknownCodecs) {
  RawAudioFormat format;
  // 9 is the first number past the list. The file exists, so the error comes from the codec and
  // not from opening.
  format.Codec = 9;
  WriteFile(Path("x.raw"), "abcd");
  EXPECT_EQ(OpenRawSoundFile(Path("x.raw").c_str(), format)->GetError(), LSoundErrorEmpty);
  EXPECT_TRUE(CreateRawSoundFileSink(Path("y.raw").c_str(), format)->IsRefusing());
  format.Codec = -1;
  EXPECT_TRUE(CreateRawSoundFileSink(Path("y.raw").c_str(), format)->IsRefusing());
  format.Codec = 3;
  // With a valid codec the missing file is reported as an open error, by the general reader and
  // the voice reader alike.
  EXPECT_EQ(OpenRawSoundFile(Path("missing.raw").c_str(), format)->GetError(), LSoundErrorOpen);
  format.Codec = 0;
  EXPECT_EQ(OpenRawSoundFile(Path("missing.vox").c_str(), format)->GetError(), LSoundErrorOpen);
}

TEST_F(RawFileTest, VoxHalfBytes) {
  RawAudioFormat vox;
  vox.SampleRate = 8000;
  vox.Codec = 0;
  const float zeros[4] = {};
  {
    LSoundSink sink = CreateRawSoundFileSink(Path("zeros.vox").c_str(), vox);
    sink->Write(zeros, 4);
  }
  // The first zero gives code 0, which lifts the predictor to 16 * 8 = 128. The second is then
  // -128 / 16 = -8, too small for more than the sign bit, so code 8 brings the predictor back to
  // 0. The pair repeats in the second byte.
  EXPECT_EQ(ReadFile(Path("zeros.vox")), "\x08\x08");
  // Three samples then one more make two bytes; three alone make one.
  {
    LSoundSink sink = CreateRawSoundFileSink(Path("four.vox").c_str(), vox);
    sink->Write(zeros, 3);
    sink->Write(zeros, 1);
  }
  EXPECT_EQ(ReadFile(Path("four.vox")).size(), 2u);
  {
    LSoundSink sink = CreateRawSoundFileSink(Path("three.vox").c_str(), vox);
    sink->Write(zeros, 3);
  }
  EXPECT_EQ(ReadFile(Path("three.vox")).size(), 1u);

  LSoundSource first = OpenRawSoundFile(Path("zeros.vox").c_str(), vox);
  float s[4];
  first->Read(s, 1);
  // Code 0 still stands for an eighth of the step of 16, which is 128 in units of 2^-17, so
  // silence does not decode to an exact zero.
  EXPECT_EQ(s[0], 128.0f / 131072);

  // Reading 3 and 3 equals reading 6: the half byte carries over.
  const std::vector<float> tone = TestTone(1000, 1);
  {
    LSoundSink sink = CreateRawSoundFileSink(Path("tone.vox").c_str(), vox);
    sink->Write(tone.data(), 1000);
  }
  LSoundSource whole = OpenRawSoundFile(Path("tone.vox").c_str(), vox);
  LSoundSource parts = OpenRawSoundFile(Path("tone.vox").c_str(), vox);
  EXPECT_EQ(whole->GetLength(), 1000);
  std::vector<float> a(6), b(6);
  whole->Read(a.data(), 6);
  parts->Read(b.data(), 3);
  parts->Read(b.data() + 3, 3);
  EXPECT_EQ(a, b);
  EXPECT_EQ(parts->GetPosition(), 6);
  // Past the end: silence, and the position still advances.
  parts->SetPosition(998);
  // 998 is even, so byte 499, the last one, gives two frames and the other four lie past the end.
  parts->Read(a.data(), 6);
  EXPECT_EQ(a[2], 0.0f);
  EXPECT_EQ(a[5], 0.0f);
  EXPECT_EQ(parts->GetPosition(), 1004);
}

TEST_F(RawFileTest, VoxFilesOfSoxAndOurs) {
  RawAudioFormat vox;
  vox.SampleRate = 8000;
  vox.Codec = 0;
  // A tone written by us, decoded by sox, follows the tone.
  const std::vector<float> tone = TestTone(4000, 1);
  {
    LSoundSink sink = CreateRawSoundFileSink(Path("ours.vox").c_str(), vox);
    sink->Write(tone.data(), 4000);
  }
  const std::vector<int16_t> sox = SoxSamples16(Path("ours.vox"), "-t vox -r 8000");
  ASSERT_EQ(sox.size(), 4000u);
  LSoundSource ours = OpenRawSoundFile(Path("ours.vox").c_str(), vox);
  const std::vector<float> back = ReadFrames(ours, 4000);
  double err = 0, soxErr = 0, energy = 0;
  // The coder starts at its smallest step and needs some samples to catch up with the tone; the
  // first 100 are left out.
  for (size_t i = 100; i < 4000; i++) {
    err += std::pow(back[i] - tone[i], 2);
    soxErr += std::pow(sox[i] / 32768.0 - tone[i], 2);
    energy += std::pow(tone[i], 2);
  }
  // 4-bit ADPCM: sox's decoding keeps the tone some 35 dB above the
  // coding noise, ours (without sox's integer steps) more.
  EXPECT_GT(10 * std::log10(energy / soxErr), 30);
  // 30 dB means that the error energy is under a thousandth of the tone's.
  EXPECT_GT(10 * std::log10(energy / err), 30);
  const std::string made = Path("sox.vox");
  // Half a second at 8000 Hz makes the 4000 samples compared below.
  ReadCommand("sox -n -r 8000 -t vox " + made + " synth 0.5 sine 300 vol 0.5");
  LSoundSource theirs = OpenRawSoundFile(made.c_str(), vox);
  const std::vector<float> t = ReadFrames(theirs, 4000);
  const std::vector<int16_t> ref = SoxSamples16(made, "-t vox -r 8000");
  double dot = 0, tt = 0, rr = 0;
  for (size_t i = 0; i < 4000; i++) {
    // Sums for the two measures below: the ratio of the levels, and the normalised correlation,
    // which is 1 for equal shapes whatever their level.
    dot += t[i] * ref[i];
    tt += t[i] * t[i];
    rr += double(ref[i]) * ref[i];
  }
  // A file of another coder: the same level and shape as sox decodes it.
  EXPECT_NEAR(std::sqrt(tt / rr) * 32768, 1.0, 0.01);
  EXPECT_GT(dot / std::sqrt(tt * rr), 0.9999);
}

}  // namespace
