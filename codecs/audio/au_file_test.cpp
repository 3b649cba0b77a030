// AU files: our files as sox reads them, sox's files as we read them, and
// hand-made block files and damaged headers.
#include "codecs/audio/au_file.h"

#include <gtest/gtest.h>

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

using AuFileTest = AudioFileTest;

// Each file is checked twice: the samples we read back against those sox decodes, which tests the
// reader, and then against the original tone, which bounds what the encoding may lose.
TEST_F(AuFileTest, WrittenFilesAreReadBySoxAndByUs) {
  struct Case {
    int codec;
    const char* soxEncoding;
    int rate, channels;
    float scale, tolerance, accuracy;
  };
  // The scale brings our floats to sox's 16-bit range: the 8-bit peak 127 corresponds to 127 * 256
  // = 32512 there. Linear encodings must match sox exactly, the two companded ones within half a
  // step. The accuracy is a little wider than one quantisation step, 1/120 against 1/127 for 8-bit
  // samples.
  const Case cases[] = {
      {0, "Signed Integer PCM", 8000, 1, 32767, 0, 1.0f / 30000},
      {1, "Signed Integer PCM", 11025, 2, 127 * 256, 0, 1.0f / 120},
      {2, "A-law", 8000, 2, 32256, 0.5f, 0.02f},
      {3, "u-law", 16000, 1, 32256, 0.5f, 0.02f},
      {9, "Signed Integer PCM", 44100, 2, 32767, 0, 1.0f / 30000},
  };
  const int64_t frames = 2001;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.codec);
    const std::string path = Path("out.au");
    // Uses the channel count the file will really have, so for codec 9 the tone is stereo although
    // mono is asked for below.
    const std::vector<float> tone = TestTone(frames, c.channels);
    {
      LSoundSink sink;
      // Codec 9 is not in the table: 16-bit stereo 44100 Hz whatever is asked.
      CreateAuSoundFileSink(sink, path.c_str(), {c.codec, c.codec == 9 ? 8000 : c.rate, c.codec == 9 ? 1 : c.channels});
      ASSERT_FALSE(sink->IsRefusing());
      sink->Write(tone.data(), frames);
    }
    // The sink is gone by now, so the header holds the final size. For 8-bit stereo, 4002 bytes
    // must come out as 2001 frames.
    EXPECT_EQ(SoxInfo("-s", path), std::to_string(frames));
    EXPECT_EQ(SoxInfo("-r", path), std::to_string(c.rate));
    EXPECT_EQ(SoxInfo("-c", path), std::to_string(c.channels));
    EXPECT_EQ(SoxInfo("-e", path), c.soxEncoding);
    LSoundSource source;
    OpenAuSoundFile(source, path.c_str());
    ASSERT_EQ(source->GetError(), 0);
    EXPECT_EQ(source->GetLength(), frames);
    const std::vector<float> back = ReadFrames(source, frames);
    EXPECT_LE(WorstDifference(back, SoxSamples16(path), c.scale), c.tolerance);
    float worst = 0;
    for (size_t i = 0; i < back.size(); i++) worst = std::max(worst, std::fabs(back[i] - tone[i]));
    EXPECT_LE(worst, c.accuracy);
  }
}

// Follows the size field through the life of a sink: unknown while it is open, the byte count of
// the samples once it is destroyed.
TEST_F(AuFileTest, EightBitWriterRoundsAndFinalSize) {
  const std::string path = Path("eight.au");
  {
    LSoundSink sink;
    CreateAuSoundFileSink(sink, path.c_str(), {1, 8000, 1});
    const float s[3] = {1.0f, -0.5f, 0.0f};
    sink->Write(s, 3);
    // While the file is open its size is unknown.
    EXPECT_EQ(LLoad32BE(reinterpret_cast<const uint8_t*>(ReadFile(path).data()) + 8), 0xFFFFFFFFu);
  }
  const std::string bytes = ReadFile(path);
  // 24 bytes of header and three one-byte samples, with no padding after the odd count.
  ASSERT_EQ(bytes.size(), 27u);
  EXPECT_EQ(LLoad32BE(reinterpret_cast<const uint8_t*>(bytes.data()) + 8), 3u);
  // The samples start at byte 24 and are signed, so full scale is 127 and silence would be 0.
  EXPECT_EQ(int8_t(bytes[24]), 127);
  EXPECT_EQ(int8_t(bytes[25]), -64);
}

// The opposite direction: sox writes and we read. The case with a comment moves the samples
// further back, so it passes only if the reader follows the data offset in the header.
TEST_F(AuFileTest, ReadsSoxFiles) {
  struct Case {
    const char* options;
    int channels;
    float scale, tolerance;
  };
  const Case cases[] = {{"-b 16", 2, 32767, 0},
                        {"-e signed -b 8", 1, 127 * 256, 0},
                        {"-e u-law", 1, 32256, 0.5f},
                        {"-e a-law", 2, 32256, 0.5f},
                        {"-b 16 --comment 'a longer annotation'", 1, 32767, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.options);
    const std::string path = Path("sox.au");
    ReadCommand("sox -n -r 8000 -c " + std::to_string(c.channels) + " " + c.options + " " + path +
                " synth 0.25 sine 300 sine 700 vol 0.7");
    LSoundSource source;
    OpenAuSoundFile(source, path.c_str());
    ASSERT_EQ(source->GetError(), 0);
    // 0.25 s at 8000 Hz, counted in frames whatever the number of channels.
    EXPECT_EQ(source->GetLength(), 2000);
    EXPECT_EQ(source->GetChannels(), c.channels);
    EXPECT_LE(WorstDifference(ReadFrames(source, 2000), SoxSamples16(path), c.scale), c.tolerance);
  }
}

// Builds the 24 header bytes. Only the five numbers follow the byte order; the magic word is
// copied as given, so a test can combine either word with either order.
std::string Header(bool little, const char* magic, uint32_t offset, uint32_t size, uint32_t encoding, uint32_t rate,
                   uint32_t channels) {
  std::string h(magic, 4);
  for (uint32_t v : {offset, size, encoding, rate, channels}) {
    uint8_t b[4];
    LStore32BE(b, v);
    // Reversing the four bytes turns big-endian into little-endian: 44 goes from 00 00 00 2C to 2C
    // 00 00 00.
    if (little) std::swap(b[0], b[3]), std::swap(b[1], b[2]);
    h.append(reinterpret_cast<char*>(b), 4);
  }
  return h;
}

TEST_F(AuFileTest, HandMadeFiles) {
  const std::string block = "AudacityBlockFile112";
  // The explicit lengths keep the zero bytes, at which a plain string literal would end.
  const std::string le16 = std::string("\x00\x40\x00\xC0\xFF\x7F", 6);
  const std::string le24 = std::string("\x00\x00\x40\x00\x00\xC0", 6);
  const std::string f32 = std::string("\x00\x00\x00\x3F\x00\x00\x80\xBF", 8);
  struct Case {
    const char* name;
    std::string bytes;
    int error;
    int64_t frames;
    std::vector<float> first;
  };
  // Offset 44 is the header plus the 20-byte signature, 32 the header plus 8 bytes of annotation.
  // With the size unknown, "block 24" must get its 2 frames from the 6 bytes present. Error 5
  // marks a code that the chosen table lacks: 1 is only in the standard table, 6 only in the block
  // table, and a little-endian 3 read big-endian is 0x03000000. Error 3 marks a bad magic word, a
  // header cut short or a channel count of 0.
  const Case cases[] = {
      // A standard file with 8 bytes of annotation.
      {"annotated",
       Header(false, ".snd", 32, 4, 3, 8000, 1) + "notes..." + std::string("\x40\x00\xC0\x00", 4),
       0,
       2,
       {16384.0f / 32767, -16384.0f / 32767}},
      {"block 16",
       Header(true, "dns.", 44, 6, 3, 44100, 1) + block + le16,
       0,
       3,
       {16384.0f / 32767, -16384.0f / 32767, 1.0f}},
      {"block 24", Header(true, "dns.", 44, 0xFFFFFFFF, 4, 44100, 1) + block + le24, 0, 2, {0.5f, -0.5f}},
      {"block float", Header(true, "dns.", 44, 8, 6, 44100, 2) + block + f32, 0, 1, {0.5f, -1.0f}},
      // Without the signature a little-endian header is read big-endian.
      {"no signature", Header(true, "dns.", 24, 6, 3, 44100, 1) + le16, 5, 0, {}},
      {"block mu-law", Header(true, "dns.", 44, 6, 1, 8000, 1) + block + le16, 5, 0, {}},
      {"float standard", Header(false, ".snd", 24, 4, 6, 8000, 1) + "abcd", 5, 0, {}},
      {"bad magic", Header(false, "RIFF", 24, 4, 3, 8000, 1) + "abcd", 3, 0, {}},
      {"short", ".snd" + std::string(10, '\0'), 3, 0, {}},
      {"no channels", Header(false, ".snd", 24, 4, 3, 8000, 0) + "abcd", 3, 0, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = Path("hand.au");
    WriteFile(path, c.bytes);
    LSoundSource source;
    OpenAuSoundFile(source, path.c_str());
    EXPECT_EQ(source->GetError(), c.error);
    EXPECT_EQ(source->GetLength(), c.frames);
    // Rows without expected samples are the refused files, so the read below needs an opened
    // source.
    if (c.first.empty()) continue;
    std::vector<float> got(c.first.size());
    // Read counts frames, not values: the two floats of "block float" are one stereo frame.
    source->Read(got.data(), int64_t(c.first.size()) / source->GetChannels());
    for (size_t i = 0; i < got.size(); i++) EXPECT_FLOAT_EQ(got[i], c.first[i]) << i;
  }
  // A 262144-byte 16-bit block file is 131072 frames long.
  WriteFile(Path("long.au"), Header(true, "dns.", 44, 262144, 3, 44100, 1) + block + std::string(262144, '\1'));
  LSoundSource longBlock;
  OpenAuSoundFile(longBlock, Path("long.au").c_str());
  // 262144 bytes at 2 bytes per mono frame; the 44 bytes before the data do not count.
  EXPECT_EQ(longBlock->GetLength(), 131072);
  // A file that cannot be opened must report its own error, distinct from the format error of a
  // damaged header.
  LSoundSource missing;
  OpenAuSoundFile(missing, Path("missing.au").c_str());
  EXPECT_EQ(missing->GetError(), LSoundErrorOpen);
}

}  // namespace
