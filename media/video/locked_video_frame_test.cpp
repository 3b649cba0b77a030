// The preview's frame slots: copies into a held frame of another size keep
// the common part and zero the rest, matching frames copy whole; the ring
// hands the slots out in turn and names the newest; a writer that laps a
// reader waits for the slot the reader holds.
#include "media/video/locked_video_frame.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <functional>
#include <thread>

namespace {

// The condition is tested before the clock, so one that already holds succeeds even with a limit
// of 0 ms. The time limit turns a stuck writer into a failed check instead of an endless wait.
bool WaitFor(const std::function<bool()>& done, int ms) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

// Fills row by row through the stride, four bytes per pixel, so that all channels of a pixel carry
// the same value. EXPECT is used because a gtest ASSERT cannot return from a function with a
// result.
LVideoFrame MakeFrame(int width, int height, uint8_t value, int64_t time) {
  LVideoFrame frame;
  EXPECT_TRUE(frame.Allocate(LImageFormat(kLPixelFormatBGRA32, width, height), time, true));
  LImageBuffer& image = frame.GetImage();
  for (int y = 0; y < height; ++y) memset(image.GetWritableData() + uint64_t(y) * image.GetStride(), value, width * 4);
  return frame;
}

uint8_t At(const LVideoFrame& frame, int x, int y, int channel = 0) {
  const LImageBuffer& image = frame.GetImage();
  return image.GetData()[uint64_t(y) * image.GetStride() + uint64_t(x) * 4 + channel];
}

TEST(LockedVideoFrame, CopiesTheCommonPartAndZeroesTheRest) {
  // One source smaller than the held 800x600 on both sides, one equal and one larger, so padding
  // with zeros, the plain copy and cropping are each covered.
  const struct { int w, h; } sources[] = {{640, 480}, {800, 600}, {1000, 700}};
  for (const auto& s : sources) {
    SCOPED_TRACE(testing::Message() << s.w << "x" << s.h << " into 800x600");
    LLockedVideoFrame held;
    ASSERT_TRUE(held.SetFormat(LImageFormat(kLPixelFormatBGRA32, 800, 600)));
    EXPECT_EQ(held.GetFrame().GetTime(), -1);
    // Fill the held frame first so that zeroing shows.
    ASSERT_TRUE(held.CopyIn(MakeFrame(800, 600, 0x55, 1)));
    ASSERT_TRUE(held.CopyIn(MakeFrame(s.w, s.h, 0xAA, 40)));
    const LVideoFrame& f = held.GetFrame();
    EXPECT_EQ(f.GetTime(), 40);
    ASSERT_EQ(f.GetImage().GetWidth(), 800);
    EXPECT_EQ(At(f, 0, 0), 0xAA);
    // The last byte of the last shared pixel: (639, 479) for the 640x480 source, (799, 599) for
    // the other two.
    EXPECT_EQ(At(f, std::min(s.w, 800) - 1, std::min(s.h, 600) - 1, 3), 0xAA);
    if (s.w < 800) {
      EXPECT_EQ(At(f, s.w, 0), 0) << "columns past the source are zero";
      EXPECT_EQ(At(f, 799, 10), 0);
    }
    if (s.h < 600) {
      EXPECT_EQ(At(f, 0, s.h), 0) << "rows past the source are zero";
      EXPECT_EQ(At(f, 799, 599, 3), 0);
    }
  }
}

TEST(LockedVideoFrame, AFrameOfAnotherCodeIsConverted) {
  LLockedVideoFrame held;
  ASSERT_TRUE(held.SetFormat(LImageFormat(kLPixelFormatBGRA32, 64, 32)));
  LVideoFrame yuv;
  ASSERT_TRUE(yuv.Allocate(LImageFormat(kLPixelFormatI420, 64, 32), 7, true));
  LImageBuffer& image = yuv.GetImage();
  // With neutral chroma of 128, video-range luma of 235 becomes about 255 in BGRA. Had the luma
  // been passed through unscaled, green would stay at 235 and miss the limit of 250 below.
  memset(image.GetWritableData(), 235, image.GetStride() * 32);  // white luma
  // 4:2:0 chroma has half the rows, 16 for a height of 32.
  memset(image.GetPlaneUData(), 128, image.GetStrideU() * 16);
  memset(image.GetPlaneVData(), 128, image.GetStrideV() * 16);
  ASSERT_TRUE(held.CopyIn(yuv));
  EXPECT_GT(At(held.GetFrame(), 10, 10, 1), 250);
  EXPECT_EQ(held.GetFrame().GetTime(), 7);
}

TEST(VideoFrameRing, SlotsInTurnAndTheNewestIsShown) {
  LVideoFrameRing ring;
  ASSERT_TRUE(ring.SetFormat(LImageFormat(kLPixelFormatBGRA32, 16, 16)));
  EXPECT_EQ(ring.GetLatest(), nullptr);
  EXPECT_EQ(ring.GetNextSlot(), 0);
  // Six writes go past the end of the ring: the slots are 0, 1, 2, 3, 0, 1.
  for (int i = 0; i < 6; ++i) {
    const int slot = ring.GetNextSlot();
    EXPECT_EQ(slot, i % 4);
    // Values start at 1 so that a written slot differs from a freshly zeroed one.
    ASSERT_TRUE(ring.Write(MakeFrame(16, 16, uint8_t(i + 1), 100 + i)));
    ASSERT_EQ(ring.GetLatest(), &ring.GetSlot(slot));
    EXPECT_EQ(ring.GetLatest()->GetFrame().GetTime(), 100 + i);
    EXPECT_EQ(At(ring.GetLatest()->GetFrame(), 3, 3), i + 1);
  }
}

TEST(VideoFrameRing, AWriterLappingTheReaderWaitsForItsSlot) {
  LVideoFrameRing ring;
  ASSERT_TRUE(ring.SetFormat(LImageFormat(kLPixelFormatBGRA32, 16, 16)));
  ASSERT_TRUE(ring.Write(MakeFrame(16, 16, 1, 0)));
  LLockedVideoFrame* shown = ring.GetLatest();
  std::atomic<int> written{0};
  // Declared outside the block so that the join can come after the slot lock is released; joining
  // inside it would wait for a writer that is itself waiting for the lock.
  std::thread writer;
  {
    // Taken before the writer starts, so the fourth write is sure to find the slot locked.
    std::lock_guard<std::recursive_mutex> reading(shown->GetLock());
    writer = std::thread([&] {
      // The first write of the test filled slot 0, so these go to slots 1, 2, 3 and then back to
      // 0, the one being read.
      for (int i = 1; i <= 4; ++i) {
        EXPECT_TRUE(ring.Write(MakeFrame(16, 16, uint8_t(i + 1), i)));
        // Counted after Write returns, so a value of 3 means that the fourth write has not
        // finished.
        written.store(i);
      }
    });
    // Three writes go to the other slots; the fourth needs the held one.
    ASSERT_TRUE(WaitFor([&] { return written.load() == 3; }, 30000));
    EXPECT_EQ(At(shown->GetFrame(), 0, 0), 1) << "the slot being read is left alone";
    EXPECT_EQ(written.load(), 3);
  }
  writer.join();
  EXPECT_EQ(written.load(), 4);
  EXPECT_EQ(ring.GetLatest(), shown);
  // The fourth write carried i + 1 = 5 and landed in the slot that held 1 before.
  EXPECT_EQ(At(shown->GetFrame(), 0, 0), 5);
}

}  // namespace
