// Scaling around image files, rectangle copies, alpha flattening, and
// drawing into image buffers with a painter.
#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>

#include "codecs/image/codec_test_support.h"
#include "codecs/image/image_scale.h"
#include "codecs/image/image_system.h"
#include "media/image/image_buffer.h"

namespace {

// The size calculation is checked alone first, then through the two scalers: fitting 10 x 4 into 4
// x 4 gives a height of 1.6, which LImageBufferScale rounds to 2 and LImageBufferScaleRect cuts to
// 1.
TEST(ImageScale, FittedSizes) {
  struct Case {
    int w, h, W, H;
    bool round;
    int outW, outH;
  } cases[] = {{1000, 500, 100, 100, true, 100, 50}, {1, 1000, 100, 100, true, 1, 1000},
               {10, 4, 4, 4, true, 4, 2},           {10, 4, 4, 4, false, 4, 1},
               {1000, 1, 10, 10, true, 1000, 1}};  // the height falls back to 1 and the width to w / h
  for (const Case& c : cases) {
    int w = 0, h = 0;
    LImageFitSize(c.w, c.h, c.W, c.H, c.round, w, h);
    EXPECT_EQ(w, c.outW) << c.w << "x" << c.h;
    EXPECT_EQ(h, c.outH) << c.w << "x" << c.h;
  }
  LImageBuffer source, destination;
  codec_test::FromRGBA(source, 10, 4, std::string(160, '\x20'));
  ASSERT_TRUE(LImageBufferScale(source, destination, 4, 4, true, kLImageScaleSmooth));
  EXPECT_EQ(destination.GetHeight(), 2);
  // Colour and alpha bytes are all 0x20, so smooth filtering has just equal values to mix and 4 x
  // 2 x 4 = 32 unchanged bytes must come out.
  EXPECT_EQ(codec_test::Pixels(destination), std::string(32, '\x20'));
  EXPECT_EQ(LImageBufferScaleRect(source, destination, 0, 0, 10, 4, 4, 4, true, kLImageScaleNearest), 0);
  EXPECT_EQ(destination.GetHeight(), 1);
  // A target width of 0 is expected to return 0 and leave the destination invalid, so the result
  // code alone does not say that there are pixels.
  EXPECT_EQ(LImageBufferScaleRect(source, destination, 0, 0, 10, 4, 0, 4, false, kLImageScaleNearest), 0);
  EXPECT_FALSE(destination.IsValid());
}

TEST(ImageScale, NearestScalingRepeatsPixels) {
  LImageBuffer source, destination;
  codec_test::FromRGBA(source, 2, 1, std::string("\1\2\3\4\5\6\7\x08", 8));
  ASSERT_TRUE(LImageBufferScale(source, destination, 4, 2, false, kLImageScaleNearest));
  const std::string row = std::string("\1\2\3\4\1\2\3\4\5\6\7\x08\5\6\7\x08", 16);
  EXPECT_EQ(codec_test::Pixels(destination), row + row);
}

TEST(ImageCopyRect, ClipsAndConverts) {
  std::string rgba;
  // Pixel i is an opaque grey of level i, so one byte read back tells which source pixel arrived.
  for (int i = 0; i < 16; i++) rgba += std::string{char(i), char(i), char(i), char(255)};
  LImageBuffer source, destination;
  codec_test::FromRGBA(source, 4, 4, rgba);
  ASSERT_TRUE(destination.Allocate(LImageFormat(1, 4, 4)));
  ASSERT_EQ(destination.Fill(0xFF000000u), 0);
  // From (-2, -2): the source's top-left 2 x 2 lands at (2, 2) of the destination.
  EXPECT_EQ(LImageBufferCopyRect(source, destination, 0, 0, -2, -2, 4, 4), 0);
  const std::string got = codec_test::Pixels(destination);
  // Source pixels 0, 1, 4 and 5 are expected at 10, 11, 14 and 15, since (2, 2) in rows of four is
  // 2 * 4 + 2. Pixel 0 has the same level as the black fill, so the other three carry the proof.
  const int want[16] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 4, 5};
  for (int i = 0; i < 16; i++) EXPECT_EQ(uint8_t(got[i * 4]), want[i]) << i;
  EXPECT_EQ(LImageBufferCopyRect(source, destination, 0, 0, 10, 10, 4, 4), 0);  // nothing overlaps
  LImageBuffer empty;
  EXPECT_EQ(LImageBufferCopyRect(empty, destination, 0, 0, 0, 0, 4, 4), 2);
}

TEST(ImageFlattenAlpha, OverABackgroundOrOpaque) {
  LImageBuffer source, destination;
  // The length is passed because the text holds a zero byte, which would otherwise end the string
  // after three bytes.
  codec_test::FromRGBA(source, 2, 1, std::string("\x10\x20\x30\x00\x10\x20\x30\xff", 8));
  ASSERT_TRUE(LImageBufferFlattenAlpha(source, destination, 0x00FF0000));
  EXPECT_EQ(codec_test::Pixels(destination), std::string("\xff\0\0\xff\x10\x20\x30\xff", 8));
  // This value is a switch and not white: the transparent pixel keeps 10 20 30 and just its alpha
  // becomes 255.
  ASSERT_TRUE(LImageBufferFlattenAlpha(source, destination, 0xFFFFFFFFu));
  EXPECT_EQ(codec_test::Pixels(destination), std::string("\x10\x20\x30\xff\x10\x20\x30\xff", 8));
}

TEST(ImagePaintContext, DrawingReachesTheTargetOnEveryCommit) {
  LImageBuffer target;
  ASSERT_TRUE(target.Allocate(LImageFormat(1, 8, 4)));
  ASSERT_EQ(target.Fill(0xFF000000u), 0);
  LImageBufferCGContext context(target);
  ASSERT_NE(context.GetPainter(), nullptr);
  context.GetPainter()->fillRect(0, 0, 4, 4, QColor(255, 0, 0));
  context.Commit();
  EXPECT_EQ(codec_test::Pixels(target).substr(0, 4), std::string("\xff\0\0\xff", 4));
  // The working copy still holds the red half, so the second Commit writes both halves.
  context.GetPainter()->fillRect(4, 0, 4, 4, QColor(0, 0, 255));
  context.Commit();
  const std::string got = codec_test::Pixels(target);
  EXPECT_EQ(got.substr(0, 4), std::string("\xff\0\0\xff", 4));  // the first drawing stays
  EXPECT_EQ(got.substr(7 * 4, 4), std::string("\0\0\xff\xff", 4));

  // Drawing a buffer with a painter at a point.
  QImage canvas(8, 4, QImage::Format_ARGB32);
  canvas.fill(Qt::black);
  QPainter painter(&canvas);
  LImageBuffer tile;
  codec_test::FromRGBA(tile, 2, 2, std::string("\x11\x22\x33\xff\x11\x22\x33\xff\x11\x22\x33\xff\x11\x22\x33\xff", 16));
  LImageBufferDrawAt(painter, tile, 3, 1, 1.0f);
  // The painter is ended before the canvas it draws on is read.
  painter.end();
  EXPECT_EQ(canvas.pixel(3, 1), 0xFF112233u);
  EXPECT_EQ(canvas.pixel(2, 1), 0xFF000000u);
}

}  // namespace

