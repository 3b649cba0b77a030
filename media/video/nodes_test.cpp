// The pixel-format, scaling, fitting, centring and rotation nodes give the
// same pixels as the converters and image operations called directly.
#include <gtest/gtest.h>

#include <random>

#include "media/image/gpu/gpu_resize.h"
#include "media/image/ops/alpha_flatten.h"
#include "media/image/ops/copy_rect_fill.h"
#include "media/image/ops/image_resize.h"
#include "media/image/ops/resize_i420.h"
#include "media/image/ops/rotate_crop.h"
#include "media/image/ops/scale_dispatch.h"
#include "media/video/fit_size_node.h"
#include "media/video/threaded_video_source.h"
#include "media/video/pixel_format_node.h"
#include "media/video/rotate_crop_node.h"
#include "media/video/scale_node.h"
#include "media/video/video_test_support.h"

using video_test::ImageListSource;
using video_test::RecordingSink;
using video_test::SamePixels;

namespace {

// A picture of any code with random bytes in every plane (for the YUV codes
// the samples stay inside video range so that conversions are exact both
// ways where they can be).
LImageBuffer RandomImage(int code, int width, int height, uint32_t seed) {
  // The fixed seed makes every run build the same picture, so a mismatch can be repeated.
  LImageBuffer image(LImageFormat(code, width, height), true);
  EXPECT_TRUE(image.IsValid());
  std::mt19937 rng(seed);
  // Writes stride times rows bytes, so any padding at the row ends is filled with noise as well,
  // not just the visible pixels.
  auto fillPlane = [&](uint8_t* data, uint64_t stride, int rows) {
    for (uint64_t i = 0; i < stride * uint64_t(rows); ++i) data[i] = uint8_t(rng());
  };
  fillPlane(image.GetWritableData(), image.GetStride(), height);
  if (image.IsPlanar()) {
    fillPlane(image.GetPlaneUData(), image.GetStrideU(), image.GetChromaHeight());
    // NV12 (code 11) keeps U and V interleaved in one plane, which the U fill has already covered;
    // there is no separate V plane to write.
    if (code != 11) fillPlane(image.GetPlaneVData(), image.GetStrideV(), image.GetChromaHeightV());
  }
  return image;
}

// Reads the one frame of a list source through node.
LVideoFrame ReadOne(const LVideoSourcePtr& node) {
  // The wait of 0 suits the list source, whose frames are there from the start. A failed read is
  // reported with the node's error number, and the caller then gets the empty frame.
  LProcessInterfaceVoid job;
  LVideoFrame frame;
  EXPECT_TRUE(node.ReadFrame(&job, frame, 0)) << "error " << int(node.GetError());
  return frame;
}

// The source announces the image's own format, because the nodes built on top settle their output
// format and size from it before a frame is read.
LVideoSourcePtr ListOf(const LImageBuffer& image) {
  auto* list = new ImageListSource(image.GetFormat());
  list->Add(image);
  return LVideoSourcePtr(list);
}

struct Size {
  int width, height;
};
// Odd sides leave the last chroma sample covering only part of a 2 x 2 block, where row and column
// loops go wrong most easily. 1 x 1 is the extreme case, and 64 x 33 is odd in height alone.
const Size kOddSizes[] = {{1, 1}, {3, 5}, {17, 9}, {64, 33}};

// The converters called directly; NV12 converts only to and from I420, so
// other codes take two explicit steps.
bool ConvertDirect(LImageBuffer& destination, const LImageBuffer& source) {
  // B,G,R,A to NV12 (0 to 11) goes through a temporary I420 picture of the same size. Pairs that
  // include I420 (9), or that have equal codes, go straight to ConvertFrom.
  const int from = source.GetPixelFormat(), to = destination.GetPixelFormat();
  if ((from == 11 || to == 11) && from != 9 && to != 9 && from != to) {
    LImageBuffer i420(LImageFormat(9, source.GetWidth(), source.GetHeight()), true);
    return i420.ConvertFrom(source) && destination.ConvertFrom(i420);
  }
  return destination.ConvertFrom(source);
}

// Decides when the expected picture must be flattened: only if the source code is listed here and
// the target code is not, as for B,G,R,A to I420. B,G,R,A to R,G,B,A keeps its alpha and skips
// that step.
bool HasAlpha(int code) { return code == 0 || code == 3 || code == 5 || code == 7; }

}  // namespace

// The expected picture is built by hand with the same steps the node has to take, flattening first
// and converting second, and the two results must agree in every pixel.
TEST(PixelFormatSource, SamePixelsAsFlattenThenConvertFrom) {
  const LPixelFormat pairs[][2] = {
      {kLPixelFormatBGRA32, kLPixelFormatBGR24},    {kLPixelFormatBGRA32, kLPixelFormatI420},
      {kLPixelFormatBGRA32, kLPixelFormatI420Full}, {kLPixelFormatBGRA32, kLPixelFormatNV12},
      {kLPixelFormatBGRA32, kLPixelFormatYUY2},     {kLPixelFormatRGBA32, kLPixelFormatRGB24},
      {kLPixelFormatBGRA32, kLPixelFormatRGB565},   {kLPixelFormatARGB1555, kLPixelFormatBGRA32},
      {kLPixelFormatBGR24, kLPixelFormatBGRA32},    {kLPixelFormatI420, kLPixelFormatBGRA32},
      {kLPixelFormatI420, kLPixelFormatNV12},       {kLPixelFormatNV12, kLPixelFormatI420},
      {kLPixelFormatI420Full, kLPixelFormatI420},   {kLPixelFormatYUY2, kLPixelFormatI420},
      {kLPixelFormatRGB565, kLPixelFormatBGRA32},   {kLPixelFormatBGRA32, kLPixelFormatRGBA32}};
  for (const auto& pair : pairs) {
    for (const Size& size : kOddSizes) {
      SCOPED_TRACE(testing::Message() << pair[0] << "->" << pair[1] << " " << size.width << "x" << size.height);
      // The seed mixes both codes, so the pairs do not all run on the same noise.
      const LImageBuffer input = RandomImage(pair[0], size.width, size.height, 7u * pair[0] + pair[1]);
      LImageBuffer expected;
      // Flattening works in place, so it gets a copy; the node must still receive the untouched
      // input with its alpha.
      expected.CopyFrom(input);
      if (HasAlpha(pair[0]) && !HasAlpha(pair[1])) {
        ASSERT_EQ(LImageFlattenAlpha(expected), 0);
      }
      LImageBuffer direct(LImageFormat(pair[1], size.width, size.height), true);
      ASSERT_TRUE(ConvertDirect(direct, expected));

      LVideoSourcePtr node = CreatePixelFormatSource(ListOf(input), pair[1]);
      EXPECT_EQ(node.GetFormat().GetPixelFormat(), pair[1]);
      EXPECT_EQ(node.GetFormat().GetWidth(), size.width);
      LVideoFrame frame = ReadOne(node);
      EXPECT_TRUE(SamePixels(frame.GetImage(), direct));
      EXPECT_EQ(frame.GetTime(), 0);
    }
  }
}

TEST(PixelFormatSource, TransparentPixelsBecomeBlackWithoutAlpha) {
  LImageBuffer input(LImageFormat(0, 2, 1), true);
  uint8_t* p = input.GetWritableData();
  // Flattening multiplies each colour by alpha / 255. Alpha 0 turns 200, 100, 50 into zeros, while
  // alpha 255 leaves them as they are.
  const uint8_t pixels[8] = {200, 100, 50, 0, 200, 100, 50, 255};
  std::memcpy(p, pixels, 8);
  LVideoFrame frame = ReadOne(CreatePixelFormatSource(ListOf(input), kLPixelFormatBGR24));
  const uint8_t* out = frame.GetImage().GetData();
  // The OR is zero only if all three bytes are zero. The output has three bytes per pixel, so the
  // second pixel starts at out[3].
  EXPECT_EQ(out[0] | out[1] | out[2], 0);
  EXPECT_EQ(out[3], 200);
  EXPECT_EQ(out[4], 100);
  EXPECT_EQ(out[5], 50);
}

TEST(PixelFormatSource, FrameAlreadyInTheTargetFormatKeepsItsStore) {
  LProcessInterfaceVoid job;
  LVideoSourcePtr node = CreatePixelFormatSource(ListOf(RandomImage(kLPixelFormatI420, 6, 4, 1)), kLPixelFormatI420);
  LVideoFrame frame;
  ASSERT_TRUE(node.ReadFrame(&job, frame, 0));
  EXPECT_EQ(frame.GetImage().GetPixelFormat(), 9);
  EXPECT_FALSE(node.ReadFrame(&job, frame, 0));  // end of the list
  // ReadFrame returns false both at the end and on failure; HasError is what tells a caller which
  // of the two happened.
  EXPECT_FALSE(node.HasError());
}

TEST(PixelFormatSource, ImpossibleConversionSetsError7) {
  // Code 7 converts only to itself.
  LVideoSourcePtr node = CreatePixelFormatSource(ListOf(RandomImage(kLPixelFormatOther32, 4, 4, 2)), kLPixelFormatI420);
  LProcessInterfaceVoid job;
  LVideoFrame frame;
  // The missing conversion shows up at the read, which must return false and leave an error in the
  // node, unlike the plain end of a list.
  EXPECT_FALSE(node.ReadFrame(&job, frame, 0));
  EXPECT_EQ(node.GetError(), kVideoErrorFrameFailed);
}

TEST(PixelFormatSink, PassesMatchingFramesWithoutACopyAndConvertsOthers) {
  // The recorder stands for the final consumer and takes I420 at 17 x 9. The format given to the
  // factory is the one callers write, so the outer sink announces B,G,R,A at the recorder's size.
  auto* recorder = new RecordingSink(LImageFormat(9, 17, 9));
  LVideoSinkPtr sink = CreatePixelFormatSink(kLPixelFormatBGRA32, LVideoSinkPtr(recorder));
  EXPECT_EQ(sink.GetFormat().GetPixelFormat(), 0);
  EXPECT_EQ(sink.GetFormat().GetWidth(), 17);

  LVideoFrame same;
  LImageBuffer picture = RandomImage(9, 17, 9, 3);
  // This frame is already I420, the recorder's format, although the sink announces B,G,R,A. Equal
  // store pointers then prove that the same pixel memory arrived and nothing was converted or
  // copied.
  same.GetImage().TakeFrom(picture);
  ASSERT_TRUE(sink.WriteFrame(same));
  EXPECT_EQ(recorder->stores.back(), same.GetImage().GetStore());

  // Two rounds with different pictures and times (40 and 80) show that a reused work frame carries
  // the new pixels and the new time, not those of the round before.
  for (int round = 0; round < 2; ++round) {
    LVideoFrame bgra;
    bgra.GetImage().CopyFrom(RandomImage(0, 17, 9, 4 + round));
    bgra.SetTime(40 * (round + 1));
    ASSERT_TRUE(sink.WriteFrame(bgra));
    LImageBuffer direct(LImageFormat(9, 17, 9), true);
    ASSERT_TRUE(direct.ConvertFrom(bgra.GetImage()));
    EXPECT_TRUE(SamePixels(recorder->frames.back()->GetImage(), direct));
    EXPECT_EQ(recorder->frames.back()->GetTime(), 40 * (round + 1));
    EXPECT_EQ(sink.GetLastFrameTime(), 40 * (round + 1));
  }
  // The work frame is kept from frame to frame.
  EXPECT_EQ(recorder->stores[1], recorder->stores[2]);
}

TEST(ScaledSource, SamePixelsAsTheScalerAndYUVSizesRoundedUpToEven) {
  const int codes[] = {0, 1, 9};
  for (int code : codes)
    for (const Size& size : kOddSizes) {
      SCOPED_TRACE(testing::Message() << code << " " << size.width << "x" << size.height);
      // Four extra pixels each way make every case a real reduction, down to 5 x 5 into 1 x 1, so
      // the node cannot just pass the picture through.
      const LImageBuffer input = RandomImage(code, size.width + 4, size.height + 4, code + 11);
      // Adding 1 and clearing the lowest bit rounds up to even: 17 becomes 18, 33 becomes 34 and
      // 64 stays 64. Only I420 needs it, since its chroma planes have half the size.
      const int w = code == 9 ? (size.width + 1) & ~1 : size.width;
      const int h = code == 9 ? (size.height + 1) & ~1 : size.height;
      LImageBuffer direct(LImageFormat(code, w, h), true);
      ASSERT_TRUE(LImageBufferScaleInto(direct, input));
      LVideoSourcePtr node = LMakeScaledSource(ListOf(input), size.width, size.height, 0);
      EXPECT_EQ(node.GetFormat().GetWidth(), w);
      EXPECT_EQ(node.GetFormat().GetHeight(), h);
      EXPECT_TRUE(SamePixels(ReadOne(node).GetImage(), direct));
    }
}

// The request for 9 x 5 comes out as 10 x 6, because the rounding follows the I420 the node works
// in, not the YUY2 of its input. Conversion happens at 20 x 10, before the scaling; the other
// order would give different pixels.
TEST(ScaledSource, YUY2BecomesI420First) {
  const LImageBuffer input = RandomImage(8, 20, 10, 5);
  LImageBuffer i420(LImageFormat(9, 20, 10), true);
  ASSERT_TRUE(i420.ConvertFrom(input));
  LImageBuffer direct(LImageFormat(9, 10, 6), true);
  ASSERT_TRUE(LImageBufferScaleInto(direct, i420));
  LVideoSourcePtr node = LMakeScaledSource(ListOf(input), 9, 5, 0);
  EXPECT_EQ(node.GetFormat().GetPixelFormat(), 9);
  EXPECT_TRUE(SamePixels(ReadOne(node).GetImage(), direct));
}

TEST(ScaledSink, SamePixelsAsTheResizeOfItsFormat) {
  const int codes[] = {0, 1, 2, 5, 9};
  for (int code : codes)
    for (const Size& size : {Size{3, 5}, Size{17, 9}, Size{64, 33}}) {
      SCOPED_TRACE(testing::Message() << code << " " << size.width << "x" << size.height);
      auto* recorder = new RecordingSink(LImageFormat(code, size.width, size.height));
      // For a sink the factory takes the size callers will write, while the size to scale to comes
      // from the inner sink. A 17 x 9 recorder is fed 35 x 12 pictures here.
      LVideoSinkPtr sink = LMakeScaledSink(size.width * 2 + 1, size.height + 3, LVideoSinkPtr(recorder));
      EXPECT_EQ(sink.GetFormat().GetWidth(), size.width * 2 + 1);
      LVideoFrame frame;
      frame.GetImage().CopyFrom(RandomImage(code, size.width * 2 + 1, size.height + 3, code));
      ASSERT_TRUE(sink.WriteFrame(frame));
      LImageBuffer direct(LImageFormat(code, size.width, size.height), true);
      // The resize function depends on the format: B,G,R,A and I420 each have their own, and the
      // rest go through LImageResizeByFormat. The expected picture must use the matching one,
      // since their rounding need not agree.
      const uint8_t* table = LGetReciprocal255Table();
      if (code == 0)
        ASSERT_EQ(LImageResize(nullptr, direct, frame.GetImage()), 0);
      else if (code == 9)
        LImageResizeI420(table, direct, frame.GetImage());
      else
        ASSERT_EQ(LImageResizeByFormat(direct, frame.GetImage(), table), 0);
      EXPECT_TRUE(SamePixels(recorder->frames.back()->GetImage(), direct));
    }
}

// Scaling happens in B,G,R,A and the result is converted to NV12 at the small size. The outer sink
// therefore asks for B,G,R,A, and the expected picture is built in that same order.
TEST(ScaledSink, NV12SinkGetsAConversionFromBGRAInFront) {
  auto* recorder = new RecordingSink(LImageFormat(11, 8, 6));
  LVideoSinkPtr sink = LMakeScaledSink(16, 12, LVideoSinkPtr(recorder));
  EXPECT_EQ(sink.GetFormat().GetPixelFormat(), 0);
  LVideoFrame frame;
  frame.GetImage().CopyFrom(RandomImage(0, 16, 12, 9));
  ASSERT_TRUE(sink.WriteFrame(frame));
  LImageBuffer scaled(LImageFormat(0, 8, 6), true);
  ASSERT_EQ(LImageResize(nullptr, scaled, frame.GetImage()), 0);
  LImageBuffer direct(LImageFormat(11, 8, 6), true);
  ASSERT_TRUE(ConvertDirect(direct, scaled));
  EXPECT_TRUE(SamePixels(recorder->frames.back()->GetImage(), direct));
}

TEST(FitToSizeSource, LetterboxesWithTheAspectKept) {
  // 128 x 72 into 64 x 48: 64 x 36 with 6 black rows above and below.
  for (int code : {0, 9}) {
    SCOPED_TRACE(code);
    const LImageBuffer input = RandomImage(code, 128, 72, 12);
    // The smaller of 64 / 128 and 48 / 72 decides the scale, so the width fills the target and the
    // height is padded by (48 - 36) / 2 = 6 rows on each side.
    LVideoSourcePtr node = LMakeFitToSizeSource(ListOf(input), 64, 48, false);
    EXPECT_EQ(node.GetFormat().GetWidth(), 64);
    EXPECT_EQ(node.GetFormat().GetHeight(), 48);
    LVideoFrame frame = ReadOne(node);
    LImageBuffer scaled(LImageFormat(code, 64, 36), true);
    ASSERT_TRUE(LImageBufferScaleInto(scaled, input));
    LImageBuffer expected(LImageFormat(code, 64, 48), true);
    ASSERT_EQ(LImageCopyRectPlaced(expected, scaled, 0, 6, true), 0);
    EXPECT_TRUE(SamePixels(frame.GetImage(), expected));
    const uint8_t* y0 = frame.GetImage().GetData();
    // The first byte lies in the top border. Black is 0 in B,G,R,A but 16 in I420, where luma
    // starts at 16 in video range.
    EXPECT_EQ(y0[0], code == 0 ? 0 : 16);  // black border
  }
}

// With equal sizes there is nothing to scale or pad, so the output must match a bare YUY2 to I420
// conversion exactly.
TEST(FitToSizeSource, SameSizePassesAndYUY2BecomesI420) {
  const LImageBuffer input = RandomImage(8, 32, 16, 13);
  LVideoSourcePtr node = LMakeFitToSizeSource(ListOf(input), 32, 16, true);
  EXPECT_EQ(node.GetFormat().GetPixelFormat(), 9);
  LImageBuffer direct(LImageFormat(9, 32, 16), true);
  ASSERT_TRUE(direct.ConvertFrom(input));
  EXPECT_TRUE(SamePixels(ReadOne(node).GetImage(), direct));
}

TEST(CenterToSizeSource, CutsTheCentreOrFramesInBlack) {
  const int codes[] = {0, 1, 2, 4, 9, 10, 11};
  for (int code : codes)
    for (const Size& target : {Size{5, 3}, Size{40, 30}, Size{8, 40}}) {
      SCOPED_TRACE(testing::Message() << code << " " << target.width << "x" << target.height);
      const LImageBuffer input = RandomImage(code, 17, 13, code + 21);
      LVideoSourcePtr node = LMakeCenterToSizeSource(ListOf(input), target.width, target.height);
      LVideoFrame frame = ReadOne(node);
      LImageBuffer expected(LImageFormat(code, target.width, target.height), true);
      // A negative offset cuts and a positive one frames. Width 5 gives -((17 - 5) / 2) = -6;
      // width 40 gives -(-23 / 2) = 11, as integer division drops the fraction, leaving 11 black
      // columns on the left and 12 on the right.
      ASSERT_EQ(LImageCopyRectPlaced(expected, input, -((17 - target.width) / 2), -((13 - target.height) / 2), true),
                0);
      EXPECT_TRUE(SamePixels(frame.GetImage(), expected));
      EXPECT_EQ(frame.GetTime(), 0);
    }
}

TEST(CenterToSizeSource, PalettisedSourceWithoutAConversionGivesTheNullSource) {
  // Palettised pictures carry no palette here, so nothing converts them to
  // B,G,R,A: the factory answers with the null source.
  for (int code : {12, 13}) EXPECT_TRUE(LMakeCenterToSizeSource(ListOf(RandomImage(code, 9, 7, 31)), 5, 5).IsNull());
}

// An 80 x 40 picture halves to 40 x 20, and centring it in 40 x 40 puts (40 - 20) / 2 = 10 black
// rows above it. One write must reach the recorder as one frame with its time kept, although it
// passes two steps.
TEST(FitToSizeSink, ScalesThenCentresIntoTheSinksSize) {
  auto* recorder = new RecordingSink(LImageFormat(0, 40, 40));
  LVideoSinkPtr sink = LMakeFitToSizeSink(80, 40, LVideoSinkPtr(recorder));
  EXPECT_EQ(sink.GetFormat().GetWidth(), 80);
  EXPECT_EQ(sink.GetFormat().GetHeight(), 40);
  LVideoFrame frame;
  frame.GetImage().CopyFrom(RandomImage(0, 80, 40, 41));
  frame.SetTime(123);
  ASSERT_TRUE(sink.WriteFrame(frame));
  LImageBuffer scaled(LImageFormat(0, 40, 20), true);
  ASSERT_EQ(LImageResize(nullptr, scaled, frame.GetImage()), 0);
  LImageBuffer expected(LImageFormat(0, 40, 40), true);
  ASSERT_EQ(LImageCopyRectPlaced(expected, scaled, 0, 10, true), 0);
  ASSERT_EQ(recorder->frames.size(), 1u);
  EXPECT_TRUE(SamePixels(recorder->frames[0]->GetImage(), expected));
  EXPECT_EQ(recorder->frames[0]->GetTime(), 123);

  auto* same = new RecordingSink(LImageFormat(0, 40, 40));
  LVideoSinkPtr sameSink(same);
  // When callers already write the inner sink's size, the factory adds no node and hands back the
  // very sink it was given.
  EXPECT_EQ(LMakeFitToSizeSink(40, 40, sameSink).Get(), same);
}

TEST(CenterToSizeSink, FramesSmallerPicturesInBlackForEveryFormat) {
  for (int code : {0, 1, 9, 10, 11}) {
    SCOPED_TRACE(code);
    auto* recorder = new RecordingSink(LImageFormat(code, 21, 15));
    LVideoSinkPtr sink = LMakeCenterToSizeSink(9, 7, LVideoSinkPtr(recorder));
    LVideoFrame frame;
    const int inCode = code == 11 ? 0 : code;  // NV12 sinks take B,G,R,A
    EXPECT_EQ(sink.GetFormat().GetPixelFormat(), inCode);
    frame.GetImage().CopyFrom(RandomImage(inCode, 9, 7, code + 51));
    ASSERT_TRUE(sink.WriteFrame(frame));
    LImageBuffer placed(LImageFormat(inCode, 21, 15), true);
    // The offsets are 10 - 4 = 6 columns and 7 - 3 = 4 rows. For an NV12 recorder the framing is
    // done in B,G,R,A and the conversion follows, so the black border is converted together with
    // the picture.
    ASSERT_EQ(LImageCopyRectPlaced(placed, frame.GetImage(), 21 / 2 - 9 / 2, 15 / 2 - 7 / 2, true), 0);
    LImageBuffer expected(LImageFormat(code, 21, 15), true);
    ASSERT_TRUE(ConvertDirect(expected, placed));
    EXPECT_TRUE(SamePixels(recorder->frames.back()->GetImage(), expected));
  }
}

// The wanted display aspect is reached by enlarging one side. At 4:3, 576 lines need 576 * 4 / 3 =
// 768 columns; at 1:1 the width of 720 stays and the height grows to 720 instead. The 721 x 575
// case also shows both sides ending up even: 766 x 576.
TEST(SquarePixels, SourceSizes) {
  struct Case {
    int width, height, num, den, outWidth, outHeight;
  } cases[] = {{720, 576, 4, 3, 768, 576},
               {720, 576, 16, 9, 1024, 576},
               {720, 576, 1, 1, 720, 720},
               {721, 575, 4, 3, 766, 576},
               {640, 480, 4, 3, 640, 480}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.width << "x" << c.height << " " << c.num << ":" << c.den);
    LImageFormat format(9, c.width, c.height);
    // An aspect given to the factory must win over the source's own. With 59:54 pixels the 720
    // wide source would show about 786 wide, which none of the expected sizes match. Even 640 x
    // 480, whose size stays the same, has to come out marked as square.
    format.SetPixelAspect(LRational{59, 54});
    LVideoSourcePtr source(new ImageListSource(format));
    LVideoSourcePtr square = LMakeSquarePixelSource(source, c.num, c.den, 0);
    EXPECT_EQ(square.GetFormat().GetWidth(), c.outWidth);
    EXPECT_EQ(square.GetFormat().GetHeight(), c.outHeight);
    EXPECT_TRUE(square.GetFormat().HasSquarePixels());
  }
  // 0:0 takes the source's own display aspect: 720 x 576 with 16:15 pixels
  // shows at 4:3.
  LImageFormat pal(0, 720, 576);
  pal.SetPixelAspect(LRational{16, 15});
  LVideoSourcePtr own = LMakeSquarePixelSource(LVideoSourcePtr(new ImageListSource(pal)), 0, 0, 0);
  EXPECT_EQ(own.GetFormat().GetWidth(), 768);
  // Only 0:0 asks for the source's own aspect. A zero in one place alone, as in 4:0, is no ratio
  // and gives the null source.
  EXPECT_TRUE(LMakeSquarePixelSource(LVideoSourcePtr(new ImageListSource(pal)), 4, 0, 0).IsNull());
}

TEST(SquarePixels, SinkGetsAScalerFromTheSquareWidth) {
  LImageFormat wide(0, 720, 576);
  wide.SetPixelAspect(LRational{64, 45});  // 16:9 on 720 x 576
  auto* recorder = new RecordingSink(wide);
  LVideoSinkPtr sink = LMakeSquarePixelSink(wide, LVideoSinkPtr(recorder));
  // Callers write the square-pixel width, 720 * 64 / 45 = 1024, and the sink squeezes it back to
  // the 720 stored columns. The height stays at 576.
  EXPECT_EQ(sink.GetFormat().GetWidth(), 1024);
  EXPECT_EQ(sink.GetFormat().GetHeight(), 576);
  EXPECT_TRUE(sink.GetFormat().HasSquarePixels());
  LImageFormat square(0, 640, 480);
  auto* plain = new RecordingSink(square);
  // A format that has square pixels already needs no scaler, so the inner sink itself comes back.
  EXPECT_EQ(LMakeSquarePixelSink(square, LVideoSinkPtr(plain)).Get(), plain);
}

TEST(RotateCropSource, SamePixelsAsTheTransformsForEveryQuarterTurn) {
  for (int code : {0, 1, 2, 5, 9, 11})
    for (int angle : {0, 90, 180, 270, -90, 450})
      for (const LRectangle& crop : {LRectangle(), LRectangle(1, 2, 4, 5)}) {
        SCOPED_TRACE(testing::Message() << code << " " << angle << " crop " << crop.right);
        const LImageBuffer input = RandomImage(code, 7, 5, code * 5 + 3);
        LVideoSourcePtr node(new LVideoSourceRotateCrop(ListOf(input), angle, crop));
        // The % operator keeps the sign in C++, so 360 is added before the second one: -90 becomes
        // 270 and 450 becomes 90. The transforms called directly get this normalised angle, while
        // the node is given the raw one.
        const int turn = ((angle % 360) + 360) % 360;
        LRectangle rect = crop;
        // An empty crop means the whole picture after the turn, so a quarter turn of 7 x 5 gives 5
        // x 7. Crop rectangles are in the coordinates of the turned picture, not of the input.
        if (rect.right == 0) rect = turn % 180 ? LRectangle(0, 0, 5, 7) : LRectangle(0, 0, 7, 5);
        EXPECT_EQ(node.GetFormat().GetWidth(), rect.GetWidth());
        EXPECT_EQ(node.GetFormat().GetHeight(), rect.GetHeight());
        LImageBuffer direct(LImageFormat(code, rect.GetWidth(), rect.GetHeight()), true);
        // I420 and NV12 turn their planes through the planar transform; packed formats use the
        // others, with one of its own for B,G,R,A.
        if (code == 9 || code == 11) {
          LImageRotationPlanar rotation;
          rotation.angle = turn;
          rotation.SetCrop(rect);
          ASSERT_EQ(LImageRotateCropPlanarQuiet(rotation, direct, input), 0);
        } else {
          LImageRotation rotation;
          rotation.angle = turn;
          rotation.SetCrop(rect);
          ASSERT_EQ(
              code == 0 ? LImageRotateCropBGRA(rotation, direct, input) : LImageRotateByFormat(rotation, direct, input),
              0);
        }
        EXPECT_TRUE(SamePixels(ReadOne(node).GetImage(), direct));
      }
}

// YUY2 shares chroma between neighbours in a row, which a quarter turn would pull apart, so the
// expected picture is converted to I420 first and turned second. The 6 x 4 input ends up as 4 x 6.
TEST(RotateCropSource, UnhandledFormatsAreConvertedFirst) {
  const LImageBuffer input = RandomImage(8, 6, 4, 77);
  LVideoSourcePtr node(new LVideoSourceRotateCrop(ListOf(input), 90, LRectangle()));
  EXPECT_EQ(node.GetFormat().GetPixelFormat(), 9);
  LImageBuffer i420(LImageFormat(9, 6, 4), true);
  ASSERT_TRUE(i420.ConvertFrom(input));
  LImageRotationPlanar rotation;
  rotation.angle = 90;
  rotation.SetCrop(LRectangle(0, 0, 4, 6));
  LImageBuffer direct(LImageFormat(9, 4, 6), true);
  ASSERT_EQ(LImageRotateCropPlanarQuiet(rotation, direct, i420), 0);
  EXPECT_TRUE(SamePixels(ReadOne(node).GetImage(), direct));
}

// Sources and sinks fail differently: a source factory answers with a null source, but a sink
// factory answers with a sink that carries an error, so chains can be built without a check after
// each step.
TEST(NodeFactories, FailedNeighboursGiveTheNullSourceOrAnErrorSink) {
  LVideoSourcePtr none;
  EXPECT_TRUE(CreatePixelFormatSource(none, kLPixelFormatBGRA32).IsNull());
  EXPECT_TRUE(LMakeScaledSource(none, 4, 4, 0).IsNull());
  EXPECT_TRUE(LMakeFitToSizeSource(none, 4, 4, false).IsNull());
  EXPECT_TRUE(LMakeCenterToSizeSource(none, 4, 4).IsNull());
  EXPECT_TRUE(LMakeSquarePixelSource(none, 4, 3, 0).IsNull());
  // This sink holds nothing but an error code. Each factory must answer with
  // kVideoErrorCannotDeliver and not pass the neighbour's out-of-memory code along.
  LVideoSinkPtr failed{uint8_t(kVideoErrorOutOfMemory)};
  const LVideoSinkPtr sinks[] = {CreatePixelFormatSink(kLPixelFormatBGRA32, failed), LMakeScaledSink(4, 4, failed),
                                 LMakeFitToSizeSink(4, 4, failed), LMakeCenterToSizeSink(4, 4, failed),
                                 LMakeSquarePixelSink(LImageFormat(0, 4, 4), failed)};
  for (const LVideoSinkPtr& sink : sinks) EXPECT_EQ(sink.GetError(), kVideoErrorCannotDeliver);
}

TEST(NodeChain, ThreadedSourceInFrontOfNodesKeepsOrderAndTimes) {
  // A capture-like chain: pattern -> threaded -> I420 -> fit to a smaller size.
  auto counters = std::make_shared<video_test::PatternSource::Counters>();
  LVideoSourcePtr chain = LMakeFitToSizeSource(
      CreatePixelFormatSource(
          CreateThreadedVideoSource(LVideoSourcePtr(new video_test::PatternSource(counters, 33, 17, 25, false)), 2,
                                    false),
          kLPixelFormatI420),
      16, 16, false);
  LProcessInterfaceVoid job;
  // The 25 frames are 40 ms apart, so the times run from 0 to 960. A frame dropped, repeated or
  // swapped between the threads would break n * 40 at once. The read waits without limit because
  // the threaded source may not have the next frame ready yet.
  for (int n = 0; n < 25; ++n) {
    LVideoFrame frame;
    ASSERT_TRUE(chain.ReadFrame(&job, frame, kVideoWaitForever));
    EXPECT_EQ(frame.GetTime(), n * 40);
    EXPECT_EQ(frame.GetImage().GetPixelFormat(), 9);
    EXPECT_EQ(frame.GetImage().GetWidth(), 16);
    EXPECT_EQ(frame.GetImage().GetHeight(), 16);
  }
  LVideoFrame frame;
  // The end of the pattern has to travel through the thread and both nodes as a plain false, with
  // no error set on the way.
  EXPECT_FALSE(chain.ReadFrame(&job, frame, kVideoWaitForever));
  EXPECT_FALSE(chain.HasError());
}
