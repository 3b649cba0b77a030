// The GIF block reader on files made by PIL (animated and still) and on
// small hand-made blocks.
#include "codecs/image/gif_file_reader.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <string>

#include "core/testing/test_support.h"

using namespace movra_testing;

namespace {

// Each test gets its own temporary folder, removed afterwards, so file names can repeat between
// tests.
class GifFileReaderTest : public ::testing::Test {
 protected:
  void SetUp() override { m_folder = MakeTempFolder("movra-gif-reader"); }
  void TearDown() override { RemoveTree(m_folder); }
  // The bytes travel as a std::string with its length, so zero bytes inside the GIF data survive.
  // The returned path goes straight into WithReader.
  std::string Write(const std::string& name, const std::string& bytes) {
    const std::string path = m_folder + "/" + name;
    WriteFile(path, bytes);
    return path;
  }
  std::string m_folder;
};

// Opens path and runs body with a reader over it.
template <typename Body>
void WithReader(const std::string& path, Body body) {
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  LReadFileBuffered file(fd);
  GifFileReader reader(file);
  // A failed ASSERT inside body returns from body alone, so the descriptor is still closed and a
  // loop over cases goes on.
  body(reader, file);
  close(fd);
}

// Checks the reader against files from an independent encoder. The frames have different colours
// because PIL merges identical neighbouring frames, which would lower the image count.
TEST_F(GifFileReaderTest, AnimatedAndStillFilesFromPIL) {
  const std::string animated = m_folder + "/three.gif", still = m_folder + "/one.gif";
  int status = 0;
  // Error output is joined to the normal output, so a missing PIL shows its message when the
  // status check fails.
  const std::string out = ReadCommand(
      "/usr/bin/python3 -c \"from PIL import Image\n"
      "f=[Image.new('RGB',(40,30),c) for c in ('red','green','blue')]\n"
      "f[0].save('" +
          animated +
          "',save_all=True,append_images=f[1:],duration=100,loop=0)\n"
          "f[0].save('" +
          still + "')\" 2>&1",
      &status);
  ASSERT_EQ(status, 0) << out;
  const struct {
    std::string path;
    int images;
  } cases[] = {{animated, 3}, {still, 1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    WithReader(c.path, [&](GifFileReader& reader, LReadFileBuffered&) {
      ASSERT_TRUE(reader.ReadHeader());
      // The still image needs no extension features and is written as 87a, while the animation
      // needs 89a. Both version branches of ReadHeader are thus covered.
      EXPECT_EQ(reader.version, c.images > 1 ? 2 : 1);
      EXPECT_EQ(reader.screenWidth, 40);
      EXPECT_EQ(reader.screenHeight, 30);
      EXPECT_EQ(reader.ReadBlocks(nullptr), 0);
      EXPECT_TRUE(reader.complete);
      EXPECT_EQ(reader.imageCount, c.images);
      if (c.images > 1) {
        // PIL takes the duration in milliseconds and GIF stores hundredths of a second, so 100
        // becomes 10. Looking at the second image shows that each image gets its own control.
        EXPECT_EQ(reader.images[1].control.delay, 10);
      }
    });
  }
}

TEST_F(GifFileReaderTest, HeaderRules) {
  // Width 8, height 4 and a packed byte of 0, meaning no global table. The explicit length is
  // needed because the literal contains zero bytes and would otherwise end at the first one.
  const std::string screen("\x08\x00\x04\x00\x00\x00\x00", 7);
  // 256 colours of 3 bytes, matching the packed byte 0xF7 in the last two cases. Dropping one byte
  // from it must make the header fail.
  const std::string table(size_t(768), '\x11');
  const struct {
    std::string bytes;
    bool ok;
    int version;
    int colors;
  } cases[] = {{"gif89a" + screen, true, 2, 0},
               {"GIF87a" + screen, true, 1, 0},
               {"GIF90a" + screen, false, 0, 0},
               {"PNG89a" + screen, false, 0, 0},
               {"GIF89a" + screen.substr(0, 6), false, 2, 0},
               {"GIF89a" + std::string("\x08\x00\x04\x00\xF7\x00\x00", 7) + table, true, 2, 256},
               {"GIF89a" + std::string("\x08\x00\x04\x00\xF7\x00\x00", 7) + table.substr(1), false, 2, 0}};
  int i = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(i);
    // The name uses i before it is raised, so the trace number and the file name agree: case 5 is
    // h5.gif.
    WithReader(Write("h" + std::to_string(i++) + ".gif", c.bytes), [&](GifFileReader& reader, LReadFileBuffered&) {
      EXPECT_EQ(reader.ReadHeader(), c.ok);
      // The version is compared for accepted headers only, since a refused header may have set it
      // before failing.
      if (c.ok) {
        EXPECT_EQ(reader.version, c.version);
      }
      // A table cut short must not be published, so the last case expects no table rather than a
      // partly filled one.
      EXPECT_EQ(reader.globalColors ? reader.globalColors->count : 0, c.colors);
    });
  }
}

// The data strings are split after the length byte because letters a to f would otherwise be read
// as more digits of the hex escape.
TEST_F(GifFileReaderTest, ExtensionsAreSkippedByTheirLengths) {
  // A comment of 5 data bytes, then a byte that must be next.
  WithReader(Write("c.gif", std::string("\x21\xFE\x05"
                                        "abcde"
                                        "\x00"
                                        "\x3B",
                                        10)),
             [](GifFileReader& reader, LReadFileBuffered& file) {
               EXPECT_TRUE(reader.SkipCommentExtension());
               // Two type bytes, one length byte, 5 data bytes and the empty sub-block make 9, so
               // the trailer byte is next.
               EXPECT_EQ(file.Tell64(), 9u);
             });
  // A sub-block longer than the file.
  WithReader(Write("short.gif", std::string("\x21\xFE\x30"
                                            "abc",
                                            6)),
             [](GifFileReader& reader, LReadFileBuffered&) { EXPECT_FALSE(reader.SkipCommentExtension()); });
  WithReader(Write("app.gif", std::string("\x21\xFF\x0B"
                                          "NETSCAPE2.0"
                                          "\x03\x01\x00\x00"
                                          "\x00",
                                          20)),
             [](GifFileReader& reader, LReadFileBuffered& file) {
               EXPECT_TRUE(reader.SkipApplicationExtension());
               // 3 bytes up to the block size, 11 of name, 4 for the sub-block and 1 for the empty
               // one make 19. The file has one byte more, so the skip is seen to stop at the
               // terminator and not at the end of the file.
               EXPECT_EQ(file.Tell64(), 19u);
             });
  // The 12 fixed bytes are followed directly by the empty sub-block, the shortest form with no
  // text at all.
  WithReader(Write("text.gif", std::string("\x21\x01\x0C"
                                           "0123456789AB"
                                           "\x00",
                                           16)),
             [](GifFileReader& reader, LReadFileBuffered&) { EXPECT_TRUE(reader.SkipPlainTextExtension()); });
  // Graphic control: block size 4 only, an empty terminator.
  WithReader(Write("gce.gif", std::string("\x21\xF9\x04\x05\x0A\x00\x03\x00", 8)),
             [](GifFileReader& reader, LReadFileBuffered&) {
               GifGraphicControl control;
               EXPECT_TRUE(reader.ReadGraphicControl(control));
               // The bytes 0x0A 0x00 are read low byte first; in the other order the delay would
               // be 2560.
               EXPECT_EQ(control.delay, 10);
               EXPECT_EQ(control.transparentIndex, 3);
             });
  // Everything but the block size is plausible here, so the refusal comes from the size check.
  WithReader(Write("gce5.gif", std::string("\x21\xF9\x05\x05\x0A\x00\x03\x00\x00", 9)),
             [](GifFileReader& reader, LReadFileBuffered&) {
               GifGraphicControl control;
               EXPECT_FALSE(reader.ReadGraphicControl(control));
             });
}

TEST_F(GifFileReaderTest, ImagesEndAtTheirEmptySubBlock) {
  // Eleven bytes of descriptor and code size, then a sub-block of 3 data bytes and the empty one:
  // 16 in all. This gives the dataOffset of 11 and the totalLength of 3 expected below.
  const std::string image("\x2C\x00\x00\x00\x00\x02\x00\x02\x00\x00\x02\x03\x01\x02\x03\x00", 16);
  WithReader(Write("i.gif", image), [](GifFileReader& reader, LReadFileBuffered&) {
    GifImage record;
    EXPECT_EQ(reader.ReadImage(record, nullptr), 0);
    EXPECT_EQ(record.width, 2);
    EXPECT_EQ(record.lzwMinimumCodeSize, 2);
    EXPECT_EQ(record.dataOffset, 11);
    EXPECT_EQ(record.totalLength, 3);
  });
  // Thirteen bytes keep the length byte 3 but only one of its data bytes, so the failure comes
  // from inside a sub-block.
  WithReader(Write("cut.gif", image.substr(0, 13)), [](GifFileReader& reader, LReadFileBuffered&) {
    GifImage record;
    EXPECT_EQ(reader.ReadImage(record, nullptr), 2);
  });
}

}  // namespace
