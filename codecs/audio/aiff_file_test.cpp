// AIFF and AIFC: our files as sox reads them, sox's files as we read them,
// and the header faults a reader must refuse.
#include "codecs/audio/aiff_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cmath>
#include <string>
#include <vector>

#include "codecs/audio/audio_test_support.h"
#include "codecs/audio/byte_order.h"
#include "codecs/audio/sox_test_support.h"

using movra_testing::ReadCommand;
using movra_testing::ReadFile;
using movra_testing::WriteFile;

namespace {

using AiffFileTest = AudioFileTest;

// One format to write, what sox should report of it, and how far the samples may stray. For 8 bits
// the scale is 127 x 256: a stored 64 reads as 64/127 and becomes 16384, which is 64 x 256.
struct WriteCase {
  bool aifc;
  int sampleSize, format, channels;
  const char* soxEncoding;  // empty: sox has no G.711 AIFC, ffmpeg checks the file
  float scale;              // our float x scale = sox's 16-bit sample
  float tolerance;          // against sox, in 16-bit steps
  float accuracy;           // of our reading against what was written
};

// Each file is checked three ways: the tool must agree with the header, our decoding must match
// the tool's, and our decoding must come back to the tone that was written. A byte-order mistake
// made alike in our writer and reader would pass the last check but not the second.
TEST_F(AiffFileTest, WrittenFilesAreReadBySoxAndByUs) {
  const WriteCase cases[] = {
      {false, 8, 0, 1, "Signed Integer PCM", 127 * 256, 0, 1.0f / 120},
      {false, 16, 0, 2, "Signed Integer PCM", 32767, 0, 1.0f / 30000},
      {false, 24, 0, 1, "Signed Integer PCM", 32768, 1, 1e-6f},
      {false, 32, 0, 2, "Signed Integer PCM", 32768, 1, 1e-6f},
      {true, 16, 0, 1, "Signed Integer PCM", 32767, 0, 1.0f / 30000},
      {true, 16, 1, 2, "Signed Integer PCM", 32767, 0, 1.0f / 30000},
      {false, 32, 2, 1, "Floating Point PCM", 32768, 1, 0},
      {true, 64, 2, 2, "Floating Point PCM", 32768, 1, 0},
      {true, 16, 4, 1, "", 32256, 0.5f, 0.02f},
      {false, 16, 5, 2, "", 32256, 0.5f, 0.02f},
  };
  // An odd count, so that one-byte mono samples give an odd data size.
  const int64_t frames = 3001;
  for (const WriteCase& c : cases) {
    SCOPED_TRACE(std::to_string(c.aifc) + "/" + std::to_string(c.sampleSize) + "/" + std::to_string(c.format));
    const std::string path = Path(c.aifc ? "out.aifc" : "out.aiff");
    const std::vector<float> tone = TestTone(frames, c.channels);
    {
      // The sink has a block of its own so that it is destroyed before the tools and our reader
      // open the file.
      LSoundSink sink = c.aifc
                            ? CreateAIFCSoundFileSink(path.c_str(), 22050, uchar(c.channels), c.sampleSize, c.format)
                            : CreateAIFFSoundFileSink(path.c_str(), 22050, uchar(c.channels), c.sampleSize, c.format);
      ASSERT_FALSE(sink->IsRefusing());
      // Two writes of different lengths; the second has to continue where the first stopped.
      sink->Write(tone.data(), 1000);
      sink->Write(tone.data() + 1000 * c.channels, frames - 1000);
    }
    const bool sox = *c.soxEncoding != 0;
    if (sox) {
      EXPECT_EQ(SoxInfo("-s", path), std::to_string(frames));
      EXPECT_EQ(SoxInfo("-r", path), "22050");
      EXPECT_EQ(SoxInfo("-c", path), std::to_string(c.channels));
      EXPECT_EQ(SoxInfo("-e", path), c.soxEncoding);
    } else {
      // Only formats 4 and 5 of the table reach this branch.
      const char* codec = c.format == 4 ? "pcm_alaw" : "pcm_mulaw";
      EXPECT_EQ(FfprobeAudio(path), std::string(codec) + ",22050," + std::to_string(c.channels));
    }

    LSoundSource source = OpenAIFFSoundFile(path.c_str());
    ASSERT_EQ(source->GetError(), 0);
    EXPECT_EQ(source->GetSampleRate(), 22050);
    EXPECT_EQ(source->GetLength(), frames);
    const std::vector<float> back = ReadFrames(source, frames);
    EXPECT_LE(WorstDifference(back, sox ? SoxSamples16(path) : FfmpegSamples16(path), c.scale), c.tolerance);
    // The 16-bit bound of 1/30000 is a little wider than one step of 1/32767. Float files have an
    // accuracy of 0, so their values must come back exactly.
    float worst = 0;
    for (size_t i = 0; i < back.size(); i++) worst = std::max(worst, std::fabs(back[i] - tone[i]));
    EXPECT_LE(worst, c.accuracy);
  }
}

// Pins the size fields themselves, which a tolerant reader might not complain about: one AIFF
// header, and one AIFC header whose length depends on the compression name.
TEST_F(AiffFileTest, HeaderSizesAndCounts) {
  const std::string aiff = Path("mono.aif");
  {
    std::vector<float> silence(1000, 0.25f);
    LSoundSink sink = CreateAIFFSoundFileSink(aiff.c_str(), 44100, 1, 16, 0);
    sink->Write(silence.data(), 1000);
  }
  const std::string a = ReadFile(aiff);
  // 54 header bytes and 1000 frames of 2 bytes. The form size leaves out 8 of them, giving 2046,
  // and the sound size is the 2000 data bytes plus 8.
  ASSERT_EQ(a.size(), 2054u);
  const auto* p = reinterpret_cast<const uint8_t*>(a.data());
  EXPECT_EQ(LLoad32BE(p + 4), 2046u);
  EXPECT_EQ(LLoad32BE(p + 22), 1000u);
  EXPECT_EQ(LLoad32BE(p + 42), 2008u);
  // 44100 has its top bit at 15: the exponent is 0x4000 + 15 - 1, and the mantissa 44100 shifted
  // left by 16. The field lies at 28, 8 bytes into the common chunk's body at 20.
  const uint8_t rate44100[10] = {0x40, 0x0E, 0xAC, 0x44, 0, 0, 0, 0, 0, 0};
  EXPECT_EQ(memcmp(p + 28, rate44100, 10), 0);

  const std::string ulaw = Path("three.aifc");
  {
    std::vector<float> three(3, -0.5f);
    LSoundSink sink = CreateAIFCSoundFileSink(ulaw.c_str(), 8000, 1, 16, 5);
    sink->Write(three.data(), 3);
  }
  const std::string u = ReadFile(ulaw);
  // The name "uLaw 2:1" takes 10 bytes: its length, 8 characters and a pad. The header is then 54
  // + 10 + 16 = 80 bytes, with 3 data bytes after it.
  ASSERT_EQ(u.size(), 83u);
  p = reinterpret_cast<const uint8_t*>(u.data());
  EXPECT_EQ(LLoad32BE(p + 4), 75u);
  // The sound size sits 12 bytes before the end of the 80-byte header and counts 3 data bytes plus
  // 8.
  EXPECT_EQ(LLoad32BE(p + 80 - 12), 11u);
  EXPECT_EQ(u.substr(50, 4), "ulaw");
}

// 2 is the lowest rate that survives the trip: 1 would be stored with exponent 0x3FFF, which reads
// back as 0.
TEST_F(AiffFileTest, RatesThroughTheExtendedNumber) {
  for (uint32_t rate : {2u, 8000u, 11025u, 44100u, 48000u, 96000u, 192000u, 1000000u}) {
    uint8_t e[10];
    LAiffRateToExtended(rate, e);
    EXPECT_EQ(LAiffExtendedToRate(e), int(rate));
  }
}

// Files of other writers (sox, and ffmpeg for the AIFC forms sox does not
// write), compared sample by sample with the tools' decoding.
TEST_F(AiffFileTest, ReadsFilesOfOtherWriters) {
  struct Case {
    const char* name;
    const char* options;  // of sox, or "ffmpeg:" and the codec
    int channels;
    const char* compression;
    float scale, tolerance;
    // 0.2 seconds at 11025 Hz. The IMA case rounds this up to 35 blocks of 64 frames, 2240.
    int64_t frames = 2205;
  };
  const Case cases[] = {
      {"plain.aiff", "-b 16", 2, "", 32767, 0},
      {"b24.aiff", "-b 24", 1, "", 32768, 1},
      {"comment.aiff", "-b 8 --comment 'some words'", 1, "", 127 * 256, 0},
      {"none.aifc", "-b 16", 1, "NONE", 32767, 0},
      {"fl32.aifc", "-e floating-point -b 32", 1, "fl32", 32768, 1},
      {"sowt.aifc", "ffmpeg:pcm_s16le", 2, "sowt", 32767, 0},
      {"fl32ff.aifc", "ffmpeg:pcm_f32be", 1, "fl32", 32768, 1},
      {"ulaw.aifc", "ffmpeg:pcm_mulaw", 2, "ulaw", 32256, 0.5f},
      {"alaw.aifc", "ffmpeg:pcm_alaw", 1, "alaw", 32256, 0.5f},
      // IMA 4:1 goes through the system audio file reader: whole blocks of 64.
      {"ima4.aifc", "ffmpeg:adpcm_ima_qt", 2, "ima4", 32768, 1, 2240},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = Path(c.name);
    const std::string options = c.options;
    // The prefix picks the tool; its 7 characters are cut off below to leave the codec name.
    const bool ffmpeg = options.rfind("ffmpeg:", 0) == 0;
    if (ffmpeg) {
      ReadCommand("ffmpeg -v error -y -f lavfi -i sine=f=300:d=0.2:r=11025 -ac " + std::to_string(c.channels) +
                  " -c:a " + options.substr(7) + " " + path);
    } else {
      ReadCommand("sox -n -r 11025 -c " + std::to_string(c.channels) + " " + options + " " + path +
                  " synth 0.2 sine 300 sine 500 vol 0.7");
    }
    // Confirms that the tool wrote the compression type the case is about before our reader is
    // judged on it.
    EXPECT_NE(ReadFile(path).find(c.compression), std::string::npos);
    LSoundSource source = OpenAIFFSoundFile(path.c_str());
    ASSERT_EQ(source->GetError(), 0);
    EXPECT_EQ(source->GetSampleRate(), 11025);
    EXPECT_EQ(source->GetChannels(), c.channels);
    const int64_t frames = source->GetLength();
    EXPECT_EQ(frames, c.frames);
    const std::vector<int16_t> reference = ffmpeg ? FfmpegSamples16(path) : SoxSamples16(path);
    EXPECT_LE(WorstDifference(ReadFrames(source, frames), reference, c.scale), c.tolerance);
  }
}

// The stored size leaves out the pad byte, as FindAIFFChunk expects: a body of 23 bytes states 23
// and takes 24.
std::string Chunk(const char* id, const std::string& body) {
  std::string s(id, 4);
  uint8_t size[4];
  LStore32BE(size, uint32_t(body.size()));
  s.append(reinterpret_cast<char*>(size), 4);
  s += body;
  if (body.size() & 1) s.push_back('\0');
  return s;
}

// A form is itself a chunk whose body starts with the four characters of its type.
std::string Form(const char* type, const std::string& chunks) { return Chunk("FORM", std::string(type, 4) + chunks); }

// 18 bytes: mono, 4 frames, 16 bits, 8000 Hz.
std::string Common(const char* compression = nullptr, size_t extra = 0) {
  // Only the first 8 bytes are set here; the rate fills the other ten.
  uint8_t c[18] = {0, 1, 0, 0, 0, 4, 0, 16};
  LAiffRateToExtended(8000, c + 8);
  std::string s(reinterpret_cast<char*>(c), 18);
  // The type and a zero byte for an empty name make 23 bytes. That size is odd, so the "sowt" case
  // also depends on the reader skipping the pad byte before it looks for SSND.
  if (compression) s += std::string(compression, 4) + std::string("\0", 1);
  s += std::string(extra, '\0');
  return s;
}

// Eight bytes that complete the sound data header, then 16384, -16384, 1 and 32767 in big-endian
// order. The explicit lengths are needed because the text contains zero bytes.
const std::string kSamples = std::string(8, '\0') + std::string("\x40\x00\xC0\x00\x00\x01\x7F\xFF", 8);

// Error 3 stands for a broken structure, found by ReadAIFFHeader; error 7 for an intact header
// whose encoding is not supported. "comm too big" states 300 bytes against a buffer of 282, and
// "odd size" turns the sample size from 16 into 12 bits.
TEST_F(AiffFileTest, HeaderFaults) {
  struct Case {
    const char* name;
    std::string bytes;
    int error;
    int64_t frames;
  };
  // A chunk ahead of COMM with a size of 0x80000000, which the walk refuses to skip.
  const std::string huge = std::string("JUNK\x80\0\0\0", 8);
  const Case cases[] = {
      {"good", Form("AIFF", Chunk("COMM", Common()) + Chunk("SSND", kSamples)), 0, 4},
      // A longer AIFF common chunk is read from its first 18 bytes, and the
      // walk goes on right after them.
      {"long comm", Form("AIFF", Chunk("COMM", Common(nullptr, 2)).substr(0, 26) + Chunk("SSND", kSamples)), 0, 4},
      {"comm too big", Form("AIFC", Chunk("COMM", Common("NONE", 300 - 23))) + Chunk("SSND", kSamples), 3, 0},
      {"top bit size", Form("AIFF", huge + Chunk("COMM", Common()) + Chunk("SSND", kSamples)), 3, 0},
      {"no sound", Form("AIFF", Chunk("COMM", Common())), 3, 0},
      {"not a form", "RIFF" + std::string(40, '\0'), 3, 0},
      {"short", "FORM", 3, 0},
      {"unknown compression", Form("AIFC", Chunk("COMM", Common("ABCD")) + Chunk("SSND", kSamples)), 7, 0},
      {"odd size", Form("AIFF", Chunk("COMM", Common().replace(7, 1, "\x0C", 1)) + Chunk("SSND", kSamples)), 7, 0},
      {"sowt", Form("AIFC", Chunk("COMM", Common("sowt")) + Chunk("SSND", kSamples)), 0, 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = Path("case.aif");
    WriteFile(path, c.bytes);
    // A refused file still yields a source, one that reports the error and a length of 0.
    LSoundSource source = OpenAIFFSoundFile(path.c_str());
    EXPECT_EQ(source->GetError(), c.error);
    EXPECT_EQ(source->GetLength(), c.frames);
  }
  LSoundSource missing = OpenAIFFSoundFile(Path("none.aif").c_str());
  EXPECT_EQ(missing->GetError(), LSoundErrorOpen);

  // The loop checks only errors and lengths; here the first case is read again for its sample
  // values, and with them the byte order.
  WriteFile(Path("be.aif"), cases[0].bytes);
  LSoundSource good = OpenAIFFSoundFile(Path("be.aif").c_str());
  float s[4];
  good->Read(s, 4);
  EXPECT_FLOAT_EQ(s[0], 16384.0f / 32767);
  EXPECT_FLOAT_EQ(s[1], -16384.0f / 32767);
  EXPECT_FLOAT_EQ(s[3], 1.0f);
}

// 12 and 64 bits have no integer encoding and 16 bits no float one. Format 3 is refused although
// the table has that entry, and 6 and 7 lie past its end.
TEST_F(AiffFileTest, UnsupportedWriterFormatsRefuse) {
  const int refused[][2] = {{12, 0}, {64, 0}, {16, 2}, {16, 3}, {16, 6}, {16, 7}};
  for (const auto& r : refused) {
    EXPECT_TRUE(CreateAIFFSoundFileSink(Path("x.aif").c_str(), 8000, 1, r[0], r[1])->IsRefusing());
    EXPECT_TRUE(CreateAIFCSoundFileSink(Path("x.aifc").c_str(), 8000, 1, r[0], r[1])->IsRefusing());
  }
  // Here the format is valid, but the folder does not exist, so the file cannot be created.
  EXPECT_TRUE(CreateAIFFSoundFileSink((m_folder + "/missing/x.aif").c_str(), 8000, 1, 16, 0)->IsRefusing());
}

}  // namespace
