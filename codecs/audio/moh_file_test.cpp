// ".moh" files made by hand (groups of codes, check bytes, damaged chunks)
// and the sequence source.
#include "codecs/audio/moh_file.h"

#include <dirent.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "codecs/audio/audio_test_support.h"
#include "core/files/file.h"

using movra_testing::WriteFile;

namespace {

// Tests that build small ".moh" files byte by byte, open them and compare the decoded samples with
// values worked out by hand. Chunk makes one checked chunk and File puts the file header in front;
// a test writes the result to disk and reads it back through the source. The last test needs no
// file: it feeds Constant sources to the sequence, to check where one part ends and the next
// begins.
class MohFileTest : public AudioFileTest {
 protected:
  void SetUp() override {
    AudioFileTest::SetUp();
    ASSERT_FALSE(movra_testing::MakeFreshHome("movra-moh").empty());
    char folder[260];
    LFile::GetTempFolder(folder);
    m_tempFolder = folder;
  }
  // Counts the entries with ".aud" anywhere in the name; a folder that cannot be opened counts as
  // 0.
  int CountTempFiles() {
    int n = 0;
    DIR* d = opendir(m_tempFolder.c_str());
    if (!d) return 0;
    while (dirent* e = readdir(d)) n += std::string(e->d_name).find(".aud") != std::string::npos;
    closedir(d);
    return n;
  }
  std::string m_tempFolder;
};

// A chunk: header with the sample count, the code bytes, the check byte.
std::string Chunk(int32_t count, const std::string& codes, int checkDelta = 0) {
  std::string s(12, '\0');
  memcpy(&s[4], &count, 4);
  // The check byte is 125 plus all code bytes, modulo 256: 4D 8A 80 gives 125 + 343 = 468, stored
  // as 212. A nonzero checkDelta makes it wrong on purpose.
  int sum = 125;
  for (unsigned char c : codes) sum += c;
  return s + codes + char((sum + checkDelta) & 255);
}

std::string File(const std::string& chunks) {
  std::string header(22, '\0');
  header[4] = 3;  // an extension block of 3 bytes
  return header + "ext" + chunks;
}

TEST_F(MohFileTest, DecodesGroupsOfCodes) {
  // Width 4, codes 13, 8, 10, 8 (residuals 5, 0, 2, 0): 0100 1101 1000 1010 1000.
  const std::string codes("\x4D\x8A\x80", 3);
  // 12-bit variant of 100 samples of width 0: 13 width fields in 7 bytes.
  WriteFile(Path("a.moh"), File(Chunk(4, codes) + Chunk(-100, std::string(7, '\0'))));
  LSoundSource source;
  OpenMohSoundFile(source, Path("a.moh").c_str());
  EXPECT_EQ(source->GetSampleRate(), 11025);
  EXPECT_EQ(source->GetChannels(), 1);
  // 4 samples of the first chunk and 100 of the second, whose negative count marks the 12-bit
  // variant.
  EXPECT_EQ(source->GetLength(), 104);
  // Filled with 99 so that a sample Read leaves unwritten shows up; the 6 frames past the end must
  // come back as 0.
  std::vector<float> s(110, 99.0f);
  source->Read(s.data(), 110);
  // Each residual step is worth 128 here: 5 gives 640, 2 gives 256.
  EXPECT_EQ(s[0], 640.0f / 32767);
  EXPECT_EQ(s[1], 0.0f);
  EXPECT_EQ(s[2], 256.0f / 32767);
  EXPECT_EQ(s[3], 0.0f);
  EXPECT_EQ(s[50], 0.0f);
  EXPECT_EQ(s[109], 0.0f);
  EXPECT_EQ(source->GetPosition(), 110);
  // The chunks' files are gone already; the readers hold them open.
  EXPECT_EQ(CountTempFiles(), 0);
  // A second file at the same time keeps its own samples.
  WriteFile(Path("b.moh"), File(Chunk(1, std::string("\x4F\x00", 2))));
  LSoundSource second;
  OpenMohSoundFile(second, Path("b.moh").c_str());
  float b;
  second->Read(&b, 1);
  EXPECT_EQ(b, 896.0f / 32767);  // residual 7
  source->SetPosition(0);
  source->Read(s.data(), 1);
  EXPECT_EQ(s[0], 640.0f / 32767);
}

TEST_F(MohFileTest, ADamagedChunkEndsTheFile) {
  const std::string codes("\x4D\x8A\x80", 3);
  WriteFile(Path("d.moh"), File(Chunk(4, codes) + Chunk(4, codes, 1) + Chunk(4, codes)));
  LSoundSource source;
  OpenMohSoundFile(source, Path("d.moh").c_str());
  // The chunk with the wrong check byte still counts, the good one after it does not: 4 + 4, not
  // 12.
  EXPECT_EQ(source->GetLength(), 8);
  // Cut inside the second chunk: what was decoded stays.
  const std::string cut = File(Chunk(4, codes) + Chunk(20, std::string("\x4F", 1)));
  // Drops the check byte. The 4F left over holds the width 4 and a single code, so 1 of the 20
  // announced samples is decoded.
  WriteFile(Path("c.moh"), cut.substr(0, cut.size() - 1));
  OpenMohSoundFile(source, Path("c.moh").c_str());
  EXPECT_EQ(source->GetLength(), 4 + 1);
  OpenMohSoundFile(source, Path("missing.moh").c_str());
  EXPECT_EQ(source->GetLength(), 0);
}

class Constant : public LSoundSourceBase {
 public:
  Constant(float v, int64_t length) : LSoundSourceBase(11025, 1), m_v(v), m_length(length) {}
  void Read(float* out, int64_t n) override {
    // The ramp of 1/65536 per frame makes each sample tell its own position; such sums are exact
    // in a float, so the tests can compare with equality.
    for (int64_t i = 0; i < n; i++) out[i] = m_position + i < m_length ? m_v + float(m_position + i) / 65536 : 0.0f;
    m_position += n;
  }
  int64_t GetPosition() override { return m_position; }
  int64_t GetLength() override { return m_length; }
  void SetPosition(int64_t p) override { m_position = p; }

 private:
  float m_v;
  int64_t m_position = 0, m_length;
};

TEST_F(MohFileTest, SequenceOfParts) {
  LSoundSequenceList list;
  LSoundSourceSequenceAppend(list, LSoundSource(new Constant(0.25f, 11025)));
  list.push_back({LSoundSourceNull::Create(LSoundErrorOpen), 100});  // 100 ms of silence
  LSoundSourceSequenceAppend(list, LSoundSource(new Constant(0.5f, 11025)));
  LSoundSourceSequenceAppend(list, LSoundSource(new Constant(-0.5f, 5000)));
  LSoundSource sequence;
  LSoundSourceSequenceCreate(sequence, list, 11025, 1);
  // 100 ms at 11025 Hz is 1102.5 frames, cut to 1102.
  EXPECT_EQ(sequence->GetLength(), 11025 + 1102 + 11025 + 5000);
  sequence->SetPosition(11025 + 1102 + 5);
  float s[2];
  sequence->Read(s, 1);
  EXPECT_EQ(s[0], 0.5f + 5.0f / 65536);
  // Five frames before the first part ends: block[4] is its last frame, 11024, and block[5] the
  // first of the silence.
  sequence->SetPosition(11020);
  std::vector<float> block(20);
  sequence->Read(block.data(), 20);
  EXPECT_EQ(block[4], 0.25f + 11024.0f / 65536);
  EXPECT_EQ(block[5], 0.0f);
  EXPECT_EQ(sequence->GetPosition(), 11040);
  // Past the total of 28152 frames, where reading gives silence.
  sequence->SetPosition(40000);
  sequence->Read(s, 2);
  EXPECT_EQ(s[1], 0.0f);
}

}  // namespace
