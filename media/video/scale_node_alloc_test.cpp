// The scaling sink keeps its work picture and the tables of its resize, so
// a steady stream of frames through it allocates nothing once it runs (every
// heap allocation of the process is counted here).
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

#include "core/testing/allocation_count.h"
#include "core/threads/process_interface.h"
#include "media/image/image_buffer_pool.h"
#include "media/video/fit_size_node.h"
#include "media/video/pixel_format_node.h"
#include "media/video/scale_node.h"

namespace {

// Takes frames of its format and lets them go.
class DiscardingSink : public LVideoSinkBase {
 public:
  explicit DiscardingSink(const LImageFormat& format) {
    m_format.Set(format.GetPixelFormat(), format.GetWidth(), format.GetHeight());
  }
  bool WriteFrame(const LVideoFrame& frame) override {
    ++frames;
    return frame.GetImage().IsSameSize(m_format) && frame.GetImage().GetPixelFormat() == m_format.GetPixelFormat();
  }
  int frames = 0;
};

TEST(ScaledSinkAllocations, SteadyStreamAllocatesNothing) {
  const struct {
    int code, fromWidth, fromHeight, toWidth, toHeight;
  } cases[] = {{0, 1920, 1080, 1280, 720}, {0, 1920, 1080, 960, 540}, {0, 641, 361, 1282, 723},
               {9, 1920, 1080, 1280, 720}, {9, 640, 360, 1280, 720},  {1, 1919, 1079, 1279, 719}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.code << " " << c.fromWidth << "x" << c.fromHeight << " -> " << c.toWidth << "x"
                                    << c.toHeight);
    auto* discarding = new DiscardingSink(LImageFormat(c.code, c.toWidth, c.toHeight));
    LVideoSinkPtr sink = LMakeScaledSink(c.fromWidth, c.fromHeight, LVideoSinkPtr(discarding));
    LVideoFrame frame;
    ASSERT_TRUE(frame.Allocate(LImageFormat(c.code, c.fromWidth, c.fromHeight), 0, true));
    LImageBuffer& image = frame.GetImage();
    for (uint64_t i = 0; i < image.GetRequiredSize(); ++i) image.GetWritableData()[i] = uint8_t(i * 2654435761u >> 13);
    for (int i = 0; i < 2; ++i) ASSERT_TRUE(sink.WriteFrame(frame));
    bool ok = true;
    const long allocations = movra_testing::CountAllocations([&] {
      for (int i = 0; i < 3; ++i) ok = sink.WriteFrame(frame) && ok;
    });
    EXPECT_TRUE(ok);
    EXPECT_EQ(allocations, 0);
    EXPECT_EQ(discarding->frames, 5);
  }
}

// A camera-like source: each frame a picture of its own pool with the same
// pixels, as a capture device hands them out (YUY2 by default; B,G,R,A
// pictures with alpha that counts stand for a decoded file).
class PooledPictures : public LVideoSourceBase {
 public:
  PooledPictures(int width, int height, LPixelFormat code = kLPixelFormatYUY2)
      : m_picture(LImageFormat(code, width, height), true) {
    for (uint64_t i = 0; i < m_picture.GetRequiredSize(); ++i)
      m_picture.GetWritableData()[i] = uint8_t(i * 2654435761u >> 11);
    m_format.Set(code, width, height);
  }
  bool ReadFrame(LProcessInterface*, LVideoFrame& frame, uint32_t) override {
    LImageBuffer& image = frame.GetImage();
    if (!m_pool.Allocate(image, m_picture.GetFormat())) return false;
    memcpy(image.GetWritableData(), m_picture.GetData(), m_picture.GetRequiredSize());
    frame.SetFlags(0);
    frame.SetTime(m_time += 33);
    return true;
  }
  bool Seek(int64_t) override { return false; }
  const LImageBuffer& Picture() const { return m_picture; }

 private:
  LImageBuffer m_picture;
  LImageBufferPool m_pool;
  int64_t m_time = 0;
};

// Cameras through the fitting and centring nodes, which make their YUY2
// pictures I420 first: nothing is allocated once frames flow, and the
// picture at the camera's own size is the plain conversion.
TEST(FitAndCentreAllocations, YUY2CameraFramesAllocateNothing) {
  enum Node { kFit, kFitSmooth, kCentre };
  const struct {
    Node node;
    int fromWidth, fromHeight, toWidth, toHeight;
  } cases[] = {{kFit, 640, 480, 640, 480},     {kFit, 640, 480, 1280, 720},      {kFitSmooth, 1280, 720, 800, 600},
               {kFit, 1920, 1080, 1280, 720},  {kFitSmooth, 642, 362, 321, 241}, {kCentre, 640, 480, 1280, 720},
               {kCentre, 1280, 720, 640, 480}, {kCentre, 642, 362, 640, 360},    {kCentre, 640, 480, 640, 480}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.node << " " << c.fromWidth << "x" << c.fromHeight << " -> " << c.toWidth << "x"
                                    << c.toHeight);
    auto* camera = new PooledPictures(c.fromWidth, c.fromHeight);
    LVideoSourcePtr source(camera);
    source = c.node == kCentre ? LMakeCenterToSizeSource(source, c.toWidth, c.toHeight)
                               : LMakeFitToSizeSource(source, c.toWidth, c.toHeight, c.node == kFitSmooth);
    ASSERT_EQ(source.GetFormat().GetPixelFormat(), kLPixelFormatI420);
    LProcessInterfaceVoid job;
    LVideoFrame frame;
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(source.ReadFrame(&job, frame, 0));
    bool ok = true;
    const long allocations = movra_testing::CountAllocations([&] {
      for (int i = 0; i < 4; ++i) ok = source.ReadFrame(&job, frame, 0) && ok;
    });
    EXPECT_TRUE(ok);
    EXPECT_EQ(allocations, 0);
    const LImageBuffer& image = frame.GetImage();
    ASSERT_EQ(image.GetPixelFormat(), kLPixelFormatI420) << "as the node's format says";
    ASSERT_EQ(image.GetWidth(), c.toWidth);
    ASSERT_EQ(image.GetHeight(), c.toHeight);
    if (c.fromWidth == c.toWidth && c.fromHeight == c.toHeight) {
      LImageBuffer expected(LImageFormat(kLPixelFormatI420, c.toWidth, c.toHeight), true);
      ASSERT_TRUE(expected.ConvertFrom(camera->Picture()));
      ASSERT_EQ(image.GetStride(), expected.GetStride());
      EXPECT_EQ(memcmp(image.GetData(), expected.GetData(), expected.GetRequiredSize()), 0);
    }
  }
}

// Pictures with alpha (a decoded file, a pooled picture source) scaled and
// then made I420: the alpha is flattened into a picture of the format
// node's own pool, never into a new copy of the scale node's kept picture.
TEST(ScaledPixelFormatAllocations, PicturesWithAlphaScaledToI420AllocateNothing) {
  const struct {
    int fromWidth, fromHeight, toWidth, toHeight;
  } cases[] = {{1280, 720, 640, 360}, {640, 360, 1280, 720}, {642, 362, 320, 180}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.fromWidth << "x" << c.fromHeight << " -> " << c.toWidth << "x" << c.toHeight);
    LVideoSourcePtr source(new PooledPictures(c.fromWidth, c.fromHeight, kLPixelFormatBGRA32));
    source = LMakeScaledSource(source, c.toWidth, c.toHeight, 1);
    source = LVideoSourcePtr(new LVideoSourcePixelFormat(source, kLPixelFormatI420));
    LProcessInterfaceVoid job;
    LVideoFrame frame;
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(source.ReadFrame(&job, frame, 0));
    bool ok = true;
    const long allocations = movra_testing::CountAllocations([&] {
      for (int i = 0; i < 4; ++i) ok = source.ReadFrame(&job, frame, 0) && ok;
    });
    EXPECT_TRUE(ok);
    EXPECT_EQ(allocations, 0);
    EXPECT_EQ(frame.GetImage().GetPixelFormat(), kLPixelFormatI420);
    EXPECT_EQ(frame.GetImage().GetWidth(), c.toWidth);
  }
}

}  // namespace
