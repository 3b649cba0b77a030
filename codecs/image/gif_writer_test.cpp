// The GIF writer, its LZW coder, palette generation and indexed conversion:
// byte layouts, giflib decoding our code streams to the exact indices, and
// PIL reading animated files.
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "codecs/image/codec_test_support.h"
#include "codecs/image/gif_writer.h"
#include "codecs/image/image_file.h"
#include "codecs/image/indexed_color.h"
#include "codecs/image/lzw.h"
#include "codecs/image/palette.h"
#include "media/image/image_buffer.h"

namespace {

using codec_test::RecordingJob;

std::string Code(const std::vector<uint8_t>& indices, int minimumCodeSize, int* result = nullptr) {
  LSizedArray<uint8_t> out;
  LProcessInterfaceVoid job;
  const int r = LZWEncode(LZWCoderParams::FromMinimumCodeSize(minimumCodeSize), job, out, indices.data(), indices.size());
  if (result) *result = r;
  return std::string(reinterpret_cast<const char*>(out.data), out.count);
}

TEST(LZW, SmallStreamsAndRefusals) {
  EXPECT_EQ(Code({0}, 2), std::string("\x44\x01", 2));
  EXPECT_EQ(Code({1, 1}, 2), std::string("\x4c\x0a", 2));
  int r = 0;
  EXPECT_EQ(Code({}, 2, &r), "");
  EXPECT_EQ(r, 2);
  std::vector<uint8_t> many(5000, 3);
  LSizedArray<uint8_t> out;
  RecordingJob stopping(10);
  EXPECT_EQ(LZWEncode(LZWCoderParams::FromMinimumCodeSize(2), stopping, out, many.data(), many.size()), 1);
}

// An image whose pixels are entries of a 256-colour palette, the palette,
// and the indices.
struct IndexedPicture {
  LImageBuffer image;
  LColorPalette palette;
  std::vector<uint8_t> indices;
};

void MakeIndexed(IndexedPicture& p, int w, int h, int colours, unsigned seed) {
  std::mt19937 random(seed);
  p.palette.count = uint64_t(colours);
  for (int i = 0; i < colours; i++) {  // distinct B,G,R entries
    p.palette.entries.push_back(uint8_t(i));
    p.palette.entries.push_back(uint8_t(255 - i));
    p.palette.entries.push_back(uint8_t(i * 7));
  }
  ASSERT_TRUE(p.image.Allocate(LImageFormat(0, w, h)));
  for (int y = 0; y < h; y++)
    for (int x = 0; x < w; x++) {
      const uint8_t k = uint8_t(random() % unsigned(colours));
      p.indices.push_back(k);
      uint8_t* px = p.image.GetWritableData() + uint64_t(y) * p.image.GetStride() + x * 4;
      memcpy(px, &p.palette.entries[k * 3], 3);
      px[3] = 255;
    }
}

TEST(GIFWriter, GiflibDecodesOurCodeStreamToTheExactIndices) {
  for (int colours : {4, 256}) {
    SCOPED_TRACE(colours);
    IndexedPicture p;
    MakeIndexed(p, 200, 150, colours, unsigned(colours));  // long enough to fill the code table many times
    LSizedArray<uint8_t> file;
    LMemoryWriteStream stream;
    stream.Attach(file);
    LGIFWriter writer(stream, 200, 150, -1);
    writer.SetGlobalPalette(p.palette);
    LProcessInterfaceVoid job;
    ASSERT_EQ(writer.WriteFrame(job, p.image, 0, 0, 100, true, 256, 0), 0);
    ASSERT_TRUE(writer.Finish());
    LImageBuffer back;
    ASSERT_GT(LoadImageFromMemory(back, file.data, file.count, kLImageTypeGIF), 0);
    ASSERT_EQ(back.GetWidth(), 200);
    const std::string got = codec_test::Pixels(back);
    for (size_t i = 0; i < p.indices.size(); i++) {
      const uint8_t* e = &p.palette.entries[p.indices[i] * 3];
      ASSERT_TRUE(uint8_t(got[i * 4]) == e[2] && uint8_t(got[i * 4 + 1]) == e[1] && uint8_t(got[i * 4 + 2]) == e[0])
          << "pixel " << i;
    }
  }
}

TEST(GIFWriter, StillImageLayout) {
  IndexedPicture p;
  MakeIndexed(p, 30, 20, 3, 1);
  LSizedArray<uint8_t> file;
  ASSERT_EQ(SaveImageToMemory(p.image, file, kLImageTypeGIF), 0);
  const std::string b(reinterpret_cast<const char*>(file.data), file.count);
  EXPECT_EQ(b.substr(0, 6), "GIF89a");
  EXPECT_EQ(b.substr(6, 7), std::string("\x1e\0\x14\0\0\0\0", 7));  // 30 x 20, no global table
  EXPECT_EQ(b.substr(13, 8), std::string("\x21\xf9\x04\x00\x0a\x00\x00\x00", 8));  // delay 10, disposal 0
  EXPECT_EQ(uint8_t(b[21]), 0x2C);
  EXPECT_EQ(uint8_t(b[30]), 0x81);  // local table of 4 entries (3 used)
  EXPECT_EQ(b.substr(31 + 9, 3), std::string(3, '\0'));  // the padding entry
  EXPECT_EQ(uint8_t(b[43]), 2);  // minimum code size
  EXPECT_EQ(b.back(), '\x3b');
  EXPECT_EQ(b.find("NETSCAPE"), std::string::npos);
}

TEST(GIFWriter, AnimatedFileSeenByPIL) {
  const std::string folder = movra_testing::MakeTempFolder("gif-writer");
  const std::string path = folder + "/anim.gif";
  {
    LGIFWriter writer(40, 30, 0);
    ASSERT_TRUE(writer.Open(path.c_str()));
    const int delays[3] = {100, 125, 100};
    for (int f = 0; f < 3; f++) {
      IndexedPicture p;
      MakeIndexed(p, 40, 30, 16 + f, unsigned(f + 10));
      LProcessInterfaceVoid job;
      ASSERT_EQ(writer.WriteFrame(job, p.image, 0, 0, delays[f], false, 256, 2), 0);
    }
    EXPECT_EQ(writer.GetFrameCount(), 3u);
    ASSERT_TRUE(writer.Finish());
  }
  const std::string bytes = movra_testing::ReadFile(path);
  EXPECT_EQ(bytes.substr(13, 19), std::string("\x21\xff\x0bNETSCAPE2.0\x03\x01\x00\x00\x00", 19));
  const codec_test::Reading r = codec_test::ReadWithTools(path);
  EXPECT_NE(r.facts.find("frames 3"), std::string::npos) << r.facts;
  EXPECT_NE(r.facts.find("durations 100 120 100"), std::string::npos) << r.facts;  // hundredths of a second
  EXPECT_NE(r.facts.find("loop 0"), std::string::npos) << r.facts;
  movra_testing::RemoveTree(folder);
}

// A live recording writes each frame with a provisional delay and settles
// it once the next frame comes: the file equals one written with the
// settled delays, and cut after any frame (a trailer appended, as a killed
// recording's repair does) it is an animation of the frames before the cut,
// the last one with its provisional delay.
TEST(GIFWriter, DelaysSettledInPlaceAndEveryCutIsAnAnimation) {
  const std::string folder = movra_testing::MakeTempFolder("gif-settle");
  const std::string path = folder + "/live.gif";
  const int settled[4] = {130, 40, 650, 20};  // ms, written as hundredths
  constexpr int kProvisional = 100;
  std::vector<IndexedPicture> pictures(5);
  for (int f = 0; f < 5; f++) MakeIndexed(pictures[size_t(f)], 40, 30, 8 + 40 * f, unsigned(f + 3));
  LProcessInterfaceVoid job;
  std::vector<std::string> cuts;  // the file after each frame, before its delay is settled
  std::string beforeLast;
  {
    LGIFWriter writer(40, 30, 0);
    ASSERT_TRUE(writer.Open(path.c_str()));
    EXPECT_FALSE(writer.SetLastFrameDelay(100));  // no frame yet
    for (int f = 0; f < 4; f++) {
      ASSERT_EQ(writer.WriteFrame(job, pictures[size_t(f)].image, 0, 0, kProvisional, false, 256, 2), 0);
      cuts.push_back(movra_testing::ReadFile(path));
      ASSERT_TRUE(writer.SetLastFrameDelay(settled[f]));
    }
    beforeLast = movra_testing::ReadFile(path);
    // A frame taken out again leaves the file as it was before it.
    ASSERT_EQ(writer.WriteFrame(job, pictures[4].image, 0, 0, kProvisional, false, 256, 2), 0);
    ASSERT_TRUE(writer.RemoveLastFrame());
    EXPECT_FALSE(writer.RemoveLastFrame());  // only the last one's place is known
    EXPECT_EQ(writer.GetFrameCount(), 4u);
    EXPECT_EQ(movra_testing::ReadFile(path), beforeLast);
    ASSERT_TRUE(writer.Finish());
  }
  // The same frames written with their delays at once.
  LSizedArray<uint8_t> direct;
  {
    LMemoryWriteStream stream;
    stream.Attach(direct);
    LGIFWriter writer(stream, 40, 30, 0);
    for (int f = 0; f < 4; f++)
      ASSERT_EQ(writer.WriteFrame(job, pictures[size_t(f)].image, 0, 0, settled[f], false, 256, 2), 0);
    ASSERT_TRUE(writer.Finish());
  }
  EXPECT_EQ(movra_testing::ReadFile(path), std::string(reinterpret_cast<const char*>(direct.data), direct.count));
  EXPECT_EQ(movra_testing::ReadFile(path), beforeLast + ";");
  for (size_t k = 0; k < cuts.size(); k++) {
    SCOPED_TRACE(k);
    const std::string cut = folder + "/cut" + std::to_string(k) + ".gif";
    movra_testing::WriteFile(cut, cuts[k] + ";");
    std::string durations = "durations";
    for (size_t f = 0; f < k; f++) durations += " " + std::to_string(settled[f] / 10 * 10);
    durations += " " + std::to_string(kProvisional);
    const codec_test::Reading r = codec_test::ReadWithTools(cut);
    EXPECT_NE(r.facts.find("frames " + std::to_string(k + 1) + "\n"), std::string::npos) << r.facts;
    EXPECT_NE(r.facts.find(durations + "\n"), std::string::npos) << r.facts;
  }
  movra_testing::RemoveTree(folder);
}

TEST(GIFWriter, ScreenSizeSettledFromTheFramesAndOffsetsChecked) {
  IndexedPicture p;
  MakeIndexed(p, 320, 240, 2, 3);
  struct Case {
    uint16_t w, h;
    const char* screen;
  } cases[] = {{0, 0, "\x4a\x01\x04\x01"}, {0, 240, "\x4a\x01\xf0\x00"}};
  for (const Case& c : cases) {
    LSizedArray<uint8_t> file;
    LMemoryWriteStream stream;
    stream.Attach(file);
    LGIFWriter writer(stream, c.w, c.h, -1);
    LProcessInterfaceVoid job;
    ASSERT_EQ(writer.WriteFrame(job, p.image, 0, 0, 50, false, 256, 0), 0);
    ASSERT_EQ(writer.WriteFrame(job, p.image, 10, 20, 50, false, 256, 0), 0);
    ASSERT_TRUE(writer.Finish());
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(file.data) + 6, 4), std::string(c.screen, 4));
  }
  LSizedArray<uint8_t> file;
  LMemoryWriteStream stream;
  stream.Attach(file);
  LGIFWriter writer(stream, 0, 0, -1);
  LProcessInterfaceVoid job;
  EXPECT_EQ(writer.WriteFrame(job, p.image, 65500, 0, 50, false, 256, 0), 2);
  EXPECT_EQ(writer.WriteFrame(job, p.image, 0, 0, 50, true, 256, 0), 2);  // no global palette
}

TEST(Palette, MedianCutTargetsAndTheTransparentEntry) {
  RecordingJob job;
  LImageBuffer one;
  codec_test::FromRGBA(one, 4, 4, std::string(64, '\x40'));
  for (int i = 0; i < 16; i++) one.GetWritableData()[i * 4 + 3] = char(255);
  LColorPalette palette;
  LPaletteRequest request{&one, 256, 1, false, &palette};
  ASSERT_EQ(GeneratePalette(job, request), 0);
  EXPECT_EQ(palette.count, 1u);
  EXPECT_EQ(palette.transparentIndex, -1);
  EXPECT_EQ(std::string(palette.entries.begin(), palette.entries.end()), std::string(3, '\x40'));

  // Many colours and some fully transparent pixels, in each format with
  // alpha: the palette keeps within the maximum, its last entry transparent.
  std::mt19937 random(4);
  std::string rgba;
  for (int i = 0; i < 64 * 64; i++)
    rgba += std::string{char(random()), char(random()), char(random()), i % 7 ? char(255) : char(0)};
  for (int format : {0, 5, 3}) {
    SCOPED_TRACE(format);
    LImageBuffer source, converted;
    codec_test::FromRGBA(source, 64, 64, rgba);
    ASSERT_TRUE(converted.Allocate(LImageFormat(format, 64, 64)));
    ASSERT_TRUE(converted.ConvertFrom(source));
    LColorPalette p;
    LPaletteRequest r{&converted, 256, 1, false, &p};
    ASSERT_EQ(GeneratePalette(job, r), 0);
    EXPECT_LE(p.count, 256u);
    EXPECT_EQ(p.transparentIndex, int(p.count) - 1);
  }
  // An invalid source.
  LImageBuffer none;
  LPaletteRequest bad{&none, 256, 1, false, &palette};
  EXPECT_EQ(GeneratePalette(job, bad), 2);
  EXPECT_EQ(job.error, "Invalid source image");
}

TEST(Palette, OctreeKeepsTheRootChildren) {
  // Four colours under four different root children, maximum 2.
  std::string rgba;
  const char colours[4][4] = {{0, 0, 0, char(255)}, {char(200), 0, 0, char(255)}, {0, char(200), 0, char(255)},
                              {0, 0, char(200), char(255)}};
  for (int i = 0; i < 16; i++) rgba.append(colours[i % 4], 4);
  LImageBuffer image;
  codec_test::FromRGBA(image, 4, 4, rgba);
  LColorPalette palette;
  RecordingJob job;
  LPaletteRequest request{&image, 2, 0, true, &palette};
  ASSERT_EQ(GeneratePalette(job, request), 0);
  EXPECT_EQ(palette.count, 4u);
}

TEST(IndexedConversion, DiffusionSpreadsOnlyPositiveErrors) {
  LColorPalette bw;
  bw.entries = {0, 0, 0, 255, 255, 255};
  bw.count = 2;
  EXPECT_EQ(FindNearestPaletteColor(bw, 127, 127, 127), 0);
  EXPECT_EQ(FindNearestPaletteColor(bw, 128, 128, 128), 1);
  struct Case {
    char grey;
    const char* firstRow;
  } cases[] = {{char(128), "\1\1\1\1\1\1"}, {char(127), "\0\1\0\1\0\1"}};
  for (const Case& c : cases) {
    std::string rgba;
    for (int i = 0; i < 12; i++) rgba += std::string{c.grey, c.grey, c.grey, char(255)};
    LImageBuffer image, indexed;
    codec_test::FromRGBA(image, 6, 2, rgba);
    RecordingJob job;
    ASSERT_EQ(ConvertToIndexed(job, LIndexedConversion{&image, &bw, &indexed, 1}), 0);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(indexed.GetData()), 6), std::string(c.firstRow, 6));
  }
  // Transparent pixels take the transparent entry even when an opaque entry
  // has the same colour; an empty palette fails.
  LColorPalette withClear = bw;
  withClear.entries.insert(withClear.entries.end(), {0, 0, 0});
  withClear.count = 3;
  withClear.transparentIndex = 2;
  LImageBuffer image, indexed;
  codec_test::FromRGBA(image, 2, 1, std::string("\0\0\0\0\0\0\0\1", 8));
  RecordingJob job;
  ASSERT_EQ(ConvertToIndexed(job, LIndexedConversion{&image, &withClear, &indexed, 0}), 0);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(indexed.GetData()), 2), std::string("\2\0", 2));
  LColorPalette empty;
  EXPECT_EQ(ConvertToIndexed(job, LIndexedConversion{&image, &empty, &indexed, 1}), 2);
  EXPECT_EQ(job.error, "Invalid color palette");
}

}  // namespace
