// Creative Voice files: sox's files decode as sox decodes them; hand-made
// block lists show rates, silences, repeats, the ADPCM codecs and limits.
#include "codecs/audio/voc_file.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "codecs/audio/audio_test_support.h"
#include "codecs/audio/sox_test_support.h"

using movra_testing::ReadCommand;
using movra_testing::WriteFile;

namespace {

using VocFileTest = AudioFileTest;

TEST_F(VocFileTest, ReadsSoxFiles) {
  struct Case {
    const char* options;
    int rate, channels;
    float scale, tolerance;
  };
  const Case cases[] = {
      {"-e unsigned -b 8", 8000, 1, 127 * 256, 127},
      {"-e unsigned -b 8", 11025, 2, 127 * 256, 127},
      {"-e signed -b 16", 22050, 1, 32767, 0},
      {"-e signed -b 16", 8000, 2, 32767, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.options) + " " + std::to_string(c.channels));
    const std::string path = Path("sox.voc");
    ReadCommand("sox -n -r " + std::to_string(c.rate) + " -c " + std::to_string(c.channels) + " " + c.options + " " +
                path + " synth 0.2 sine 300 sine 500 vol 0.7");
    LSoundSource source;
    OpenCreativeVoiceFile(source, path.c_str());
    ASSERT_EQ(source->GetError(), 0);
    const int64_t frames = source->GetLength();
    EXPECT_EQ(source->GetChannels(), c.channels);
    // sox's 8-bit VOC rate is rounded through the time constant.
    EXPECT_NEAR(source->GetSampleRate(), c.rate, c.rate / 100);
    EXPECT_LE(WorstDifference(ReadFrames(source, frames), SoxSamples16(path), c.scale), c.tolerance);
    source->SetPosition(frames / 2);
    std::vector<float> half(size_t(frames - frames / 2) * c.channels);
    source->Read(half.data(), frames - frames / 2);
    const std::vector<int16_t> all = SoxSamples16(path);
    EXPECT_NEAR(half[0] * c.scale, all[size_t(frames / 2) * c.channels], c.tolerance);
  }
}

std::string Block(int type, const std::string& body) {
  std::string b(1, char(type));
  const size_t n = body.size();
  b += char(n & 255);
  b += char((n >> 8) & 255);
  b += char((n >> 16) & 255);
  return b + body;
}

std::string Voc(const std::string& blocks) {
  return std::string("Creative Voice File\x1A\x1A\x00\x0A\x01\x29\x11", 26) + blocks + std::string(1, '\0');
}

std::string Bytes(std::initializer_list<int> v) {
  std::string s;
  for (int x : v) s += char(x);
  return s;
}

struct Opened {
  uchar error;
  int rate, channels;
  int64_t length;
  std::vector<float> samples;
};

Opened Open(const std::string& path, const std::string& bytes, int64_t read = 0) {
  WriteFile(path, bytes);
  LSoundSource source;
  OpenCreativeVoiceFile(source, path.c_str());
  Opened o{source->GetError(), source->GetSampleRate(), source->GetChannels(), source->GetLength(), {}};
  o.samples.resize(size_t(read * source->GetChannels()));
  source->Read(o.samples.data(), read);
  return o;
}

TEST_F(VocFileTest, BlockLists) {
  const std::string path = Path("hand.voc");
  // Time constant 156: 10000 Hz.
  Opened o = Open(path, Voc(Block(1, Bytes({156, 0, 128, 255, 0}))), 4);
  EXPECT_EQ(o.error, 0);
  EXPECT_EQ(o.rate, 10000);
  EXPECT_EQ(o.length, 3);
  EXPECT_EQ(o.samples, (std::vector<float>{0.0f, 1.0f, -128.0f / 127, 0.0f}));

  // An extended block decides rate, codec and channels for the sound block
  // after it: 65536 - 256000000 / (2 x 16000) = 57536.
  o = Open(path, Voc(Block(8, Bytes({57536 & 255, 57536 >> 8, 0, 1})) + Block(1, Bytes({100, 7, 1, 2, 3, 4}))));
  EXPECT_EQ(o.error, 0);
  EXPECT_EQ(o.rate, 16000);
  EXPECT_EQ(o.channels, 2);
  EXPECT_EQ(o.length, 2);

  // Silence of length field 999 after a sound, each repeated twice more,
  // and a sound after the loop.
  o = Open(path,
           Voc(Block(6, Bytes({2, 0})) + Block(1, Bytes({156, 0, 200, 200})) +
               Block(3, Bytes({999 & 255, 999 >> 8, 156})) + Block(7, "") + Block(2, Bytes({50}))),
           3 * 2 + 3 * 1000 + 1 + 2);
  EXPECT_EQ(o.error, 0);
  EXPECT_EQ(o.length, 3 * 2 + 3 * 1000 + 1);
  // Each block of the loop is played three times before the next.
  for (size_t i : {0, 1, 4, 5}) EXPECT_EQ(o.samples[i], 72.0f / 127) << i;
  for (size_t i : {6, 1005, 3005, 3007}) EXPECT_EQ(o.samples[i], 0.0f) << i;
  EXPECT_EQ(o.samples[3006], -78.0f / 127);

  // A 3-bit ADPCM block of 100 bytes: 298 samples.
  o = Open(path, Voc(Block(1, Bytes({156, 2}) + std::string(100, '\x55'))));
  EXPECT_EQ(o.length, 298);

  struct Fault {
    const char* name;
    std::string bytes;
    int error;
  };
  std::string many49, many50;
  for (int i = 0; i < 49; i++) many49 += Block(1, Bytes({156, 0, 1, 2}));
  many50 = many49 + Block(2, Bytes({1}));
  const Fault faults[] = {
      {"49 blocks", Voc(many49), 0},
      {"50 blocks", Voc(many50), kVocErrorTooManyBlocks},
      {"recorder file", std::string("RIFF..") + "_VOC_File" + std::string(20, '\0'), LSoundErrorUnsupported},
      {"no sound", Voc(Block(5, "text")), LSoundErrorFormat},
      {"short", "Creative Voice", LSoundErrorFormat},
      {"signature", Voc(Block(1, Bytes({156, 0, 1}))).replace(0, 8, "Creation"), LSoundErrorFormat},
      {"no channels", Voc(Block(9, Bytes({0x40, 0x1F, 0, 0, 16, 0, 4, 0, 0, 0, 0, 0, 1, 2}))), LSoundErrorFormat},
  };
  for (const Fault& f : faults) {
    SCOPED_TRACE(f.name);
    EXPECT_EQ(Open(path, f.bytes).error, f.error);
  }
  LSoundSource missing;
  OpenCreativeVoiceFile(missing, Path("missing.voc").c_str());
  EXPECT_EQ(missing->GetError(), LSoundErrorOpen);
}

// The ADPCM codecs from a reference byte: each step follows the codec's
// rule for the predictor and its shift.
TEST_F(VocFileTest, AdpcmCodecs) {
  const std::string path = Path("adpcm.voc");
  auto value = [](int predictor) { return float((predictor - 128) * 4096) / 524287.0f; };
  // 4 bits: reference 128; +7 << 0 = 135 (step 1); -1 << 1 = 133; +0 (step 0).
  Opened o = Open(path, Voc(Block(1, Bytes({156, 1, 128, 0x79, 0x00}))), 5);
  ASSERT_EQ(o.error, 0);
  EXPECT_EQ(o.length, 5);
  EXPECT_EQ(o.samples, (std::vector<float>{value(128), value(135), value(133), value(133), value(133)}));
  // 2 bits: fields 01 (+1 << 2), 01 (+1 << 3), 11 (-1 << 4), 00 (step down).
  o = Open(path, Voc(Block(1, Bytes({156, 3, 100, 0x5C}))), 4);
  EXPECT_EQ(o.samples, (std::vector<float>{value(100), value(104), value(112), value(96)}));
  // 3 bits: 0 01 0 00 1 1 = 0x23: +1 << 0 (clamped at 255), +0, -1 << 0.
  o = Open(path, Voc(Block(1, Bytes({156, 2, 254, 0x23}))), 4);
  EXPECT_EQ(o.samples, (std::vector<float>{value(254), value(255), value(255), value(254)}));

  // The 16-bit reference codec by the value real files carry (0x0200); the
  // neighbouring value 0x2000 is a codec we do not know: silence.
  const std::string adpcm16 =
      Bytes({0x40, 0x1F, 0, 0, 16, 1, 0x00, 0x02, 0, 0, 0, 0}) + Bytes({0x00, 0x10, 0x77, 0x77});
  o = Open(path, Voc(Block(9, adpcm16)), 4);
  ASSERT_EQ(o.error, 0);
  EXPECT_EQ(o.length, 5);
  // Reference 4096; the first nibble 7 with step 0 adds nothing, then the
  // step is at least 511: 15 x 511 / 8 = 958 added to 4064 x 254 / 256.
  EXPECT_EQ(o.samples[0], float(4096 * 16) / 524287.0f);
  EXPECT_EQ(o.samples[1], float(4064 * 16) / 524287.0f);
  EXPECT_EQ(o.samples[2], float((4032 + 958) * 16) / 524287.0f);
  std::string other = adpcm16;
  other[6] = 0x00;
  other[7] = 0x20;
  o = Open(path, Voc(Block(9, other)), 4);
  EXPECT_EQ(o.samples, std::vector<float>(4, 0.0f));
}

// sox writes no G.711 VOC: its raw G.711 bytes in a new-format block.
TEST_F(VocFileTest, G711Blocks) {
  for (int codec : {6, 7}) {
    SCOPED_TRACE(codec);
    const std::string type = std::string("-t raw -r 8000 -c 2 ") + (codec == 6 ? "-e a-law" : "-e u-law");
    const std::string raw = Path("g711.raw");
    ReadCommand("sox -n " + type + " " + raw + " synth 0.1 sine 300 sine 500 vol 0.7");
    const std::string bytes = movra_testing::ReadFile(raw);
    ASSERT_EQ(bytes.size(), 1600u);
    const std::string path = Path("g711.voc");
    Opened o = Open(path, Voc(Block(9, Bytes({0x40, 0x1F, 0, 0, 8, 2, codec, 0, 0, 0, 0, 0}) + bytes)), 800);
    ASSERT_EQ(o.error, 0);
    EXPECT_EQ(o.length, 800);
    EXPECT_EQ(o.rate, 8000);
    EXPECT_LE(WorstDifference(o.samples, SoxSamples16(raw, type), 32256), 0.5f);
  }
}

}  // namespace
