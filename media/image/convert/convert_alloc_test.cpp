// A steady stream of frames through ConvertFrom allocates nothing after the
// first frame: every heap allocation of the process is counted here.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <random>

#include "core/testing/allocation_count.h"
#include "media/image/convert/convert.h"

namespace {
std::atomic<bool>& g_counting = movra_testing::gCountAllocations;
std::atomic<long>& g_allocations = movra_testing::gAllocations;
}  // namespace

// Guards the steady-state test below: its count of zero means something only if the counter does
// register the allocations of a first conversion.
TEST(ConvertAllocations, CounterSeesAFirstFrame) {
  LImageBuffer source;
  ASSERT_TRUE(source.Allocate(LImageFormat(0, 64, 64)));
  LImageBuffer dest;
  dest.SetFormat(LImageFormat(9, 64, 64));
  g_allocations = 0;
  g_counting = true;
  // The result is kept and checked after counting stops, so that allocations made by the test
  // macros are not counted.
  const bool ok = dest.ConvertFrom(source);
  g_counting = false;
  EXPECT_TRUE(ok);
  EXPECT_GT(g_allocations.load(), 0);
}

TEST(ConvertAllocations, SteadyStateAllocatesNothing) {
  const int pairs[][2] = {{0, 9}, {9, 0}, {0, 8}, {8, 9}, {11, 9}, {9, 11}, {0, 1}, {1, 0},
                          {0, 2}, {0, 5}, {9, 8}, {10, 0}, {8, 5}, {2, 10}};
  std::mt19937 rng(5);
  for (const auto& pair : pairs) {
    // The odd size leaves a last column and row without a partner for 2 x 2 chroma.
    for (auto [w, h] : {std::pair{1920, 1080}, {641, 361}}) {
      LImageBuffer source;
      ASSERT_TRUE(source.Allocate(LImageFormat(pair[0], w, h)));
      // A step of 7 reaches each channel of a 4-byte pixel: offsets 0, 7, 14 and 21 fall on bytes
      // 0, 3, 2 and 1.
      for (uint32_t i = 0; i < source.GetSize32(); i += 7) source.GetWritableData()[i] = uint8_t(rng());
      LImageBuffer dest;
      dest.SetFormat(LImageFormat(pair[1], w, h));
      ASSERT_TRUE(dest.ConvertFrom(source)) << pair[0] << "->" << pair[1];  // first frame allocates
      // Read after the first frame, so a store allocated by a later frame shows as a difference.
      const uint64_t stores = LImageBufferGetStoreAllocationCount();
      g_allocations = 0;
      g_counting = true;
      bool ok = true;
      // ConvertFrom stands left of the && so that it still runs after a failed frame.
      for (int frame = 0; frame < 3; ++frame) ok = dest.ConvertFrom(source) && ok;
      g_counting = false;
      EXPECT_TRUE(ok);
      EXPECT_EQ(g_allocations.load(), 0) << pair[0] << "->" << pair[1] << " " << w << "x" << h;
      EXPECT_EQ(LImageBufferGetStoreAllocationCount(), stores);
    }
  }
}
