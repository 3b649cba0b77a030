// GSM speech files: ours decode in ffmpeg and sox like the input; the
// files of other writers decode through our reader as those tools decode
// them.
#include "codecs/audio/gsm_file.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "codecs/audio/wav_file.h"
#include "codecs/audio/audio_test_support.h"

using movra_testing::ReadCommand;
using movra_testing::ReadFile;
using movra_testing::WriteFile;

namespace {

using GSMFileTest = AudioFileTest;

// A voiced sound: harmonics of a gliding pitch under a slow envelope.
std::vector<float> Voice(int frames) {
  std::vector<float> s(size_t(frames), 0.0f);
  double phase = 0;
  for (int i = 0; i < frames; i++) {
    // The pitch glides between 80 and 160 Hz. Summing the phase step by step keeps the wave
    // continuous while the pitch changes.
    phase += 2 * M_PI * (120 + 40 * std::sin(i / 3000.0)) / 8000;
    double v = 0;
    for (int h = 1; h <= 8; h++) v += std::sin(h * phase) / h;
    // The envelope runs from 0.2 to 1. Even if all eight harmonics peaked together, 0.25 * 2.72
    // stays below 0.7, so nothing clips.
    s[size_t(i)] = float(0.25 * v * (0.6 + 0.4 * std::sin(i / 700.0)));
  }
  return s;
}

// Takes signed 16-bit samples in host byte order; -32768 becomes exactly -1.0, and an odd last
// byte is dropped.
std::vector<float> Samples16(const std::string& raw) {
  std::vector<float> out(raw.size() / 2);
  for (size_t i = 0; i < out.size(); i++) {
    int16_t v;
    memcpy(&v, raw.data() + 2 * i, 2);
    out[i] = float(v) / 32768.0f;
  }
  return out;
}

// Normalised correlation over the first count samples.
double Correlation(const std::vector<float>& a, const std::vector<float>& b, size_t count) {
  double ab = 0, aa = 0, bb = 0;
  for (size_t i = 0; i < count && i < a.size() && i < b.size(); i++) {
    ab += double(a[i]) * b[i];
    aa += double(a[i]) * a[i];
    bb += double(b[i]) * b[i];
  }
  // Dividing by both energies makes the result independent of loudness: the same shape gives 1 at
  // any positive gain. Silent or empty input gives 0, which fails the thresholds below.
  return aa > 0 && bb > 0 ? ab / std::sqrt(aa * bb) : 0;
}

// Reads on from the source's current position, so a second call continues where the first ended.
std::vector<float> ReadAll(LSoundSource& source, int64_t frames) {
  std::vector<float> out(static_cast<size_t>(frames));
  source->Read(out.data(), frames);
  return out;
}

TEST_F(GSMFileTest, OurFilesDecodeInOtherToolsLikeTheInput) {
  const int frames = 8000;
  const std::vector<float> voice = Voice(frames);
  const std::string raw = Path("out.gsm"), wav = Path("out.wav");
  {
    // The sinks live in this inner scope because their destructors write the last block and the
    // final WAV header, which must happen before the files are read.
    LSoundSink sink = LGSMFileWriterCreate(raw.c_str());
    ASSERT_FALSE(sink->IsRefusing());
    // 1000 samples are six frames and 40 over, so the second write starts with a partly filled
    // block and must top it up with 120 samples first.
    sink->Write(voice.data(), 1000);
    sink->Write(voice.data() + 1000, frames - 1000);
    WavCodecFormat format;
    format.wfx.wFormatTag = 49;
    format.wfx.nSamplesPerSec = 8000;
    LSoundSink wavSink;
    CreateWavSoundSink(wavSink, wav.c_str(), format);
    ASSERT_FALSE(wavSink->IsRefusing());
    wavSink->Write(voice.data(), frames);
  }
  // 8000 samples are exactly 50 frames, or 1650 bytes, with no padding.
  EXPECT_EQ(ReadFile(raw).size(), size_t(frames / 160 * 33));
  struct Reading {
    const char* name;
    std::string command;
  };
  const Reading readings[] = {
      {"ffmpeg gsm", "ffmpeg -v error -f gsm -i " + raw + " -f s16le -"},
      {"ffmpeg gsm_ms", "ffmpeg -v error -i " + wav + " -f s16le -"},
      {"sox gsm", "sox -t gsm " + raw + " -t s16 -"},
      {"sox wav", "sox " + wav + " -t s16 -"},
  };
  std::vector<float> reference;
  for (const Reading& r : readings) {
    SCOPED_TRACE(r.name);
    const std::vector<float> decoded = Samples16(ReadCommand(r.command + " 2>/dev/null"));
    EXPECT_GE(decoded.size(), size_t(frames));
    // The codec is lossy, so the match with the input is loose, while decoders of the same frames
    // must agree almost exactly.
    EXPECT_GT(Correlation(decoded, voice, frames), 0.8);
    // The first tool's output becomes the reference for the later tools and for our reader.
    if (reference.empty()) reference = decoded;
    EXPECT_GT(Correlation(decoded, reference, frames), 0.999);  // every decoder agrees
  }
  // Our reader decodes our files as the other decoders do.
  for (bool isWav : {false, true}) {
    LSoundSource source;
    if (isWav)
      OpenWavSoundSource(source, wav.c_str());
    else
      source = LGSMFileOpen(raw.c_str());
    ASSERT_EQ(source->GetError(), 0);
    // 8000 is a multiple of 320 too, so both lengths come to 8000 here; the longer expression
    // rounds up to whole pairs for other counts.
    EXPECT_EQ(source->GetLength(), isWav ? frames / 320 * 320 + (frames % 320 ? 320 : 0) : frames);
    EXPECT_GT(Correlation(ReadAll(source, frames), reference, frames), 0.999) << isWav;
  }
}

TEST_F(GSMFileTest, ReadsFilesOfAnotherWriter) {
  const std::string raw = Path("sox.gsm"), wav = Path("sox.wav");
  ReadCommand("sox -n -r 8000 -c 1 " + raw + " synth 0.5 sawtooth 150 vol 0.4");
  ReadCommand("sox -n -r 8000 -c 1 -e gsm-full-rate " + wav + " synth 0.5 sawtooth 150 vol 0.4");
  for (const std::string& path : {raw, wav}) {
    SCOPED_TRACE(path);
    const std::vector<float> expected = Samples16(ReadCommand("sox " + path + " -t s16 - 2>/dev/null"));
    // Without this check a missing tool would leave two empty vectors to compare, which are equal.
    ASSERT_FALSE(expected.empty());
    LSoundSource source;
    if (path == wav)
      OpenWavSoundSource(source, path.c_str());
    else
      source = LGSMFileOpen(path.c_str());
    ASSERT_EQ(source->GetError(), 0);
    // The standard's arithmetic: the same samples as the tool decodes.
    EXPECT_EQ(ReadAll(source, int64_t(expected.size())), expected);
  }
}

// Fed the same 16-bit samples, our encoder writes the bytes the tool does,
// for quiet, loud, clipping and noisy input alike.
TEST_F(GSMFileTest, EncodesAsTheStandardArithmeticDoes) {
  const char* signals[] = {"sawtooth 150 pinknoise vol 0.4", "square 200 vol 0.99", "sine 3000 vol 1",
                           "whitenoise vol 1", "sine 100 vol 0"};
  for (const char* signal : signals) {
    SCOPED_TRACE(signal);
    const std::string wav = Path("in.wav"), reference = Path("ref.gsm"), ours = Path("our.gsm");
    ReadCommand("sox -n -r 8000 -c 1 -b 16 " + wav + " synth 0.3 " + signal + " 2>/dev/null");
    ReadCommand("sox " + wav + " " + reference);
    // Our encoder gets the samples of the same WAV file that the tool encoded, so both start from
    // identical 16-bit values.
    const std::vector<float> input = Samples16(ReadCommand("sox " + wav + " -t s16 -"));
    // 0.3 seconds at 8000 Hz are 2400 samples, exactly 15 frames, so padding plays no part in the
    // comparison.
    ASSERT_EQ(input.size(), 2400u);
    {
      LSoundSink sink = LGSMFileWriterCreate(ours.c_str());
      sink->Write(input.data(), int64_t(input.size()));
    }
    const std::string expected = ReadFile(reference);
    ASSERT_EQ(expected.size(), 15u * 33);
    // Comparing inside EXPECT_TRUE keeps the binary contents out of a failure message.
    EXPECT_TRUE(ReadFile(ours) == expected);
  }
}

TEST_F(GSMFileTest, SizesAndPositions) {
  const std::vector<float> voice = Voice(1000);
  const std::string raw = Path("161.gsm"), wav = Path("320.wav");
  {
    LSoundSink sink = LGSMFileWriterCreate(raw.c_str());
    // One sample beyond a frame makes a second frame, padded with 159 zeros: 2 * 33 = 66 bytes.
    sink->Write(voice.data(), 161);
    LSoundSink wavSink = LWavGSMFileWriterCreate(wav.c_str(), 8000);
    wavSink->Write(voice.data(), 320);
  }
  EXPECT_EQ(ReadFile(raw).size(), 66u);
  const std::string bytes = ReadFile(wav);
  ASSERT_EQ(bytes.size(), 114u);  // header, one block, pad byte
  uint32_t riff, data;
  memcpy(&riff, bytes.data() + 4, 4);
  memcpy(&data, bytes.data() + 44, 4);
  // 48 header bytes less the first 8, plus 65 of data, give 105; the pad byte is not counted.
  EXPECT_EQ(riff, 105u);
  EXPECT_EQ(data, 65u);
  EXPECT_EQ(ReadCommand("sox --i -s " + wav), "320\n");

  WriteFile(Path("100.gsm"), (ReadFile(raw) + ReadFile(raw)).substr(0, 100));  // three frames and a byte
  LSoundSource source = LGSMFileOpen(Path("100.gsm").c_str());
  EXPECT_EQ(source->GetLength(), 480);
  const std::vector<float> all = ReadAll(source, 480);
  source->SetPosition(-5);
  // Five samples of silence come before the start, then the first 15 of the file. They equal the
  // first reading only because the jump resets the decoder.
  const std::vector<float> head = ReadAll(source, 20);
  for (int i = 0; i < 5; i++) EXPECT_EQ(head[size_t(i)], 0.0f);
  EXPECT_TRUE(std::equal(head.begin() + 5, head.end(), all.begin()));
  source->SetPosition(470);
  // Ten samples remain before the end at 480; the other ten are silence, and the position still
  // moves to 490.
  const std::vector<float> tail = ReadAll(source, 20);
  for (int i = 10; i < 20; i++) EXPECT_EQ(tail[size_t(i)], 0.0f);
  EXPECT_EQ(source->GetPosition(), 490);
  EXPECT_EQ(LGSMFileOpen(Path("none.gsm").c_str())->GetError(), LSoundErrorOpen);
  // A raw writer puts out no header, so creation alone may not meet the full device. 160 samples
  // complete one block and force a write, after which the sink must refuse.
  EXPECT_TRUE(LGSMFileWriterCreate("/dev/full")->IsRefusing() || [] {
    LSoundSink full = LGSMFileWriterCreate("/dev/full");
    std::vector<float> z(160);
    full->Write(z.data(), 160);
    return full->IsRefusing();
  }());
}

}  // namespace
