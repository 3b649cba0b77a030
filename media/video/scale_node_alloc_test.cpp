// The scaling sink keeps its work picture and the tables of its resize, so
// a steady stream of frames through it allocates nothing once it runs (every
// heap allocation of the process is counted here).
#include <gtest/gtest.h>

#include <cstdint>

#include "core/testing/allocation_count.h"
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

}  // namespace
