#include "core/base/memory.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

namespace {

int g_queries = 0;
uint64_t FreeHeap1500000() {
  ++g_queries;
  return 1500000;
}

TEST(Memory, LargeArrayNewChecksOnlyLargeRequests) {
  // The array new and the huge-page array new keep the same rule.
  const struct {
    void* (*make)(uint64_t);
    void (*free)(void*);
  } allocators[] = {{LMemoryLargeArrayNew, LMemoryLargeArrayDelete},
                    {LMemoryHugePageArrayNew, LMemoryHugePageArrayDelete}};
  for (const auto& a : allocators) {
    LMemorySetFreeHeapQuery(FreeHeap1500000);
    g_queries = 0;
    void* p = a.make(1000000);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(g_queries, 0);
    static_cast<unsigned char*>(p)[999999] = 1;
    a.free(p);
    EXPECT_EQ(a.make(1000001), nullptr);
    EXPECT_EQ(g_queries, 1);
    LMemorySetFreeHeapQuery(nullptr);
    a.free(nullptr);
  }
}

TEST(Memory, HugePageArraysStartOnA2MBBoundary) {
  // A picture of a 1920 x 1080 screen and its alignment slack: whole 2 MB
  // blocks and a tail, every byte of it usable.
  const uint64_t size = 1920ull * 1080 * 4 + 64;
  auto* picture = static_cast<unsigned char*>(LMemoryHugePageArrayNew(size));
  ASSERT_NE(picture, nullptr);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(picture) % (2u << 20), 0u);
  for (uint64_t i = 0; i < size; i += 4096) picture[i] = uint8_t(i >> 12);
  picture[size - 1] = 7;
  EXPECT_EQ(picture[4096 * 3], 3);
  EXPECT_EQ(picture[size - 1], 7);
  LMemoryHugePageArrayDelete(picture);
  void* empty = LMemoryHugePageArrayNew(0);
  EXPECT_NE(empty, nullptr);
  LMemoryHugePageArrayDelete(empty);
}

TEST(Memory, RealQueriesReadProc) {
  uint64_t total = LMemoryGetPhysicalMemorySize();
  EXPECT_GT(total, 16ull << 20);
  uint64_t available = LMemoryGetAvailableVirtualMemorySize();
  EXPECT_GT(available, 0u);
  EXPECT_LE(available, total);
  uint64_t freeRegion = LMemoryGetLargestFreeRegionSize();
  EXPECT_GT(freeRegion, 0u);
  // Each query reads the figures afresh, and other processes change them
  // between reads: only bounds that hold at every moment are checked.
  EXPECT_LE(freeRegion, total);
  EXPECT_LE(LMemoryGetFreeHeapSize(), total);
  // A 4 MB request on a machine with memory to spare succeeds.
  void* p = LMemoryLargeArrayNew(4 << 20);
  EXPECT_NE(p, nullptr);
  LMemoryLargeArrayDelete(p);
  void* a = LMemoryAlignedNew(100, 64);
  ASSERT_NE(a, nullptr);
  EXPECT_EQ((uintptr_t)a % 16, 0u);
  LMemoryAlignedDelete(a);
}

TEST(Memory, ProcFieldParsing) {
  char path[] = "/tmp/movra_meminfo_XXXXXX";
  int fd = mkstemp(path);
  ASSERT_GE(fd, 0);
  const char text[] = "MemTotal:       2048 kB\nInactive(anon):  5 kB\nInactive:        10 kB\nHugePages: 3\n";
  ASSERT_EQ(write(fd, text, sizeof text - 1), (ssize_t)(sizeof text - 1));
  close(fd);
  uint64_t v = 0;
  EXPECT_TRUE(LMemoryReadProcField(path, "MemTotal", &v));
  EXPECT_EQ(v, 2048u * 1024);
  EXPECT_TRUE(LMemoryReadProcField(path, "Inactive", &v));
  EXPECT_EQ(v, 10u * 1024);
  EXPECT_TRUE(LMemoryReadProcField(path, "HugePages", &v));
  EXPECT_EQ(v, 3u);
  EXPECT_FALSE(LMemoryReadProcField(path, "MemFree", &v));
  EXPECT_FALSE(LMemoryReadProcField("/nonexistent/meminfo", "MemFree", &v));
  unlink(path);
}

}  // namespace
