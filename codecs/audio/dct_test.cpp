// Dictation files: the container's layout, texts, notes and attachments,
// and dictations written and read back as sound.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "codecs/audio/dct_file.h"
#include "codecs/audio/dct_sound.h"
#include "codecs/audio/sound_file_sink.h"
#include "codecs/audio/sox_test_support.h"
#include "core/settings/prefs.h"
#include "core/settings/settings.h"
#include "core/threads/process_interface.h"

using movra_testing::ReadFile;
using movra_testing::WriteFile;

namespace {

// Keeps the last error text so that tests can compare it. A later success doesn't clear it.
class Errors : public LProcessInterfaceVoid {
 public:
  void SetError(const char* text) override { error = text; }
  std::string error;
};

class DctTest : public ::testing::Test {
 protected:
  void SetUp() override {
    m_home = movra_testing::MakeFreshHome("movra-dct");
    // A fatal failure in SetUp keeps the test body from running, so no test builds paths on an
    // empty folder.
    ASSERT_FALSE(m_home.empty());
    LSettingSetDomain(kLSettingApplicationDomain);
    LPrefsFlushCache();
  }
  std::string Path(const std::string& name) { return m_home + "/" + name; }
  // Writes frames of a tone through the dictation writer.
  void Write(const std::string& path, int rate, int channels, int64_t frames, std::unique_ptr<LDCTHeader> header) {
    // The sink is local: when this helper returns, its destructor calls Finish, and the dictation
    // is on disk for the caller to read.
    LSoundSink sink = CreateDCTSoundFileSink(rate, uchar(channels), header, path.c_str());
    EXPECT_EQ(header, nullptr);
    // In a helper this only leaves the helper; the calling test goes on and fails at its own
    // checks.
    ASSERT_FALSE(sink->IsRefusing());
    const std::vector<float> tone = TestTone(frames, channels);
    sink->Write(tone.data(), frames);
    EXPECT_EQ(sink->GetFramesWritten(), frames);
  }
  std::string m_home;
  Errors m_job;
};

// Reads four bytes, lowest first, independent of the host's byte order. The uint8_t casts keep
// bytes above 127 from being sign-extended into the higher ones.
uint32_t U32(const std::string& s, size_t at) {
  return uint32_t(uint8_t(s[at])) | uint32_t(uint8_t(s[at + 1])) << 8 | uint32_t(uint8_t(s[at + 2])) << 16 |
         uint32_t(uint8_t(s[at + 3])) << 24;
}

// Checks one second of mono sound at three levels: the raw bytes, the container read back by
// LDCTFile, and the decoded samples.
TEST_F(DctTest, MonoDictationRoundTrip) {
  auto header = std::make_unique<LDCTHeader>();
  header->texts[0] = "Author";
  // Longer than a length byte can express, so the read below expects the first 255 characters.
  header->texts[10] = std::string(259, 'x');
  // Mixes CR and LF on purpose: the file must hold CR LF for both, and the loaded notes LF.
  header->notes = "one\rtwo\nthree";
  header->value1 = 7;
  Write(Path("mono.dct"), 8000, 1, 8000, std::move(header));
  const std::string bytes = ReadFile(Path("mono.dct"));
  // Version 0, flags 0, its own length; the channel runs to the end.
  ASSERT_GT(bytes.size(), 100u);
  EXPECT_EQ(bytes[0], 0);
  // The length follows the two version bytes at offset 2, and the flags follow it at offset 6.
  EXPECT_EQ(U32(bytes, 2), bytes.size());
  EXPECT_EQ(U32(bytes, 6), 0u);
  EXPECT_NE(bytes.find("one\r\ntwo\r\nthree"), std::string::npos);
  const size_t wav = bytes.find("RIFF");
  ASSERT_NE(wav, std::string::npos);
  // Version 0 puts nothing after the channel, so everything from RIFF onwards is a complete WAV
  // file that an outside tool can judge.
  WriteFile(Path("channel.wav"), bytes.substr(wav));
  EXPECT_EQ(FfprobeAudio(Path("channel.wav")), "gsm_ms,8000,1");
  const std::string fmt = bytes.substr(bytes.find("fmt ", wav));
  // The format starts after the chunk's 4-byte name and 4-byte size, so the tag is at 8, the byte
  // rate at 16 and the block align at 20. The mask drops the neighbouring 16-bit field from the
  // two short values.
  EXPECT_EQ(U32(fmt, 8) & 0xFFFF, 0x31u);  // tag
  EXPECT_EQ(U32(fmt, 16), 1625u);          // average bytes per second
  EXPECT_EQ(U32(fmt, 20) & 0xFFFF, 65u);   // block align

  LDCTReadHeader back;
  std::vector<LDCTDataBlock> channels;
  LDCTFile file(Path("mono.dct").c_str(), back, channels);
  ASSERT_EQ(file.Load(m_job), 0) << m_job.error;
  EXPECT_EQ(back.version, 0);
  EXPECT_EQ(back.keyState, 0);
  EXPECT_EQ(back.texts[0], "Author");
  EXPECT_EQ(back.texts[10], std::string(255, 'x'));
  EXPECT_EQ(back.notes, "one\ntwo\nthree");
  EXPECT_EQ(back.value1, 7u);
  ASSERT_EQ(channels.size(), 1u);

  LSoundSource source = OpenDCTSoundFile(m_job, Path("mono.dct").c_str());
  ASSERT_EQ(source->GetError(), 0);
  EXPECT_EQ(source->GetSampleRate(), 8000);
  EXPECT_EQ(source->GetChannels(), 1);
  // Sound is coded in blocks of 320 samples, so the length may be off by up to one block; 8000
  // frames are exactly 25 blocks.
  EXPECT_NEAR(double(source->GetLength()), 8000.0, 320.0);
  // GSM keeps the tone's shape.
  const std::vector<float> tone = TestTone(8000, 1);
  const std::vector<float> decoded = ReadFrames(source, 8000);
  double dot = 0, a = 0, b = 0;
  for (size_t i = 0; i < 8000; i++) dot += tone[i] * decoded[i], a += tone[i] * tone[i], b += decoded[i] * decoded[i];
  // The coding is lossy, so samples aren't compared one by one. This is the normalized
  // correlation, which is 1 for equal shapes whatever their loudness; a shifted or garbled tone
  // would fall below the limit.
  EXPECT_GT(dot / std::sqrt(a * b), 0.9);
}

// Two channels alone would give version 1; the attachment raises it to 3, the version in which its
// name is stored whole.
TEST_F(DctTest, StereoDictationWithAttachments) {
  auto header = std::make_unique<LDCTHeader>();
  header->attachments.push_back({{1, 2, 3}, "note.txt"});
  Write(Path("stereo.dct"), 11025, 2, 4000, std::move(header));
  LDCTReadHeader back;
  std::vector<LDCTDataBlock> channels;
  LDCTFile file(Path("stereo.dct").c_str(), back, channels);
  ASSERT_EQ(file.Load(m_job), 0) << m_job.error;
  EXPECT_EQ(back.version, 3);
  ASSERT_EQ(back.attachments.size(), 1u);
  EXPECT_EQ(back.attachments[0].name, "note.txt");
  EXPECT_EQ(back.attachments[0].data, (std::vector<uint8_t>{1, 2, 3}));
  ASSERT_EQ(channels.size(), 2u);
  LSoundSource source = OpenDCTSoundFile(m_job, Path("stereo.dct").c_str());
  ASSERT_EQ(source->GetError(), 0);
  EXPECT_EQ(source->GetChannels(), 2);
  EXPECT_EQ(source->GetSampleRate(), 11025);
  // Frame k holds channel 0's sample k, then channel 1's.
  const std::vector<float> both = ReadFrames(source, 2000);
  LSoundSource left = OpenDCTSoundFile(m_job, Path("stereo.dct").c_str());
  // A second source on the same file uses temporary files of its own and must deliver the same
  // samples.
  EXPECT_EQ(ReadFrames(left, 2000), both);
  float diff = 0;
  for (size_t k = 0; k < 2000; k++) diff = std::max(diff, std::fabs(both[2 * k] - both[2 * k + 1]));
  // The two channels must differ somewhere, or a reader that copied one channel into both places
  // would pass.
  EXPECT_GT(diff, 0.01f);
  // Without attachments a stereo dictation is version 1.
  Write(Path("plain.dct"), 11025, 2, 1000, nullptr);
  EXPECT_EQ(ReadFile(Path("plain.dct"))[0], 1);
}

// Each file goes through LDCTFile for the error text and through the sound source for the error
// code, since the two report differently.
TEST_F(DctTest, RefusedFiles) {
  Write(Path("a.dct"), 8000, 1, 1000, nullptr);
  const std::string good = ReadFile(Path("a.dct"));
  struct Case {
    const char* name;
    std::string bytes;
    // An empty text means that Load is expected to succeed, as for the encrypted file, which only
    // the sound source refuses.
    const char* error;
    uchar sourceError;
  };
  std::string longer = good + "x";
  std::string version = good;
  // The low byte of the version. The version is tested before the length, so this file fails for
  // its version alone.
  version[0] = 4;
  // Version 2, encrypted: a key check, then the texts; nothing after.
  std::string encrypted = std::string("\x02\0", 2) + std::string(4, '\0') + std::string("\x02\0\0\0", 4) +
                          std::string(8, '\0') + "\x33" + std::string(4, '\0') + "\x05hello" + std::string(10, '\0') +
                          "\x32" + "cipher..";
  // The length is put in once the string is complete, since Load compares it with the file's size:
  // 48 bytes here. The ten zero bytes after "hello" are the lengths of the other ten texts, and
  // the last eight bytes are never read.
  const uint32_t length = uint32_t(encrypted.size());
  memcpy(&encrypted[2], &length, 4);
  // The short file has 5 bytes: a whole version and three of the four length bytes, so it fails as
  // a read error before lengths are compared.
  const Case cases[] = {
      {"one byte more", longer, "Invalid file length", LSoundErrorFormat},
      {"version 4", version, "Unsupported DCT file format version", LSoundErrorFormat},
      {"short", good.substr(0, 5), "File read failed", LSoundErrorFormat},
      {"encrypted", encrypted, "", kDCTErrorEncrypted},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WriteFile(Path("bad.dct"), c.bytes);
    LDCTReadHeader back;
    std::vector<LDCTDataBlock> channels;
    LDCTFile file(Path("bad.dct").c_str(), back, channels);
    // The job is shared by all cases, so a text left by the previous one has to go first.
    m_job.error.clear();
    EXPECT_EQ(file.Load(m_job), *c.error ? 2 : 0);
    EXPECT_EQ(m_job.error, c.error);
    LSoundSource source = OpenDCTSoundFile(m_job, Path("bad.dct").c_str());
    EXPECT_EQ(source->GetError(), c.sourceError);
    if (std::string(c.name) == "encrypted") {
      EXPECT_EQ(back.keyState, 1);
      EXPECT_EQ(back.texts[0], "hello");
      EXPECT_TRUE(channels.empty());
    }
  }
  EXPECT_EQ(OpenDCTSoundFile(m_job, Path("none.dct").c_str())->GetError(), LSoundErrorOpen);
}

// A 16-bit PCM WAV file of frames x channels, every sample 1000.
std::vector<uint8_t> PcmWav(int channels, int frames) {
  // Two bytes per sample: 300 mono frames make 600 bytes of data.
  const uint32_t data = uint32_t(frames * channels * 2);
  std::vector<uint8_t> w;
  // Appends the low bytes of v, lowest first, as WAV fields need them.
  auto put = [&](uint32_t v, int bytes) {
    for (int i = 0; i < bytes; i++) w.push_back(uint8_t(v >> (8 * i)));
  };
  for (char c : std::string("RIFF")) w.push_back(uint8_t(c));
  // The RIFF size leaves out its own first 8 bytes: a 44-byte header less 8, plus the data, so 636
  // for 300 mono frames.
  put(36 + data, 4);
  for (char c : std::string("WAVEfmt ")) w.push_back(uint8_t(c));
  put(16, 4);
  put(1, 2);
  put(uint32_t(channels), 2);
  put(8000, 4);
  put(uint32_t(8000 * channels * 2), 4);
  put(uint32_t(channels * 2), 2);
  put(16, 2);
  for (char c : std::string("data")) w.push_back(uint8_t(c));
  put(data, 4);
  for (int i = 0; i < frames * channels; i++) put(1000, 2);
  return w;
}

// In a dictation of several channels each block is one mono channel; a block
// of several channels is refused instead of being read into a buffer sized
// for one.
TEST_F(DctTest, BlocksOfSeveralChannelsInAStereoDictation) {
  for (int inner : {1, 2, 6}) {
    SCOPED_TRACE(inner);
    LDCTHeader header;
    // Saved straight through LDCTFile, which doesn't look inside the blocks, so blocks the sound
    // writer would not produce can get into a file.
    std::vector<LDCTDataBlock> blocks(2);
    blocks[0].data = PcmWav(inner, 300);
    blocks[1].data = PcmWav(inner, 300);
    LDCTFile file(Path("inner.dct").c_str(), header, blocks);
    ASSERT_EQ(file.Save(m_job), 0) << m_job.error;
    LSoundSource source = OpenDCTSoundFile(m_job, Path("inner.dct").c_str());
    // Asks for 100 frames more than the blocks hold, so the accepted case also shows the silence
    // after the end.
    const std::vector<float> frames = ReadFrames(source, 400);
    if (inner == 1) {
      ASSERT_EQ(source->GetError(), 0);
      ASSERT_EQ(source->GetChannels(), 2);
      EXPECT_NEAR(frames[0], 1000.0f / 32768, 1e-4);
      // Index 599 is the second channel of the last frame, 299; index 600 below is the first
      // sample past the end.
      EXPECT_NEAR(frames[2 * 299 + 1], 1000.0f / 32768, 1e-4);
      EXPECT_EQ(frames[2 * 300], 0.0f);
    } else {
      EXPECT_EQ(source->GetError(), LSoundErrorFormat);
      // A refused file must still give a buffer of zeros.
      for (float v : frames) ASSERT_EQ(v, 0.0f);
    }
  }
}

TEST_F(DctTest, SettingsAndTheFrontDoor) {
  for (auto [stored, snapped] : {std::pair{12000, 16000}, {44100, 22050}, {6000, 8000}, {11025, 11025}})
    EXPECT_EQ(DCTEncoderSettings::SnapRate(stored), snapped);
  // Stored unsnapped on purpose: the sink below must come out at 16000, not at 12000.
  ASSERT_TRUE(LUserSettingSetInt("DCTEncoder", "SampleRate", 12000));
  ASSERT_TRUE(LUserSettingSetInt("DCTEncoder", "Channels", 1));
  {
    LSoundSink sink;
    // Asks for 44100 Hz and two channels, but the stored settings decide for a dictation: the sink
    // has 16000 Hz and one channel.
    CreateSoundFileSink(sink, Path("front.dct").c_str(), 44100, 2);
    ASSERT_FALSE(sink->IsRefusing());
    EXPECT_EQ(sink->GetSampleRate(), 16000);
    EXPECT_EQ(sink->GetChannels(), 1);
    const std::vector<float> tone = TestTone(1600, 1);
    sink->Write(tone.data(), 1600);
  }
  LSoundSource source = OpenDCTSoundFile(m_job, Path("front.dct").c_str());
  EXPECT_EQ(source->GetSampleRate(), 16000);
  // A folder that does not exist: the finish fails and says so.
  auto* writer = new LDCTFileWriter(8000, 1, nullptr, (m_home + "/no/such.dct").c_str());
  // The sink owns the writer; the plain pointer is kept because Finish isn't part of the sink's
  // interface.
  LSoundSink held(writer);
  // The channel's temporary file works as usual; what fails is opening the dictation, since
  // O_CREAT makes no folders. The failure must also show through the sink's refusal flag.
  EXPECT_FALSE(writer->Finish());
  EXPECT_TRUE(held->IsRefusing());
}

}  // namespace
