// test-labels: ffmpeg
// The scaler's B,G,R,A to I420 against libswscale itself, loaded as the
// encoder loads it and called as the encoder hand-over called it
// (sws_getContext(w, h, BGRA, w, h, YUV420P, SWS_BILINEAR) into a picture of
// av_frame_get_buffer): byte for byte, for whole pictures and for any range
// of changed rows converted into the picture of the frame before, at every
// vector level the processor has, over a table of sizes and contents.
#include "media/image/convert/bgra_i420_bilinear.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "media/ffmpeg/ffmpeg_calls.h"

namespace {

// A B,G,R,A picture whose rows are followed by one more pixel, a copy of
// their last one: libswscale reads the pixel after an odd-width row, and
// this way it reads what our conversion pairs the last pixel with.
struct Source {
  Source(int w, int h) : width(w), height(h), stride(4 * (w + 1)), pixels(size_t(stride) * size_t(h)) {}
  uint8_t* Pixel(int x, int y) { return pixels.data() + size_t(y) * size_t(stride) + 4 * size_t(x); }
  void RepeatLastPixels() {
    for (int y = 0; y < height; ++y) std::memcpy(Pixel(width, y), Pixel(width - 1, y), 4);
  }
  int width, height, stride;
  std::vector<uint8_t> pixels;
};

enum Content { kRandom, kGradient, kEdges, kFlat };

void Paint(Source& s, Content content, std::mt19937& rng, int top = 0, int bottom = -1) {
  if (bottom < 0) bottom = s.height;
  for (int y = top; y < bottom; ++y)
    for (int x = 0; x < s.width; ++x) {
      uint8_t* p = s.Pixel(x, y);
      switch (content) {
        case kRandom:
          for (int c = 0; c < 4; ++c) p[c] = uint8_t(rng());
          break;
        case kGradient:
          p[0] = uint8_t(x * 255 / std::max(1, s.width - 1));
          p[1] = uint8_t(y * 255 / std::max(1, s.height - 1));
          p[2] = uint8_t((x + 3 * y) & 255);
          p[3] = 255;
          break;
        case kEdges: {
          // Saturated colours and black and white, changing every pixel.
          const uint32_t bits = rng();
          p[0] = (bits & 1) ? 255 : 0;
          p[1] = (bits & 2) ? 255 : 0;
          p[2] = (bits & 4) ? 255 : 0;
          p[3] = 255;
          break;
        }
        case kFlat:
          p[0] = 40;
          p[1] = 200;
          p[2] = 90;
          p[3] = 0;
          break;
      }
    }
  s.RepeatLastPixels();
}

// An I420 picture of av_frame_get_buffer.
struct Picture {
  Picture(int w, int h) : width(w), height(h) {
    frame = LFFMPEG_av_frame_alloc();
    if (!frame) return;
    frame->format = AV_PIX_FMT_YUV420P;
    frame->width = w;
    frame->height = h;
    if (LFFMPEGLibrary::Get()->av_frame_get_buffer(frame, 0) < 0) LFFMPEG_av_frame_free(&frame);
  }
  ~Picture() { LFFMPEG_av_frame_free(&frame); }
  Picture(const Picture&) = delete;
  Picture& operator=(const Picture&) = delete;
  void Fill(uint8_t value) {
    for (int p = 0; p < 3; ++p)
      std::memset(frame->data[p], value, size_t(frame->linesize[p]) * size_t(p ? (height + 1) / 2 : height));
  }
  // The bytes of the picture, plane after plane, without the row padding.
  std::vector<uint8_t> Bytes() const {
    std::vector<uint8_t> out;
    for (int p = 0; p < 3; ++p) {
      const int w = p ? (width + 1) / 2 : width, h = p ? (height + 1) / 2 : height;
      for (int y = 0; y < h; ++y) {
        const uint8_t* row = frame->data[p] + ptrdiff_t(y) * frame->linesize[p];
        out.insert(out.end(), row, row + w);
      }
    }
    return out;
  }
  int width, height;
  AVFrame* frame = nullptr;
};

// libswscale's conversion of the whole picture, as the hand-over made it.
std::vector<uint8_t> Scaled(const Source& s) {
  Picture out(s.width, s.height);
  SwsContext* context =
      LFFMPEG_sws_getContext(s.width, s.height, AV_PIX_FMT_BGRA, s.width, s.height, AV_PIX_FMT_YUV420P, SWS_BILINEAR);
  EXPECT_NE(context, nullptr);
  EXPECT_NE(out.frame, nullptr);
  if (!context || !out.frame) return {};
  const uint8_t* planes[4] = {s.pixels.data(), nullptr, nullptr, nullptr};
  const int strides[4] = {s.stride, 0, 0, 0};
  EXPECT_EQ(LFFMPEG_sws_scale(context, planes, strides, 0, s.height, out.frame->data, out.frame->linesize), s.height);
  LFFMPEG_sws_freeContext(context);
  return out.Bytes();
}

void Convert(LBGRAToI420Bilinear& converter, const Source& s, Picture& picture, int top, int bottom,
             const LConvertRowKernels& k) {
  uint8_t* const planes[3] = {picture.frame->data[0], picture.frame->data[1], picture.frame->data[2]};
  const ptrdiff_t strides[3] = {picture.frame->linesize[0], picture.frame->linesize[1], picture.frame->linesize[2]};
  converter.ConvertRows(s.pixels.data(), s.stride, planes, strides, top, bottom, &k);
}

// Where two conversions first differ, for the failure message.
std::string FirstDifference(const std::vector<uint8_t>& ours, const std::vector<uint8_t>& theirs, int w, int h) {
  if (ours.size() != theirs.size()) return "sizes differ";
  const size_t luma = size_t(w) * size_t(h), chroma = size_t((w + 1) / 2) * size_t((h + 1) / 2);
  for (size_t i = 0; i < ours.size(); ++i)
    if (ours[i] != theirs[i]) {
      const int plane = i < luma ? 0 : (i < luma + chroma ? 1 : 2);
      const size_t at = plane == 0 ? i : i - luma - (plane - 1) * chroma;
      const int pw = plane ? (w + 1) / 2 : w;
      return "plane " + std::to_string(plane) + " at " + std::to_string(at % size_t(pw)) + "," +
             std::to_string(at / size_t(pw)) + ": ours " + std::to_string(ours[i]) + ", libswscale " +
             std::to_string(theirs[i]);
    }
  return "none";
}

struct Size {
  int w, h;
};

const Size kSizes[] = {{1920, 1080}, {1366, 768}, {320, 240}, {161, 91}, {160, 90}, {17, 9}, {34, 7}, {100, 101},
                       {1, 1},       {2, 1},      {1, 2},     {2, 2},    {3, 3},    {4, 4}, {5, 5},  {6, 6},
                       {7, 9},       {8, 3},      {2, 5},     {5, 2},    {64, 8},   {66, 13}};

std::vector<int> Levels() {
  std::vector<int> levels;
  for (int level = kLConvertSIMDNone; level <= LGetSupportedConvertSIMDLevel(); ++level) levels.push_back(level);
  return levels;
}

}  // namespace

TEST(BGRAToI420Bilinear, WholePicturesAreLibswscalesBytes) {
  ASSERT_NE(LFFMPEGLibrary::Get()->swscale, nullptr) << LFFMPEGLibrary::Get()->error;
  std::mt19937 rng(7);
  for (const Size& size : kSizes) {
    for (Content content : {kRandom, kGradient, kEdges, kFlat}) {
      Source source(size.w, size.h);
      Paint(source, content, rng);
      const std::vector<uint8_t> theirs = Scaled(source);
      LBGRAToI420Bilinear converter;
      ASSERT_TRUE(converter.SetSize(size.w, size.h));
      for (int level : Levels()) {
        SCOPED_TRACE(std::to_string(size.w) + "x" + std::to_string(size.h) + " content " + std::to_string(content) +
                     " " + LGetConvertRowKernelsOfLevel(level).name);
        Picture picture(size.w, size.h);
        ASSERT_NE(picture.frame, nullptr);
        picture.Fill(0xA5);
        Convert(converter, source, picture, 0, size.h, LGetConvertRowKernelsOfLevel(level));
        const std::vector<uint8_t> ours = picture.Bytes();
        EXPECT_TRUE(ours == theirs) << FirstDifference(ours, theirs, size.w, size.h);
      }
    }
  }
}

// Frame after frame, a band of rows changes; only its rows are converted
// into the picture of the frame before, which must then hold libswscale's
// bytes for the new frame: single rows (odd and even, first and last),
// bands of odd and even length and the whole picture.
TEST(BGRAToI420Bilinear, ChangedRowsGiveTheWholePicturesBytes) {
  ASSERT_NE(LFFMPEGLibrary::Get()->swscale, nullptr) << LFFMPEGLibrary::Get()->error;
  std::mt19937 rng(11);
  for (const Size& size : kSizes) {
    if (size.w * size.h > 1100000) continue;  // the band walk over 1080p adds nothing 1366 x 768 misses
    const int h = size.h;
    std::vector<std::pair<int, int>> bands = {{0, 1}, {h - 1, h}, {0, h}, {h / 2, h / 2 + 1}, {1, 2}, {0, 2}};
    for (int i = 0; i < 12; ++i) {
      const int top = int(rng() % unsigned(h)), length = 1 + int(rng() % unsigned(std::min(h, 9)));
      bands.emplace_back(top, std::min(h, top + length));
    }
    for (int level : Levels()) {
      const LConvertRowKernels& k = LGetConvertRowKernelsOfLevel(level);
      Source source(size.w, size.h);
      Paint(source, kGradient, rng);
      LBGRAToI420Bilinear converter;
      ASSERT_TRUE(converter.SetSize(size.w, size.h));
      Picture picture(size.w, size.h);
      ASSERT_NE(picture.frame, nullptr);
      Convert(converter, source, picture, 0, h, k);
      for (auto [top, bottom] : bands) {
        bottom = std::min(bottom, h);
        if (top >= bottom) continue;
        SCOPED_TRACE(std::to_string(size.w) + "x" + std::to_string(h) + " rows " + std::to_string(top) + ".." +
                     std::to_string(bottom) + " " + k.name);
        Paint(source, top % 2 ? kEdges : kRandom, rng, top, bottom);
        Convert(converter, source, picture, top, bottom, k);
        const std::vector<uint8_t> ours = picture.Bytes(), theirs = Scaled(source);
        ASSERT_TRUE(ours == theirs) << FirstDifference(ours, theirs, size.w, h);
      }
    }
  }
}

// The chroma rows a band of rows reaches: for 1080 rows the pair of rows
// above and below the band's own (the taps 1,3,3,1 read rows 2j-1 .. 2j+2),
// folded at the edges.
TEST(BGRAToI420Bilinear, ChromaRowsReadingABand) {
  LBGRAToI420Bilinear converter;
  ASSERT_TRUE(converter.SetSize(1920, 1080));
  ASSERT_EQ(converter.GetTaps(), 4);
  const int16_t* c = converter.GetCoefficients();
  EXPECT_EQ(std::vector<int16_t>(c + 4 * 10, c + 4 * 11), (std::vector<int16_t>{512, 1536, 1536, 512}));
  EXPECT_EQ(converter.GetFirstRow(10), 19);
  EXPECT_EQ(std::vector<int16_t>(c, c + 4), (std::vector<int16_t>{2048, 1536, 512, 0}));
  EXPECT_EQ(converter.GetFirstRow(0), 0);
  EXPECT_EQ(std::vector<int16_t>(c + 4 * 539, c + 4 * 540), (std::vector<int16_t>{0, 512, 1536, 2048}));
  EXPECT_EQ(converter.GetFirstRow(539), 1076);
  const struct {
    int top, bottom, first, end;
  } cases[] = {{10, 12, 4, 7}, {11, 12, 5, 7}, {10, 11, 4, 6}, {0, 1, 0, 1}, {1079, 1080, 539, 540}, {0, 1080, 0, 540},
               {500, 400, 0, 0}};
  for (const auto& t : cases) {
    int first = -1, end = -1;
    converter.GetChromaRowsReading(t.top, t.bottom, first, end);
    EXPECT_EQ(first, t.first) << t.top << ".." << t.bottom;
    EXPECT_EQ(end, t.end) << t.top << ".." << t.bottom;
  }
  EXPECT_FALSE(converter.SetSize(0, 10));
  EXPECT_FALSE(converter.SetSize(10, 70000));
}
