// Every writer's files read back by PIL, netpbm or ImageMagick (and the
// system formats by their own tools: heif-info, xmllint).
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "codecs/image/codec_test_support.h"
#include "codecs/image/image_file.h"
#include "media/image/image_buffer.h"

namespace {

// A picture of random pixels; colours limits them to a small set, alpha
// gives varied transparency (else opaque).
std::string Picture(int w, int h, unsigned seed, bool alpha, int colours = 0, bool grey = false) {
  std::string rgba;
  // The same seed gives the same picture on every run; the state wraps at 32 bits.
  uint32_t state = seed * 2654435761u + 1;
  auto next = [&] {
    state = state * 1664525u + 1013904223u;
    // The top byte is taken because the low bits of such a generator, which works modulo 2^32,
    // repeat after very few steps.
    return uint8_t(state >> 24);
  };
  std::vector<std::string> palette;
  // The braces fix the calls to next() from left to right, so the picture does not depend on the
  // compiler. Entries may come out equal, so colours is an upper limit.
  for (int i = 0; i < colours; i++) palette.push_back({char(next()), char(next()), char(next()), char(255)});
  for (int i = 0; i < w * h; i++) {
    std::string p = colours ? palette[next() % colours] : std::string{char(next()), char(next()), char(next()), char(255)};
    if (grey) p[1] = p[2] = p[0];
    // Alpha is drawn per pixel in place of the palette's 255, so 3 colours with alpha can give up
    // to 3 x 4 = 12 different pixels.
    if (alpha) p[3] = char(std::initializer_list<int>{0, 64, 128, 255}.begin()[next() % 4]);
    rgba += p;
  }
  return rgba;
}

// Gives what a format without alpha is expected to read back as: the colours unchanged, not laid
// over a background, and each fourth byte set to 255.
std::string Opaque(const std::string& rgba) {
  std::string out = rgba;
  for (size_t i = 3; i < out.size(); i += 4) out[i] = char(255);
  return out;
}

// Each test gets a new folder in SetUp and loses it in TearDown, so tests can reuse file names
// without seeing each other's files.
class ImageEncode : public ::testing::Test {
 protected:
  void SetUp() override { folder_ = movra_testing::MakeTempFolder("image-encode"); }
  void TearDown() override { movra_testing::RemoveTree(folder_); }

  // Saves rgba (w x h) through the front end; the reference reading.
  codec_test::Reading SaveAndRead(const std::string& name, int w, int h, const std::string& rgba,
                                  const LImageSaveOptions& options = LImageSaveOptions(), unsigned ppm = 0) {
    LImageBuffer image;
    codec_test::FromRGBA(image, w, h, rgba);
    image.SetHorizontalResolution(ppm);
    image.SetVerticalResolution(ppm);
    const std::string path = folder_ + "/" + name;
    EXPECT_TRUE(SaveImageFile(image, path.c_str(), options, 3000)) << name;
    return codec_test::ReadWithTools(path);
  }

  std::string folder_;
};

TEST_F(ImageEncode, OwnFormatsReadBackByTheReferenceTools) {
  const std::string rgb = Picture(13, 7, 1, false), rgba = Picture(9, 5, 2, true);
  const std::string few = Picture(11, 6, 3, false, 5), grey = Picture(10, 4, 4, false, 0, true);
  const std::string fewAlpha = Picture(8, 8, 5, true, 3);
  struct Case {
    const char* name;
    int w, h;
    const std::string& source;
    bool keepsAlpha;
  } cases[] = {
      {"a.bmp", 9, 5, rgba, true},    {"b.bmp", 13, 7, rgb, true},       {"a.pcx", 13, 7, rgb, false},
      {"b.pcx", 11, 6, few, false},   {"a.ras", 13, 7, rgb, false},      {"b.ras", 10, 4, grey, false},
      {"a.tga", 13, 7, rgb, true},    {"b.tga", 9, 5, rgba, true},       {"c.tga", 11, 6, few, true},
      {"d.tga", 10, 4, grey, true},   {"e.tga", 8, 8, fewAlpha, true},   {"a.psd", 9, 5, rgba, true},
      {"b.psd", 13, 7, rgb, true},    {"a.gif", 11, 6, few, true},       {"a.png", 9, 5, rgba, true},
      {"a.tif", 13, 7, rgb, true},    {"a.ppm", 13, 7, rgb, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const codec_test::Reading r = SaveAndRead(c.name, c.w, c.h, c.source);
    ASSERT_TRUE(r.ok);
    EXPECT_EQ(r.width, c.w);
    EXPECT_EQ(r.height, c.h);
    // The match is exact in every channel. A GIF, limited to 256 colours, can meet this because
    // its source has at most 5.
    EXPECT_TRUE(r.rgba == (c.keepsAlpha ? c.source : Opaque(c.source)));
  }
}

TEST_F(ImageEncode, TGAPicksTheSmallestStorage) {
  struct Case {
    const char* name;
    std::string source;
    int w, h;
    int type;  // image type byte (run-length types are 8 more)
    int depth;
  } cases[] = {
      {"map.tga", Picture(16, 16, 6, false, 4), 16, 16, 1, 8},
      {"grey.tga", Picture(16, 16, 7, false, 0, true), 16, 16, 3, 8},
      {"true.tga", Picture(20, 20, 8, true), 20, 20, 2, 32},
      {"one.tga", std::string("\x50\x50\x50\xff", 4), 1, 1, 3, 8},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LImageBuffer image;
    codec_test::FromRGBA(image, c.w, c.h, c.source);
    const std::string path = folder_ + "/" + c.name;
    ASSERT_TRUE(SaveImageFile(image, path.c_str(), LImageSaveOptions(), 3000));
    const std::string bytes = movra_testing::ReadFile(path);
    ASSERT_GE(bytes.size(), 18u);
    // The mask drops the 8 that marks run-length coding, so 10 counts as 2 and a plain 2 stays 2:
    // either form is accepted.
    EXPECT_EQ(bytes[2] & 7, c.type);
    EXPECT_EQ(uint8_t(bytes[16]), c.depth);
    // This bit of the descriptor says that the first row stored is the top one.
    EXPECT_EQ(uint8_t(bytes[17]) & 0x20, 0x20);
  }
  // One grey pixel: the coded form would not be smaller, so it is stored plain.
  EXPECT_EQ(movra_testing::ReadFile(folder_ + "/one.tga")[2], 3);
}

TEST_F(ImageEncode, PSDHoldsOneLayerAndTheMergedImage) {
  // 4 x 4: every channel stored raw (26 + 8 + 4 + 202 + 2 + 64 bytes).
  LImageBuffer small;
  codec_test::FromRGBA(small, 4, 4, Picture(4, 4, 17, true));
  LSizedArray<uint8_t> out;
  ASSERT_EQ(SaveImageToMemory(small, out, kLImageTypePSD), 0);
  EXPECT_EQ(out.count, 306u);
  // One colour packs every row into one run: each channel 200 bytes of row
  // counts and 200 of runs (its entry says 2 more, for the compression field).
  std::string flat;
  for (int i = 0; i < 100 * 100; i++) flat += std::string("\x0a\x14\x1e\xff", 4);
  LImageBuffer image;
  codec_test::FromRGBA(image, 100, 100, flat);
  ASSERT_EQ(SaveImageToMemory(image, out, kLImageTypePSD), 0);
  ASSERT_GT(out.count, 68u);
  // Byte 62 begins the first channel's entry in the layer record: two bytes of channel number,
  // here 0, then a four-byte length. 0x0192 is 402: 100 rows x 2 bytes of counts, 100 runs x 2
  // bytes, and 2 for the compression field.
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(out.data) + 62, 6), std::string("\0\0\0\0\x01\x92", 6));
  const codec_test::Reading r = SaveAndRead("flat.psd", 100, 100, flat);
  EXPECT_NE(r.facts.find("layers 1"), std::string::npos) << r.facts;
  EXPECT_TRUE(r.rgba == flat);
}

TEST_F(ImageEncode, BMPModesLayTransparencyOverTheBackground) {
  const std::string rgba = Picture(9, 5, 9, true);
  LImageSaveOptions options;
  options.bmpMode = 1;
  options.bmpBackground[0] = 10;  // blue
  options.bmpBackground[1] = 20;
  options.bmpBackground[2] = 30;
  const codec_test::Reading r = SaveAndRead("over.bmp", 9, 5, rgba, options);
  std::string want = rgba;
  for (size_t i = 0; i < want.size(); i += 4) {
    const int a = uint8_t(want[i + 3]);
    // The option holds blue first while the pixels hold red first, so the order is turned round
    // here.
    const int bg[3] = {30, 20, 10};  // red, green, blue
    // The blend shifts by 8, dividing by 256 and not 255. A channel of 200 at alpha 128 over 30
    // gives (25600 + 3810) >> 8 = 114. Opaque pixels must skip it, since 200 at alpha 255 would
    // drop to 199.
    if (a < 255)
      for (int k = 0; k < 3; k++) want[i + k] = char((uint8_t(want[i + k]) * a + (255 - a) * bg[k]) >> 8);
    want[i + 3] = char(255);
  }
  EXPECT_TRUE(r.rgba == want);
  // Mode 0 goes through 5-6-5: channels of 0 and 255 survive it.
  std::string extremes = Picture(7, 3, 10, false);
  // The low bit of each random channel picks 0 or 255; alpha, the fourth byte, stays 255. Many
  // values in between would come back changed, as 5 or 6 bits cannot hold them all.
  for (size_t i = 0; i < extremes.size(); i++)
    if (i % 4 != 3) extremes[i] = uint8_t(extremes[i]) & 1 ? char(255) : char(0);
  options.bmpMode = 0;
  EXPECT_TRUE(SaveAndRead("565.bmp", 7, 3, extremes, options).rgba == extremes);
  options.bmpMode = 3;
  LImageBuffer image;
  codec_test::FromRGBA(image, 7, 3, extremes);
  EXPECT_FALSE(SaveImageFile(image, (folder_ + "/bad.bmp").c_str(), options, 3000));
}

TEST_F(ImageEncode, PNMTypesWriteEverySixForms) {
  const std::string rgb = Picture(10, 3, 11, false);
  std::string greyWant, bitWant;
  for (size_t i = 0; i < rgb.size(); i += 4) {
    // The weights add up to 256, so white stays 255 after the shift.
    const int g = (76 * uint8_t(rgb[i]) + 155 * uint8_t(rgb[i + 1]) + 25 * uint8_t(rgb[i + 2])) >> 8;
    greyWant += std::string(3, char(g)) + char(255);
    // A grey equal to the threshold is white: 99 gives black, 100 gives white.
    bitWant += std::string(3, g < 100 ? char(0) : char(255)) + char(255);
  }
  for (int type = 0; type < 6; type++) {
    SCOPED_TRACE(type);
    LImageSaveOptions options;
    // The six names all end in .pnm, so the form comes from pnmType and not from the extension.
    options.pnmType = type;
    options.pnmThreshold = 100;
    const codec_test::Reading r = SaveAndRead("t" + std::to_string(type) + ".pnm", 10, 3, rgb, options);
    // Types 0 to 5 write P1 to P6, where the plain and the raw forms repeat in the same order: 1
    // is bits (types 0 and 3), 2 is grey (1 and 4), 0 is colour (2 and 5).
    const int kind = (type + 1) % 3;
    EXPECT_TRUE(r.rgba == (kind == 0 ? rgb : kind == 2 ? greyWant : bitWant));
    const std::string bytes = movra_testing::ReadFile(folder_ + "/t" + std::to_string(type) + ".pnm");
    EXPECT_EQ(bytes.substr(0, 2), "P" + std::to_string(type + 1));
  }
}

TEST_F(ImageEncode, WBMPOfBlackAndWhiteIsExact) {
  // At one bit each, 17 pixels need three bytes a row, with a single pixel in the last.
  std::string bw = Picture(17, 3, 12, false);
  for (size_t i = 0; i < bw.size(); i += 4) bw.replace(i, 3, std::string(3, uint8_t(bw[i]) & 1 ? char(255) : char(0)));
  const codec_test::Reading r = SaveAndRead("bw.wbmp", 17, 3, bw);
  EXPECT_TRUE(r.rgba == bw);
  // Greys are dithered: only black and white come out.
  const codec_test::Reading g = SaveAndRead("grey.wbmp", 16, 16, Picture(16, 16, 13, false, 0, true));
  ASSERT_EQ(g.rgba.size(), 16u * 16 * 4);
  for (char c : g.rgba) EXPECT_TRUE(c == char(0) || c == char(255));
}

TEST_F(ImageEncode, SystemFormatsCarryResolutionAndPassTheirTools) {
  std::string rgb;  // smooth, as photographs are
  // No channel wraps: the largest values are 31 x 8 = 248, 23 x 10 = 230 and 54 x 4 = 216. A wrap
  // would make a hard edge, which JPEG keeps badly.
  for (int y = 0; y < 24; y++)
    for (int x = 0; x < 32; x++) rgb += std::string{char(x * 8), char(y * 10), char((x + y) * 4), char(255)};
  // 2835 pixels per metre x 0.0254 is 72.009, reported as 72 dots per inch.
  const codec_test::Reading jpeg = SaveAndRead("a.jpg", 32, 24, rgb, LImageSaveOptions(), 2835);
  EXPECT_NE(jpeg.facts.find("dpi 72 72"), std::string::npos) << jpeg.facts;
  ASSERT_EQ(jpeg.rgba.size(), rgb.size());
  double error = 0;
  for (size_t i = 0; i < rgb.size(); i++) error += std::abs(int(uint8_t(rgb[i])) - int(uint8_t(jpeg.rgba[i])));
  // JPEG loses detail, so the mean difference over all bytes is bounded instead of asking for
  // equal pixels.
  EXPECT_LT(error / double(rgb.size()), 3.0);
  // Our own reader gets 2835 pixels per metre back.
  LImageBuffer back;
  EXPECT_EQ(LoadImageFile(back, (folder_ + "/a.jpg").c_str(), 3000), 24);
  EXPECT_EQ(back.GetHorizontalResolution(), 2835u);
  EXPECT_EQ(back.GetVerticalResolution(), 2835u);

  // 3780 x 0.0254 is 96.012; the search for "dpi 96" also accepts digits after it.
  const codec_test::Reading png = SaveAndRead("r.png", 32, 24, rgb, LImageSaveOptions(), 3780);
  EXPECT_NE(png.facts.find("dpi 96"), std::string::npos) << png.facts;

  LImageBuffer image;
  codec_test::FromRGBA(image, 32, 24, Picture(32, 24, 15, true));
  const std::string heif = folder_ + "/a.heic";
  ASSERT_TRUE(SaveImageFile(image, heif.c_str(), LImageSaveOptions(), 3000));
  int status = -1;
  const std::string info = movra_testing::ReadCommand("heif-info '" + heif + "' 2>&1", &status);
  EXPECT_EQ(status, 0) << info;
  EXPECT_NE(info.find("32x24"), std::string::npos) << info;
  LImageBuffer heifBack;
  EXPECT_GT(LoadImageFile(heifBack, heif.c_str(), 3000), 0);
  EXPECT_EQ(heifBack.GetWidth(), 32);
}

TEST_F(ImageEncode, SVGEmbedsThePNGAndIsWellFormed) {
  const std::string rgba = Picture(6, 4, 16, true);
  LImageBuffer image;
  codec_test::FromRGBA(image, 6, 4, rgba);
  const std::string path = folder_ + "/a.svg";
  ASSERT_TRUE(SaveImageFile(image, path.c_str(), LImageSaveOptions(), 3000));
  int status = -1;
  const std::string lint = movra_testing::ReadCommand("xmllint --noout '" + path + "' 2>&1", &status);
  EXPECT_EQ(status, 0) << lint;
  const std::string text = movra_testing::ReadFile(path);
  EXPECT_NE(text.find(" width=\"6\"\r\n height=\"4\">"), std::string::npos);
  EXPECT_NE(text.find("<image x=\"0\" y=\"0\" width=\"6\" height=\"4\""), std::string::npos);
  const std::string mark = "base64,";
  const size_t from = text.find(mark) + mark.size(), to = text.find('"', from);
  ASSERT_NE(to, std::string::npos);
  const std::string b64 = text.substr(from, to - from);
  // Base64 has no quote character, so the text can stand in single quotes; printf adds no newline
  // of its own.
  const std::string decoded = movra_testing::ReadCommand("printf '%s' '" + b64 + "' | base64 -d > '" + folder_ + "/e.png'");
  const codec_test::Reading png = codec_test::ReadWithTools(folder_ + "/e.png");
  EXPECT_TRUE(png.rgba == rgba);
}

}  // namespace

namespace {

TEST(ImageEncodeLimits, SizesBeyondSixteenBitFieldsAreRefused) {
  // The widest each can store: PCX also stores the even bytes per line.
  struct Case {
    // A PCX width of 65535 would round up to 65536 bytes per line, one more than 16 bits hold, so
    // 65534 is the widest.
    int type, widest;
  } cases[] = {{kLImageTypeTGA, 65535}, {kLImageTypePCX, 65534}, {kLImageTypeGIF, 65535}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.type);
    LImageBuffer wide, fits;
    ASSERT_TRUE(wide.Allocate(LImageFormat(1, c.widest + 1, 1)));
    ASSERT_EQ(wide.Fill(0xFF102030u), 0);
    ASSERT_TRUE(fits.Allocate(LImageFormat(1, c.widest, 1)));
    ASSERT_EQ(fits.Fill(0xFF102030u), 0);
    LSizedArray<uint8_t> out;
    EXPECT_EQ(SaveImageToMemory(wide, out, c.type), 2);
    ASSERT_EQ(SaveImageToMemory(fits, out, c.type), 0);
    LImageBuffer back;
    // GIF is loaded through the system codecs, so for it the test checks just that the file is
    // written.
    if (c.type != kLImageTypeGIF) {  // our readers
      EXPECT_GT(LoadImageFromMemory(back, out.data, out.count, c.type), 0);
      EXPECT_EQ(back.GetWidth(), c.widest);
    }
  }
}

}  // namespace
