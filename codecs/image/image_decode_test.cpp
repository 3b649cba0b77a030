// Every reader against files made by PIL, ImageMagick and netpbm: each
// decodes to the picture the reference tools see, from a file and from
// memory; cut and damaged copies fail cleanly (run under ASan in CI).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "codecs/image/codec_test_support.h"
#include "codecs/image/image_file.h"
#include "media/image/image_buffer.h"
#include "platform/sys/imagelibs/imagelibs.h"

namespace {

using codec_test::Fixture;

class ImageDecode : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    folder_ = movra_testing::MakeTempFolder("image-decode");
    fixtures_ = codec_test::MakeFixtures(folder_);
  }
  static void TearDownTestSuite() { movra_testing::RemoveTree(folder_); }

  static std::string Path(const Fixture& f) { return folder_ + "/" + f.name; }
  static int TypeOf(const std::string& name) {
    const std::string ext = name.substr(name.rfind('.') + 1);
    static const char* types[] = {"jpg", "bmp", "gif", "icns", "pcx", "png", "pnm", "pbm",
                                  "pgm", "ppm", "psd", "ras", "svg", "tga", "tif", "wbmp"};
    for (int t = 0; t < 16; t++)
      if (ext == types[t]) return t;
    return -1;
  }
  // Our own readers (the rest go to the system codecs).
  static bool IsOwn(const std::string& name) {
    const int t = TypeOf(name);
    return t != 0 && t != 2 && t != 5 && t != 14;
  }
  // Plain anymaps: a cut inside the last number still reads as a number.
  static bool IsPlainText(const std::string& name) { return name == "n1.pbm" || name == "n2.pgm" || name == "n3.ppm"; }

  static std::string folder_;
  static std::vector<Fixture> fixtures_;
};

std::string ImageDecode::folder_;
std::vector<Fixture> ImageDecode::fixtures_;

TEST_F(ImageDecode, EveryFixtureDecodesToTheReferencePictureFromFileAndMemory) {
  ASSERT_GE(fixtures_.size(), 51u);
  for (const Fixture& f : fixtures_) {
    SCOPED_TRACE(f.name);
    LImageBuffer image;
    EXPECT_GT(LoadImageFile(image, Path(f).c_str(), 3000), 0);
    ASSERT_TRUE(image.IsValid());
    EXPECT_EQ(image.GetWidth(), f.width);
    EXPECT_EQ(image.GetHeight(), f.height);
    EXPECT_TRUE(codec_test::Pixels(image) == f.rgba);

    const std::string bytes = movra_testing::ReadFile(Path(f));
    LImageBuffer fromMemory;
    EXPECT_GT(LoadImageFromMemory(fromMemory, bytes.data(), bytes.size(), TypeOf(f.name)), 0);
    EXPECT_TRUE(codec_test::Pixels(fromMemory) == f.rgba);
  }
}

TEST_F(ImageDecode, BitsPerPixelAndResolutionAreReported) {
  struct Case {
    const char* name;
    int bits;
    unsigned ppm;  // horizontal and vertical, 0 when not checked
  } cases[] = {
      {"b1.bmp", 1, 0},     {"b4.bmp", 4, 2835},  {"rle8.bmp", 8, 0},   {"b16.bmp", 16, 0}, {"v5.bmp", 32, 0},
      {"p24.pcx", 24, 0},   {"p1.pcx", 1, 0},     {"n4.pbm", 1, 0},     {"n6_16.ppm", 48, 0}, {"n2.pgm", 8, 0},
      {"grey16.psd", 16, 0}, {"cmyk.psd", 32, 0}, {"rgb.ras", 24, 0},   {"w.wbmp", 2, 0},   {"grey.tga", 8, 0},
      {"s.tif", 24, 11811}, {"dpi-huge.tif", 24, 0xFFFFFFFF},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LImageBuffer image;
    EXPECT_EQ(LoadImageFile(image, (folder_ + "/" + c.name).c_str(), 3000), c.bits);
    if (c.ppm) {
      EXPECT_EQ(image.GetHorizontalResolution(), c.ppm);
      EXPECT_EQ(image.GetVerticalResolution(), c.ppm);
    }
  }
}

TEST_F(ImageDecode, CutCopiesFailOrGiveTheWholePictureAndDamagedCopiesNeverCrash) {
  std::mt19937 random(7);
  for (const Fixture& f : fixtures_) {
    SCOPED_TRACE(f.name);
    const std::string bytes = movra_testing::ReadFile(Path(f));
    const int type = TypeOf(f.name);
    const size_t step = bytes.size() / 600 + 1;
    for (size_t n = 0; n < bytes.size(); n += step) {
      std::vector<uint8_t> cut(bytes.begin(), bytes.begin() + long(n));
      LImageBuffer image;
      const int bits = LoadImageFromMemory(image, cut.data(), cut.size(), type);
      if (bits && IsOwn(f.name) && !IsPlainText(f.name)) {  // never a different picture
        EXPECT_TRUE(codec_test::Pixels(image) == f.rgba) << "cut at " << n;
      }
      if (n < bytes.size() / 2) {
        EXPECT_EQ(bits, 0) << "cut at " << n;
      }
    }
    for (int round = 0; round < 150; round++) {
      std::vector<uint8_t> damaged(bytes.begin(), bytes.end());
      const int flips = 1 + int(random() % 4);
      for (int k = 0; k < flips; k++) damaged[random() % damaged.size()] = uint8_t(random());
      LImageBuffer image;
      LoadImageFromMemory(image, damaged.data(), damaged.size(), type);
    }
  }
}

TEST_F(ImageDecode, HostileHeadersAreRefusedBeforeAnyLargeAllocation) {
  // Headers that promise huge pictures over a few bytes of data.
  const std::string bmp = std::string("BM") + std::string(8, '\0') + std::string("\x36\0\0\0", 4) +
                          std::string("\x28\0\0\0", 4) + std::string("\xff\xff\0\0", 4) + std::string("\xff\xff\0\0", 4) +
                          std::string("\x01\0\x18\0", 4) + std::string(24, '\0');
  const std::string pnm = "P6\n65535 65535\n255\n";
  const std::string psd = std::string("8BPS\0\x01", 6) + std::string(6, '\0') + std::string("\0\x03\0\0\x75\x30\0\0\x75\x30\0\x08\0\x03", 14) +
                          std::string(12, '\0') + std::string("\0\0", 2);
  const std::string ras = std::string("\x59\xa6\x6a\x95\x7f\xff\xff\xff\x7f\xff\xff\xff\0\0\0\x18", 16) + std::string(16, '\0');
  // Depth 0: rows of no bytes would have "fitted" any data.
  const std::string ras0 = std::string("\x59\xa6\x6a\x95\0\0\0\x0b\x04\x59\0\0", 12) + std::string(20, '\0');
  const std::string tga = std::string("\0\0\x02", 3) + std::string(9, '\0') + std::string("\xff\xff\xff\xff\x18\x20", 6);
  const std::string wbmp = std::string("\0\0\x87\xff\xff\x7f\x87\xff\xff\x7f", 10);
  struct Case {
    const std::string* bytes;
    int type;
  } cases[] = {{&bmp, kLImageTypeBMP}, {&pnm, kLImageTypePPM}, {&psd, kLImageTypePSD},
               {&ras, kLImageTypeRAS}, {&ras0, kLImageTypeRAS}, {&tga, kLImageTypeTGA}, {&wbmp, kLImageTypeWBMP}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.type);
    LImageBuffer image;
    EXPECT_EQ(LoadImageFromMemory(image, c.bytes->data(), c.bytes->size(), c.type), 0);
  }
}

class Errors : public LProcessInterfaceVoid {
 public:
  void SetError(const char* text) override { error = text; }
  std::string error;
};

// TIFF files whose strips are left out, lie past the end of the file or do
// not decode are refused with the reason, never read as a partly blank or
// made-up picture.
TEST_F(ImageDecode, TiffWithMissingOrBrokenStripsIsRefusedWithTheReason) {
  struct Case {
    const char* name;
    const char* reason;
  } cases[] = {
      {"strips-left-out.tif", kLSysImageDataMissing},
      {"strip-past-end.tif", kLSysImageDataMissing},
      {"strip-cut-short.tif", kLSysImageDataDamaged},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = folder_ + "/" + c.name;
    const std::string bytes = movra_testing::ReadFile(path);
    ASSERT_FALSE(bytes.empty());
    LSysImage picture;
    std::string error;
    EXPECT_FALSE(LSysImageDecode(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), false, picture, &error));
    EXPECT_EQ(error, c.reason);
    EXPECT_TRUE(picture.rgba.empty());

    Errors job;
    LImageBuffer image;
    EXPECT_EQ(LoadImageFile(job, image, path.c_str(), 3000), 0);
    EXPECT_EQ(job.error, std::string("The image could not be loaded: ") + c.reason + ".");
    EXPECT_FALSE(image.IsValid());
  }
}

// Premultiplied TIFF pixels come out with straight alpha, as the reference
// reads them (to a level: both divide the alpha out of 8-bit values).
// Straight alpha is read exactly (alpha.tif in the list).
TEST_F(ImageDecode, PremultipliedTiffComesOutWithStraightAlpha) {
  const std::string path = folder_ + "/premultiplied.tif";
  const codec_test::Reading reference = codec_test::ReadWithTools(path);
  ASSERT_TRUE(reference.ok);
  LImageBuffer image;
  ASSERT_EQ(LoadImageFile(image, path.c_str(), 3000), 32);
  ASSERT_EQ(image.GetWidth(), reference.width);
  ASSERT_EQ(image.GetHeight(), reference.height);
  const std::string pixels = codec_test::Pixels(image);
  ASSERT_EQ(pixels.size(), reference.rgba.size());
  int translucent = 0;
  for (size_t k = 0; k < pixels.size(); k++) {
    SCOPED_TRACE(k);
    EXPECT_LE(std::abs(int(uint8_t(pixels[k])) - int(uint8_t(reference.rgba[k]))), 1);
    if (k % 4 == 3 && reference.rgba[k] != '\0' && reference.rgba[k] != '\xff') translucent++;
  }
  EXPECT_GT(translucent, 5);
}

TEST(ImageSizeLimit, OneLimitForEveryReader) {
  EXPECT_TRUE(LImageSizeAllowed(kLImageMaxPixels, 1));
  EXPECT_TRUE(LImageSizeAllowed(2, kLImageMaxPixels / 2));
  EXPECT_FALSE(LImageSizeAllowed(kLImageMaxPixels + 1, 1));
  EXPECT_FALSE(LImageSizeAllowed(2, kLImageMaxPixels / 2 + 1));
  EXPECT_FALSE(LImageSizeAllowed(uint64_t(1) << 32, uint64_t(1) << 32));
  EXPECT_FALSE(LImageSizeAllowed(0, 5));
  EXPECT_FALSE(LImageSizeAllowed(5, 0));
}

// Small files whose headers declare 10752 x 18761 pixels (more than the
// limit) are refused from the header with a message saying so, by our own
// readers and through the system codecs alike.
TEST(ImageSizeLimit, PicturesAboveTheLimitAreRefusedWithAClearError) {
  const std::string folder = movra_testing::MakeTempFolder("image-huge");
  int status = -1;
  const std::string out = movra_testing::ReadCommand(
      "/usr/bin/python3 " + codec_test::Tool() + " huge " + folder + " 10752 18761 2>&1", &status);
  ASSERT_EQ(status, 0) << out;
  const std::string expected = "The image is too large to load: 10752 x 18761 pixels (at most 178956970).";
  for (const char* ext : {"bmp", "pcx", "ppm", "psd", "ras", "tga", "wbmp", "jpg", "png", "tif", "gif"}) {
    SCOPED_TRACE(ext);
    const std::string path = folder + "/huge." + ext;
    Errors job;
    LImageBuffer image;
    EXPECT_EQ(LoadImageFile(job, image, path.c_str(), 3000), 0);
    EXPECT_EQ(job.error, expected);
    EXPECT_FALSE(image.IsValid());
  }
  // JPEG 2000 and HEIF reach the system codec layer only by their content.
  std::vector<uint8_t> heif;
  const std::vector<uint8_t> rgba(8 * 8 * 4, 200);
  ASSERT_TRUE(LSysImageEncode(kLSysImageHEIF, rgba.data(), 8, 8, 32, true, 50, 0, heif));
  // Every size box (of the picture and of its coded tile) declares 10752 x
  // 18761, big-endian, after its type and version.
  const uint8_t ispe[] = {'i', 's', 'p', 'e'};
  const uint8_t size[8] = {0, 0, 0x2A, 0x00, 0, 0, 0x49, 0x49};
  int boxes = 0;
  for (auto at = heif.begin(); (at = std::search(at, heif.end(), std::begin(ispe), std::end(ispe))) != heif.end();
       at += 4, boxes++) {
    ASSERT_LE(at + 16, heif.end());
    std::copy(std::begin(size), std::end(size), at + 8);
  }
  ASSERT_GE(boxes, 1);
  const std::string jp2 = movra_testing::ReadFile(folder + "/huge.jp2");
  for (const std::vector<uint8_t>& data : {heif, std::vector<uint8_t>(jp2.begin(), jp2.end())}) {
    LSysImage picture;
    std::string error;
    EXPECT_FALSE(LSysImageDecode(data.data(), data.size(), false, picture, &error));
    EXPECT_EQ(error, "the picture is too large: 10752 x 18761 pixels (at most 178956970)");
    EXPECT_EQ(picture.refusedWidth, 10752u);
    EXPECT_EQ(picture.refusedHeight, 18761u);
    EXPECT_TRUE(picture.rgba.empty());
  }
  movra_testing::RemoveTree(folder);
}

TEST(ImageDecodeEdges, SmallHandMadeFiles) {
  // A 16-bit TGA pixel 0x7FFF is white and 0x001F pure blue; a run crosses
  // the row end.
  const std::string tga16 = std::string("\0\0\x0a", 3) + std::string(9, '\0') +
                            std::string("\x02\0\x02\0\x10\x20", 6) + std::string("\x82\xff\x7f\x80\x1f\x00", 6);
  LImageBuffer image;
  ASSERT_EQ(LoadImageFromMemory(image, tga16.data(), tga16.size(), kLImageTypeTGA), 16);
  EXPECT_EQ(codec_test::Pixels(image), std::string(12, '\xff') + std::string("\0\0\xff\xff", 4));

  // A colour-mapped TGA whose index equals the number of entries fails.
  const std::string mapped = std::string("\0\x01\x01\0\0\x02\0\x18", 8) + std::string(4, '\0') +
                             std::string("\x01\0\x01\0\x08\x20", 6) + std::string("\1\2\3\4\5\6", 6) + std::string("\x02", 1);
  EXPECT_EQ(LoadImageFromMemory(image, mapped.data(), mapped.size(), kLImageTypeTGA), 0);

  // WBMP of width 9 reads two bytes per row; type 1 is refused.
  const std::string wbmp = std::string("\0\0\x09\x01\xff\x80", 6);
  ASSERT_EQ(LoadImageFromMemory(image, wbmp.data(), wbmp.size(), kLImageTypeWBMP), 2);
  EXPECT_EQ(codec_test::Pixels(image), std::string(36, '\xff'));
  const std::string wbmp1 = std::string("\x01\0\x09\x01\xff\x80", 6);
  EXPECT_EQ(LoadImageFromMemory(image, wbmp1.data(), wbmp1.size(), kLImageTypeWBMP), 0);

  // P1 digits without spaces, P5 with 16-bit samples, a maximum of 0.
  const std::string p1 = "P1\n3 1\n101";
  ASSERT_EQ(LoadImageFromMemory(image, p1.data(), p1.size(), kLImageTypePBM), 1);
  EXPECT_EQ(codec_test::Pixels(image), std::string("\0\0\0\xff\xff\xff\xff\xff\0\0\0\xff", 12));
  const std::string p5 = std::string("P5 2 1 65535\n\xff\xff\x80\x00", 17);
  ASSERT_EQ(LoadImageFromMemory(image, p5.data(), p5.size(), kLImageTypePGM), 16);
  EXPECT_EQ(codec_test::Pixels(image), std::string("\xff\xff\xff\xff\x7f\x7f\x7f\xff", 8));
  const std::string p2 = "P2 1 1 0\n0\n";
  EXPECT_EQ(LoadImageFromMemory(image, p2.data(), p2.size(), kLImageTypePGM), 0);
  const std::string p6 = "P6 1 1 255x\1\2\3";
  EXPECT_EQ(LoadImageFromMemory(image, p6.data(), p6.size(), kLImageTypePPM), 0);
}

}  // namespace
