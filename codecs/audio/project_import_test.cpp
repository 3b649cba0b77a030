// Editor projects made by hand: blocks placed at their starts, gaps of
// silence, tracks combined, names that would leave the project refused.
#include "codecs/audio/project_import.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "codecs/audio/audio_test_support.h"
#include "codecs/audio/byte_order.h"
#include "core/threads/process_interface.h"

using movra_testing::WriteFile;

namespace {

// Tests build a project inside the fixture's folder: Block writes the sample files, Track and
// Project compose the XML, and Import saves it and opens the result. Blocks have to be on disk
// before Import runs.
class ProjectImportTest : public AudioFileTest {
 protected:
  // A little-endian 16-bit block file of count samples of value.
  void Block(const std::string& data, const std::string& name, int count, int16_t value) {
    unsigned a = 0, b = 0;
    // The first two hex pairs of the name select its folders: e0a1f2b3c.au gives a = 0x0a and b =
    // 0x1f and so lands in e0a/d1f.
    sscanf(name.c_str(), "e%2x%2x", &a, &b);
    char sub[32];
    snprintf(sub, sizeof sub, "/e%02x", a);
    const std::string e = Path(data) + sub;
    snprintf(sub, sizeof sub, "/d%02x", b);
    const std::string d = e + sub;
    // Made from the outside in, since mkdir creates one level at a time. Its result is not looked
    // at: a second block of the same folder finds the directories there already.
    mkdir(Path(data).c_str(), 0755);
    mkdir(e.c_str(), 0755);
    mkdir(d.c_str(), 0755);
    std::string bytes = "dns.";
    // Offset of the samples, their byte count, format 3 (16-bit linear), rate and channels, in the
    // order of an .au header. The offset of 44 is six 4-byte fields plus the 20 characters of text
    // that follow, so a change to that text has to change it too.
    for (uint32_t v : {44u, uint32_t(count * 2), 3u, 8000u, 1u}) bytes.append(reinterpret_cast<const char*>(&v), 4);
    bytes += "AudacityBlockFile112";
    for (int i = 0; i < count; i++) bytes.append(reinterpret_cast<const char*>(&value), 2);
    WriteFile(d + "/" + name, bytes);
  }
  LSoundSource Import(const std::string& xml) {
    // Overwritten on each call, so one test can import several projects against the same block
    // files.
    WriteFile(Path("p.aup"), xml);
    LSoundSource source;
    LProcessInterfaceVoid job;
    ImportAudacityProject(source, &job, Path("p.aup").c_str());
    return source;
  }
  static std::string Track(const std::vector<std::pair<int, std::string>>& blocks, int rate = 8000) {
    std::string s = "<wavetrack rate=\"" + std::to_string(rate) + "\"><waveclip><sequence>";
    for (const auto& [start, name] : blocks)
      s +=
          "<waveblock start=\"" + std::to_string(start) + "\"><simpleblockfile filename=\"" + name + "\"/></waveblock>";
    return s + "</sequence></waveclip></wavetrack>";
  }
  static std::string Project(const std::string& tracks, const char* name = "song_data") {
    return std::string("<?xml version=\"1.0\"?><project projname=\"") + name + "\">" + tracks + "</project>";
  }
};

TEST_F(ProjectImportTest, BlocksWithAGap) {
  Block("song_data", "e0a1f2b3c.au", 100, 16384);
  Block("song_data", "e0a1f2b3d.au", 50, -16384);
  // Second block at 300: frames 100 to 299 are silence.
  LSoundSource source = Import(Project(Track({{0, "e0a1f2b3c.au"}, {300, "e0a1f2b3d.au"}})));
  ASSERT_EQ(source->GetError(), 0);
  EXPECT_EQ(source->GetSampleRate(), 8000);
  EXPECT_EQ(source->GetChannels(), 1);
  EXPECT_EQ(source->GetLength(), 350);
  // Filled with 99 beforehand, so a frame that Read leaves untouched cannot pass for silence.
  std::vector<float> s(400, 99.0f);
  source->Read(s.data(), 400);
  EXPECT_EQ(s[0], 16384.0f / 32767);
  EXPECT_EQ(s[99], 16384.0f / 32767);
  for (int i = 100; i < 300; i++) ASSERT_EQ(s[size_t(i)], 0.0f) << i;
  EXPECT_EQ(s[300], -16384.0f / 32767);
  EXPECT_EQ(s[349], -16384.0f / 32767);
  // The 50 frames asked for beyond the end at 350 come back as zeros.
  EXPECT_EQ(s[350], 0.0f);
  // Reading from the middle of a block after a seek.
  source->SetPosition(320);
  source->Read(s.data(), 2);
  EXPECT_EQ(s[0], -16384.0f / 32767);

  // Ten seconds in.
  source = Import(Project(Track({{80000, "e0a1f2b3c.au"}})));
  EXPECT_EQ(source->GetLength(), 80100);
}

TEST_F(ProjectImportTest, TracksCombineIntoOneChannel) {
  Block("song_data", "e0000aaaa.au", 10, 8192);
  Block("song_data", "e0000bbbb.au", 10, 16384);
  LSoundSource source = Import(Project(Track({{0, "e0000aaaa.au"}}) + Track({{0, "e0000bbbb.au"}})));
  ASSERT_EQ(source->GetError(), 0);
  EXPECT_EQ(source->GetChannels(), 1);
  float s[2];
  source->Read(s, 2);
  // The mix is the mean of the tracks, not their sum: (8192 + 16384) / 2 = 12288, about 0.375 of
  // full scale.
  EXPECT_FLOAT_EQ(s[0], (8192.0f + 16384.0f) / 2 / 32767);
}

TEST_F(ProjectImportTest, NamesThatLeaveTheProjectAreRefused) {
  Block("song_data", "e0000aaaa.au", 10, 8192);
  mkdir(Path("outside").c_str(), 0755);
  // A valid block really exists in the outer folder, so the refusal below comes from the name and
  // not from a file that cannot be found.
  Block("outside", "e0000aaaa.au", 10, 8192);
  // The data folder must be a plain name beside the project.
  EXPECT_EQ(Import(Project(Track({{0, "e0000aaaa.au"}}), "../outside"))->GetError(), LSoundErrorFormat);
  EXPECT_EQ(Import(Project(Track({{0, "e0000aaaa.au"}}), "/tmp"))->GetError(), LSoundErrorFormat);
  // Block names with a separator or ".." are skipped: no block, no track.
  for (const char* name : {"../../outside/e00/d00/e0000aaaa.au", "e00/d00/e0000aaaa.au", "..", "e0000..au"}) {
    // The second name points at a block that does exist under song_data, so the separator alone is
    // enough to refuse it; the last has two dots but no separator.
    LSoundSource source = Import(Project(Track({{0, name}})));
    EXPECT_NE(source->GetError(), 0) << name;
    EXPECT_EQ(source->GetLength(), 0) << name;
  }
  // A good block next to a refused one still plays.
  LSoundSource mixed = Import(Project(Track({{0, "../x.au"}, {0, "e0000aaaa.au"}})));
  EXPECT_EQ(mixed->GetLength(), 10);
}

TEST_F(ProjectImportTest, ProjectsWithoutSound) {
  EXPECT_EQ(Import("<?xml version=\"1.0\"?><other/>")->GetError(), LSoundErrorEmpty);
  EXPECT_EQ(Import(Project(""))->GetError(), LSoundErrorEmpty);
  // The track names a block that was never written, which leaves the project without sound.
  EXPECT_EQ(Import(Project(Track({{0, "e0000ffff.au"}})))->GetError(), LSoundErrorEmpty);
  LSoundSource missing;
  LProcessInterfaceVoid job;
  ImportAudacityProject(missing, &job, Path("none.aup").c_str());
  EXPECT_EQ(missing->GetError(), LSoundErrorEmpty);
}

}  // namespace
