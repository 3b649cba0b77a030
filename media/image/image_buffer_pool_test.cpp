// The picture pool: a released store comes back to the next picture, nothing
// is allocated once the pool holds what a stream needs, and stores still out
// when the pool goes are freed by their last picture.
#include "media/image/image_buffer_pool.h"

#include <gtest/gtest.h>

#include "core/testing/allocation_count.h"

namespace {

TEST(ImageBufferPool, ReleasedStoreComesBack) {
  LImageBufferPool pool;
  LImageBuffer first;
  ASSERT_TRUE(pool.Allocate(first, LImageFormat(9, 1920, 1080)));
  const LImageBufferStore* store = first.GetStore();
  const uint8_t* pixels = first.GetData();
  first.Reset();
  EXPECT_EQ(pool.GetFreeCount(), 1u);
  LImageBuffer second;
  ASSERT_TRUE(pool.Allocate(second, LImageFormat(9, 1920, 1080)));
  EXPECT_EQ(second.GetStore(), store);
  EXPECT_EQ(second.GetData(), pixels);
  EXPECT_EQ(pool.GetMadeCount(), 1u);
  EXPECT_EQ(pool.GetFreeCount(), 0u);
}

TEST(ImageBufferPool, ReleasedStoresGoOnRequestAndHeldOnesStillComeBack) {
  LImageBufferPool pool;
  LImageBuffer pictures[3];
  for (LImageBuffer& picture : pictures) ASSERT_TRUE(pool.Allocate(picture, LImageFormat(9, 640, 480)));
  pictures[0].Reset();
  pictures[1].Reset();
  pool.ReleaseFree();
  EXPECT_EQ(pool.GetFreeCount(), 0u);
  // The store out with a picture meanwhile comes back once let go, and the
  // next picture takes it.
  const LImageBufferStore* held = pictures[2].GetStore();
  pictures[2].Reset();
  EXPECT_EQ(pool.GetFreeCount(), 1u);
  ASSERT_TRUE(pool.Allocate(pictures[0], LImageFormat(9, 640, 480)));
  EXPECT_EQ(pictures[0].GetStore(), held);
  EXPECT_EQ(pool.GetMadeCount(), 3u);
}

TEST(ImageBufferPool, HeldStoresAreNotHandedOutTwice) {
  LImageBufferPool pool;
  LImageBuffer a, b;
  ASSERT_TRUE(pool.Allocate(a, LImageFormat(0, 64, 32)));
  ASSERT_TRUE(pool.Allocate(b, LImageFormat(0, 64, 32)));
  EXPECT_NE(a.GetStore(), b.GetStore());
  EXPECT_EQ(pool.GetMadeCount(), 2u);
  // A picture far smaller than the released store gets one of its own size.
  a.Reset();
  LImageBuffer small;
  ASSERT_TRUE(pool.Allocate(small, LImageFormat(0, 8, 8)));
  EXPECT_EQ(pool.GetMadeCount(), 3u);
  EXPECT_EQ(pool.GetFreeCount(), 1u);
}

TEST(ImageBufferPool, SteadyStreamAllocatesNothing) {
  // Two producers hand one picture back and forth, as a source and a
  // conversion node do with the frame a consumer keeps reading into.
  LImageBufferPool source, node;
  LImageBuffer frame;
  auto step = [&]() {
    if (!source.Allocate(frame, LImageFormat(0, 1366, 768))) return false;
    frame.GetWritableData()[0] = 1;
    LImageBuffer converted;
    if (!node.Allocate(converted, LImageFormat(9, 1366, 768))) return false;
    converted.GetWritableData()[0] = frame.GetData()[0];
    frame.TakeFrom(converted);
    return true;
  };
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(step());
  bool ok = true;
  const long allocations = movra_testing::CountAllocations([&] {
    for (int i = 0; i < 20; ++i) ok = step() && ok;
  });
  EXPECT_TRUE(ok);
  EXPECT_EQ(allocations, 0);
  EXPECT_EQ(source.GetMadeCount(), 1u);
  EXPECT_EQ(node.GetMadeCount(), 1u);
}

TEST(ImageBufferPool, PicturesMayOutliveThePool) {
  LImageBuffer kept;
  {
    LImageBufferPool pool(1);
    LImageBuffer spare;
    ASSERT_TRUE(pool.Allocate(kept, LImageFormat(9, 320, 240)));
    ASSERT_TRUE(pool.Allocate(spare, LImageFormat(9, 320, 240)));
    spare.Reset();
    EXPECT_EQ(pool.GetFreeCount(), 1u);
  }
  // The store outlives its pool and is freed with the picture (the sanitiser
  // build checks for leaks and use after free).
  memset(kept.GetWritableData(), 7, kept.GetRequiredSize());
  kept.Reset();
}

// A pooled picture another picture shares goes back to the pool only when
// both let it go, and the producer's next picture never reuses it in place.
TEST(ImageBufferPool, SharedStoreIsNotReusedUntilTheLastHolderLetsGo) {
  LImageBufferPool pool;
  const LImageFormat format(0, 64, 32);
  LImageBuffer produced, kept;
  ASSERT_TRUE(pool.Allocate(produced, format));
  ASSERT_EQ(produced.Fill(0xFF010203u), 0);
  const LImageBufferStore* first = produced.GetStore();
  ASSERT_TRUE(kept.ShareFrom(produced));

  ASSERT_TRUE(pool.Allocate(produced, format));  // the producer's next picture
  EXPECT_NE(produced.GetStore(), first);
  ASSERT_EQ(produced.Fill(0xFF0A0B0Cu), 0);
  EXPECT_EQ(*reinterpret_cast<const uint32_t*>(kept.GetData()), 0xFF010203u);
  EXPECT_EQ(pool.GetFreeCount(), 0u);

  kept.Reset();
  EXPECT_EQ(pool.GetFreeCount(), 1u);
  LImageBuffer again;
  ASSERT_TRUE(pool.Allocate(again, format));
  EXPECT_EQ(again.GetStore(), first);
  EXPECT_EQ(pool.GetMadeCount(), 2u);
}

}  // namespace
