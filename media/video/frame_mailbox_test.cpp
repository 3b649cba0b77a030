/*
 * Checks that a video frame mailbox hands pictures from a producer to its owner by swapping
 * buffers, and copies or converts only where it has to. A test enables a mailbox, puts pictures
 * in, takes the pending one and looks at the current one. Wake-ups go through the fixture's queue,
 * so the counter is read after that queue has run. The pictures are plain colours, so one pixel
 * tells which of them arrived, and data addresses tell whether a store was swapped, copied or used
 * again.
 */
#include "media/video/frame_mailbox.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "core/threads/main_queue_poll.h"
#include "media/video/video_frame.h"

namespace {

// A mailbox whose owner counts its wake-ups.
class CountingMailbox : public LVideoFrameMailbox {
 public:
  void EvThreadQueuedNotify() override { ++wakeUps; }
  int wakeUps = 0;
};

LImageBuffer MakeBGRA(int width, int height, uint8_t blue) {
  LImageBuffer image;
  EXPECT_TRUE(image.Allocate(LImageFormat(kLPixelFormatBGRA32, width, height)));
  // Alpha is 0xFF and blue lies first in memory, so GetData()[0] gives back the number that marks
  // the picture.
  EXPECT_EQ(image.Fill(0xFF000000u | blue), 0);
  return image;
}

// A 4:2:0 picture of one colour given as Y, U, V.
LImageBuffer MakeI420(int width, int height, uint8_t y, uint8_t u, uint8_t v) {
  LImageBuffer image;
  EXPECT_TRUE(image.Allocate(LImageFormat(kLPixelFormatI420, width, height)));
  // Rows are filled one at a time because the stride may be larger than the width.
  for (int r = 0; r < height; ++r) memset(image.GetWritableData() + r * image.GetStride(), y, size_t(width));
  for (int r = 0; r < image.GetChromaHeight(); ++r) {
    memset(image.GetPlaneUData() + r * image.GetStrideU(), u, size_t(image.GetChromaWidth()));
    memset(image.GetPlaneVData() + r * image.GetStrideV(), v, size_t(image.GetChromaWidth()));
  }
  return image;
}

class FrameMailbox : public ::testing::Test {
 protected:
  // Runs before the test body, so the queue is current before a mailbox exists or a producer
  // starts.
  void SetUp() override { m_queue.MakeCurrent(); }
  LPollMainQueue m_queue;
};

}  // namespace

TEST_F(FrameMailbox, TheOwnerSeesOnlyTheNewestOfTwoPuts) {
  CountingMailbox box;
  box.Enable();
  std::thread producer([&] {
    LImageBuffer first = MakeBGRA(8, 4, 1), second = MakeBGRA(8, 4, 2);
    box.Put(first);
    EXPECT_FALSE(first.IsValid()) << "the first put gives back the (empty) pending picture";
    box.Put(second);
    EXPECT_EQ(second.GetData()[0], 1) << "the second put gives back the first picture, not taken";
  });
  // The join puts both puts before the take, so the result does not depend on thread timing.
  producer.join();
  ASSERT_TRUE(box.TakePending());
  EXPECT_EQ(box.GetCurrent().GetData()[0], 2);
  EXPECT_FALSE(box.TakePending()) << "one picture at most waits";
  m_queue.RunPending();
  // Both puts count as a wake-up, although just one picture was left to take.
  EXPECT_EQ(box.wakeUps, 2);
}

TEST_F(FrameMailbox, APutWhileDisabledLeavesTheImageAlone) {
  CountingMailbox box;
  LImageBuffer image = MakeBGRA(8, 4, 7);
  // An unchanged address later shows that the put neither swapped the buffer nor emptied it.
  const uint8_t* pixels = image.GetData();
  box.Put(image);
  EXPECT_EQ(image.GetData(), pixels);
  EXPECT_FALSE(box.HasPending());
  box.Enable();
  box.Disable();
  box.Put(image);
  EXPECT_EQ(image.GetData(), pixels);
  EXPECT_FALSE(box.HasPending());
  EXPECT_FALSE(box.PutCopy(image));
  m_queue.RunPending();
  EXPECT_EQ(box.wakeUps, 0);
}

TEST_F(FrameMailbox, DisableDropsAWakeUpPostedBefore) {
  CountingMailbox box;
  box.Enable();
  std::thread producer([&] {
    LImageBuffer image = MakeBGRA(8, 4, 3);
    box.Put(image);
  });
  producer.join();
  // Disable has to come before RunPending: the wake-up must still be waiting in the queue for this
  // to test that it is dropped.
  box.Disable();
  m_queue.RunPending();
  EXPECT_EQ(box.wakeUps, 0);
}

TEST_F(FrameMailbox, AnI420PictureArrivesAsBGRAOfTheSameSize) {
  CountingMailbox box;
  box.Enable();
  // BT.601 video range: Y 81, U 90, V 240 is pure red.
  LImageBuffer image = MakeI420(34, 18, 81, 90, 240);
  image.SetPixelAspect(LRational{4, 3});
  box.Put(image);
  EXPECT_FALSE(image.IsValid());
  ASSERT_TRUE(box.TakePending());
  const LImageBuffer& shown = box.GetCurrent();
  EXPECT_EQ(shown.GetPixelFormat(), kLPixelFormatBGRA32);
  EXPECT_EQ(shown.GetWidth(), 34);
  EXPECT_EQ(shown.GetHeight(), 18);
  EXPECT_EQ(shown.GetPixelAspect(), (LRational{4, 3}));
  // The last pixel, row 17 and column 33 at 4 bytes each, so a conversion that stops short of an
  // edge shows up. The bytes are blue, green, red.
  const uint8_t* p = shown.GetData() + 17 * shown.GetStride() + 4 * 33;
  EXPECT_LE(p[0], 2);
  EXPECT_LE(p[1], 2);
  EXPECT_GE(p[2], 252);
}

TEST_F(FrameMailbox, ACallbackSinkAdvertisesSquarePixelsAndFeedsTheMailbox) {
  CountingMailbox box;
  box.Enable();
  LVideoFormat format(LImageFormat(kLPixelFormatI420, 720, 576), 25.0);
  format.SetPixelAspect(LRational{64, 45});  // 16:9
  LVideoSinkPtr sink;
  CreateFrameCallbackSink(sink, &box, format);
  // 720 x 64 / 45 = 1024: the width is stretched to square pixels and the height stays.
  EXPECT_EQ(sink.GetFormat().GetWidth(), 1024);
  EXPECT_EQ(sink.GetFormat().GetHeight(), 576);
  EXPECT_TRUE(sink.GetFormat().HasSquarePixels());
  EXPECT_EQ(sink.GetFormat().GetFrameRate(), 25.0);
  EXPECT_TRUE(sink->IsCallbackSink());

  LVideoFrame frame;
  ASSERT_TRUE(frame.Allocate(LImageFormat(kLPixelFormatBGRA32, 16, 8), 40, true));
  ASSERT_EQ(frame.GetImage().Fill(0xFF0000FFu), 0);
  EXPECT_TRUE(sink.WriteFrame(frame));
  EXPECT_TRUE(frame.GetImage().IsValid()) << "the writer keeps its frame";
  ASSERT_TRUE(box.TakePending());
  EXPECT_EQ(box.GetCurrent().GetWidth(), 16);
  // The writer keeps its pixels, so the mailbox must hold a copy. It is still 16 wide: the frame
  // was not scaled to the advertised 1024.
  EXPECT_NE(box.GetCurrent().GetData(), frame.GetImage().GetData());

  LVideoSinkPtr invalid;
  CreateFrameCallbackSink(invalid, nullptr, LVideoFormat());
  EXPECT_TRUE(invalid.WriteFrame(frame)) << "without a mailbox every frame is taken";
}

TEST_F(FrameMailbox, ASteadyStreamConvertsIntoThePicturesItPushedOut) {
  CountingMailbox box;
  box.Enable();
  // Red, blue, green, red again (BT.601 video range), each taken before the
  // next put; the third conversion lands in the first picture's store.
  const struct {
    uint8_t y, u, v;
    int bgr[3];
  } colours[] = {
      {81, 90, 240, {0, 0, 255}}, {41, 240, 110, {255, 0, 0}}, {145, 54, 34, {0, 255, 0}}, {81, 90, 240, {0, 0, 255}}};
  std::vector<const uint8_t*> stores;
  for (const auto& c : colours) {
    const LImageBuffer image = MakeI420(64, 32, c.y, c.u, c.v);
    ASSERT_TRUE(box.PutCopy(image));
    ASSERT_TRUE(box.TakePending());
    const LImageBuffer& shown = box.GetCurrent();
    ASSERT_EQ(shown.GetWidth(), 64);
    const uint8_t* p = shown.GetData() + 31 * shown.GetStride() + 4 * 63;
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(p[i], c.bgr[i], 3) << i;
    stores.push_back(shown.GetData());
  }
  // Two stores take turns: the second picture pushes the first out, the third conversion reuses
  // the first store and the fourth the second. The colour check above proves that a reused store
  // was written again.
  EXPECT_EQ(stores[2], stores[0]);
  EXPECT_EQ(stores[3], stores[1]);
  // A new size gets a picture of that size.
  ASSERT_TRUE(box.PutCopy(MakeI420(128, 64, 81, 90, 240)));
  ASSERT_TRUE(box.TakePending());
  EXPECT_EQ(box.GetCurrent().GetWidth(), 128);
  EXPECT_EQ(box.GetCurrent().GetHeight(), 64);
}

TEST_F(FrameMailbox, APictureSharedByTheOwnerIsNeverConvertedInto) {
  CountingMailbox box;
  box.Enable();
  ASSERT_TRUE(box.PutCopy(MakeI420(16, 8, 81, 90, 240)));
  ASSERT_TRUE(box.TakePending());
  LImageBuffer kept;  // e.g. a snapshot holding the shown picture
  ASSERT_TRUE(kept.ShareFrom(box.GetCurrent()));
  // Without the share, the second round would convert into the red picture's store, as in the
  // steady stream above; the third goes one further.
  for (int i = 0; i < 3; ++i) {
    ASSERT_TRUE(box.PutCopy(MakeI420(16, 8, 41, 240, 110)));
    ASSERT_TRUE(box.TakePending());
  }
  EXPECT_GE(kept.GetData()[2], 252) << "still red";
  EXPECT_LE(kept.GetData()[0], 2);
  EXPECT_GE(box.GetCurrent().GetData()[0], 252) << "blue";
}
