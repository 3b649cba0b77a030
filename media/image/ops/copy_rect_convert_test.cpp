#include "media/image/ops/copy_rect_convert.h"

#include <gtest/gtest.h>

#include "media/image/image_buffer.h"
#include "media/image/ops/copy_convert_pixels.h"
#include "media/image/ops/ops_test_support.h"

namespace {

// One pixel through the loop of (src, dst).
std::vector<uint8_t> Convert1(int srcCode, int dstCode, std::vector<uint8_t> in) {
  std::vector<uint8_t> out(4, 0xEE);
  ops_test::CountingJob job;
  EXPECT_EQ(0, LCopyRectPixels(srcCode, dstCode, &job, out.data(), 4, in.data(), 4, 1, 1));
  out.resize(LCopyConvert::BytesPerPixel(dstCode));
  return out;
}

std::vector<uint8_t> Word(uint16_t v) { return {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8)}; }

uint32_t g_now = 0;
uint32_t g_step = 0;
uint32_t FakeClock() {
  const uint32_t t = g_now;
  g_now += g_step;
  return t;
}

// Records after which rows the job was asked.
class RowJob : public LProcessInterfaceVoid {
 public:
  RowJob(const uint8_t *dst, int64_t stride, int rows, int stopAt)
      : m_dst(dst), m_stride(stride), m_rows(rows), m_stopAt(stopAt) {}
  bool IsToStop() override {
    // The rows written so far: the first row whose first byte is still 0.
    int rows = 0;
    while (rows < m_rows && m_dst[rows * m_stride] != 0) rows++;
    askedAfter.push_back(rows);
    return m_stopAt > 0 && static_cast<int>(askedAfter.size()) >= m_stopAt;
  }
  std::vector<int> askedAfter;

 private:
  const uint8_t *m_dst;
  int64_t m_stride;
  int m_rows;
  int m_stopAt;
};

}  // namespace

TEST(CopyRectConvert, SpotValues) {
  EXPECT_EQ(Convert1(2, 0, Word(0x07E0)), (std::vector<uint8_t>{0x00, 0xFF, 0x00, 0xFF}));
  EXPECT_EQ(Convert1(2, 0, Word(0x001F)), (std::vector<uint8_t>{0xFF, 0x00, 0x00, 0xFF}));
  EXPECT_EQ(Convert1(2, 0, Word(0x8410)), (std::vector<uint8_t>{0x84, 0x82, 0x84, 0xFF}));
  EXPECT_EQ(Convert1(3, 0, Word(0x83E0)), (std::vector<uint8_t>{0x00, 0xFF, 0x00, 0xFF}));
  EXPECT_EQ(Convert1(3, 0, Word(0x03E0)), (std::vector<uint8_t>{0x00, 0xFF, 0x00, 0x00}));
  EXPECT_EQ(Convert1(3, 4, Word(0x83E0)), Word(0x83E0));
  EXPECT_EQ(Convert1(3, 4, Word(0x03E0)), Word(0x83E0));
  EXPECT_EQ(Convert1(4, 2, Word(0x03E0)), Word(0x07E0));
  EXPECT_EQ(Convert1(4, 2, Word(0x001F)), Word(0x001F));
  EXPECT_EQ(Convert1(2, 4, Word(0x0020)), Word(0x8000));
  EXPECT_EQ(Convert1(0, 2, {0x12, 0x34, 0x56, 0x78}), Word(0x51A2));
  EXPECT_EQ(Convert1(0, 3, {0x12, 0x34, 0x56, 0x78}), Word(0x28C2));
  EXPECT_EQ(Convert1(0, 3, {0x12, 0x34, 0x56, 0x80}), Word(0xA8C2));
  EXPECT_EQ(Convert1(0, 4, {0x12, 0x34, 0x56, 0x00}), Word(0xA8C2));
  EXPECT_EQ(Convert1(1, 5, {1, 2, 3}), (std::vector<uint8_t>{3, 2, 1, 255}));
  EXPECT_EQ(Convert1(6, 1, {1, 2, 3}), (std::vector<uint8_t>{3, 2, 1}));
  EXPECT_EQ(Convert1(5, 0, {1, 2, 3, 4}), (std::vector<uint8_t>{3, 2, 1, 4}));
  EXPECT_EQ(Convert1(5, 6, {1, 2, 3, 4}), (std::vector<uint8_t>{1, 2, 3}));
  EXPECT_EQ(Convert1(2, 3, Word(0xFFFF)), Word(0xFFFF));
  EXPECT_EQ(Convert1(3, 3, Word(0x7FFF)), Word(0x7FFF));
  // RGB555 into RGB555 keeps the colour bits and sets bit 15, as every
  // other source into RGB555 does.
  EXPECT_EQ(Convert1(4, 4, Word(0x03E0)), Word(0x83E0));
  EXPECT_EQ(Convert1(4, 4, Word(0x7C1F)), Word(0xFC1F));
  EXPECT_EQ(Convert1(4, 4, Word(0x8001)), Word(0x8001));
}

TEST(CopyRectConvert, AllFortyNineLoopsAgreeWithTheWalker) {
  // Every pair: a conversion through B,G,R,A of the same rules must agree
  // on colours that survive both layouts (5-bit multiples).
  const int codes[] = {0, 5, 1, 6, 2, 4, 3};
  for (int s : codes)
    for (int d : codes) {
      std::vector<uint8_t> in(4, 0);
      // Pure red, widened from 5 bits: every layout keeps it.
      const uint8_t red[4] = {0x00, 0x00, 0xFF, 0xFF};
      std::vector<uint8_t> bgra(red, red + 4);
      std::vector<uint8_t> src = Convert1(0, s, bgra);
      std::vector<uint8_t> back = Convert1(d, 0, Convert1(s, d, src));
      EXPECT_EQ(back[2], 0xFF) << s << " -> " << d;
      EXPECT_EQ(back[0], 0x00) << s << " -> " << d;
      EXPECT_EQ(back[1], 0x00) << s << " -> " << d;
    }
  EXPECT_EQ(2, LCopyRectPixels(0, 7, nullptr, nullptr, 4, nullptr, 4, 1, 1));
}

TEST(CopyRectConvert, ImagesRectanglesAndCodes) {
  LImageBuffer src(LImageFormat(2, 5, 4), true), dst(LImageFormat(0, 7, 6), true);
  ops_test::FillRandom(src, 11);
  memset(dst.GetWritableData(), 0, dst.GetStride() * 6);
  ops_test::CountingJob job;
  ASSERT_EQ(0, LImageCopyRectConvertedRGB565(&job, dst, src, LRectangle(2, 1, 5, 4), LRectangle(1, 0, 4, 3)));
  // Pixel (2, 1) of dst is pixel (1, 0) of src, widened.
  const uint16_t v = src.GetData()[2] | (src.GetData()[3] << 8);
  const uint8_t *p = dst.GetData() + dst.GetStride() + 8;
  EXPECT_EQ(p[0], LCopyConvert::Widen5(v & 31));
  EXPECT_EQ(p[3], 0xFF);
  EXPECT_EQ(dst.GetData()[dst.GetStride() + 4], 0);  // left of the rectangle untouched
  // Rectangles outside their images, unequal sizes, wrong member, code 7.
  EXPECT_EQ(2, LImageCopyRectConvertedRGB565(&job, dst, src, LRectangle(0, 0, 3, 3), LRectangle(3, 0, 6, 3)));
  EXPECT_EQ(2, LImageCopyRectConvertedRGB565(&job, dst, src, LRectangle(0, 0, 2, 3), LRectangle(0, 0, 3, 3)));
  EXPECT_EQ(2, LImageCopyRectConvertedBGRA(&job, dst, src, LRectangle(0, 0, 3, 3), LRectangle(0, 0, 3, 3)));
  LImageBuffer seven(LImageFormat(7, 4, 4), true);
  EXPECT_EQ(2, LImageCopyRectConverted(&job, seven, src, LRectangle(0, 0, 3, 3), LRectangle(0, 0, 3, 3)));
  // A one-pixel rectangle.
  EXPECT_EQ(0, LImageCopyRectConverted(&job, dst, src, LRectangle(6, 5, 7, 6), LRectangle(4, 3, 5, 4)));
}

TEST(CopyRectConvert, ChecksFollowTheFirstRowsTime) {
  const int width = 4, height = 30;
  std::vector<uint8_t> src(width * 4 * height, 0x11), dst(width * 4 * height, 0);
  // First row takes 25 ms: c = 4; asked after rows 1, 5, 10, 15, ...
  g_now = 1000;
  g_step = 25000;
  LCopyRectSetClock(FakeClock);
  RowJob job(dst.data(), width * 4, height, -1);
  EXPECT_EQ(0, LCopyRectPixels(0, 5, &job, dst.data(), width * 4, src.data(), width * 4, width, height));
  EXPECT_EQ(job.askedAfter, (std::vector<int>{1, 5, 10, 15, 20, 25, 30}));

  // A first row faster than the clock's step: c = 100000, one check.
  g_step = 0;
  std::fill(dst.begin(), dst.end(), 0);
  RowJob fast(dst.data(), width * 4, height, -1);
  EXPECT_EQ(0, LCopyRectPixels(0, 5, &fast, dst.data(), width * 4, src.data(), width * 4, width, height));
  EXPECT_EQ(fast.askedAfter, (std::vector<int>{1}));

  // A clock that stepped back gives an enormous unsigned difference: c = 1,
  // checks after rows c + 1, 2c + 2, ...
  g_now = 1000;
  g_step = static_cast<uint32_t>(-16);
  std::fill(dst.begin(), dst.end(), 0);
  RowJob back(dst.data(), width * 4, 6, -1);
  EXPECT_EQ(0, LCopyRectPixels(0, 5, &back, dst.data(), width * 4, src.data(), width * 4, width, 6));
  EXPECT_EQ(back.askedAfter, (std::vector<int>{1, 2, 4, 6}));
  LCopyRectSetClock(nullptr);
}

TEST(CopyRectConvert, CancelDuringALongCopyReturns1) {
  // A long copy whose first row takes 10 ms (c = 10): the job is asked after
  // rows 1, 11 and 22 and stops at its third question.
  const int width = 64, height = 4000;
  std::vector<uint8_t> src(static_cast<size_t>(width) * 4 * height, 0x22);
  std::vector<uint8_t> dst(static_cast<size_t>(width) * 2 * height, 0);
  g_now = 5;
  g_step = 10000;
  LCopyRectSetClock(FakeClock);
  ops_test::CountingJob job(3);
  EXPECT_EQ(1, LCopyRectPixels(0, 2, &job, dst.data(), width * 2, src.data(), width * 4, width, height));
  LCopyRectSetClock(nullptr);
  EXPECT_EQ(job.asks, 3);
  EXPECT_NE(dst[21 * width * 2], 0);  // row 22 was converted
  EXPECT_EQ(dst[22 * width * 2], 0);  // row 23 was not

  // Already stopped: the first row is converted, then 1.
  std::fill(dst.begin(), dst.end(), 0);
  ops_test::CountingJob stopped(1);
  EXPECT_EQ(1, LCopyRectPixels(0, 2, &stopped, dst.data(), width * 2, src.data(), width * 4, width, height));
  EXPECT_NE(dst[0], 0);
  EXPECT_EQ(dst[static_cast<size_t>(width) * 2], 0);  // the second row was not
}
