// Lossless files: ours pass the reference tool's test and decode to our
// input; the tool's files decode sample-exact through our reader.
#include "codecs/audio/flac_file.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "codecs/audio/audio_test_support.h"
#include "core/settings/prefs.h"
#include "core/settings/settings.h"
#include "core/testing/reported_size.h"

using movra_testing::LReportedSize;
using movra_testing::ReadCommand;
using movra_testing::ReadFile;
using movra_testing::WriteFile;

namespace {

using FlacFileTest = AudioFileTest;

// Correlated tones, a stretch of loud noise (escaped partitions, verbatim
// subframes) and a few samples beyond full scale (clamped).
std::vector<float> Signal(int64_t frames, int channels) {
  std::mt19937 random(7);
  std::uniform_real_distribution<float> noise(-1.0f, 1.0f);
  std::vector<float> s(size_t(frames * channels));
  for (int64_t i = 0; i < frames; i++)
    for (int c = 0; c < channels; c++) {
      float v = 0.5f * std::sin(0.02f * float(i)) + 0.2f * std::sin(0.3f * float(i) + float(c));
      if (i >= 5000 && i < 5600) v = noise(random);
      if (i == 7000) v = c == 0 ? 1.5f : -2.0f;
      s[size_t(i * channels + c)] = v;
    }
  return s;
}

int32_t Expected(float v, int depth) {
  const double scale = depth == 24 ? 8388607.0 : 32767.0;
  return int32_t(std::clamp(std::round(double(v) * scale), -scale - 1, scale));
}

// The samples of raw little-endian signed integers of the depth.
std::vector<int32_t> Unpack(const std::string& raw, int depth) {
  const size_t bytes = depth / 8;
  std::vector<int32_t> out(raw.size() / bytes);
  for (size_t i = 0; i < out.size(); i++) {
    uint32_t v = 0;
    for (size_t b = 0; b < bytes; b++) v |= uint32_t(uint8_t(raw[i * bytes + b])) << (8 * b);
    out[i] = int32_t(v << (32 - depth)) >> (32 - depth);
  }
  return out;
}

std::vector<int32_t> ToolDecode(const std::string& path, int depth) {
  const std::string raw = path + ".raw";
  ReadCommand("flac -d -s -f --force-raw-format --endian=little --sign=signed -o " + raw + " " + path);
  return Unpack(ReadFile(raw), depth);
}

// Our reader's floats back to integers of the depth.
std::vector<int32_t> OurDecode(LSoundSource& source, int64_t frames, int depth) {
  std::vector<float> f(size_t(frames * source->GetChannels()));
  source->Read(f.data(), frames);
  std::vector<int32_t> out(f.size());
  for (size_t i = 0; i < f.size(); i++)
    out[i] = int32_t(std::lround(depth == 16 ? double(f[i]) * 32767 : double(f[i]) * 2147483647.0 / 256));
  return out;
}

TEST_F(FlacFileTest, OurFilesPassTheToolAndDecodeToTheInput) {
  const int64_t frames = 10000;  // two full blocks and a short last one
  for (int depth : {16, 24})
    for (int channels : {1, 2})
      for (int level = 0; level <= 5; level++) {
        SCOPED_TRACE(std::to_string(depth) + " bits, " + std::to_string(channels) + " ch, level " + std::to_string(level));
        const std::string path = Path("out.flac");
        const std::vector<float> signal = Signal(frames, channels);
        {
          LFlacEncoderSettings settings;
          settings.compressionLevel = uint8_t(level);
          settings.channels = uint8_t(channels);
          settings.sampleRate = 44100;
          settings.bitDepth = uint8_t(depth);
          LSoundSink sink = LFlacFileWriterCreate(path.c_str(), settings);
          ASSERT_FALSE(sink->IsRefusing());
          sink->Write(signal.data(), 3000);
          sink->Write(signal.data() + 3000 * channels, frames - 3000);
        }
        int status = -1;
        const std::string report = ReadCommand("flac -t -w " + path + " 2>&1", &status);
        EXPECT_EQ(status, 0) << report;
        std::vector<int32_t> expected(signal.size());
        for (size_t i = 0; i < signal.size(); i++) expected[i] = Expected(signal[i], depth);
        EXPECT_EQ(ToolDecode(path, depth), expected);
        LSoundSource source = LFlacFileOpen(path.c_str());
        ASSERT_EQ(source->GetError(), 0);
        EXPECT_EQ(source->GetLength(), frames);
        EXPECT_EQ(OurDecode(source, frames, depth), expected);
      }
}

TEST_F(FlacFileTest, ReadsTheToolsFilesSampleExact) {
  struct Case {
    const char* name;
    const char* sox;
    int depth, channels;
  };
  const Case cases[] = {
      {"s16", "-b 16 -c 2", 16, 2},
      {"s24", "-b 24 -c 1", 24, 1},
      {"quiet", "-b 16 -c 2 vol 0.001", 16, 2},  // wasted bits and constant subframes are likely
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string wav = Path(std::string(c.name) + ".wav");
    const std::string flac = Path(std::string(c.name) + ".flac");
    std::string options = c.sox;
    const size_t effect = options.find(" vol");
    const std::string effects = effect == std::string::npos ? "" : options.substr(effect);
    if (effect != std::string::npos) options.resize(effect);
    ReadCommand("sox -n -r 44100 " + options + " " + wav + " synth 0.5 sine 300 sine 2000 pinknoise gain -3" + effects);
    ReadCommand("flac -8 -s -f -o " + flac + " " + wav);
    // An ID3 tag in front, as some taggers leave it.
    const std::string id3 = std::string("ID3\x03\0\0\0\0\0\x04", 10) + std::string(4, 'x');
    WriteFile(flac, id3 + ReadFile(flac));
    const std::vector<int32_t> expected = ToolDecode(flac, c.depth);
    ASSERT_FALSE(expected.empty());
    LSoundSource source = LFlacFileOpen(flac.c_str());
    ASSERT_EQ(source->GetError(), 0);
    ASSERT_EQ(source->GetChannels(), c.channels);
    const int64_t frames = int64_t(expected.size()) / c.channels;
    EXPECT_EQ(source->GetLength(), frames);
    EXPECT_EQ(OurDecode(source, frames, c.depth), expected);

    // Seeking, before the start and past the end.
    source->SetPosition(frames / 3);
    std::vector<int32_t> part = OurDecode(source, 500, c.depth);
    EXPECT_TRUE(std::equal(part.begin(), part.end(), expected.begin() + frames / 3 * c.channels));
    source->SetPosition(-10);
    part = OurDecode(source, 20, c.depth);
    for (int i = 0; i < 10 * c.channels; i++) EXPECT_EQ(part[size_t(i)], 0);
    EXPECT_TRUE(std::equal(part.begin() + 10 * c.channels, part.end(), expected.begin()));
    source->SetPosition(frames - 5);
    part = OurDecode(source, 100, c.depth);
    for (size_t i = 5 * size_t(c.channels); i < part.size(); i++) EXPECT_EQ(part[i], 0);
    EXPECT_EQ(source->GetPosition(), frames + 95);
  }
}

// A stream whose channel count changes midway (stereo, then mono, then
// stereo again, as in the uncommon set of the public test files): made of
// three files of the tool, the later ones' frames after the first one's,
// with the whole length in the stream information or none. Every frame is
// decoded; the mono part plays on both channels.
TEST_F(FlacFileTest, ChannelCountChangingMidwayIsDecodedToTheEnd) {
  struct Part {
    const char* name;
    int channels;
    const char* synth;
  };
  const Part parts[] = {{"a", 2, "synth 0.4 sine 300 sine 500"}, {"b", 1, "synth 0.3 sine 700"},
                        {"c", 2, "synth 0.2 sine 900 sine 1100"}};
  std::vector<int32_t> expected;
  std::string joined;
  int64_t total = 0;
  for (const Part& part : parts) {
    const std::string wav = Path(std::string(part.name) + ".wav");
    const std::string flac = Path(std::string(part.name) + ".flac");
    ReadCommand("sox -n -r 44100 -b 16 -c " + std::to_string(part.channels) + " " + wav + " " + part.synth +
                " gain -3");
    ReadCommand("flac -5 -s -f --no-seektable --no-padding -o " + flac + " " + wav);
    const std::vector<int32_t> samples = ToolDecode(flac, 16);
    ASSERT_FALSE(samples.empty());
    const int64_t frames = int64_t(samples.size()) / part.channels;
    for (int64_t i = 0; i < frames; i++)
      for (int c = 0; c < 2; c++) expected.push_back(samples[size_t(i * part.channels + (part.channels == 1 ? 0 : c))]);
    total += frames;
    LFlacJoinFrames(joined, ReadFile(flac));
  }
  for (const uint64_t length : {uint64_t(total), uint64_t(0)}) {
    SCOPED_TRACE(length);
    const std::string path = Path("changing.flac");
    WriteFile(path, LFlacWithLength(joined, length));
    LSoundSource source = LFlacFileOpen(path.c_str());
    ASSERT_EQ(source->GetError(), 0);
    ASSERT_EQ(source->GetChannels(), 2);
    EXPECT_EQ(source->GetLength(), total);
    const std::vector<int32_t> ours = OurDecode(source, total, 16);
    ASSERT_EQ(ours.size(), expected.size());
    EXPECT_TRUE(ours == expected) << "first difference at sample "
                                  << std::mismatch(ours.begin(), ours.end(), expected.begin()).first - ours.begin();
  }
}

// Two encodes at different rates joined: the rate changes between frames.
// The stream is refused at the open, whatever length its information
// states (the sum of both parts, the first part's as the plain join leaves
// it, or none); the frames at the stream's rate still decode as the
// reference decoder decodes them, and the other rate's frames are never
// played at the stream's rate.
TEST_F(FlacFileTest, RateChangingMidwayEndsTheStreamWithAnError) {
  std::string joined;
  int64_t total = 0;
  for (const char* part : {"44100 a synth 0.4 sine 300 sine 500", "22050 b synth 0.3 sine 700 sine 900"}) {
    const std::string text = part;
    const std::string rate = text.substr(0, 5), name = text.substr(6, 1);
    const std::string wav = Path(name + ".wav"), flac = Path(name + ".flac");
    ReadCommand("sox -n -r " + rate + " -b 16 -c 2 " + wav + " " + text.substr(8) + " gain -3");
    ReadCommand("flac -5 -s -f --no-seektable --no-padding -o " + flac + " " + wav);
    total += int64_t(ToolDecode(flac, 16).size()) / 2;
    LFlacJoinFrames(joined, ReadFile(flac));
  }
  const std::string path = Path("rates.flac");
  WriteFile(path, joined);
  // The reference: the rate of every frame, and the samples it decodes.
  const std::string shown = ReadCommand("ffmpeg -nostdin -v info -i " + path + " -af ashowinfo -f null - 2>&1");
  std::vector<std::pair<int, int64_t>> frames;  // rate, samples
  for (size_t at = shown.find(" rate:"); at != std::string::npos; at = shown.find(" rate:", at + 1)) {
    const size_t samples = shown.find("nb_samples:", at);
    if (samples == std::string::npos) break;
    frames.emplace_back(atoi(shown.c_str() + at + 6), atoll(shown.c_str() + samples + 11));
  }
  ASSERT_GE(frames.size(), 2u) << shown;
  ASSERT_EQ(frames.front().first, 44100);
  ASSERT_EQ(frames.back().first, 22050);
  int64_t first = 0;
  for (size_t i = 0; i < frames.size() && frames[i].first == 44100; i++) first += frames[i].second;
  ASSERT_EQ(first, 17640);
  const std::vector<int32_t> reference =
      Unpack(ReadCommand("ffmpeg -nostdin -v error -i " + path + " -f s16le -c:a pcm_s16le -"), 16);
  ASSERT_GE(int64_t(reference.size()), 2 * first);

  for (const uint64_t length : {uint64_t(total), uint64_t(first), uint64_t(0)}) {
    SCOPED_TRACE(length);
    WriteFile(path, LFlacWithLength(joined, length));
    LSoundSource source = LFlacFileOpen(path.c_str());
    ASSERT_EQ(source->GetSampleRate(), 44100);
    // A length found by decoding stops at the change; a stated one stays.
    EXPECT_EQ(source->GetLength(), length == 0 ? first : int64_t(length));
    EXPECT_EQ(source->GetError(), LSoundErrorRateChanges);
    const std::vector<int32_t> ours = OurDecode(source, first, 16);
    EXPECT_TRUE(std::equal(ours.begin(), ours.end(), reference.begin()))
        << "first difference at sample "
        << std::mismatch(ours.begin(), ours.end(), reference.begin()).first - ours.begin();
    // Past the change: the error, and silence instead of the other rate's
    // samples.
    const std::vector<int32_t> after = OurDecode(source, 2000, 16);
    EXPECT_EQ(source->GetError(), LSoundErrorRateChanges);
    EXPECT_TRUE(std::all_of(after.begin(), after.end(), [](int32_t v) { return v == 0; }));
  }
}

// A stream whose information states its length is looked over to its end
// at the open: a rate change behind more than two read windows of frames
// (loud noise hardly compresses) refuses it. The long stream alone opens:
// its noise holds many bytes that look like the start of a frame.
TEST_F(FlacFileTest, ARateChangeFarIntoTheStreamIsFoundAtTheOpen) {
  ReadCommand("sox -n -r 44100 -b 16 -c 2 " + Path("long.wav") + " synth 70 whitenoise gain -1");
  ReadCommand("sox -n -r 32000 -b 16 -c 2 " + Path("short.wav") + " synth 0.2 sine 500");
  for (const std::string name : {"long", "short"})
    ReadCommand("flac -5 -s -f -o " + Path(name + ".flac") + " " + Path(name + ".wav"));
  const std::string plain = ReadFile(Path("long.flac"));
  ASSERT_GT(plain.size(), size_t(5) << 20);  // the change is in the third window
  std::string joined;
  LFlacJoinFrames(joined, plain);
  LFlacJoinFrames(joined, ReadFile(Path("short.flac")));
  const int64_t frames = 70 * 44100;
  const struct {
    std::string bytes;
    int error;
  } cases[] = {{plain, LSoundErrorNone}, {LFlacWithLength(joined, uint64_t(frames + 6400)), LSoundErrorRateChanges}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.error);
    WriteFile(Path("open.flac"), c.bytes);
    LSoundSource source = LFlacFileOpen(Path("open.flac").c_str());
    EXPECT_EQ(source->GetError(), c.error);
    EXPECT_EQ(source->GetSampleRate(), 44100);
    EXPECT_EQ(source->GetLength(), frames + (c.error ? 6400 : 0));
  }
}

// A stream written through a pipe cannot go back to its stream information:
// its length there is 0 ("unknown"). The reader decodes it to the end and
// reports the frames it found; the same holds for a file whose length field
// was cleared afterwards.
TEST_F(FlacFileTest, UnknownLengthIsFoundByDecoding) {
  const std::string piped = Path("piped.flac");
  ReadCommand(
      "sox -n -r 44100 -b 16 -c 2 -e signed -t raw - synth 0.3 sine 300 pinknoise gain -3 | "
      "flac -s --no-seektable --force-raw-format --endian=little --sign=signed --channels=2 --bps=16 "
      "--sample-rate=44100 -c - > " +
      piped);
  std::string cleared = Path("cleared.flac");
  ReadCommand("sox -n -r 22050 -b 24 -c 1 " + Path("mono.wav") + " synth 0.2 sine 500");
  ReadCommand("flac -5 -s -f -o " + cleared + " " + Path("mono.wav"));
  {
    std::string bytes = ReadFile(cleared);
    ASSERT_GT(bytes.size(), 42u);
    bytes[21] = char(bytes[21] & 0xF0);  // the 36-bit total-samples field
    for (int i = 22; i < 26; i++) bytes[size_t(i)] = 0;
    WriteFile(cleared, bytes);
  }
  struct Case {
    std::string path;
    int depth, channels;
    int64_t frames;
  };
  for (const Case& c : {Case{piped, 16, 2, 13230}, Case{cleared, 24, 1, 4410}}) {
    SCOPED_TRACE(c.path);
    const std::string info = ReadFile(c.path).substr(18, 8);
    ASSERT_EQ(info[3] & 0x0F, 0);
    ASSERT_EQ(info.substr(4), std::string(4, '\0'));
    const std::vector<int32_t> expected = ToolDecode(c.path, c.depth);
    ASSERT_EQ(int64_t(expected.size()), c.frames * c.channels);
    LSoundSource source = LFlacFileOpen(c.path.c_str());
    ASSERT_EQ(source->GetError(), 0);
    EXPECT_EQ(source->GetLength(), c.frames);
    EXPECT_EQ(source->GetPosition(), 0);
    EXPECT_EQ(OurDecode(source, c.frames, c.depth), expected);
    source->SetPosition(c.frames / 2);
    const std::vector<int32_t> half = OurDecode(source, 10, c.depth);
    EXPECT_TRUE(std::equal(half.begin(), half.end(), expected.begin() + c.frames / 2 * c.channels));
  }
}

// Every cut of a file: cuts in the headers are errors, cuts in the frames
// play the whole frames before the cut, then silence.
TEST_F(FlacFileTest, TruncatedFilesNeverCrash) {
  const std::string path = Path("cut-source.flac");
  const std::vector<float> signal = Signal(9000, 2);
  {
    LFlacEncoderSettings settings;
    LSoundSink sink = LFlacFileWriterCreate(path.c_str(), settings);
    sink->Write(signal.data(), 9000);
  }
  const std::string bytes = ReadFile(path);
  LSoundSource whole = LFlacFileOpen(path.c_str());
  const std::vector<int32_t> all = OurDecode(whole, 9000, 16);
  const std::string cut = Path("cut.flac");
  for (size_t size = 0; size < bytes.size(); size += size < 100 ? 1 : 97) {
    WriteFile(cut, bytes.substr(0, size));
    LSoundSource source = LFlacFileOpen(cut.c_str());
    if (size < 42) {
      EXPECT_NE(source->GetError(), 0) << size;
      continue;
    }
    ASSERT_EQ(source->GetError(), 0) << size;
    const std::vector<int32_t> got = OurDecode(source, 9000, 16);
    // Some number of whole frames (blocks of 4096), then silence.
    bool fits = false;
    for (size_t blocks = 0; blocks <= 3 && !fits; blocks++) {
      const size_t kept = std::min(blocks * 4096 * 2, got.size());
      fits = std::equal(got.begin(), got.begin() + std::ptrdiff_t(kept), all.begin()) &&
             std::all_of(got.begin() + std::ptrdiff_t(kept), got.end(), [](int32_t v) { return v == 0; });
      if (size == bytes.size()) fits = fits && blocks == 3;
    }
    EXPECT_TRUE(fits) << size;
  }
}

// A stream that states its length (10 s, within one read window), opened
// again and again while a writer still appends it in small pieces, as a
// download or a copy does: every open ends and plays the samples written so
// far, then silence, or is refused; none reads outside what it read.
TEST_F(FlacFileTest, FileGrowingWhileOpenedPlaysWhatIsThere) {
  ReadCommand("sox -n -r 44100 -b 16 -c 2 " + Path("g.wav") + " synth 10 sine 300 sine 2000 gain -3");
  ReadCommand("flac -5 -s -f -o " + Path("g.flac") + " " + Path("g.wav"));
  const std::string bytes = ReadFile(Path("g.flac"));
  ASSERT_LT(bytes.size(), size_t(1) << 21);
  const int64_t frames = 10 * 44100;
  const std::vector<int32_t> expected = ToolDecode(Path("g.flac"), 16);
  ASSERT_EQ(int64_t(expected.size()), 2 * frames);
  const std::string path = Path("growing.flac");
  int opens = 0, partial = 0, refused = 0;
  {
    LGrowingFile writer(path, bytes, 3);
    while (!writer.IsDone()) {
      struct stat st;
      if (stat(path.c_str(), &st) != 0) continue;
      partial += size_t(st.st_size) < bytes.size();
      opens++;
      LSoundSource source = LFlacFileOpen(path.c_str());
      if (source->GetError() != 0) {
        refused++;
        continue;
      }
      ASSERT_EQ(source->GetLength(), frames);
      ASSERT_TRUE(LIsPrefixThenSilence(OurDecode(source, frames, 16), expected)) << "open " << opens;
    }
  }
  EXPECT_GE(partial, 5) << opens << " opens";
  EXPECT_LT(refused, opens);
  // Complete, it plays whole.
  LSoundSource source = LFlacFileOpen(path.c_str());
  ASSERT_EQ(source->GetError(), 0);
  EXPECT_EQ(OurDecode(source, frames, 16), expected);
}

// The size the file system reports is only a hint. Larger than the file
// (it shrank since), smaller (it grows), or nothing at all (0, as some file
// systems say), the reader decodes every frame the file holds: a stream of
// stated length or of none, within one read window or beyond it.
TEST_F(FlacFileTest, ReportedSizeIsOnlyAHint) {
  ReadCommand("sox -n -r 44100 -b 16 -c 2 " + Path("small.wav") + " synth 2 sine 300 sine 2000 gain -3");
  ReadCommand("sox -V1 -n -r 44100 -b 24 -c 2 " + Path("large.wav") + " synth 40 whitenoise gain -3");
  for (const std::string name : {"small", "large"})
    ReadCommand("flac -5 -s -f -o " + Path(name + ".flac") + " " + Path(name + ".wav"));
  ASSERT_GT(ReadFile(Path("large.flac")).size(), size_t(9) << 19);  // more than two read windows
  std::string unknown = ReadFile(Path("small.flac"));
  unknown[21] = char(unknown[21] & 0xF0);  // the 36-bit total-samples field: unknown
  for (int i = 22; i < 26; i++) unknown[size_t(i)] = 0;
  WriteFile(Path("unknown.flac"), unknown);
  const struct {
    LReportedSize kind;
    int64_t amount;
  } sizes[] = {{LReportedSize::kMore, 1000},  {LReportedSize::kMore, int64_t(64) << 20},
               {LReportedSize::kLess, 1},     {LReportedSize::kLess, 5000},
               {LReportedSize::kLess, int64_t(3) << 20},
               {LReportedSize::kFixed, 0},    {LReportedSize::kFixed, 1},
               {LReportedSize::kFixed, 50}};
  for (const std::string name : {"small", "unknown", "large"}) {
    const std::string path = Path(name + ".flac");
    const int depth = name == "large" ? 24 : 16;
    const std::vector<int32_t> expected = ToolDecode(path, depth);
    const int64_t frames = int64_t(expected.size()) / 2;
    for (const auto& size : sizes) {
      SCOPED_TRACE(name + ", reported " + std::to_string(int(size.kind)) + " " + std::to_string(size.amount));
      const long changes = movra_testing::gReportedSizeChanges;
      std::vector<int32_t> whole, half;
      int error = -1;
      int64_t length = -1;
      {
        movra_testing::ReportedSizeScope reported(size.kind, size.amount);
        LSoundSource source = LFlacFileOpen(path.c_str());
        error = source->GetError();
        length = source->GetLength();
        whole = OurDecode(source, frames, depth);
        source->SetPosition(frames / 2);
        half = OurDecode(source, 1000, depth);
      }
      // The reader was told the size as set.
      EXPECT_GT(movra_testing::gReportedSizeChanges, changes);
      EXPECT_EQ(error, 0);
      EXPECT_EQ(length, frames);
      EXPECT_TRUE(whole == expected) << "first difference at sample "
                                     << std::mismatch(whole.begin(), whole.end(), expected.begin()).first -
                                            whole.begin();
      EXPECT_TRUE(std::equal(half.begin(), half.end(), expected.begin() + frames / 2 * 2));
    }
  }
}

TEST_F(FlacFileTest, RefusedSettingsAndFailedWrites) {
  for (int depth : {8, 20, 32}) {
    LFlacEncoderSettings settings;
    settings.bitDepth = uint8_t(depth);
    EXPECT_TRUE(LFlacFileWriterCreate(Path("d.flac").c_str(), settings)->IsRefusing()) << depth;
  }
  LSoundSink full = LFlacFileWriterCreate("/dev/full", LFlacEncoderSettings());
  EXPECT_TRUE(full->IsRefusing());

  // A disk that fills up: the file keeps the frames that fit and its
  // stream information counts exactly those.
  const std::string path = Path("limited.flac");
  const std::vector<float> signal = Signal(40000, 2);
  const int status = RunWithFileSizeLimit(30000, [&] {
    LSoundSink sink = LFlacFileWriterCreate(path.c_str(), LFlacEncoderSettings());
    sink->Write(signal.data(), 40000);
    return sink->IsRefusing();
  });
  EXPECT_EQ(status, 0);
  int tool = -1;
  const std::string report = ReadCommand("flac -t " + path + " 2>&1", &tool);
  EXPECT_EQ(tool, 0) << report;
  LSoundSource source = LFlacFileOpen(path.c_str());
  ASSERT_EQ(source->GetError(), 0);
  EXPECT_GT(source->GetLength(), 0);
  EXPECT_LT(source->GetLength(), 40000);
  EXPECT_EQ(source->GetLength() % 4096, 0);
  EXPECT_EQ(int64_t(ToolDecode(path, 16).size()), source->GetLength() * 2);
  EXPECT_EQ(LFlacFileOpen(Path("none.flac").c_str())->GetError(), LSoundErrorOpen);
  WriteFile(Path("not.flac"), "RIFF0000WAVEfmt ");
  EXPECT_EQ(LFlacFileOpen(Path("not.flac").c_str())->GetError(), LSoundErrorFormat);
}

// The seek table the settings ask for: the reference tools accept the file,
// list the points (the first frame, then each frame at least the distance
// after the previous point, the rest placeholders), and each point's
// offset lands on a frame header of the sample it names.
TEST_F(FlacFileTest, SeekTableOfTheSettings) {
  ASSERT_FALSE(movra_testing::MakeFreshHome("movra-flac-seek").empty());
  LSettingSetDomain(kLSettingApplicationDomain);
  LPrefsFlushCache();
  LFlacEncoderSettings unset;
  LFlacReadSeekpointSettings(unset);
  EXPECT_EQ(unset.seekpointCount, 0);
  ASSERT_TRUE(LUserSettingSetInt("FlacEncode", "SeekpointCount", 8));
  ASSERT_TRUE(LUserSettingSetInt("FlacEncode", "SeekpointDistance", 44100));
  LFlacEncoderSettings settings;
  LFlacReadSeekpointSettings(settings);
  ASSERT_EQ(settings.seekpointCount, 8);
  ASSERT_EQ(settings.seekpointDistance, 44100);
  const std::string path = Path("seek.flac");
  const int64_t frames = 200000;
  const std::vector<float> signal = Signal(frames, 2);
  {
    LSoundSink sink = LFlacFileWriterCreate(path.c_str(), settings);
    for (int64_t at = 0; at < frames; at += 10000) sink->Write(signal.data() + at * 2, std::min<int64_t>(10000, frames - at));
    EXPECT_FALSE(sink->IsRefusing());
  }
  int tool = -1;
  const std::string test = ReadCommand("flac -t " + path + " 2>&1", &tool);
  EXPECT_EQ(tool, 0) << test;
  const std::string list = ReadCommand("metaflac --list --block-type=SEEKTABLE " + path + " 2>&1", &tool);
  ASSERT_EQ(tool, 0) << list;
  EXPECT_NE(list.find("is last: true"), std::string::npos) << list;
  EXPECT_NE(list.find("seek points: 8"), std::string::npos) << list;
  const std::string file = ReadFile(path);
  const int64_t expected[] = {0, 45056, 90112, 135168, 180224};
  for (int i = 0; i < 5; i++) {
    const std::string prefix = "point " + std::to_string(i) + ": sample_number=" + std::to_string(expected[i]);
    const size_t at = list.find(prefix);
    ASSERT_NE(at, std::string::npos) << prefix << "\n" << list;
    const size_t offsetAt = list.find("stream_offset=", at);
    ASSERT_NE(offsetAt, std::string::npos);
    const uint64_t offset = std::stoull(list.substr(offsetAt + 14));
    // The first frame follows fLaC, STREAMINFO and the 4 + 8 x 18 bytes of
    // the table; a frame starts with the fixed-size sync code.
    const size_t frame = size_t(42 + 4 + 8 * 18 + offset);
    ASSERT_LT(frame + 1, file.size());
    EXPECT_EQ(uint8_t(file[frame]), 0xFF) << i;
    EXPECT_EQ(uint8_t(file[frame + 1]), 0xF8) << i;
    EXPECT_NE(list.find("frame_samples=4096", at), std::string::npos);
  }
  for (int i = 5; i < 8; i++)
    EXPECT_NE(list.find("point " + std::to_string(i) + ": PLACEHOLDER"), std::string::npos) << list;
  // The samples still decode as without the table.
  const std::vector<int32_t> decoded = ToolDecode(path, 16);
  ASSERT_EQ(int64_t(decoded.size()), frames * 2);
  for (size_t i = 0; i < decoded.size(); i += 997) ASSERT_EQ(decoded[i], Expected(signal[i], 16)) << i;
  LSoundSource source = LFlacFileOpen(path.c_str());
  ASSERT_EQ(source->GetError(), 0);
  EXPECT_EQ(source->GetLength(), frames);

  // Without a count no table is written: STREAMINFO ends the metadata.
  ASSERT_TRUE(LUserSettingSetInt("FlacEncode", "SeekpointCount", 0));
  LFlacEncoderSettings none;
  LFlacReadSeekpointSettings(none);
  { LSoundSink sink = LFlacFileWriterCreate(Path("plain.flac").c_str(), none); sink->Write(signal.data(), 5000); }
  const std::string plain = ReadFile(Path("plain.flac"));
  ASSERT_GT(plain.size(), 44u);
  EXPECT_EQ(uint8_t(plain[4]), 0x80);
  EXPECT_EQ(uint8_t(plain[42]), 0xFF);
}

}  // namespace
