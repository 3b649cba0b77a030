// The file rules in front of the media reader: which paths may reach the
// libraries, the AVI main header, the OpenDML test.
#include "codecs/audio/ffmpeg_input.h"

#include <gtest/gtest.h>

#include <string>

#include "core/testing/test_support.h"

using namespace movra_testing;

namespace {

// Gives the four bytes of v low byte first, as RIFF stores its sizes: 40000 (0x9C40) becomes 40 9C
// 00 00. The braces build the string from single characters, so zero bytes are kept.
std::string U32(uint32_t v) {
  return std::string{char(v & 255), char(v >> 8 & 255), char(v >> 16 & 255), char(v >> 24)};
}

// RIFF AVI with a main header (40 ms per frame, 64x48) and one stream list
// of the handler given.
std::string Avi(const std::string& type, const std::string& handler) {
  // 56 bytes in all: the frame time at offset 0, width at 32 and height at 36. The 28 zeros
  // between them keep those offsets.
  const std::string avih = U32(40000) + std::string(28, '\0') + U32(64) + U32(48) + std::string(16, '\0');
  // An odd-sized chunk is padded to an even length, and the pad byte is not counted in its size: 3
  // is declared, 4 bytes follow. A chunk walk that ignores the padding would miss strh.
  const std::string junk = "JUNK" + U32(3) + "abc" + std::string(1, '\0');
  const std::string strh = "strh" + U32(56) + type + handler + std::string(48, '\0');
  // A list's size covers its four-character type and its children, but not its own 8-byte header.
  // With four-character arguments this is 4 + 12 + 64 = 80.
  const std::string strl = "LIST" + U32(uint32_t(4 + junk.size() + strh.size())) + "strl" + junk + strh;
  const std::string hdrl = "LIST" + U32(uint32_t(4 + 8 + avih.size() + strl.size())) + "hdrl" + "avih" +
                           U32(uint32_t(avih.size())) + avih + strl;
  return "RIFF" + U32(uint32_t(4 + hdrl.size())) + "AVI " + hdrl;
}

class FFmpegInputTest : public ::testing::Test {
 protected:
  void SetUp() override { m_folder = MakeTempFolder("movra-ffmpeg-input"); }
  void TearDown() override { RemoveTree(m_folder); }
  // Returns the full path as a temporary string; the c_str() taken from it in the tests stays
  // valid until the whole expression ends.
  std::string Write(const std::string& name, const std::string& bytes) {
    WriteFile(m_folder + "/" + name, bytes);
    return m_folder + "/" + name;
  }
  std::string m_folder;
};

TEST_F(FFmpegInputTest, AVIHeader) {
  const LAVIHeaderInfo info = LFFMPEGGetAVIHeaderInfo(Write("a.avi", Avi("vids", "xvid")).c_str());
  EXPECT_EQ(info.microSecPerFrame, 40000u);
  EXPECT_EQ(info.width, 64u);
  EXPECT_EQ(info.height, 48u);
  // Written as "xvid" and expected in upper case, first character in the lowest byte.
  EXPECT_EQ(info.handler, uint32_t('X') | uint32_t('V') << 8 | uint32_t('I') << 16 | uint32_t('D') << 24);
  // A sound stream list only: no handler.
  EXPECT_EQ(LFFMPEGGetAVIHeaderInfo(Write("s.avi", Avi("auds", "\1\0\0\0")).c_str()).handler, 0xFFFFFFFFu);
  EXPECT_EQ(LFFMPEGGetAVIHeaderInfo(Write("x.avi", "RIFF").c_str()).width, 0u);
}

TEST_F(FFmpegInputTest, PathsTheLibrariesMayRead) {
  // The files are written while this table is initialised, so they exist before the loop runs;
  // missing.ram is only named.
  const struct {
    std::string path;
    bool ok;
  } cases[] = {
      {Write("a.tif", "II*"), false},
      {Write("a.JP2", ""), false},
      {Write("w.wpp", ""), false},
      {Write("screen.avi", Avi("vids", "tscc")), false},
      {Write("screen2.AVI", Avi("vids", "TsCc")), false},
      {Write("xvid.avi", Avi("vids", "xvid")), true},
      {Write("broken.avi", "not an avi"), true},
      {Write("real.ram", ".RMF rest"), true},
      {Write("list.ram", "http://example.invalid/a.rm\n"), false},
      {Write("short.ram", ".r"), false},
      {m_folder + "/missing.ram", false},
      {Write("movie.mp4", ""), true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(LFFMPEGCanReadFile(c.path.c_str()), c.ok);
  }
}

TEST_F(FFmpegInputTest, OpenDMLFiles) {
  const std::string first = Avi("vids", "xvid");
  EXPECT_FALSE(LIsOpenDMLAviFile(Write("one.avi", first).c_str()));
  // The second RIFF chunk starts right where the first one ends; its size 8 counts "AVIX" and
  // "abcd".
  EXPECT_TRUE(LIsOpenDMLAviFile(Write("two.avi", first + "RIFF" + U32(8) + "AVIXabcd").c_str()));
  EXPECT_TRUE(LIsOpenDMLAviFile(Write("TWO.AVI", first + "RIFF" + U32(8) + "AVIXabcd").c_str()));
  // Same bytes as two.avi, so the extension alone decides.
  EXPECT_FALSE(LIsOpenDMLAviFile(Write("two.mov", first + "RIFF" + U32(8) + "AVIXabcd").c_str()));
  // The last chunk declares 8 bytes, but only its 4-byte type follows.
  EXPECT_FALSE(LIsOpenDMLAviFile(Write("small.avi", "RIFF" + U32(4) + "AVI RIFF" + U32(8) + "AVIX").c_str()));
  EXPECT_FALSE(LIsOpenDMLAviFile((m_folder + "/none.avi").c_str()));
}

}  // namespace
