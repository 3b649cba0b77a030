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
#include "codecs/audio/mp3_frame_decoder.h"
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

// The same tones written to a WAV file (two channels, or the first one),
// encoded by the encoder's own command line with the options given.
std::string MakeWithEncoder(const std::string& path, int rate, int channels, double seconds,
                            const std::string& options) {
  const Fixture f = {"", rate, channels, ""};
  const std::string wav = path + ".wav";
  const std::string made = MakeMP3(wav, f, seconds);
  if (!made.empty()) return made;
  return ReadCommand("lame --quiet " + options + " " + wav + " " + path + " 2>&1");
}

// The frames of a stream without tags before them: header offset and fields.
struct FrameAt {
  size_t offset;
  LMP3Header header;
};

std::vector<FrameAt> ListFrames(const std::string& bytes) {
  std::vector<FrameAt> frames;
  size_t at = 0;
  LMP3Header h;
  while (at + 4 <= bytes.size() && LMP3ParseHeader(reinterpret_cast<const uint8_t*>(bytes.data() + at), &h) &&
         at + size_t(h.GetFrameLength()) <= bytes.size()) {
    frames.push_back({at, h});
    at += size_t(h.GetFrameLength());
  }
  return frames;
}

// Bit access to the side information of one frame, most significant first.
class SideInfoBits {
 public:
  SideInfoBits(std::string& bytes, const FrameAt& frame)
      : m_bytes(bytes), m_start((frame.offset + 4 + (frame.header.crc ? 2 : 0)) * 8) {}
  int Get(size_t bit, int count) const {
    int v = 0;
    for (int i = 0; i < count; i++) {
      const size_t b = m_start + bit + size_t(i);
      v = v << 1 | ((uint8_t(m_bytes[b / 8]) >> (7 - b % 8)) & 1);
    }
    return v;
  }
  void Set(size_t bit) {
    const size_t b = m_start + bit;
    m_bytes[b / 8] = char(uint8_t(m_bytes[b / 8]) | 0x80 >> (b % 8));
  }

 private:
  std::string& m_bytes;
  size_t m_start;
};

// Sets the mixed-block flag of every granule of the block type given (1
// start, 3 stop window); the bits that follow keep their meaning. Returns
// the granules changed.
int SetMixedFlag(std::string& bytes, int blockType) {
  int changed = 0;
  for (const FrameAt& frame : ListFrames(bytes)) {
    const LMP3Header& h = frame.header;
    SideInfoBits side(bytes, frame);
    const int channels = h.GetChannels(), granules = h.version == 0 ? 2 : 1;
    size_t bit = h.version == 0 ? 9 + (channels == 1 ? 5 : 3) + 4 * size_t(channels) : 8 + size_t(channels);
    for (int gr = 0; gr < granules; gr++)
      for (int ch = 0; ch < channels; ch++) {
        bit += 12 + 9 + 8 + (h.version == 0 ? 4 : 9);
        if (side.Get(bit++, 1)) {
          const int type = side.Get(bit, 2);
          if (type == blockType && side.Get(bit + 2, 1) == 0) {
            side.Set(bit + 2);
            changed++;
          }
          bit += 2 + 1 + 10 + 9;
        } else {
          bit += 15 + 7;
        }
        bit += (h.version == 0 ? 1 : 0) + 2;
      }
  }
  return changed;
}

// ffmpeg's own floating-point decode, with its gapless trimming; options go
// to the output (e.g. a channel count).
std::vector<float> ReferenceDecode(const std::string& path, const std::string& options = "") {
  const std::string raw =
      ReadCommand("ffmpeg -nostdin -v error -c:a mp3float -i " + path + " " + options + " -f f32le -");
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

// Mixed-block flags on stop windows (which the encoder never writes, so
// they are set in its frames): the lowest two subbands take the normal
// window, the rest the stop window, and the frames after them carry that
// overlap on. (On start windows the same holds, but the reference decoder
// then drops part of the overlap into the short blocks that follow: its
// short blocks take for granted that a start window ends in zeros.)
TEST_F(MP3FileTest, MixedFlagOnStopWindowsDecodesLikeTheReference) {
  struct Case {
    const char* name;
    int rate, channels;
    const char* options;
  };
  const Case cases[] = {{"mpeg1_stereo", 44100, 2, "-t -b 128"},
                        {"mpeg1_mono", 48000, 1, "-t -m m -b 96"},
                        {"mpeg1_32000", 32000, 2, "-t -m s -b 112"},
                        {"mpeg2_stereo", 22050, 2, "-t -b 48"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string plain = Path(std::string(c.name) + ".mp3"), mixed = Path(std::string(c.name) + "_mixed.mp3");
    ASSERT_EQ(MakeWithEncoder(plain, c.rate, c.channels, 3.0, c.options), "");
    std::string bytes = ReadFile(plain);
    EXPECT_GE(SetMixedFlag(bytes, 3), 1);
    WriteFile(mixed, bytes);
    const std::vector<float> reference = ReferenceDecode(mixed), before = ReferenceDecode(plain);
    ASSERT_EQ(reference.size(), before.size());
    // The flags change what the reference decodes.
    EXPECT_LT(SNR(reference, before.data(), before.size()), 70.0);

    LSoundSource source = LMP3FileOpen(mixed.c_str());
    ASSERT_EQ(source->GetError(), 0);
    ASSERT_EQ(source->GetChannels(), c.channels);
    // No tag: the decoder's delay of 529 samples is hidden, nothing else.
    const int64_t frames = int64_t(reference.size()) / c.channels - 529;
    EXPECT_EQ(source->GetLength(), frames + 529);
    const std::vector<float> ours = ReadAll(source, frames);
    const std::vector<float> expected(reference.begin() + 529 * c.channels, reference.end());
    EXPECT_GE(SNR(expected, ours.data(), ours.size()), 90.0);
  }
}

// A stream whose frames change between one and two channels: frames of one
// channel go to both sides of a two-channel source, frames of two are
// averaged in a one-channel source (the first 50 frames decide). Through
// frames of one channel the second channel's filter bank keeps what the last
// frame of two left in it, as in the reference, so the frames after each
// change decode as the reference decodes them too.
TEST_F(MP3FileTest, ChannelCountChangesMidStream) {
  struct Part {
    int channels;
    double seconds;
  };
  struct Case {
    const char* name;
    int rate;
    const char* mono;
    const char* stereo;
    std::vector<Part> parts;
    int sourceChannels;
  };
  const Case cases[] = {
      {"mono_stereo_mono", 44100, "-t -m m -b 64", "-t -m j -b 128", {{1, 0.6}, {2, 1.0}, {1, 0.5}}, 2},
      {"stereo_mono_stereo", 44100, "-t -m m -b 64", "-t -m s -b 160", {{2, 0.5}, {1, 0.7}, {2, 0.5}}, 2},
      {"mono_long_then_stereo", 22050, "-t -m m -b 32", "-t -m j -b 64", {{1, 2.8}, {2, 0.8}}, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string stream;
    std::vector<int> frameChannels;  // by frame of the joined stream
    for (size_t i = 0; i < c.parts.size(); i++) {
      const Part& part = c.parts[i];
      const std::string path = Path(std::string(c.name) + std::to_string(i) + ".mp3");
      ASSERT_EQ(MakeWithEncoder(path, c.rate, part.channels, part.seconds, part.channels == 1 ? c.mono : c.stereo), "");
      const std::string bytes = ReadFile(path);
      const std::vector<FrameAt> frames = ListFrames(bytes);
      ASSERT_FALSE(frames.empty());
      for (const FrameAt& frame : frames) frameChannels.push_back(frame.header.GetChannels());
      stream += bytes;
    }
    const std::string path = Path(std::string(c.name) + ".mp3");
    WriteFile(path, stream);

    // The reference decodes the joined stream with its channel count
    // following the frames; asked for two channels it gives a frame of one
    // at 1/sqrt(2) on both sides, which is undone here.
    const std::vector<float> decoded = ReferenceDecode(path, "-ac 2");
    const int spf = c.rate >= 32000 ? 1152 : 576;
    const size_t total = frameChannels.size() * size_t(spf);
    ASSERT_EQ(decoded.size(), 2 * total);
    std::vector<float> expected;  // in the source's channels
    for (size_t q = 0; q < total; q++) {
      const float l = decoded[2 * q], r = decoded[2 * q + 1];
      const bool mono = frameChannels[q / size_t(spf)] == 1;
      const float m = mono ? float(l * M_SQRT2) : (l + r) / 2;
      if (c.sourceChannels == 1) {
        expected.push_back(m);
      } else {
        expected.push_back(mono ? m : l);
        expected.push_back(mono ? m : r);
      }
    }

    LSoundSource source = LMP3FileOpen(path.c_str());
    ASSERT_EQ(source->GetError(), 0);
    ASSERT_EQ(source->GetChannels(), c.sourceChannels);
    const int channels = c.sourceChannels;
    EXPECT_EQ(source->GetLength(), int64_t(total));
    // Source position p is stream sample p + 529.
    const std::vector<float> ours = ReadAll(source, int64_t(total) - 529);
    const std::vector<float> tail(expected.begin() + 529 * channels, expected.end());
    EXPECT_GE(SNR(tail, ours.data(), ours.size()), 90.0);
    // The two frames after each change, sample by sample: they begin near
    // silence (the encoder's start), where a ratio says little, so the
    // difference is held to a few steps of the decoder's 2^-19 output.
    for (size_t f = 1; f < frameChannels.size(); f++) {
      if (frameChannels[f] == frameChannels[f - 1]) continue;
      SCOPED_TRACE("change at frame " + std::to_string(f));
      const size_t from = (f * size_t(spf) - 529) * size_t(channels);
      const size_t to = std::min(from + size_t(2 * spf * channels), ours.size());
      float worst = 0;
      for (size_t i = from; i < to; i++) worst = std::max(worst, std::fabs(tail[i] - ours[i]));
      EXPECT_LT(worst, 8.0f / 524288.0f);
    }
  }
}

// Variable-rate streams without a Xing, Info or VBRI header: the length is
// that of the frames the file holds, found at open, and nothing past the
// last frame is made up.
TEST_F(MP3FileTest, UntaggedVariableRateLengthIsExact) {
  struct Case {
    const char* name;
    const char* command;  // %s: the WAV input, then the output
  };
  // A second of silence first: its frames are the smallest the encoder
  // writes, so the first frames say little of the rest.
  const Case cases[] = {
      {"encoder_v2", "lame --quiet -V 2 -t IN OUT"},
      {"encoder_v6_mono", "lame --quiet -V 6 -m m -t IN OUT"},
      {"ffmpeg_no_xing", "ffmpeg -nostdin -v error -y -i IN -c:a libmp3lame -q:a 3 -write_xing 0 OUT"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string wav = Path(std::string(c.name) + ".wav"), mp3 = Path(std::string(c.name) + ".mp3");
    ASSERT_EQ(ReadCommand("ffmpeg -nostdin -v error -y -f lavfi -i 'aevalsrc=gte(t\\,1)*(0.5*sin(2*PI*440*t)+"
                          "0.2*sin(2*PI*5000*t))|gte(t\\,1)*0.4*sin(2*PI*3100*t):s=44100:d=4' " +
                          wav + " 2>&1"),
              "");
    std::string command = c.command;
    command.replace(command.find("IN"), 2, wav);
    command.replace(command.find("OUT"), 3, mp3);
    ASSERT_EQ(ReadCommand(command + " 2>&1"), "");
    const std::string head = ReadFile(mp3).substr(0, 400);
    ASSERT_EQ(head.find("Xing"), std::string::npos);
    ASSERT_EQ(head.find("Info"), std::string::npos);
    ASSERT_EQ(head.find("VBRI"), std::string::npos);

    const std::vector<float> reference = ReferenceDecode(mp3);
    LSoundSource source = LMP3FileOpen(mp3.c_str());
    ASSERT_EQ(source->GetError(), 0);
    const int channels = source->GetChannels();
    const int64_t decoded = int64_t(reference.size()) / channels;
    ASSERT_GT(decoded, 44100 * 4);
    EXPECT_EQ(source->GetLength(), decoded);
    // Every sample the frames hold, then silence to the reported length.
    const std::vector<float> ours = ReadAll(source, source->GetLength());
    const std::vector<float> expected(reference.begin() + 529 * channels, reference.end());
    EXPECT_GE(SNR(expected, ours.data(), expected.size()), 90.0);
    for (size_t i = expected.size(); i < ours.size(); i++) ASSERT_EQ(ours[i], 0.0f) << i;
  }
}

// Writes bits most significant first.
class BitWriter {
 public:
  void Put(uint32_t value, int count) {
    for (int i = count - 1; i >= 0; i--) {
      if (m_bits % 8 == 0) m_bytes.push_back(0);
      if ((value >> i) & 1) m_bytes.back() = char(uint8_t(m_bytes.back()) | 0x80 >> (m_bits % 8));
      m_bits++;
    }
  }
  size_t GetBits() const { return m_bits; }
  const std::string& GetBytes() const { return m_bytes; }

 private:
  std::string m_bytes;
  size_t m_bits = 0;
};

const int kShortBands22050[14] = {0, 4, 8, 12, 18, 24, 32, 42, 56, 74, 100, 132, 174, 192};
const int kShortBands24000[14] = {0, 4, 8, 12, 18, 26, 36, 48, 62, 80, 104, 136, 180, 192};
const int kShortBands16000[14] = {0, 4, 8, 12, 18, 26, 36, 48, 62, 80, 104, 134, 174, 192};

// The lower-rate joint-stereo streams that the tests make: the header's rate
// index (0 22050, 1 24000, 2 16000 Hz), the short-block band edges of that
// rate, where the right channel's values end and what codes the spectrum
// above them.
struct MadeStream {
  const char* name;
  int rateIndex;
  int rate;
  const int* shortBands;  // 14 edges
  // Long blocks: the right channel's last value is at this line; short
  // blocks: in each window, line 20 of this band (or the band's last line).
  int rightEndLong;
  int rightEndShortBand;
  // The right channel codes 3-bit scale factors (positions 0 to 6, never
  // the 7 that marks a band as not intensity-coded), else none at all.
  bool positions;
  int intensityScale;
  // Intensity stereo on (else plain left and right channels), and the
  // mixed-block flag on every start, short and stop block.
  bool intensity = true;
  bool mixed = false;
  // With positions: every scale factor of the right channel is 7.
  bool allSeven = false;
};

// A joint-stereo stream with intensity stereo (or none) and nothing else: values of
// -1, 0 and 1 coded as quadruples with the fixed-length table, the left
// channel without scale factors. Above the right channel's last value its
// scale factors are intensity positions: without scale-factor bits all are
// 0, which at this length of 0 bits marks the bands as not intensity-coded,
// so only the top band (21 of long blocks, 12 of short ones), which has no
// position of its own, is. Long and short blocks take turns, with start and
// stop windows between them.
std::string MakeJointStream(const MadeStream& c, int frameCount) {
  const int* bands = c.shortBands;
  uint32_t seed = 12345;
  auto next = [&seed] {
    seed = seed * 1103515245u + 12345u;
    return (seed >> 16) & 0x7fff;
  };
  // 80 kbit/s: 261, 240 or 360 bytes.
  const int frameBytes = 72 * 80000 / c.rate;
  std::string stream;
  for (int frame = 0; frame < frameCount; frame++) {
    // Long blocks, a start window, short blocks, a stop window.
    const int blockType = frame % 20 == 9 ? 1 : frame % 20 >= 10 && frame % 20 < 19 ? 2 : frame % 20 == 19 ? 3 : 0;
    const bool isShort = blockType == 2;
    // Lines in coded order: for short blocks band by band, window by window.
    int values[2][576] = {};
    for (int i = 0; i < 576; i++)
      if (next() % 4 == 0) values[0][i] = next() % 2 ? 1 : -1;
    if (!isShort) {
      for (int i = 0; i < c.rightEndLong; i++)
        if (next() % 4 == 0) values[1][i] = next() % 2 ? 1 : -1;
      values[1][c.rightEndLong] = 1;
    } else {
      for (int band = 0; band <= c.rightEndShortBand; band++) {
        const int width = bands[band + 1] - bands[band];
        for (int w = 0; w < 3; w++)
          for (int i = 0; i < width; i++)
            if (next() % 4 == 0 || (band == c.rightEndShortBand && i == std::min(20, width - 1)))
              values[1][3 * bands[band] + w * width + i] = next() % 2 ? 1 : -1;
      }
    }
    BitWriter main;
    int part23[2];
    for (int ch = 0; ch < 2; ch++) {
      const size_t start = main.GetBits();
      // Right channel scale factors: 21 for long blocks (bands 0-20), 36
      // for short ones (bands 0-11, three windows each), 33 for mixed ones
      // (long bands 0-5, short bands 3-11), 3 bits each.
      if (ch == 1 && c.positions)
        for (int i = 0; i < (isShort ? (c.mixed ? 33 : 36) : 21); i++) main.Put(c.allSeven ? 7 : next() % 7, 3);
      int last = 576;
      while (last > 0 && values[ch][last - 1] == 0) last--;
      for (int q = 0; q < (last + 3) / 4; q++) {
        const int* v = values[ch] + 4 * q;
        for (int i = 0; i < 4; i++) main.Put(v[i] ? 0 : 1, 1);
        for (int i = 0; i < 4; i++)
          if (v[i]) main.Put(v[i] < 0 ? 1 : 0, 1);
      }
      part23[ch] = int(main.GetBits() - start);
    }
    BitWriter side;
    side.Put(0, 8);  // main data begin here
    side.Put(0, 2);
    for (int ch = 0; ch < 2; ch++) {
      side.Put(uint32_t(part23[ch]), 12);
      side.Put(0, 9);    // big_values
      side.Put(190, 8);  // global gain: 2^-5 per unit
      // scalefac_compress: none for the left side; for the right with
      // intensity stereo, its upper 8 bits give the lengths (129: 3, 3, 3
      // bits over 7, 7, 7 long or 12, 12, 12 short scale factors) and its
      // lowest the intensity scale; without, 303 gives 3, 3, 3, 3 bits over
      // 6, 5, 5, 5 long or 9, 9, 9, 9 short ones (as many bits).
      int compress = 0;
      if (ch == 1) compress = !c.positions ? c.intensityScale : c.intensity ? 129 << 1 | c.intensityScale : 303;
      side.Put(uint32_t(compress), 9);
      if (blockType != 0) {
        side.Put(1, 1);
        side.Put(uint32_t(blockType), 2);
        side.Put(c.mixed ? 1 : 0, 1);
        side.Put(0, 10 + 9);
      } else {
        side.Put(0, 1);
        side.Put(0, 15 + 4 + 3);
      }
      side.Put(0, 1);  // scalefac_scale
      side.Put(1, 1);  // count1 table B
    }
    // MPEG-2, no check, 80 kbit/s, joint stereo with intensity stereo only
    // or with neither intensity nor mid/side stereo.
    const char header[4] = {char(0xff), char(0xf3), char(0x90 | c.rateIndex << 2), char(c.intensity ? 0x50 : 0x40)};
    std::string bytes = std::string(header, 4) + side.GetBytes() + main.GetBytes();
    EXPECT_LE(bytes.size(), size_t(frameBytes));
    bytes.resize(size_t(frameBytes), '\0');
    stream += bytes;
  }
  return stream;
}

// Our decode of the made stream c against the reference's decode of the
// made stream as (c itself unless given); the files' paths begin with
// prefix.
void ExpectMadeStreamDecodesAs(const std::string& prefix, const MadeStream& c, const MadeStream* as = nullptr) {
  SCOPED_TRACE(c.name);
  const int frames = 40;
  const std::string path = prefix + c.name + ".mp3", referencePath = prefix + c.name + "_reference.mp3";
  WriteFile(path, MakeJointStream(c, frames));
  WriteFile(referencePath, MakeJointStream(as ? *as : c, frames));
  const std::vector<float> reference = ReferenceDecode(referencePath);
  ASSERT_EQ(reference.size(), size_t(frames * 576 * 2));
  LSoundSource source = LMP3FileOpen(path.c_str());
  ASSERT_EQ(source->GetError(), 0);
  ASSERT_EQ(source->GetSampleRate(), c.rate);
  ASSERT_EQ(source->GetChannels(), 2);
  EXPECT_EQ(source->GetLength(), frames * 576);
  const std::vector<float> ours = ReadAll(source, frames * 576 - 529);
  const std::vector<float> expected(reference.begin() + 529 * 2, reference.end());
  EXPECT_GE(SNR(expected, ours.data(), ours.size()), 90.0);
}

// Intensity stereo at the lower rates, over long, start, short and stop
// blocks: the top band alone (it takes the band below's position only when
// that band is intensity-coded too, position 0 otherwise, here giving both
// sides the left's values), and positions over most of the spectrum with
// either intensity scale.
TEST_F(MP3FileTest, IntensityStereoAtLowRates) {
  const MadeStream cases[] = {
      {"top_band_22050", 0, 22050, kShortBands22050, 500, 11, false, 0},
      {"top_band_24000", 1, 24000, kShortBands24000, 500, 11, false, 0},
      {"top_band_16000", 2, 16000, kShortBands16000, 500, 11, false, 1},
      {"positions_22050", 0, 22050, kShortBands22050, 150, 5, true, 0},
      {"positions_24000", 1, 24000, kShortBands24000, 100, 4, true, 1},
      {"positions_16000", 2, 16000, kShortBands16000, 200, 6, true, 0},
  };
  for (const MadeStream& c : cases) ExpectMadeStreamDecodesAs(Path(""), c);
}

// The mixed-block flag on start and stop windows as well as on the short
// blocks between them: the two lowest subbands take the normal window, the
// others the block type's own, and the frames after carry that overlap on.
TEST_F(MP3FileTest, MixedFlagOnStartAndStopWindowsAtLowRates) {
  const MadeStream cases[] = {
      {"mixed_22050", 0, 22050, kShortBands22050, 560, 12, false, 0, false, true},
      {"mixed_16000", 2, 16000, kShortBands16000, 400, 10, false, 0, false, true},
      {"mixed_intensity_24000", 1, 24000, kShortBands24000, 150, 7, true, 1, true, true},
  };
  for (const MadeStream& c : cases) ExpectMadeStreamDecodesAs(Path(""), c);
}

// At the lower rates the largest value of a position's length (7 of 3 bits)
// marks a band as not intensity-coded: a stream whose right channel holds 7
// in every band, the top band's borrowed one too, decodes as the same stream
// without intensity stereo. (ffmpeg's decoder takes 7 for a position there,
// which the conformance streams of the standard do not.)
TEST_F(MP3FileTest, LargestIntensityPositionMeansNotIntensityCoded) {
  const MadeStream cases[] = {
      {"seven_22050", 0, 22050, kShortBands22050, 150, 5, true, 0, true, false, true},
      {"seven_mixed_24000", 1, 24000, kShortBands24000, 300, 8, true, 1, true, true, true},
  };
  for (const MadeStream& c : cases) {
    MadeStream plain = c;
    plain.intensity = false;
    ExpectMadeStreamDecodesAs(Path(""), c, &plain);
  }
}

}  // namespace
