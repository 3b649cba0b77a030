// The Flash header and tag reader on files built here tag by tag and on a
// file made by FFmpeg's command-line tool (which the media reader opens with
// the duration taken from the header).
// test-labels: ffmpeg
#include "codecs/audio/swf_file.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <string>

#include "codecs/audio/ffmpeg_reader.h"
#include "core/testing/test_support.h"

using namespace movra_testing;

namespace {

std::string U16(int v) { return std::string{char(v & 255), char((v >> 8) & 255)}; }
std::string U32(uint32_t v) { return U16(int(v & 0xFFFF)) + U16(int(v >> 16)); }

// A payload of 63 bytes or more needs the long form, because 63 in the 6-bit field announces a
// 32-bit length. longForm forces it on shorter payloads too, which is how a long length of 0 gets
// tested.
std::string Tag(int code, const std::string& payload, bool longForm = false) {
  if (longForm || payload.size() >= 63) return U16(code << 6 | 63) + U32(uint32_t(payload.size())) + payload;
  return U16(code << 6 | int(payload.size())) + payload;
}

// A file: RECT with Nbits 10 (6 bytes), the rate and count, the tags.
std::string File(const std::string& tags, int rate = 0x1E00, int frames = 300, const char* signature = "FWS") {
  // The explicit length keeps the zero bytes, at which a plain C string would end. 0x50 >> 3 is
  // 10, so the reader expects 5 more bytes after the first. The body starts at offset 8 and the
  // tags at 8 + 6 + 4 = 18.
  const std::string body = std::string("\x50\x00\x0a\x00\x00\x00", 6) + U16(rate) + U16(frames) + tags;
  return std::string(signature, 3) + "\x06" + U32(uint32_t(8 + body.size())) + body;
}

class SWFFileTest : public ::testing::Test {
 protected:
  void SetUp() override { m_folder = MakeTempFolder("movra-swf"); }
  void TearDown() override { RemoveTree(m_folder); }
  bool Read(const std::string& bytes, LSWFFile& file) {
    const std::string path = m_folder + "/t.swf";
    WriteFile(path, bytes);
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    const bool ok = file.Read(&fd);
    close(fd);
    return ok;
  }
  std::string m_folder;
};

TEST_F(SWFFileTest, TagRules) {
  // The second byte, 0x2e, has compression 2 in its upper half, so the head must end in a latency
  // word and the sound blocks after it start with two 16-bit values.
  const std::string soundHead = Tag(45, std::string("\x0e\x2e", 2) + U16(576) + U16(0));
  std::string nested = Tag(0, "");
  // Wraps 17 sprites around an End tag, one more than the reader takes.
  for (int i = 0; i < kLSWFMaxSpriteDepth + 1; i++) nested = Tag(39, U16(i) + U16(1) + nested + Tag(0, ""));
  // The cuts follow from the first tag's offset of 18. 15 bytes end inside the frame rate, and 22
  // leave 2 of 3 payload bytes. After the 8-byte stream head, 51 leave 23 of the sound block's 44
  // bytes, which passes because sound may be cut short.
  const struct {
    const char* name;
    std::string bytes;
    bool ok;
  } cases[] = {
      {"plain", File(Tag(9, "\xff\xff\xff") + Tag(1, "") + Tag(0, "")), true},
      {"compressed", File(Tag(1, ""), 0x1E00, 300, "CWS"), false},
      {"short header", File("").substr(0, 15), false},
      {"generic tag cut", File(Tag(9, "\xff\xff\xff")).substr(0, 22), false},
      {"sound block cut", File(soundHead + Tag(19, U16(576) + U16(0) + std::string(40, 'x'))).substr(0, 51), true},
      {"long length 0", File(Tag(2, "", true)), true},
      {"place object 3 without character", File(Tag(70, std::string("\x00\x00\x01\x00", 4))), true},
      {"place object 2 with character, short", File(Tag(26, std::string("\x02\x01\x00", 3))), false},
      {"remove object short", File(Tag(5, std::string("\x01\x00\x02", 3))), false},
      {"sprite", File(Tag(39, U16(3) + U16(1) + Tag(1, "") + Tag(0, "")) + Tag(1, "")), true},
      {"sprite without end", File(Tag(39, U16(3) + U16(1) + Tag(1, ""))), false},
      {"sprites nested too deep", File(nested), false},
      // A length of 4 GB on a file of a few bytes: refused, nothing
      // allocated for it.
      {"huge length", File(U16(9 << 6 | 63) + U32(0xFFFFFFF0u) + "abc"), false},
      {"start sound with envelope", File(Tag(15, U16(1) + "\x08\x01" + std::string(8, '\0'))), true},
      {"start sound envelope cut", File(U16(15 << 6 | 10) + U16(1) + "\x08\x02" + std::string(6, '\0')), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    LSWFFile file;
    EXPECT_EQ(Read(c.bytes, file), c.ok);
  }
  LSWFFile file;
  ASSERT_TRUE(Read(File(Tag(1, "") + Tag(1, "") + Tag(0, "")), file));
  EXPECT_EQ(file.GetFrameCount(), 300);
  EXPECT_EQ(file.header.frameRate, 0x1E00);
  EXPECT_EQ(file.header.rectRest.size(), 5u);
  ASSERT_EQ(file.tags.size(), 3u);
  // The End tag comes after two ShowFrame tags.
  EXPECT_EQ(file.tags[2].showFramesBefore, 2);
}

TEST_F(SWFFileTest, FrameRateOfTheStoredValue) {
  EXPECT_DOUBLE_EQ(LSWFFrameRate(0x1E00), 30.0);
  EXPECT_DOUBLE_EQ(LSWFFrameRate(0x0C80), 12.0 + 128.0 / 255.0);
  EXPECT_DOUBLE_EQ(LSWFFrameRate(0), 25.0);
}

TEST_F(SWFFileTest, FFmpegFileThroughTheMediaReader) {
  const std::string path = m_folder + "/made.swf";
  int status = 0;
  const std::string out = ReadCommand(
      "ffmpeg -nostdin -v error -y -f lavfi -i testsrc=s=64x48:r=12:d=3 -c:v flv1 '" + path + "' 2>&1", &status);
  ASSERT_EQ(status, 0) << out;
  // ffprobe counts the frames by decoding them, so the number does not depend on the header count
  // it is compared with.
  const int frames =
      std::stoi(ReadCommand("ffprobe -v error -count_frames -select_streams v -show_entries "
                            "stream=nb_read_frames -of csv=p=0 '" +
                            path + "'"));
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  LSWFFile file;
  int descriptor = fd;
  ASSERT_TRUE(file.Read(&descriptor));
  close(fd);
  EXPECT_EQ(file.GetFrameCount(), frames);
  // 0.01 allows the low byte two steps of 1/255, about 0.008.
  EXPECT_NEAR(LSWFFrameRate(file.header.frameRate), 12.0, 0.01);
  // The reader's duration comes from the header: 36 frames at 12 per second.
  LCountedPtr<LFFMPEGReader> reader(new LFFMPEGReader);
  ASSERT_TRUE(reader->Open(path.c_str()));
  // The duration is in microseconds: 36 * 1000000 / 12 = 3000000, the 3 seconds asked of the test
  // source.
  EXPECT_EQ(reader->GetFormatContext()->duration, int64_t(frames) * 1000000 / 12);
  EXPECT_FALSE(reader->Seek(1000));
  // A compressed file does not open.
  std::string bytes = ReadFile(path);
  // Changes the signature to "CWS" and leaves the rest as it was, so nothing but the signature can
  // get the file refused.
  bytes[0] = 'C';
  WriteFile(m_folder + "/c.swf", bytes);
  LCountedPtr<LFFMPEGReader> compressed(new LFFMPEGReader);
  EXPECT_FALSE(compressed->Open((m_folder + "/c.swf").c_str()));
}

}  // namespace
