/*
 * Checks how a still picture becomes video: as a source of repeated frames, as one frame fitted to
 * a capture format, and as the placeholder built from an installed painter. A two-coloured picture
 * feeds all three tests, so a single pixel's colour tells which half it came from. The painter is
 * state shared through a setter, so the last test sets it before each call and clears it at the
 * end.
 */
#include "media/video/capture_placeholder.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

#include "media/video/still_image_source.h"
#include "media/video/video_frame.h"
#include "media/video/video_source.h"

namespace {

// B,G,R,A bytes of a 640 x 480 picture: the left half red, the right half blue.
bool SplitPicture(LImageBuffer& picture) {
  LImageFormat format;
  format.Set(kLPixelFormatBGRA32, 640, 480);
  if (!picture.Allocate(format)) return false;
  for (int y = 0; y < 480; ++y) {
    // Rows are found through the stride, which may exceed 640 * 4 bytes; widening y first keeps
    // the product in 64 bits.
    uint8_t* row = picture.GetWritableData() + uint64_t(y) * picture.GetStride();
    for (int x = 0; x < 640; ++x) {
      const bool left = x < 320;
      row[x * 4 + 0] = left ? 0 : 255;
      row[x * 4 + 1] = 0;
      row[x * 4 + 2] = left ? 255 : 0;
      row[x * 4 + 3] = 255;
    }
  }
  return true;
}

// A painter that reports failure and leaves the buffer untouched.
bool NoPicture(LImageBuffer&) { return false; }

const uint8_t* PixelAt(const LImageBuffer& image, int x, int y) {
  return image.GetData() + uint64_t(y) * image.GetStride() + uint64_t(x) * 4;
}

// Valid for planar formats whose first plane is luma, one byte a pixel, hence no factor of 4 on x.
uint8_t LumaAt(const LImageBuffer& image, int x, int y) { return image.GetData()[uint64_t(y) * image.GetStride() + x]; }

TEST(StillImageSourceTest, CopiesOfThePictureOnTheFrameGridUntilTheDuration) {
  LImageBuffer picture;
  ASSERT_TRUE(SplitPicture(picture));
  LVideoSourcePtr still(new LVideoSourceStillImage(picture, 100, true));
  ASSERT_TRUE(still.IsOK());
  EXPECT_EQ(still.GetFormat().GetWidth(), 640);
  std::vector<int64_t> times;
  LVideoFrame frame;
  while (still.ReadFrame(nullptr, frame, 0)) {
    times.push_back(frame.GetTime());
    EXPECT_EQ(frame.GetFlags(), kVideoFrameFlagOpaque);
    EXPECT_EQ(PixelAt(frame.GetImage(), 10, 10)[2], 255);
    // Each frame is a copy: drawing on one leaves the next as it was.
    frame.GetImage().Fill(0xFF00FF00u);
  }
  // Multiples of 1000/30 ms rounded up: 33.3 gives 34 and 66.7 gives 67. The next would be 100,
  // the duration itself, which is excluded.
  EXPECT_EQ(times, (std::vector<int64_t>{0, 34, 67}));
  // Running out of frames makes the read return false without setting an error.
  EXPECT_FALSE(still.HasError());
  ASSERT_TRUE(still.Seek(50));
  ASSERT_TRUE(still.ReadFrame(nullptr, frame, 0));
  // 50 lies between the frames at 34 and 67, so reading resumes at the later one.
  EXPECT_EQ(frame.GetTime(), 67);

  LImageBuffer empty;
  LVideoSourcePtr none(new LVideoSourceStillImage(empty, kVideoDurationUnknown, false));
  EXPECT_EQ(none.GetError(), kVideoErrorCannotDeliver);
  EXPECT_FALSE(none.ReadFrame(nullptr, frame, 0));
}

TEST(CapturePlaceholderTest, PictureIsFittedToTheCaptureFormat) {
  LImageBuffer picture;
  ASSERT_TRUE(SplitPicture(picture));

  // Half the size, packed: the halves stay where they were.
  LVideoFormat small(LImageFormat(), 30.0);
  small.Set(kLPixelFormatBGRA32, 320, 240);
  LVideoFrame frame;
  ASSERT_TRUE(LCaptureFitPlaceholder(picture, small, frame));
  ASSERT_EQ(frame.GetImage().GetWidth(), 320);
  ASSERT_EQ(frame.GetImage().GetHeight(), 240);
  EXPECT_EQ(frame.GetTime(), 0);
  // x 80 of 320 corresponds to 160 of 640, in the red half; 240 corresponds to 480, in the blue
  // half.
  EXPECT_EQ(PixelAt(frame.GetImage(), 80, 120)[2], 255);
  EXPECT_EQ(PixelAt(frame.GetImage(), 80, 120)[0], 0);
  EXPECT_EQ(PixelAt(frame.GetImage(), 240, 120)[0], 255);
  EXPECT_EQ(PixelAt(frame.GetImage(), 240, 120)[2], 0);

  // A wide planar format: 960 x 720 in the middle, black at the sides
  // (video-range luma: 16 black, 81 red, 41 blue).
  LVideoFormat wide(LImageFormat(), 30.0);
  wide.Set(kLPixelFormatI420, 1280, 720);
  ASSERT_TRUE(LCaptureFitPlaceholder(picture, wide, frame));
  ASSERT_EQ(frame.GetImage().GetPixelFormat(), kLPixelFormatI420);
  ASSERT_EQ(frame.GetImage().GetWidth(), 1280);
  struct Spot {
    int x;
    int luma;
  } spots[] = {{40, 16}, {1240, 16}, {400, 81}, {880, 41}};
  // The scale is 720 / 480 = 1.5, leaving bars of (1280 - 960) / 2 = 160 pixels. So 40 and 1240
  // fall in the bars, while 400 maps back to (400 - 160) / 1.5 = 160, red, and 880 to 480, blue.
  // The tolerance of 3 allows for rounding in the conversion.
  for (const Spot& s : spots) EXPECT_NEAR(LumaAt(frame.GetImage(), s.x, 360), s.luma, 3) << s.x;

  LVideoFormat invalid;
  EXPECT_FALSE(LCaptureFitPlaceholder(picture, invalid, frame));
  LImageBuffer empty;
  EXPECT_FALSE(LCaptureFitPlaceholder(empty, small, frame));
}

TEST(CapturePlaceholderTest, OnlyAnInstalledPainterWithAPictureMakesOne) {
  LVideoFormat format(LImageFormat(), 30.0);
  format.Set(kLPixelFormatBGRA32, 64, 48);
  LVideoFrame frame;
  LCaptureSetPlaceholderPainter(nullptr);
  EXPECT_FALSE(LCaptureMakePlaceholderFrame(format, frame));
  LCaptureSetPlaceholderPainter(NoPicture);
  EXPECT_FALSE(LCaptureMakePlaceholderFrame(format, frame));
  LCaptureSetPlaceholderPainter(SplitPicture);
  ASSERT_TRUE(LCaptureMakePlaceholderFrame(format, frame));
  EXPECT_EQ(frame.GetImage().GetWidth(), 64);
  EXPECT_EQ(PixelAt(frame.GetImage(), 5, 24)[2], 255);
  // Cleared so that later tests in the same process do not inherit this painter.
  LCaptureSetPlaceholderPainter(nullptr);
}

}  // namespace
